#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "settings/setting.h"

// What the Channels dialog decides, apart from the window layer: the rules that a channel's
// fields keep, checked as the user types, and the channels that OK saves. A value is taken the
// way the settings reader takes it at the next start: blanks at either end are not kept, and a
// character that the reader would drop or cut the value at is refused, so that the saved file
// is read back exactly as saved and the start-up rewrite changes nothing in it.
namespace monitor {

enum class ChannelField { kCount, kCaption, kFolder, kPrefix, kKeepDays };

// How a problem weighs on OK.
enum class ProblemWeight {
    kError,  // nothing is saved until it is mended
    kAsk,    // OK asks first (a folder shared with another channel)
    kNote,   // told only (an empty caption, a caption used twice)
};

// One rule that bites, for the field it is shown beside.
struct ChannelProblem {
    int channel = -1;  // 0..19; -1 for the number of channels
    ChannelField field = ChannelField::kCount;
    ProblemWeight weight = ProblemWeight::kError;
    std::string text;  // for a person, without a final period: "two characters, not 3"

    bool operator==(const ChannelProblem&) const = default;
};

// The longest folder name, in bytes, taken where the log folders go when nothing else is known.
inline constexpr size_t kDefaultNameMax = 255;
// The longest path the system takes, in bytes with the final NUL (Linux's PATH_MAX).
inline constexpr size_t kPathMax = 4096;

// The longest folder name (bytes) that the file system of `log_root` takes: NAME_MAX of the
// nearest folder on the way there that exists; kDefaultNameMax when none can tell.
size_t FolderNameMax(const std::string& log_root);

// The problems of the channels as typed (`typed.log_max` of them; channels beyond it are not
// in use and not checked), ordered by channel, then field. `log_root` is the folder the channel
// folders go into, `name_max` the longest folder name it takes. The rules:
//   count    1 to 20
//   caption  may be empty (the tab then shows no text, as the monitor does with an empty
//            caption: a note); no '"', '=' or control character; the same caption as another
//            channel, case ignored, is a note (syslog messages by application name go to the
//            first of them)
//   folder   one folder name below the log root: not empty, no "/", not "." or "..", at most
//            `name_max` bytes, and its files' paths within kPathMax; no '"', '=' or control
//            character; the folder of another channel in use too: kAsk
//   prefix   exactly two characters (code points), not the prefix of another channel in use
//            (case counts, as it does in routing); no ',' (it ends the prefix in a datagram),
//            no "/" (the prefix begins the log file names), not beginning with "$$" (such a
//            datagram is a probe); no '"', '=' or control character
//   days     0 to 180
std::vector<ChannelProblem> CheckChannels(const ChannelSet& typed, std::string_view log_root,
                                          size_t name_max = kDefaultNameMax);

// True when one of `problems` is a kError / a kAsk.
bool HasErrors(const std::vector<ChannelProblem>& problems);
bool HasShared(const std::vector<ChannelProblem>& problems);

// The question OK asks before it saves channels in use that share folders, naming each shared
// folder and its channels; "" when no folder is shared.
std::string SharedFoldersQuestion(const ChannelSet& typed);

// The channels OK saves (for `typed` without errors): the number in use and the channels in
// use as typed, each text without blanks at either end; the channels beyond the number in use
// as `file` holds them, so that a higher number later finds them as they were.
ChannelSet ChannelsToSave(const ChannelSet& typed, const ChannelSet& file);

}  // namespace monitor

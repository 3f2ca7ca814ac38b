/*
 * Judges the channels typed into the dialog and builds the set that is saved. CheckChannels tests
 * the texts field by field and returns weighted problems; HasErrors and HasShared reduce that list
 * to the two answers needed before saving. SharedFoldersQuestion words the question about shared
 * folders, and ChannelsToSave merges the typed channels into those of the file. These functions
 * keep no state between calls, and the three that read typed texts trim them alike, so the text
 * that was checked is the text that is saved.
 */
#include "monitor/window_logic/channels_form.h"

#include <unistd.h>

#include <algorithm>

#include "utility/file_util.h"
#include "utility/string_util.h"

namespace monitor {

using UtilsLib::CStringUtil;

namespace {

constexpr int kMaxKeepDays = 180;
// Counted in code points, not bytes: "Äé" has two characters although UTF-8 stores it in four
// bytes.
constexpr size_t kPrefixCharacters = 2;
// What follows the prefix in the longest log file name: "20261214-001.log" (".zip" alike).
constexpr size_t kFileNameTail = 16;

// "channel 3", "channels 3 and 5", "channels 3, 5 and 7" (numbers as the user counts).
std::string ChannelNames(const std::vector<int>& channels) {
    // `channels` holds indexes from 0 and must not be empty, or the plural would stand without a
    // number; the callers here make sure of that.
    std::string text = channels.size() == 1 ? "channel " : "channels ";
    for (size_t i = 0; i < channels.size(); ++i) {
        // The separator goes before each number but the first. For {2, 4, 6}, i = 1 gives ", " (2
        // is not 3) and i = 2 gives " and " (3 is 3).
        if (i > 0) text += i + 1 == channels.size() ? " and " : ", ";
        text += std::to_string(channels[i] + 1);
    }
    return text;
}

// The characters that no value may hold, since the reader would not read them back: it drops
// every '"', a value ends at its second '=', and a line ends at CR or LF (the other control
// characters have no place in a tab text, a folder or a prefix either).
void CheckCharacters(std::string_view value, int channel, ChannelField field,
                     std::vector<ChannelProblem>& problems) {
    // The three tests are independent, so one value can add up to three problems.
    if (value.find('"') != std::string_view::npos) {
        problems.push_back(
            {channel, field, ProblemWeight::kError, "no '\"': the settings file does not keep it"});
    }
    if (value.find('=') != std::string_view::npos) {
        problems.push_back({channel, field, ProblemWeight::kError,
                            "no '=': the settings file ends the value there"});
    }
    const bool control = std::any_of(value.begin(), value.end(), [](char c) {
        // Without the cast, the bytes of UTF-8 letters would be negative where char is signed, and
        // "é" would count as a control character.
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    if (control) {
        problems.push_back({channel, field, ProblemWeight::kError, "no control characters"});
    }
}

// The other channels in use (below `count`) whose `field` of `values` equals channel i's.
template <typename Equal>
std::vector<int> Others(const std::vector<std::string>& values, int count, int i, Equal equal) {
    // Filled in ascending order, which SharedFoldersQuestion relies on when it looks at the front.
    // `count` must not exceed the size of `values`, and i must be below that size.
    std::vector<int> others;
    for (int k = 0; k < count; ++k) {
        if (k != i && equal(values[static_cast<size_t>(k)], values[static_cast<size_t>(i)])) {
            others.push_back(k);
        }
    }
    return others;
}

bool Same(const std::string& a, const std::string& b) { return a == b; }

bool SameNoCase(const std::string& a, const std::string& b) {
    // Texts of different byte length are unequal without a comparison.
    return a.size() == b.size() && CStringUtil::CompareNoCase(a, b) == 0;
}

}  // namespace

// Climbs from `log_root` towards its parents until a folder exists, since the log root itself may
// not have been made yet. With only /a present, "/a/b/c" is tried as "/a/b/c", "/a/b" and "/a".
size_t FolderNameMax(const std::string& log_root) {
    std::string folder = log_root.empty() ? "." : log_root;
    for (;;) {
        if (UtilsLib::IsFolder(folder)) {
            // pathconf returns -1 both on failure and when there is no fixed limit; the cast would
            // turn that into a huge size, so such results take the default.
            const long name_max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
            return name_max > 0 ? static_cast<size_t>(name_max) : kDefaultNameMax;
        }
        const size_t slash = folder.find_last_of('/', folder.size() - 1);
        // A relative name without a slash has no parent left to ask.
        if (slash == std::string::npos) return kDefaultNameMax;
        // A slash at index 0 means that the parent is the root folder; cutting there would leave
        // an empty path.
        folder = slash == 0 ? "/" : folder.substr(0, slash);
    }
}

std::vector<ChannelProblem> CheckChannels(const ChannelSet& typed, std::string_view log_root,
                                          size_t name_max) {
    std::vector<ChannelProblem> problems;
    // Returning here also keeps the loops below from indexing channels past kChannelCount.
    if (typed.log_max < 1 || typed.log_max > kChannelCount) {
        // Which channels are in use, and so checked, is not known then.
        problems.push_back({-1, ChannelField::kCount, ProblemWeight::kError,
                            "1 to " + std::to_string(kChannelCount) + " channels"});
        return problems;
    }
    const int count = typed.log_max;
    // All texts are trimmed before the first check, because each channel is compared with later
    // ones too. "MA" and "MA " thus count as the same prefix.
    std::vector<std::string> captions, folders, prefixes;
    for (int i = 0; i < count; ++i) {
        const CLogSetting& log = typed.log[static_cast<size_t>(i)];
        captions.push_back(CStringUtil::Trim(log.Caption));
        folders.push_back(CStringUtil::Trim(log.DirName));
        prefixes.push_back(CStringUtil::Trim(log.Prefix));
    }
    // Taken with the separator that follows the root, so the sum below needs just one more byte,
    // for the slash between folder and file name. The sum leaves out the final NUL, which is why
    // reaching kPathMax is already too long: 4095 bytes pass, 4096 do not.
    const size_t root_bytes = UtilsLib::AddBackslash(log_root).size();

    for (int i = 0; i < count; ++i) {
        const size_t at = static_cast<size_t>(i);

        const std::string& caption = captions[at];
        if (caption.empty()) {
            problems.push_back({i, ChannelField::kCaption, ProblemWeight::kNote,
                                "no caption: the tab shows no text"});
        }
        CheckCharacters(caption, i, ChannelField::kCaption, problems);
        // Empty captions are not compared, or two channels without one would be reported as
        // duplicates on top of the missing text.
        if (!caption.empty()) {
            const std::vector<int> same = Others(captions, count, i, SameNoCase);
            if (!same.empty()) {
                problems.push_back({i, ChannelField::kCaption, ProblemWeight::kNote,
                                    "also the caption of " + ChannelNames(same)});
            }
        }

        const std::string& folder = folders[at];
        // The chain reports the first of these faults, so a name that is both empty of sense and
        // too long gets one message. The lengths are in bytes, as the file system counts them.
        if (folder.empty()) {
            problems.push_back(
                {i, ChannelField::kFolder, ProblemWeight::kError, "a folder name is needed"});
        } else if (folder.find('/') != std::string::npos) {
            problems.push_back({i, ChannelField::kFolder, ProblemWeight::kError,
                                "no '/': one folder below the log root"});
        } else if (folder == "." || folder == "..") {
            problems.push_back({i, ChannelField::kFolder, ProblemWeight::kError,
                                "\".\" and \"..\" name no folder of its own"});
        } else if (folder.size() > name_max) {
            problems.push_back({i, ChannelField::kFolder, ProblemWeight::kError,
                                "too long: " + std::to_string(folder.size()) +
                                    " bytes, the file system takes " + std::to_string(name_max)});
        } else if (root_bytes + folder.size() + 1 + prefixes[at].size() + kFileNameTail >=
                   kPathMax) {
            problems.push_back({i, ChannelField::kFolder, ProblemWeight::kError,
                                "too long: the paths of its files would exceed " +
                                    std::to_string(kPathMax - 1) + " bytes"});
        }
        // Outside the chain, so "a/=b" is told about the slash and the equals sign.
        CheckCharacters(folder, i, ChannelField::kFolder, problems);
        // Two empty folders are an error on each channel, not a shared folder. A name refused
        // above can still be reported as shared.
        if (!folder.empty()) {
            const std::vector<int> shared = Others(folders, count, i, Same);
            if (!shared.empty()) {
                problems.push_back({i, ChannelField::kFolder, ProblemWeight::kAsk,
                                    "also the folder of " + ChannelNames(shared)});
            }
        }

        const std::string& prefix = prefixes[at];
        const size_t characters = CStringUtil::CodePointCount(prefix);
        // Zero gets its own wording, so that an empty field does not read "not 0".
        if (characters != kPrefixCharacters) {
            problems.push_back({i, ChannelField::kPrefix, ProblemWeight::kError,
                                characters == 0
                                    ? std::string("two characters are needed")
                                    : "two characters, not " + std::to_string(characters)});
        }
        if (prefix.find(',') != std::string::npos) {
            problems.push_back({i, ChannelField::kPrefix, ProblemWeight::kError,
                                "no ',': the comma ends the prefix in a message"});
        }
        if (prefix.find('/') != std::string::npos) {
            problems.push_back({i, ChannelField::kPrefix, ProblemWeight::kError,
                                "no '/': the prefix begins the log file names"});
        }
        // "$$" has the right length and would pass the count above; "$D" is allowed.
        if (prefix.starts_with("$$")) {
            problems.push_back({i, ChannelField::kPrefix, ProblemWeight::kError,
                                "\"$$\" begins a probe, never a line"});
        }
        CheckCharacters(prefix, i, ChannelField::kPrefix, problems);
        if (!prefix.empty()) {
            const std::vector<int> same = Others(prefixes, count, i, Same);
            if (!same.empty()) {
                problems.push_back({i, ChannelField::kPrefix, ProblemWeight::kError,
                                    "also the prefix of " + ChannelNames(same)});
            }
        }

        const int days = typed.log[at].KeepDays;
        // Both ends are allowed: 0 and 180 pass, -1 and 181 do not.
        if (days < 0 || days > kMaxKeepDays) {
            problems.push_back({i, ChannelField::kKeepDays, ProblemWeight::kError,
                                "0 to " + std::to_string(kMaxKeepDays) + " days"});
        }
    }
    return problems;
}

bool HasErrors(const std::vector<ChannelProblem>& problems) {
    // False for an empty list. Notes and questions do not count, so they alone do not stop the
    // saving.
    return std::any_of(problems.begin(), problems.end(),
                       [](const ChannelProblem& p) { return p.weight == ProblemWeight::kError; });
}

bool HasShared(const std::vector<ChannelProblem>& problems) {
    // CheckChannels gives this weight to shared folders and to nothing else.
    return std::any_of(problems.begin(), problems.end(),
                       [](const ChannelProblem& p) { return p.weight == ProblemWeight::kAsk; });
}

std::string SharedFoldersQuestion(const ChannelSet& typed) {
    // The count is clamped because this function does not depend on CheckChannels having accepted
    // it: 21 is read as 20, and -1 as no channels.
    const int count = std::clamp(typed.log_max, 0, kChannelCount);
    std::vector<std::string> folders;
    for (int i = 0; i < count; ++i) {
        folders.push_back(CStringUtil::Trim(typed.log[static_cast<size_t>(i)].DirName));
    }
    std::vector<std::string> groups;
    for (int i = 0; i < count; ++i) {
        const std::string& folder = folders[static_cast<size_t>(i)];
        if (folder.empty()) continue;
        const std::vector<int> others = Others(folders, count, i, Same);
        // With one folder in channels 0 and 3, i = 0 finds {3} and makes the group; i = 3 finds
        // {0}, and 0 < 3 skips it, so the group is named once.
        if (others.empty() || others.front() < i) continue;  // told with its first channel
        std::vector<int> group = {i};
        group.insert(group.end(), others.begin(), others.end());
        std::string text = ChannelNames(group);
        // The group has at least two members, so the text starts with "channels" and this makes it
        // begin a sentence.
        text[0] = 'C';
        groups.push_back(text + " write into the same folder \"" + folder + "\".");
    }
    if (groups.empty()) return {};
    // Join ends each group with its separator.
    std::string question = CStringUtil::Join(groups, "\n");
    question +=
        "The log files of those channels then lie side by side, and each channel's days "
        "to keep apply to all of them.\nSave the channels with shared folders?";
    return question;
}

ChannelSet ChannelsToSave(const ChannelSet& typed, const ChannelSet& file) {
    // Starting from the file's channels is what preserves those beyond the count: an edit typed
    // into channel 3 before the count was lowered to 2 is dropped, and the stored channel 3 stays.
    ChannelSet saved = file;
    saved.log_max = typed.log_max;
    const int count = std::clamp(typed.log_max, 0, kChannelCount);
    for (int i = 0; i < count; ++i) {
        const CLogSetting& from = typed.log[static_cast<size_t>(i)];
        CLogSetting& to = saved.log[static_cast<size_t>(i)];
        // Trimmed as in CheckChannels; saving the raw text would write blanks that the checks
        // never saw.
        to.Caption = CStringUtil::Trim(from.Caption);
        to.DirName = CStringUtil::Trim(from.DirName);
        to.Prefix = CStringUtil::Trim(from.Prefix);
        to.KeepDays = from.KeepDays;
    }
    return saved;
}

}  // namespace monitor

/*
 * Turns a settings text into a bounded record, turns a record back into one canonical text, and
 * keeps the process-wide record together with channels that wait for the next start. A load runs
 * in a fixed order: defaults, the file's text on top of them, the address check, then the
 * comparison that decides about a write. The setters change the record in memory first and then
 * write through SaveChanged, which packs the write's outcome into a SettingSave. Saves of the
 * process-wide record go through GetFileSetting(), so waiting channels survive a change of editor
 * or font.
 */
#include "settings/setting.h"

// The settings file is a serialisation of CSetting. Reading is lenient: every line is trimmed,
// blank lines and ";" comments are skipped, "[...]" lines switch the section (unknown headers
// leave it as it was), and "key=value" lines of a known section set a field, which is then
// bounded to the record's invariants. After reading, the record's canonical text is compared
// with the file's text; any difference, however small, rewrites the file. A file that already
// holds the canonical text is never touched, so its time stamp keeps saying when a person
// last changed the settings.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "settings/settings_rewrite.h"
#include "utility/file_util.h"
#include "utility/settings_location.h"
#include "utility/string_util.h"

using UtilsLib::CStringUtil;

namespace {

constexpr const char* kLoopbackIp = "127.0.0.1";
constexpr const char* kSettingHeader = "[Setting]";
constexpr const char* kCrLf = "\r\n";

// Keys of the [Setting] section and of the channel sections; nine characters each.
constexpr const char* kKeyLogRoot = "LogRoot__";
constexpr const char* kKeyLogMax = "LogMax___";
constexpr const char* kKeyLogSplit = "LogSplit_";
constexpr const char* kKeyAutoZip = "AutoZip__";
constexpr const char* kKeyBindIp = "BindIp___";
constexpr const char* kKeyUdpPort = "UdpPort__";
constexpr const char* kKeyEditor = "Editor___";
constexpr const char* kKeyFont = "Font_____";
constexpr const char* kKeyCaption = "Caption__";
constexpr const char* kKeyDirName = "DirName__";
constexpr const char* kKeyPrefix = "Prefix___";
constexpr const char* kKeyKeepDays = "KeepDays_";

constexpr int kMaxKeepDays = 180;
constexpr size_t kPrefixCodePoints = 2;

// The index counts from 0 and the header from 1, with two digits: 0 gives "[LOG_01]", 19 gives
// "[LOG_20]". Reader and writer both take the header from here, so they cannot drift apart.
std::string ChannelHeader(int channel) { return CStringUtil::Format("[LOG_%02d]", channel + 1); }

std::string KeyLine(std::string_view key, std::string_view value) {
    std::string line(key);
    line += '=';
    line += value;
    return line;
}

std::string KeyLine(std::string_view key, int value) {
    return KeyLine(key, CStringUtil::IntToString(value));
}

// Sets BindIp to the loopback address unless it is one of `adapters`.
void CheckBindIp(CSetting& s, const std::vector<std::string>& adapters) {
    if (s.BindIp == kLoopbackIp) return;
    if (std::find(adapters.begin(), adapters.end(), s.BindIp) == adapters.end()) {
        s.BindIp = kLoopbackIp;
    }
}

// Keys match exactly, case included. An unknown key falls through the chain and leaves the record
// as it is, so the canonical rewrite drops that line.
void ApplySettingKey(CSetting& s, const std::string& key, const std::string& value) {
    if (key == kKeyLogRoot) {
        // Strips trailing "/": "/srv/logs//" becomes "/srv/logs" and a lone "/" becomes empty.
        // GetChannelFolder puts the separator back when it joins.
        s.LogRoot = UtilsLib::RemoveBackslashes(value);
    } else if (key == kKeyLogMax) {
        // 25 becomes 20 and -3 becomes 1; text without a number reads as 0 and so becomes 1 too.
        s.LogMax = std::clamp(CStringUtil::StringToInt(value), 1, kChannelCount);
    } else if (key == kKeyLogSplit) {
        s.LogSplit = CStringUtil::StringToInt(value) != 0 ? 1 : 0;
    } else if (key == kKeyAutoZip) {
        s.AutoZip = CStringUtil::StringToInt(value) != 0 ? 1 : 0;
    } else if (key == kKeyBindIp) {
        // Stored unchecked; LoadSettings runs CheckBindIp once the whole text is applied.
        s.BindIp = value;
    } else if (key == kKeyUdpPort) {
        s.UdpPort = CStringUtil::StringToInt(value);
    } else if (key == kKeyEditor) {
        s.Editor = value;
    } else if (key == kKeyFont) {
        // The face name keeps its own blanks; only the size is trimmed by StringToInt.
        s.FontName = CStringUtil::GetFieldByComma(value, 1);
        // "Arial , 12" gives the face "Arial " and size 12. Without a comma the second field is
        // empty and the size becomes 0, not the default 10.
        s.FontSize = CStringUtil::StringToInt(CStringUtil::GetFieldByComma(value, 2));
    }
}

void ApplyChannelKey(CLogSetting& log, const std::string& key, const std::string& value) {
    if (key == kKeyCaption) {
        log.Caption = value;
    } else if (key == kKeyDirName) {
        log.DirName = UtilsLib::RemoveBackslashes(value);
    } else if (key == kKeyPrefix) {
        // Cuts by code points, not bytes: "ÄÖÜ" keeps "ÄÖ", which takes four bytes.
        log.Prefix = std::string(CStringUtil::Utf8Prefix(value, kPrefixCodePoints));
    } else if (key == kKeyKeepDays) {
        log.KeepDays = std::clamp(CStringUtil::StringToInt(value), 0, kMaxKeepDays);
    }
}

// The channels saved for the next start (SaveChannels), while they differ from the running
// ones; used on the window thread only.
std::optional<ChannelSet>& SavedChannels() {
    // Empty means that the running channels are also the ones to write; GetFileSetting relies on
    // this.
    static std::optional<ChannelSet> saved;
    return saved;
}

}  // namespace

CSetting& GetSetting() {
    static CSetting setting;
    return setting;
}

void SetDefaultSettings(CSetting& s) {
    s.LogMax = 1;
    s.LogRoot = UtilsLib::GetProfileFolder() + "/Log";
    s.LogSplit = 1;
    s.AutoZip = 1;
    s.BindIp = kLoopbackIp;
    s.UdpPort = 5588;
    s.Editor = "/usr/bin/xdg-open";
    s.FontName = "DejaVu Sans Mono";
    s.FontSize = 10;
    for (CLogSetting& log : s.Log) {
        // Resets the whole slot first, so that no text of an earlier load stays in a channel that
        // gets no default name below.
        log = CLogSetting{};
        log.KeepDays = 30;
    }
    s.Log[0].Caption = "Main";
    s.Log[0].DirName = "MAIN_LOG";
    s.Log[0].Prefix = "MA";
}

std::string GetIniPath() { return UtilsLib::GetProgramSettingsPath(UtilsLib::GetModulePath()); }

int GetAdapterAddresses(std::vector<std::string>& addresses) {
    addresses.clear();
    ifaddrs* list = nullptr;
    // A failure leaves the list empty, and CheckBindIp then accepts nothing but loopback.
    if (::getifaddrs(&list) != 0) return 0;
    for (const ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        // An interface may come without an address, so the null test must precede the look at the
        // family. The family test in turn makes the cast to sockaddr_in below valid.
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
        if ((it->ifa_flags & IFF_LOOPBACK) != 0) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) continue;
        if (std::string_view(text) == "0.0.0.0") continue;
        addresses.emplace_back(text);
    }
    ::freeifaddrs(list);
    return static_cast<int>(addresses.size());
}

// A single pass whose one piece of state is the current section, so sections may come in any order
// and repeat, and a later value replaces an earlier one. Keys the text lacks keep what the record
// held, which is why LoadSettings puts the defaults in first.
void ApplySettingsText(CSetting& s, std::string_view text) {
    std::vector<std::string> lines;
    CStringUtil::SplitLines(text, lines);

    // -1: before any known header; 0..19: a channel; kChannelCount: [Setting].
    constexpr int kNoSection = -1;
    // One past the last channel index, so it can never be mistaken for a channel.
    constexpr int kSettingSection = kChannelCount;
    int section = kNoSection;

    for (const std::string& raw : lines) {
        const std::string line = CStringUtil::Trim(raw);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[' && line.back() == ']') {
            if (line == kSettingHeader) {
                section = kSettingSection;
                continue;
            }
            for (int i = 0; i < kChannelCount; ++i) {
                if (line == ChannelHeader(i)) {
                    section = i;
                    break;
                }
            }
            continue;  // an unknown header keeps the section before it
        }
        if (section == kNoSection) continue;

        // Fields count from 1 and the value ends at a second "=": "Editor___=/opt/a=b" gives
        // "/opt/a". A line without "=" has an empty value, which empties a string or zeroes a
        // number before its bounds apply.
        const std::string key = CStringUtil::Trim(CStringUtil::GetFieldByEqual(line, 1));
        std::string value = CStringUtil::Trim(CStringUtil::GetFieldByEqual(line, 2));
        // Quotes go after the trimming, so a blank just inside them survives this reading. The
        // canonical text has no quotes, so the next reading trims that blank.
        std::erase(value, '"');
        if (section == kSettingSection) {
            ApplySettingKey(s, key, value);
        } else {
            ApplyChannelKey(s.Log[section], key, value);
        }
    }
}

int LoadSettings(CSetting& s, const std::string& ini_path, const std::vector<std::string>& adapters,
                 std::vector<SettingsChange>* changes) {
    if (changes != nullptr) changes->clear();
    SetDefaultSettings(s);
    // Checks the address before the early return below, which leaves the defaults in force without
    // reaching the second check.
    CheckBindIp(s, adapters);

    using UtilsLib::SmallFileRead;
    std::string text;
    const SmallFileRead read = UtilsLib::ReadSmallTextFile(ini_path, text);
    if (read != SmallFileRead::kMissing && read != SmallFileRead::kFolder) {
        // Only a regular file of settings size is read: a FIFO would block the start-up, and
        // a device, an oversized file or a path whose status cannot be read is nothing we may
        // overwrite. Any of these, or a file whose read fails, leaves the file alone; the
        // defaults serve this run.
        if (read != SmallFileRead::kRead) return 0;
        ApplySettingsText(s, text);
        CheckBindIp(s, adapters);
    }

    // Formatted from the bounded record, so a corrected value counts as a difference:
    // "LogMax___=25" in the file meets "LogMax___=20" here.
    const std::string canonical = FormatSettings(s);
    if (read == SmallFileRead::kRead && canonical == text) return 0;
    if (read == SmallFileRead::kRead && changes != nullptr) {
        *changes = CompareSettingsRewrite(text, canonical);
    }
    return UtilsLib::WriteTextFile(ini_path, canonical);
}

int LoadSettings(std::vector<SettingsChange>* changes) {
    // A set left over from before would make GetFileSetting write old channels over the ones this
    // load reads.
    SavedChannels().reset();
    std::vector<std::string> adapters;
    GetAdapterAddresses(adapters);
    return LoadSettings(GetSetting(), GetIniPath(), adapters, changes);
}

std::string LoadSettingsAtStart(std::vector<SettingsChange>* changes) {
    const std::string path = GetIniPath();
    std::vector<std::string> adapters;
    GetAdapterAddresses(adapters);
    // Asked before the load, because the load itself may create the file; it only selects the
    // wording of the message.
    const bool read = UtilsLib::IsRegularFile(path);
    SavedChannels().reset();
    // Cleared so that an error number from earlier work is not reported as the reason.
    errno = 0;
    if (LoadSettings(GetSetting(), path, adapters, changes) == 0) return "";
    // Taken before the message is built, since building it may change errno. EIO serves when the
    // failure left no number.
    const int error = errno != 0 ? errno : EIO;
    return "the settings file " + path + " cannot be written (" + std::strerror(error) +
           "): this run uses " + (read ? "the settings as read" : "the default settings") +
           ", and settings changed now are not kept";
}

std::string FormatSettings(const CSetting& s) {
    std::vector<std::string> lines;
    // 10 lines for [Setting] (header, 8 keys, blank), 20 channels of 5 lines, and 19 blanks
    // between them: 10 + 100 + 19 = 129.
    lines.reserve(129);
    lines.emplace_back(kSettingHeader);
    lines.push_back(KeyLine(kKeyLogRoot, s.LogRoot));
    lines.push_back(KeyLine(kKeyLogMax, s.LogMax));
    lines.push_back(KeyLine(kKeyLogSplit, s.LogSplit));
    lines.push_back(KeyLine(kKeyAutoZip, s.AutoZip));
    lines.push_back(KeyLine(kKeyBindIp, s.BindIp));
    lines.push_back(KeyLine(kKeyUdpPort, s.UdpPort));
    lines.push_back(KeyLine(kKeyEditor, s.Editor));
    lines.push_back(KeyLine(kKeyFont, s.FontName + "," + CStringUtil::IntToString(s.FontSize)));
    lines.emplace_back();
    for (int i = 0; i < kChannelCount; ++i) {
        const CLogSetting& log = s.Log[i];
        lines.push_back(ChannelHeader(i));
        lines.push_back(KeyLine(kKeyCaption, log.Caption));
        lines.push_back(KeyLine(kKeyDirName, log.DirName));
        lines.push_back(KeyLine(kKeyPrefix, log.Prefix));
        lines.push_back(KeyLine(kKeyKeepDays, log.KeepDays));
        if (i + 1 < kChannelCount) lines.emplace_back();
    }
    return CStringUtil::Join(lines, kCrLf);
}

int SaveSettings(const CSetting& s, const std::string& ini_path) {
    return UtilsLib::WriteTextFile(ini_path, FormatSettings(s));
}

int SaveSettings() { return SaveSettings(GetFileSetting(), GetIniPath()); }

namespace {

// For callers that have already found a difference: `changed` is true even when the write fails.
SettingSave SaveChanged(const CSetting& s, const std::string& ini_path) {
    SettingSave save;
    save.changed = true;
    errno = 0;
    save.result = SaveSettings(s, ini_path);
    if (save.Failed()) save.error = errno != 0 ? errno : EIO;
    return save;
}

}  // namespace

SettingSave SetEditor(CSetting& s, std::string_view path, const std::string& ini_path) {
    if (s.Editor == path) return {};
    // The record takes the value before the write, so it stays in force when the write fails; a
    // repeated call then finds no difference and does not write.
    s.Editor = path;
    return SaveChanged(s, ini_path);
}

SettingSave SetEditor(std::string_view path) {
    CSetting& s = GetSetting();
    if (s.Editor == path) return {};
    s.Editor = path;
    // GetFileSetting() returns a copy of the record, so the new editor must be in the record
    // before this call.
    return SaveChanged(GetFileSetting(), GetIniPath());
}

SettingSave SetMessageFont(CSetting& s, std::string_view name, int size,
                           const std::string& ini_path) {
    if (s.FontName == name && s.FontSize == size) return {};
    s.FontName = name;
    s.FontSize = size;
    return SaveChanged(s, ini_path);
}

SettingSave SetMessageFont(std::string_view name, int size) {
    CSetting& s = GetSetting();
    if (s.FontName == name && s.FontSize == size) return {};
    s.FontName = name;
    s.FontSize = size;
    return SaveChanged(GetFileSetting(), GetIniPath());
}

// Compares all 20 slots, also those beyond log_max. A field added to CLogSetting must be added
// here too, or SaveChannels would take a change of it for no change.
bool ChannelSet::operator==(const ChannelSet& other) const {
    if (log_max != other.log_max) return false;
    for (int i = 0; i < kChannelCount; ++i) {
        const CLogSetting& a = log[i];
        const CLogSetting& b = other.log[i];
        if (a.Caption != b.Caption || a.DirName != b.DirName || a.Prefix != b.Prefix ||
            a.KeepDays != b.KeepDays) {
            return false;
        }
    }
    return true;
}

ChannelSet ChannelsOf(const CSetting& s) { return {s.LogMax, s.Log}; }

CSetting WithChannels(CSetting s, const ChannelSet& channels) {
    s.LogMax = channels.log_max;
    s.Log = channels.log;
    return s;
}

CSetting GetFileSetting() {
    const std::optional<ChannelSet>& saved = SavedChannels();
    return saved ? WithChannels(GetSetting(), *saved) : GetSetting();
}

SettingSave SaveChannels(const ChannelSet& channels, const std::string& ini_path) {
    const CSetting now = GetFileSetting();
    // Measured against what the file should hold, not against the running channels, so going back
    // to the running ones while others wait is a change and is written.
    if (ChannelsOf(now) == channels) return {};
    SettingSave save = SaveChanged(WithChannels(now, channels), ini_path);
    if (save.Failed()) return save;
    // Saving the running channels leaves nothing to wait for; any other set is kept for later
    // saves. A failed write has returned above, so the earlier waiting set stays.
    if (channels == ChannelsOf(GetSetting())) {
        SavedChannels().reset();
    } else {
        SavedChannels() = channels;
    }
    return save;
}

SettingSave SaveChannels(const ChannelSet& channels) {
    return SaveChannels(channels, GetIniPath());
}

std::string GetChannelFolder(const CSetting& s, int channel) {
    if (channel < 0 || channel >= kChannelCount) return std::string();
    // The separator is added only where it is needed: root "/" gives "/MAIN_LOG", and an empty
    // root gives the relative "MAIN_LOG".
    return UtilsLib::AddBackslash(s.LogRoot) + s.Log[channel].DirName;
}

std::string GetChannelFolder(int channel) { return GetChannelFolder(GetSetting(), channel); }

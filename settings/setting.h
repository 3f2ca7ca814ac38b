#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

// The monitor's settings record and its INI file "logvane.ini" (beside the executable, or in the
// user's configuration folder when the executable's folder cannot be written: GetIniPath).
// The file is read leniently, the record is bounded to its invariants, and the file is
// rewritten in canonical form whenever its text differs from what the record produces.

struct SettingsChange;

inline constexpr int kChannelCount = 20;  // channel slots in the record and the file

// One channel.
struct CLogSetting {
    std::string Caption;  // tab text
    std::string DirName;  // folder below LogRoot, no trailing "/" once loaded
    std::string Prefix;   // routing marker, at most 2 code points once loaded
    int KeepDays = 0;     // retention in days, 0..180 once loaded
};

// All settings of the monitor. Loaded once at start-up; only Editor and the font change later.
struct CSetting {
    int LogMax = 0;        // channels in use, 1..20
    std::string LogRoot;   // root of all log folders, no trailing "/" once loaded
    int LogSplit = 0;      // 0 or 1
    int AutoZip = 0;       // 0 or 1
    std::string BindIp;    // "127.0.0.1" or one of the machine's adapter addresses
    int UdpPort = 0;       // no bounds; the endpoint uses the low 16 bits
    std::string Editor;    // external editor program
    std::string FontName;  // face name of the message pages
    int FontSize = 0;      // points, no bounds
    std::array<CLogSetting, kChannelCount> Log;
};

// The process-wide record (all empty until LoadSettings).
CSetting& GetSetting();

// Puts every field of `s` to its default: LogRoot $HOME/Log, LogMax 1, LogSplit 1, AutoZip 1,
// BindIp 127.0.0.1, UdpPort 5588, Editor /usr/bin/xdg-open, font "DejaVu Sans Mono" 10,
// channel 0 Main / MAIN_LOG / MA, every KeepDays 30.
void SetDefaultSettings(CSetting& s);

// Full path of the settings file, named after the executable with the extension ".ini"
// ("logvane.ini"), in the place UtilsLib::GetSettingsPath chooses: beside the executable when
// the file is there or the folder is writable, else in the user's configuration folder.
std::string GetIniPath();

// The machine's IPv4 adapter addresses in the order reported, without loopback interfaces
// and without 0.0.0.0. Replaces `addresses`; returns their number.
int GetAdapterAddresses(std::vector<std::string>& addresses);

// Fills `s` from the file at `ini_path`, checking BindIp against `adapters` (127.0.0.1 is
// always allowed), and rewrites the file canonically when it is missing (or a folder: the
// write then fails) or differs. A file that exists but cannot be read, or that is no regular
// file of at most 1 MiB (a FIFO, a device, a larger file), is left untouched and the defaults
// serve this run.
// Returns the result of the write, or 0 when nothing was written. When `changes` is given, it
// receives what the rewrite changed in what the file said (settings_rewrite.h); empty when the
// file was missing, left alone or only changed in form.
int LoadSettings(CSetting& s, const std::string& ini_path, const std::vector<std::string>& adapters,
                 std::vector<SettingsChange>* changes = nullptr);
// LoadSettings(GetSetting(), GetIniPath(), the machine's adapter addresses, changes); channels
// saved for the next start are forgotten, as the file is read anew.
int LoadSettings(std::vector<SettingsChange>* changes = nullptr);
// LoadSettings(changes) for a program's start. "" when the file was read or written as it
// should be; when it could not be written, one sentence for a user (without a final period)
// that names the file, the system's reason and what this run uses.
[[nodiscard]] std::string LoadSettingsAtStart(std::vector<SettingsChange>* changes = nullptr);

// The lenient reader alone: applies the settings in `text` (the file's whole text) on top of
// what `s` holds, bounding every value it sets. BindIp is taken as it stands (not checked).
void ApplySettingsText(CSetting& s, std::string_view text);

// The canonical text of the record: 129 lines, each followed by CR LF.
std::string FormatSettings(const CSetting& s);

// Writes FormatSettings(s) as the whole file; the WriteTextFile result (0, -2, -7).
int SaveSettings(const CSetting& s, const std::string& ini_path);
int SaveSettings();  // GetFileSetting() to GetIniPath()

// What changing the editor or the message font did. The record holds the new value in any
// case; the file is rewritten only when the value changed.
struct SettingSave {
    bool changed = false;  // the value differed, so the file was rewritten (or that was tried)
    int result = 0;        // the write's result (0, -2, -7); 0 when nothing was written
    int error = 0;         // errno of a failed write (why it failed), else 0

    bool Failed() const { return result != 0; }
};

// Change the editor / the message font of the process-wide record and save when it changed
// (GetFileSetting() is written).
[[nodiscard]] SettingSave SetEditor(std::string_view path);
[[nodiscard]] SettingSave SetMessageFont(std::string_view name, int size);
// The same for any record and file.
[[nodiscard]] SettingSave SetEditor(CSetting& s, std::string_view path,
                                    const std::string& ini_path);
[[nodiscard]] SettingSave SetMessageFont(CSetting& s, std::string_view name, int size,
                                         const std::string& ini_path);

// The channel part of the record: the number of channels in use and the 20 channels.
struct ChannelSet {
    int log_max = 1;
    std::array<CLogSetting, kChannelCount> log;

    bool operator==(const ChannelSet& other) const;
};

// The channels of `s`, and `s` with its channels replaced by `channels`.
ChannelSet ChannelsOf(const CSetting& s);
CSetting WithChannels(CSetting s, const ChannelSet& channels);

// What the settings file holds: the process-wide record, with the channels that SaveChannels
// saved for the next start in place of the running ones. Window thread only.
CSetting GetFileSetting();

// Saves `channels` for the next start: the file at `ini_path` becomes the canonical text of
// GetFileSetting() with these channels (written as WriteTextFile writes: atomically). Nothing
// is written (`changed` false) when GetFileSetting() holds these channels already. The running
// record keeps its channels, which are read once at start (the receive thread reads them
// without a lock); from now on SetEditor, SetMessageFont and SaveSettings() of the process-wide
// record write the saved channels, so that they do not undo this. A failed write saves
// nothing. Window thread.
[[nodiscard]] SettingSave SaveChannels(const ChannelSet& channels, const std::string& ini_path);
[[nodiscard]] SettingSave SaveChannels(const ChannelSet& channels);  // to GetIniPath()

// AddBackslash(LogRoot) + DirName of channel `channel` (0..19); "" for any other index.
std::string GetChannelFolder(const CSetting& s, int channel);
std::string GetChannelFolder(int channel);  // of the process-wide record

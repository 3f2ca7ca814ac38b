#include "archiver/archiver_setting.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "utility/file_util.h"
#include "utility/settings_location.h"
#include "utility/string_util.h"

namespace {

using UtilsLib::CStringUtil;
using UtilsLib::SmallFileRead;

constexpr char kSettingSection[] = "[Setting]";
constexpr char kSavePathKey[] = "SavePath";

// One line of an INI file as both readers see it.
struct IniLine {
    enum class Kind { kSkip, kSection, kValue } kind = Kind::kSkip;
    std::string text;  // the trimmed line
    std::string key;
    std::string value;
};

// Trims the line; skips empty and ";" lines; "[...]" is a section header; anything else is
// the key before the first "=" and the value between the first and a second "=", trimmed.
IniLine ParseIniLine(std::string_view raw, bool remove_quotes) {
    IniLine line;
    line.text = CStringUtil::Trim(raw);
    if (line.text.empty() || line.text[0] == ';') return line;
    if (line.text.size() >= 2 && line.text.front() == '[' && line.text.back() == ']') {
        line.kind = IniLine::Kind::kSection;
        return line;
    }
    line.kind = IniLine::Kind::kValue;
    line.key = CStringUtil::Trim(CStringUtil::GetFieldByEqual(line.text, 1));
    // Field 2 ends at a second "=" (or the end of the line), so nothing after it is kept.
    std::string value = CStringUtil::Trim(CStringUtil::GetFieldByEqual(line.text, 2));
    if (remove_quotes) std::erase(value, '"');
    line.value = std::move(value);
    return line;
}

std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines;
    CStringUtil::SplitLines(text, lines);
    return lines;
}

}  // namespace

std::string GetArchiverIniPath(const std::string& module_path) {
    return UtilsLib::GetProgramSettingsPath(module_path);
}

std::string GetMonitorIniPath(const std::string& module_path) {
    // The monitor ships in the same folder, so the same rule finds the file it uses.
    return UtilsLib::GetSettingsPath(UtilsLib::GetPathFolderWithSlash(module_path), "logvane.ini");
}

std::string GetCurrentFolder() {
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return {};
    std::string folder = cwd;
    std::free(cwd);
    return folder;
}

std::string FormatArchiverIni(std::string_view save_path) {
    return std::string(kSettingSection) + "\r\n" + kSavePathKey + "=" + std::string(save_path) +
           "\r\n";
}

void LoadSavePath(ArchiverSettings& s, const std::string& current_folder) {
    s.save_path = current_folder;
    std::string text;
    // Links are followed, so a settings file may be a link to a regular file.
    const SmallFileRead read = UtilsLib::ReadSmallTextFile(s.ini_path, text);
    // A special or oversized file at the path is not ours to overwrite; anything else that
    // was not read (nothing there, a folder, a failed read) is replaced by the normal text.
    if (read == SmallFileRead::kRefused) return;
    if (read == SmallFileRead::kRead) {
        bool in_setting = false;
        for (const std::string& raw : Lines(text)) {
            IniLine line = ParseIniLine(raw, true);
            if (line.kind == IniLine::Kind::kSection) {
                // A later header of another name does not end the section.
                if (line.text == kSettingSection) in_setting = true;
            } else if (line.kind == IniLine::Kind::kValue && in_setting &&
                       line.key == kSavePathKey) {
                s.save_path = UtilsLib::RemoveBackslashes(line.value);
            }
        }
    } else {
        text.clear();
    }
    std::string normal = FormatArchiverIni(s.save_path);
    if (normal != text) (void)UtilsLib::WriteTextFile(s.ini_path, normal);
}

int SetSavePath(ArchiverSettings& s, std::string_view folder) {
    s.save_path = UtilsLib::RemoveBackslashes(folder);
    return UtilsLib::WriteTextFile(s.ini_path, FormatArchiverIni(s.save_path));
}

void ApplyMonitorSettingsText(ArchiverSettings& s, std::string_view text) {
    constexpr int kNone = -2;
    constexpr int kSetting = -1;
    int section = kNone;  // kNone, kSetting, or a channel index
    for (const std::string& raw : Lines(text)) {
        IniLine line = ParseIniLine(raw, false);
        if (line.kind == IniLine::Kind::kSection) {
            // A header that names nothing known leaves the current section as it was.
            if (line.text == kSettingSection) section = kSetting;
            for (int n = 1; n <= kArchiverChannels; ++n) {
                if (line.text == CStringUtil::Format("[LOG_%02d]", n)) section = n - 1;
            }
            continue;
        }
        if (line.kind != IniLine::Kind::kValue || section == kNone) continue;
        if (section == kSetting) {
            if (line.key == "LogMax___") {
                int n = CStringUtil::StringToInt(line.value);
                s.log_max = n < 1 ? 1 : (n > kArchiverChannels ? kArchiverChannels : n);
            } else if (line.key == "LogRoot__") {
                s.log_root = UtilsLib::RemoveBackslashes(line.value);
            }
        } else if (line.key == "Caption__") {
            s.captions[section] = line.value;
        } else if (line.key == "DirName__") {
            s.dir_names[section] = UtilsLib::RemoveBackslashes(line.value);
        }
    }
}

void LoadMonitorSettings(ArchiverSettings& s, const std::string& path,
                         const std::string& default_log_root) {
    s.log_max = 1;
    s.log_root = default_log_root;
    s.captions.fill({});
    s.dir_names.fill({});
    s.captions[0] = "Main";
    s.dir_names[0] = "MAIN_LOG";
    std::string text;
    if (UtilsLib::ReadSmallTextFile(path, text) == SmallFileRead::kRead) {
        ApplyMonitorSettingsText(s, text);
    }
}

void CheckSavePath(ArchiverSettings& s, const std::string& current_folder) {
    if (!UtilsLib::IsFolder(s.save_path)) (void)SetSavePath(s, current_folder);
}

void LoadArchiverSettings(ArchiverSettings& s, const std::string& module_path,
                          const std::string& current_folder) {
    s.ini_path = GetArchiverIniPath(module_path);
    LoadSavePath(s, current_folder);
    LoadMonitorSettings(s, GetMonitorIniPath(module_path),
                        UtilsLib::AddBackslash(UtilsLib::GetProfileFolder()) + "Log");
    CheckSavePath(s, current_folder);
}

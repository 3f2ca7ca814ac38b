/*
 * Builds the argument lists that start an editor or an archiver, with nullopt when the program
 * cannot be used, so that a caller knows before it starts anything.
 */
#include "monitor/window_logic/menu_commands.h"

#include <filesystem>
#include <system_error>

#include "utility/file_util.h"
#include "utility/process_util.h"

namespace monitor {

bool IsExistingNonFolder(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    // Given an error_code, status does not throw on a path it cannot examine; such a path counts
    // as unusable. Both questions below are answered from this one look.
    const auto status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

std::optional<std::vector<std::string>> EditorArguments(const std::string& editor,
                                                        const std::string& log_path) {
    std::string program = UtilsLib::FindProgram(editor);
    if (program.empty()) return std::nullopt;
    return std::vector<std::string>{std::move(program), log_path};
}

std::string ArchiverPath(const std::string& module_path) {
    return UtilsLib::GetPathFolderWithSlash(module_path) + "logbale";
}

std::optional<std::vector<std::string>> ArchiverArguments(const std::string& archiver_path) {
    if (!IsExistingNonFolder(archiver_path)) return std::nullopt;
    return std::vector<std::string>{archiver_path};
}

}  // namespace monitor

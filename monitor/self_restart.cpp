/*
 * Passes descriptors and a counter to the next image of the process and starts that image. An open
 * descriptor keeps its number over execv and the environment is inherited, so a decimal number in
 * a variable is enough to find it again. The ending process calls the HandOver functions first and
 * ExecSelf last; the new one calls the Take functions, which remove the variables they read.
 */
#include "monitor/self_restart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "utility/file_util.h"

bool HandOver(UtilsLib::UniqueFd fd, const char* name) {
    if (!fd.Valid()) return false;
    if (::fcntl(fd.Get(), F_SETFD, 0) != 0) return false;
    if (::setenv(name, std::to_string(fd.Get()).c_str(), 1) != 0) return false;
    // Given up only after both calls succeeded; on the earlier returns `fd` still owns the
    // descriptor and closes it.
    fd.Release();
    return true;
}

UtilsLib::UniqueFd TakeHandedOver(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr) return UtilsLib::UniqueFd();
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    // Refuses text without digits and trailing characters such as "7x"; the upper bound also keeps
    // the cast to int from changing the number.
    const bool usable = end != text && *end == '\0' && number > 2 && number < 65536;
    ::unsetenv(name);
    // Standard streams and descriptors that are not open are never taken.
    if (!usable || ::fcntl(static_cast<int>(number), F_SETFD, FD_CLOEXEC) != 0) {
        return UtilsLib::UniqueFd();
    }
    return UtilsLib::UniqueFd(static_cast<int>(number));
}

bool HandOverEndpoint(UtilsLib::UniqueFd fd, uint32_t drop_reading) {
    if (!fd.Valid()) return false;
    ::setenv(kEndpointDropsVariable, std::to_string(drop_reading).c_str(), 1);
    return HandOver(UtilsLib::UniqueFd(fd.Release()), kEndpointFdVariable);
}

std::optional<uint32_t> TakeHandedOverDropReading() {
    const char* text = std::getenv(kEndpointDropsVariable);
    if (text == nullptr) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const unsigned long long number = std::strtoull(text, &end, 10);
    // strtoull accepts a minus sign and wraps, so "-18446744073709551615" would read as 1 without
    // the test for '-'. 4294967295 is the largest reading taken; errno catches numbers beyond 64
    // bits.
    const bool usable =
        end != text && *end == '\0' && errno == 0 && *text != '-' && number <= UINT32_MAX;
    ::unsetenv(kEndpointDropsVariable);
    if (!usable) return std::nullopt;
    return static_cast<uint32_t>(number);
}

std::string ExecSelf(const std::vector<std::string>& args) {
    std::string path = UtilsLib::GetModulePath();
    // A file replaced while it ran (an upgrade) is named "... (deleted)": start the new one.
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    std::vector<char*> argv;
    std::string program = path;
    argv.push_back(program.data());
    // execv wants pointers to writable characters, hence the copies; the vector must not grow once
    // argv points into it.
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    return "execv " + path + ": " + std::strerror(errno);
}

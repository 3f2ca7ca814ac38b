#include "utility/process_util.h"

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "utility/thread_start.h"

extern char** environ;

namespace UtilsLib {

std::vector<std::string> SplitCommandLine(std::string_view command_line) {
    std::vector<std::string> args;
    std::string current;
    bool in_argument = false;  // an argument has begun (a quote begins one, even an empty one)
    bool quoted = false;
    for (const char c : command_line) {
        if (c == '"') {
            quoted = !quoted;
            in_argument = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (in_argument) args.push_back(std::move(current));
            current.clear();
            in_argument = false;
        } else {
            current += c;
            in_argument = true;
        }
    }
    if (in_argument) args.push_back(std::move(current));
    return args;
}

bool EnsureStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() returns the lowest free number, which is `fd` while the lower ones are open.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened < 0) return false;
        if (opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    return true;
}

namespace {

// Owns a posix_spawn attribute or file-action set for the duration of one start.
struct SpawnAttr {
    posix_spawnattr_t attr;
    bool ok = posix_spawnattr_init(&attr) == 0;
    ~SpawnAttr() {
        if (ok) posix_spawnattr_destroy(&attr);
    }
};
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    bool ok = posix_spawn_file_actions_init(&actions) == 0;
    ~SpawnActions() {
        if (ok) posix_spawn_file_actions_destroy(&actions);
    }
};

// Waits for the one child `pid` on a detached thread, so that it never stays a zombie and no
// process-wide SIGCHLD handling is needed.
void ReapInBackground(pid_t pid) {
    std::thread reaper;
    const bool started = StartThread(reaper, [pid] {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    });
    // Without a thread the child may stay a zombie until this process ends, which is better
    // than blocking the caller until the child is done.
    if (started) reaper.detach();
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return -1;
    for (const auto& arg : argv) {
        if (arg.find('\0') != std::string::npos) return -1;
    }
    SpawnAttr attr;
    SpawnActions actions;
    if (!attr.ok || !actions.ok) return -1;
    // A new process group of its own (Ctrl-C in our terminal does not reach it), default
    // signal dispositions and an empty signal mask, whatever this process has set up for
    // itself (a blocked SIGTERM or an ignored SIGPIPE must not pass to the program).
    sigset_t empty_mask;
    sigset_t all_signals;
    sigemptyset(&empty_mask);
    sigfillset(&all_signals);
    short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (posix_spawnattr_setflags(&attr.attr, flags) != 0 ||
        posix_spawnattr_setpgroup(&attr.attr, 0) != 0 ||
        posix_spawnattr_setsigmask(&attr.attr, &empty_mask) != 0 ||
        posix_spawnattr_setsigdefault(&attr.attr, &all_signals) != 0) {
        return -1;
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // No handle of this process passes to the program, not even one a library opened without
    // close-on-exec.
    if (posix_spawn_file_actions_addclosefrom_np(&actions.actions, 3) != 0) return -1;
#endif
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    // posix_spawnp searches PATH only when the name has no "/", and reports a program that
    // cannot be executed as an error rather than starting a child that fails.
    if (posix_spawnp(&pid, args[0], &actions.actions, &attr.attr, args.data(), environ) != 0) {
        return -1;
    }
    ReapInBackground(pid);
    return 0;
}

int RunProgram(std::string_view command_line) { return RunProgram(SplitCommandLine(command_line)); }

namespace {

constexpr char kVersionSection[] = "orvex_version";
constexpr char kVersionMagic[] = "ORVEXVER1";  // followed by its NUL in the block
constexpr size_t kMaxVersionBlock = 1 << 20;

// Reads exactly `size` bytes at `offset`; false on a short read or an error.
bool ReadAt(int fd, uint64_t offset, void* buffer, size_t size) {
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

// True when [offset, offset + size) lies within a file of `file_size` bytes.
bool InFile(uint64_t offset, uint64_t size, uint64_t file_size) {
    return offset <= file_size && size <= file_size - offset;
}

// Finds the version section of the ELF64 file open on `fd` and copies its bytes to `block`.
// Every offset and size taken from the file is checked against the file's size first.
bool ReadVersionSection(int fd, uint64_t file_size, std::vector<char>& block) {
    Elf64_Ehdr header;
    if (!InFile(0, sizeof header, file_size) || !ReadAt(fd, 0, &header, sizeof header)) {
        return false;
    }
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64) {
        return false;
    }
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (header.e_ident[EI_DATA] != ELFDATA2LSB) return false;
#else
    if (header.e_ident[EI_DATA] != ELFDATA2MSB) return false;
#endif
    if (header.e_shoff == 0 || header.e_shentsize < sizeof(Elf64_Shdr)) return false;
    const uint64_t entry_size = header.e_shentsize;
    auto read_section = [&](uint64_t index, Elf64_Shdr& section) {
        const uint64_t max_index = (file_size - std::min(file_size, header.e_shoff)) / entry_size;
        return index < max_index &&
               ReadAt(fd, header.e_shoff + index * entry_size, &section, sizeof section);
    };
    // Large section counts and string-table indexes live in section 0.
    Elf64_Shdr first;
    if (!read_section(0, first)) return false;
    const uint64_t count = header.e_shnum != 0 ? header.e_shnum : first.sh_size;
    // The whole table must be in the file: a cut file is refused even when the wanted section
    // header survived.
    if (count > (file_size - header.e_shoff) / entry_size) return false;
    const uint64_t names_index =
        header.e_shstrndx == SHN_XINDEX ? first.sh_link : header.e_shstrndx;
    Elf64_Shdr names;
    if (names_index >= count || !read_section(names_index, names) || names.sh_type == SHT_NOBITS ||
        !InFile(names.sh_offset, names.sh_size, file_size)) {
        return false;
    }
    const uint64_t wanted_size = sizeof kVersionSection;  // the name and its NUL
    for (uint64_t i = 0; i < count; ++i) {
        Elf64_Shdr section;
        if (!read_section(i, section)) return false;
        if (section.sh_name >= names.sh_size || names.sh_size - section.sh_name < wanted_size) {
            continue;
        }
        char name[sizeof kVersionSection];
        if (!ReadAt(fd, names.sh_offset + section.sh_name, name, sizeof name) ||
            std::memcmp(name, kVersionSection, sizeof name) != 0) {
            continue;
        }
        if (section.sh_type == SHT_NOBITS || section.sh_size > kMaxVersionBlock ||
            section.sh_size < sizeof kVersionMagic ||
            !InFile(section.sh_offset, section.sh_size, file_size)) {
            return false;
        }
        std::vector<char> bytes(section.sh_size);
        if (!ReadAt(fd, section.sh_offset, bytes.data(), bytes.size()) ||
            std::memcmp(bytes.data(), kVersionMagic, sizeof kVersionMagic) != 0) {
            return false;
        }
        block = std::move(bytes);
        return true;
    }
    return false;
}

}  // namespace

bool LoadVersionInfo(VersionInfo& info, const std::string& path) {
    FreeVersionInfo(info);
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool loaded = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        loaded = ReadVersionSection(fd, static_cast<uint64_t>(st.st_size), info.block);
    }
    ::close(fd);
    return loaded;
}

bool GetVersionString(const VersionInfo& info, std::string_view name, std::string& value) {
    value.clear();
    const std::vector<char>& block = info.block;
    if (name.empty() || block.size() < sizeof kVersionMagic) return false;
    // After the magic: NUL-terminated name and value pairs up to an empty name. A pair that
    // runs past the end of the block ends the walk.
    size_t pos = sizeof kVersionMagic;
    auto next_string = [&](std::string_view& out) {
        const auto* begin = block.data() + pos;
        const auto* end = static_cast<const char*>(std::memchr(begin, '\0', block.size() - pos));
        if (end == nullptr) return false;
        out = std::string_view(begin, static_cast<size_t>(end - begin));
        pos += out.size() + 1;
        return true;
    };
    while (pos < block.size()) {
        std::string_view key;
        std::string_view text;
        if (!next_string(key) || key.empty() || pos >= block.size() || !next_string(text)) {
            return false;
        }
        if (key == name) {
            value.assign(text);
            return true;
        }
    }
    return false;
}

void FreeVersionInfo(VersionInfo& info) { std::vector<char>().swap(info.block); }

uint32_t GetTickCount() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::string FormatVersionText(std::string_view program_name, const std::string& exe_path) {
    std::string version;
    std::string copyright;
    VersionInfo info;
    if (LoadVersionInfo(info, exe_path)) {
        GetVersionString(info, "FileVersion", version);
        GetVersionString(info, "LegalCopyright", copyright);
    }
    // The version is stored with commas between its numbers; people read it with dots.
    std::replace(version.begin(), version.end(), ',', '.');
    std::string text = std::string(program_name) + " " + (version.empty() ? "unknown" : version);
    text += "\n";
    if (!copyright.empty()) text += copyright + "\n";
    return text;
}

}  // namespace UtilsLib

#include "utility/version_text.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "utility/unique_fd.h"

namespace UtilsLib {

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
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) return false;
    struct stat st;
    return ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) &&
           ReadVersionSection(fd.Get(), static_cast<uint64_t>(st.st_size), info.block);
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

ProgramVersion ReadProgramVersion(const std::string& exe_path) {
    ProgramVersion read;
    VersionInfo info;
    if (LoadVersionInfo(info, exe_path)) {
        GetVersionString(info, "FileVersion", read.version);
        GetVersionString(info, "LegalCopyright", read.copyright);
    }
    // The version is stored with commas between its numbers; people read it with dots.
    std::replace(read.version.begin(), read.version.end(), ',', '.');
    return read;
}

std::string FormatVersionText(std::string_view program_name, const std::string& exe_path) {
    const ProgramVersion read = ReadProgramVersion(exe_path);
    std::string text =
        std::string(program_name) + " " + (read.version.empty() ? "unknown" : read.version);
    text += "\n";
    if (!read.copyright.empty()) text += read.copyright + "\n";
    return text;
}

}  // namespace UtilsLib

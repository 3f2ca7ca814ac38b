#include "utility/version_text.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace UtilsLib {
namespace {

using testsupport::TempDir;

TEST(VersionTextTest, VersionStringsFromBuiltExecutable) {
    VersionInfo info;
    ASSERT_TRUE(LoadVersionInfo(info, VERSION_PROBE_PATH));
    std::string value;
    EXPECT_TRUE(GetVersionString(info, "FileVersion", value));
    EXPECT_EQ(value, PROBE_FILE_VERSION);
    EXPECT_TRUE(GetVersionString(info, "LegalCopyright", value));
    EXPECT_EQ(value, PROBE_COPYRIGHT);
    EXPECT_TRUE(GetVersionString(info, "OriginalFilename", value));
    EXPECT_EQ(value, "version_probe");
    EXPECT_TRUE(GetVersionString(info, "FileDescription", value));
    EXPECT_EQ(value, "Version strings test program");
    value = "stale";
    EXPECT_FALSE(GetVersionString(info, "Missing", value));
    EXPECT_EQ(value, "");
    EXPECT_FALSE(GetVersionString(info, "", value));

    FreeVersionInfo(info);
    EXPECT_TRUE(info.block.empty());
    value = "stale";
    EXPECT_FALSE(GetVersionString(info, "FileVersion", value));
    EXPECT_EQ(value, "");
}

TEST(VersionTextTest, VersionStringsAbsent) {
    TempDir dir;
    VersionInfo info;
    ASSERT_TRUE(LoadVersionInfo(info, VERSION_PROBE_PATH));
    std::string value = "stale";
    // Loading a file without them empties what was loaded before.
    EXPECT_FALSE(LoadVersionInfo(info, "/bin/true"));
    EXPECT_TRUE(info.block.empty());
    EXPECT_FALSE(GetVersionString(info, "FileVersion", value));
    EXPECT_EQ(value, "");
    EXPECT_FALSE(LoadVersionInfo(info, dir.Write("text.txt", "FileVersion=1\n")));
    EXPECT_FALSE(LoadVersionInfo(info, dir / "missing"));
    EXPECT_FALSE(LoadVersionInfo(info, dir.Path()));
    EXPECT_FALSE(LoadVersionInfo(info, ""));
}

// --version and the windows show the dotted file version; --version adds the copyright line.
TEST(VersionTextTest, VersionText) {
    std::string version = PROBE_FILE_VERSION;
    std::replace(version.begin(), version.end(), ',', '.');
    const ProgramVersion read = ReadProgramVersion(VERSION_PROBE_PATH);
    EXPECT_EQ(read.version, version);
    EXPECT_EQ(read.copyright, PROBE_COPYRIGHT);
    EXPECT_EQ(ReadProgramVersion("/bin/true").version, "");
    EXPECT_EQ(FormatVersionText("probe", VERSION_PROBE_PATH),
              "probe " + version + "\n" + PROBE_COPYRIGHT + "\n");
    EXPECT_EQ(FormatVersionText("probe", "/bin/true"), "probe unknown\n");
}

// Every cut of a real executable, and copies with bytes of its headers mangled, load without
// a crash; a cut that lost the section headers yields false.
TEST(VersionTextTest, VersionStringsFromDamagedFiles) {
    TempDir dir;
    const std::string whole = TempDir::Read(VERSION_PROBE_PATH);
    ASSERT_GT(whole.size(), 64u);
    // Each damaged copy gets a new name: rewriting one file would flush it to disk every time.
    int copies = 0;
    auto damaged = [&](std::string_view bytes) {
        return dir.Write("damaged-" + std::to_string(++copies), bytes);
    };
    VersionInfo info;
    std::string value;
    // Cut lengths: every length through the ELF header and the last section headers, and
    // a prime stride over the rest, which lands at every offset within the 64-byte headers.
    std::vector<size_t> cuts;
    for (size_t n = 0; n < whole.size(); n += (n <= 80 || n + 160 >= whole.size()) ? 1 : 61) {
        cuts.push_back(n);
    }
    Elf64_Ehdr header;
    std::memcpy(&header, whole.data(), sizeof header);
    const size_t table_end = header.e_shoff + size_t{header.e_shnum} * header.e_shentsize;
    for (size_t cut : cuts) {
        const bool loaded = LoadVersionInfo(info, damaged(std::string_view(whole).substr(0, cut)));
        ASSERT_EQ(loaded, !info.block.empty()) << cut;
        ASSERT_FALSE(loaded && cut < table_end) << "cut " << cut;
        GetVersionString(info, "FileVersion", value);
    }
    std::mt19937 random(99);
    for (int round = 0; round < 300; ++round) {
        std::string mangled = whole;
        for (int i = 0; i < 4; ++i) {
            // The ELF header, or somewhere in the section header table at the end.
            const size_t at = random() % 2 ? random() % 64
                                           : mangled.size() - 1 -
                                                 random() % std::min<size_t>(mangled.size(), 2048);
            mangled[at] = static_cast<char>(random());
        }
        if (LoadVersionInfo(info, damaged(mangled)))
            GetVersionString(info, "LegalCopyright", value);
    }
    // A block whose strings run off its end: only whole pairs are read.
    info.block.assign({'O', 'R', 'V', 'E', 'X', 'V', 'E', 'R', '1', '\0', 'A', '\0', 'x'});
    EXPECT_FALSE(GetVersionString(info, "A", value));
    info.block.assign({'O', 'R', 'V', 'E', 'X', 'V', 'E', 'R', '1', '\0', 'A', '\0', 'x', '\0'});
    EXPECT_TRUE(GetVersionString(info, "A", value));
    EXPECT_EQ(value, "x");
}

}  // namespace
}  // namespace UtilsLib

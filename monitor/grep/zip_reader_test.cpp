#include "monitor/grep/zip_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "archiver/zip_writer.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::TempDir;

// Reads entry `index` whole in pieces of `piece` bytes; false with `error` on a failure.
bool ReadEntry(ZipReader& zip, size_t index, size_t piece, std::string& content,
               std::string& error) {
    content.clear();
    if (!zip.OpenEntry(index, error)) return false;
    std::string buffer(piece, '\0');
    for (;;) {
        const long got = zip.Read(buffer.data(), buffer.size(), error);
        if (got < 0) return false;
        if (got == 0) return true;
        content.append(buffer.data(), static_cast<size_t>(got));
    }
}

// An archive written by the archiver, with an entry larger than the reader's buffers.
class ZipReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::mt19937 random(7);
        for (int i = 0; i < 40000; ++i) {
            m_big += "[10:00:00.000]:line " + std::to_string(random()) + "\r\n";
        }
        ZipEntryList entries;
        entries.push_back(LoadZipEntry(m_dir.Write("a.log", "short\r\n"), "a.log"));
        entries.push_back(LoadZipEntry(m_dir.Write("b.log", m_big), "sub/b.log"));
        ASSERT_EQ(WriteZipArchive(entries, m_dir / "x.zip", nullptr), ZipResult::kWritten);
    }

    TempDir m_dir;
    std::string m_big;
};

TEST_F(ZipReaderTest, ReadsTheArchiversEntriesBack) {
    ZipReader zip;
    std::string error;
    ASSERT_TRUE(zip.Open(m_dir / "x.zip", error)) << error;
    ASSERT_EQ(zip.Entries().size(), 2u);
    EXPECT_EQ(zip.Entries()[1].name, "sub/b.log");
    for (size_t piece : {size_t{1}, size_t{4096}, size_t{1} << 20}) {
        std::string content;
        ASSERT_TRUE(ReadEntry(zip, 0, piece, content, error)) << error;
        EXPECT_EQ(content, "short\r\n");
        if (piece == 1) continue;  // the big entry byte by byte adds nothing but time
        ASSERT_TRUE(ReadEntry(zip, 1, piece, content, error)) << error;
        EXPECT_TRUE(content == m_big) << piece;
    }
}

// Cut at every length, or with a byte changed, the archive is refused or its content fails
// its check; nothing crashes and no wrong content passes.
TEST_F(ZipReaderTest, RefusesDamagedArchives) {
    ZipEntryList entries;
    entries.push_back(LoadZipEntry(m_dir / "a.log", "a.log"));
    ASSERT_EQ(WriteZipArchive(entries, m_dir / "small.zip", nullptr), ZipResult::kWritten);
    const std::string whole = TempDir::Read(m_dir / "small.zip");
    for (size_t length = 0; length < whole.size(); ++length) {
        m_dir.Write("cut.zip", whole.substr(0, length));
        ZipReader zip;
        std::string error;
        if (!zip.Open(m_dir / "cut.zip", error)) continue;
        std::string content;
        if (ReadEntry(zip, 0, 64, content, error)) {
            EXPECT_EQ(content, "short\r\n") << length;
        }
    }
    for (size_t at = 0; at < whole.size(); ++at) {
        std::string changed = whole;
        changed[at] = static_cast<char>(changed[at] ^ 0x21);
        m_dir.Write("changed.zip", changed);
        ZipReader zip;
        std::string error;
        if (!zip.Open(m_dir / "changed.zip", error) || zip.Entries().empty()) continue;
        std::string content;
        if (ReadEntry(zip, 0, 64, content, error)) {
            EXPECT_EQ(content, "short\r\n") << at;
        }
    }
}

}  // namespace

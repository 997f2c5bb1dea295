/*
 * Checks the plug-in data archive: an 86-byte header, the item bytes one after another, and a
 * directory of 266-byte entries written behind them. Helpers build headers and entries by hand in
 * little-endian form, so tests can compare whole files byte for byte. The tests cover adding,
 * replacing, deleting and compacting items, exact and cut names, and damaged files that must fail
 * to open while staying unchanged.
 */
#include "plugins/Pak.h"

#include "support/TempHome.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

using namespace glimar;
using glimar::test::TempHome;

namespace {

// Two bytes, low byte first.
std::string U16(uint16_t value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}
std::string U32(uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}
// 2 + 2 + 4 + 4 + 50 + 24 = 86 bytes, which is where the data area begins.
std::string Header(uint32_t directoryOffset, uint32_t count) {
    return U16(0) + U16(1) + U32(directoryOffset) + U32(count) + std::string(50, '\0') +
           std::string(24, 'X');
}
// The name is padded with zeros to 256 bytes; then 2 flag bytes, 4 offset bytes and 4 size bytes
// make 266.
std::string Entry(const std::string& name, uint32_t offset, uint32_t size, uint16_t flags = 0) {
    std::string bytes = name;
    bytes.resize(256, '\0');
    return bytes + U16(flags) + U32(offset) + U32(size);
}

std::string Contents(TkypPak& pak, size_t index) {
    TMemoryStream data;
    pak.Extract(index, data);
    return data.Data();
}

void AddText(TkypPak& pak, const std::string& name, const std::string& text) {
    TMemoryStream data(text);
    data.SetPosition(data.Size()); // Add takes the whole stream whatever its position
    pak.Add(data, name, 0);
}

// A temporary home with the archive path inside it; Write replaces the file with hand-made bytes.
struct PakFile {
    TempHome home;
    std::filesystem::path path = home.Path() / "project.dat.plugins";
    std::string Bytes() const { return TempHome::ReadFile(path); }
    void Write(const std::string& bytes) const { home.WriteFile("project.dat.plugins", bytes); }
};

} // namespace

TEST(Pak, NewArchiveIsHeaderOnly) {
    PakFile file;
    {
        TkypPak pak(file.path);
        // An empty archive has its directory right after the 86-byte header.
        EXPECT_EQ(pak.Header().DirectoryOffset, 86u);
        EXPECT_EQ(pak.Directory().Count(), 0u);
    }
    EXPECT_EQ(file.Bytes(), Header(86, 0));
}

TEST(Pak, ItemsAreAppendedAndTheDirectoryWrittenBehindThem) {
    PakFile file;
    {
        TkypPak pak(file.path);
        AddText(pak, "first", std::string(10, 'a'));
        AddText(pak, "second", std::string(20, 'b'));
        // 86 + 10 + 20 = 116, which is where the directory begins.
        EXPECT_EQ(pak.Header().DirectoryOffset, 116u);
    }
    const std::string expected = Header(116, 2) + std::string(10, 'a') + std::string(20, 'b') +
                                 Entry("first", 86, 10) + Entry("second", 96, 20);
    // 116 bytes of header and data are followed by two 266-byte entries.
    ASSERT_EQ(file.Bytes().size(), 116u + 2 * 266);
    EXPECT_EQ(file.Bytes(), expected);

    // Reopened, the items are there; a new item overwrites the old directory.
    {
        TkypPak pak(file.path);
        ASSERT_EQ(pak.Directory().Count(), 2u);
        EXPECT_EQ(Contents(pak, 1), std::string(20, 'b'));
        // The new item's bytes go where the directory began, at 116, and the directory moves to
        // 116 + 3 = 119.
        AddText(pak, "third", "ccc");
        EXPECT_EQ(pak.Directory().Items(2).DataOffset, 116u);
    }
    TkypPak pak(file.path);
    ASSERT_EQ(pak.Directory().Count(), 3u);
    EXPECT_EQ(Contents(pak, 0), std::string(10, 'a'));
    EXPECT_EQ(Contents(pak, 2), "ccc");
    EXPECT_EQ(pak.Header().DirectoryOffset, 119u);
}

TEST(Pak, CompactionClosesTheHoles) {
    PakFile file;
    {
        TkypPak pak(file.path);
        AddText(pak, "first", std::string(10, 'a'));
        AddText(pak, "second", std::string(20, 'b'));
        // The entry is removed, so "second" becomes index 0, while its bytes stay at 86 + 10 = 96.
        pak.Delete(0);
        // Until compaction the bytes of the deleted item stay.
        EXPECT_EQ(pak.Directory().Items(0).DataOffset, 96u);
        pak.Compact();
        EXPECT_EQ(pak.Directory().Items(0).DataOffset, 86u);
        // After compaction the 20 bytes start at 86, and the directory starts at 86 + 20 = 106.
        EXPECT_EQ(pak.Header().DirectoryOffset, 106u);
        EXPECT_EQ(Contents(pak, 0), std::string(20, 'b'));
    }
    EXPECT_EQ(file.Bytes(), Header(106, 1) + std::string(20, 'b') + Entry("second", 86, 20));
}

TEST(Pak, CompactionKeepsItemsWhoseBytesStandInAnotherOrder) {
    // Hand-made: the directory names the later bytes first, so an in-place copy in
    // directory order would overwrite the second item before moving it.
    PakFile file;
    // Entry "b" points at the bytes at 90, and entry "a" points at those at 86.
    file.Write(Header(86 + 8, 2) + "AAAABBBB" + Entry("b", 90, 4) + Entry("a", 86, 4));
    {
        TkypPak pak(file.path);
        pak.Compact();
        // Compaction keeps the directory order, so index 0 is still "b".
        EXPECT_EQ(Contents(pak, 0), "BBBB");
        EXPECT_EQ(Contents(pak, 1), "AAAA");
    }
    TkypPak pak(file.path);
    EXPECT_EQ(Contents(pak, pak.Find("a")), "AAAA");
    EXPECT_EQ(Contents(pak, pak.Find("b")), "BBBB");
}

TEST(Pak, NamesAreExactAndCutTo255Bytes) {
    PakFile file;
    TkypPak pak(file.path);
    AddText(pak, "Mail Collector", "x");
    const std::string longName(300, 'n');
    AddText(pak, longName, "y");
    EXPECT_EQ(pak.Find("Mail Collector"), 0);
    EXPECT_EQ(pak.Find("mail collector"), -1);
    // The stored name is cut to 255 bytes, so the full 300-byte name is not found; lookup is also
    // case-sensitive.
    EXPECT_EQ(pak.Find(longName), -1);
    EXPECT_EQ(pak.Find(longName.substr(0, 255)), 1);
    pak.Close();
    // The byte after the longest name is still 0.
    const std::string bytes = file.Bytes();
    // The two one-byte items put the directory at 88, so the second entry starts at 88 + 266. Its
    // name field is 255 'n's followed by a zero.
    EXPECT_EQ(bytes.substr(88 + 266, 256), std::string(255, 'n') + '\0');
}

TEST(Pak, UpdatingAnItemReplacesItsBytes) {
    PakFile file;
    {
        TkypPak pak(file.path);
        TMemoryStream one("old settings");
        ReplacePakItem(pak, "filter", one);
        TMemoryStream two("other");
        ReplacePakItem(pak, "observer", two);
        TMemoryStream three("new");
        // After Compact only the live 5 + 3 bytes of "other" and "new" remain behind the header.
        ReplacePakItem(pak, "filter", three);
        pak.Compact();
    }
    TkypPak pak(file.path);
    TMemoryStream data;
    ASSERT_TRUE(ReadPakItem(pak, "filter", data));
    EXPECT_EQ(data.Data(), "new");
    // ReadPakItem leaves the stream at position 0, ready to be read.
    EXPECT_EQ(data.Position(), 0);
    ASSERT_TRUE(ReadPakItem(pak, "observer", data));
    EXPECT_EQ(data.Data(), "other");
    // A missing name returns false rather than throwing.
    EXPECT_FALSE(ReadPakItem(pak, "download", data));
    EXPECT_EQ(pak.Header().DirectoryOffset, 86u + 5 + 3);
}

TEST(Pak, DamagedArchivesFailToOpenWithoutReadingBeyondTheFile) {
    const std::string data = "0123456789";
    // Each case breaks one bound. A header is one byte short. A directory lies past the 96-byte
    // file or inside the header. Two entries are claimed where only one fits. An item at 90 with
    // 10 bytes ends at 100, past the directory at 96. An item lies inside the header. Sizes or
    // offsets of 0xFFFFFFFF make sums that pass the 32-bit range.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"short header", Header(86, 0).substr(0, 85)},
        {"directory beyond the file", Header(5000, 1) + data + Entry("a", 86, 10)},
        {"directory inside the header", Header(10, 1) + data + Entry("a", 86, 10)},
        {"more entries than the file holds", Header(96, 2) + data + Entry("a", 86, 10)},
        {"item beyond the data area", Header(96, 1) + data + Entry("a", 90, 10)},
        {"item inside the header", Header(96, 1) + data + Entry("a", 0, 10)},
        {"item size beyond the file", Header(96, 1) + data + Entry("a", 86, 0xFFFFFFFF)},
        {"item offset at the 32-bit end", Header(96, 1) + data + Entry("a", 0xFFFFFFFF, 2)},
        {"directory offset at the 32-bit end", Header(0xFFFFFFFF, 1) + data},
    };
    for (const auto& c : cases) {
        PakFile file;
        file.Write(c.bytes);
        // Constructing the archive is the step that throws.
        EXPECT_THROW(TkypPak pak(file.path), EStreamError) << c.what;
        // The failed open leaves the file as it was.
        EXPECT_EQ(file.Bytes(), c.bytes) << c.what;
    }
}

TEST(Pak, OnlyTheLow16BitsOfTheCountAreRead) {
    PakFile file;
    // The low 16 bits of 0x10001 are 1, so exactly one entry is read.
    file.Write(Header(96, 0x10001) + "0123456789" + Entry("a", 86, 10));
    TkypPak pak(file.path);
    ASSERT_EQ(pak.Directory().Count(), 1u);
    EXPECT_EQ(Contents(pak, 0), "0123456789");
}

TEST(Pak, AnEmptyCountStartsTheDataAreaBehindTheHeader) {
    PakFile file;
    file.Write(Header(5000, 0) + "left over bytes");
    {
        TkypPak pak(file.path);
        // With a count of 0, the stored offset 5000 is ignored and the directory placed at 86, so
        // the first new item is written over the leftover bytes.
        EXPECT_EQ(pak.Header().DirectoryOffset, 86u);
        AddText(pak, "a", "new");
    }
    TkypPak pak(file.path);
    ASSERT_EQ(pak.Directory().Count(), 1u);
    EXPECT_EQ(Contents(pak, 0), "new");
}

TEST(Pak, ExtractOfAMissingIndexFails) {
    PakFile file;
    TkypPak pak(file.path);
    TMemoryStream data;
    // Extract reports a bad index with std::out_of_range, and Delete with the project's Exception.
    EXPECT_THROW(pak.Extract(0, data), std::out_of_range);
    EXPECT_THROW(pak.Delete(0), Exception);
}

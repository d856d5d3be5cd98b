// The ID3v1 block: found only in the last 128 bytes, handed over unchanged, texts converted in the
// interface language's code page.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "media/ID3v1.h"
#include "platform/Unit.h"

namespace {

// Makes one text field of exactly 30 bytes: longer text is cut, shorter text is filled up with
// pad. A text of 30 characters leaves no room for a terminator, which one of the rows below relies
// on.
std::string Field(const std::string& text, char pad) {
    std::string f = text.substr(0, 30);
    f.resize(30, pad);
    return f;
}

// "TAG" + title + artist + album + year + comment + genre.
std::string Block(const std::string& title, const std::string& artist, const std::string& album, char pad,
                  unsigned char genre) {
    // 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128 bytes. Counted from just behind "TAG", the title starts
    // at 0, the artist at 30, the album at 60, and the genre is byte 124.
    return "TAG" + Field(title, pad) + Field(artist, pad) + Field(album, pad) + "2024" + Field("note", pad) +
           std::string(1, static_cast<char>(genre));
}

struct Row {
    const char* what;
    std::string bytes;
    int found;
    std::u16string title, artist, album;
    int genre;
};

TEST(ID3v1, TagsAtTheEndOfFiles) {
    plat::ScopedTempUnit unit;
    const std::string audio(4000, '\x55');
    const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    // Two rows put "TAG" in front of filler: one has 203 bytes, whose last 128 start at offset 75
    // and so miss it, the other has 103 bytes, too few for a block.
    const Row rows[] = {
        {"zero padded", audio + Block("Song", "Band", "Record", '\0', 17), 1, u"Song", u"Band", u"Record",
         17},
        {"blank padded", audio + Block("Song", "Band", "Record", ' ', 255), 1, u"Song", u"Band", u"Record",
         255},
        {"no tag", audio + std::string(128, 'x'), 0, u"", u"", u"", 0},
        {"TAG not in the last block", "TAG" + std::string(200, 'a'), 0, u"", u"", u"", 0},
        {"shorter than a block", "TAG" + std::string(100, 'a'), 0, u"", u"", u"", 0},
        {"empty file", "", 0, u"", u"", u"", 0},
        {"only zero bytes", audio + "TAG" + std::string(125, '\0'), 1, u"", u"", u"", 0},
        {"exactly a block", Block("T", "A", "B", '\0', 3), 1, u"T", u"A", u"B", 3},
        {"30 characters, no terminator", audio + Block(thirty, thirty, "x", '\0', 1), 1,
         u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", u"x", 1},
        {"GBK title", audio + Block("\xC4\xE3\xBA\xC3", "b", "c", '\0', 0), 1, u"\u4F60\u597D", u"b", u"c",
         0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The temporary stream closes at the end of this statement, so the bytes are written
        // before the tag is read. Each row replaces the file of the row before.
        std::ofstream(unit.Host("ResidentFlash/t.mp3"), std::ios::binary) << r.bytes;
        BYTE tag[kID3v1Size];
        // With a fill other than zero, the rows without a tag prove that the call clears the
        // buffer, since they expect empty texts and genre 0.
        std::memset(tag, 0xEE, sizeof(tag));
        ASSERT_EQ(r.found, GetID3v1Tag(u"\\ResidentFlash\\t.mp3", tag));
        // 30 characters and the terminator.
        WCHAR t[31], a[31], b[31];
        ID3v1FieldToWide(tag, ID3V1_TITLE, FALSE, t);
        ID3v1FieldToWide(tag, ID3V1_ARTIST, FALSE, a);
        ID3v1FieldToWide(tag, ID3V1_ALBUM, FALSE, b);
        EXPECT_EQ(r.title, std::u16string(t));
        EXPECT_EQ(r.artist, std::u16string(a));
        EXPECT_EQ(r.album, std::u16string(b));
        EXPECT_EQ(r.genre, tag[124]); // cleared to zero when there is no tag
        if (r.found) {
            // tag holds the block without its "TAG", hence the file's last 125 bytes. The check of
            // found also keeps the offset from going below zero for the empty file.
            EXPECT_EQ(0, std::memcmp(tag, r.bytes.data() + r.bytes.size() - 125, 125));
        }
    }
}

TEST(ID3v1, RussianInterfaceReadsWindows1251) {
    plat::ScopedTempUnit unit;
    std::ofstream(unit.Host("ResidentFlash/r.mp3"), std::ios::binary)
        << std::string(500, '\0') + Block("\xCF\xF0\xE8\xE2\xE5\xF2", "", "", '\0', 0);
    BYTE tag[kID3v1Size];
    ASSERT_EQ(1, GetID3v1Tag(u"\\ResidentFlash\\r.mp3", tag));
    WCHAR out[31];
    // TRUE asks for the Russian code page, in which byte 0xCF is U+041F; the GBK row above is read
    // with FALSE.
    ID3v1FieldToWide(tag, ID3V1_TITLE, TRUE, out);
    EXPECT_EQ(std::u16string(u"\u041F\u0440\u0438\u0432\u0435\u0442"), std::u16string(out)); // "Привет"
}

// Files written by FFmpeg's MP3 muxer (the test media): with the block, and without any tag.
TEST(ID3v1, FilesOfTheMp3Muxer) {
    plat::ScopedTempUnit unit;
    for (const char* f : {"tagged.mp3", "plain.mp3"})
        std::filesystem::copy_file(std::string(MIREVO_TEST_MEDIA) + "/" + f,
                                   unit.Host(std::string("ResidentFlash/") + f));
    BYTE tag[kID3v1Size];
    ASSERT_EQ(1, GetID3v1Tag(u"\\ResidentFlash\\tagged.mp3", tag));
    WCHAR out[31];
    ID3v1FieldToWide(tag, ID3V1_ARTIST, FALSE, out);
    EXPECT_EQ(std::u16string(u"Test Artist"), std::u16string(out));
    EXPECT_EQ(0, GetID3v1Tag(u"\\ResidentFlash\\plain.mp3", tag));
}

TEST(ID3v1, MissingArgumentsOrFile) {
    plat::ScopedTempUnit unit;
    BYTE tag[kID3v1Size];
    EXPECT_EQ(0, GetID3v1Tag(nullptr, tag));
    EXPECT_EQ(0, GetID3v1Tag(u"\\ResidentFlash\\t.mp3", nullptr));
    EXPECT_EQ(0, GetID3v1Tag(u"\\ResidentFlash\\missing.mp3", tag));
    // A path that climbs out of the flash folder with ".." has to give 0, just like a missing
    // file.
    EXPECT_EQ(0, GetID3v1Tag(u"\\ResidentFlash\\..\\..\\etc\\passwd", tag));
}

} // namespace

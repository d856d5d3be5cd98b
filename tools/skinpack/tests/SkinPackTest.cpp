/*
 * Checks the skin builder both through its library calls and through the command-line program,
 * using small PNG pictures made in a temporary folder. One test parses the manifest, builds from
 * it and walks the resulting records; another builds, extracts and builds again, then compares the
 * bytes. The remaining tests pass bad manifest text and a truncated skin straight from memory, so
 * they need no folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "SkinPack.h"
#include "gl/SkinFile.h"
#include "platform/tests/ImageFixtures.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::Px;

// The destructor also runs when an ASSERT returns early, so the folder goes away on failure too.
// Pass this by reference: destroying a copy would delete the folder while the original still uses
// it.
struct TempDir {
    fs::path path;
    TempDir()
    {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array, not a
        // pointer to a literal.
        char tmpl[] = "/tmp/skinpack-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

void WriteText(const std::string& path, const std::string& text)
{
    ASSERT_TRUE(skinpack::WriteFile(path, Bytes(text.begin(), text.end())));
}

// A folder with three pictures of every depth and its manifest.
void MakeFolder(const TempDir& dir)
{
    const Bytes a = fixtures::MakeRgba(5, 3, [](uint32_t x, uint32_t y) { return Px{uint8_t(x * 50), uint8_t(y * 80), 7, uint8_t(x * 40 + y)}; });
    const Bytes b = fixtures::MakeRgba(2, 4, [](uint32_t x, uint32_t y) { return Px{uint8_t(x * 255), 128, uint8_t(y * 60), 255}; });
    const Bytes c = fixtures::MakeRgba(3, 2, [](uint32_t x, uint32_t y) { return Px{uint8_t(x * 100), uint8_t(y * 200), 255, 255}; });
    fs::create_directories(dir.path / "sub dir");
    ASSERT_TRUE(fixtures::WriteFileBytes(dir / "a.png", fixtures::EncodePng(a, 5, 3, true)));
    ASSERT_TRUE(fixtures::WriteFileBytes(dir / "sub dir/b.png", fixtures::EncodePng(b, 2, 4, false)));
    ASSERT_TRUE(fixtures::WriteFileBytes(dir / "c.png", fixtures::EncodePng(c, 3, 2, false)));
    // Mixes decimal, hexadecimal and negative ids with space and tab separators. The space inside
    // the second path means that splitting at every blank would break that entry.
    WriteText(dir / "manifest.txt", "# test skin\nname Test \xE7\x9A\xAE\xE8\x82\xA4\n10 a.png 4\n0x20\tsub dir/b.png\t3\n-3 c.png 2\n");
}

TEST(SkinPack, BuildWritesTheRecordLayout)
{
    TempDir dir;
    MakeFolder(dir);
    Bytes text;
    ASSERT_TRUE(skinpack::ReadFile(dir / "manifest.txt", text));
    skinpack::Manifest m;
    std::string error;
    ASSERT_TRUE(skinpack::ParseManifest(std::string(text.begin(), text.end()), m, error)) << error;
    Bytes skn;
    ASSERT_TRUE(skinpack::Build(m, dir.path.string(), skn, error)) << error;
    ASSERT_EQ(skn.size(), 72u + (16 + 5 * 3 * 4) + (16 + 2 * 4 * 3) + (16 + 3 * 2 * 2));
    EXPECT_EQ(skinfile::RecordCount(skn.data()), 3);
    char16_t name[33];
    // Five ASCII characters and two Chinese ones make 7 UTF-16 units, though they take 11 bytes in
    // the manifest.
    EXPECT_EQ(skinfile::ReadName(skn.data(), name), 7u);
    EXPECT_EQ(std::u16string(name), u"Test \u76AE\u80A4");
    skinfile::Record r;
    ASSERT_EQ(skinfile::ReadRecord(skn.data(), skn.size(), 72, r), skinfile::Next::Ok);
    EXPECT_EQ(r.id, 10);
    EXPECT_EQ(r.bytesPerPixel, 4);
    EXPECT_EQ(r.width, 5);
    EXPECT_EQ(r.height, 3);
    // Pixel (1, 2): R 50, G 160, B 7, A 42 -- top row first, R, G, B, A.
    const uint8_t* p = skn.data() + r.pixelOffset + (2 * 5 + 1) * 4;
    EXPECT_EQ(Bytes(p, p + 4), (Bytes{50, 160, 7, 42}));
    // Records follow each other without padding: the second starts at 72 + 16 + 60 = 148, the
    // third at 148 + 16 + 24 = 188.
    size_t off = r.pixelOffset + r.pixelBytes;
    ASSERT_EQ(skinfile::ReadRecord(skn.data(), skn.size(), off, r), skinfile::Next::Ok);
    EXPECT_EQ(r.id, 0x20);
    EXPECT_EQ(r.bytesPerPixel, 3);
    off = r.pixelOffset + r.pixelBytes;
    ASSERT_EQ(skinfile::ReadRecord(skn.data(), skn.size(), off, r), skinfile::Next::Ok);
    EXPECT_EQ(r.id, -3);
    // Pixel (2, 1) is R 200, G 200, B 255 in 5-6-5: 24, 49, 31.
    const uint8_t* w = skn.data() + r.pixelOffset + (1 * 3 + 2) * 2;
    // The low byte comes first. Channels are scaled, not shifted: 200 * 31 / 255 is 24.3 and 200 *
    // 63 / 255 is 49.4, while dropping low bits would give 25 and 50.
    EXPECT_EQ(w[0] | (w[1] << 8), (24 << 11) | (49 << 5) | 31);
}

TEST(SkinPack, ExtractThenBuildGivesTheSameBytes)
{
    TempDir dir;
    MakeFolder(dir);
    const std::string exe = SKINPACK_EXE;
    ASSERT_EQ(std::system((exe + " build '" + (dir / "manifest.txt") + "' '" + (dir / "one.skn") + "' >/dev/null").c_str()), 0);
    fs::create_directories(dir.path / "out");
    ASSERT_EQ(std::system((exe + " extract '" + (dir / "one.skn") + "' '" + (dir / "out") + "'").c_str()), 0);
    ASSERT_EQ(std::system((exe + " build '" + (dir / "out/manifest.txt") + "' '" + (dir / "two.skn") + "' >/dev/null").c_str()), 0);
    Bytes one, two;
    ASSERT_TRUE(skinpack::ReadFile(dir / "one.skn", one));
    ASSERT_TRUE(skinpack::ReadFile(dir / "two.skn", two));
    // Equality requires the name, ids, order and depths to survive the written manifest, and 5-6-5
    // pixels to survive the trip through PNG.
    EXPECT_EQ(one, two);
    EXPECT_EQ(std::system((exe + " list '" + (dir / "one.skn") + "' >/dev/null").c_str()), 0);
}

TEST(SkinPack, ManifestErrorsNameTheLine)
{
    const struct {
        const char* text;
        const char* fragment;
    } cases[] = {
        {"1 a.png 5\n", "line 1: bytes per pixel"},
        {"# c\n1 a.png 4\n1 b.png 4\n", "line 3: image id 1 appears twice"},
        {"x a.png 4\n", "bad image id"},
        {"1 4\n", "expected <id> <file>"},
        {"name 123456789012345678901234567890123\n", "at most 32"},
    };
    for (const auto& c : cases) {
        skinpack::Manifest m;
        std::string error;
        EXPECT_FALSE(skinpack::ParseManifest(c.text, m, error)) << c.text;
        EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
    }
}

TEST(SkinPack, ListReportsDamagedFiles)
{
    Bytes skn(72, 0);
    skn[68] = 2;
    const uint32_t rec[4] = {7, 3, 4, 4};
    for (uint32_t v : rec)
        for (int i = 0; i < 4; ++i) skn.push_back(uint8_t(v >> (8 * i)));
    // Leaves 72 + 16 + 47 = 135 bytes where the 4 by 4 picture at 3 bytes per pixel needs 136.
    skn.resize(skn.size() + 4 * 4 * 3 - 1); // one byte short
    std::string text, error;
    EXPECT_FALSE(skinpack::List(skn, text, error));
    EXPECT_NE(error.find("past the end"), std::string::npos) << error;
    EXPECT_FALSE(skinpack::List(Bytes(10, 0), text, error));
}

} // namespace

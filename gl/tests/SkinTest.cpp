#include <gtest/gtest.h>

#include <filesystem>

#include "ImageTestHelpers.h"
#include "SkinFixtures.h"
#include "gl/ImageFile.h"
#include "gl/SkinGL.h"
#include "platform/Log.h"

namespace {

using namespace imgtest;
using skinfix::Header;
using skinfix::Record;

// Image ids of the synthetic skins here (not ids of the program's skin).
constexpr int Id(int n) { return n; }

struct Skin : ::testing::Test {
    plat::ScopedTempUnit unit;
    gltest::GlTestContext gl;
    void SetUp() override { ASSERT_TRUE(gl.Create(128, 64)) << gl.Error(); }
    std::u16string Put(const skinfix::Bytes& skn, const std::string& name = "test.skn") { return PutFile(unit, name, skn); }
};

TEST_F(Skin, CountZeroLoadsNothing)
{
    skinfix::Bytes skn = Header(0, u"Empty skin");
    Record(skn, 1, 3, 2, 2, 0); // beyond the count: not read
    CSkinGL skin(nullptr, nullptr);
    plat::LogCapture log;
    const auto path = Put(skn);
    EXPECT_TRUE(skin.LoadSkin(path.c_str()));
    EXPECT_EQ(skin.GetTextureCount(), 0);
    EXPECT_EQ(std::u16string(skin.GetSkinName().GetText()), u"Empty skin");
    EXPECT_EQ(std::u16string(skin.GetSkinPath().GetText()), path);
    EXPECT_TRUE(log.Contains("--Bengin to read Skin file....\\ResidentFlash\\test.skn\n"));
    EXPECT_TRUE(log.Contains("---End to read skin file...."));
}

TEST_F(Skin, RgbRecordBecomesAnOpaquePowerOfTwoTexture)
{
    skinfix::Bytes skn = Header(2);
    Record(skn, 42, 3, 100, 50, 0x40);
    Record(skn, 43, 4, 8, 8, 0x80);
    CSkinGL skin(nullptr, nullptr);
    ASSERT_TRUE(skin.LoadSkin(Put(skn).c_str()));
    CTextureGL* t = skin.GetTexture(Id(42));
    ASSERT_NE(t, nullptr);
    int w, h, aw, ah;
    t->GetSize(&w, &h);
    t->GetAllocSize(&aw, &ah);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);
    EXPECT_EQ(aw, 128);
    EXPECT_EQ(ah, 64);
    EXPECT_FALSE(t->HasAlpha());
    EXPECT_EQ(t->GetFilter(), GL_LINEAR);
    const Bytes rows = ReadTexture(gl, *t);
    EXPECT_EQ(TexelAt(rows, 128, 99, 49)[0], 0x40);
    ASSERT_NE(skin.GetTexture(Id(43)), nullptr);
    EXPECT_TRUE(skin.GetTexture(Id(43))->HasAlpha());
}

// Loading reads only the headers: no GL texture exists until a picture is first used, and then it
// holds the record's own pixels, even when the skin file was replaced in between.
TEST_F(Skin, PicturesAreUploadedWhenFirstUsedFromTheFileAsLoaded) {
    skinfix::Bytes skn = Header(3);
    Record(skn, 1, 3, 100, 50, 0x40);
    Record(skn, 2, 4, 8, 8, 0x80);
    Record(skn, 3, 2, 4, 4, 0x11);
    CSkinGL skin(nullptr, nullptr);
    const auto path = Put(skn);
    ASSERT_TRUE(skin.LoadSkin(path.c_str()));
    for (GLuint name = 1; name < 16; ++name)
        EXPECT_FALSE(glIsTexture(name)) << "no upload at load: " << name;
    for (int id : {1, 2, 3}) {
        ASSERT_NE(skin.GetTexture(id), nullptr);
        EXPECT_TRUE(skin.GetTexture(id)->IsCreated());
        EXPECT_TRUE(skin.GetTexture(id)->IsDeferred());
    }
    EXPECT_FLOAT_EQ(skin.GetTexture(1)->GetXRatio(), 128.0f / 100.0f) << "layout sees the final shape";

    // The file replaced by another skin (written beside it and renamed over it, as the unit's copies
    // do): the loaded one keeps its pictures.
    skinfix::Bytes other = Header(1);
    Record(other, 1, 3, 2, 2, 0x99);
    Put(other, "next.skn");
    std::filesystem::rename(unit.Host("ResidentFlash/next.skn"), unit.Host("ResidentFlash/test.skn"));

    const Bytes rows = ReadTexture(gl, *skin.GetTexture(1));
    EXPECT_FALSE(skin.GetTexture(1)->IsDeferred());
    EXPECT_TRUE(glIsTexture(skin.GetTexture(1)->GetID()));
    EXPECT_EQ(TexelAt(rows, 128, 99, 49)[0], 0x40);
    EXPECT_EQ(TexelAt(rows, 128, 0, 0)[0], 0x40);
    EXPECT_TRUE(skin.GetTexture(2)->IsDeferred()) << "only the picture used was uploaded";
    const Bytes alpha = ReadTexture(gl, *skin.GetTexture(2));
    EXPECT_EQ(TexelAt(alpha, 8, 7, 7)[3], 0x80);
}

// A picture whose bytes cannot be read when first used is an empty texture with a log line, not a
// crash or a texture of stray bytes.
TEST_F(Skin, PictureThatCannotBeReadLaterIsLeftEmpty) {
    CTextureGL t;
    ASSERT_TRUE(t.CreateDeferred(
        [](std::vector<BYTE>* px) {
            px->resize(3);
            return true;
        },
        4, 4, 3, GL_LINEAR));
    plat::LogCapture log;
    EXPECT_FALSE(glIsTexture(t.GetID()));
    EXPECT_FALSE(t.IsCreated());
    EXPECT_TRUE(log.Contains("ERR:[CTextureGL::Materialize]: the pixels of a 4x4 picture could not be read"));
    EXPECT_FALSE(t.CreateDeferred(nullptr, 4, 4, 3, GL_LINEAR));
}

// Beyond the picture budget the pictures used least lately give their storage back and are read
// again, with their own pixels, when next used; a picture whose pixels were replaced keeps them, a
// picture larger than the whole budget is still drawn, and no bound means nothing is given back.
TEST_F(Skin, PicturesUsedLeastLatelyGiveWayBeyondTheBudget) {
    struct RestoreBudget {
        long long old = CTextureGL::GetPictureBudget();
        ~RestoreBudget() { CTextureGL::SetPictureBudget(old); }
    } restore;
    constexpr long long kOne = 16 * 16 * 4; // each small record's storage
    skinfix::Bytes skn = Header(6);
    for (int id = 1; id <= 5; ++id)
        Record(skn, id, 4, 16, 16, uint8_t(0x10 * id));
    Record(skn, 6, 4, 32, 32, 0x66);
    {
        CSkinGL skin(nullptr, nullptr);
        ASSERT_TRUE(skin.LoadSkin(Put(skn).c_str()));
        ASSERT_EQ(CTextureGL::GetLiveStats().pictureBytes, 0);
        CTextureGL::SetPictureBudget(3 * kOne);
        plat::UseVirtualClock(1000);
        struct RealClockAfter {
            ~RealClockAfter() { plat::UseRealClock(); }
        } realClockAfter;
        // Pictures drawn within the last two seconds are never given back.
        auto later = [] { plat::AdvanceClock(2001); };
        auto use = [&](std::initializer_list<int> ids) {
            for (int id : ids)
                skin.GetTexture(id)->GetID();
        };
        auto held = [&] {
            std::vector<int> ids;
            for (int id = 1; id <= 6; ++id)
                if (!skin.GetTexture(id)->IsDeferred()) ids.push_back(id);
            return ids;
        };
        auto firstTexel = [&](int id) { return TexelAt(ReadTexture(gl, *skin.GetTexture(id)), 16, 3, 3)[0]; };

        use({1, 2, 3, 1});
        EXPECT_EQ(held(), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(CTextureGL::GetLiveStats().pictureBytes, 3 * kOne);
        later();
        use({4});
        EXPECT_EQ(held(), (std::vector<int>{1, 3, 4})) << "2 was used least lately";
        EXPECT_EQ(firstTexel(2), 0x20) << "read again from the skin file";
        EXPECT_EQ(held(), (std::vector<int>{1, 2, 4}));
        EXPECT_EQ(CTextureGL::GetLiveStats().pictureBytes, 3 * kOne);

        // Pixels replaced: no longer the record's, so never given back and out of the budget.
        const Bytes mine = Solid(16, 16, Px{0x77, 0x77, 0x77, 255});
        ASSERT_TRUE(skin.ReloadTextureFromBuff(1, mine.data(), 0, 16, 16, 4, FALSE, GL_LINEAR, 4));
        EXPECT_EQ(CTextureGL::GetLiveStats().pictureBytes, 2 * kOne);
        later();
        use({3, 5});
        EXPECT_EQ(held(), (std::vector<int>{1, 2, 3, 5})) << "4 was used least lately";
        EXPECT_EQ(firstTexel(1), 0x77);

        // Larger than the whole budget: every other picture gives way and it is drawn all the same.
        later();
        const long long live = CTextureGL::GetLiveStats().bytes;
        EXPECT_EQ(TexelAt(ReadTexture(gl, *skin.GetTexture(6)), 32, 31, 31)[0], 0x66);
        EXPECT_EQ(held(), (std::vector<int>{1, 6}));
        EXPECT_EQ(CTextureGL::GetLiveStats().pictureBytes, 32 * 32 * 4);
        EXPECT_EQ(CTextureGL::GetLiveStats().bytes, live - 3 * kOne + 32 * 32 * 4) << "the storage is gone";

        // A picture that went away is no candidate (the sanitizer sees a freed one being touched).
        {
            CTextureGL gone;
            ASSERT_TRUE(gone.CreateDeferred(
                [](std::vector<BYTE>* px) {
                    px->assign(size_t(kOne), 0x01);
                    return true;
                },
                16, 16, 4, GL_LINEAR));
            gone.GetID();
            EXPECT_FALSE(gone.IsDeferred());
        }
        CTextureGL::SetPictureBudget(kOne);
        later();
        use({2});
        EXPECT_EQ(held(), (std::vector<int>{1, 2}));

        // A page whose pictures pass the budget keeps them while it draws them (giving one back
        // would read it again at every frame); once they are left a while they give way.
        use({3});
        EXPECT_EQ(held(), (std::vector<int>{1, 2, 3})) << "2 was drawn just now";
        later();
        use({4});
        EXPECT_EQ(held(), (std::vector<int>{1, 4}));

        CTextureGL::SetPictureBudget(0);
        later();
        use({2, 3, 5, 6});
        EXPECT_EQ(held(), (std::vector<int>{1, 2, 3, 4, 5, 6})) << "no bound";
    }
    EXPECT_EQ(CTextureGL::GetLiveStats().pictureBytes, 0);
}

TEST_F(Skin, FirstOfDuplicateIdsWins)
{
    skinfix::Bytes skn = Header(2);
    Record(skn, 5, 3, 4, 4, 1);
    Record(skn, 5, 3, 8, 2, 2);
    CSkinGL skin(nullptr, nullptr);
    ASSERT_TRUE(skin.LoadSkin(Put(skn).c_str()));
    EXPECT_EQ(skin.GetTextureCount(), 1);
    int w, h;
    skin.GetTexture(Id(5))->GetSize(&w, &h);
    EXPECT_EQ(w, 4);
    const Bytes px = Solid(2, 2, Px{0, 0, 0, 255});
    EXPECT_FALSE(skin.AddTexture(5, px.data(), 2, 2, 4, FALSE, GL_LINEAR, 4));
    plat::LogCapture log;
    EXPECT_FALSE(skin.AddTextureFromFile(5, u"\\ResidentFlash\\whatever.png", 0, 0, FALSE, GL_LINEAR, FALSE, 0));
    EXPECT_FALSE(log.Contains("begin to load image")); // refused before any decoding
}

TEST_F(Skin, TruncatedFileKeepsTheCompleteRecords)
{
    skinfix::Bytes skn = Header(3);
    Record(skn, 1, 2, 4, 4, 1);
    Record(skn, 2, 3, 4, 4, 2);
    Record(skn, 3, 4, 4, 4, 3);
    skn.resize(skn.size() - 1);
    CSkinGL skin(nullptr, nullptr);
    plat::LogCapture log;
    ASSERT_TRUE(skin.LoadSkin(Put(skn).c_str()));
    EXPECT_EQ(skin.GetTextureCount(), 2);
    EXPECT_TRUE(log.Contains("Skin record 2 at offset"));
    // A header that claims more pixels than the whole file holds stops loading at once.
    skinfix::Bytes huge = Header(2);
    Record(huge, 7, 4, 0x10000, 0x10000, 0, 16);
    Record(huge, 8, 3, 1, 1, 0);
    CSkinGL other(nullptr, nullptr);
    ASSERT_TRUE(other.LoadSkin(Put(huge, "huge.skn").c_str()));
    EXPECT_EQ(other.GetTextureCount(), 0);
    // A count larger than the records: the ones there load.
    skinfix::Bytes more = Header(1000);
    Record(more, 9, 3, 2, 2, 0);
    CSkinGL third(nullptr, nullptr);
    ASSERT_TRUE(third.LoadSkin(Put(more, "more.skn").c_str()));
    EXPECT_EQ(third.GetTextureCount(), 1);
}

TEST_F(Skin, UnusableRecordsAreSkipped)
{
    skinfix::Bytes skn = Header(5);
    Record(skn, 1, 3, 0, 10, 0);   // width 0
    Record(skn, 2, 3, 10, 0, 0);   // height 0
    Record(skn, 3, 7, 2, 2, 0);    // 7 bytes per pixel: stepped over
    Record(skn, 4, 1, 4, 4, 0);    // 1 byte per pixel
    Record(skn, 5, 3, 2, 2, 0x33); // fine
    CSkinGL skin(nullptr, nullptr);
    plat::LogCapture log;
    ASSERT_TRUE(skin.LoadSkin(Put(skn).c_str()));
    EXPECT_EQ(skin.GetTextureCount(), 1);
    EXPECT_NE(skin.GetTexture(Id(5)), nullptr);
    EXPECT_TRUE(log.Contains("Skin record 0 (id 1) skipped: 0x10, 3 bytes per pixel\n"));
    EXPECT_TRUE(log.Contains("Skin record 2 (id 3) skipped: 2x2, 7 bytes per pixel\n"));
    EXPECT_TRUE(log.Contains("Skin record 3 (id 4) skipped"));
}

TEST_F(Skin, MissingFileAndMissingIds)
{
    CSkinGL skin(nullptr, nullptr);
    plat::LogCapture log;
    EXPECT_FALSE(skin.LoadSkin(u"\\ResidentFlash\\none.skn"));
    EXPECT_TRUE(log.Contains("Skin file not found \\ResidentFlash\\none.skn.\n"));
    EXPECT_FALSE(skin.LoadSkin(nullptr));
    EXPECT_FALSE(skin.LoadSkin(Put(skinfix::Bytes(40, 0), "short.skn").c_str()));
    log.Clear();
    EXPECT_EQ(skin.GetTexture(Id(77)), nullptr);
    EXPECT_EQ(skin.GetImage(Id(78)), nullptr);
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "GetTexture FAILED!:77.\n");
    EXPECT_EQ(lines[1], "GetImage FAILED!:78.\n");
    EXPECT_FALSE(skin.ReloadTextureFromBuff(Id(77), lines.data(), 0, 1, 1, 3, FALSE, GL_LINEAR, 1));
}

TEST_F(Skin, ReloadFromSkinReadsOnlyTheWantedRecord)
{
    skinfix::Bytes skn = Header(3);
    Record(skn, 10, 3, 4, 4, 0x10);
    Record(skn, 11, 3, 4, 4, 0x20);
    Record(skn, 12, 3, 4, 4, 0x30);
    const auto path = Put(skn);
    CSkinGL skin(nullptr, nullptr);
    ASSERT_TRUE(skin.LoadSkin(path.c_str()));
    CTextureGL* t = skin.GetTexture(Id(11));
    const Bytes other = Solid(4, 4, Px{0x99, 0x99, 0x99, 255});
    ASSERT_TRUE(skin.ReloadTextureFromBuff(Id(11), other.data(), 0, 4, 4, 4, FALSE, GL_LINEAR, 4));
    EXPECT_TRUE(t->HasAlpha());
    plat::LogCapture log;
    EXPECT_TRUE(skin.ReloadTextureFromSkin(Id(11), path.c_str()));
    EXPECT_TRUE(log.Contains("Begin to ReloadTextureFromSkin....\\ResidentFlash\\test.skn,id:11\n"));
    EXPECT_TRUE(log.Contains("++Get right id:11, iTryCnt :2, cx:4,cy:4,depth:3\n"));
    EXPECT_TRUE(log.Contains("End to ReloadTextureFromSkin....take:"));
    EXPECT_EQ(skin.GetTexture(Id(11)), t); // the same object with the skin's pixels again
    EXPECT_FALSE(t->HasAlpha());
    EXPECT_EQ(ReadTexture(gl, *t)[0], 0x20);

    // An id the file does not hold: every header read, nothing changed, still 1.
    log.Clear();
    EXPECT_TRUE(skin.ReloadTextureFromSkin(Id(99), path.c_str()));
    EXPECT_FALSE(log.Contains("++Get right id"));
    EXPECT_TRUE(log.Contains("End to ReloadTextureFromSkin"));
    EXPECT_FALSE(skin.ReloadTextureFromSkin(Id(11), u"\\ResidentFlash\\gone.skn"));
}

TEST_F(Skin, KeptCopiesAndDecodedPictures)
{
    CSkinGL skin(nullptr, nullptr);
    const Bytes px = Solid(4, 2, Px{1, 2, 3, 4});
    ASSERT_TRUE(skin.AddTexture(20, px.data(), 4, 2, 4, TRUE, GL_LINEAR, 4));
    CImageFile* copy = skin.GetImage(Id(20));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Bytes(copy->GetPixels(), copy->GetPixels() + 32), px);
    const Bytes next = Solid(4, 2, Px{9, 9, 9, 9});
    ASSERT_TRUE(skin.ReloadTextureFromBuff(Id(20), next.data(), 0, 4, 2, 4, TRUE, GL_LINEAR, 4));
    EXPECT_EQ(copy->GetPixels()[0], 9);

    const auto path = PutFile(unit, "p.png", fixtures::EncodePng(Solid(300, 200, Px{0, 0, 255, 255}), 300, 200, false));
    ASSERT_TRUE(skin.AddTextureFromFile(2000, path.c_str(), 256, 128, FALSE, GL_LINEAR, TRUE, 5));
    int w, h;
    skin.GetTexture(Id(2000))->GetSize(&w, &h);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 128);
    const Bytes jpg = fixtures::EncodeJpeg(Solid(40, 40, Px{255, 255, 0, 255}), 40, 40);
    EXPECT_TRUE(skin.ReloadTextureFromImageData(Id(2000), jpg.data(), DWORD(jpg.size()), 0, GL_LINEAR));
    EXPECT_FALSE(skin.ReloadTextureFromImageData(Id(2001), jpg.data(), DWORD(jpg.size()), 0, GL_LINEAR));
}

} // namespace

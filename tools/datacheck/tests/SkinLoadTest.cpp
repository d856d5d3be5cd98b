// The built skins as the program sees them: a fresh unit gets them, the skin manager turns every
// record of the default skin into a texture of the manifest's size, the first stored row lands at
// the bottom edge, and every smart bar skin parses into 4-byte records.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/UnitFiles.h"
#include "gl/SkinFile.h"
#include "gl/SkinGL.h"
#include "gl/TextureGL.h"
#include "gl/testing/GlTestContext.h"
#include "platform/Unit.h"

namespace {

struct ManifestImage {
    std::string file;
    int id, width, height, bpp;
};

std::vector<ManifestImage> ReadManifest(const std::string& path, bool bars) {
    std::vector<ManifestImage> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        ManifestImage m;
        if (bars) std::getline(f, m.file, '\t');
        f >> m.id >> m.width >> m.height >> m.bpp;
        out.push_back(m);
    }
    return out;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SkinLoad : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterBuiltInUnitFiles();
        ASSERT_TRUE(gl.Create(96, 96)) << gl.Error();
    }
    plat::ScopedTempUnit unit;
    gltest::GlTestContext gl;
};

TEST_F(SkinLoad, EveryManifestImageBecomesATextureOfItsSize) {
    CSkinGL skin(nullptr, nullptr);
    ASSERT_TRUE(skin.LoadSkin(u"\\ResidentFlash\\MirevoUI\\Skins\\skin_mirevo.skn"));
    std::vector<ManifestImage> images = ReadManifest(MIREVO_SOURCE_DIR "/resources/skin/manifest", false);
    ASSERT_GT(images.size(), 300u);
    EXPECT_EQ(skin.GetTextureCount(), int(images.size()));
    for (const ManifestImage& m : images) {
        SCOPED_TRACE(m.id);
        CTextureGL* t = skin.GetTexture(m.id);
        ASSERT_NE(t, nullptr);
        int w = 0, h = 0;
        t->GetSize(&w, &h);
        EXPECT_EQ(w, m.width);
        EXPECT_EQ(h, m.height);
        EXPECT_EQ(bool(t->HasAlpha()), m.bpp == 4);
    }
}

// The warning triangle (84) drawn on a plain quad with texture row 0 at the bottom edge must show
// its apex at the top: the upper rows hold fewer of its pixels than the lower rows.
TEST_F(SkinLoad, PicturesAreStoredBottomRowFirst) {
    CSkinGL skin(nullptr, nullptr);
    ASSERT_TRUE(skin.LoadSkin(u"\\ResidentFlash\\MirevoUI\\Skins\\skin_mirevo.skn"));
    CTextureGL* t = skin.GetTexture(84);
    ASSERT_NE(t, nullptr);
    int w, h, pw, ph;
    t->GetSize(&w, &h);
    t->GetAllocSize(&pw, &ph);
    glViewport(0, 0, 96, 96);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrthof(0, 96, 0, 96, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, t->GetID());
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    const GLfloat s = GLfloat(w) / pw, u = GLfloat(h) / ph;
    const GLfloat quad[] = {0, 0, 0, 96, 96, 0, 96, 96};  // lower-left, upper-left, lower-right, upper-right
    const GLfloat tex[] = {0, 0, 0, u, s, 0, s, u};
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, quad);
    glTexCoordPointer(2, GL_FLOAT, 0, tex);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    std::vector<uint8_t> px = gl.ReadPixels();  // top row first
    auto amberInRows = [&](int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < 96; ++x) {
                const uint8_t* p = &px[(size_t(y) * 96 + x) * 4];
                if (p[0] > 180 && p[1] > 120 && p[2] < 120) ++n;
            }
        return n;
    };
    int top = amberInRows(10, 35), bottom = amberInRows(60, 85);
    EXPECT_GT(bottom, 0);
    EXPECT_LT(top * 2, bottom);
}

TEST(BarSkins, EveryBarFileParsesIntoItsFourByteImages) {
    std::vector<ManifestImage> images = ReadManifest(MIREVO_SOURCE_DIR "/resources/skin/bars.manifest", true);
    for (const char* name : {"skin_vol.skn", "Skin_phone.skn", "skin_media.skn", "Skin_drop.skn", "skin_topbanner.skn"}) {
        SCOPED_TRACE(name);
        std::string b = ReadAll(BuiltInUnitFilesDir() + "/ResidentFlash/MirevoUI/Skins/" + name);
        ASSERT_GE(b.size(), skinfile::kHeaderSize);
        const uint8_t* data = reinterpret_cast<const uint8_t*>(b.data());
        int32_t count = skinfile::RecordCount(data);
        size_t offset = skinfile::kHeaderSize;
        std::vector<int> ids;
        for (int32_t i = 0; i < count; ++i) {
            skinfile::Record r;
            ASSERT_EQ(skinfile::ReadRecord(data, b.size(), offset, r), skinfile::Next::Ok);
            EXPECT_TRUE(skinfile::ValidShape(r));
            EXPECT_EQ(r.bytesPerPixel, 4);  // the bars skip records of other depths
            ids.push_back(r.id);
            offset = r.pixelOffset + r.pixelBytes;
        }
        EXPECT_EQ(offset, b.size());
        std::vector<int> want;
        for (const ManifestImage& m : images)
            if (m.file == name) want.push_back(m.id);
        EXPECT_EQ(ids, want);
    }
}

} // namespace

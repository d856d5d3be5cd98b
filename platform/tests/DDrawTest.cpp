// DirectDraw in memory: blits and their flags, locks, GDI on a surface, and the overlay stack the
// platform composes over the screen.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/DDraw.h"
#include "platform/Gdi.h"
#include "platform/Metrics.h"

namespace {

// The premult switch changes one flag and leaves the masks alone, so both variants store pixels
// alike, alpha in the top byte; what differs is how AlphaBlt reads the colour channels.
DDPIXELFORMAT Argb(bool premult = true) {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof(pf);
    pf.dwFlags = DDPF_RGB | DDPF_ALPHAPIXELS | (premult ? DDPF_ALPHAPREMULT : 0);
    pf.dwRGBBitCount = 32;
    pf.dwRBitMask = 0x00FF0000;
    pf.dwGBitMask = 0x0000FF00;
    pf.dwBBitMask = 0x000000FF;
    pf.dwRGBAlphaBitMask = 0xFF000000;
    return pf;
}

DDPIXELFORMAT Rgb565() {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof(pf);
    pf.dwFlags = DDPF_RGB;
    pf.dwRGBBitCount = 16;
    pf.dwRBitMask = 0xF800;
    pf.dwGBitMask = 0x07E0;
    pf.dwBBitMask = 0x001F;
    return pf;
}

// Every test starts with a DirectDraw object and a primary surface on a 100 x 60 screen. Other
// surfaces are listed in made, which owns the test's reference to them, so a test must not release
// one itself.
class DDraw : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::SetScreenSize(100, 60);
        ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
        ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
        DDSURFACEDESC d{};
        d.dwSize = sizeof(d);
        d.dwFlags = DDSD_CAPS;
        d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        ASSERT_EQ(dd->CreateSurface(&d, &primary, nullptr), DD_OK);
    }
    // The listed surfaces go first, then the primary, then the DirectDraw object. The live count
    // is read only after all of these, so a reference leaked by a blit, a lock or an overlay call
    // shows up here as a failure.
    void TearDown() override {
        for (IDirectDrawSurface* s : made)
            s->Release();
        primary->Release();
        dd->Release();
        EXPECT_EQ(plat::LiveSurfaceCount(), 0) << "every surface released";
        plat::SetOverlayChangeHandler(nullptr, nullptr);
        plat::ResetScreenSize();
    }
    // Creates a surface and hands it to made for TearDown. A failed creation is reported but does
    // not stop the test, and the result is then null.
    IDirectDrawSurface* Make(int w, int h, DWORD caps = DDSCAPS_OFFSCREENPLAIN, DDPIXELFORMAT pf = Argb()) {
        DDSURFACEDESC d{};
        d.dwSize = sizeof(d);
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.dwWidth = w;
        d.dwHeight = h;
        d.ddsCaps.dwCaps = caps;
        d.ddpfPixelFormat = pf;
        IDirectDrawSurface* s = nullptr;
        EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
        if (s) made.push_back(s);
        return s;
    }
    // The colour is a raw pixel value in the surface's own format and is not converted: blue is
    // 0xFF0000FF on a 32-bit surface but 0x001F on a 565 one. A null rc fills the whole surface.
    static void Fill(IDirectDrawSurface* s, DWORD argb, RECT* rc = nullptr) {
        DDBLTFX fx{};
        fx.dwSize = sizeof(fx);
        fx.dwFillColor = argb;
        ASSERT_EQ(s->Blt(rc, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    }
    // Returns the raw pixel, found by pitch and pixel size: (1, 1) on a 4 x 4 32-bit surface with
    // pitch 16 lies at byte 16 + 4 = 20. A 16-bit pixel fills only the low half of v, so the upper
    // half stays 0. A failed lock gives 0xDEADBEEF, which no test expects as a colour. The unlock
    // matters, because a surface left locked refuses the next blit as busy.
    static DWORD At(IDirectDrawSurface* s, int x, int y) {
        DDSURFACEDESC d{};
        d.dwSize = sizeof(d);
        if (FAILED(s->Lock(nullptr, &d, DDLOCK_READONLY, nullptr))) return 0xDEADBEEF;
        DWORD v = 0;
        const uint8_t* p = static_cast<const uint8_t*>(d.lpSurface) + y * d.lPitch +
                           x * (d.ddpfPixelFormat.dwRGBBitCount / 8);
        std::memcpy(&v, p, d.ddpfPixelFormat.dwRGBBitCount / 8);
        s->Unlock(nullptr);
        return v;
    }

    IDirectDraw* dd = nullptr;
    IDirectDrawSurface* primary = nullptr;
    std::vector<IDirectDrawSurface*> made;
};

TEST_F(DDraw, AlphaBltIsPremultipliedSourceOver) {
    struct Case {
        DWORD src, dst, want;
        // Scales the whole source, alpha included, before blending. In the last row 128 turns
        // 0xFFFF0000 into 0x80800000; over opaque black the alpha becomes 128 + 127 = 255 and red
        // stays 128, so the wanted value is 0xFF800000.
        DWORD constAlpha;
    } cases[] = {
        {0xFF102030, 0xFF808080, 0xFF102030, 255},              // opaque replaces
        {0x00000000, 0xFF808080, 0xFF808080, 255},              // transparent keeps
        {0x80800000, 0xFF0000FF, 0xFF80007F, 255},              // half red over blue: red + blue * 127/255
        {0x80800000, 0x00000000, 0x80800000, 255},              // over nothing: the source as it is
        {0xFFFF0000, 0xFF000000, 0x80800000 | 0xFF000000, 128}, // constant alpha halves it
    };
    IDirectDrawSurface* src = Make(4, 4);
    IDirectDrawSurface* dst = Make(4, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        Fill(src, c.src);
        Fill(dst, c.dst);
        DDALPHABLTFX fx{sizeof(fx), c.constAlpha};
        ASSERT_EQ(dst->AlphaBlt(nullptr, src, nullptr, DDABLT_SRCOVERDEST, &fx), DD_OK);
        const DWORD got = At(dst, 1, 1);
        // Compares blue, green, red and alpha one byte at a time. The tolerance of 1 leaves the
        // blend free to round its division by 255 either way.
        for (int sh = 0; sh < 32; sh += 8)
            EXPECT_NEAR(int((got >> sh) & 0xFF), int((c.want >> sh) & 0xFF), 1) << std::hex << got;
    }
    // A source not marked premultiplied is multiplied by its alpha first.
    IDirectDrawSurface* straight = Make(4, 4, DDSCAPS_OFFSCREENPLAIN, Argb(false));
    // Straight half-transparent red: 255 * 128 / 255 gives the 128 expected below. Read as
    // premultiplied, the red would stay at 255.
    Fill(straight, 0x80FF0000);
    Fill(dst, 0xFF000000);
    ASSERT_EQ(dst->AlphaBlt(nullptr, straight, nullptr, 0, nullptr), DD_OK);
    EXPECT_NEAR(int((At(dst, 0, 0) >> 16) & 0xFF), 128, 1);
}

TEST_F(DDraw, BltFillsCopiesStretchesAndKeysAndRefusesBadRectangles) {
    IDirectDrawSurface* a = Make(8, 8);
    IDirectDrawSurface* b = Make(16, 16);
    Fill(a, 0xFF00FF00);
    // Right and bottom are exclusive, so this covers pixels 0 to 3 in both directions, a quarter
    // of the 8 x 8 surface.
    RECT corner{0, 0, 4, 4};
    Fill(a, 0xFFFF0000, &corner);
    // 2x stretch: the red quarter becomes 8 x 8.
    ASSERT_EQ(b->Blt(nullptr, a, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    // These two pixels sit on either side of the colour border: at scale 2, target 7 comes from
    // source 3, the last red one, and target 8 from source 4, the first green one.
    EXPECT_EQ(At(b, 7, 7), 0xFFFF0000u);
    EXPECT_EQ(At(b, 8, 8), 0xFF00FF00u);

    RECT outside{4, 4, 20, 20};
    DDBLTFX fx{};
    fx.dwSize = sizeof(fx);
    EXPECT_EQ(a->Blt(&outside, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_INVALIDRECT);
    EXPECT_EQ(a->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, nullptr), DDERR_INVALIDPARAMS);
    // The 8 x 8 source placed at 12 would end at 20, past the 16 x 16 target. The whole call is
    // refused instead of copying the part that fits.
    EXPECT_EQ(b->BltFast(12, 12, a, nullptr, DDBLTFAST_WAIT), DDERR_INVALIDRECT) << "BltFast does not clip";
    RECT badSrc{0, 0, 9, 9};
    EXPECT_EQ(b->Blt(nullptr, a, &badSrc, 0, nullptr), DDERR_INVALIDRECT);

    // A source colour key skips the keyed pixels.
    DDSURFACEDESC d{};
    d.dwSize = sizeof(d);
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | 0x00010000;
    d.dwWidth = d.dwHeight = 2;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    d.ddpfPixelFormat = Argb();
    // Low and high end of the key are equal, so the range holds just one colour, opaque green.
    d.ddckCKSrcBlt = {0xFF00FF00, 0xFF00FF00};
    IDirectDrawSurface* keyed = nullptr;
    ASSERT_EQ(dd->CreateSurface(&d, &keyed, nullptr), DD_OK);
    // Make has no parameter for a colour key, so this surface is created by hand and has to be
    // listed here for TearDown to release it.
    made.push_back(keyed);
    Fill(keyed, 0xFF00FF00);
    RECT one{0, 0, 1, 1};
    // One blue pixel among three keyed ones: the copy must bring over (0, 0) and leave the
    // target's 0xFF111111 at (1, 1).
    Fill(keyed, 0xFF0000FF, &one);
    Fill(b, 0xFF111111);
    ASSERT_EQ(b->BltFast(0, 0, keyed, nullptr, DDBLTFAST_SRCCOLORKEY), DD_OK);
    EXPECT_EQ(At(b, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(At(b, 1, 1), 0xFF111111u);
}

TEST_F(DDraw, SixteenBitSurfacesConvertInBlits) {
    IDirectDrawSurface* s16 = Make(4, 4, DDSCAPS_OFFSCREENPLAIN, Rgb565());
    IDirectDrawSurface* s32 = Make(4, 4);
    Fill(s32, 0xFFFF0000);
    ASSERT_EQ(s16->BltFast(0, 0, s32, nullptr, 0), DD_OK);
    // Red 255 shrinks to the five-bit maximum 31, which is 0xF800 in place.
    EXPECT_EQ(At(s16, 2, 2), 0xF800u);
    Fill(s16, 0x001F);
    ASSERT_EQ(s32->Blt(nullptr, s16, nullptr, 0, nullptr), DD_OK);
    // On the way back, blue 31 must widen to the full 255, not to 31 * 8 = 248, and the alpha,
    // which 565 cannot store, must come out opaque.
    EXPECT_EQ(At(s32, 0, 0), 0xFF0000FFu);
}

TEST_F(DDraw, LockedSurfacesAreBusy) {
    IDirectDrawSurface* s = Make(4, 4);
    IDirectDrawSurface* t = Make(4, 4);
    DDSURFACEDESC d{};
    d.dwSize = sizeof(d);
    ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    // Four pixels of four bytes: the rows carry no padding.
    EXPECT_EQ(d.lPitch, 16);
    EXPECT_EQ(d.ddpfPixelFormat.dwRGBAlphaBitMask, 0xFF000000u);
    EXPECT_TRUE(d.ddpfPixelFormat.dwFlags & DDPF_ALPHAPREMULT);
    DDSURFACEDESC d2{};
    EXPECT_EQ(s->Lock(nullptr, &d2, 0, nullptr), DDERR_SURFACEBUSY);
    // The lock is on the source here; t itself is free, yet the blit is refused.
    EXPECT_EQ(t->BltFast(0, 0, s, nullptr, 0), DDERR_SURFACEBUSY);
    HDC dc = nullptr;
    EXPECT_EQ(s->GetDC(&dc), DDERR_SURFACEBUSY);
    EXPECT_EQ(s->Unlock(nullptr), DD_OK);
    // The refused second Lock above did not nest, so a single Unlock ends the lock and the next
    // finds nothing to undo.
    EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);
    EXPECT_EQ(primary->Lock(nullptr, &d, 0, nullptr), DDERR_UNSUPPORTED) << "the screen is composed";
}

TEST_F(DDraw, GdiTextOnASurfaceGetsAlphaFromItsCoverageAndLeavesTheRestAlone) {
    IDirectDrawSurface* s = Make(120, 40);
    Fill(s, 0x00000000);
    RECT right{60, 0, 120, 40};
    // The text is drawn only in the left 60 columns. This half-transparent grey on the right is
    // the control area that GDI must not alter.
    Fill(s, 0x80404040, &right);
    HDC dc = nullptr;
    ASSERT_EQ(s->GetDC(&dc), DD_OK);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    LOGFONT lf{};
    // A negative height asks for the character height, here 30 pixels, rather than the cell
    // height.
    lf.lfHeight = -30;
    HFONT f = CreateFontIndirect(&lf);
    HGDIOBJ old = SelectObject(dc, f);
    RECT rc{0, 0, 60, 40};
    DrawText(dc, u"WW", -1, &rc, DT_LEFT | DT_TOP);
    // The font is taken out of the DC before it is deleted, since GDI objects must not be deleted
    // while selected.
    SelectObject(dc, old);
    DeleteObject(f);
    ASSERT_EQ(s->ReleaseDC(dc), DD_OK);
    int opaque = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            const DWORD p = At(s, x, y);
            const unsigned a = p >> 24, r = (p >> 16) & 0xFF;
            // White text stores its coverage in each colour channel. Had the surface kept alpha 0
            // under the drawn glyphs, red would exceed alpha and this would fail.
            EXPECT_LE(r, a) << "premultiplied: no channel above alpha";
            opaque += a == 255;
        }
    EXPECT_GT(opaque, 20) << "the glyphs' cores are opaque white";
    EXPECT_EQ(At(s, 100, 20), 0x80404040u) << "pixels GDI did not touch keep their alpha";
}

TEST_F(DDraw, OverlaysShowHideMoveAndStackOpaqueBelowAlpha) {
    int changes = 0;
    // The handler gets the address of changes as its context and adds one per call, so the tests
    // below can compare counts before and after a step.
    plat::SetOverlayChangeHandler([](void* c) { ++*static_cast<int*>(c); }, &changes);
    DDCAPS caps{};
    caps.dwSize = sizeof(caps);
    ASSERT_EQ(dd->GetCaps(&caps, nullptr), DD_OK);
    EXPECT_TRUE(caps.dwCaps & DDCAPS_OVERLAY);

    IDirectDrawSurface* bar = Make(10, 10, DDSCAPS_OVERLAY);              // alpha, created first
    IDirectDrawSurface* video = Make(100, 60, DDSCAPS_OVERLAY, Rgb565()); // opaque, created later
    IDirectDrawSurface* plain = Make(4, 4);
    Fill(bar, 0x80800000); // half red
    Fill(video, 0x001F);   // blue
    RECT dst{20, 20, 30, 30};
    // The refusals come first: a surface without the overlay capability cannot be shown, an
    // overlay goes only onto the primary surface, and one not yet shown has no position to set.
    EXPECT_EQ(plain->UpdateOverlay(nullptr, primary, &dst, DDOVER_SHOW, nullptr), DDERR_NOTAOVERLAYSURFACE);
    EXPECT_EQ(bar->UpdateOverlay(nullptr, plain, &dst, DDOVER_SHOW, nullptr), DDERR_INVALIDPARAMS);
    EXPECT_EQ(bar->SetOverlayPosition(0, 0), DDERR_OVERLAYNOTVISIBLE);
    ASSERT_EQ(bar->UpdateOverlay(nullptr, primary, &dst, DDOVER_SHOW, nullptr), DD_OK);
    // With no target rectangle the 100 x 60 video covers the whole screen.
    ASSERT_EQ(video->UpdateOverlay(nullptr, primary, nullptr, DDOVER_SHOW, nullptr), DD_OK);
    EXPECT_EQ(plat::ShownOverlayCount(), 2);
    EXPECT_TRUE(plat::OverlaysNeedFrame());
    const int afterShow = changes;
    EXPECT_GE(afterShow, 2);

    std::vector<uint8_t> screen(100 * 60 * 4, 0);
    plat::ComposeOverlaysOnto(screen, 100, 60);
    // The composed buffer holds R, G, B, A bytes, so index 0 is red and index 2 is blue, unlike
    // the ARGB values passed to Fill.
    auto px = [&](int x, int y) { return &screen[(y * 100 + x) * 4]; };
    // The bar over the video although the video came later: red half over blue.
    EXPECT_NEAR(px(25, 25)[0], 128, 1);
    EXPECT_NEAR(px(25, 25)[2], 127, 1);
    // This point lies outside the bar's 20 to 30 square, so only the video's blue shows, widened
    // from 31 to 255.
    EXPECT_EQ(px(5, 5)[2], 255);

    // The bar keeps its 10 x 10 size and now covers 60 to 70 by 40 to 50. The second composition
    // therefore finds white at (65, 45) and bare video, with no red, at (25, 25).
    ASSERT_EQ(bar->SetOverlayPosition(60, 40), DD_OK);
    LONG x = 0, y = 0;
    ASSERT_EQ(bar->GetOverlayPosition(&x, &y), DD_OK);
    EXPECT_EQ(x, 60);
    EXPECT_EQ(y, 40);
    Fill(bar, 0xFFFFFFFF);
    // More than afterShow + 1 means at least two further calls, enough for the move and the fill
    // to have asked for one each.
    EXPECT_GT(changes, afterShow + 1) << "moving and redrawing a shown overlay ask for a frame";
    std::fill(screen.begin(), screen.end(), 0);
    plat::ComposeOverlaysOnto(screen, 100, 60);
    EXPECT_EQ(px(65, 45)[0], 255);
    EXPECT_EQ(px(25, 25)[0], 0);

    ASSERT_EQ(bar->UpdateOverlay(nullptr, primary, nullptr, DDOVER_HIDE, nullptr), DD_OK);
    ASSERT_EQ(video->UpdateOverlay(nullptr, primary, nullptr, DDOVER_HIDE, nullptr), DD_OK);
    EXPECT_EQ(plat::ShownOverlayCount(), 0);
    EXPECT_TRUE(plat::OverlaysNeedFrame()) << "one more frame takes the overlays away";
}

TEST_F(DDraw, DriverWithoutOverlaysRefusesOverlaySurfaces) {
    // These switches belong to the platform, not to dd: the object made in SetUp reports the
    // change at once. Each is put back, as later tests in the process rely on the defaults.
    plat::SetOverlaySupported(false);
    DDCAPS caps{};
    caps.dwSize = sizeof(caps);
    ASSERT_EQ(dd->GetCaps(&caps, nullptr), DD_OK);
    EXPECT_FALSE(caps.dwCaps & DDCAPS_OVERLAY);
    DDSURFACEDESC d{};
    d.dwSize = sizeof(d);
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.dwWidth = d.dwHeight = 4;
    d.ddsCaps.dwCaps = DDSCAPS_OVERLAY;
    IDirectDrawSurface* s = nullptr;
    EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DDERR_NOOVERLAYHW);
    EXPECT_EQ(s, nullptr);
    plat::SetOverlaySupported(true);

    plat::SetOverlayAlignSizeSrc(8);
    ASSERT_EQ(dd->GetCaps(&caps, nullptr), DD_OK);
    EXPECT_TRUE(caps.dwCaps & DDCAPS_ALIGNSIZESRC);
    EXPECT_EQ(caps.dwAlignSizeSrc, 8u);
    plat::SetOverlayAlignSizeSrc(0);

    plat::SetDirectDrawAvailable(false);
    // A non-null start value, never dereferenced, lets the check below prove that a failed
    // creation clears the pointer.
    IDirectDraw* none = reinterpret_cast<IDirectDraw*>(1);
    EXPECT_TRUE(FAILED(DirectDrawCreate(nullptr, &none, nullptr)));
    EXPECT_EQ(none, nullptr);
    plat::SetDirectDrawAvailable(true);

    d.dwFlags = DDSD_CAPS;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    // The primary surface from SetUp is still alive, and a second one is refused.
    EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DDERR_PRIMARYSURFACEALREADYEXISTS);
}

} // namespace

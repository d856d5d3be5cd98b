// Erasing a window's background: which invalidations ask for it, WM_ERASEBKGND from BeginPaint with
// the paint DC and PAINTSTRUCT.fErase, the class brush DefWindowProc fills with, and the erase a
// window gets when it is shown or resized (on its own thread or from another one).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Gdi.h"
#include "platform/Kernel.h"
#include "platform/Window.h"
#include "platform/testing/WindowTest.h"

namespace {

constexpr COLORREF kBrushColour = RGB(200, 40, 10);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// Each window's test code, kept in its user data (set at WM_CREATE).
using Handler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_CREATE)
        SetWindowLongPtr(h, GWL_USERDATA,
                         reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCT*>(l)->lpCreateParams));
    auto* fn = reinterpret_cast<Handler*>(GetWindowLongPtr(h, GWL_USERDATA));
    LRESULT r = 0;
    if (fn && *fn && (*fn)(h, m, w, l, &r)) return r;
    return DefWindowProc(h, m, w, l);
}

enum class Brush { None, Solid, Hollow };

const WCHAR* ClassOf(Brush b) {
    switch (b) {
    case Brush::None:
        return u"EraseTestNoBrush";
    case Brush::Solid:
        return u"EraseTestSolid";
    case Brush::Hollow:
        return u"EraseTestHollow";
    }
    return nullptr;
}

const char* NameOf(Brush b) {
    return b == Brush::None ? "no brush" : b == Brush::Solid ? "solid" : "hollow";
}

using Pixels = plattest::WindowPixelsRead;

// What a window saw of erasing.
struct Seen {
    std::vector<std::string> events; // "erase" and "paint" in order
    std::vector<WPARAM> eraseDcs;
    std::vector<HDC> paintDcs;
    std::vector<BOOL> fErase;
    std::vector<DWORD> eraseThreads;
    void Clear() { *this = Seen{}; }
    int Erases() const { return static_cast<int>(eraseDcs.size()); }
};

class EraseBackground : public ::testing::Test {
  protected:
    void SetUp() override {
        static const HBRUSH solid = CreateSolidBrush(kBrushColour);
        for (Brush b : {Brush::None, Brush::Solid, Brush::Hollow})
            ASSERT_NO_FATAL_FAILURE(plattest::StartWindowTest(
                ClassOf(b), Proc,
                b == Brush::None    ? nullptr
                : b == Brush::Solid ? solid
                                    : reinterpret_cast<HBRUSH>(GetStockObject(NULL_BRUSH))));
    }
    void TearDown() override {
        for (HWND h : m_windows)
            SetWindowLongPtr(h, GWL_USERDATA, 0);
        for (HWND h : m_windows)
            if (IsWindow(h)) DestroyWindow(h);
        plattest::DrainMessages(true);
        plat::UseRealClock();
    }
    HWND Make(Brush b, Handler* fn, DWORD style, HWND parent = nullptr, int w = 16, int h = 12) {
        HWND hw = CreateWindowEx(0, ClassOf(b), u"e", style | (parent ? WS_CHILD : 0), parent ? 2 : 0,
                                 parent ? 3 : 0, w, h, parent, nullptr, nullptr, fn);
        m_windows.push_back(hw); // children too: their handlers live in the test body
        return hw;
    }
    // Records erases and paints; answer says what the procedure does with WM_ERASEBKGND: -1 leaves
    // it to DefWindowProc, 0 or 1 returns that without drawing.
    static Handler Recorder(Seen* seen, int answer) {
        return [seen, answer](HWND h, UINT m, WPARAM w, LPARAM, LRESULT* r) {
            if (m == WM_ERASEBKGND) {
                seen->events.push_back("erase");
                seen->eraseDcs.push_back(w);
                seen->eraseThreads.push_back(GetCurrentThreadId());
                if (answer < 0) return false;
                *r = answer;
                return true;
            }
            if (m == WM_PAINT) {
                PAINTSTRUCT ps{};
                HDC dc = BeginPaint(h, &ps);
                seen->events.push_back("paint");
                seen->paintDcs.push_back(dc);
                seen->fErase.push_back(ps.fErase);
                EndPaint(h, &ps);
                return true;
            }
            return false;
        };
    }
    static void Fill(HWND h, COLORREF c) { plattest::FillClient(h, c); }
    static void Pump() { plattest::DrainMessages(true); }
    std::vector<HWND> m_windows;
};

TEST_F(EraseBackground, BeginPaintErasesWhenAskedWithThePaintDcAndReportsWhatWasLeft) {
    struct Row {
        Brush brush;
        BOOL erase;    // InvalidateRect's bErase
        int answer;    // the procedure's WM_ERASEBKGND: -1 DefWindowProc, else returned as is
        bool erased;   // WM_ERASEBKGND arrived
        BOOL fErase;   // PAINTSTRUCT.fErase
        COLORREF left; // the window's pixels after the paint (blue before it)
    };
    const Row rows[] = {
        {Brush::None, FALSE, -1, false, FALSE, kBlue},   {Brush::None, TRUE, -1, true, TRUE, kBlue},
        {Brush::Solid, FALSE, -1, false, FALSE, kBlue},  {Brush::Solid, TRUE, -1, true, FALSE, kBrushColour},
        {Brush::Solid, TRUE, 0, true, TRUE, kBlue},      {Brush::Solid, TRUE, 1, true, FALSE, kBlue},
        {Brush::None, TRUE, 1, true, FALSE, kBlue},      {Brush::Hollow, TRUE, -1, true, FALSE, kBlue},
        {Brush::Hollow, FALSE, -1, false, FALSE, kBlue},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << NameOf(row.brush) << " bErase " << row.erase << " answer " << row.answer);
        Seen seen;
        Handler fn = Recorder(&seen, row.answer);
        HWND h = Make(row.brush, &fn, WS_VISIBLE);
        Pump(); // the first show's erase and paint
        Fill(h, kBlue);
        seen.Clear();

        InvalidateRect(h, nullptr, row.erase);
        EXPECT_EQ(seen.Erases(), 0) << "an invalidation only asks; the paint erases";
        Pump();
        ASSERT_EQ(seen.paintDcs.size(), 1u);
        ASSERT_EQ(seen.Erases(), row.erased ? 1 : 0);
        if (row.erased) {
            EXPECT_EQ((std::vector<std::string>{"erase", "paint"}), seen.events) << "inside BeginPaint";
            EXPECT_EQ(seen.eraseDcs[0], reinterpret_cast<WPARAM>(seen.paintDcs[0])) << "with the paint DC";
        }
        EXPECT_EQ(seen.fErase[0], row.fErase);
        Pixels px;
        ASSERT_TRUE(px.Read(h));
        EXPECT_TRUE(px.All(row.left)) << std::hex << px.At(0, 0);

        // The request went with the paint.
        seen.Clear();
        InvalidateRect(h, nullptr, FALSE);
        Pump();
        EXPECT_EQ(seen.Erases(), 0);
        ASSERT_EQ(seen.fErase.size(), 1u);
        EXPECT_FALSE(seen.fErase[0]);
        DestroyWindow(h);
    }
}

TEST_F(EraseBackground, AnEraseRequestJoinsTheUpdateAreaAndGoesWithItsValidation) {
    Seen seen;
    Handler fn = Recorder(&seen, -1);
    HWND h = Make(Brush::Solid, &fn, WS_VISIBLE);
    Pump();
    Fill(h, kBlue);
    seen.Clear();

    // One part asks for an erase, a later one does not: the whole update area is erased once.
    RECT a{0, 0, 4, 4}, b{8, 6, 12, 10};
    InvalidateRect(h, &a, TRUE);
    InvalidateRect(h, &b, FALSE);
    Pump();
    EXPECT_EQ(seen.Erases(), 1);
    Pixels px;
    ASSERT_TRUE(px.Read(h));
    EXPECT_TRUE(px.All(kBrushColour)) << "the client area, not just the invalid part";

    // Validated before its paint: the erase is dropped with it.
    Fill(h, kBlue);
    seen.Clear();
    InvalidateRect(h, nullptr, TRUE);
    ValidateRect(h, nullptr);
    Pump();
    EXPECT_TRUE(seen.events.empty());
    InvalidateRect(h, nullptr, FALSE);
    Pump();
    EXPECT_EQ(seen.Erases(), 0);
    ASSERT_TRUE(px.Read(h));
    EXPECT_TRUE(px.All(kBlue));

    // GetUpdateRect erases now when asked to; the paint then has nothing left to erase.
    Fill(h, kBlue);
    seen.Clear();
    InvalidateRect(h, nullptr, TRUE);
    RECT update{};
    EXPECT_TRUE(GetUpdateRect(h, &update, FALSE));
    EXPECT_EQ(seen.Erases(), 0);
    EXPECT_TRUE(GetUpdateRect(h, &update, TRUE));
    EXPECT_EQ(seen.Erases(), 1);
    ASSERT_TRUE(px.Read(h));
    EXPECT_TRUE(px.All(kBrushColour));
    Pump();
    EXPECT_EQ(seen.Erases(), 1);
    ASSERT_EQ(seen.fErase.size(), 1u);
    EXPECT_FALSE(seen.fErase[0]);

    // A part validated leaves the request.
    seen.Clear();
    InvalidateRect(h, nullptr, TRUE);
    ValidateRect(h, &a);
    Pump();
    EXPECT_EQ(seen.Erases(), 1);
    ASSERT_TRUE(px.Read(h));
    EXPECT_TRUE(px.All(kBrushColour));
}

TEST_F(EraseBackground, DefWindowProcFillsTheGivenDcWithTheClassBrush) {
    // An erase sent by hand into a memory DC: the DC's own pixels carry the brush.
    struct Row {
        Brush brush;
        LRESULT result;
        bool filled;
    };
    const Row rows[] = {{Brush::Solid, 1, true}, {Brush::Hollow, 1, false}, {Brush::None, 0, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(NameOf(row.brush));
        HWND h = Make(row.brush, nullptr, 0, nullptr, 6, 4);
        HDC dc = CreateCompatibleDC(nullptr);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = 8;
        bi.bmiHeader.biHeight = -8; // top row first
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(bmp, nullptr);
        HGDIOBJ old = SelectObject(dc, ToGdiObj(bmp));
        EXPECT_EQ(SendMessage(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), row.result);
        const auto* bgrx = static_cast<const uint32_t*>(bits);
        auto px = [&](int x, int y) { return bgrx[y * 8 + x] & 0xFFFFFFu; };
        const uint32_t brush = 0xC8280A; // kBrushColour as B, G, R in memory
        EXPECT_EQ(px(0, 0), row.filled ? brush : 0u);
        EXPECT_EQ(px(5, 3), row.filled ? brush : 0u) << "the last pixel of the 6 x 4 client area";
        EXPECT_EQ(px(6, 3), 0u) << "nothing beyond the client area";
        EXPECT_EQ(px(0, 4), 0u);
        SelectObject(dc, old);
        DeleteObject(ToGdiObj(bmp));
        DeleteDC(dc);
        EXPECT_EQ(SendMessage(h, WM_ERASEBKGND, 0, 0), 0) << "no DC, nothing erased";
        DestroyWindow(h);
    }
}

TEST_F(EraseBackground, AShownWindowIsErasedBeforeShowWindowReturnsParentFirst) {
    // A window whose paint only validates, as the video windows' do.
    std::vector<HWND> order;
    Handler validates = [&](HWND h, UINT m, WPARAM, LPARAM, LRESULT*) {
        if (m == WM_ERASEBKGND) order.push_back(h);
        if (m != WM_PAINT) return false;
        ValidateRect(h, nullptr);
        return true;
    };
    HWND top = Make(Brush::Solid, &validates, 0, nullptr, 20, 16);
    HWND child = Make(Brush::Solid, &validates, WS_VISIBLE, top, 8, 6);
    EXPECT_TRUE(order.empty()) << "a child of a hidden window is not shown yet";
    Pixels px;
    EXPECT_FALSE(px.Read(child));

    ShowWindow(top, SW_SHOW);
    EXPECT_EQ((std::vector<HWND>{top, child}), order);
    ASSERT_TRUE(px.Read(top));
    EXPECT_TRUE(px.All(kBrushColour));
    ASSERT_TRUE(px.Read(child));
    EXPECT_TRUE(px.All(kBrushColour));
    Pump();
    EXPECT_EQ(order.size(), 2u) << "the paint that follows does not erase again";

    // Classes without a brush, or with the null brush, draw nothing: such a window (a GL surface)
    // has no pixels to cover its own picture with.
    for (Brush b : {Brush::None, Brush::Hollow}) {
        SCOPED_TRACE(NameOf(b));
        HWND gl = Make(b, nullptr, WS_VISIBLE, top, 8, 6);
        Pump();
        MoveWindow(gl, 1, 1, 10, 8, TRUE);
        Pump();
        EXPECT_FALSE(px.Read(gl));
    }
}

TEST_F(EraseBackground, AResizeErasesTheNewSizeAndAMoveKeepsThePixels) {
    Seen seen;
    Handler fn = Recorder(&seen, -1);
    HWND h = Make(Brush::Solid, &fn, WS_VISIBLE, nullptr, 10, 10);
    Pump();
    Fill(h, kBlue);
    seen.Clear();

    MoveWindow(h, 5, 5, 10, 10, TRUE);
    Pump();
    EXPECT_EQ(seen.Erases(), 0);
    Pixels px;
    ASSERT_TRUE(px.Read(h));
    EXPECT_TRUE(px.All(kBlue));

    seen.Clear();
    MoveWindow(h, 5, 5, 24, 14, TRUE);
    EXPECT_EQ(seen.Erases(), 1) << "before MoveWindow returns";
    ASSERT_TRUE(px.Read(h));
    EXPECT_EQ(px.width, 24);
    EXPECT_TRUE(px.All(kBrushColour)) << "the grown part too";
    Pump();
    EXPECT_EQ(seen.Erases(), 1);
    ASSERT_EQ(seen.fErase.size(), 1u);
    EXPECT_FALSE(seen.fErase[0]);

    // Not erased at the resize: the paint still reports it.
    Seen refusing;
    Handler no = Recorder(&refusing, 0);
    SetWindowLongPtr(h, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&no));
    MoveWindow(h, 5, 5, 12, 12, TRUE);
    Pump();
    EXPECT_EQ(refusing.Erases(), 1) << "sent once";
    ASSERT_EQ(refusing.fErase.size(), 1u);
    EXPECT_TRUE(refusing.fErase[0]);
    SetWindowLongPtr(h, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&fn));

    // A hidden window is erased when it is shown, not at its resize.
    ShowWindow(h, SW_HIDE);
    seen.Clear();
    MoveWindow(h, 0, 0, 6, 6, TRUE);
    EXPECT_EQ(seen.Erases(), 0);
    ShowWindow(h, SW_SHOW);
    EXPECT_EQ(seen.Erases(), 1);
}

TEST_F(EraseBackground, AWindowShownByAnotherThreadIsErasedOnItsOwnThread) {
    Seen seen;
    Handler validates = [&](HWND h, UINT m, WPARAM w, LPARAM, LRESULT*) {
        if (m == WM_ERASEBKGND) {
            seen.eraseThreads.push_back(GetCurrentThreadId());
            seen.eraseDcs.push_back(w);
            return false;
        }
        if (m != WM_PAINT) return false;
        ValidateRect(h, nullptr);
        return true;
    };
    HWND h = Make(Brush::Solid, &validates, 0);
    struct Ctx {
        HWND h;
        static DWORD Run(LPVOID p) {
            SetWindowPos(static_cast<Ctx*>(p)->h, HWND_TOPMOST, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
            return 0;
        }
    } ctx{h};
    HANDLE t = CreateThread(nullptr, 0, &Ctx::Run, &ctx, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
    CloseHandle(t);
    EXPECT_EQ(seen.Erases(), 0) << "not on the thread that showed it";
    Pump();
    ASSERT_EQ(seen.Erases(), 1);
    EXPECT_EQ(seen.eraseThreads[0], GetCurrentThreadId());
    Pixels px;
    ASSERT_TRUE(px.Read(h));
    EXPECT_TRUE(px.All(kBrushColour));
}

} // namespace

/*
 * Runs a touch-screen test in two stages: a white native window over the whole screen that draws
 * the finger's strokes, and a GL page with numbered buttons. Entering the page creates or shows
 * the window; a factory command of the touch type moves the page from drawing to buttons. Each
 * press then unlocks the next button, and the last one starts two chained timers that hide the
 * buttons and bring the window back. The window procedure and the timer callback are static and
 * find the page through g_pTouchPanel, so messages go to the page initialized last.
 */
#include "devices/display/PanelTouch.h"

#include "core/WinMain.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "platform/Gdi.h"
#include "platform/Log.h"

namespace {

constexpr int kTexBackground = 604;
constexpr int kTexButton = 606;
constexpr int kTexButtonPressed = 607;
constexpr DWORD kShowWaitMs = 10;
const WCHAR kClassName[] = u"TouchWindow";

// The window procedure reaches the page through this one pointer.
CPanelTouch* g_pTouchPanel = nullptr;

// Where the five test buttons stand (800 x 480 design, centre origin): the four corners, then the
// centre, so the button stage covers the whole panel.
struct Spot {
    float x, y;
};
// The index is also the pressing order: entry i gets caption i + 1 and control id 1190 + i, so the
// button at (-300, -170) shows "3" and sends 1192. Initialize scales the positions to the real
// screen.
const Spot kSpots[CPanelTouch::TEST_BUTTONS] = {
    {-300.0f, 170.0f}, {300.0f, 170.0f}, {-300.0f, -170.0f}, {300.0f, -170.0f}, {0.0f, 0.0f}};

} // namespace

CPanelTouch::CPanelTouch() = default;

CPanelTouch::~CPanelTouch() {
    // Must come before DestroyWindow, which sends messages straight to TouchWndProc; with the
    // pointer cleared they end in DefWindowProc instead of an object being torn down.
    if (g_pTouchPanel == this) g_pTouchPanel = nullptr;
    // The window lives for the process; a page that goes first leaves it without its procedure.
    if (m_hTouchWnd && IsWindow(m_hTouchWnd)) {
        KillTimer(m_hTouchWnd, TIMER_HIDE_BUTTONS);
        KillTimer(m_hTouchWnd, TIMER_RELAUNCH);
        DestroyWindow(m_hTouchWnd);
    }
    // HandleControlMSG starts the timers on m_hWnd when there is no touch window, so both windows
    // have to be cleared of them.
    if (m_hWnd) {
        KillTimer(m_hWnd, TIMER_HIDE_BUTTONS);
        KillTimer(m_hWnd, TIMER_RELAUNCH);
    }
}

BOOL CPanelTouch::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                             HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    g_pTouchPanel = this;
    CTextureGL* normal = skin ? skin->GetTexture(kTexButton) : nullptr;
    CTextureGL* pressed = skin ? skin->GetTexture(kTexButtonPressed) : nullptr;
    const float sx = ScreenMetrics::ScaleX(), sy = ScreenMetrics::ScaleY();
    const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // The first button is the stage's title, not a test button: it sends nothing.
    CButtonGL& title = m_buttons[0];
    // Id 0 lies below IDC_TOUCH_TEST_FIRST, so HandleControlMSG would drop a message carrying it.
    title.Initialize(0, this, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    title.SetCaption(u"Touch test: press each button in turn", FALSE, nullptr);
    title.ShowBackground(FALSE);
    title.SetCaptionSize(28, 28);
    title.SetCaptionAlign(5, 0.0f, 0.0f);
    title.SetCaptionColor(white, white);
    title.SetSizeWH(static_cast<int>(600 * sx), static_cast<int>(40 * sy), FALSE);
    title.SetPos(0.0f, 80.0f * sy, 0.0f, FALSE);
    for (int i = 0; i < TEST_BUTTONS; ++i) {
        CButtonGL& b = m_buttons[1 + i];
        b.Initialize(IDC_TOUCH_TEST_FIRST + i, this, normal, nullptr, pressed, nullptr, pressed, nullptr,
                     nullptr, nullptr);
        const WCHAR caption[2] = {static_cast<WCHAR>(u'1' + i), 0};
        b.SetCaption(caption, FALSE, nullptr);
        b.SetCaptionSize(40, 40);
        b.SetCaptionAlign(5, 0.0f, 0.0f);
        b.SetCaptionColor(white, white);
        b.SetSizeWH(static_cast<int>(160 * sx), static_cast<int>(96 * sy), FALSE);
        b.SetPos(kSpots[i].x * sx, kSpots[i].y * sy, 0.0f, FALSE);
        b.SetNotify(PanelOnNotify, this);
        // Hidden and disabled until OnFactoryCmd releases the first button and HandleControlMSG
        // each following one.
        b.Show(FALSE, FALSE);
        b.SetEnable(FALSE);
    }
    return TRUE;
}

void CPanelTouch::Render() {
    if (!BeginRender()) return;
    if (CTextureGL* bg = m_pSkin ? m_pSkin->GetTexture(kTexBackground) : nullptr) {
        const GLfloat c[4] = {m_fLuminance, m_fLuminance, m_fLuminance, m_fAlpha};
        DrawTextureNinePatch(bg, 0, 0, static_cast<float>(ScreenMetrics::Width() - 4),
                             static_cast<float>(ScreenMetrics::Height() - 4), 2.0f, c, TRUE,
                             static_cast<float>(GL_MODULATE), TRUE);
    }
    // The buttons are drawn in the done stage too, since the last one stays up until its timer
    // fires. Each takes the page's alpha so that it fades with the page.
    if (m_iTestState != TOUCH_TEST_DRAWING) {
        for (CButtonGL& b : m_buttons) {
            b.SetAlpha(m_fAlpha, FALSE);
            b.Render();
        }
    }
    EndRender();
}

void CPanelTouch::OnEnterPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnEnterPanel(param, type, reference);
    DebugPrintf(u"CPanelTouch::OnEnterPanel iParam:%d, idAni %d\r\n", param, type);
    // A hidden window only needs showing. LaunchTouchPro takes the remaining cases: it creates a
    // missing window, and for one already visible it hides the main window and raises it again.
    if (m_hTouchWnd && IsWindow(m_hTouchWnd) && !IsWindowVisible(m_hTouchWnd)) {
        DebugPrintf(u"CPanelTouch::OnEnterPanel Show TouchWnd \r\n");
        ShowWindow(TRUE);
    } else {
        DebugPrintf(u"CPanelTouch::OnEnterPanel LaunchTouchPro \r\n");
        LaunchTouchPro();
    }
    EndRender();
}

void CPanelTouch::OnQuitPanel(int param, int type, CObjectGL* reference) {
    DebugPrintf(u"CPanelTouch::OnQuitPanel iParam:%d, idAni %d\r\n", param, type);
    CPanelGL::OnQuitPanel(param, type, reference);
    SetAlpha(1.0f, FALSE);
    SetAlpha(0.0f, TRUE);
    m_dwFactoryValue = 1;
    // OnFactoryCmd opens the button stage only from the drawing state, so this reset is what lets
    // the test run again on the next visit.
    m_iTestState = TOUCH_TEST_DRAWING;
    if (m_hTouchWnd && IsWindowVisible(m_hTouchWnd)) {
        DebugPrintf(u"CPanelTouch::OnQuitPanel Hide TouchWnd \r\n");
        ShowWindow(FALSE);
    }
}

BOOL CPanelTouch::LaunchTouchPro() {
    if (!m_hTouchWnd || !IsWindow(m_hTouchWnd)) {
        m_hTouchWnd = nullptr;
        return CreateTouchWindow(kClassName);
    }
    DebugPrintf(u"MSG:[CPanelTouch::LaunchTouchPro]: Window exist,%x,show window\r\n",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_hTouchWnd)));
    // The :: is needed because the member ShowWindow hides the Windows function of that name and
    // works on the touch window only.
    if (g_hMainWnd) ::ShowWindow(g_hMainWnd, SW_HIDE);
    ShowWindow(TRUE);
    Sleep(kShowWaitMs);
    return TRUE;
}

BOOL CPanelTouch::CreateTouchWindow(const WCHAR* className) {
    WNDCLASS wc{};
    wc.lpfnWndProc = &CPanelTouch::TouchWndProc;
    wc.hInstance = m_hInstance;
    // Without a class brush Windows does not erase the background; the WM_PAINT handler fills the
    // window itself.
    wc.hbrBackground = nullptr;
    wc.lpszClassName = className;
    RegisterClass(&wc); // a second page of the process finds the class already there
    // Windows sends the creation messages before this call returns, while m_hTouchWnd is still
    // unset. The message handler therefore works with the hWnd it is given.
    m_hTouchWnd = CreateWindowEx(0, className, u"Touch Wnd", WS_VISIBLE, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                                 GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, m_hInstance, nullptr);
    if (!m_hTouchWnd) {
        DebugPrintf(u"MSG:[CPanelTouch::CreateTouchWindow]: CreateWindow[%s] fialed.\r\n", className);
        return FALSE;
    }
    ShowWindow(TRUE);
    UpdateWindow(m_hTouchWnd);
    return TRUE;
}

void CPanelTouch::ShowWindow(BOOL bShow) {
    if (!m_hTouchWnd || !IsWindow(m_hTouchWnd)) return;
    BOOL result;
    if (bShow) {
        result =
            SetWindowPos(m_hTouchWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        ::ShowWindow(m_hTouchWnd, SW_SHOWNORMAL);
        SetForegroundWindow(m_hTouchWnd);
        m_bTopmost = result;
    } else {
        ::ShowWindow(m_hTouchWnd, SW_HIDE);
        result = SetWindowPos(m_hTouchWnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW);
        // The flag follows the outcome, not the request: a hide that fails (result 0) leaves it
        // TRUE, and a show that fails leaves it FALSE.
        m_bTopmost = !result;
    }
    DebugPrintf(u"MSG:[CPanelTouch::ShowWindow]: SetWindowPos:%d Return[%d]\r\n", bShow, result);
}

void CPanelTouch::OnFactoryCmd(DWORD dwType, DWORD dwCmd) {
    DebugPrintf(u"MSG:[CPanelTouch::OnFactoryCmd]: dwType:%d dwCmd:%d\r\n", dwType, dwCmd);
    if (dwType != FACTORY_TYPE_TOUCH) return;
    m_dwFactoryType = dwType;
    m_dwFactoryValue = dwCmd;
    // The type and value above are recorded for every touch command, but a repeated command 2
    // during the button stage does not restart the sequence.
    if (dwCmd == FACTORY_TOUCH_BUTTONS && m_iTestState == TOUCH_TEST_DRAWING) {
        DebugPrintf(u"MSG:[CPanelTouch::OnFactoryCmd]: change m_iTestState to touchteststatebutton\r\n");
        m_iTestState = TOUCH_TEST_BUTTON;
        for (int i = 0; i < TEST_BUTTONS; ++i) {
            GetTestButton(i).SetState(0, FALSE);
            GetTestButton(i).Show(FALSE, FALSE);
        }
        GetTestButton(0).Show(TRUE, FALSE);
        GetTestButton(0).SetEnable(TRUE);
    }
}

void CPanelTouch::HandleControlMSG(int idControl, int wMsg, int wPara, void*) {
    DebugPrintf(u"MSG:[CPanelTouch::HandleControlMSG] idControl:%d wMsg:%d wPara:%d\r\n", idControl, wMsg,
                wPara);
    // wMsg is not examined, so any message from a test button counts as its press. Id 1192 gives i
    // = 2: the third button is locked in state 2 and the fourth appears. Id 1194 gives i = 4 and
    // ends the stage.
    const int i = idControl - IDC_TOUCH_TEST_FIRST;
    if (i < 0 || i >= TEST_BUTTONS) return;
    CButtonGL& b = GetTestButton(i);
    b.SetState(2, FALSE);
    b.SetEnable(FALSE);
    if (i + 1 < TEST_BUTTONS) {
        GetTestButton(i + 1).Show(TRUE, FALSE);
        GetTestButton(i + 1).SetEnable(TRUE);
        return;
    }
    m_iTestState = TOUCH_TEST_BUTTON_DONE;
    SetTimer(m_hTouchWnd ? m_hTouchWnd : m_hWnd, TIMER_HIDE_BUTTONS, STEP_MS, &CPanelTouch::StepTimerProc);
}

void CPanelTouch::StepTimerProc(HWND hWnd, UINT, UINT_PTR id, DWORD) {
    // Windows timers repeat, so each is killed on its first tick to make it a single shot. This
    // happens even when the page is gone.
    KillTimer(hWnd, id);
    CPanelTouch* page = g_pTouchPanel;
    if (!page) return;
    if (id == TIMER_HIDE_BUTTONS) {
        for (int i = 0; i < TEST_BUTTONS; ++i)
            page->GetTestButton(i).Show(FALSE, FALSE);
        SetTimer(hWnd, TIMER_RELAUNCH, STEP_MS, &CPanelTouch::StepTimerProc);
    } else if (id == TIMER_RELAUNCH) {
        page->LaunchTouchPro();
    }
}

LRESULT CPanelTouch::TouchWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (g_pTouchPanel) return g_pTouchPanel->OnTouchWindowMessage(hWnd, msg, wParam, lParam);
    return DefWindowProc(hWnd, msg, wParam, lParam);
}

LRESULT CPanelTouch::OnTouchWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The SHORT casts keep the sign of coordinates left of or above the window: 0xFFFB becomes -5,
    // not 65531.
    const POINT pt{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
    switch (msg) {
    // Strokes are not stored anywhere, so a repaint wipes those in the repainted area. EndPaint
    // runs even without a DC to close the BeginPaint.
    case WM_PAINT: {
        DebugPrintf(u"MSG:[CPanelTouch:TouchWndProc]: Paint\r\n");
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(hWnd, &ps);
        if (dc) {
            RECT rc{};
            GetClientRect(hWnd, &rc);
            HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
            FillRect(dc, &rc, white);
            DeleteObject(white);
        }
        EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
        m_bPenDown = TRUE;
        m_ptLast = pt;
        return 0;
    case WM_MOUSEMOVE:
        if (m_bPenDown) {
            if (HDC dc = GetDC(hWnd)) {
                // LineTo leaves out its end point; the next segment starts there and fills it in.
                MoveToEx(dc, m_ptLast.x, m_ptLast.y, nullptr);
                LineTo(dc, pt.x, pt.y);
                ReleaseDC(hWnd, dc);
            }
            m_ptLast = pt;
        }
        return 0;
    case WM_LBUTTONUP:
        m_bPenDown = FALSE;
        return 0;
    default:
        return DefWindowProc(hWnd, msg, wParam, lParam);
    }
}

/*
 * Builds a tall column of hardware test rows and carries out the action behind each. Presses
 * arrive in HandleControlMSG, while replies from the microcontroller and news of the camera signal
 * come in through the On... notices. Two worker threads, for touch recalibration and for the CPU
 * and memory line, sleep on events until a button wakes them. They leave the controls alone and
 * put posts into a mailbox, which the UI thread empties in Render and OnEnterPanel. Render also
 * runs the UART time-outs and the aging clock. The destructor stops both threads before it
 * releases what they use.
 */
#include "settings/PanelSettingFactory.h"

#include <algorithm>
#include <string>

#include "core/CommanderEx.h"
#include "core/GlobalHelpers.h"
#include "core/McuCommands.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/AppConfigProxy.h"
#include "core/SettingsStore.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "projection/CarplayAdapter.h"
#include "settings/PanelSettingWrapper.h"
#include "settings/SettingRows.h"

namespace {

constexpr int kTexRow = 606, kTexRowPressed = 607, kTexOff = 821, kTexOn = 822;
constexpr int kTexNeutral = 686, kTexPass = 676, kTexFail = 672;
constexpr int kTexBack = 12, kTexBackPressed = 95, kTexPlus = 608, kTexMinus = 609;
constexpr int kTexUsbOff = 80, kTexUsbOn = 81, kTexModeButton = 642, kTexModeButtonPressed = 643;
// Rows 72 px high at a pitch of 80 leave a gap of 8 px.
constexpr float kPitch = 80.0f, kRowHeight = 72.0f;
// The comparison in Render is "greater than", so a test times out once 2000 ms have passed.
constexpr DWORD kUartTimeoutMs = 1999;
constexpr DWORD kPixelClockStepHz = 3000;
constexpr GLfloat kWhite[4] = {1, 1, 1, 1};

const WCHAR kMonitorIdle[] = u"CPU:--  内存:--  User used:--KB  System used:--KB";
// The first five texts count the seconds down; the sixth stays up while the calibration itself
// runs.
const WCHAR* const kCountdown[6] = {
    u"在校正完成前，请勿触碰屏幕 5s", u"在校正完成前，请勿触碰屏幕 4s", u"在校正完成前，请勿触碰屏幕 3s",
    u"在校正完成前，请勿触碰屏幕 2s", u"在校正完成前，请勿触碰屏幕 1s", u"校正中...请勿触碰屏幕",
};
const WCHAR* const kTestModeNames[CPanelSettingFactory::kTestModes] = {
    u"Disable", u"J State", u"K State", u"SE0/NAK", u"Packet", u"Force HS", u"Force FS", u"Force LS"};

// Values outside 1 to 7 read as NTSC-STD. That includes 0, which BuildRows passes when there is no
// settings store.
const WCHAR* CameraStandardText(int standard) {
    switch (standard) {
    case 1:
        return u"倒车摄像头制式:  NTSC-4.43M";
    case 2:
        return u"倒车摄像头制式:  PAL-M";
    case 3:
        return u"倒车摄像头制式:  PAL-60";
    case 4:
        return u"倒车摄像头制式:  PAL-STD";
    case 5:
        return u"倒车摄像头制式:  SECAM";
    case 6:
        return u"倒车摄像头制式:  PAL-N";
    case 7:
        return u"倒车摄像头制式:  SECAM-525";
    default:
        return u"倒车摄像头制式:  NTSC-STD";
    }
}

CTextureGL* Tex(CSkinGL* skin, int id) {
    return SkinTexture(skin, id);
}

// One refresh time of the aging clock for the whole program.
DWORD g_dwAgingRefresh = 0;

constexpr WCHAR kName[] = u"CPanelSettingFactory::HandleControlMSG";

} // namespace

// The mailbox lock is made here and not in Initialize, so the destructor can delete it without a
// check even when Initialize gave up early. m_csPage is made later and needs m_bLockReady for
// that.
CPanelSettingFactory::CPanelSettingFactory() : CPanelSettingPage(SETTING_PAGE_FACTORY) {
    InitializeCriticalSection(&m_csMailbox);
    const DWORD now = GetTickCount();
    for (int i = 0; i < kUarts; ++i)
        m_dwUartStart[i] = m_dwUartNow[i] = now;
    m_strAvccPath.Assign(u"\\GPS CARD\\960x540.avcc");
    m_strH264Path.Assign(u"\\GPS CARD\\960x540.h264");
}

CPanelSettingFactory::~CPanelSettingFactory() {
    // The workers use the page's fields and controls: they end before anything goes.
    StopWorkers();
    // These handles may be closed only now that the threads waiting on them have ended. A null
    // one, as a failed create leaves it, is skipped.
    for (HANDLE* h :
         {&m_hResetTouchEvent, &m_hResetTouchFeedback, &m_hResetTouchStart, &m_hCpuMonitorEvent, &m_hStop})
        if (*h) {
            CloseHandle(*h);
            *h = nullptr;
        }
    if (m_bLockReady) DeleteCriticalSection(&m_csPage);
    DeleteCriticalSection(&m_csMailbox);
}

// Waiting without a limit is acceptable because each wait in the workers also watches m_hStop, so
// both soon come back. The handles are nulled afterwards, which makes a second call harmless. A
// worker must not call this, as it would wait for itself.
void CPanelSettingFactory::StopWorkers() {
    m_bStopping = 1;
    if (m_hStop) SetEvent(m_hStop);
    for (HANDLE* t : {&m_hResetTouchThread, &m_hCpuMonitorThread})
        if (*t) {
            WaitForSingleObject(*t, INFINITE);
            CloseHandle(*t);
            *t = nullptr;
        }
}

// ---- layout ---------------------------------------------------------------------------------------

void CPanelSettingFactory::InitRow(CButtonGL& b, int id, const WCHAR* caption, const WCHAR* second) {
    // An id of 0 makes a row that just shows text, with no pressed picture and no notifications.
    // When there is a second line, the caption gets an offset of 12 to make room for it.
    CSkinGL* skin = GetSkin();
    b.Initialize(id, this, Tex(skin, kTexRow), nullptr, id ? Tex(skin, kTexRowPressed) : nullptr, nullptr,
                 nullptr, nullptr, nullptr, nullptr);
    b.SetTextObject(GetTextObject());
    b.SetSizeWH(static_cast<int>(m_fRowWidth), static_cast<int>(kRowHeight), FALSE);
    b.SetCaption(caption ? caption : u"", FALSE, nullptr);
    b.SetCaptionSize(20, 20);
    b.SetSubCaptionSize(15);
    b.SetCaptionAlign(2, 20.0f, second ? 12.0f : 0.0f);
    b.SetSubCaptionAlign(2, 20.0f, 8.0f);
    b.SetCaptionColor(kWhite, kWhite);
    if (second) b.SetSubCaption(second);
    if (id)
        b.SetNotify(&PanelOnNotify, this);
    else
        b.EnableNotify(FALSE);
}

// Records which row the picture belongs to, so that LayOut can place it 40 px in from the row's
// right edge. A row's off and on pictures share that spot, and visibility decides which one is
// seen. The list only grows, so call this once for each picture.
void CPanelSettingFactory::InitRowImage(CImageGL& img, CButtonGL& row, int texture, BOOL shown) {
    img.Initialize(0, this, Tex(GetSkin(), texture), nullptr, FALSE);
    img.Show(shown, FALSE);
    m_rowImages.push_back({&img, &row, m_fRowWidth / 2 - 40.0f});
}

void CPanelSettingFactory::SetOn(CImageGL& off, CImageGL& on, BOOL state) {
    off.Show(!state, FALSE);
    on.Show(state, FALSE);
}

// Creates the controls, mostly without positions; LayOut places them afterwards. m_fRowWidth has
// to be set before this runs, because sizes and picture offsets are worked out from it.
void CPanelSettingFactory::BuildRows(CSkinGL* skin) {
    InitRow(m_lblTitle, 0, u"工厂模式", nullptr);
    InitRow(m_lblHint, 0, u"选择测试功能项，测试完毕请恢复出厂设置", nullptr);
    for (CButtonGL* b : {&m_lblTitle, &m_lblHint}) {
        b->ShowBackground(0);
        b->SetCaptionSize(24, 24);
    }
    m_lblHint.SetCaptionSize(16, 16);
    m_btnBack.Initialize(IDC_FACTORY_BACK, this, Tex(skin, kTexBack), nullptr, Tex(skin, kTexBackPressed),
                         nullptr, nullptr, nullptr, nullptr, nullptr);
    m_btnBack.SetNotify(&PanelOnNotify, this);

    InitRow(m_btnMonitor, IDC_FACTORY_MONITOR, u"系统性能检测:", kMonitorIdle);
    InitRowImage(m_imgMonitorOff, m_btnMonitor, kTexOff, TRUE);
    InitRowImage(m_imgMonitorOn, m_btnMonitor, kTexOn, FALSE);
    CSettingsStore* s = static_cast<CSettingsStore*>(skin ? skin->GetUIContext() : nullptr);
    InitRow(m_lblCamera, 0, u"Camera", CameraStandardText(s ? s->GetInt(Settings::iRearStandard) : 0));

    InitRow(m_btnAging, IDC_FACTORY_AGING, u"多媒体", u"Stop");
    InitRowImage(m_imgAgingOff, m_btnAging, kTexOff, TRUE);
    InitRowImage(m_imgAgingOn, m_btnAging, kTexOn, FALSE);
    // LayOut puts this label at the same place as the aging row. With no background of its own,
    // the elapsed time appears inside that row. The touch status label below works the same way on
    // the TP row.
    InitRow(m_lblAgingTime, 0, u"00:00:00", nullptr);
    m_lblAgingTime.ShowBackground(0);
    m_lblAgingTime.SetCaptionAlign(4, -90.0f, 0.0f);
    m_lblAgingTime.SetSizeWH(static_cast<int>(m_fRowWidth), static_cast<int>(kRowHeight), FALSE);

    InitRow(m_btnTP, IDC_FACTORY_TP, u"TP", u"整机自动校正");
    InitRowImage(m_imgTPOff, m_btnTP, kTexOff, TRUE);
    InitRowImage(m_imgTPOn, m_btnTP, kTexOn, FALSE);
    InitRow(m_lblTouchStatus, 0, u"", nullptr);
    m_lblTouchStatus.ShowBackground(0);
    m_lblTouchStatus.SetCaptionSize(15, 15);
    m_lblTouchStatus.SetCaptionAlign(4, -90.0f, 0.0f);

    struct Switch {
        CButtonGL* b;
        int id;
        const WCHAR* caption;
        const WCHAR* second;
        CImageGL* off;
        CImageGL* on;
    } switches[] = {
        {&m_btnSnapshot, IDC_FACTORY_SNAPSHOT, u"截屏", u"关闭", &m_imgSnapshotOff, &m_imgSnapshotOn},
        {&m_btnLineTest, IDC_FACTORY_LINE_TEST, u"触摸屏", u"画线测试", &m_imgLineOff, &m_imgLineOn},
        {&m_btnBtLog, IDC_FACTORY_BT_LOG, u"蓝牙LOG", u"关闭", &m_imgBtLogOff, &m_imgBtLogOn},
        {&m_btnExplorer, IDC_FACTORY_EXPLORER, u"Explorer", u"WINCE界面", &m_imgExplorerOff,
         &m_imgExplorerOn},
    };
    for (const Switch& w : switches) {
        InitRow(*w.b, w.id, w.caption, w.second);
        InitRowImage(*w.off, *w.b, kTexOff, TRUE);
        InitRowImage(*w.on, *w.b, kTexOn, FALSE);
    }
    InitRow(m_lblLED, 0, u"LED", u"暂不支持");

    struct Action {
        CButtonGL* b;
        int id;
        const WCHAR* caption;
        const WCHAR* second;
    } actions[] = {
        {&m_btnConnectTest, IDC_FACTORY_CONNECT_TEST, u"连接测试", u"点击进入测试"},
        {&m_btnDeleteMAC, IDC_FACTORY_DELETE_MAC, u"删除MAC", u"点击删除"},
        {&m_btnRestart, IDC_FACTORY_RESTART_CARPLAY, u"重启CarPlay", u"点击重启"},
        {&m_btnUsbHost, IDC_FACTORY_USB_HOST, u"USB Host", u"点击切换"},
        {&m_btnUsbDevice, IDC_FACTORY_USB_DEVICE, u"USB Device", u"点击切换"},
        {&m_btnHubReset, IDC_FACTORY_HUB_RESET, u"HUB Reset", u"点击切换"},
    };
    // The position in the table also picks the picture, so m_imgAction needs a slot for each entry
    // here.
    for (size_t i = 0; i < std::size(actions); ++i) {
        InitRow(*actions[i].b, actions[i].id, actions[i].caption, actions[i].second);
        InitRowImage(m_imgAction[i], *actions[i].b, kTexOff, TRUE);
    }

    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    GetBuildDate(&year, &month, &day, &hour, &minute, &second);
    WCHAR date[64];
    wsprintf(date, u"%04d-%02d-%02d %02d:%02d", year, month, day, hour, minute);
    InitRow(m_lblBuildDate, 0, u"内部版本日期", date);

    // The row ids run on from IDC_FACTORY_UART0, so HandleControlMSG gets the port number back by
    // subtraction.
    for (int n = 0; n < kUarts; ++n) {
        WCHAR caption[16];
        wsprintf(caption, u"UART%d测试", n);
        InitRow(m_btnUart[n], IDC_FACTORY_UART0 + n, caption, u"点击测试");
        m_btnUart[n].SetLongPressNotify(TRUE);
        // Five pictures for a port: the first two are the off and on switch, the other three show
        // the verdict. They start hidden, and SetUartState below shows the pair for the idle
        // state.
        const int textures[5] = {kTexOff, kTexOn, kTexNeutral, kTexPass, kTexFail};
        for (int k = 0; k < 5; ++k) {
            InitRowImage(m_imgUart[n][k], m_btnUart[n], textures[k], FALSE);
            if (k >= 2) {
                m_imgUart[n][k].SetScale(0.3f, 0.3f, 1.0f, FALSE);
                // InitRowImage has just appended this picture's entry, so back() is the one to
                // change. It moves the verdict to 110 px from the right edge, clear of the switch
                // picture at 40.
                m_rowImages.back().dx = m_fRowWidth / 2 - 110.0f;
            }
        }
        SetUartState(n, UartState::Idle);
    }

    InitRow(m_lblLcd, 0, u"LCD Freq", nullptr);
    InitRow(m_lblPixelClock, 0, u"0", nullptr);
    m_lblPixelClock.ShowBackground(0);
    m_lblPixelClock.SetSizeWH(200, static_cast<int>(kRowHeight), FALSE);
    m_btnLcdMinus.Initialize(IDC_FACTORY_LCD_MINUS, this, Tex(skin, kTexMinus), nullptr, Tex(skin, kTexPlus),
                             nullptr, nullptr, nullptr, nullptr, nullptr);
    m_btnLcdPlus.Initialize(IDC_FACTORY_LCD_PLUS, this, Tex(skin, kTexPlus), nullptr, Tex(skin, kTexMinus),
                            nullptr, nullptr, nullptr, nullptr, nullptr);
    for (CButtonGL* b : {&m_btnLcdMinus, &m_btnLcdPlus}) {
        b->SetTextObject(GetTextObject());
        b->SetSizeWH(56, 56, FALSE);
        b->SetCaptionSize(24, 24);
        b->SetCaptionAlign(5, 0, 0);
        b->SetCaptionColor(kWhite, kWhite);
        b->SetNotify(&PanelOnNotify, this);
    }
    m_btnLcdMinus.SetCaption(u"-", FALSE, nullptr);
    m_btnLcdPlus.SetCaption(u"+", FALSE, nullptr);
    settingrows::InitSlider(m_slPixelClock, IDC_FACTORY_LCD_SLIDER, this, skin, 0, 30, false);
    // The middle of 0 to 30. It must agree with the start value that Initialize gives
    // m_iPixelClockStep, because the "-" and "+" buttons count from that field.
    m_slPixelClock.SetValue(15, FALSE);

    InitRow(m_lblH264, 0, u"H.264 Test", nullptr);
    struct PathButton {
        CButtonGL* b;
        int id;
        const WCHAR* caption;
    } paths[] = {{&m_btnAvccPath, IDC_SETTING_BTN_AVCC_PATH, u"AVCC File Path"},
                 {&m_btnH264Path, IDC_SETTING_BTN_H264_PATH, u"H.264 File Path"},
                 {&m_btnH264Test, IDC_SETTING_BTN_H264_TEST, u"H.264 Test"}};
    for (const PathButton& p : paths) {
        InitRow(*p.b, p.id, p.caption, nullptr);
        p.b->SetSizeWH(200, 56, FALSE);
        p.b->SetCaptionSize(16, 16);
    }
    InitRow(m_lblAvccPath, 0, u"", nullptr);
    InitRow(m_lblH264PathText, 0, u"", nullptr);
    for (CButtonGL* l : {&m_lblAvccPath, &m_lblH264PathText}) {
        l->ShowBackground(0);
        l->SetCaptionSize(15, 15);
        l->SetSizeWH(static_cast<int>(m_fRowWidth) - 240, 56, FALSE);
    }
    ShowPath(m_lblAvccPath, m_strAvccPath);
    ShowPath(m_lblH264PathText, m_strH264Path);

    InitRow(m_lblUsbTest, 0, u"USB Test", nullptr);
    InitRow(m_btnUsbTest, IDC_FACTORY_USB_TEST, u"USB测试模式", nullptr);
    InitRowImage(m_imgUsbTestOff, m_btnUsbTest, kTexUsbOff, TRUE);
    InitRowImage(m_imgUsbTestOn, m_btnUsbTest, kTexUsbOn, FALSE);
    for (int i = 0; i < kTestModes; ++i) {
        CButtonGL& b = m_btnTestMode[i];
        b.Initialize(IDC_FACTORY_TEST_MODE_FIRST + i, this, Tex(skin, kTexModeButton), nullptr,
                     Tex(skin, kTexModeButtonPressed), nullptr, nullptr, nullptr, nullptr, nullptr);
        b.SetTextObject(GetTextObject());
        // Four buttons share a line, and the 30 px taken off are the three gaps of 10 px between
        // them.
        b.SetSizeWH(static_cast<int>((m_fRowWidth - 30) / 4), 56, FALSE);
        b.SetCaption(kTestModeNames[i], FALSE, nullptr);
        b.SetCaptionSize(16, 16);
        b.SetCaptionAlign(5, 0, 0);
        b.SetCaptionColor(kWhite, kWhite);
        b.SetNotify(&PanelOnNotify, this);
    }
    InitRow(m_btnIperfServer, IDC_FACTORY_IPERF_SERVER, u"iPerf Server Test", nullptr);
    InitRow(m_btnIperfClient, IDC_FACTORY_IPERF_CLIENT, u"iPerf Client Test", nullptr);
    for (CButtonGL* b : {&m_btnIperfServer, &m_btnIperfClient}) {
        b->SetSizeWH(static_cast<int>(m_fRowWidth / 2 - 10), static_cast<int>(kRowHeight), FALSE);
        b->SetCaptionSize(16, 16);
    }
}

// Walks y down from the top of the column and places everything on the way. It runs again when the
// USB test block opens or closes, since that changes the height of the column.
void CPanelSettingFactory::LayOut() {
    const float x = 0.0f;
    float y = m_fTop - 50.0f;
    m_lblTitle.SetPos(x, y, 0, FALSE);
    m_btnBack.SetPos(m_fRowWidth / 2 - 40.0f, y, 0, FALSE);
    y -= 40.0f;
    m_lblHint.SetPos(x, y, 0, FALSE);
    y -= 60.0f;
    auto row = [&](CButtonGL& b) {
        b.SetPos(x, y, 0, FALSE);
        y -= kPitch;
    };
    row(m_btnMonitor);
    row(m_lblCamera);
    // Placed before its row, because row() moves y on to the next one.
    m_lblAgingTime.SetPos(x, y, 0, FALSE);
    row(m_btnAging);
    m_lblTouchStatus.SetPos(x, y - 14.0f, 0, FALSE);
    row(m_btnTP);
    for (CButtonGL* b :
         {&m_btnSnapshot, &m_btnLineTest, &m_btnBtLog, &m_btnExplorer, &m_lblLED, &m_btnConnectTest,
          &m_btnDeleteMAC, &m_btnRestart, &m_btnUsbHost, &m_btnUsbDevice, &m_btnHubReset, &m_lblBuildDate})
        row(*b);
    for (CButtonGL& b : m_btnUart)
        row(b);
    // LCD: caption at the left, value, "-", slider, "+".
    m_lblPixelClock.SetPos(-m_fRowWidth / 2 + 222.0f, y, 0, FALSE);
    m_btnLcdMinus.SetPos(m_fRowWidth / 2 - 283.0f, y, 0, FALSE);
    m_slPixelClock.SetPos(m_fRowWidth / 2 - 150.0f, y, 0, FALSE);
    m_btnLcdPlus.SetPos(m_fRowWidth / 2 - 28.0f, y, 0, FALSE);
    row(m_lblLcd);
    row(m_lblH264);
    for (auto [button, label] :
         {std::pair{&m_btnAvccPath, &m_lblAvccPath}, std::pair{&m_btnH264Path, &m_lblH264PathText}}) {
        button->SetPos(-m_fRowWidth / 2 + 110.0f, y, 0, FALSE);
        label->SetPos(-m_fRowWidth / 2 + 230.0f + (m_fRowWidth - 240.0f) / 2, y, 0, FALSE);
        y -= 64.0f;
    }
    m_btnH264Test.SetPos(-m_fRowWidth / 2 + 110.0f, y, 0, FALSE);
    y -= kPitch;
    row(m_lblUsbTest);
    row(m_btnUsbTest);
    // The block opens only when the page's switch is on and the adapter itself reports a mode
    // other than 0, so a test mode that didn't start leaves it closed.
    const BOOL open = m_bUsbTestOpen && CCarplayAdapter::GetInstance()->GetTestMode() != 0;
    if (open) {
        const float w = (m_fRowWidth - 30) / 4;
        for (int i = 0; i < kTestModes; ++i) {
            // Column i % 4, line i / 4. Button 5, "Force HS", lands in the second column of the
            // second line: one button width plus 10 px to the right, and 64 px down. The 128 taken
            // from y afterwards covers the two lines.
            m_btnTestMode[i].SetPos(-m_fRowWidth / 2 + w / 2 + static_cast<float>(i % 4) * (w + 10),
                                    y - static_cast<float>(i / 4) * 64.0f, 0, FALSE);
        }
        y -= 128.0f;
        m_btnIperfServer.SetPos(-m_fRowWidth / 4 - 5, y, 0, FALSE);
        m_btnIperfClient.SetPos(m_fRowWidth / 4 + 5, y, 0, FALSE);
        y -= kPitch;
    }
    for (CButtonGL& b : m_btnTestMode)
        b.Show(open, FALSE);
    m_btnIperfServer.Show(open, FALSE);
    m_btnIperfClient.Show(open, FALSE);
    // The pictures are placed from the rows' origins, so this has to follow the placing of the
    // rows.
    for (const RowImage& r : m_rowImages)
        r.image->SetPos(r.row->GetOriginX() + r.dx, r.row->GetOriginY(), 0.0f, FALSE);
    m_nColumnHeight = static_cast<int>(m_fTop - y) + 20;
    // The frame takes the new height first, and the backdrop is then measured from the size that
    // results. Its centre lies half that size below m_fTop, which keeps it behind the whole
    // column.
    InitFrame(m_nColumnHeight, TRUE);
    SIZE size{};
    GetSize(&size);
    SetBackdrop(GetSkin(), 0.0f, m_fTop - static_cast<float>(size.cy) / 2, static_cast<float>(size.cx + 24),
                static_cast<float>(size.cy + 24));
}

// Returns 0 at the first event or thread that can't be made; what exists by then is left for the
// destructor. The order matters: controls and locks come before the threads, and each thread
// starts after the events it waits on.
BOOL CPanelSettingFactory::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                      HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance,
                                      LPWSTR lpCmdLine, int nCmdShow) {
    static const WCHAR kInit[] = u"CPanelSettingFactory::Initialize";
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    const int cw = InitFrame(0, TRUE);
    m_fTop = static_cast<float>(ScreenMetrics::Height()) / 2;
    m_fRowWidth = static_cast<float>(cw) - 2 * 12.0f;
    BuildRows(skin);
    ReadPixelClock(kInit, 0, FALSE);
    m_iPixelClockStep = 15;
    InitializeCriticalSection(&m_csPage);
    m_bLockReady = 1;
    LayOut();

    auto bad = [](HANDLE h) { return h == nullptr || h == INVALID_HANDLE_VALUE; };
    // Manual reset, unlike the other events here. One SetEvent has to release both workers and
    // stay visible to their later waits, while an automatic one would let a single wait through.
    m_hStop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // This event and the next are named so that code outside this page can open them. The first
    // asks for a calibration and the second brings the result back.
    m_hResetTouchEvent = CreateEvent(nullptr, FALSE, FALSE, u"RESET_TOUCH_EVENT_NAME");
    if (bad(m_hResetTouchEvent)) {
        m_hResetTouchEvent = nullptr;
        DebugPrintf(u"ERR:[%s]: CreateEvent[RESET_TOUCH_EVENT_NAME] failed.\r\n", kInit);
        return 0;
    }
    m_hResetTouchFeedback = CreateEvent(nullptr, FALSE, FALSE, u"RESET_TOUCH_FEEDBACK_EVENT_NAME");
    if (bad(m_hResetTouchFeedback)) {
        m_hResetTouchFeedback = nullptr;
        DebugPrintf(u"ERR:[%s]: CreateEvent[RESET_TOUCH_FEEDBACK_EVENT_NAME] failed.\r\n", kInit);
        return 0;
    }
    // Unnamed and private to the page: the TP button sets it to start the worker's countdown.
    m_hResetTouchStart = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    if (bad(m_hResetTouchStart) || !m_hStop) {
        m_hResetTouchStart = nullptr;
        DebugPrintf(u"ERR:[%s]: CreateEvent[m_hResetTouchStart] failed.\r\n", kInit);
        return 0;
    }
    m_hResetTouchThread = CreateThread(nullptr, 0, &TPAutoRecalibrateThread, this, 0, nullptr);
    if (bad(m_hResetTouchThread)) {
        m_hResetTouchThread = nullptr;
        DebugPrintf(u"ERR:[%s]: CreateThread[TPAutoRecalibrateThread] failed.\r\n", kInit);
        return 0;
    }
    m_hCpuMonitorEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    if (bad(m_hCpuMonitorEvent)) {
        m_hCpuMonitorEvent = nullptr;
        DebugPrintf(u"ERR:[%s]: CreateEvent[m_hCpuMonitorEvent] failed.\r\n", kInit);
        return 0;
    }
    m_hCpuMonitorThread = CreateThread(nullptr, 0, &SystemMonitorThread, this, 0, nullptr);
    if (bad(m_hCpuMonitorThread)) {
        m_hCpuMonitorThread = nullptr;
        DebugPrintf(u"ERR:[%s]: CreateThread[SystemMonitorThread] failed.\r\n", kInit);
        return 0;
    }
    return 1;
}

void CPanelSettingFactory::ShowPath(CButtonGL& label, const CWString& path) {
    label.SetCaption(path.GetText() ? path.GetText() : u"", TRUE, nullptr);
}

// ---- the mailbox ----------------------------------------------------------------------------------

void CPanelSettingFactory::PostToUi(Post::Kind kind, const std::u16string& text) {
    // Called by the workers. The post is queued under the lock, and the repaint is requested after
    // the lock is released so that Render gets to empty the queue. Posts keep their order.
    EnterCriticalSection(&m_csMailbox);
    m_mailbox.push_back(Post{kind, text});
    LeaveCriticalSection(&m_csMailbox);
    if (m_hWnd) InvalidateRect(m_hWnd, nullptr, FALSE);
}

// Swaps the queue out under the lock and handles the posts after leaving it, so a worker isn't
// held up by control updates. This changes controls and belongs on the UI thread.
void CPanelSettingFactory::DrainMailbox() {
    std::deque<Post> posts;
    EnterCriticalSection(&m_csMailbox);
    posts.swap(m_mailbox);
    LeaveCriticalSection(&m_csMailbox);
    for (const Post& p : posts) {
        switch (p.kind) {
        case Post::MonitorLine:
            // A report that was under way when the monitor went off stays unseen.
            if (m_bCpuMonitor) m_btnMonitor.SetSubCaption(p.text.c_str());
            break;
        case Post::TouchStatus:
            m_lblTouchStatus.SetCaption(p.text.c_str(), FALSE, nullptr);
            break;
        // Ends a recalibration. Until this post arrives the TP button stays disabled and
        // HandleControlMSG turns further requests away.
        case Post::TouchDone:
            m_lblTouchStatus.SetCaption(p.text.c_str(), FALSE, nullptr);
            m_btnTP.SetEnable(TRUE);
            SetOn(m_imgTPOff, m_imgTPOn, FALSE);
            m_bTouchRecalibrating = 0;
            break;
        }
    }
}

// ---- the workers ----------------------------------------------------------------------------------

DWORD CPanelSettingFactory::TPAutoRecalibrateThread(LPVOID p) {
    auto* page = static_cast<CPanelSettingFactory*>(p);
    for (;;) {
        // m_hStop stands first because a wait reports the lowest signalled index, so a stop wins
        // over a pending start. A result other than the start event, a failed wait included, ends
        // the thread.
        HANDLE waits[2] = {page->m_hStop, page->m_hResetTouchStart};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return 0;
        page->RunTouchRecalibration();
    }
}

// Posts one text a second, so the calibration request goes out about six seconds after the button
// was pressed. The pause is a wait on m_hStop and not a plain sleep, so a shutdown cuts the
// countdown short.
void CPanelSettingFactory::RunTouchRecalibration() {
    for (const WCHAR* text : kCountdown) {
        if (WaitForSingleObject(m_hStop, 1000) == WAIT_OBJECT_0) return;
        PostToUi(Post::TouchStatus, text);
    }
    SetEvent(m_hResetTouchEvent);
    HANDLE waits[2] = {m_hStop, m_hResetTouchFeedback};
    // The answer has ten seconds to arrive. A stop leaves without a post, as the page is going
    // away.
    const DWORD r = WaitForMultipleObjects(2, waits, FALSE, 10000);
    if (r == WAIT_OBJECT_0) return;
    WCHAR text[260];
    if (r == WAIT_TIMEOUT) {
        wsprintf(text, u"超时，整机校准失败");
    } else {
        // The result travels as the data value attached to the feedback event. 5 means success;
        // another value is shown as the error code, so 3 ends the text with 3.
        const DWORD v = GetEventData(m_hResetTouchFeedback);
        if (v == 5)
            wsprintf(text, u"整机校准完毕");
        else
            swprintf_s16(text, 260, u"整机校准失败 错误代码%d", static_cast<int>(v));
    }
    PostToUi(Post::TouchDone, text);
}

DWORD CPanelSettingFactory::SystemMonitorThread(LPVOID p) {
    static_cast<CPanelSettingFactory*>(p)->RunSystemMonitor();
    return 0;
}

// Sleeps until the button's event, then takes a CPU sample each period for as long as
// m_bCpuMonitor is set. Ten samples make one line, so at 100 ms the row changes about once a
// second. The load is what remains of the interval after idle time: 30 ms idle out of 100 gives 70
// percent.
void CPanelSettingFactory::RunSystemMonitor() {
    int samples[10] = {};
    int count = 0;
    MEMORYSTATUS memory{};
    STORE_INFORMATION store{};
    HANDLE waits[2] = {m_hStop, m_hCpuMonitorEvent};
    for (;;) {
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
        DebugPrintf(u"MSG:CPU Monitor Start\r\n");
        while (m_bCpuMonitor) {
            const DWORD t0 = GetTickCount(), i0 = GetIdleTime();
            // This wait is the sampling period. Switching the monitor off also sets the event,
            // which ends the wait at once, and the flag test below then leaves the loop.
            if (WaitForMultipleObjects(2, waits, FALSE, m_dwMonitorPeriod) == WAIT_OBJECT_0) return;
            const DWORD t1 = GetTickCount(), i1 = GetIdleTime();
            if (!m_bCpuMonitor) break;
            // Both readings can fall on the same tick, for instance when the event cuts the wait
            // short. Without this test the next line would divide by zero.
            if (t1 == t0) continue;
            samples[count++] = static_cast<int>(100 - static_cast<long long>(i1 - i0) * 100 / (t1 - t0));
            if (count < 10) continue;
            int sum = 0;
            for (int s : samples)
                sum += s;
            const int average = sum / 10;
            // The lock is tried, not waited for. If it is taken, the line goes out with the memory
            // figures of the round before, which are zeros at first.
            if (TryEnterCriticalSection(&m_csPage)) {
                memory.dwLength = 32;
                GlobalMemoryStatus(&memory);
                GetStoreInformation(&store);
                LeaveCriticalSection(&m_csPage);
            }
            // Both figures are total minus free, shifted from bytes to KB: 52428800 bytes in use
            // show as 51200.
            const unsigned user = static_cast<unsigned>((memory.dwTotalPhys - memory.dwAvailPhys) >> 10);
            const unsigned system = (store.dwStoreSize - store.dwFreeSize) >> 10;
            DebugPrintf(u"CPU:%3d%% MEM:%3d%% User used:%6dKB System used:%4dKB\r\n", average,
                        static_cast<int>(memory.dwMemoryLoad), user, system);
            WCHAR line[64];
            swprintf_s16(line, 64, u"CPU:%3d%% 内存:%3d%% User used:%6dKB System used:%4dKB", average,
                         static_cast<int>(memory.dwMemoryLoad), user, system);
            PostToUi(Post::MonitorLine, line);
            count = 0;
        }
    }
}

// ---- notices --------------------------------------------------------------------------------------

void CPanelSettingFactory::OnEnterPanel(int param, int type, CObjectGL* reference) {
    FadeInOnEnter(param, type, reference);
    DrainMailbox();
    // The test mode ends when the settings screen is left from a network page: the block follows.
    if (m_bUsbTestOpen && CCarplayAdapter::GetInstance()->GetTestMode() == 0) {
        // The adapter has already left the test mode, so it isn't called again as ToggleUsbTest
        // would do. Just the page's flag, pictures and layout are brought into line.
        m_bUsbTestOpen = 0;
        SetOn(m_imgUsbTestOff, m_imgUsbTestOn, FALSE);
        LayOut();
    }
}

void CPanelSettingFactory::OnQuitPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnQuitPanel(param, type, reference);
    // ToggleUsbTest flips the state, so without this check a page whose test mode is off would
    // switch it on while closing.
    if (m_bUsbTestOpen) ToggleUsbTest(); // leaving the settings screen ends the USB test mode
}

// Takes just the message with 1 in its high word and MCU_UART_TEST in its low word. The status
// byte carries one bit for each port, so 4 stands for UART2. A byte with no bit or several bits
// set is ignored.
void CPanelSettingFactory::OnMCUCmd(WPARAM wParam, CCommanderEx* commander) {
    if (wParam != ((1u << 16) | MCU_UART_TEST) || !commander) return;
    const BYTE v = commander->GetMcuStatus(MCU_UART_TEST);
    int n = -1;
    switch (v) {
    case 1:
        n = 0;
        break;
    case 2:
        n = 1;
        break;
    case 4:
        n = 2;
        break;
    case 8:
        n = 3;
        break;
    default:
        return;
    }
    // The flag is 1 while no test runs on the port. A second answer, or one that comes after the
    // time-out, therefore doesn't change the verdict on show.
    if (m_bUartDone[n]) return;
    m_bUartDone[n] = 1;
    SetUartState(n, UartState::Answered);
}

void CPanelSettingFactory::OnFactoryCmd(DWORD dwType, DWORD dwCmd) {
    DebugPrintf(u"MSG:[%s] dwType=%d, dwCmd=%d\r\n", u"CPanelSettingFactory::OnFactoryCmd",
                static_cast<int>(dwType), static_cast<int>(dwCmd));
    // Type 8 is what a UART click sends, with the port's bit as the command. The low byte goes on
    // over the commander link.
    if (dwType == 8) Send(_ARM_FACTORY_CMD, dwCmd & 0xFF);
}

void CPanelSettingFactory::OnRearColorSignalChange(int signal) {
    // Stored as well as shown, because BuildRows takes the camera row's first text from this
    // setting.
    if (CSettingsStore* s = static_cast<CSettingsStore*>(GetSkin() ? GetSkin()->GetUIContext() : nullptr))
        s->SetWord(Settings::iRearStandard, static_cast<DWORD>(signal));
    DebugPrintf(u"MSG:[CPanelSettingFactory::OnRearColorSignalChange] uColorSignal:%d\r\n", signal);
    m_lblCamera.SetSubCaption(CameraStandardText(signal));
}

void CPanelSettingFactory::Send(UINT id, UINT value) {
    if (CCommanderEx* link = GetCommander()) link->SendValue(id, value, FALSE);
}

// ---- rows -----------------------------------------------------------------------------------------

CButtonGL* CPanelSettingFactory::Row(int id) {
    // The labels in this list have id 0, and the camera row comes before the build date, so asking
    // for 0 gives the camera row. The UART and test mode buttons are found by counting from their
    // first id.
    for (CButtonGL* b :
         {&m_btnMonitor,  &m_btnAging,     &m_btnTP,          &m_btnSnapshot,    &m_btnLineTest,
          &m_btnBtLog,    &m_btnExplorer,  &m_btnConnectTest, &m_btnDeleteMAC,   &m_btnRestart,
          &m_btnUsbHost,  &m_btnUsbDevice, &m_btnHubReset,    &m_btnUsbTest,     &m_btnAvccPath,
          &m_btnH264Path, &m_btnH264Test,  &m_btnIperfServer, &m_btnIperfClient, &m_btnLcdMinus,
          &m_btnLcdPlus,  &m_btnBack,      &m_lblCamera,      &m_lblBuildDate})
        if (b->GetID() == id || (id == 0 && b == &m_lblCamera)) return b;
    for (int n = 0; n < kUarts; ++n)
        if (id == IDC_FACTORY_UART0 + n) return &m_btnUart[n];
    for (int i = 0; i < kTestModes; ++i)
        if (id == IDC_FACTORY_TEST_MODE_FIRST + i) return &m_btnTestMode[i];
    return nullptr;
}

// Gives an empty string, not null, for an unknown id or a row without a second line. The
// const_cast is needed because Row hands out a pointer that can be written through; nothing is
// changed here.
const WCHAR* CPanelSettingFactory::SecondLine(int id) const {
    CButtonGL* b = const_cast<CPanelSettingFactory*>(this)->Row(id);
    return b && b->GetSubCaption() ? b->GetSubCaption() : u"";
}

void CPanelSettingFactory::SetUartState(int n, UartState state) {
    // Both tables are indexed by the numeric value of the state, so their order must follow
    // UartState. The columns are the off, on, neutral, pass and fail pictures: the second line,
    // for a running test, shows on and neutral.
    static const BYTE kShown[4][5] = {{1, 0, 1, 0, 0}, {0, 1, 1, 0, 0}, {0, 1, 0, 1, 0}, {0, 1, 0, 0, 1}};
    static const WCHAR* const kSecond[4] = {u"点击测试", u"正在测试", u"接收成功", u"接收超时"};
    const int s = static_cast<int>(state);
    m_uartState[n] = state;
    for (int k = 0; k < 5; ++k)
        m_imgUart[n][k].Show(kShown[s][k], FALSE);
    m_btnUart[n].SetSubCaption(kSecond[s]);
}

// Starting notes the local time, from which Render works out the clock, and moves to the media
// screen. Mind the opposite sense of the last command: _ARM_AGING_TEST takes 0 on the start and 1
// on the stop.
void CPanelSettingFactory::ToggleAging() {
    if (!m_bAgingTest) {
        m_bAgingTest = 1;
        GetLocalTime(&m_stAgingStart);
        SwitchPage(UI_CLASS_MEDIA, 0, 1, 0, nullptr, 0);
        SendFactoryCmd(1, 2);
        m_btnAging.SetSubCaption(u"Testing");
        SetOn(m_imgAgingOff, m_imgAgingOn, TRUE);
        Send(_ARM_AGING_TEST, 0);
    } else {
        m_bAgingTest = 0;
        SendFactoryCmd(1, 1);
        m_btnAging.SetSubCaption(u"Stop");
        SetOn(m_imgAgingOff, m_imgAgingOn, FALSE);
        SendMediaPlayerCommand(4, 0);
        Send(_ARM_AGING_TEST, 1);
    }
}

// Shows what the driver reports back, not what was asked for. If the read fails, the last known
// value stays and is shown again. sliderStep goes into the log alone.
void CPanelSettingFactory::ReadPixelClock(const WCHAR* caller, int sliderStep, BOOL logStep) {
    DWORD value = 0;
    if (GetPixelClock(&value) > 0) m_uiPixelClock = value;
    WCHAR text[32];
    wsprintf(text, u"%d", static_cast<int>(m_uiPixelClock));
    m_lblPixelClock.SetCaption(text, FALSE, nullptr);
    if (logStep)
        DebugPrintf(u"MSG:[%s]: GetPixelClock step:%d uiPixelClock = %u strFreq:%s \r\n", caller, sliderStep,
                    m_uiPixelClock, text);
    else
        DebugPrintf(u"MSG:[%s]: GetPixelClock uiPixelClock = %u strFreq:%s \r\n", caller, m_uiPixelClock,
                    text);
}

// One press moves the slider by one and the clock by 3000 from the value last read back. The step
// starts at 15, so there are fifteen presses to either end.
void CPanelSettingFactory::StepPixelClock(int delta) {
    const int step = m_iPixelClockStep + delta;
    if (step > 30 || step < 0) return; // at an end: nothing reaches the driver
    m_iPixelClockStep = step;
    m_slPixelClock.SetValue(step, FALSE);
    SetPixelClock(delta > 0 ? m_uiPixelClock + kPixelClockStepHz : m_uiPixelClock - kPixelClockStepHz);
    ReadPixelClock(kName, 0, FALSE);
}

// Position 30 leaves the clock as it is, and 28 lowers it by 2 * 3000 = 6000. The sum is made in
// signed 64-bit numbers because the offset can be negative and the clock value is unsigned.
void CPanelSettingFactory::SetPixelClockFromSlider(int v) {
    // The slider's offset counts from its top end (v - 30), not from its middle.
    SetPixelClock(static_cast<DWORD>(static_cast<long long>(m_uiPixelClock) +
                                     static_cast<long long>(v - 30) * kPixelClockStepHz));
    ReadPixelClock(kName, v - 30, TRUE);
}

// The page's flag says what is wanted; the servers then go by the mode the adapter reports after
// the request. LayOut comes last because it reads both.
void CPanelSettingFactory::ToggleUsbTest() {
    CCarplayAdapter* a = CCarplayAdapter::GetInstance();
    m_bUsbTestOpen = !m_bUsbTestOpen;
    a->TestMode(m_bUsbTestOpen ? 1 : 0);
    SetOn(m_imgUsbTestOff, m_imgUsbTestOn, m_bUsbTestOpen);
    // The servers live only while the test mode does.
    if (a->GetTestMode() != 0)
        a->StartIperfServers();
    else
        a->StopIperfServers();
    LayOut();
}

// ---- controls -------------------------------------------------------------------------------------

void CPanelSettingFactory::HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) {
    DebugPrintf(u"MSG:[CPanelSettingFactory::HandleControlMSG] idControl:%d wMsg:%d wPara:%d\r\n", idControl,
                wMsg, wPara);
    CCarplayAdapter* adapter = CCarplayAdapter::GetInstance();
    CSettingsStore* store = static_cast<CSettingsStore*>(GetSkin() ? GetSkin()->GetUIContext() : nullptr);
    // Cases that return are silent; those that break reach the sound at the end.
    switch (idControl) {
    case IDC_FACTORY_BACK:
        SwitchPage(UI_CLASS_SETTING, PANEL_PAGE_WRAPPER, 0, SETTING_PAGE_ABOUT, nullptr, 0);
        return;
    case IDC_FACTORY_MONITOR:
        if (m_bCpuMonitor) {
            m_bCpuMonitor = 0;
            m_dwMonitorPeriod = INFINITE;
            m_imgMonitorOn.Show(FALSE, FALSE);
            m_imgMonitorOff.Show(TRUE, FALSE);
            m_btnMonitor.SetSubCaption(kMonitorIdle);
        } else {
            // The period is set before the flag, so that the worker, once it sees the monitor on,
            // finds 100 ms in place and not the INFINITE left by the last switch-off.
            m_dwMonitorPeriod = 100;
            m_bCpuMonitor = 1;
            SetOn(m_imgMonitorOff, m_imgMonitorOn, TRUE);
        }
        // The same event wakes an idle worker and interrupts the wait of a running one, which is
        // why it is set for both directions.
        SetEvent(m_hCpuMonitorEvent);
        return;
    case IDC_FACTORY_AGING:
        ToggleAging();
        return;
    case IDC_FACTORY_TP:
        // A press during a run is dropped. The flag comes down again when DrainMailbox meets the
        // TouchDone post.
        if (m_bTouchRecalibrating || !m_hResetTouchEvent) return;
        m_bTouchRecalibrating = 1;
        m_btnTP.SetEnable(FALSE);
        SetOn(m_imgTPOff, m_imgTPOn, TRUE);
        SetEvent(m_hResetTouchStart);
        return;
    case IDC_FACTORY_SNAPSHOT:
        m_bSnapshotOn = !m_bSnapshotOn;
        if (store) store->SetWord(Settings::bSnapshotEnable, m_bSnapshotOn ? 1 : 0);
        m_btnSnapshot.SetSubCaption(m_bSnapshotOn ? u"激活" : u"关闭");
        SetOn(m_imgSnapshotOff, m_imgSnapshotOn, m_bSnapshotOn);
        return;
    case IDC_FACTORY_LINE_TEST:
        if (!m_bLineTest) {
            SwitchPage(UI_CLASS_TOUCH_TEST, 0, 1, 0, nullptr, 0);
            m_bLineTest = 1;
        } else {
            m_bLineTest = 0;
        }
        SetOn(m_imgLineOff, m_imgLineOn, m_bLineTest);
        return;
    case IDC_FACTORY_BT_LOG:
        m_bBtLogOn = !m_bBtLogOn;
        SendBluetoothCommand(18, m_bBtLogOn ? 1 : 0);
        m_btnBtLog.SetSubCaption(m_bBtLogOn ? u"打开" : u"关闭");
        SetOn(m_imgBtLogOff, m_imgBtLogOn, m_bBtLogOn);
        return;
    case IDC_FACTORY_EXPLORER: {
        static const WCHAR kExplorer[] = u"\\Windows\\explorer.exe";
        PROCESS_INFORMATION pi{};
        if (CreateProcess(kExplorer, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi)) {
            DebugPrintf(u"MSG:[%s]: CreateProcess SUCCEED:%s\r\n", kName, kExplorer);
            // Closing the two handles doesn't end Explorer; it just gives up this page's hold on
            // the process.
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
        return;
    }
    case IDC_FACTORY_CONNECT_TEST:
        SwitchPage(UI_CLASS_SETTING, PANEL_PAGE_WRAPPER, 1, SETTING_PAGE_CONNECT_TEST, nullptr, 0);
        return;
    case IDC_FACTORY_DELETE_MAC:
        // This only asks. The answer returns as IDC_FACTORY_DELETE_MAC_ANSWER, and the address is
        // deleted there if wMsg is 1.
        ShowMessageBox(m_hWnd, IDC_FACTORY_DELETE_MAC_ANSWER, &PanelOnNotify, this, 0, u"Delete MAC Address",
                       u"Device will automatically restart after deleting", 0, 1, MESSAGE_BOX_NEVER_CLOSE);
        return;
    case IDC_FACTORY_DELETE_MAC_ANSWER:
        if (wMsg != 1) return;
        adapter->DeleteMAC();
        // Posted and not sent, so this handler returns before the window deals with the power
        // request.
        if (m_hWnd) PostMessage(m_hWnd, WM_POWER_OPERATION, 2, 0);
        return;
    case IDC_FACTORY_RESTART_CARPLAY:
        adapter->Restart();
        return;
    case IDC_FACTORY_USB_HOST:
    case IDC_FACTORY_USB_DEVICE:
        adapter->SwitchUsbRole(idControl == IDC_FACTORY_USB_HOST);
        return;
    case IDC_FACTORY_HUB_RESET: {
        HANDLE hub = CreateFile(u"HUB1:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
        if (hub == INVALID_HANDLE_VALUE || !hub) return;
        DeviceIoControl(hub, IOCTL_HUB_RESET, nullptr, 0, nullptr, 0, nullptr, nullptr);
        CloseHandle(hub);
        return;
    }
    case IDC_FACTORY_LCD_PLUS:
        StepPixelClock(1);
        return;
    case IDC_FACTORY_LCD_MINUS:
        StepPixelClock(-1);
        return;
    case IDC_FACTORY_LCD_SLIDER:
        SetPixelClockFromSlider(wPara);
        return;
    case IDC_SETTING_BTN_AVCC_PATH:
    case IDC_SETTING_BTN_H264_PATH: {
        const bool avcc = idControl == IDC_SETTING_BTN_AVCC_PATH;
        DebugPrintf(avcc ? u"APP:MSG:GUI:Settings: [CPanelSettingFactory::HandleControlMSG]: "
                           u"IDC_SETTING_BTN_AVCC_PATH: \r\n"
                         : u"APP:MSG:GUI:Settings: [CPanelSettingFactory::HandleControlMSG]: "
                           u"IDC_SETTING_BTN_H264_PATH: \r\n");
        // The choice comes back later under the answer id, with the path in lpPara.
        ShowExplorer(avcc ? IDC_FACTORY_AVCC_ANSWER : IDC_FACTORY_H264_ANSWER, &PanelOnNotify, this,
                     avcc ? u"AVCC File Path" : u"H.264 File Path", u"\\", avcc ? u"avcc" : u"h264");
        break;
    }
    case IDC_FACTORY_AVCC_ANSWER:
    case IDC_FACTORY_H264_ANSWER: {
        const bool avcc = idControl == IDC_FACTORY_AVCC_ANSWER;
        const WCHAR* path = static_cast<const WCHAR*>(lpPara);
        DebugPrintf(avcc ? u"APP:MSG:GUI:Settings: [CPanelSettingFactory::HandleControlMSG]: "
                           u"IDC_PANEL_EXPLORER+IDC_SETTING_BTN_AVCC_PATH: lpPara=%s\r\n"
                         : u"APP:MSG:GUI:Settings: [CPanelSettingFactory::HandleControlMSG]: "
                           u"IDC_PANEL_EXPLORER+IDC_SETTING_BTN_H264_PATH: lpPara=%s\r\n",
                    path ? path : u"");
        // With no path the old one stays, both in the field and on the row. A path is copied into
        // the page's own string.
        if (path) {
            (avcc ? m_strAvccPath : m_strH264Path).Assign(path);
            ShowPath(avcc ? m_lblAvccPath : m_lblH264PathText, avcc ? m_strAvccPath : m_strH264Path);
        }
        break;
    }
    case IDC_SETTING_BTN_H264_TEST:
        // The test needs the pair: if either file isn't there nothing is started, and the press
        // gives the sound alone.
        if (FileExists(m_strAvccPath.GetText()) && FileExists(m_strH264Path.GetText())) {
            SendMediaPlayerCommand(4, 11);
            adapter->StartH264Test(m_strAvccPath.GetText(), m_strH264Path.GetText());
        }
        break;
    case IDC_FACTORY_USB_TEST:
        ToggleUsbTest();
        return;
    case IDC_FACTORY_IPERF_SERVER:
        SwitchPage(UI_CLASS_SETTING, PANEL_PAGE_WRAPPER, 1, SETTING_PAGE_IPERF_SERVER, nullptr, 0);
        break;
    case IDC_FACTORY_IPERF_CLIENT:
        adapter->QuerySessionAddress();
        SwitchPage(UI_CLASS_SETTING, PANEL_PAGE_WRAPPER, 1, SETTING_PAGE_IPERF_CLIENT, nullptr, 0);
        break;
    default:
        if (idControl >= IDC_FACTORY_TEST_MODE_FIRST &&
            idControl < IDC_FACTORY_TEST_MODE_FIRST + kTestModes) {
            adapter->SetTestMode(idControl - IDC_FACTORY_TEST_MODE_FIRST, 0);
            return;
        }
        if (idControl >= IDC_FACTORY_UART0 && idControl < IDC_FACTORY_UART0 + kUarts) {
            const int n = idControl - IDC_FACTORY_UART0;
            if (wMsg == NOTIFY_CLICK) {
                // A click counts only while no test runs on the port. The flag is cleared before
                // the command goes out, so that an answer finds the test open. UART3 sends 1 << 3
                // = 8, the same bit OnMCUCmd looks for in the reply.
                if (m_bUartDone[n]) {
                    m_bUartDone[n] = 0;
                    SetUartState(n, UartState::Testing);
                    SendFactoryCmd(8, 1 << n);
                    m_dwUartStart[n] = GetTickCount();
                }
            } else if (wMsg == NOTIFY_LONG_PRESS) {
                // A long press abandons a running test or wipes a verdict. Setting the flag lets
                // the next click start afresh and makes a late answer or a time-out pass by.
                m_bUartDone[n] = 1;
                SetUartState(n, UartState::Idle);
            } else {
                return;
            }
            break;
        }
        return;
    }
    PlaySoundEffect(0);
}

// ---- drawing --------------------------------------------------------------------------------------

void CPanelSettingFactory::Render() {
    // The mailbox, the time-outs and the aging clock come before BeginRender, so they move on even
    // in a pass that draws nothing.
    DrainMailbox();
    // UART time-outs, each on its own clock.
    for (int n = 0; n < kUarts; ++n) {
        if (m_bUartDone[n]) continue;
        m_dwUartNow[n] = GetTickCount();
        // The unsigned difference stays right when the tick counter wraps: a start at 0xFFFFFF00
        // and a reading of 0x100 give 512 ms.
        if (m_dwUartNow[n] - m_dwUartStart[n] > kUartTimeoutMs) {
            m_bUartDone[n] = 1;
            SetUartState(n, UartState::TimedOut);
        }
    }
    // Render may run many times a second; this holds the clock's caption to about one change a
    // second.
    if (m_bAgingTest && GetTickCount() - g_dwAgingRefresh > 1000) {
        g_dwAgingRefresh = GetTickCount();
        SYSTEMTIME now{};
        GetLocalTime(&now);
        const int t = ((now.wHour - m_stAgingStart.wHour) * 60 + now.wMinute - m_stAgingStart.wMinute) * 60 +
                      now.wSecond - m_stAgingStart.wSecond;
        WCHAR text[16];
        // Splits the seconds into hours, minutes and seconds: 3725 shows as 01:02:05.
        swprintf_s16(text, 16, u"%02d:%02d:%02d", t / 3600, (t / 60) % 60, t % 60);
        m_lblAgingTime.SetCaption(text, FALSE, nullptr);
    }
    if (!BeginRender()) return;
    const float a = GetAlpha();
    DrawBackdrop();
    auto draw = [a](CControlGL& c) {
        c.SetAlpha(a, FALSE);
        c.Render();
    };
    // List order is drawing order: the aging time, the touch status and the clock value follow the
    // rows they lie on. The slider and the row pictures come after all of these for the same
    // reason.
    for (CButtonGL* b :
         {&m_lblTitle,     &m_lblHint,       &m_btnBack,     &m_btnMonitor,     &m_lblCamera,
          &m_btnAging,     &m_lblAgingTime,  &m_btnTP,       &m_lblTouchStatus, &m_btnSnapshot,
          &m_btnLineTest,  &m_btnBtLog,      &m_btnExplorer, &m_lblLED,         &m_btnConnectTest,
          &m_btnDeleteMAC, &m_btnRestart,    &m_btnUsbHost,  &m_btnUsbDevice,   &m_btnHubReset,
          &m_lblBuildDate, &m_btnUart[0],    &m_btnUart[1],  &m_btnUart[2],     &m_btnUart[3],
          &m_lblLcd,       &m_lblPixelClock, &m_btnLcdMinus, &m_btnLcdPlus,     &m_lblH264,
          &m_btnAvccPath,  &m_btnH264Path,   &m_btnH264Test, &m_lblAvccPath,    &m_lblH264PathText,
          &m_lblUsbTest,   &m_btnUsbTest})
        draw(*b);
    draw(m_slPixelClock);
    for (const RowImage& r : m_rowImages)
        if (r.image->IsShown()) draw(*r.image);
    // LayOut shows and hides the whole USB test block together, so this one button tells whether
    // the block is open.
    if (m_btnIperfServer.IsShown()) {
        for (CButtonGL& b : m_btnTestMode)
            draw(b);
        draw(m_btnIperfServer);
        draw(m_btnIperfClient);
    }
    EndRender();
}

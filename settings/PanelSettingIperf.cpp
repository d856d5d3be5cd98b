/*
 * Drives iperf network tests between the head unit and a CarPlay device through four panel pages.
 * One page shows the server commands and the unit's address; another edits the target address,
 * which lives in the CCarplayAdapter singleton and not in the page, and opens the TCP or the UDP
 * run page once that address parses. A run page starts the client from a timer, and adapter
 * messages then bring console output (type 12) and a result (type 13), which the next Render()
 * draws. All pages end the adapter's test mode when they are left, and a run page also stops its
 * timer.
 */
#include "settings/PanelSettingIperf.h"

#include <string>
#include <vector>

#include "core/GlobalHelpers.h"
#include "core/PanelId.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "projection/CarplayAdapter.h"
#include "projection/CarplayApi.h"
#include "settings/PanelSettingWrapper.h"

namespace {

constexpr GLfloat kWhite[4] = {1, 1, 1, 1};
constexpr GLfloat kBlack[4] = {0, 0, 0, 1};
constexpr GLfloat kGrey[4] = {0.5f, 0.5f, 0.5f, 1};
constexpr GLfloat kBlue[4] = {0, 0.62890625f, 0.890625f, 1};
constexpr GLfloat kDisabledGrey[4] = {0.25f, 0.25f, 0.25f, 1};
constexpr int kTexBox = 606, kTexBoxPressed = 607, kTexKey = 521, kTexKeyPressed = 522;
constexpr int kTexBackspace = 519, kTexBackspacePressed = 520, kTexBack = 12, kTexBackPressed = 95;
// The two ids must differ, because TimerProc() has nothing but the id to tell which run page a
// tick belongs to.
constexpr UINT_PTR kTimerTcp = 0x6021, kTimerUdp = 0x6022;

// The run pages by their timer, for the timer procedure (both live as long as the program).
CIperfRunPage* g_runPages[2] = {};

CCarplayAdapter* Adapter() {
    return CCarplayAdapter::GetInstance();
}

void SwitchToSub(int index) {
    SwitchPage(UI_CLASS_SETTING, PANEL_PAGE_WRAPPER, 1, index, nullptr, 0);
}

} // namespace

// ---- shared ----------------------------------------------------------------------------------------

float CIperfPage::Top() const {
    // The y axis has its zero in the middle of the screen and grows upwards, so half the height is
    // the top edge: 240 on a screen 480 high, with the title at 240 - 36 = 204.
    return static_cast<float>(ScreenMetrics::Height()) / 2;
}

// Hangs the backdrop from the top edge of the screen. Positions are centres, hence the half
// height: a cy of 560 puts the centre at Top() - 280, and the extra 24 lets the backdrop reach 12
// beyond the frame on each side.
void CIperfPage::Frame(int height) {
    InitFrame(height, TRUE);
    SIZE size{};
    GetSize(&size);
    SetBackdrop(GetSkin(), 0.0f, Top() - static_cast<float>(size.cy) / 2, static_cast<float>(size.cx + 24),
                static_cast<float>(size.cy + 24));
}

// Sets up a button as a plain label, with no textures, background or notifications. Here x is the
// left edge, and half the width is added because SetPos() takes the centre; InitBox() takes the
// centre directly.
void CIperfPage::InitText(CButtonGL& b, const WCHAR* text, int size, float x, float y, int w, int h) {
    b.Initialize(0, this, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    b.SetTextObject(GetTextObject());
    b.ShowBackground(0);
    b.SetSizeWH(w, h, FALSE);
    b.SetCaption(text ? text : u"", FALSE, nullptr);
    b.SetCaptionSize(size, size);
    b.SetCaptionAlign(2, 0, 0);
    b.SetCaptionColor(kWhite, kWhite);
    b.EnableNotify(FALSE);
    b.SetPos(x + static_cast<float>(w) / 2, y, 0, FALSE);
}

// An id of 0 makes a box for display only, with no pressed texture and no notifications. Any other
// id makes a button whose events go to PanelOnNotify with this page. x and y are the centre of the
// box.
void CIperfPage::InitBox(CButtonGL& b, int id, float x, float y, int w, int h, int size) {
    CSkinGL* skin = GetSkin();
    b.Initialize(id, this, SkinTexture(skin, kTexBox), nullptr,
                 id ? SkinTexture(skin, kTexBoxPressed) : nullptr, nullptr, nullptr, nullptr, nullptr,
                 nullptr);
    b.SetTextObject(GetTextObject());
    b.SetSizeWH(w, h, FALSE);
    b.SetCaption(u"", FALSE, nullptr);
    b.SetCaptionSize(size, size);
    b.SetCaptionAlign(2, 14, 0);
    b.SetCaptionColor(kWhite, kWhite);
    if (id)
        b.SetNotify(&PanelOnNotify, this);
    else
        b.EnableNotify(FALSE);
    b.SetPos(x, y, 0, FALSE);
}

void CIperfPage::InitHeader(const WCHAR* title, const WCHAR* hint) {
    const int cw = ContentWidth();
    const float left = -static_cast<float>(cw) / 2 + 20.0f, T = Top();
    InitText(m_lblTitle, title, 24, left, T - 36, cw - 120);
    InitText(m_lblHint, hint, 15, left, T - 70, cw - 120);
    InitBack(m_btnBack, T - 45);
}

void CIperfPage::InitBack(CButtonGL& b, float y) {
    CSkinGL* skin = GetSkin();
    b.Initialize(IDC_IPERF_BACK, this, SkinTexture(skin, kTexBack), nullptr,
                 SkinTexture(skin, kTexBackPressed), nullptr, nullptr, nullptr, nullptr, nullptr);
    b.SetNotify(&PanelOnNotify, this);
    b.SetPos(static_cast<float>(ContentWidth()) / 2 - 50.0f, y, 0, FALSE);
}

// Each page calls this from OnQuitPanel(), after the base class has handled the quit, so the
// adapter does not stay in test mode when the user goes elsewhere.
void CIperfPage::EndTestMode() {
    CCarplayAdapter* a = Adapter();
    a->StopIperfServers();
    a->TestMode(0);
}

// Draws in list order, so a control that lies on another must come after it, as the address
// placeholder does after its box. Hidden controls are skipped, and the page's alpha is passed on
// at each frame so that they all fade together.
void CIperfPage::DrawAll(std::initializer_list<CControlGL*> controls) {
    DrawBackdrop();
    const float a = GetAlpha();
    for (CControlGL* c : controls) {
        if (!c->IsShown()) continue;
        c->SetAlpha(a, FALSE);
        c->Render();
    }
}

// ---- server page -----------------------------------------------------------------------------------

BOOL CPanelSettingIperfServer::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                          HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance,
                                          LPWSTR lpCmdLine, int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    const int cw = ContentWidth();
    const float left = -static_cast<float>(cw) / 2 + 20.0f, T = Top();
    const int w = cw - 40;
    InitHeader(u"Iperf Server Test", u"Please restart the head unit to exit iperf server.");
    InitText(m_lblHeading, u"IPERF SERVER COMMAND", 17, left, T - 115, w);
    InitText(m_lblTcp, u"TCP", 15, left, T - 148, 60);
    InitText(m_lblTcpServer, u"iperf -p 5001 -l 128k -w 128k -i 1 -V -s", 15, left + 70, T - 148, w - 70);
    InitText(m_lblUdp, u"UDP", 15, left, T - 178, 60);
    InitText(m_lblUdpServer, u"iperf -p 5001 -l 1448 -w 256k -i 1 -V -u -s", 15, left + 70, T - 178, w - 70);
    InitText(m_lblAddressHeading, u"IPERF SERVER IP ADDRESS", 17, left, T - 220, w);
    InitBox(m_boxAddress, 0, 0, T - 262, w, 50, 18);
    InitText(m_lblNote, u"", 14, left, T - 330, w, 80);
    InitText(m_lblTcpLabel, u"", 15, left, T - 390, w);
    InitText(m_lblTcpCommand, u"", 14, left, T - 430, w, 60);
    InitText(m_lblUdpLabel, u"", 15, left, T - 475, w);
    InitText(m_lblUdpCommand, u"", 14, left, T - 515, w, 60);
    Frame(560);
    return TRUE;
}

// Asks the CarPlay API for the unit's address and fills in the client commands to type on the
// device. A result other than 0 or an empty string counts as no network: the address and commands
// are emptied and the note tells the user to reconnect.
void CPanelSettingIperfServer::UpdateServerAddress() {
    char buffer[260] = {};
    const int r = CCarplayApi::Get().CarplayAPIGetServerAddress(buffer, sizeof buffer);
    // Ends the string within the buffer whatever the call wrote, since the test and the conversion
    // below rely on a terminating null.
    buffer[sizeof buffer - 1] = 0;
    if (r == 0 && buffer[0]) {
        const std::u16string address = plat::FromUtf8(buffer);
        WCHAR line[260];
        m_boxAddress.SetCaption(address.c_str(), TRUE, nullptr);
        m_lblNote.SetCaption(
            u"Make Sure the server responds to ping from the CarPlay \nDevice.Use the below TCP & "
            u"UDP Iperf Client commands \nto run performance tests.",
            FALSE, nullptr);
        m_lblTcpLabel.SetCaption(u"TCP:", FALSE, nullptr);
        swprintf_s16(line, 260, u"iperf -c %s \n-w 128k -t 10.0 -i 1.0 -p 5001 -V", address.c_str());
        m_lblTcpCommand.SetCaption(line, FALSE, nullptr);
        m_lblUdpLabel.SetCaption(u"UDP:", FALSE, nullptr);
        swprintf_s16(line, 260, u"iperf -c %s \n-w 128k -t 10.0 -i 1.0 -p 5001 -V -l 1448 -u -b 100m",
                     address.c_str());
        m_lblUdpCommand.SetCaption(line, FALSE, nullptr);
        return;
    }
    for (CButtonGL* b : {&m_boxAddress, &m_lblTcpLabel, &m_lblTcpCommand, &m_lblUdpLabel, &m_lblUdpCommand})
        b->SetCaption(u"", FALSE, nullptr);
    m_lblNote.SetCaption(
        u"No network interfaces are available for incoming \nconnections.Try disconnecting and "
        u"reconnecting the \nCarPlay Device.",
        FALSE, nullptr);
}

void CPanelSettingIperfServer::OnEnterPanel(int param, int type, CObjectGL* reference) {
    FadeInOnEnter(param, type, reference);
    UpdateServerAddress();
}

void CPanelSettingIperfServer::OnQuitPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnQuitPanel(param, type, reference);
    EndTestMode();
}

void CPanelSettingIperfServer::OnCarPlayMsg(int type, int) {
    // Only marks the page. The next Render() does the query, so several messages between two
    // frames cost one refresh.
    if (type == 2) m_bRefreshPending = 1;
}

void CPanelSettingIperfServer::HandleControlMSG(int idControl, int wMsg, int wPara, void*) {
    DebugPrintf(u"MSG:[CPanelSettingIperfServer::HandleControlMSG] idControl:%d wMsg:%d wPara:%d\r\n",
                idControl, wMsg, wPara);
    if (idControl != IDC_IPERF_BACK) return;
    SwitchToSub(SETTING_PAGE_FACTORY);
    PlaySoundEffect(0);
}

void CPanelSettingIperfServer::Render() {
    // The flag is cleared before the query, so a message that arrives during it asks for another
    // refresh and is not lost.
    if (m_bRefreshPending) {
        m_bRefreshPending = 0;
        UpdateServerAddress();
    }
    if (!BeginRender()) return;
    DrawAll({&m_lblTitle, &m_lblHint, &m_btnBack, &m_lblHeading, &m_lblTcp, &m_lblTcpServer, &m_lblUdp,
             &m_lblUdpServer, &m_lblAddressHeading, &m_boxAddress, &m_lblNote, &m_lblTcpLabel,
             &m_lblTcpCommand, &m_lblUdpLabel, &m_lblUdpCommand});
    EndRender();
}

// ---- client chooser --------------------------------------------------------------------------------

WCHAR CPanelSettingIperfClient::KeyChar(int id) {
    // The order of these 19 characters is the order of the key ids: the first id gives 0, the
    // first plus 10 gives A and the first plus 18 gives %. The colon and % are there for IPv6
    // addresses and their scope ids. Other ids give 0, which HandleControlMSG() takes as not a
    // key.
    static const WCHAR kKeysText[] = u"0123456789ABCDEF.:%";
    return id >= IDC_IPERF_KEY_FIRST && id <= IDC_IPERF_KEY_LAST ? kKeysText[id - IDC_IPERF_KEY_FIRST] : 0;
}

BOOL CPanelSettingIperfClient::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                          HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance,
                                          LPWSTR lpCmdLine, int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    const int cw = ContentWidth();
    const float left = -static_cast<float>(cw) / 2 + 20.0f, T = Top();
    InitHeader(u"Iperf Client Test", u"Please Select a iperf client test.");
    InitBox(m_btnTcp, IDC_IPERF_TCP, left + 80, T - 120, 150, 50, 18);
    InitBox(m_btnUdp, IDC_IPERF_UDP, left + 250, T - 120, 150, 50, 18);
    m_btnTcp.SetCaption(u"TCP", FALSE, nullptr);
    m_btnUdp.SetCaption(u"UDP", FALSE, nullptr);
    for (CButtonGL* b : {&m_btnTcp, &m_btnUdp})
        b->SetCaptionAlign(5, 0, 0);
    InitText(m_lblAddress, u"Address", 16, left, T - 175, 100);
    InitBox(m_boxAddress, 0, left + 110 + 180, T - 175, 360, 46, 16);
    InitText(m_lblPlaceholder, u"Device IP address", 16, left + 124, T - 175, 300);
    m_lblPlaceholder.SetCaptionColor(kGrey, kGrey);
    m_btnBackspace.Initialize(IDC_IPERF_BACKSPACE, this, SkinTexture(skin, kTexBackspace), nullptr,
                              SkinTexture(skin, kTexBackspacePressed), nullptr, nullptr, nullptr, nullptr,
                              nullptr);
    m_btnBackspace.SetNotify(&PanelOnNotify, this);
    m_btnBackspace.SetPos(left + 110 + 360 + 35, T - 175, 0, FALSE);
    m_btnBackspace.Show(FALSE, FALSE);
    InitText(m_lblPort, u"Port", 16, left, T - 230, 100);
    InitBox(m_boxPort, 0, left + 110 + 60, T - 230, 120, 46, 16);
    m_boxPort.SetCaption(u"5001", FALSE, nullptr);
    // Keypad: 19 keys in two rows.
    for (int k = 0; k < kKeys; ++k) {
        CButtonGL& b = m_keys[k];
        b.Initialize(IDC_IPERF_KEY_FIRST + k, this, SkinTexture(skin, kTexKey), nullptr,
                     SkinTexture(skin, kTexKeyPressed), nullptr, nullptr, nullptr, nullptr, nullptr);
        b.SetTextObject(textObject);
        b.SetSizeWH(52, 52, FALSE);
        const WCHAR text[2] = {KeyChar(IDC_IPERF_KEY_FIRST + k), 0};
        b.SetCaption(text, FALSE, nullptr);
        b.SetCaptionSize(20, 20);
        b.SetCaptionAlign(5, 0, 0);
        b.SetCaptionColor(kWhite, kWhite);
        b.SetNotify(&PanelOnNotify, this);
        // Keys 0 to 9 fill the upper row and 10 to 18 the lower one. Key 12, for example, is row
        // 1, column 2, so it sits 2 * 58 = 116 to the right of the row's first key and 60 below
        // the upper row.
        const int row = k < 10 ? 0 : 1, col = k < 10 ? k : k - 10;
        b.SetPos(left + 30 + static_cast<float>(col) * 58.0f, T - 295 - static_cast<float>(row) * 60.0f, 0,
                 FALSE);
    }
    InitBox(m_btnRun, IDC_IPERF_RUN, 0, T - 430, 220, 56, 20);
    m_btnRun.SetCaption(u"Run Tests", FALSE, nullptr);
    m_btnRun.SetCaptionAlign(5, 0, 0);
    Frame(480);
    return TRUE;
}

// The two buttons act as a pair: state 1 marks the chosen protocol and 0 the other, both derived
// from m_bUdpTest alone.
void CPanelSettingIperfClient::UpdateProtocolButtons() {
    m_btnTcp.SetState(m_bUdpTest ? 0 : 1, FALSE);
    m_btnUdp.SetState(m_bUdpTest ? 1 : 0, FALSE);
}

// Brings the page in line with the address held by the adapter. It has to follow each change of
// that address, because the box, placeholder, backspace key and run button are all derived from it
// here.
void CPanelSettingIperfClient::UpdateAddress() {
    CCarplayAdapter* a = Adapter();
    const WCHAR* text = a->GetSessionAddressText();
    const std::u16string s = text ? text : u"";
    // A long address keeps its tail, so the character typed last stays visible. Only the caption
    // is cut; the adapter still holds the whole text.
    const std::u16string shown = s.size() > kShownChars ? s.substr(s.size() - kShownChars) : s;
    m_boxAddress.SetCaption(shown.c_str(), FALSE, nullptr);
    m_lblPlaceholder.Show(s.empty(), FALSE);
    m_btnBackspace.Show(!s.empty(), FALSE);
    // The run button follows the parser, so a half-typed address leaves it grey and disabled until
    // it is complete.
    const BOOL valid = a->ParseSessionAddress();
    m_btnRun.SetEnable(valid);
    m_btnRun.SetCaptionColor(valid ? kBlue : kDisabledGrey, valid ? kBlue : kDisabledGrey);
}

void CPanelSettingIperfClient::OnEnterPanel(int param, int type, CObjectGL* reference) {
    FadeInOnEnter(param, type, reference);
    UpdateProtocolButtons();
    UpdateAddress();
}

void CPanelSettingIperfClient::OnQuitPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnQuitPanel(param, type, reference);
    EndTestMode();
}

void CPanelSettingIperfClient::OnCarPlayMsg(int type, int) {
    if (type == 2) UpdateAddress();
}

// Edits go to the adapter first and UpdateAddress() then reads them back. KeyChar() gives 0 for an
// id outside the keypad, which makes that branch false and lets the remaining ids be tested. The
// click sound is played only for an id that was handled; both early returns skip it.
void CPanelSettingIperfClient::HandleControlMSG(int idControl, int wMsg, int wPara, void*) {
    DebugPrintf(u"MSG:[CPanelSettingIperfClient::HandleControlMSG] idControl:%d wMsg:%d wPara:%d\r\n",
                idControl, wMsg, wPara);
    CCarplayAdapter* a = Adapter();
    if (idControl == IDC_IPERF_BACK) {
        SwitchToSub(SETTING_PAGE_FACTORY);
    } else if (const WCHAR ch = KeyChar(idControl)) {
        a->AppendSessionAddressChar(ch);
        UpdateAddress();
    } else if (idControl == IDC_IPERF_BACKSPACE) {
        a->EraseSessionAddress(1);
        UpdateAddress();
    } else if (idControl == IDC_IPERF_TCP || idControl == IDC_IPERF_UDP) {
        m_bUdpTest = idControl == IDC_IPERF_UDP;
        UpdateProtocolButtons();
    } else if (idControl == IDC_IPERF_RUN) {
        // The run pages need an address that parsed; the button is disabled otherwise.
        if (!a->ParseSessionAddress()) return;
        SwitchToSub(m_bUdpTest ? SETTING_PAGE_IPERF_UDP : SETTING_PAGE_IPERF_TCP);
    } else {
        return;
    }
    PlaySoundEffect(0);
}

void CPanelSettingIperfClient::Render() {
    if (!BeginRender()) return;
    DrawAll({&m_lblTitle, &m_lblHint, &m_btnBack, &m_btnTcp, &m_btnUdp, &m_lblAddress, &m_boxAddress,
             &m_lblPlaceholder, &m_btnBackspace, &m_lblPort, &m_boxPort, &m_btnRun});
    const float a = GetAlpha();
    // The keys are drawn apart from the list because they live in an array; like the other
    // controls they need the page's alpha set before each draw.
    for (CButtonGL& k : m_keys) {
        k.SetAlpha(a, FALSE);
        k.Render();
    }
    EndRender();
}

// ---- run pages ---------------------------------------------------------------------------------------

CIperfRunPage::CIperfRunPage(int index, int runs, int consoleLines, float consoleGrey)
    : CIperfPage(index), m_nRuns(runs), m_nConsoleLines(consoleLines), m_fConsoleGrey(consoleGrey) {
    // A page with a single run is the TCP page and takes slot 0; any other count takes slot 1.
    // TimerProc() maps the timer ids to the same slots, so the two places must agree.
    g_runPages[runs == 1 ? 0 : 1] = this;
}

// The timer is stopped and the slot emptied, so that a tick already waiting in the message queue
// finds null instead of a destroyed page. The slot is cleared only if it still points to this
// page.
CIperfRunPage::~CIperfRunPage() {
    StopTimer();
    for (CIperfRunPage*& p : g_runPages)
        if (p == this) p = nullptr;
}

// Builds both kinds of run page from m_nRuns: one run gives the TCP texts and one result row,
// otherwise there is a row for each UDP rate. The tables here hold three rates, so m_nRuns must
// not exceed 3.
BOOL CIperfRunPage::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                               HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    const int cw = ContentWidth();
    const float left = -static_cast<float>(cw) / 2 + 20.0f, T = Top();
    const int w = cw - 40;
    const bool tcp = m_nRuns == 1;
    InitHeader(u"Iperf Client Test", tcp ? u"TCP Performance." : u"UDP Performance.");
    InitText(m_lblCommandHeading, tcp ? u"TCP CLIENT COMMAND" : u"UDP CLIENT COMMAND", 17, left, T - 110, w);
    InitBox(m_boxCommand, 0, 0, T - 160, w, 64, 14);
    InitText(m_lblResultsHeading, tcp ? u"BANDWIDTH RESULTS" : u"UDP RESULTS", 17, left, T - 215, w);
    static const WCHAR* const kRates[3] = {u"50 Mbps", u"100 Mbps", u"150 Mbps"};
    // y runs down the page and the parts below the rows follow it. With one row it ends at T - 391
    // and the frame is 391 + 520 + 20 = 931 high; with three rows it ends at T - 483 and the frame
    // is 1023 high.
    float y = T - 255;
    for (int r = 0; r < m_nRuns; ++r) {
        InitText(m_lblRate[r], tcp ? u"Bandwidth" : kRates[r], 15, left, y, 120);
        InitBox(m_boxResult[r], 0, left + 130 + static_cast<float>(w - 130) / 2, y, w - 130, 40, 13);
        m_boxResult[r].SetEnable(FALSE);
        y -= 46;
    }
    InitBox(m_boxNote, 0, 0, y - 30, w, 72, 13);
    y -= 90;
    InitText(m_lblConsoleHeading, u"CONSOLE OUTPUT", 17, left, y, w);
    InitBox(m_boxConsole, 0, 0, y - 40 - 240, w, 480, 12);
    Frame(static_cast<int>(T - (y - 40 - 480)) + 20);
    return TRUE;
}

// Shows the command that matches the coming run; a null rate means TCP, while a rate such as 50m
// gives the UDP form ending in -b 50m. The text is for display, as the test itself is started
// through the adapter. If the address does not parse, the captions stay as they were.
void CIperfRunPage::UpdateCommandText(const WCHAR* rate) {
    CCarplayAdapter* a = Adapter();
    if (!a->ParseSessionAddress()) return;
    const WCHAR* address = a->GetSessionAddressText() ? a->GetSessionAddressText() : u"";
    const WORD family = a->GetSessionAddressFamily();
    WCHAR command[260], note[260];
    const WCHAR* kind = rate ? u"UDP" : u"TCP";
    // 2 and 23 are the Winsock values of AF_INET and AF_INET6. The IPv6 commands differ only by
    // -V, which makes iperf use IPv6.
    if (family == 2 || family == 23) {
        if (rate)
            swprintf_s16(command, 260,
                         family == 2 ? u"iperf -p 5001 -l 1448 -w 128k -i 1.0 -u -c\n%s -t 10.0 -b %s"
                                     : u"iperf -p 5001 -l 1448 -w 128k -i 1.0 -u -V -c\n%s -t 10.0 -b %s",
                         address, rate);
        else
            swprintf_s16(command, 260,
                         family == 2 ? u"iperf -p 5001 -l 128k -w 128k -i 1.0 -c\n%s -t 10.0"
                                     : u"iperf -p 5001 -l 128k -w 128k -i 1.0 -V -c\n%s -t 10.0",
                         address);
        swprintf_s16(
            note, 260,
            u"Make sure the device responds to ping at\n%s\nand that a %s Iperf(2.0.5) server is running "
            u"on port 5001",
            address, kind);
    } else {
        swprintf_s16(command, 260, u"The IP address is error!");
        // note is not initialised, so it has to be made an empty string before it is passed to
        // SetCaption() below.
        note[0] = 0;
    }
    m_boxCommand.SetCaption(command, FALSE, nullptr);
    m_boxNote.SetCaption(note, FALSE, nullptr);
}

// A timer callback carries no pointer of its own, so the page is looked up by timer id. The second
// half of the test matters because any unknown id would otherwise end up at slot 1.
void CIperfRunPage::TimerProc(HWND, UINT, UINT_PTR id, DWORD) {
    CIperfRunPage* page = g_runPages[id == kTimerTcp ? 0 : 1];
    if (page && (id == kTimerTcp || id == kTimerUdp)) page->OnTestTimer();
}

// Replaces a running timer, so a page has at most one. SetTimer() repeats until it is killed: the
// TCP page stops it at each tick, while the UDP page lets it run on to pace its three tests.
void CIperfRunPage::StartTimer(DWORD ms) {
    StopTimer();
    if (!m_hWnd) return;
    m_bTimer = SetTimer(m_hWnd, m_nRuns == 1 ? kTimerTcp : kTimerUdp, ms, &TimerProc) != 0;
}

void CIperfRunPage::StopTimer() {
    if (m_bTimer && m_hWnd) KillTimer(m_hWnd, m_nRuns == 1 ? kTimerTcp : kTimerUdp);
    m_bTimer = 0;
}

// Stores the text for Render() to put into the box. A real result is black on an enabled box;
// progress and timeout texts are white on a disabled one.
void CIperfRunPage::ShowRow(int row, const WCHAR* text, BOOL result) {
    m_strResult[row] = text;
    m_boxResult[row].SetCaptionColor(result ? kBlack : kWhite, result ? kBlack : kWhite);
    m_boxResult[row].SetEnable(result);
}

void CIperfRunPage::OnQuitPanel(int param, int type, CObjectGL* reference) {
    // Leaving ends the run window: nothing due fires into a page that is not shown.
    m_bRunning = 0;
    StopTimer();
    CPanelGL::OnQuitPanel(param, type, reference);
    EndTestMode();
}

void CIperfRunPage::HandleControlMSG(int idControl, int wMsg, int wPara, void*) {
    DebugPrintf(u"MSG:[%s::HandleControlMSG] idControl:%d wMsg:%d wPara:%d\r\n", Name(), idControl, wMsg,
                wPara);
    if (idControl != IDC_IPERF_BACK) return;
    SwitchToSub(SETTING_PAGE_IPERF_CLIENT);
    PlaySoundEffect(0);
}

void CIperfRunPage::OnCarPlayMsg(int type, int) {
    // Output and results count only while a run is open, so messages that come before the start or
    // after the page has finished change nothing.
    if (!m_bRunning) return;
    if (type == 12) {
        const CWString output = Adapter()->GetIperfOutput();
        const std::u16string text = output.GetText() ? output.GetText() : u"";
        // The first lines only: the console box holds no more.
        size_t at = 0;
        int lines = 0;
        // Finds the line break at which to cut. With a limit of 2 and the text "a\nb\nc" it stops
        // at index 3 and keeps "a\nb"; with "a\nb" the search runs out first and the text stays
        // whole. The whole output is fetched each time and replaces m_strConsole instead of being
        // added to it.
        while (lines < m_nConsoleLines && (at = text.find(u'\n', at + 1)) != std::u16string::npos)
            ++lines;
        m_strConsole = lines < m_nConsoleLines || at == std::u16string::npos ? text : text.substr(0, at);
    } else if (type == 13) {
        const CWString result = Adapter()->GetIperfResult();
        OnResult(result.GetText() ? result.GetText() : u"");
    }
}

void CIperfRunPage::Render() {
    if (!BeginRender()) return;
    // Results reach the boxes here and not when they arrive, so ShowRow() only has to store the
    // string.
    for (int r = 0; r < m_nRuns; ++r)
        m_boxResult[r].SetCaption(m_strResult[r].c_str(), TRUE, nullptr);
    DrawAll({&m_lblTitle, &m_lblHint, &m_btnBack, &m_lblCommandHeading, &m_boxCommand, &m_lblResultsHeading,
             &m_boxNote, &m_lblConsoleHeading, &m_boxConsole});
    const float a = GetAlpha();
    for (int r = 0; r < m_nRuns; ++r) {
        for (CButtonGL* b : {&m_lblRate[r], &m_boxResult[r]}) {
            b->SetAlpha(a, FALSE);
            b->Render();
        }
    }
    CTextGL* t = GetTextObject();
    if (t && t->IsReady() && !m_strConsole.empty()) {
        SIZE box{};
        m_boxConsole.GetSize(&box);
        // The text object is the one the labels draw with, so parent, scale, position and colour
        // are all set anew for the console. The text is drawn last to lie on top of its box and
        // starts 14 inside the upper left corner.
        t->SetParent(this);
        t->SetTextScale(0.34375f, 0.34375f);
        t->SetText(m_strConsole.c_str());
        t->SetPos(m_boxConsole.GetOriginX() - static_cast<float>(box.cx) / 2 + 14.0f,
                  m_boxConsole.GetOriginY() + static_cast<float>(box.cy) / 2 - 14.0f, 0.0f, FALSE);
        const GLfloat c[4] = {m_fConsoleGrey, m_fConsoleGrey, m_fConsoleGrey, 1};
        t->SetColor(c, FALSE);
        t->SetAlpha(a, FALSE);
        t->Render();
    }
    EndRender();
}

// ---- TCP -----------------------------------------------------------------------------------------------

void CPanelSettingIperfTCPClient::OnEnterPanel(int param, int type, CObjectGL* reference) {
    FadeInOnEnter(param, type, reference);
    StopTimer(); // a timer of an earlier visit ends here
    m_bRunning = 0;
    UpdateCommandText(nullptr);
    m_strConsole.clear();
    ShowRow(0, u"Testing..", FALSE);
    Adapter()->ClearIperfOutput();
    m_bWaitingResult = 0;
    // The test does not start on entry: the first tick starts it after kStartDelayMs, and until
    // then the page can be left without a client having been started.
    StartTimer(kStartDelayMs);
}

// Serves two ticks in turn, told apart by m_bWaitingResult. The first ends the start delay and
// starts the client; the second comes only if no result stopped the timer within kRunWindowMs and
// marks the run as timed out.
void CPanelSettingIperfTCPClient::OnTestTimer() {
    StopTimer();
    if (!m_bWaitingResult) {
        m_bWaitingResult = 1;
        StartTimer(kRunWindowMs);
        // Set before the client starts, because OnCarPlayMsg() drops output and results while this
        // is 0.
        m_bRunning = 1;
        UpdateCommandText(nullptr); // parsed again right before the start
        Adapter()->StartIperfTcpClient();
        return;
    }
    m_bWaitingResult = 0;
    ShowRow(0, u"Timed Out", FALSE);
    m_bRunning = 0;
}

void CPanelSettingIperfTCPClient::OnResult(const std::u16string& text) {
    // Without this the tick for the run window would still come and, with m_bWaitingResult
    // cleared, start a second test.
    StopTimer();
    m_bWaitingResult = 0;
    ShowRow(0, text.c_str(), TRUE);
    m_bRunning = 0;
}

// ---- UDP -----------------------------------------------------------------------------------------------

const WCHAR* CPanelSettingIperfUDPClient::Rate(int run) {
    // Entry r belongs to result row r, whose label comes from the table in
    // CIperfRunPage::Initialize(), so both tables must keep the same order.
    static const WCHAR* const kRates[3] = {u"50m", u"100m", u"150m"};
    return run >= 0 && run < 3 ? kRates[run] : u"";
}

void CPanelSettingIperfUDPClient::OnEnterPanel(int param, int type, CObjectGL* reference) {
    FadeInOnEnter(param, type, reference);
    StopTimer();
    m_bRunning = 0;
    UpdateCommandText(Rate(0));
    m_strConsole.clear();
    for (int r = 0; r < m_nRuns; ++r)
        ShowRow(r, u"", FALSE);
    Adapter()->ClearIperfOutput();
    m_iNextRun = 0;
    // -1 means that no run waits for a result, since 0 is a valid row.
    m_iOpenRun = -1;
    StartTimer(kStartDelayMs);
}

void CPanelSettingIperfUDPClient::StartRun(int run) {
    m_bRunning = 1;
    ShowRow(run, u"Testing..", FALSE);
    UpdateCommandText(Rate(run)); // each run shows its own command
    Adapter()->StartIperfUdpClient(Rate(run));
    m_iOpenRun = run;
    m_iNextRun = run + 1;
}

// One repeating timer paces the three runs, and m_iNextRun says what a tick means. At 0 it starts
// run 0; at 1 and 2 it closes the run before and starts the next; at 3 it closes run 2, stops the
// timer and ends the page's run state.
void CPanelSettingIperfUDPClient::OnTestTimer() {
    const int k = m_iNextRun;
    if (k == 0) {
        StartTimer(kRunWindowMs);
        StartRun(0);
        return;
    }
    // True only if the run started at the previous tick got no result; OnResult() sets m_iOpenRun
    // to -1, so a row with a result is not overwritten.
    if (m_iOpenRun >= 0 && m_iOpenRun == k - 1) {
        ShowRow(m_iOpenRun, u"Timed Out", FALSE);
        m_iOpenRun = -1;
    }
    if (k >= 1 && k <= 2) {
        StartRun(k);
        return;
    }
    m_iNextRun = 0;
    StopTimer();
    m_bRunning = 0;
}

void CPanelSettingIperfUDPClient::OnResult(const std::u16string& text) {
    // A result belongs to the run still waiting for one; one that comes after its run timed out
    // has no row of its own left and is not written over another run's.
    if (m_iOpenRun < 0) {
        DebugPrintf(
            u"WAR:[CPanelSettingIperfUDPClient::OnResult]: a result after its run ended, dropped\r\n");
        return;
    }
    ShowRow(m_iOpenRun, text.c_str(), TRUE);
    // The timer is left running, so after an early result the next run still waits for the tick
    // that ends the present window.
    m_iOpenRun = -1;
}

/*
 * Runs the page shown during phone calls, with room for two calls at once. SetCallCount and
 * SetCallStatus bring in the state of the calls and fill the two slots; SelectCallIndex then picks
 * the slot on show and sets the buttons to suit its state. Key presses arrive in HandleControlMSG,
 * which mostly sends Bluetooth commands and leaves the slots to be changed by the next status
 * record. Render draws the selected slot's texts, or the keypad in their place. Initialize has to
 * run first, since it builds the buttons and sets the starting selection.
 */
#include "bluetooth/PanelBluetoothTalking.h"

#include "bluetooth/BtAdapter.h"
#include "bluetooth/BtPageSettings.h"
#include "core/AppConfigProxy.h"
#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "gl/CentredText.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "home/SmartBar.h"
#include "platform/Format.h"
#include "platform/Text.h"

namespace {

constexpr int kTexPanel = 65;
constexpr int kTexCall = 1115, kTexCallPressed = 1116;
constexpr int kTexTool = 1113, kTexToolPressed = 1114;
constexpr int kTexHangup = 1117, kTexHangupPressed = 1118;
constexpr int kTexKey = 1119;
constexpr int kIconKeypad = 1110, kIconUnit = 1106, kIconPhone = 1107, kIconMicOn = 1111, kIconMicOff = 1112;
constexpr int kIconAnswer = 1108, kIconHangup = 1109;
constexpr UINT kTextCall = 126, kTextUnknown = 239;
const WCHAR kManosLibres[] = u"Manos\r\n libres";
const WCHAR kMudo[] = u"Mudo";
const WCHAR kColgar[] = u"Colgar";
// The keypad in its grid order; control ids 519-527 are '1'-'9', 528 '0', 529 '*', 530 '#'.
const WCHAR kKeyChars[12] = {u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u'*', u'0', u'#'};

// Needed because the grid order differs from the id order: the star comes before the zero on
// screen but after it in the ids. '5' gives IDC_TALK_DTMF_1 + 4; any character other than a digit
// or the star gets the hash id.
int KeyId(WCHAR c) {
    if (c >= u'1' && c <= u'9') return IDC_TALK_DTMF_1 + (c - u'1');
    return c == u'0' ? IDC_TALK_DTMF_0 : c == u'*' ? IDC_TALK_DTMF_STAR : IDC_TALK_DTMF_HASH;
}

constexpr auto Tex = &SkinTexture;

} // namespace

// BT_CALL_OTHER marks the slot as unused, which SetCallStatus tests when a single call is left. A
// startTime of 0 means the clock has not started, so the next active record can stamp it.
void CallSlot::Clear() {
    state = BT_CALL_OTHER;
    stateText.Free();
    name.Free();
    number.Free();
    startTime = 0;
    active = 0;
}

CPanelBluetoothTalking::CPanelBluetoothTalking() = default;

CPanelBluetoothTalking::~CPanelBluetoothTalking() {
    for (CallSlot& s : m_slots)
        s.Clear();
    m_strDtmf.Free();
    m_strMuteCaption.Free();
    m_strVisibleDtmf.Free();
}

// The panel's own settings come first, then the Bluetooth page's store. Without either, every
// setting reads as 0.
DWORD CPanelBluetoothTalking::Word(int index) const {
    CSettingsStore* s = m_pSettings ? m_pSettings : BtPageSettingsStore();
    return s ? s->GetWord(index) : 0;
}

int CPanelBluetoothTalking::Language() const {
    return static_cast<int>(Word(Settings::idLanguage));
}

// The button is given the address of the icon, so the icon must live as long as the button.
// SetMicMuted and SetAudioTransferMode later change the picture by initializing the same icon
// object again.
void CPanelBluetoothTalking::SetIcon(CButtonGL& button, CImageGL& icon, int texture) {
    icon.Initialize(0, &button, Tex(m_pSkin, texture), nullptr, FALSE);
    button.SetIcon(&icon, nullptr, 0.0f, 0.0f);
}

BOOL CPanelBluetoothTalking::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                        HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance,
                                        LPWSTR lpCmdLine, int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    const int W = ScreenMetrics::Width(), H = ScreenMetrics::Height();
    const float sx = ScreenMetrics::ScaleX(), sy = ScreenMetrics::ScaleY();
    SetSizeWH(W, H, FALSE);
    ShowStatusBar(TRUE);
    static const GLfloat kWhite[4] = {1, 1, 1, 1};
    const int lang = Language();

    // Positions and sizes are in design units and scaled here; sizes are cut to whole pixels, so a
    // width of 140 at a scale of 1.28 becomes 179. The caption settings are defaults that the code
    // below overrides for some buttons.
    auto make = [&](CButtonGL& b, int cid, int normal, int pressed, float x, float y, float w, float h) {
        b.Initialize(cid, this, Tex(skin, normal), nullptr, Tex(skin, pressed), nullptr, Tex(skin, pressed),
                     nullptr, nullptr, nullptr);
        b.SetSizeWH(static_cast<int>(w * sx), static_cast<int>(h * sy), FALSE);
        b.SetPos(x * sx, y * sy, 0.0f, FALSE);
        b.SetCaptionColor(kWhite, kWhite);
        b.SetCaptionSize(16, 16);
        b.SetSubCaptionSize(12);
        b.SetCaptionAlign(1, 65.0f, 0.0f);
        b.SetNotify(PanelOnNotify, this);
    };
    // Call buttons in the top corners, the call's texts in the middle, the tools along the bottom;
    // the keypad's display stands between the call buttons and its keys below it.
    make(m_btnCall1, IDC_TALK_CALL1, kTexCall, kTexCallPressed, -305, 170, 170, 50);
    make(m_btnCall2, IDC_TALK_CALL2, kTexCall, kTexCallPressed, 305, 170, 170, 50);
    WCHAR caption[64];
    for (int i = 0; i < 2; ++i) {
        CButtonGL& b = i ? m_btnCall2 : m_btnCall1;
        swprintf_s16(caption, 64, i ? u"%s 2" : u"%s 1", GetResourceStringOr(kTextCall, u"Call "));
        b.SetCaption(lang == LANGUAGE_RUSSIAN ? u"" : caption, FALSE, nullptr);
        b.SetCaptionAlign(5, 0.0f, 0.0f);
        b.SetCaptionSize(22, 22);
    }
    const float row = -168, w = 140, h = 72;
    make(m_btnKeypad, IDC_TALK_KEYPAD, kTexTool, kTexToolPressed, -310, row, w, h);
    make(m_btnHandsFree, IDC_TALK_HANDSFREE, kTexTool, kTexToolPressed, -155, row, w, h);
    make(m_btnMute, IDC_TALK_MUTE, kTexTool, kTexToolPressed, 0, row, w, h);
    // The answer and hang-up buttons of both calls occupy the same two places. That works because
    // Render draws one pair only and SelectCallIndex lets only the selected pair send
    // notifications.
    make(m_btnAnswer1, IDC_TALK_ANSWER1, kTexCall, kTexCallPressed, 155, row, w, h);
    make(m_btnHangup1, IDC_TALK_HANGUP1, kTexHangup, kTexHangupPressed, 310, row, w, h);
    make(m_btnAnswer2, IDC_TALK_ANSWER2, kTexCall, kTexCallPressed, 155, row, w, h);
    make(m_btnHangup2, IDC_TALK_HANGUP2, kTexHangup, kTexHangupPressed, 310, row, w, h);
    SetIcon(m_btnKeypad, m_icoKeypad, kIconKeypad);
    SetIcon(m_btnHandsFree, m_icoHandsFree, kIconUnit);
    SetIcon(m_btnMute, m_icoMute, kIconMicOn);
    SetIcon(m_btnAnswer1, m_icoAnswer1, kIconAnswer);
    SetIcon(m_btnHangup1, m_icoHangup1, kIconHangup);
    SetIcon(m_btnAnswer2, m_icoAnswer2, kIconAnswer);
    SetIcon(m_btnHangup2, m_icoHangup2, kIconHangup);
    if (lang == LANGUAGE_SPANISH) {
        m_btnHandsFree.SetCaption(kManosLibres, FALSE, nullptr);
        m_btnMute.SetCaption(kMudo, FALSE, nullptr);
        m_btnHangup1.SetCaption(kColgar, FALSE, nullptr);
        m_btnHangup2.SetCaption(kColgar, FALSE, nullptr);
    } else if (lang == LANGUAGE_TURKISH) {
        m_btnHandsFree.SetCaptionAlign(1, 79.0f, 0.0f);
        m_btnMute.SetCaptionAlign(1, 75.0f, 0.0f);
        m_strMuteCaption.Assign(u"\n");
        m_btnMute.SetCaption(m_strMuteCaption.GetText(), FALSE, nullptr);
    }

    // The keypad: a 3 x 4 grid sized from the screen height between the display and the tool
    // row, its keys tall enough for their digits with a margin above and below.
    const float keyH = static_cast<float>(H) * 0.1333f, pitchY = static_cast<float>(H) * 0.1417f;
    const float keyW = 130.0f * sx, pitchX = 145.0f * sx, topRowY = 108.0f * sy;
    // Control id 0 and no textures: this button only serves to show the typed digits as text.
    m_btnDtmfDisplay.Initialize(0, this, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    m_btnDtmfDisplay.ShowBackground(FALSE);
    m_btnDtmfDisplay.SetSizeWH(static_cast<int>(420 * sx), static_cast<int>(50 * sy), FALSE);
    m_btnDtmfDisplay.SetPos(0.0f, 170.0f * sy, 0.0f, FALSE);
    m_btnDtmfDisplay.SetCaptionSize(32, 32);
    m_btnDtmfDisplay.SetSubCaptionSize(25);
    m_btnDtmfDisplay.SetCaptionAlign(5, 0.0f, 0.0f);
    m_btnDtmfDisplay.SetCaptionColor(kWhite, kWhite);
    for (int i = 0; i < 12; ++i) {
        CButtonGL& k = m_btnKeys[i];
        // Index 9, the star, gives column -1 and row 3: the left end of the bottom row.
        const float x = static_cast<float>(i % 3 - 1) * pitchX;
        const float y = topRowY - pitchY * static_cast<float>(i / 3);
        k.Initialize(KeyId(kKeyChars[i]), this, Tex(skin, kTexKey), nullptr, Tex(skin, kTexToolPressed),
                     nullptr, nullptr, nullptr, nullptr, nullptr);
        k.SetSizeWH(static_cast<int>(keyW), static_cast<int>(keyH), FALSE);
        k.SetPos(x, y, 0.0f, FALSE);
        const WCHAR text[2] = {kKeyChars[i], 0};
        k.SetCaption(text, FALSE, nullptr);
        k.SetCaptionSize(53, 53);
        k.SetSubCaptionSize(42);
        k.SetCaptionAlign(5, kKeyChars[i] == u'*' ? -6.0f : 0.0f, 0.0f);
        k.SetCaptionColor(kWhite, kWhite);
        k.SetNotify(PanelOnNotify, this);
    }
    for (CallSlot& s : m_slots)
        s.Clear();
    m_btnCall1.Show(FALSE, FALSE);
    m_btnCall2.Show(FALSE, FALSE);
    ShowKeypad(0);
    SelectCallIndex(0);
    // These two lines must follow SelectCallIndex(0), which sets the selection to 0 and turns
    // automatic selection off. A selection of -1 means that no call has been chosen yet; Render
    // and SetCallStatus then treat it as the first slot.
    m_bAutoSelect = 1;
    m_iSelectedCall = -1;
    return 1;
}

const WCHAR* CPanelBluetoothTalking::GetCallStateText(DWORD state) {
    switch (state) {
    case BT_CALL_ACTIVE:
        return GetResourceStringOr(210, u"Connected");
    case BT_CALL_HELD:
        return GetResourceStringOr(128, u"Hold");
    case BT_CALL_OUTGOING:
        return GetResourceStringOr(129, u"Dialing");
    case BT_CALL_INCOMING:
        return GetResourceStringOr(130, u"Incoming Call");
    case BT_CALL_WAITING:
        return GetResourceStringOr(131, u"Waiting Call");
    default:
        return nullptr;
    }
}

// The two call buttons appear only when there is something to switch between. A count of 0 ends
// the session: the slots are cleared, so the next call starts its clock afresh, and the page goes
// back to the previous panel. It does so only if this page is the current one, so that another
// page is not replaced under the user.
void CPanelBluetoothTalking::SetCallCount(int n) {
    m_iCallCount = n;
    m_btnCall1.Show(n > 1, FALSE);
    m_btnCall2.Show(n > 1, FALSE);
    if (n != 0) return;
    m_iSelectedCall = 0;
    // Only the flag is reset here; ShowKeypad(0), which OnQuitPanel calls, also drops the digits
    // and hides the keys.
    m_bKeypadShown = 0;
    for (CallSlot& s : m_slots)
        s.Clear();
    if (Word(Settings::idCurPanel) == PANEL_ID_BLUETOOTH_TALKING) {
        const int prev = GetPrevPanel();
        SwitchPage(static_cast<int>(GET_PANEL_CLASS_ID(prev)), static_cast<int>(GET_PANEL_PAGE_ID(prev)), 0,
                   GetPrevPanelParam(), nullptr, 0);
    }
}

// Copies one call's record into its slot and then refreshes the buttons through SelectCallIndex.
// Index 0 goes to the first slot and any other index to the second. A null record is ignored. A
// name that is empty or merely repeats the number is shown as unknown, so the number does not
// appear twice.
void CPanelBluetoothTalking::SetCallStatus(BtCallRecord* r) {
    if (!r) return;
    const int slot = r->index == 0 ? 0 : 1;
    CallSlot& s = m_slots[slot];
    if (!r->name[0] || wcscmp16(r->name, r->number) == 0)
        s.name.Assign(GetResourceStringOr(kTextUnknown, u"Unknown Contact"));
    else
        s.name.Assign(r->name);
    s.number.Assign(r->number);
    s.stateText.Assign(GetCallStateText(r->state));
    s.state = r->state;
    s.active = r->state == BT_CALL_ACTIVE;
    // Stamped only on the first active record. A call that goes on hold and comes back keeps its
    // start time, so its duration includes the time on hold.
    if (r->state == BT_CALL_ACTIVE && s.startTime == 0) s.startTime = GetTickCount();
    if (m_iCallCount > 1) {
        int show = m_iSelectedCall < 0 ? 0 : m_iSelectedCall;
        // A newly arriving call may take over the display, but only while m_bAutoSelect is set.
        // SelectCallIndex clears that flag, so later records refresh the buttons without moving
        // the selection.
        if (m_bAutoSelect && (r->state == BT_CALL_INCOMING || (r->state == BT_CALL_WAITING && r->index >= 1)))
            show = slot;
        SelectCallIndex(show);
    } else if (m_iCallCount == 1) {
        SelectCallIndex(m_slots[1].state != BT_CALL_OTHER ? 1 : 0);
        // Set again after SelectCallIndex has cleared it, so that with one call left the next
        // arriving call can come to the front.
        m_bAutoSelect = 1;
    }
}

// Makes one slot the call on show. An index outside 0 and 1 changes nothing. It always ends
// automatic selection, so callers that want to keep it must set m_bAutoSelect again afterwards.
void CPanelBluetoothTalking::SelectCallIndex(int i) {
    DebugPrintf(u"SelectCallIndex dwIndex:%d\r\n", i);
    if (i < 0 || i > 1) return;
    m_iSelectedCall = i;
    m_bAutoSelect = 0;
    m_btnCall1.SetState(i == 0 ? 2 : 0, FALSE);
    m_btnCall2.SetState(i == 1 ? 2 : 0, FALSE);
    // Both pairs lie on the same spot, so without this a press could also reach the pair that is
    // not drawn.
    m_btnAnswer1.EnableNotify(i == 0);
    m_btnHangup1.EnableNotify(i == 0);
    m_btnAnswer2.EnableNotify(i == 1);
    m_btnHangup2.EnableNotify(i == 1);
    // The state decides which tools make sense. An incoming call leaves only answer and hang-up; a
    // waiting call adds hands-free and mute; an active call has a working keypad and no answer
    // button. In the remaining states, such as held or dialing, the keypad button is visible but
    // disabled.
    const DWORD s = m_slots[i].state;
    m_btnKeypad.SetEnable(s == BT_CALL_ACTIVE);
    m_btnKeypad.Show(s != BT_CALL_INCOMING && s != BT_CALL_WAITING, FALSE);
    m_btnHandsFree.Show(s != BT_CALL_INCOMING, FALSE);
    m_btnMute.Show(s != BT_CALL_INCOMING, FALSE);
    CButtonGL& answer = i == 0 ? m_btnAnswer1 : m_btnAnswer2;
    CButtonGL& hangup = i == 0 ? m_btnHangup1 : m_btnHangup2;
    answer.Show(s == BT_CALL_INCOMING || s == BT_CALL_WAITING, FALSE);
    hangup.Show(TRUE, FALSE);
}

// Changes only the look of the button; the mute command itself is sent from HandleControlMSG.
void CPanelBluetoothTalking::SetMicMuted(BOOL muted) {
    m_strMuteCaption.Assign(Language() == LANGUAGE_SPANISH ? kMudo : u"");
    m_btnMute.SetCaption(m_strMuteCaption.GetText() ? m_strMuteCaption.GetText() : u"", FALSE, nullptr);
    m_icoMute.Initialize(0, &m_btnMute, Tex(m_pSkin, muted ? kIconMicOff : kIconMicOn), nullptr, FALSE);
    m_iMuteIcon = muted ? kIconMicOff : kIconMicOn;
}

void CPanelBluetoothTalking::SetAudioTransferMode(BOOL onUnit) {
    // Compared with 1 rather than tested for truth: any other value, even a nonzero one, takes the
    // phone branch, where the mute button is disabled.
    if (onUnit == 1) {
        m_btnHandsFree.SetCaption(Language() == LANGUAGE_SPANISH ? kManosLibres : u"", FALSE, nullptr);
        m_icoHandsFree.Initialize(0, &m_btnHandsFree, Tex(m_pSkin, kIconUnit), nullptr, FALSE);
        m_iHandsFreeIcon = kIconUnit;
        m_btnMute.SetEnable(TRUE);
    } else {
        m_icoHandsFree.Initialize(0, &m_btnHandsFree, Tex(m_pSkin, kIconPhone), nullptr, FALSE);
        m_iHandsFreeIcon = kIconPhone;
        m_btnMute.SetEnable(FALSE);
    }
}

// Closing the keypad throws away the typed digits, so it opens empty the next time.
void CPanelBluetoothTalking::ShowKeypad(BOOL show) {
    m_bKeypadShown = show;
    if (!show) {
        m_strDtmf.Free();
        m_strVisibleDtmf.Free();
        m_btnDtmfDisplay.SetCaption(u"", FALSE, nullptr);
    }
    m_btnKeypad.SetState(show ? 2 : 0, FALSE);
    for (CButtonGL& k : m_btnKeys)
        k.Show(show, FALSE);
    m_btnDtmfDisplay.Show(show, FALSE);
}

const WCHAR* CPanelBluetoothTalking::VisibleDtmfText() const {
    return m_strVisibleDtmf.GetText() ? m_strVisibleDtmf.GetText() : u"";
}

void CPanelBluetoothTalking::SendDtmfKey(WCHAR key) {
    const WCHAR one[2] = {key, 0};
    m_strDtmf.Append(one);
    // The display's room grows with the screen: 11 characters at a width of 800, 14 at 1024. At
    // 800, a string of 13 is shown from offset 2, while m_strDtmf keeps all of it.
    const int max = ScreenMetrics::Width() * 11 / 800;
    const int len = m_strDtmf.GetLength();
    m_strVisibleDtmf.Assign(m_strDtmf.GetText() + (len > max ? len - max : 0));
    m_btnDtmfDisplay.SetCaption(VisibleDtmfText(), FALSE, nullptr);
    BT_DTMF(key);
}

// Acts on the control id alone and ignores the message and its parameters. Leaving the switch with
// break plays the click; returning skips it, as for an unknown id or a call that is already
// selected.
void CPanelBluetoothTalking::HandleControlMSG(int idControl, int, int, void*) {
    switch (idControl) {
    case IDC_TALK_DTMF_0:
        SendDtmfKey(u'0');
        break;
    case IDC_TALK_DTMF_STAR:
        SendDtmfKey(u'*');
        break;
    case IDC_TALK_DTMF_HASH:
        SendDtmfKey(u'#');
        break;
    case IDC_TALK_KEYPAD:
        ShowKeypad(!m_bKeypadShown);
        break;
    case IDC_TALK_ANSWER1:
        SendBluetoothCommand(4, 0);
        break;
    case IDC_TALK_HANGUP1:
        // The command depends on the situation: the first hang-up key looks at the number of
        // calls, the second at whether its own call is still unanswered.
        SendBluetoothCommand(4, m_iCallCount > 1 ? 6 : 2);
        break;
    case IDC_TALK_HANDSFREE:
        SendBluetoothCommand(4, 4);
        break;
    case IDC_TALK_ANSWER2:
        SendBluetoothCommand(4, 8);
        break;
    case IDC_TALK_HANGUP2:
        SendBluetoothCommand(
            4, m_slots[1].state == BT_CALL_INCOMING || m_slots[1].state == BT_CALL_WAITING ? 7 : 3);
        break;
    case IDC_TALK_CALL1:
    case IDC_TALK_CALL2: {
        const int want = idControl == IDC_TALK_CALL1 ? 0 : 1;
        if (m_iSelectedCall == want) return; // already shown: no click
        // Looks at the other slot: if its call is active, the command that the second answer key
        // sends goes out before the display changes. Otherwise only the selection moves.
        if (m_slots[1 - want].state == BT_CALL_ACTIVE) SendBluetoothCommand(4, 8);
        SelectCallIndex(want);
        break;
    }
    case IDC_TALK_MUTE:
        SendBluetoothCommand(4, 9);
        break;
    default:
        // Relies on nine consecutive ids, the reverse of KeyId: IDC_TALK_DTMF_1 + 4 sends '5'.
        if (idControl >= IDC_TALK_DTMF_1 && idControl < IDC_TALK_DTMF_1 + 9) {
            SendDtmfKey(static_cast<WCHAR>(u'1' + (idControl - IDC_TALK_DTMF_1)));
            break;
        }
        return;
    }
    PlaySoundEffect(0);
}

// With a nonzero type the page starts at an alpha of 0.1 and goes to full; with 0 it is opaque at
// once. The entry time is kept for the one-second wait in Render. If there is no call, the page
// hands over to the home page straight away.
void CPanelBluetoothTalking::OnEnterPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnEnterPanel(param, type, reference);
    SetAlpha(type ? 0.1f : 1.0f, FALSE);
    if (type) SetAlpha(1.0f, TRUE);
    m_dwEnterTime = GetTickCount();
    if (m_pSmartBar && m_pSmartBar->m_bShown) m_pSmartBar->Show(0, 5000);
    if (m_iCallCount == 0) SwitchPage(UI_CLASS_HOME, -1, 0, 0, nullptr, 0);
}

void CPanelBluetoothTalking::OnQuitPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnQuitPanel(param, type, reference);
    SetAlpha(1.0f, FALSE);
    SetAlpha(0.0f, TRUE);
    ShowKeypad(0);
    // While a call goes on, the smart bar is brought up as the page is left; OnEnterPanel puts it
    // away again.
    if (m_iCallCount > 0 && m_pSmartBar && !m_pSmartBar->m_bShown) m_pSmartBar->Show(1, -1);
}

// Writes minutes and seconds of the selected call, or an empty text when no call is selected, the
// call is not active or its hang-up button is hidden. 125 seconds give "02:05"; there is no hours
// field, so 3700 seconds give "61:40".
void CPanelBluetoothTalking::GetDurationText(WCHAR* out, size_t cch) const {
    if (cch) out[0] = 0;
    if (m_iSelectedCall < 0) return;
    const CallSlot& s = m_slots[m_iSelectedCall];
    const CButtonGL& hangup = m_iSelectedCall == 0 ? m_btnHangup1 : m_btnHangup2;
    if (!s.active || !s.startTime || !hangup.IsShown()) return;
    // The unsigned subtraction stays right when the tick counter wraps around once during the
    // call.
    const DWORD secs = (GetTickCount() - s.startTime) / 1000;
    swprintf_s16(out, cch, u"%02d:%02d", static_cast<int>(secs / 60), static_cast<int>(secs % 60));
}

void CPanelBluetoothTalking::DrawCentredText(const WCHAR* text, float y, float scale, int maxWidth) {
    DrawCentredLine(m_pTextObject, this, text, y, scale, m_fAlpha, maxWidth);
}

void CPanelBluetoothTalking::Render() {
    if (!BeginRender()) return;
    const int W = ScreenMetrics::Width();
    const float sx = ScreenMetrics::ScaleX(), sy = ScreenMetrics::ScaleY();
    if (CTextureGL* bg = Tex(m_pSkin, kTexPanel)) {
        const GLfloat colour[4] = {1, 1, 1, m_fAlpha};
        DrawTextureNinePatch(bg, 0.0f, -20.0f * sy, static_cast<float>(W - 4), 400.0f * sy, 20.0f, colour,
                             TRUE, 8448.0f /* GL_MODULATE */, TRUE);
    }
    m_btnCall1.Render();
    m_btnCall2.Render();
    m_btnKeypad.Render();
    m_btnHandsFree.Render();
    m_btnMute.Render();
    // Uses <= 0 so that -1, no call chosen yet, also draws the first pair.
    if (m_iSelectedCall <= 0) {
        m_btnAnswer1.Render();
        m_btnHangup1.Render();
    } else {
        m_btnAnswer2.Render();
        m_btnHangup2.Render();
    }
    // The keypad takes the place of the call's texts. This early way out has to call EndRender
    // too, to match BeginRender.
    if (m_bKeypadShown) {
        for (CButtonGL& k : m_btnKeys)
            k.Render();
        m_btnDtmfDisplay.Render();
        RenderStatusBar(m_fAlpha);
        EndRender();
        return;
    }
    // The texts stand between the call buttons and the tool row, the duration clear of both.
    const CallSlot& s = m_slots[m_iSelectedCall < 0 ? 0 : m_iSelectedCall];
    // The smaller of the two scales keeps the text within its room on screens of other
    // proportions.
    const float scale = sx < sy ? sx : sy;
    DrawCentredText(s.stateText.GetText(), 135.0f * sy, 1.0f, 0);
    // Without a call, the audio hint appears only after the page has been open for more than a
    // second; until then the slot's name and number are drawn.
    if (m_iCallCount == 0 && GetTickCount() - m_dwEnterTime > 1000) {
        DrawCentredText(GetResourceStringOr(237, u"Streaming Audio From Phone..."), 85.0f * sy, scale,
                        W - 60);
        DrawCentredText(GetResourceStringOr(238, u"Press Hangup to Terminate"), 40.0f * sy, scale, W - 60);
    } else {
        DrawCentredText(s.name.GetText(), 85.0f * sy, scale, W - 60);
        DrawCentredText(s.number.GetText(), 40.0f * sy, scale, W - 60);
    }
    // Room enough for the longest value: the full range of the tick counter gives "71582:47".
    WCHAR duration[16];
    GetDurationText(duration, 16);
    DrawCentredText(duration, -15.0f * sy, 1.5f * scale, 0);
    RenderStatusBar(m_fAlpha);
    EndRender();
}

// The password page: its request, keypad, check, rest after wrong codes, timers and drawing.
#include "settings/PanelPassword.h"

#include "core/PanelId.h"
#include "core/RegistryKey.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "platform/Format.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "settings/PanelSettingWrapper.h"

// Asks for a four-digit code on a keypad page and calls the requester's callback when it matches
// the code kept in the registry. SetRequest must supply the callback and the texts first;
// OnEnterPanel then reports at once for a user already verified. Otherwise key presses come
// through HandleControlMSG to Input, which marks the boxes, checks at the fourth digit and starts
// a timer. OnTimer reports a right code and clears the entry in either case. Wrong codes in a row
// start a rest, held as a start tick and a length, that both Input and Render consult.
const PasswordCodeSetting kPasswordCodeSetting = {u"Software\\QUORELUI\\Password", u"Code", u"9517"};

// The timer callback gets no object pointer, so it finds the page here. Initialize sets it and the
// destructor clears it; the page initialized last receives the timers.
CPanelPassword* CPanelPassword::s_pThis = nullptr;

namespace {

constexpr int kTexBack = 12, kTexBackPressed = 95;
constexpr int kTexBox = 606, kTexKey = 609, kTexKeyPressed = 608;
constexpr UINT kTextTitle = 289, kTextRest = 290;
// Stands in the box in place of the typed digit.
const WCHAR kMask[] = u"*";

const GLfloat kWhite[4] = {1, 1, 1, 1};
const GLfloat kBlack[4] = {0, 0, 0, 1};
const GLfloat kLine[4] = {0.7421875f, 0.7421875f, 0.7421875f, 1};

float SX(float v) {
    return v * ScreenMetrics::ScaleX();
}
float SY(float v) {
    return v * ScreenMetrics::ScaleY();
}
constexpr auto Tex = &SkinTexture;

// Accepts exactly kDigits characters from 0 to 9. The length test comes before the character test,
// so a fifth character ends the loop at n = 4 with FALSE and nothing beyond it is read. A short
// string such as "123" passes the loop but fails at the end with n = 3, and null is refused.
bool IsCode(const WCHAR* s) {
    if (!s) return false;
    int n = 0;
    for (; s[n]; ++n)
        if (n >= CPanelPassword::kDigits || s[n] < u'0' || s[n] > u'9') return false;
    return n == CPanelPassword::kDigits;
}

// Digit positions of the keypad: "1".."5" above, "6".."9" and "0" below.
constexpr int kKeyX[5] = {-180, -90, 0, 90, 180};
constexpr int kBoxX[CPanelPassword::kDigits] = {-120, -40, 40, 120};

} // namespace

// Fills out with four digits and a terminator, so it needs room for five characters. If the value
// is missing, empty or malformed, the default is used and also written to the registry, where the
// next read finds it. A failed write does not matter to the caller, who gets the default anyway.
void ReadPasswordCode(WCHAR out[5]) {
    const PasswordCodeSetting& s = kPasswordCodeSetting;
    WCHAR stored[16] = {};
    CRegistryKey key;
    bool have = false;
    if (key.Open(HKEY_CURRENT_USER, s.key, KEY_READ)) {
        // An empty value counts as missing, so it brings the default without an error line.
        have = key.QueryString(s.value, stored, 16) && stored[0];
        key.Close();
    }
    const WCHAR* code = s.defaultCode;
    if (have && IsCode(stored)) {
        code = stored;
    } else {
        if (have)
            DebugPrintf(
                u"ERR:[ReadPasswordCode]: the stored code is not four digits; the default applies\r\n");
        // The first handle was opened for reading only, and the key may not exist yet, so writing
        // needs its own Create.
        CRegistryKey w;
        if (w.Create(HKEY_CURRENT_USER, s.key)) {
            w.SetString(s.value, s.defaultCode);
            w.Close();
        }
    }
    // The fifth pass writes the terminator. The copy is needed because code may point into the
    // local buffer.
    for (int i = 0; i < 5; ++i)
        out[i] = i < CPanelPassword::kDigits ? code[i] : 0;
}

// The code is read once, here. A later change in the registry does not reach this page; SetState
// with type 3 does.
CPanelPassword::CPanelPassword(int index) : CPanelSettingPage(index) {
    WCHAR code[5];
    ReadPasswordCode(code);
    m_strCode.Assign(code);
}

CPanelPassword::~CPanelPassword() {
    // Only the page that currently receives the timers stops them. An older page must not stop
    // those of the page that replaced it.
    if (s_pThis == this) {
        KillTimer(m_hWnd, TIMER_PASSWORD_OK);
        KillTimer(m_hWnd, TIMER_PASSWORD_FAIL);
        s_pThis = nullptr;
    }
}

BOOL CPanelPassword::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                                HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    const int W = ScreenMetrics::Width(), H = ScreenMetrics::Height();
    const int caption = static_cast<int>(SX(30));
    const int margin = static_cast<int>(SX(12));
    const int inner = InitFrame(H, FALSE) - 2 * margin;
    // Render needs this width again to find the left edge of the title lines.
    m_fInnerWidth = static_cast<float>(inner);
    // The ground's inside starts at the column's edge; its rim lies outside the screen.
    SetBackdrop(skin, 93.0f + 12.0f, 0.0f, static_cast<float>(W + 24), static_cast<float>(H + 24));

    m_btnBack.Initialize(IDC_PASSWORD_BACK, this, Tex(skin, kTexBack), nullptr, Tex(skin, kTexBackPressed),
                         nullptr, nullptr, nullptr, nullptr, nullptr);
    m_btnBack.SetScale(0.9f, 0.9f, 1.0f, FALSE);
    m_btnBack.SetHitScale(2.0f, 1.5f);
    // The origin is the middle of the page, so half the width and height less 40 scaled units puts
    // the button near the upper right corner.
    m_btnBack.SetPos(static_cast<float>(inner / 2) - SX(40), static_cast<float>(H / 2) - SY(40), 0.0f, FALSE);
    m_btnBack.SetNotify(PanelOnNotify, this);

    for (int i = 0; i < kDigits; ++i) {
        CButtonGL& b = m_btnBoxes[i];
        b.Initialize(0, this, Tex(skin, kTexBox), nullptr, Tex(skin, kTexBox), nullptr, nullptr, nullptr,
                     nullptr, nullptr);
        b.SetSizeWH(70, 70, FALSE);
        b.SetScale(ScreenMetrics::ScaleX(), ScreenMetrics::ScaleY(), 1.0f, FALSE);
        b.SetCaption(u"", FALSE, nullptr);
        b.SetCaptionAlign(5, 0, 0);
        b.SetCaptionColor(kWhite, kWhite);
        b.SetCaptionSize(caption, caption);
        b.SetSubCaptionSize(static_cast<int>(caption * 0.8f));
        b.SetEnable(FALSE); // shows, takes no touch
        b.SetPos(static_cast<float>(kBoxX[i]), 10.0f, 0.0f, FALSE);
    }
    for (int digit = 0; digit < 10; ++digit) {
        CButtonGL& k = m_btnKeys[digit];
        // The ids follow the digits without gaps, and HandleControlMSG relies on that to turn an
        // id back into a digit.
        k.Initialize(IDC_PASSWORD_KEY_0 + digit, this, Tex(skin, kTexKey), nullptr, Tex(skin, kTexKeyPressed),
                     nullptr, nullptr, nullptr, nullptr, nullptr);
        k.SetSizeWH(80, 80, FALSE);
        k.SetScale(ScreenMetrics::ScaleX(), ScreenMetrics::ScaleY(), 1.0f, FALSE);
        WCHAR text[8];
        swprintf_s16(text, 8, u"%u", static_cast<unsigned>(digit));
        k.SetCaption(text, FALSE, nullptr);
        k.SetCaptionAlign(5, 0, 0);
        k.SetCaptionColor(kBlack, kBlack);
        k.SetCaptionSize(caption, caption);
        k.SetSubCaptionSize(static_cast<int>(caption * 0.8f));
        // "1".."5" on the upper row, "6".."9" then "0" on the lower.
        const int slot = digit == 0 ? 9 : digit - 1;
        k.SetPos(static_cast<float>(kKeyX[slot % 5]), slot < 5 ? -80.0f : -170.0f, 0.0f, FALSE);
        k.SetNotify(PanelOnNotify, this);
    }
    // Set last, when the boxes that a timer would clear have been initialized.
    s_pThis = this;
    return TRUE;
}

// ---- requests -----------------------------------------------------------------------------------

void CPanelPassword::SetRequest(const PasswordBoxRequest* request) {
    // A null request leaves the earlier one in force.
    if (!request) return;
    m_idCaller = request->idCaller;
    m_pCallbackFunc = request->pfnResult;
    m_pUser = request->pUser;
    m_word4 = request->params[0];
    // These two parameters are pointers to text carried as integers, so the strings must be valid
    // during this call.
    m_strTitle.Assign(reinterpret_cast<const WCHAR*>(request->params[1]));
    m_strSubtitle.Assign(reinterpret_cast<const WCHAR*>(request->params[2]));
    m_word7 = request->params[3];
    // Zero counts as not given and becomes 5000.
    m_word8 = request->params[4] ? request->params[4] : 5000;
    m_wordLast = request->params[5];
    m_dwTick = GetTickCount();
    m_bShown = 1;
}

// Types 1 and 2 clear and set the verified flag. SetRequest does not touch that flag, so a
// verified user stays verified for the next request until type 1 arrives. Type 3 takes a pointer
// to a new code and changes only the copy in memory, not the registry; a null or malformed code
// leaves the old one in force.
void CPanelPassword::SetState(int type, LPARAM value) {
    switch (type) {
    case 1:
        m_bVerified = 0;
        break;
    case 2:
        m_bVerified = 1;
        break;
    case 3: {
        const auto* code = reinterpret_cast<const WCHAR*>(value);
        if (IsCode(code))
            m_strCode.Assign(code);
        else
            DebugPrintf(
                u"ERR:[CPanelPassword::SetState]: a code must be four digits; the code is unchanged\r\n");
        break;
    }
    default:
        break;
    }
}

void CPanelPassword::OnEnterPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnEnterPanel(param, type, reference);
    SetAlpha(0.1f, FALSE);
    SetAlpha(1.0f, TRUE);
    m_dwTick = GetTickCount();
    // A verified user passes straight through.
    if (m_bVerified && m_pCallbackFunc) Report();
}

void CPanelPassword::OnQuitPanel(int param, int type, CObjectGL* reference) {
    FadeOutOnQuit(param, type, reference);
}

// Calls the callback without testing it, so a caller must do that first, as OnEnterPanel and
// OnTimer do. The id and the user pointer go back just as SetRequest received them.
void CPanelPassword::Report() {
    m_pCallbackFunc(static_cast<int>(m_idCaller), NOTIFY_CLICK, 0, nullptr, m_pUser);
}

// ---- typing ---------------------------------------------------------------------------------------

DWORD CPanelPassword::RestLeft() const {
    // A length of zero means that no rest has been set.
    if (!m_dwRestMs) return 0;
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 0x20, so 32 ms have passed.
    const DWORD passed = GetTickCount() - m_dwRestStart;
    return passed >= m_dwRestMs ? 0 : m_dwRestMs - passed;
}

BOOL CPanelPassword::VerifyCode() const {
    // These lengths make the indexes 0 to 3 valid in both strings.
    if (m_strEntry.GetLength() < kDigits || m_strCode.GetLength() != kDigits) return FALSE;
    const WCHAR* a = m_strEntry.GetText();
    const WCHAR* b = m_strCode.GetText();
    // Every digit is compared, right or wrong, so the time taken tells nothing.
    int differ = 0;
    // XOR gives 0 for equal digits and OR keeps any difference: '1' against '3' leaves 2, and
    // later matches cannot remove it.
    for (int i = 0; i < kDigits; ++i)
        differ |= a[i] ^ b[i];
    return differ == 0;
}

void CPanelPassword::Input(WCHAR digit) {
    // A digit typed during the rest is dropped before it reaches the entry, so it is not counted
    // as part of a later code.
    if (RestLeft()) {
        DebugPrintf(u"MSG:[%s]: resting after wrong codes\r\n", u"CPanelPassword::Input");
        return;
    }
    const WCHAR one[2] = {digit, 0};
    m_strEntry.Append(one);
    DebugPrintf(u"MSG:[%s]: digit %d of the code\r\n", u"CPanelPassword::Input", m_strEntry.GetLength());
    const int n = m_strEntry.GetLength();
    // Between the fourth digit and the timer a further digit makes n = 5 and ends here. One entry
    // is thus checked once, and ClearEntry drops the surplus.
    if (n < 1 || n > kDigits) return;
    for (int i = 0; i < n; ++i)
        if (!m_bFilled[i]) {
            m_btnBoxes[i].SetCaption(kMask, FALSE, nullptr);
            m_bFilled[i] = 1;
        }
    if (n != kDigits) return;
    if (VerifyCode()) {
        // The flag takes effect at once and Render stops drawing the keypad, while the callback
        // waits kCheckMs for the timer. Success also ends the run of wrong codes and any rest.
        m_bVerified = 1;
        m_nWrong = 0;
        m_dwRestMs = 0;
        DebugPrintf(u"MSG:[%s]: Verify successfully.\r\n", u"CPanelPassword::Input");
        SetTimer(m_hWnd, TIMER_PASSWORD_OK, kCheckMs, &CPanelPassword::OnTimer);
        return;
    }
    // The count outlives ClearEntry and OnBack, so leaving the page and returning does not bring
    // new free tries.
    ++m_nWrong;
    if (m_nWrong >= kFreeTries) {
        // 30 s after the third wrong code, twice as long after each further one.
        DWORD rest = kFirstRestMs;
        // With five wrong codes the loop runs for i = 3 and 4 and turns 30 s into 60 and then 120
        // s. It stops once the longest rest is reached, so a high count cannot overflow the value,
        // and the next line trims what the last doubling put above the limit.
        for (int i = kFreeTries; i < m_nWrong && rest < kLongestRestMs; ++i)
            rest *= 2;
        m_dwRestMs = rest < kLongestRestMs ? rest : kLongestRestMs;
        m_dwRestStart = GetTickCount();
        DebugPrintf(u"WAR:[%s]: %d wrong codes in a row, the keypad rests %u s\r\n", u"CPanelPassword::Input",
                    m_nWrong, static_cast<unsigned>(m_dwRestMs / 1000));
    }
    // The full row of masks stays until this timer clears it, with or without a rest.
    SetTimer(m_hWnd, TIMER_PASSWORD_FAIL, kCheckMs, &CPanelPassword::OnTimer);
}

void CPanelPassword::OnTimer(HWND hWnd, UINT, UINT_PTR id, DWORD) {
    CPanelPassword* self = s_pThis;
    // A timer message can still arrive after the page is gone; the destructor has then set the
    // pointer to null.
    if (!self) return;
    if (id == TIMER_PASSWORD_OK) {
        // A window timer repeats until it is killed. It is stopped before the callback runs, so a
        // callback that takes long or handles messages does not get a second report.
        KillTimer(hWnd, TIMER_PASSWORD_OK);
        if (self->m_pCallbackFunc)
            self->Report();
        else
            DebugPrintf(u"ERR:m_pCallbackFunc is NULL!!!!\r\n");
        // The page is still used after the report, so the callback must not destroy it.
        self->ClearEntry();
    } else if (id == TIMER_PASSWORD_FAIL) {
        KillTimer(hWnd, TIMER_PASSWORD_FAIL);
        self->ClearEntry();
    }
}

void CPanelPassword::ClearEntry() {
    // Boxes are filled only while there is an entry, so an empty entry means there is nothing to
    // reset.
    if (m_strEntry.IsEmpty()) return;
    m_strEntry.Free();
    for (int i = 0; i < kDigits; ++i) {
        m_btnBoxes[i].SetCaption(u"", FALSE, nullptr);
        m_bFilled[i] = 0;
    }
}

// Going back does not call the callback, so the requester hears nothing of it. A running rest goes
// on.
void CPanelPassword::OnBack() {
    m_bShown = 0;
    ClearEntry();
    SwitchPage(UI_CLASS_SETTING, PANEL_PAGE_WRAPPER, 0, SETTING_PAGE_GENERAL, nullptr, 0);
}

void CPanelPassword::HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) {
    if (idControl >= IDC_PASSWORD_KEY_0 && idControl < IDC_PASSWORD_KEY_0 + 10) {
        // The offset from the first key's id is the digit: an offset of 7 gives u'7'.
        Input(static_cast<WCHAR>(u'0' + (idControl - IDC_PASSWORD_KEY_0)));
    } else if (idControl == IDC_PASSWORD_BACK) {
        OnBack();
        PlaySoundEffect(0);
    }
}

// ---- drawing and touches -----------------------------------------------------------------------

BOOL CPanelPassword::OnTouchDown(POINT pt) {
    BOOL handled = CPanelGL::OnTouchDown(pt);
    DebugPrintf(u"MSG:[%s]: x:%d\r\n", u"CPanelPassword::OnTouchDown", static_cast<int>(pt.x));
    return handled;
}

// The text object is shared, so scale, text, colour and alpha are set anew for each line. Null or
// empty text draws nothing, so a request may come without a subtitle. When centred is set, x is
// ignored.
void CPanelPassword::DrawLine(const WCHAR* text, float x, float y, float scale, BOOL centred) {
    CTextGL* t = GetTextObject();
    if (!t || !t->IsReady() || !text || !text[0]) return;
    t->SetParent(this);
    t->SetTextScale(scale, scale);
    t->SetText(text);
    int w = 0, h = 0;
    // Measured after scale and text are set, because the extent depends on them. A width of 101
    // then starts at -50, half of it left of the middle.
    t->GetTextExtent(&w, &h);
    t->SetPos(centred ? static_cast<float>(-w / 2) : x, y, 0.0f, FALSE);
    t->SetColor(kWhite, FALSE);
    t->SetAlpha(GetAlpha(), FALSE);
    t->SetLuminance(GetLuminance());
    t->Render();
}

void CPanelPassword::Render() {
    // When BeginRender refuses, EndRender is not called either.
    if (!BeginRender()) return;
    const float alpha = GetAlpha();
    DrawBackdrop();
    // A verified user sees just the backdrop, even while the callback is still to come.
    if (!m_bVerified) {
        const int W = ScreenMetrics::Width(), H = ScreenMetrics::Height();
        const float top = static_cast<float>(H) / 2;
        // The line takes the page's alpha in place of its own, so it fades with the rest.
        const GLfloat line[4] = {kLine[0], kLine[1], kLine[2], alpha};
        DrawColorRect(0.0f, top - SY(80), static_cast<float>(W - 196), 1.0f, line);
        const float left = SX(10) - m_fInnerWidth / 2;
        DrawLine(m_strTitle.GetText(), left, top - SY(6), 0.7f, FALSE);
        DrawLine(m_strSubtitle.GetText(), left, top - SY(44), 0.4f, FALSE);
        m_btnBack.SetAlpha(alpha, FALSE);
        m_btnBack.Render();
        // The title row says how long the keypad rests after wrong codes.
        if (const DWORD rest = RestLeft()) {
            WCHAR text[160];
            // Rounded up to whole seconds: 29001 ms shows 30 and 1 ms shows 1, so the count does
            // not reach 0 while keys are still refused.
            swprintf_s16(text, 160, GetResourceStringOr(kTextRest, u"Wrong code. Try again in %d s."),
                         static_cast<int>((rest + 999) / 1000));
            DrawLine(text, 0, SY(100) + SY(12), SX(22) / 32.0f, TRUE);
            SetRefreshInterval(500); // the count goes down
        } else {
            DrawLine(GetResourceStringOr(kTextTitle, u"Enter Password"), 0, SY(100) + SY(15), SX(30) / 32.0f,
                     TRUE);
        }
        for (CButtonGL& b : m_btnBoxes) {
            // Boxes and keys get the page's alpha on every drawing, otherwise they would not
            // follow its fade.
            b.SetAlpha(alpha, FALSE);
            b.Render();
        }
        for (CButtonGL& k : m_btnKeys) {
            k.SetAlpha(alpha, FALSE);
            k.Render();
        }
    }
    EndRender();
}

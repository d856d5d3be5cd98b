/*
 * Shows an on-screen hexadecimal keypad and collects up to twelve characters for the adapter.
 * Initialize lays out the keys from one table, whose ids later reach HandleControlMSG, where each
 * becomes a character, an erase or a store. The typed text is the only state that the input and
 * drawing paths share, and it reaches the adapter only at full length.
 */
#include "projection/PanelSetMAC.h"

#include "core/GlobalHelpers.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "platform/Log.h"
#include "projection/CarplayAdapter.h"

namespace {

constexpr int kTexKey = 521;
constexpr int kTexKeyPressed = 522;
constexpr float kKeyScale = 0.64f;
const GLfloat kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// A row's place in kKeys decides the key's position on screen, while its id decides what it types;
// reordering rows moves keys without changing their meaning.
struct KeyRow {
    int id;
    const WCHAR* caption;
};

// Two rows of nine: "0".."8", then "9", "A".."F", the erase key and OK.
constexpr KeyRow kKeys[CPanelSetMAC::kKeyCount] = {
    {1210, u"0"},
    {1211, u"1"},
    {1212, u"2"},
    {1213, u"3"},
    {1214, u"4"},
    {1215, u"5"},
    {1216, u"6"},
    {1217, u"7"},
    {1218, u"8"},
    {1219, u"9"},
    {1220, u"A"},
    {1221, u"B"},
    {1222, u"C"},
    {1223, u"D"},
    {1224, u"E"},
    {1225, u"F"},
    {IDC_SETMAC_BACK, u"\u2190"},
    {IDC_SETMAC_OK, u"OK"},
};

// The character a key types, 0 for a key that types none.
WCHAR CharOfKey(int id) {
    // Id 1213 gives '0' + 3, so '3'; id 1222 gives 'A' + 2, so 'C'. The erase and OK ids, 1229 and
    // 1232, lie outside both ranges and give 0.
    if (id >= IDC_SETMAC_DIGIT0 && id <= IDC_SETMAC_DIGIT0 + 9) return static_cast<WCHAR>(u'0' + id - 1210);
    if (id >= IDC_SETMAC_LETTERA && id <= IDC_SETMAC_LETTERA + 5) return static_cast<WCHAR>(u'A' + id - 1220);
    return 0;
}

// Sets every property it depends on, because the text object comes from outside the page and may
// carry other settings. Size, scale and text must be set before the extent is measured, or the
// centring would use the wrong width.
void DrawCentred(CTextGL* t, CObjectGL* parent, const WCHAR* text, float y, float alpha) {
    if (!t || !text) return;
    t->SetParent(parent);
    t->SetFontSize(32);
    t->SetTextScale(1.0f, 1.0f);
    t->SetText(text);
    int w = 0, h = 0;
    t->GetTextExtent(&w, &h);
    t->SetPos(static_cast<float>(-w / 2), y, 0.0f, FALSE);
    t->SetColor(kWhite, FALSE);
    t->SetAlpha(alpha, FALSE);
    t->Render();
}

} // namespace

CPanelSetMAC::CPanelSetMAC() = default;
// The adapter is borrowed, so it is not deleted here.
CPanelSetMAC::~CPanelSetMAC() = default;

BOOL CPanelSetMAC::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                              HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    ShowStatusBar(FALSE);
    if (!m_pAdapter) m_pAdapter = CCarplayAdapter::GetInstance();
    CTextureGL* normal = skin ? skin->GetTexture(kTexKey) : nullptr;
    CTextureGL* pressed = skin ? skin->GetTexture(kTexKeyPressed) : nullptr;
    // Nine columns share the width less 35 pixels: a width of 800 gives (800 - 35) / 9 = 85.
    const int step = (ScreenMetrics::Width() - 35) / 9;
    for (int i = 0; i < kKeyCount; ++i) {
        CButtonGL& k = m_keys[i];
        k.Initialize(kKeys[i].id, this, normal, nullptr, pressed, nullptr, nullptr, nullptr, nullptr,
                     nullptr);
        k.SetUniformScale(kKeyScale);
        k.SetCaption(kKeys[i].caption, FALSE, nullptr);
        // "OK" at 53 pixels is wider than its key: it takes the second size.
        if (kKeys[i].id == IDC_SETMAC_OK)
            k.SetCaptionSize(42, 42);
        else
            k.SetCaptionSize(53, 53);
        k.SetSubCaptionSize(42);
        k.SetCaptionAlign(5, 0.0f, 0.0f);
        k.SetCaptionColor(kWhite, kWhite);
        k.SetNotify(PanelOnNotify, this);
        // Columns run from -4 to 4 around the centre. Key 13, "D", has 13 % 9 - 4 = 0, so it sits
        // in the middle of the lower row; with a step of 85 the outer keys are at -340 and 340.
        const int column = i % 9 - 4;
        const float y = i < 9 ? -50.0f : -160.0f;
        k.SetPos(static_cast<float>(column * step), y, 0.0f, FALSE);
    }
    return TRUE;
}

// Typed text is not cleared here or in OnQuitPanel, so a half-typed address is still there on the
// next visit.
void CPanelSetMAC::OnEnterPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnEnterPanel(param, type, reference);
    SetAlpha(0.1f, FALSE);
    SetAlpha(1.0f, TRUE);
    DebugPrintf(u"MSG:[%s] \r\n", u"CPanelSetMAC::OnEnterPanel");
}

void CPanelSetMAC::OnQuitPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnQuitPanel(param, type, reference);
    SetAlpha(0.0f, FALSE);
}

void CPanelSetMAC::Render() {
    if (!BeginRender()) return;
    CTextGL* t = GetTextObject();
    DrawCentred(t, this, u"Please Set MAC Address", 200.0f, GetAlpha());
    if (!m_strText.empty()) DrawCentred(t, this, m_strText.c_str(), 100.0f, GetAlpha());
    for (CButtonGL& k : m_keys) {
        k.SetAlpha(GetAlpha(), FALSE);
        k.Render();
    }
    EndRender();
}

// The text length stays between 0 and 12. Erasing an empty text does nothing but still sounds, and
// OK sounds whether or not SetMAC stored anything, since its result is not used. An unknown id
// returns early, without a sound.
void CPanelSetMAC::HandleControlMSG(int idControl, int, int, void*) {
    if (WCHAR c = CharOfKey(idControl)) {
        // A sliding window: the 13th character pushes the first out.
        if (m_strText.size() >= kMaxDigits) m_strText.erase(0, 1);
        m_strText.push_back(c);
    } else if (idControl == IDC_SETMAC_BACK) {
        if (!m_strText.empty()) m_strText.pop_back();
    } else if (idControl == IDC_SETMAC_OK) {
        SetMAC();
    } else {
        return;
    }
    PlaySoundEffect(0);
}

int CPanelSetMAC::SetMAC() {
    // Eleven digits or fewer are rejected here and the adapter is not called.
    if (m_strText.size() != kMaxDigits || !m_pAdapter) return 0;
    // The buffer starts zeroed and the loop leaves its last byte alone, so the text is always
    // terminated.
    char text[33] = {};
    size_t n = 0;
    for (WCHAR c : m_strText)
        if (n < sizeof(text) - 1) text[n++] = static_cast<char>(c); // the keypad types ASCII only
    return m_pAdapter->SetMACText(text);
}

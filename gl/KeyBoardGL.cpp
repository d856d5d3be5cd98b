/*
 * Builds an on-screen keyboard once and then changes layout by choosing which key lists are drawn
 * and touched. Initialize makes the buttons through MakeKey, which stores them in m_pKeys, their
 * owner; the keyed lists only point at them. A list node's key is the character its button types
 * at the moment: SetMode rewrites it together with the caption, and ModeLists tells touch, lookup
 * and drawing which lists count. A release appends to m_strText directly, or in pinyin mode goes
 * through the candidate bar first. Render also blinks the caret and repeats the deletion while
 * BACK is held, so it changes state as well as drawing.
 */
#include "gl/KeyBoardGL.h"

#include <new>
#include <string>

#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "platform/Kernel.h"
#include "platform/Log.h"

namespace {

// The symbol keys in list order, ten to a row from the digit row downwards.
constexpr char16_t kSymbols[] = u"!\"#$%&'()*+,-./:;<=>?@[\\]^_{|}~";
constexpr int kSymbolCount = 31;
// The extra element is the literal's terminating zero; a symbol added without raising the count
// stops the build.
static_assert(sizeof(kSymbols) / sizeof(kSymbols[0]) == kSymbolCount + 1);

// Row numbers count upwards from the function keys at the bottom, so this row lies directly above
// them.
constexpr char16_t kRow1[] = u"ZXCVBNM";
constexpr char16_t kRow2[] = u"ASDFGHJKL";
constexpr char16_t kRow3[] = u"QWERTYUIOP";

// The six extra Turkish letters (upper, lower), in list order.
constexpr char16_t kTurkishUpper[6] = {0x011E, 0x00DC, 0x015E, 0x0130, 0x00D6, 0x00C7};
constexpr char16_t kTurkishLower[6] = {0x011F, 0x00FC, 0x015F, u'i', 0x00F6, 0x00E7};
constexpr char16_t kDotlessI = 0x0131;

// One blink phase for the whole program.
BOOL g_bCaretOn = 1;
DWORD g_dwCaretFlip = 0;

constexpr auto Texture = &SkinTexture;

// The cast is right because the lists here are filled with CButtonGL pointers and nothing else.
CButtonGL* KeyOf(const KeyedListNode* n) {
    return static_cast<CButtonGL*>(n->pData);
}

// Row and index of a capital in the letter rows.
bool LetterPlace(char16_t c, int* row, int* index) {
    // The row returned is 1 to 3, which fits the row() positions directly, and the index counts
    // from 0: G gives row 2, index 4.
    const char16_t* rows[3] = {kRow1, kRow2, kRow3};
    for (int r = 0; r < 3; ++r)
        for (int i = 0; rows[r][i]; ++i)
            if (rows[r][i] == c) {
                *row = r + 1;
                *index = i;
                return true;
            }
    // The outputs stay as they were, so callers give them a value first.
    return false;
}

} // namespace

// The key table starts out null because a slot may stay empty, before Initialize or after a failed
// allocation; code that uses a slot tests it first.
CKeyBoardGL::CKeyBoardGL()
    : m_pKeys{}, m_nMode(MODE_LATIN_UPPER), m_nPrevMode(MODE_LATIN_UPPER), m_bUpperCase(1),
      m_nMaxLength(kDefaultMaxLength), m_captionColor{1, 1, 1, 1}, m_captionColorPressed{1, 1, 1, 1},
      m_pKeyTexture(nullptr), m_pKeyPressedTexture(nullptr), m_ptDown{0, 0}, m_fParentAlphaBefore(1.0f),
      m_bTurkishBuilt(0) {}

// Each button sits in exactly one slot, so deleting the slots frees each one once. The lists do
// not own their data, and emptying them afterwards does not touch the deleted buttons.
CKeyBoardGL::~CKeyBoardGL() {
    for (CButtonGL*& k : m_pKeys) {
        delete k;
        k = nullptr;
    }
    m_listLetters.RemoveAll();
    m_listTurkish.RemoveAll();
    m_listDigits.RemoveAll();
    m_listSymbols.RemoveAll();
    m_strText.Free();
    m_strTitle.Free();
}

// Makes one button and stores it in its slot, which must be empty and below kSlots, since the slot
// is the owner. Textures and caption colours come from members, so Initialize has to set those
// before the first call. The text object is not set here; the callers do that.
CButtonGL* CKeyBoardGL::MakeKey(int slot, const WCHAR* caption, int width, int height, float x, float y,
                                int fontSize, int subFontSize) {
    auto* k = new (std::nothrow) CButtonGL;
    m_pKeys[slot] = k;
    // The slot now holds null, which the rest of the class reads as "no such key".
    if (!k) return nullptr;
    k->Initialize(0, this, m_pKeyTexture, nullptr, m_pKeyPressedTexture, nullptr, nullptr, nullptr, nullptr,
                  nullptr);
    k->SetSizeWH(width, height, FALSE);
    k->SetPos(x, y, 0.0f, FALSE);
    k->SetCaption(caption, FALSE, nullptr);
    k->ShowCaption(TRUE);
    k->SetCaptionAlign(5, 0.0f, 0.0f);
    k->SetCaptionColor(m_captionColor, m_captionColorPressed);
    k->SetCaptionSize(fontSize, fontSize);
    k->SetSubCaptionSize(subFontSize);
    return k;
}

BOOL CKeyBoardGL::Initialize(int id, CControlGL* parent, const KeyBoardParams* params, CSkinGL* skin,
                             CTextGL* textObject) {
    // Refused before any member changes.
    if (!params) return 0;
    SetID(id);
    SetSkin(skin);
    m_pTextObject = textObject;
    AttachTo(parent);
    const int w = params->width, h = params->height;
    SetSizeWH(w, h, FALSE);
    // The colours are copied because keys made later, such as the Turkish ones, need them after
    // the caller's params may be gone.
    for (int i = 0; i < 4; ++i) {
        m_captionColor[i] = params->captionColor[i];
        m_captionColorPressed[i] = params->captionColorPressed[i];
    }
    // Both textures must be known before the first MakeKey below, which hands them to its button.
    m_pKeyTexture = Texture(skin, params->idKeyTexture);
    m_pKeyPressedTexture = Texture(skin, params->idKeyPressedTexture);

    // A tenth of the width for a letter key, a quarter for a function key, and five rows in what
    // is left under a 150 pixel text area. With w 1024 and h 600, A is 102, Q 256 and R 90. B, the
    // centre of the bottom row, is -300 + 45 = -255, and row(4) is at 105, so its upper edge at
    // 150 leaves 150 pixels above it.
    const float A = static_cast<float>(w / 10), Q = static_cast<float>(w / 4);
    const int R = (h - 150) / 5;
    const float B = static_cast<float>(-(h / 2)) + static_cast<float>(R) / 2.0f;
    auto row = [&](int k) { return B + static_cast<float>(k * R); };
    const int qa = static_cast<int>(Q), aa = static_cast<int>(A);

    // Four keys side by side: with Q 256 their centres are -384, -128, 128 and 384.
    MakeKey(SLOT_MODE, u"EN", qa, R, -1.5f * Q, row(0), 28, 22);
    MakeKey(SLOT_SPACE, nullptr, qa, R, -0.5f * Q, row(0), 28, 22);
    MakeKey(SLOT_BACK, u"BACK", qa, R, 0.5f * Q, row(0), 28, 22);
    MakeKey(SLOT_OK, u"OK", qa, R, 1.5f * Q, row(0), 28, 22);
    // CAP fills the space left of the seven keys of row 1. With w 1024 and aa 102 that is (1024 -
    // 714) / 2 = 155 pixels, centred at 77 - 512 = -435.
    const int capsW = (w - 7 * aa) / 2;
    MakeKey(SLOT_CAPS, u"CAP", capsW, R, static_cast<float>((w - 7 * aa) / 4 - w / 2), row(1), 28, 22);
    MakeKey(SLOT_CLOSE, u"X", 80, 80, static_cast<float>(w / 2 - 40), static_cast<float>(h / 2 - 40), 32, 25);

    for (char16_t c = u'A'; c <= u'Z'; ++c) {
        int r = 0, i = 0;
        LetterPlace(c, &r, &i);
        // The x of the row's first key, chosen so that the row is centred: seven keys start three
        // pitches left of the middle, nine keys four, ten keys four and a half.
        const float start = r == 1 ? -3.0f * A : (r == 2 ? -4.0f * A : -4.5f * A);
        const WCHAR caption[2] = {c, 0};
        if (CButtonGL* k = MakeKey(c, caption, aa, R, start + static_cast<float>(i) * A, row(r), 28, 22)) {
            // The tag keeps the capital for good, while the node's key follows case and layout.
            // ApplyCase and SetTurkeyKeyboard identify the button by the tag.
            k->SetTag(c);
            m_listLetters.AddTail(k, c);
        }
    }
    // Digits use their character codes 48 to 57 as slots, which none of the function key slots
    // share.
    for (int d = 0; d < 10; ++d) {
        const WCHAR caption[2] = {static_cast<WCHAR>(u'0' + d), 0};
        if (CButtonGL* k =
                MakeKey(caption[0], caption, aa, R, -4.5f * A + static_cast<float>(d) * A, row(4), 32, 25))
            m_listDigits.AddTail(k, caption[0]);
    }
    // Symbols fill rows of ten from row 4 downwards: n = 12 lands in row 3, column 2, and the
    // last, n = 30, alone in row 1. They overlap the letters and digits, which works because no
    // mode lists them together.
    for (int n = 0; n < kSymbolCount; ++n) {
        const WCHAR caption[2] = {kSymbols[n], 0};
        if (CButtonGL* k = MakeKey(kSymbols[n], caption, aa, R, -4.5f * A + static_cast<float>(n % 10) * A,
                                   row(4 - n / 10), 32, 25))
            m_listSymbols.AddTail(k, kSymbols[n]);
    }

    m_pinyinBar.Initialize(0, this, skin);
    // The bar's y is the upper edge of row 4: with R 90 and B -255 it is 405 - 255 = 150.
    m_pinyinBar.SetPos(0.0f, 4.5f * static_cast<float>(R) + B, 0.0f, FALSE);
    m_pinyinBar.SetTextObject(textObject);
    // Done once the keys above exist; the Turkish keys are made later and get the text object in
    // SetTurkeyKeyboard.
    for (CButtonGL* k : m_pKeys)
        if (k) k->SetTextObject(textObject);
    // Comes last because it rewrites captions and node keys of the buttons made above.
    SetMode(MODE_LATIN_UPPER);
    return 1;
}

// ---- text ---------------------------------------------------------------------------------------------

void CKeyBoardGL::SetText(const WCHAR* text) {
    // The maximum length is not applied here but in SetMaxLength, so a text that may be too long
    // is set before that call.
    m_strText.Assign(text);
    if (CButtonGL* ok = m_pKeys[SLOT_OK]) ok->SetEnable(TRUE);
}

// Appends without a length test; the callers in this class check the room first.
void CKeyBoardGL::AppendText(const WCHAR* text) {
    m_strText.Append(text);
    if (CButtonGL* ok = m_pKeys[SLOT_OK]) ok->SetEnable(TRUE);
}

void CKeyBoardGL::SetMaxLength(int n) {
    // A negative maximum counts as 0, which empties the text. With a text of 10 and a maximum of 8
    // the last two characters go.
    m_nMaxLength = n < 0 ? 0 : n;
    if (m_strText.GetLength() > m_nMaxLength) m_strText.DeleteLast(m_strText.GetLength() - m_nMaxLength);
}

// A chosen candidate only as far as the maximum length allows.
void CKeyBoardGL::AppendBounded(const WCHAR* text) {
    if (!text) return;
    // With a maximum of 92 and 90 characters typed, a candidate of three characters gives its
    // first two; with no room nothing is added.
    const int room = m_nMaxLength - m_strText.GetLength();
    if (room <= 0) return;
    std::u16string part;
    for (int n = 0; text[n] && n < room; ++n)
        part.push_back(text[n]);
    AppendText(part.c_str());
}

// The composition is added to the returned string only. It reaches m_strText as a chosen
// candidate, through AppendBounded.
CWString CKeyBoardGL::ShownText() const {
    CWString shown(m_strText);
    if (m_nMode == MODE_PINYIN)
        if (const WCHAR* comp = const_cast<CPinyinBarGL&>(m_pinyinBar).GetComposition()) shown.Append(comp);
    return shown;
}

// Deletes what the user sees last: in pinyin mode a letter of the composition goes first, and the
// typed text is touched only when there is no composition. A short tap gets here from OnTouchUp, a
// long press from Render.
void CKeyBoardGL::DeleteOne() {
    if (m_nMode == MODE_PINYIN) {
        if (m_pinyinBar.GetComposition()) {
            m_pinyinBar.DeleteLetters(1);
            return;
        }
        m_pinyinBar.DeleteLetters(0);
    }
    m_strText.DeleteLast(1);
}

// ---- layouts ------------------------------------------------------------------------------------------

void CKeyBoardGL::Recaption(KeyedListNode* node, WCHAR ch) {
    // Key and caption change together: typing and KeyTyping go by nKey, while the user goes by the
    // caption.
    node->nKey = ch;
    const WCHAR caption[2] = {ch, 0};
    KeyOf(node)->SetCaption(caption, FALSE, nullptr);
}

// Works from the fixed capital in the tag, not from the current character, so repeated calls and
// any order of modes give the same result.
void CKeyBoardGL::ApplyCase(bool upper, bool turkish) {
    for (KeyedListNode* n = m_listLetters.GetHead(); n; n = n->pNext) {
        const WCHAR base = static_cast<WCHAR>(KeyOf(n)->GetTag());
        WCHAR ch = base;
        // With base I, lower case gives U+0131 in Turkish and i otherwise; the other letters just
        // move from the capital to the small range.
        if (!upper) ch = (turkish && base == u'I') ? kDotlessI : static_cast<WCHAR>(base - u'A' + u'a');
        if (n->nKey != ch) Recaption(n, ch);
    }
    // Outside the Turkish modes the six extra keys are in no active list and may keep their old
    // characters.
    if (!turkish) return;
    int i = 0;
    for (KeyedListNode* n = m_listTurkish.GetHead(); n && i < 6; n = n->pNext, ++i) {
        const WCHAR ch = upper ? kTurkishUpper[i] : kTurkishLower[i];
        if (n->nKey != ch) Recaption(n, ch);
    }
}

// Rearranges the letter keys for twelve, eleven and nine keys in the rows and adds the six extra
// ones. Neither argument is used. The extra keys are left as capitals, so SetMode calls ApplyCase
// afterwards to set the wanted case.
void CKeyBoardGL::SetTurkeyKeyboard(int, int) {
    DebugPrintf(u"APP:MSG[%s]\r\n", u"CKeyBoardGL::SetTurkeyKeyboard");
    if (CButtonGL* k = m_pKeys[SLOT_MODE]) k->SetCaption(u"ABC", FALSE, nullptr);
    if (CButtonGL* k = m_pKeys[SLOT_CAPS]) k->SetCaption(u"\u2191", FALSE, nullptr);
    if (CButtonGL* k = m_pKeys[SLOT_BACK]) k->SetCaption(u"GER\u0130", FALSE, nullptr);
    if (CButtonGL* k = m_pKeys[SLOT_OK]) k->SetCaption(u"TAMAM", FALSE, nullptr);
    const int w = m_nWidth, h = m_nHeight;
    // The same grid as in Initialize, worked out again from the stored size, so Initialize must
    // have run.
    const float A = static_cast<float>(w / 10);
    const int R = (h - 150) / 5;
    const float B = static_cast<float>(-(h / 2)) + static_cast<float>(R) / 2.0f;
    // Keys and pitch are 20 pixels smaller than in Latin, which makes room for the extra letters
    // at the row ends.
    const int keyW = static_cast<int>(A) - 20;
    const float pitch = A - 20.0f;
    // Row starts: Z -3A-10, A -4A+20, Q -4.5A+30.
    const float start[4] = {0.0f, -3.0f * A - 10.0f, -4.0f * A + 20.0f, -4.5f * A + 30.0f};
    for (KeyedListNode* n = m_listLetters.GetHead(); n; n = n->pNext) {
        int r = 0, i = 0;
        if (!LetterPlace(static_cast<char16_t>(KeyOf(n)->GetTag()), &r, &i)) continue;
        KeyOf(n)->SetSizeWH(keyW, R, FALSE);
        KeyOf(n)->SetPos(start[r] + static_cast<float>(i) * pitch, B + static_cast<float>(r * R), 0.0f,
                         FALSE);
    }
    // The x of M, L and P, the last keys of rows 1 to 3.
    const float lastX[4] = {0.0f, start[1] + 6.0f * pitch, start[2] + 8.0f * pitch, start[3] + 9.0f * pitch};
    // Ğ Ü after P (row 3), Ş İ after L (row 2), Ö Ç after M (row 1).
    const int rows[6] = {3, 3, 2, 2, 1, 1};
    // The six keys are made once; making them again would overwrite the slots that own them.
    if (!m_bTurkishBuilt) {
        m_listTurkish.RemoveAll();
        for (int i = 0; i < 6; ++i) {
            const WCHAR caption[2] = {kTurkishUpper[i], 0};
            // The position is a placeholder; the loop further down places old and new keys alike.
            CButtonGL* k = MakeKey(kTurkishFirstSlot + i, caption, keyW, R, 0.0f, 0.0f, 28, 22);
            if (!k) continue;
            k->SetTag(kTurkishUpper[i]);
            k->SetTextObject(m_pTextObject);
            m_listTurkish.AddTail(k, kTurkishUpper[i]);
        }
        m_bTurkishBuilt = 1;
    }
    int i = 0;
    for (KeyedListNode* n = m_listTurkish.GetHead(); n && i < 6; n = n->pNext, ++i) {
        // The extra keys stand in pairs after the row's last letter. With a width of 800 the pitch
        // is 60: P is at -330 + 540 = 210, and its two followers are at 270 and 330.
        const float x = lastX[rows[i]] + (i % 2 == 0 ? 60.0f : 120.0f);
        KeyOf(n)->SetSizeWH(keyW, R, FALSE);
        KeyOf(n)->SetPos(x, B + static_cast<float>(rows[i] * R), 0.0f, FALSE);
        if (n->nKey != kTurkishUpper[i]) Recaption(n, kTurkishUpper[i]);
    }
}

// Switches the layout; an unknown mode becomes Latin upper case. The keys are prepared for the new
// mode first, and m_nMode, which ModeLists goes by, changes last.
void CKeyBoardGL::SetMode(int mode) {
    const bool known = mode == MODE_LATIN_UPPER || mode == MODE_LATIN_LOWER || mode == MODE_SYMBOLS ||
                       mode == MODE_PINYIN || mode == MODE_TURKISH_UPPER || mode == MODE_TURKISH_LOWER;
    if (!known) mode = MODE_LATIN_UPPER;
    // The case key appears only in the modes that have two cases.
    if (CButtonGL* caps = m_pKeys[SLOT_CAPS])
        caps->Show(mode == MODE_LATIN_UPPER || mode == MODE_LATIN_LOWER || mode == MODE_TURKISH_UPPER ||
                       mode == MODE_TURKISH_LOWER,
                   FALSE);
    // Remembered so that the mode key can lead from symbols back to the Turkish case in use
    // before.
    m_nPrevMode = m_nMode;
    CButtonGL* modeKey = m_pKeys[SLOT_MODE];
    switch (mode) {
    case MODE_LATIN_UPPER:
    case MODE_LATIN_LOWER:
        if (modeKey) modeKey->SetCaption(u"EN", FALSE, nullptr);
        ApplyCase(mode == MODE_LATIN_UPPER, false);
        m_bUpperCase = mode == MODE_LATIN_UPPER;
        break;
    case MODE_SYMBOLS:
        if (modeKey) modeKey->SetCaption(u"!@#", FALSE, nullptr);
        for (KeyedListNode* n = m_listSymbols.GetHead(); n; n = n->pNext)
            KeyOf(n)->SetEnable(TRUE);
        break;
    case MODE_PINYIN:
        if (modeKey) modeKey->SetCaption(u"CH", FALSE, nullptr);
        m_pinyinBar.DeleteLetters(0);
        // Pinyin is typed with small letters, and no case key is shown in this mode.
        ApplyCase(false, false);
        m_bUpperCase = 0;
        break;
    default: // Turkish
        // Built also when an earlier request left the keyboard in symbols without the Turkish keys.
        if (!m_bTurkishBuilt || (m_nPrevMode != MODE_SYMBOLS && m_nPrevMode != MODE_TURKISH_UPPER &&
                                 m_nPrevMode != MODE_TURKISH_LOWER))
            SetTurkeyKeyboard(0, m_nPrevMode);
        // Needed when the rearranging was skipped: coming back from symbols, the mode key still
        // reads !@#.
        if (modeKey) modeKey->SetCaption(u"ABC", FALSE, nullptr);
        ApplyCase(mode == MODE_TURKISH_UPPER, true);
        m_bUpperCase = mode == MODE_TURKISH_UPPER;
        break;
    }
    m_nMode = mode;
}

// Fills out from the front and returns how many entries are set; those after them stay as the
// caller left them. Touch, lookup and drawing all ask here, so a key outside these lists neither
// shows nor types.
int CKeyBoardGL::ModeLists(CKeyedList* out[3]) {
    switch (m_nMode) {
    case MODE_SYMBOLS:
        out[0] = &m_listSymbols;
        return 1;
    case MODE_PINYIN:
        out[0] = &m_listLetters;
        return 1;
    case MODE_TURKISH_UPPER:
    case MODE_TURKISH_LOWER:
        out[0] = &m_listLetters;
        out[1] = &m_listTurkish;
        out[2] = &m_listDigits;
        return 3;
    default:
        out[0] = &m_listLetters;
        out[1] = &m_listDigits;
        return 2;
    }
}

// Searches by the character typed now. In Turkish lower case U+0131 finds the key tagged I, while
// i finds one of the six extra keys.
CButtonGL* CKeyBoardGL::KeyTyping(WCHAR ch) {
    CKeyedList* lists[3] = {};
    const int count = ModeLists(lists);
    for (int l = 0; l < count; ++l)
        for (KeyedListNode* n = lists[l]->GetHead(); n; n = n->pNext)
            if (n->nKey == ch) return KeyOf(n);
    return nullptr;
}

// ---- hits and touch -----------------------------------------------------------------------------------

BOOL CKeyBoardGL::IsOkKeyHit(POINT pt) {
    return m_pKeys[SLOT_OK] ? m_pKeys[SLOT_OK]->HitTest(pt) : 0;
}

BOOL CKeyBoardGL::IsCloseKeyHit(POINT pt) {
    // OnTouchUp swallows a release on OK or the close key without acting on it, so the owner
    // learns of it by asking with the release point.
    return m_pKeys[SLOT_CLOSE] ? m_pKeys[SLOT_CLOSE]->HitTest(pt) : 0;
}

// Function keys are asked first, and a hit on one keeps the press from the character keys. A shown
// keyboard takes the touch even between its keys, so it does not reach what lies behind.
BOOL CKeyBoardGL::OnTouchDown(POINT pt) {
    if (!m_bShown) return FALSE;
    // OnTouchUp compares this with the release point.
    m_ptDown = pt;
    for (int slot : {SLOT_BACK, SLOT_MODE, SLOT_OK, SLOT_SPACE, SLOT_CLOSE, SLOT_CAPS}) {
        CButtonGL* k = m_pKeys[slot];
        if (!k) continue;
        k->OnTouchDown(pt);
        if (k->HitTest(pt)) return TRUE;
    }
    CKeyedList* lists[3] = {};
    const int count = ModeLists(lists);
    for (int l = 0; l < count; ++l)
        for (KeyedListNode* n = lists[l]->GetHead(); n; n = n->pNext)
            KeyOf(n)->OnTouchDown(pt);
    if (m_nMode == MODE_PINYIN) m_pinyinBar.OnTouchDown(pt);
    return TRUE;
}

BOOL CKeyBoardGL::OnTouchUp(POINT pt) {
    if (!m_bShown) return FALSE;
    const POINT down = m_ptDown;
    // A key counts only when press and release both lie on it, so sliding off cancels it.
    auto both = [&](CButtonGL* k) { return k && k->HitTest(pt) && k->HitTest(down); };

    if (CButtonGL* back = m_pKeys[SLOT_BACK]) {
        // After a long press Render has already been deleting, so the release must not take one
        // more. The flag is read before ClearLongPress resets it.
        if (both(back) && !back->IsLongPressed()) DeleteOne();
        back->OnTouchUp(pt);
        back->ClearLongPress();
    }
    if (CButtonGL* k = m_pKeys[SLOT_MODE]) {
        k->OnTouchUp(pt);
        if (both(k)) {
            // The mode key cycles from Latin to symbols to pinyin and back to Latin upper case;
            // from Turkish it goes to symbols and back to the Turkish case left behind.
            int next = MODE_LATIN_UPPER;
            if (m_nMode == MODE_LATIN_UPPER || m_nMode == MODE_LATIN_LOWER || m_nMode == MODE_TURKISH_UPPER ||
                m_nMode == MODE_TURKISH_LOWER)
                next = MODE_SYMBOLS;
            else if (m_nMode == MODE_SYMBOLS)
                next = (m_nPrevMode == MODE_TURKISH_UPPER || m_nPrevMode == MODE_TURKISH_LOWER) ? m_nPrevMode
                                                                                                : MODE_PINYIN;
            SetMode(next);
            return TRUE;
        }
    }
    if (CButtonGL* k = m_pKeys[SLOT_OK]) {
        k->OnTouchUp(pt);
        if (both(k)) return TRUE;
    }
    if (CButtonGL* k = m_pKeys[SLOT_SPACE]) {
        k->OnTouchUp(pt);
        if (both(k)) {
            // In pinyin mode, too, the space goes to the text and not to the composition.
            if (m_strText.GetLength() < m_nMaxLength) AppendText(u" ");
            return TRUE;
        }
    }
    if (CButtonGL* k = m_pKeys[SLOT_CAPS]) {
        k->OnTouchUp(pt);
        if (both(k)) {
            switch (m_nMode) {
            case MODE_LATIN_UPPER:
                SetMode(MODE_LATIN_LOWER);
                break;
            case MODE_LATIN_LOWER:
                SetMode(MODE_LATIN_UPPER);
                break;
            case MODE_TURKISH_UPPER:
                SetMode(MODE_TURKISH_LOWER);
                break;
            case MODE_TURKISH_LOWER:
                SetMode(MODE_TURKISH_UPPER);
                break;
            default:
                break;
            }
            return TRUE;
        }
    }
    if (CButtonGL* k = m_pKeys[SLOT_CLOSE]) {
        k->OnTouchUp(pt);
        if (both(k)) return TRUE;
    }
    CKeyedList* lists[3] = {};
    const int count = ModeLists(lists);
    for (int l = 0; l < count; ++l)
        for (KeyedListNode* n = lists[l]->GetHead(); n; n = n->pNext) {
            CButtonGL* k = KeyOf(n);
            // Passed on before the tests below, so a key also learns of a release that types
            // nothing.
            k->OnTouchUp(pt);
            if (!both(k) || m_strText.GetLength() >= m_nMaxLength) continue;
            const WCHAR ch[2] = {static_cast<WCHAR>(n->nKey), 0};
            if (m_nMode == MODE_PINYIN)
                m_pinyinBar.AddLetter(ch[0]);
            else
                AppendText(ch);
        }
    if (m_nMode == MODE_PINYIN) {
        m_pinyinBar.OnTouchUp(pt);
        // Asked after the bar has handled the release, since that is what can choose a candidate.
        AppendBounded(m_pinyinBar.GetChosenText());
    }
    return TRUE;
}

// ---- drawing ------------------------------------------------------------------------------------------

void CKeyBoardGL::Render() {
    if (!m_bShown || !m_bInView) return;
    BeginRender();
    const int w = m_nWidth, h = m_nHeight;
    if (CTextGL* t = m_pTextObject; t && t->IsReady()) {
        const DWORD now = GetTickCount();
        // The unsigned difference stays right when the tick count wraps around to 0.
        if (now - g_dwCaretFlip > kBlinkMs) {
            g_bCaretOn = !g_bCaretOn;
            g_dwCaretFlip = now;
        }
        CWString shown = ShownText();
        if (g_bCaretOn) shown.Append(u"_");
        static const GLfloat kWhite[4] = {1, 1, 1, 1};
        // The keys use this same text object, so each setting is made again for each line drawn.
        auto draw = [&](const WCHAR* text, float y) {
            t->SetParent(this);
            t->SetMaxWidth(FALSE, 0);
            t->SetTextScale(1.0f, 1.0f);
            t->SetText(text);
            t->SetPos(static_cast<float>(20 - w / 2), y, 0.0f, FALSE);
            t->SetColor(kWhite, FALSE);
            t->SetAlpha(m_fAlpha, FALSE);
            t->SetLuminance(1.0f);
            t->Render();
        };
        // With nothing typed and the caret off there may be no text to draw.
        if (shown.GetText()) draw(shown.GetText(), static_cast<float>(h / 2 - 70));
        if (!m_strTitle.IsEmpty()) draw(m_strTitle.GetText(), static_cast<float>(h / 2 - 10));
    }
    CKeyedList* lists[3] = {};
    const int count = ModeLists(lists);
    for (int l = 0; l < count; ++l)
        for (KeyedListNode* n = lists[l]->GetHead(); n; n = n->pNext) {
            KeyOf(n)->SetAlpha(m_fAlpha, FALSE);
            KeyOf(n)->Render();
        }
    if (m_nMode == MODE_PINYIN) {
        m_pinyinBar.SetAlpha(m_fAlpha, FALSE);
        m_pinyinBar.Render();
    }
    if (CButtonGL* ok = m_pKeys[SLOT_OK]) ok->SetEnable(TRUE);
    for (int slot : {SLOT_MODE, SLOT_CAPS, SLOT_BACK, SLOT_OK, SLOT_CLOSE, SLOT_SPACE})
        if (CButtonGL* k = m_pKeys[slot]) {
            k->SetAlpha(m_fAlpha, FALSE);
            k->Render();
        }
    // Deletes one character per drawn frame for as long as BACK counts as long-pressed.
    if (CButtonGL* back = m_pKeys[SLOT_BACK]; back && back->IsLongPressed()) DeleteOne();
    EndRender();
}

// Looks at the keys typical of the mode, then at the keyboard itself, then at BACK.
BOOL CKeyBoardGL::IsAnimationDone() {
    if (!m_bShown) return 1;
    BOOL done = 1;
    const CKeyedList* keys = nullptr;
    if (m_nMode == MODE_LATIN_UPPER || m_nMode == MODE_LATIN_LOWER)
        keys = &m_listLetters;
    else if (m_nMode == MODE_SYMBOLS)
        keys = &m_listSymbols;
    else if (m_nMode == MODE_TURKISH_UPPER || m_nMode == MODE_TURKISH_LOWER)
        keys = &m_listTurkish;
    if (keys)
        for (KeyedListNode* n = keys->GetHead(); n && done; n = n->pNext)
            done = KeyOf(n)->IsAnimationDone();
    if (done) done = CControlGL::IsAnimationDone();
    if (done)
        if (CButtonGL* back = m_pKeys[SLOT_BACK])
            done = back->IsAnimationDone() && back->GetState() != CButtonGL::STATE_PRESSED;
    m_bAnimationDone = done;
    return done;
}

void CKeyBoardGL::Show(BOOL shown, BOOL animate) {
    // Read before the base class changes it. The parent is dimmed and restored only on a real
    // change; a second Show(1) would otherwise save the dimmed 0.4 as the parent's own alpha.
    const BOOL wasShown = m_bShown;
    CObjectGL::Show(shown, animate);
    if (m_pParent && shown != wasShown) {
        if (shown) {
            m_fParentAlphaBefore = m_pParent->GetAlpha();
            m_pParent->SetAlpha(0.4f, FALSE);
        } else {
            m_pParent->SetAlpha(m_fParentAlphaBefore, FALSE);
        }
    }
    if (shown && animate) {
        // The entrance starts at a fifth of the size, turned by 180 degrees about x, and ends
        // upright at full size while alpha runs from 0.2 to 1. The position stays the current one.
        Transform from = m_tfCurrent;
        from.sx = from.sy = 0.2f;
        from.rx = -180.0f;
        from.ry = from.rz = 0.0f;
        Transform to = m_tfCurrent;
        to.sx = to.sy = 1.0f;
        to.rx = to.ry = to.rz = 0.0f;
        SetTransform(from);
        AnimateTransformTo(to);
        SetAlpha(0.2f, FALSE);
        SetAlpha(1.0f, TRUE);
    }
}

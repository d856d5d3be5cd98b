// The full-screen on-screen keyboard: a text line with a blinking caret, an optional title and key
// buttons in one of six layouts (Latin upper and lower case, symbols, pinyin with its candidate bar,
// Turkish upper and lower case). It edits its own text and sends no notifications: its owner asks
// after each release whether "OK" or the close key was hit and then reads the text.
#pragma once

#include "gl/KeyedList.h"
#include "gl/ButtonGL.h"
#include "gl/ControlGL.h"
#include "gl/PinyinBarGL.h"
#include "gl/WString.h"

struct KeyBoardParams {
    int width;
    int height;
    int idKeyTexture;
    int idKeyPressedTexture;
    GLfloat captionColor[4];
    GLfloat captionColorPressed[4];
};

class CKeyBoardGL : public CControlGL {
  public:
    enum Mode {
        MODE_LATIN_UPPER = 1,
        MODE_LATIN_LOWER = 2,
        MODE_SYMBOLS = 4,
        MODE_PINYIN = 5,
        MODE_TURKISH_UPPER = 6,
        MODE_TURKISH_LOWER = 7,
    };
    // Key-table slots of the function keys.
    enum Slot { SLOT_OK = 1, SLOT_CLOSE = 2, SLOT_MODE = 3, SLOT_BACK = 4, SLOT_CAPS = 11, SLOT_SPACE = 32 };
    static constexpr int kSlots = 128;
    static constexpr int kTurkishFirstSlot = 97;
    static constexpr int kDefaultMaxLength = 92;
    static constexpr DWORD kBlinkMs = 490;

    CKeyBoardGL();
    ~CKeyBoardGL() override;
    BOOL IsAnimationDone() override;
    void Show(BOOL shown, BOOL animate) override;
    void Render() override;
    BOOL OnTouchDown(POINT pt) override;
    BOOL OnTouchUp(POINT pt) override;
    BOOL OnTouchMove(POINT) override { return FALSE; }
    BOOL OnGesture(const void*) override { return FALSE; }

    using CControlGL::Initialize;
    BOOL Initialize(int id, CControlGL* parent, const KeyBoardParams* params, CSkinGL* skin,
                    CTextGL* textObject);

    void SetText(const WCHAR* text);
    void AppendText(const WCHAR* text);
    const WCHAR* GetText() const { return m_strText.GetText(); }
    int GetTextLength() const { return m_strText.GetLength(); }
    void SetTitle(const WCHAR* text) { m_strTitle.Assign(text); }
    const WCHAR* GetTitle() const { return m_strTitle.GetText(); }
    // Also cuts a longer text to n, so the text never exceeds the requester's maximum.
    void SetMaxLength(int n);
    int GetMaxLength() const { return m_nMaxLength; }
    void SetMode(int mode);
    int GetMode() const { return m_nMode; }
    int GetPrevMode() const { return m_nPrevMode; }
    BOOL IsUpperCase() const { return m_bUpperCase; }
    void SetTurkeyKeyboard(int ignored, int prevMode);

    BOOL IsOkKeyHit(POINT pt);
    BOOL IsCloseKeyHit(POINT pt);

    CButtonGL* Key(int slot) const { return slot >= 0 && slot < kSlots ? m_pKeys[slot] : nullptr; }
    // The key that currently types ch in the current mode's lists, or null.
    CButtonGL* KeyTyping(WCHAR ch);
    CPinyinBarGL& PinyinBar() { return m_pinyinBar; }
    const CKeyedList& Letters() const { return m_listLetters; }
    const CKeyedList& TurkishLetters() const { return m_listTurkish; }
    const CKeyedList& Digits() const { return m_listDigits; }
    const CKeyedList& Symbols() const { return m_listSymbols; }
    // The text as drawn: the typed text, the composition in pinyin mode.
    CWString ShownText() const;

  private:
    CButtonGL* MakeKey(int slot, const WCHAR* caption, int width, int height, float x, float y, int fontSize,
                       int subFontSize);
    // Every letter key's character for the current mode (identity: its slot's capital).
    void ApplyCase(bool upper, bool turkish);
    static void Recaption(KeyedListNode* node, WCHAR ch);
    // The lists whose keys are drawn and touched in the current mode, in list order.
    int ModeLists(CKeyedList* out[3]);
    void DeleteOne();
    void AppendBounded(const WCHAR* text);

    CButtonGL* m_pKeys[kSlots];
    CPinyinBarGL m_pinyinBar;
    CKeyedList m_listLetters;
    CKeyedList m_listTurkish;
    CKeyedList m_listDigits;
    CKeyedList m_listSymbols;
    int m_nMode;
    int m_nPrevMode;
    CWString m_strText;
    CWString m_strTitle;
    BOOL m_bUpperCase;
    int m_nMaxLength;
    GLfloat m_captionColor[4];
    GLfloat m_captionColorPressed[4];
    CTextureGL* m_pKeyTexture;
    CTextureGL* m_pKeyPressedTexture;
    // Not of the record: the point of the last touch-down, the parent's alpha before the keyboard
    // showed, and whether the six Turkish keys exist.
    POINT m_ptDown;
    float m_fParentAlphaBefore;
    BOOL m_bTurkishBuilt;
};

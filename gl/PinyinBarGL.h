// The candidate bar of the keyboard's Chinese mode: the typed pinyin letters (the composition) are
// looked up in the syllable table (TXT 202) and its characters offered as buttons, eight to a page;
// after a pick the phrase table (TXT 204) offers the endings of words that begin with the picked
// character, and so on.
//
// Both tables are UTF-16LE text with a byte-order mark and CR LF lines; fields are separated by runs
// of spaces:
//   TXT 202  "ZHONG zhong 中种重..."   syllable in capitals (ignored), the lookup key, the characters
//   TXT 204  "中 国,文,心,..."         the character, then its continuations separated by commas
#pragma once

#include "gl/KeyedList.h"
#include "gl/ButtonGL.h"
#include "gl/ControlGL.h"
#include "gl/WString.h"

// One line of TXT 202.
struct PinyinEntry {
    static constexpr int kMaxPinyin = 15;
    static constexpr int kMaxCandidates = 255;
    ~PinyinEntry() {
        m_strPinyin.Free();
        m_strCandidates.Free();
    }
    DWORD m_dwSpare = 0;
    CWString m_strPinyin;     // lower case
    CWString m_strCandidates; // in the file's order
};

// One line of TXT 204; the list's cursor pages through the continuations.
struct PhraseEntry {
    static constexpr int kMaxKeyField = 15;
    static constexpr int kMaxList = 511;
    static constexpr int kMaxContinuation = 15;
    ~PhraseEntry();
    void ResetCursor() { m_listContinuations.SetCursor(m_listContinuations.GetHead()); }
    void SeekContinuation(int index);
    // The string under the cursor (null past either end), then the cursor moves on or back.
    CWString* NextContinuation();
    CWString* PrevContinuation();
    int GetCount() const { return m_listContinuations.GetCount(); }

    DWORD m_dwSpare = 0;
    WCHAR m_chKey = 0;
    CKeyedList m_listContinuations; // heap CWString*, keys 0
};

class CPinyinBarGL : public CControlGL {
  public:
    static constexpr int kButtons = 8;
    static constexpr int kMaxComposition = 10;
    static constexpr int kSyllableResource = 202;
    static constexpr int kPhraseResource = 204;

    CPinyinBarGL();
    ~CPinyinBarGL() override;
    void SetPos(float x, float y, float z, BOOL animate) override;
    void Render() override;
    BOOL OnTouchDown(POINT pt) override;
    BOOL OnTouchUp(POINT pt) override;
    BOOL OnTouchMove(POINT) override { return FALSE; }
    BOOL OnGesture(const void*) override { return FALSE; }
    void SetTextObject(CTextGL* textObject) override;

    using CControlGL::Initialize;
    BOOL Initialize(int id, CControlGL* parent, CSkinGL* skin);

    void AddLetter(WCHAR letter);
    // n < 1 clears the composition.
    void DeleteLetters(int n);
    void ShowPhrases(WCHAR character);
    // Null when empty.
    const WCHAR* GetComposition() const {
        return m_strComposition.IsEmpty() ? nullptr : m_strComposition.GetText();
    }
    const WCHAR* GetChosenText() const { return m_strChosen.IsEmpty() ? nullptr : m_strChosen.GetText(); }

    // 1 when parsed, 0 when the resource is missing.
    BOOL LoadPinyinTable();
    BOOL LoadPhraseTable();
    // The same from a table's bytes (UTF-16LE, byte-order mark optional); replace what was loaded.
    BOOL ParsePinyinTable(const BYTE* data, DWORD size);
    BOOL ParsePhraseTable(const BYTE* data, DWORD size);

    const CKeyedList& SyllableTable() const { return m_listPinyin; }
    const CKeyedList& PhraseTable() const { return m_listPhrases; }
    const WCHAR* GetCandidates() const { return m_strCandidates.GetText(); }
    int GetPage() const { return m_nPage; }
    BOOL IsPhraseMode() const { return m_bPhraseMode; }
    int GetFirstShown() const { return m_nFirstShown; }
    int GetLastShown() const { return m_nLastShown; }
    CButtonGL& Candidate(int i) { return m_btnCandidates[i]; }
    CButtonGL& NextButton() { return m_btnNext; }
    CButtonGL& PrevButton() { return m_btnPrev; }

  private:
    void ClearTables();
    void HideAll();
    // Candidates of the composition from its first page (phrase mode off).
    void ShowComposition();
    // Candidate characters of the current page on the buttons.
    void ShowCandidatePage();
    // Lays out at most max continuations from the cursor, forwards or backwards; returns how many
    // slots were used.
    int LayoutContinuations(int max, bool backwards);
    int ContinuationCount() const { return m_pCurPhrase ? m_pCurPhrase->GetCount() : 0; }
    void BoundLastShown();

    CButtonGL m_btnCandidates[kButtons];
    CWString m_strComposition;
    CWString m_strChosen;
    CButtonGL m_btnNext;
    CButtonGL m_btnPrev;
    CKeyedList m_listPinyin;  // PinyinEntry*, key = first letter of the pinyin
    CKeyedList m_listPhrases; // PhraseEntry*, key = the character
    CWString m_strCandidates;
    int m_nPage;
    int m_nFirstShown;
    int m_nLastShown;
    BOOL m_bPhraseMode;
    PhraseEntry* m_pCurPhrase;
};

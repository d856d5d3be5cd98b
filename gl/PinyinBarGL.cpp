#include "gl/PinyinBarGL.h"

#include <new>
#include <vector>

#include "gl/SkinGL.h"
#include "platform/Log.h"
#include "platform/Resources.h"

namespace {

constexpr int kTexCandidate = 55;
constexpr int kTexCandidatePressed = 56;
constexpr int kTexPrevPage = 82;
constexpr int kTexNextPage = 83;
constexpr float kArrowX = 297.0f;
constexpr int kLayoutWidth = 512;

constexpr auto Texture = &SkinTexture;

// The table's text as UTF-16 units, after the byte-order mark.
std::vector<WCHAR> TableText(const BYTE* data, DWORD size) {
    std::vector<WCHAR> text;
    if (!data) return text;
    DWORD i = 0;
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) i = 2;
    text.reserve((size - i) / 2);
    for (; i + 1 < size; i += 2)
        text.push_back(static_cast<WCHAR>(data[i] | (data[i + 1] << 8)));
    return text;
}

bool FindTxt(int id, const BYTE** data, DWORD* size) {
    HRSRC res = FindResource(nullptr, MAKEINTRESOURCE(id), u"TXT");
    HGLOBAL mem = res ? LoadResource(nullptr, res) : nullptr;
    *data = mem ? static_cast<const BYTE*>(LockResource(mem)) : nullptr;
    *size = res ? SizeofResource(nullptr, res) : 0;
    return *data != nullptr;
}

// A line of a table, [p, end) without its CR LF, read field by field.
struct LineReader {
    const WCHAR* p;
    const WCHAR* end;
    void SkipSpaces() {
        while (p < end && *p == u' ')
            ++p;
    }
    // The next word up to a space, at most max units kept.
    std::u16string Word(size_t max) {
        const WCHAR* s = p;
        while (p < end && *p != u' ')
            ++p;
        std::u16string w(s, p);
        if (w.size() > max) w.resize(max);
        return w;
    }
    std::u16string Rest(size_t max) {
        std::u16string w(p, end);
        p = end;
        if (w.size() > max) w.resize(max);
        return w;
    }
};

// Calls line(reader) for every line that a CR LF ends.
template <class F> void ForEachLine(const std::vector<WCHAR>& text, F line) {
    const size_t n = text.size();
    size_t pos = 0;
    while (pos < n) {
        size_t cr = pos;
        while (cr + 1 < n && !(text[cr] == u'\r' && text[cr + 1] == u'\n'))
            ++cr;
        if (cr + 1 >= n) break; // no CR LF follows
        LineReader r{text.data() + pos, text.data() + cr};
        line(r);
        pos = cr + 2;
    }
}

WCHAR Lower(WCHAR c) {
    return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c - u'A' + u'a') : c;
}

} // namespace

// ---- phrase entries ---------------------------------------------------------------------------------

PhraseEntry::~PhraseEntry() {
    for (KeyedListNode* n = m_listContinuations.GetHead(); n; n = n->pNext)
        delete static_cast<CWString*>(n->pData);
    m_listContinuations.RemoveAll();
}

void PhraseEntry::SeekContinuation(int index) {
    if (!m_listContinuations.FindIndex(index)) m_listContinuations.SetCursor(nullptr);
}

CWString* PhraseEntry::NextContinuation() {
    KeyedListNode* n = m_listContinuations.GetCursor();
    if (!n) return nullptr;
    m_listContinuations.SetCursor(n->pNext);
    return static_cast<CWString*>(n->pData);
}

CWString* PhraseEntry::PrevContinuation() {
    KeyedListNode* n = m_listContinuations.GetCursor();
    if (!n) return nullptr;
    m_listContinuations.SetCursor(n->pPrev);
    return static_cast<CWString*>(n->pData);
}

// ---- the bar ----------------------------------------------------------------------------------------

CPinyinBarGL::CPinyinBarGL()
    : m_nPage(0), m_nFirstShown(0), m_nLastShown(0), m_bPhraseMode(0), m_pCurPhrase(nullptr) {}

CPinyinBarGL::~CPinyinBarGL() {
    ClearTables();
}

void CPinyinBarGL::ClearTables() {
    m_pCurPhrase = nullptr;
    for (KeyedListNode* n = m_listPinyin.GetHead(); n; n = n->pNext)
        delete static_cast<PinyinEntry*>(n->pData);
    m_listPinyin.RemoveAll();
    for (KeyedListNode* n = m_listPhrases.GetHead(); n; n = n->pNext)
        delete static_cast<PhraseEntry*>(n->pData);
    m_listPhrases.RemoveAll();
}

BOOL CPinyinBarGL::Initialize(int id, CControlGL* parent, CSkinGL* skin) {
    SetID(id);
    SetSkin(skin);
    AttachTo(parent);
    CTextureGL* normal = Texture(skin, kTexCandidate);
    CTextureGL* pressed = Texture(skin, kTexCandidatePressed);
    static const GLfloat kWhite[4] = {1, 1, 1, 1};
    for (int i = 0; i < kButtons; ++i) {
        CButtonGL& b = m_btnCandidates[i];
        b.Initialize(0, this, normal, nullptr, pressed, nullptr, nullptr, nullptr, nullptr, nullptr);
        b.SetSizeWH(64, 64, FALSE);
        b.SetPos(static_cast<float>(66 * i - 264), 0.0f, 0.0f, FALSE);
        b.SetCaption(u" ", FALSE, nullptr);
        b.ShowCaption(TRUE);
        b.SetCaptionAlign(5, 0.0f, 0.0f);
        b.SetCaptionColor(kWhite, kWhite);
        b.SetCaptionSize(32, 32);
        b.SetSubCaptionSize(25);
        b.SetID(32);
        b.Show(FALSE, FALSE);
    }
    m_btnNext.Initialize(0, this, Texture(skin, kTexNextPage), nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr);
    m_btnPrev.Initialize(0, this, Texture(skin, kTexPrevPage), nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr);
    m_btnNext.SetPos(kArrowX, 0.0f, 0.0f, FALSE);
    m_btnPrev.SetPos(-kArrowX, 0.0f, 0.0f, FALSE);
    for (CButtonGL* b : {&m_btnNext, &m_btnPrev}) {
        b->SetClickAnimation(FALSE);
        b->Show(FALSE, FALSE);
    }
    LoadPinyinTable();
    LoadPhraseTable();
    return 1;
}

void CPinyinBarGL::SetPos(float x, float y, float z, BOOL animate) {
    CObjectGL::SetPos(x, y, z, animate);
    for (int i = 0; i < kButtons; ++i)
        m_btnCandidates[i].SetPos(static_cast<float>(66 * i - 231), 0.0f, 0.0f, FALSE);
    m_btnNext.SetPos(kArrowX, 0.0f, 0.0f, FALSE);
    m_btnPrev.SetPos(-kArrowX, 0.0f, 0.0f, FALSE);
}

void CPinyinBarGL::SetTextObject(CTextGL* textObject) {
    m_pTextObject = textObject;
    for (CButtonGL& b : m_btnCandidates)
        b.SetTextObject(textObject);
}

// ---- tables -----------------------------------------------------------------------------------------

BOOL CPinyinBarGL::LoadPinyinTable() {
    const BYTE* data = nullptr;
    DWORD size = 0;
    if (!FindTxt(kSyllableResource, &data, &size)) {
        DebugPrintf(u"ERR:[%s]: no TXT %d\r\n", u"CPinyinBarGL::LoadPinyinTable", kSyllableResource);
        return 0;
    }
    return ParsePinyinTable(data, size);
}

BOOL CPinyinBarGL::LoadPhraseTable() {
    const BYTE* data = nullptr;
    DWORD size = 0;
    if (!FindTxt(kPhraseResource, &data, &size)) {
        DebugPrintf(u"ERR:[%s]: no TXT %d\r\n", u"CPinyinBarGL::LoadPhraseTable", kPhraseResource);
        return 0;
    }
    return ParsePhraseTable(data, size);
}

BOOL CPinyinBarGL::ParsePinyinTable(const BYTE* data, DWORD size) {
    for (KeyedListNode* n = m_listPinyin.GetHead(); n; n = n->pNext)
        delete static_cast<PinyinEntry*>(n->pData);
    m_listPinyin.RemoveAll();
    if (!data) return 0;
    ForEachLine(TableText(data, size), [this](LineReader& r) {
        r.SkipSpaces();
        r.Word(SIZE_MAX); // the syllable in capitals
        r.SkipSpaces();
        std::u16string pinyin = r.Word(PinyinEntry::kMaxPinyin);
        r.SkipSpaces();
        const std::u16string chars = r.Rest(PinyinEntry::kMaxCandidates);
        if (pinyin.empty()) return;
        for (char16_t& c : pinyin)
            c = Lower(c);
        auto* e = new (std::nothrow) PinyinEntry;
        if (!e) return;
        e->m_strPinyin.Assign(pinyin.c_str());
        e->m_strCandidates.Assign(chars.c_str());
        if (!m_listPinyin.AddTail(e, pinyin[0])) delete e;
    });
    return 1;
}

BOOL CPinyinBarGL::ParsePhraseTable(const BYTE* data, DWORD size) {
    m_pCurPhrase = nullptr;
    for (KeyedListNode* n = m_listPhrases.GetHead(); n; n = n->pNext)
        delete static_cast<PhraseEntry*>(n->pData);
    m_listPhrases.RemoveAll();
    if (!data) return 0;
    ForEachLine(TableText(data, size), [this](LineReader& r) {
        r.SkipSpaces();
        const std::u16string key = r.Word(PhraseEntry::kMaxKeyField);
        r.SkipSpaces();
        const std::u16string list = r.Rest(PhraseEntry::kMaxList);
        if (key.empty()) return;
        auto* e = new (std::nothrow) PhraseEntry;
        if (!e) return;
        e->m_chKey = key[0];
        size_t from = 0;
        for (;;) {
            const size_t comma = list.find(u',', from);
            std::u16string piece =
                list.substr(from, comma == std::u16string::npos ? std::u16string::npos : comma - from);
            if (piece.size() > PhraseEntry::kMaxContinuation) piece.resize(PhraseEntry::kMaxContinuation);
            auto* s = new (std::nothrow) CWString(piece.c_str());
            if (s && !e->m_listContinuations.AddTail(s, 0)) delete s;
            if (comma == std::u16string::npos) break;
            from = comma + 1;
        }
        if (!m_listPhrases.AddTail(e, e->m_chKey)) delete e;
    });
    return 1;
}

// ---- composition and candidates ---------------------------------------------------------------------

void CPinyinBarGL::HideAll() {
    for (CButtonGL& b : m_btnCandidates)
        b.Show(FALSE, FALSE);
    m_btnNext.Show(FALSE, FALSE);
    m_btnPrev.Show(FALSE, FALSE);
}

void CPinyinBarGL::AddLetter(WCHAR letter) {
    if (m_strComposition.GetLength() < kMaxComposition) {
        const WCHAR s[2] = {letter, 0};
        m_strComposition.Append(s);
    }
    ShowComposition();
}

void CPinyinBarGL::DeleteLetters(int n) {
    if (n < 1 || n >= m_strComposition.GetLength())
        m_strComposition.Free();
    else
        m_strComposition.DeleteLast(n);
    ShowComposition();
}

void CPinyinBarGL::ShowComposition() {
    m_bPhraseMode = 0;
    m_pCurPhrase = nullptr;
    m_strCandidates.Free();
    m_nPage = 0;
    HideAll();
    const int len = m_strComposition.GetLength();
    if (len == 0) return;
    const WCHAR* comp = m_strComposition.GetText();
    KeyedListNode* n = m_listPinyin.GetHead();
    while (n && n->nKey != Lower(comp[0]))
        n = n->pNext;
    for (; n; n = n->pNext) {
        const PinyinEntry* e = static_cast<const PinyinEntry*>(n->pData);
        if (e->m_strPinyin.GetLength() != len) continue;
        bool same = true;
        for (int i = 0; i < len && same; ++i)
            same = Lower(comp[i]) == e->m_strPinyin.GetText()[i];
        if (same) {
            m_strCandidates.Assign(e->m_strCandidates.GetText());
            break;
        }
    }
    ShowCandidatePage();
    m_btnPrev.Show(FALSE, FALSE);
}

void CPinyinBarGL::ShowCandidatePage() {
    for (CButtonGL& b : m_btnCandidates)
        b.Show(FALSE, FALSE);
    const int len = m_strCandidates.GetLength();
    const int first = m_nPage * kButtons;
    for (int i = 0; i < kButtons && first + i < len; ++i) {
        CButtonGL& b = m_btnCandidates[i];
        const WCHAR c[2] = {m_strCandidates.GetText()[first + i], 0};
        b.SetCaption(c, FALSE, nullptr);
        b.SetID(c[0]);
        b.SetSizeWH(64, 64, FALSE);
        b.SetPos(static_cast<float>(66 * i - 231), 0.0f, 0.0f, FALSE);
        b.Show(TRUE, FALSE);
    }
    m_btnNext.Show((m_nPage + 1) * kButtons < len, FALSE);
}

// ---- continuations ----------------------------------------------------------------------------------

int CPinyinBarGL::LayoutContinuations(int max, bool backwards) {
    for (CButtonGL& b : m_btnCandidates)
        b.Show(FALSE, FALSE);
    if (!m_pCurPhrase) return 0;
    int sum = 0, used = 0;
    for (int k = 0; k < max && k < kButtons; ++k) {
        CWString* s = backwards ? m_pCurPhrase->PrevContinuation() : m_pCurPhrase->NextContinuation();
        if (!s) break;
        if (s->IsEmpty()) {
            ++used; // its slot stays empty
            continue;
        }
        const int width = (s->GetLength() + 1) * 32;
        sum += width;
        if (sum > kLayoutWidth) break;
        CButtonGL& b = m_btnCandidates[k];
        b.SetSizeWH(width, 64, FALSE);
        b.SetPos(static_cast<float>(2 * k + sum - width / 2 - 263), 0.0f, 0.0f, FALSE);
        b.SetCaption(s->GetText(), FALSE, nullptr);
        b.SetID(s->GetText()[s->GetLength() - 1]);
        b.Show(TRUE, FALSE);
        ++used;
    }
    return used;
}

void CPinyinBarGL::BoundLastShown() {
    const int count = ContinuationCount();
    if (m_nLastShown > count - 1) m_nLastShown = count - 1;
    if (m_nLastShown < 0) m_nLastShown = 0;
}

void CPinyinBarGL::ShowPhrases(WCHAR character) {
    m_bPhraseMode = 1;
    m_nFirstShown = m_nLastShown = 0;
    HideAll();
    m_pCurPhrase = nullptr;
    for (KeyedListNode* n = m_listPhrases.GetHead(); n; n = n->pNext)
        if (n->nKey == character) {
            m_pCurPhrase = static_cast<PhraseEntry*>(n->pData);
            break;
        }
    if (!m_pCurPhrase) return;
    m_pCurPhrase->ResetCursor();
    const int shown = LayoutContinuations(ContinuationCount(), false);
    m_nLastShown = shown - 1;
    BoundLastShown();
    m_btnNext.Show(m_nLastShown + 1 < ContinuationCount(), FALSE);
    m_btnPrev.Show(FALSE, FALSE);
}

// ---- touch and drawing ------------------------------------------------------------------------------

BOOL CPinyinBarGL::OnTouchDown(POINT pt) {
    if (!m_bShown) return FALSE;
    for (CButtonGL& b : m_btnCandidates)
        b.OnTouchDown(pt);
    m_btnNext.OnTouchDown(pt);
    m_btnPrev.OnTouchDown(pt);
    return TRUE;
}

BOOL CPinyinBarGL::OnTouchUp(POINT pt) {
    m_strChosen.Free();
    if (!m_bShown) return FALSE;
    CButtonGL* chosen = nullptr;
    for (CButtonGL& b : m_btnCandidates) {
        b.OnTouchUp(pt);
        if (!chosen && b.HitTest(pt)) chosen = &b;
    }
    if (chosen) {
        m_strChosen.Assign(chosen->GetCaption());
        const WCHAR id = static_cast<WCHAR>(chosen->GetID());
        m_strComposition.Free();
        ShowPhrases(id);
        return TRUE;
    }
    m_btnNext.OnTouchUp(pt);
    m_btnPrev.OnTouchUp(pt);
    const int len = m_strCandidates.GetLength();
    if (m_btnNext.HitTest(pt)) {
        if (m_bPhraseMode && m_pCurPhrase) {
            const int count = ContinuationCount();
            m_nFirstShown = m_nLastShown = m_nLastShown + 1;
            m_pCurPhrase->SeekContinuation(m_nFirstShown);
            const int shown = LayoutContinuations(count - m_nFirstShown, false);
            m_nLastShown += shown - 1;
            BoundLastShown();
            m_btnNext.Show(m_nLastShown + 1 < count, FALSE);
            m_btnPrev.Show(TRUE, FALSE);
        } else if (!m_bPhraseMode && (m_nPage + 1) * kButtons < len) {
            ++m_nPage;
            ShowCandidatePage();
            m_btnPrev.Show(TRUE, FALSE);
        }
    } else if (m_btnPrev.HitTest(pt)) {
        if (!m_bPhraseMode) {
            if (m_nPage > 0) --m_nPage;
            ShowCandidatePage();
            m_btnPrev.Show(m_nPage > 0, FALSE);
        } else if (m_pCurPhrase) {
            m_nFirstShown = m_nLastShown = m_nFirstShown - 1;
            m_pCurPhrase->SeekContinuation(m_nFirstShown);
            const int shown = LayoutContinuations(m_nFirstShown + 1, true);
            m_nFirstShown = m_nFirstShown - shown + 1;
            if (m_nFirstShown < 0) m_nFirstShown = 0;
            m_btnNext.Show(m_nLastShown + 1 < ContinuationCount(), FALSE);
            m_btnPrev.Show(m_nFirstShown > 0, FALSE);
        }
    }
    return TRUE;
}

void CPinyinBarGL::Render() {
    if (!m_bShown || !m_bInView) return;
    BeginRender();
    for (CButtonGL& b : m_btnCandidates) {
        b.SetAlpha(m_fAlpha, FALSE);
        b.Render();
    }
    m_btnPrev.SetAlpha(m_fAlpha, FALSE);
    m_btnPrev.Render();
    m_btnNext.SetAlpha(m_fAlpha, FALSE);
    m_btnNext.Render();
    EndRender();
}

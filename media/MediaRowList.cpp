/*
 * Holds rows in two vectors: the list that indexes refer to, and the waiting rows added over the
 * whole list. Methods that work by index take the lock and call Flush first, which sorts the
 * waiting rows and merges them in. The selection is an index too, so whatever shifts rows has to
 * move it along. The lock is re-entrant, so a caller can hold CMediaRowLock over several calls to
 * keep an index valid between them.
 */
#include "media/MediaRowList.h"

#include <algorithm>

#include "gl/CodePage.h"

CMediaRowList::CMediaRowList() {
    InitializeCriticalSection(&m_cs);
}

CMediaRowList::~CMediaRowList() {
    DeleteCriticalSection(&m_cs);
}

// Works on single UTF-16 units, so the length stays the same and the order is by code value, not
// by language rules.
std::u16string CMediaRowList::Fold(const std::u16string& s) {
    std::u16string r(s);
    for (char16_t& c : r)
        c = towupper16(c);
    return r;
}

// Takes one letter per hanzi, but only the first letter or digit of any other word. If the lookup
// answers A, B, nothing, C for four non-hanzi characters, the result is "AC".
std::u16string CMediaRowList::Initials(const std::u16string& s) {
    std::u16string r;
    bool wordStart = true;
    for (char16_t c : s) {
        WORD gb = 0;
        const char initial = GetPinyinInitial(c, &gb);
        if (gb) {
            if (initial) r.push_back(static_cast<char16_t>(initial)); // every hanzi has its initial
            // A letter right after a hanzi starts a word of its own.
            wordStart = true;
        } else if (initial && ((initial >= 'A' && initial <= 'Z') || (initial >= '0' && initial <= '9'))) {
            if (wordStart) r.push_back(static_cast<char16_t>(initial));
            wordStart = false;
        } else {
            wordStart = true;
        }
    }
    return r;
}

void CMediaRowList::Flush() const {
    if (m_waiting.empty()) return;
    auto less = [](const std::unique_ptr<MediaRow>& a, const std::unique_ptr<MediaRow>& b) {
        return a->sortKey < b->sortKey;
    };
    // std::merge needs both sides sorted; the stable sort keeps waiting rows of equal name in the
    // order they were added.
    std::stable_sort(m_waiting.begin(), m_waiting.end(), less);
    // The selected row is remembered by address, since moving a unique_ptr leaves the row itself
    // in place. With B, D listed, D selected (1) and A, C waiting, the merge gives A, B, C, D and
    // the selection becomes 3.
    const MediaRow* selected =
        m_selected >= 0 && m_selected < static_cast<int>(m_rows.size()) ? m_rows[m_selected].get() : nullptr;
    std::vector<std::unique_ptr<MediaRow>> merged;
    merged.reserve(m_rows.size() + m_waiting.size());
    // Equal names: the rows already listed come first, as an insert after them would place them.
    std::merge(std::make_move_iterator(m_rows.begin()), std::make_move_iterator(m_rows.end()),
               std::make_move_iterator(m_waiting.begin()), std::make_move_iterator(m_waiting.end()),
               std::back_inserter(merged), less);
    m_rows.swap(merged);
    m_waiting.clear();
    if (selected)
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (m_rows[i].get() == selected) m_selected = static_cast<int>(i);
}

void CMediaRowList::RemoveAll() {
    CMediaRowLock g(*this);
    m_rows.clear();
    m_waiting.clear();
    m_selected = -1;
}

int CMediaRowList::GetCount() const {
    CMediaRowLock g(*this);
    // Counts the waiting rows without merging them, so asking during a walk stays cheap.
    return static_cast<int>(m_rows.size() + m_waiting.size());
}

int CMediaRowList::Append(const MediaRow& row) {
    CMediaRowLock g(*this);
    // Waiting rows go in first, so the new row is really last and the returned index is right.
    Flush();
    m_rows.push_back(Made(row));
    return static_cast<int>(m_rows.size()) - 1;
}

int CMediaRowList::AddSorted(const MediaRow& row, int first, int last) {
    // Copied and given its keys before the lock is taken, to hold the lock for less time.
    std::unique_ptr<MediaRow> made = Made(row);
    CMediaRowLock g(*this);
    if (first == 0 && last < 0) {
        m_waiting.push_back(std::move(made));
        return -1;
    }
    Flush();
    const int n = static_cast<int>(m_rows.size());
    last = last < 0 ? n : std::min(last, n);
    // Out-of-range bounds end up at the list's end: with 5 rows, first 7 and last 9 both become 5.
    first = std::clamp(first, 0, last);
    auto it = std::upper_bound(
        m_rows.begin() + first, m_rows.begin() + last, made->sortKey,
        [](const std::u16string& k, const std::unique_ptr<MediaRow>& r) { return k < r->sortKey; });
    const int index = static_cast<int>(it - m_rows.begin());
    m_rows.insert(it, std::move(made));
    // Keeps the same row selected; a selection of -1 is below any index and stays.
    if (m_selected >= index) ++m_selected;
    return index;
}

bool CMediaRowList::GetRow(int index, MediaRow* out) const {
    CMediaRowLock g(*this);
    Flush();
    if (index < 0 || index >= static_cast<int>(m_rows.size())) return false;
    if (out) *out = *m_rows[index];
    return true;
}

bool CMediaRowList::SetRow(int index, const MediaRow& row) {
    CMediaRowLock g(*this);
    Flush();
    if (index < 0 || index >= static_cast<int>(m_rows.size())) return false;
    *m_rows[index] = row;
    return true;
}

int CMediaRowList::IndexOfValue(const std::u16string& value) const {
    CMediaRowLock g(*this);
    Flush();
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i]->value == value) return static_cast<int>(i);
    return -1;
}

int CMediaRowList::IndexOfName(const std::u16string& name) const {
    CMediaRowLock g(*this);
    Flush();
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i]->name == name) return static_cast<int>(i);
    return -1;
}

int CMediaRowList::IndexOfKey(int key) const {
    CMediaRowLock g(*this);
    Flush();
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i]->key == key) return static_cast<int>(i);
    return -1;
}

int CMediaRowList::GetSelected() const {
    CMediaRowLock g(*this);
    Flush();
    return m_selected;
}

bool CMediaRowList::Select(int index) {
    CMediaRowLock g(*this);
    Flush();
    if (index < 0 || index >= static_cast<int>(m_rows.size())) return false;
    m_selected = index;
    return true;
}

bool CMediaRowList::SelectNext() {
    CMediaRowLock g(*this);
    Flush();
    if (m_rows.empty()) return false;
    // With 3 rows, 2 goes to 0, and so does -1 (none selected).
    m_selected = (m_selected < 0 || m_selected + 1 >= static_cast<int>(m_rows.size())) ? 0 : m_selected + 1;
    return true;
}

bool CMediaRowList::SelectPrev() {
    CMediaRowLock g(*this);
    Flush();
    if (m_rows.empty()) return false;
    m_selected = m_selected <= 0 ? static_cast<int>(m_rows.size()) - 1 : m_selected - 1;
    return true;
}

std::vector<MediaRow> CMediaRowList::Snapshot() const {
    CMediaRowLock g(*this);
    Flush();
    std::vector<MediaRow> out;
    out.reserve(m_rows.size());
    for (const auto& r : m_rows)
        out.push_back(*r);
    return out;
}

std::unique_ptr<MediaRow> CMediaRowList::Made(const MediaRow& row) {
    auto made = std::make_unique<MediaRow>(row);
    // A search key supplied by the caller is kept, while the sort key is always rebuilt from the
    // name.
    if (made->searchKey.empty()) made->searchKey = Initials(row.name);
    made->sortKey = Fold(row.name);
    return made;
}

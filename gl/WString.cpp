/*
 * Assigning, appending and cutting build the new text in a fresh array and then hand it to Adopt,
 * which frees the old one and records the length. That order lets a source lie inside the string's
 * own text. Allocation does not throw: when memory is short the copying calls leave an empty
 * string, while Append and DeleteLast leave the old text as it was.
 */
#include "gl/WString.h"

#include <cstring>
#include <new>

#include "platform/Format.h"
#include "platform/Text.h"

namespace {
// A terminated copy of len units of src in a new array of exactly len + 1 units; null when out of memory.
WCHAR* CopyOf(const WCHAR* src, size_t len) {
    auto* p = new (std::nothrow) WCHAR[len + 1];
    if (!p) return nullptr;
    wcscpy_s16(p, len + 1, src);
    return p;
}
} // namespace

// Takes ownership of array, which must come from new[]. A null array sets the length to 0 whatever
// len says, so a failed copy still leaves text and length in agreement.
void CWString::Adopt(WCHAR* array, int len) {
    delete[] m_pText;
    m_pText = array;
    m_nLength = array ? len : 0;
}

void CWString::Init() {
    m_pText = nullptr;
    m_nLength = 0;
}

void CWString::InitCopy(const CWString& other) {
    if (&other == this) return;
    if (!other.m_pText) {
        Adopt(nullptr, 0);
        return;
    }
    Adopt(CopyOf(other.m_pText, static_cast<size_t>(other.m_nLength)), other.m_nLength);
}

void CWString::InitText(const WCHAR* text) { Assign(text); }

void CWString::Free() { Adopt(nullptr, 0); }

void CWString::Assign(const WCHAR* text) {
    if (!text) {
        Adopt(nullptr, 0);
        return;
    }
    // The copy is made before the old array goes, so the string's own text is a valid source.
    size_t len = wcslen16(text);
    Adopt(CopyOf(text, len), static_cast<int>(len));
}

CWString& CWString::AssignCopy(const CWString& other) {
    InitCopy(other);
    return *this;
}

void CWString::Append(const WCHAR* text) {
    if (!text) return;
    const size_t add = wcslen16(text);
    const size_t len = static_cast<size_t>(m_nLength) + add;
    auto* p = new (std::nothrow) WCHAR[len + 1];
    if (!p) return;
    if (m_pText)
        swprintf_s16(p, len + 1, u"%s%s", m_pText, text);
    else
        swprintf_s16(p, len + 1, u"%s", text);
    Adopt(p, static_cast<int>(len));
}

// With length 5, n = 2 leaves 3 units, while n = 9 is cut to 5 and drops the array altogether. A
// negative n counts as 0.
void CWString::DeleteLast(int n) {
    if (!m_pText) return;
    if (n < 0) n = 0;
    const int len = m_nLength - (n < m_nLength ? n : m_nLength);
    if (len == 0) {
        Adopt(nullptr, 0);
        return;
    }
    auto* p = new (std::nothrow) WCHAR[static_cast<size_t>(len) + 1];
    if (!p) return;
    std::memcpy(p, m_pText, static_cast<size_t>(len) * sizeof(WCHAR));
    p[len] = 0;
    Adopt(p, len);
}

void CWString::MakeUpper() {
    if (!m_pText) return;
    // Only a to z change; accented and other letters stay as they are.
    for (int i = 0; i < m_nLength; ++i)
        if (m_pText[i] >= u'a' && m_pText[i] <= u'z') m_pText[i] = static_cast<WCHAR>(m_pText[i] - u'a' + u'A');
}

CWString CWString::Concat(const CWString& right) const {
    CWString result;
    if (!right.m_pText) {
        result.InitText(m_pText);
        return result;
    }
    const size_t len = static_cast<size_t>(m_nLength) + static_cast<size_t>(right.m_nLength);
    auto* tmp = new (std::nothrow) WCHAR[len + 1];
    if (!tmp) return result;
    if (m_pText)
        swprintf_s16(tmp, len + 1, u"%s%s", m_pText, right.m_pText);
    else
        swprintf_s16(tmp, len + 1, u"%s", right.m_pText);
    // InitText makes its own copy, so tmp is still ours to free.
    result.InitText(tmp);
    delete[] tmp;
    return result;
}

// Two null texts are equal, but a null text differs from an allocated empty one.
BOOL CWString::Differs(const CWString& a, const CWString& b) {
    if (!a.m_pText || !b.m_pText) return (a.m_pText == nullptr) != (b.m_pText == nullptr);
    return wcscmp16(a.m_pText, b.m_pText) != 0;
}

// The program's own wide string: one heap copy of a UTF-16 text and its length, no spare
// capacity, no sharing. A null text is the empty string; an allocated empty text is a second,
// distinct form of it.
#pragma once

#include "platform/Types.h"

class CWString {
public:
    CWString() { Init(); }
    CWString(const CWString& other) { InitCopy(other); }
    explicit CWString(const WCHAR* text) { InitText(text); }
    ~CWString() { Free(); }
    CWString& operator=(const CWString& other) { return AssignCopy(other); }

    // Construction forms; each drops what the string held before.
    void Init();
    void InitCopy(const CWString& other);
    void InitText(const WCHAR* text);
    void Free();

    void Assign(const WCHAR* text);
    void SetText(const WCHAR* text) { Assign(text); }
    CWString& AssignCopy(const CWString& other);
    void Append(const WCHAR* text);
    void DeleteLast(int n);
    void MakeUpper();

    CWString Concat(const CWString& right) const;
    static BOOL Differs(const CWString& a, const CWString& b);

    const WCHAR* GetText() const { return m_pText; }
    int GetLength() const { return m_nLength; }
    bool IsEmpty() const { return m_nLength == 0; }

private:
    // Takes a new array of len + 1 units filled from src (bounded), or empties the string.
    void Adopt(WCHAR* array, int len);

    WCHAR* m_pText = nullptr;
    int32_t m_nLength = 0;
};

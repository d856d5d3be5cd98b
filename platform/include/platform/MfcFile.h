// The MFC file class the unit's bitmap helper works on: open, read, write, length, close of a
// unit file. Failures are results here (the program throws no exceptions): Open returns FALSE,
// Read returns the bytes read, Write FALSE; GetLastError tells why.
#pragma once

#include "platform/Types.h"

class CFile {
  public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        shareDenyNone = 0x0040,
    };

    CFile() = default;
    ~CFile() { Close(); }
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    BOOL Open(LPCWSTR path, UINT flags);
    UINT Read(void* buffer, UINT count);
    BOOL Write(const void* buffer, UINT count);
    // 0 when closed or unknown.
    ULONGLONG GetLength() const;
    void Close();
    BOOL IsOpen() const { return m_hFile != nullptr; }

  private:
    HANDLE m_hFile = nullptr;
};

/*
 * Wraps one file handle and passes reads, writes and length queries to the platform's file calls.
 * A null m_hFile means closed; Open closes the previous file first and stores a handle only on
 * success, so a failed Open leaves the object closed.
 */
#include "platform/MfcFile.h"

#include "platform/Files.h"
#include "platform/Kernel.h"

BOOL CFile::Open(LPCWSTR path, UINT flags) {
    Close();
    const UINT mode = flags & 3;
    const DWORD access = mode == modeWrite       ? GENERIC_WRITE
                         : mode == modeReadWrite ? (GENERIC_READ | GENERIC_WRITE)
                                                 : GENERIC_READ;
    DWORD creation = OPEN_EXISTING;
    if (flags & modeCreate) creation = (flags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
    HANDLE h = CreateFile(path, access, FILE_SHARE_READ, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FALSE;
    m_hFile = h;
    return TRUE;
}

// Returns 0 on failure as well as at the end of the file.
UINT CFile::Read(void* buffer, UINT count) {
    if (!m_hFile) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    DWORD got = 0;
    if (!ReadFile(m_hFile, buffer, count, &got, nullptr)) return 0;
    return got;
}

BOOL CFile::Write(const void* buffer, UINT count) {
    if (!m_hFile) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD done = 0;
    // A short write counts as failure.
    return WriteFile(m_hFile, buffer, count, &done, nullptr) && done == count;
}

ULONGLONG CFile::GetLength() const {
    if (!m_hFile) return 0;
    DWORD high = 0;
    const DWORD low = GetFileSize(m_hFile, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != 0) return 0;
    // With high = 1 and low = 5 the length is 4294967301.
    return (ULONGLONG(high) << 32) | low;
}

void CFile::Close() {
    if (m_hFile) CloseHandle(m_hFile);
    m_hFile = nullptr;
}

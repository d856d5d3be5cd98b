/*
 * Wraps a registry handle: Open or Create installs it, and the query, set and enumeration methods
 * then work on it, failing or returning the caller's default while no key is held. Opening another
 * key releases the previous handle and restarts enumeration but keeps the value buffer for reuse;
 * Close, which the destructor also runs, releases both.
 */
#include "core/RegistryKey.h"

#include "platform/Kernel.h"
#include "platform/Text.h"

void CRegistryKey::CloseKey() {
    if (m_hKey) RegCloseKey(m_hKey);
    m_hKey = nullptr;
}

BOOL CRegistryKey::Open(HKEY root, LPCWSTR subKey, REGSAM access) {
    // The old key goes first, so a failed open leaves the object without a key rather than on the
    // previous one.
    CloseKey();
    m_dwIndex = 0;
    HKEY k = nullptr;
    if (RegOpenKeyEx(root, subKey, 0, access, &k) != ERROR_SUCCESS) return FALSE;
    m_hKey = k;
    return TRUE;
}

BOOL CRegistryKey::Create(HKEY root, LPCWSTR subKey) {
    CloseKey();
    m_dwIndex = 0;
    HKEY k = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyEx(root, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disposition) != ERROR_SUCCESS)
        return FALSE;
    m_hKey = k;
    return TRUE;
}

void CRegistryKey::Close() {
    CloseKey();
    if (m_pBuffer) LocalFree(reinterpret_cast<HLOCAL>(m_pBuffer));
    m_pBuffer = nullptr;
    m_dwBufferSize = 0;
}

BOOL CRegistryKey::QueryString(LPCWSTR name, WCHAR* buffer, DWORD cch) {
    if (!m_hKey || !buffer || cch == 0) return FALSE;
    DWORD size = cch * 2;
    if (RegQueryValueEx(m_hKey, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        return FALSE;
    // A stored text need not end in a terminator: end it within what was read.
    DWORD units = size / 2;
    // With cch 8, a stored 3-unit text without terminator returns size 6, so buffer[3] is cleared;
    // a text filling all 8 units loses its last one. A longer value has already failed above.
    buffer[units < cch ? units : cch - 1] = 0;
    return TRUE;
}

BYTE* CRegistryKey::QueryValue(LPCWSTR name) {
    if (!m_hKey) return nullptr;
    DWORD size = m_dwBufferSize;
    LONG r = RegQueryValueEx(m_hKey, name, nullptr, nullptr, m_pBuffer, &size);
    if (r == ERROR_SUCCESS) {
        if (m_pBuffer) return m_pBuffer;
        // No buffer yet: the query only gave the size.
    } else if (r == ERROR_MORE_DATA) {
        // The block only grows: with 8 bytes held and a 20-byte value, size comes back as 20 and a
        // 20-byte block replaces the old one, whose pointers become invalid.
        if (m_pBuffer) LocalFree(reinterpret_cast<HLOCAL>(m_pBuffer));
        m_pBuffer = nullptr;
        m_dwBufferSize = 0;
    } else {
        return nullptr;
    }
    m_pBuffer = reinterpret_cast<BYTE*>(LocalAlloc(LMEM_FIXED, size));
    if (!m_pBuffer) return nullptr;
    m_dwBufferSize = size;
    if (RegQueryValueEx(m_hKey, name, nullptr, nullptr, m_pBuffer, &size) != ERROR_SUCCESS) return nullptr;
    return m_pBuffer;
}

DWORD CRegistryKey::ReadDwordDefault(LPCWSTR name, DWORD dwDefault) {
    if (!m_hKey) return dwDefault;
    DWORD value = dwDefault;
    DWORD size = sizeof value;
    RegQueryValueEx(m_hKey, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    return value;
}

BOOL CRegistryKey::SetString(LPCWSTR name, LPCWSTR text) {
    if (!m_hKey) return FALSE;
    if (!text) text = u"";
    // The byte count includes the terminator: "abc" is stored as 8 bytes.
    auto bytes = static_cast<DWORD>((wcslen16(text) + 1) * 2);
    return RegSetValueEx(m_hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes) == ERROR_SUCCESS;
}

BOOL CRegistryKey::SetDWORD(LPCWSTR name, DWORD value) {
    if (!m_hKey) return FALSE;
    return RegSetValueEx(m_hKey, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
}

BOOL CRegistryKey::EnumSubKey(WCHAR* name, DWORD* cch) {
    if (!m_hKey) return FALSE;
    // cch holds the buffer's capacity on entry and the name's length on success, so callers must
    // reset it before each call.
    LONG r = RegEnumKeyEx(m_hKey, m_dwIndex, name, cch, nullptr, nullptr, nullptr, nullptr);
    ++m_dwIndex; // advances on failure too
    return r == ERROR_SUCCESS;
}

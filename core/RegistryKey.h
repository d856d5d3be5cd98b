// One open registry key with a growable value buffer for QueryValue.
#pragma once

#include "platform/Registry.h"

class CRegistryKey {
public:
    CRegistryKey() = default;
    ~CRegistryKey() { Close(); }
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    BOOL Open(HKEY root, LPCWSTR subKey, REGSAM access);
    BOOL Create(HKEY root, LPCWSTR subKey);
    void Close();
    BOOL QueryString(LPCWSTR name, WCHAR* buffer, DWORD cch);
    // The whole value in the key's own buffer (valid until the next query or Close), or null.
    BYTE* QueryValue(LPCWSTR name);
    DWORD ReadDwordDefault(LPCWSTR name, DWORD dwDefault);
    BOOL SetString(LPCWSTR name, LPCWSTR text);
    BOOL SetDWORD(LPCWSTR name, DWORD value);
    BOOL EnumSubKey(WCHAR* name, DWORD* cch);

    HKEY GetKey() const { return m_hKey; }
    BOOL IsOpen() const { return m_hKey != nullptr; }

private:
    void CloseKey();

    HKEY m_hKey = nullptr;
    DWORD m_dwIndex = 0;
    BYTE* m_pBuffer = nullptr;
    DWORD m_dwBufferSize = 0;
};

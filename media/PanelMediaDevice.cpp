/*
 * Lists the top-level folders that stand for storage devices, keyed by device id, and posts
 * WM_SOURCE_AVAILABLE for each one found. Initialize builds the list, and IsDeviceAvailable
 * rebuilds it only when the id is not in it. A device that arrived later is therefore found, but
 * one that has gone still counts until the next rebuild.
 */
#include "media/PanelMediaDevice.h"

#include "core/GlobalHelpers.h"
#include "core/Messages.h"

namespace {

struct DeviceRoot {
    const WCHAR* folder;
    int key;
    UINT idText;
    const WCHAR* fallback;
    int icon;
};
const DeviceRoot kRoots[] = {
    {u"USB Disk", 8, 96, u"USB", 210},
    {u"USB Disk2", 14, 96, u"USB", 210},
    {u"MEDIA CARD", 9, 98, u"SD", 212},
};

} // namespace

CPanelMediaDevice::CPanelMediaDevice() {
    InitializeCriticalSection(&m_cs);
}

CPanelMediaDevice::~CPanelMediaDevice() {
    DeleteCriticalSection(&m_cs);
}

BOOL CPanelMediaDevice::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                   HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                   int nCmdShow) {
    if (!CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                              nCmdShow))
        return FALSE;
    // A window given through SetNotifyWindow beforehand is kept. The choice must be made before
    // the refresh, which already posts to it.
    if (!m_hNotifyWnd) m_hNotifyWnd = hWnd;
    RefreshDeviceList();
    return TRUE;
}

void CPanelMediaDevice::RefreshDeviceList() {
    EnterCriticalSection(&m_cs);
    m_list.RemoveAll();
    WIN32_FIND_DATA fd;
    HANDLE h = FindFirstFileW(u"\\*.*", &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if (fd.cFileName[0] == u'.') continue;
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
                (fd.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
                continue;
            for (const DeviceRoot& r : kRoots) {
                // The whole name has to match, so "USB Disk2" gives key 14 and not 8.
                if (wcscmp16(fd.cFileName, r.folder) != 0) continue;
                if (m_hNotifyWnd) PostMessage(m_hNotifyWnd, WM_SOURCE_AVAILABLE, r.key, 1);
                const WCHAR* text = GetResourceString(r.idText);
                auto* item = new CListItemGL(text ? text : r.fallback, r.folder, nullptr, 0);
                item->ShowValueText(FALSE);
                m_list.AddItem(item, r.key); // the box owns it, also on failure
            }
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    LeaveCriticalSection(&m_cs);
}

// Returns the key of the first row and selects that row; 0 means the list is empty, as no entry of
// kRoots uses it.
int CPanelMediaDevice::GetFirstAvailableDevice() {
    CListItemGL* first = m_list.GetItemAt(0);
    if (!first) return 0;
    m_list.SetSelectedIndex(0);
    return first->GetID();
}

BOOL CPanelMediaDevice::IsDeviceAvailable(int id) {
    if (m_list.IndexOfKey(id) >= 0) return TRUE;
    RefreshDeviceList();
    return m_list.IndexOfKey(id) >= 0;
}

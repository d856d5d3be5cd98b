/*
 * Turns picture commands into calls on two panels it does not own: the library picks a path by row
 * or by step, and the main panel shows it. The show methods return what ShowImage returns, or 0
 * while a panel they need is unset, so SetPanels has to come first. The storage id kept from
 * IMAGE_CMD_SET_STORAGE decides later whether a removed device ends the current pictures.
 */
#include "media/PanelImageWrapper.h"

#include "core/Messages.h"
#include "core/WinMain.h"
#include "media/PanelImageLibrary.h"
#include "media/PanelImageMain.h"
#include "platform/Text.h"
#include "platform/Windows.h"

namespace {

// The stream names of the storage devices and their availability-table ids.
struct RemovedDevice {
    const WCHAR* name;
    int id;
};
const RemovedDevice kDevices[] = {{u"DSK2:", 8}, {u"DSK3:", 14}, {u"DSK9:", 9}};

} // namespace

void CPanelImageWrapper::SetPanels(CPanelImageMain* main, CPanelImageLibrary* library) {
    m_pMain = main;
    m_pLibrary = library;
}

void CPanelImageWrapper::SetSourceAvailable(unsigned index, int available) {
    if (m_pLibrary) m_pLibrary->SetSourceAvailable(index, available);
}

LRESULT CPanelImageWrapper::OnImagePlayerCommand(int command, LPARAM value) {
    switch (command) {
    case IMAGE_CMD_SET_STORAGE:
        m_idStorage = static_cast<int>(value);
        return 1;
    // The value is a raw pointer, so the string must stay valid until this call returns. The
    // library is not needed here.
    case IMAGE_CMD_SHOW_PATH: {
        const auto* path = reinterpret_cast<const WCHAR*>(value);
        if (!m_pMain || !path) return 0;
        return m_pMain->ShowImage(path);
    }
    case IMAGE_CMD_STEP:
        if (value == IMAGE_STEP_NEXT) return ShowNextPicture();
        if (value == IMAGE_STEP_PREV) return ShowPrevPicture();
        return 0;
    case IMAGE_CMD_SHOW_INDEX:
        return ShowPictureAt(static_cast<int>(value));
    default:
        return 0;
    }
}

int CPanelImageWrapper::ShowPictureAt(int index) {
    if (!m_pMain || !m_pLibrary) return 0;
    return m_pMain->ShowImage(m_pLibrary->GetPictureAt(index, 1));
}

int CPanelImageWrapper::ShowNextPicture() {
    if (!m_pMain || !m_pLibrary) return 0;
    return m_pMain->ShowImage(m_pLibrary->GetNextPicture());
}

int CPanelImageWrapper::ShowPrevPicture() {
    if (!m_pMain || !m_pLibrary) return 0;
    return m_pMain->ShowImage(m_pLibrary->GetPrevPicture());
}

void CPanelImageWrapper::OnDeviceRemovedReady(const WCHAR* device) {
    if (!device) return;
    for (const RemovedDevice& d : kDevices) {
        if (wcsicmp16(device, d.name) != 0) continue;
        if (HWND ui = m_hWnd ? m_hWnd : g_hUIWnd)
            PostMessage(ui, WM_SOURCE_AVAILABLE, static_cast<WPARAM>(d.id), 0);
        // With m_idStorage at 14, removing DSK3: aborts the play and empties the list, while
        // removing DSK2: (8) only posts the message above.
        if (d.id == m_idStorage) {
            if (m_pMain) m_pMain->ImagePlayAbort();
            if (m_pLibrary) m_pLibrary->ClearPictureList();
        }
        return;
    }
}

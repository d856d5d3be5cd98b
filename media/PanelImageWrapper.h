// The picture viewer's controller (0x11FFFF): no page of its own. It links the picture page and the
// picture library, carries the picture commands the two send each other through the UI window
// (WM_IMAGE_PLAYER_CMD), passes the source availability on to the library and stops the pictures
// of a storage device that goes away. Everything runs on the UI thread.
#pragma once

#include "gl/PanelGL.h"

class CPanelImageMain;
class CPanelImageLibrary;

// wParam of WM_IMAGE_PLAYER_CMD; lParam is the value.
enum ImagePlayerCommand {
    IMAGE_CMD_SET_STORAGE = 2, // storage id
    IMAGE_CMD_SHOW_PATH = 3,   // const WCHAR* full path
    IMAGE_CMD_STEP = 4,        // IMAGE_STEP_NEXT or IMAGE_STEP_PREV
    IMAGE_CMD_SHOW_INDEX = 7,  // row of the picture list
};
constexpr int IMAGE_STEP_NEXT = 3;
constexpr int IMAGE_STEP_PREV = 4;

class CPanelImageWrapper : public CPanelGL {
  public:
    CPanelImageWrapper() = default;
    ~CPanelImageWrapper() override = default;

    void Render() override {}
    void OnDeviceRemovedReady(const WCHAR* device) override;

    void SetPanels(CPanelImageMain* main, CPanelImageLibrary* library);
    void SetSourceAvailable(unsigned index, int available);
    LRESULT OnImagePlayerCommand(int command, LPARAM value);
    int ShowPictureAt(int index);
    int ShowNextPicture();
    int ShowPrevPicture();

    int GetCurrentStorage() const { return m_idStorage; }
    CPanelImageMain* GetMainPanel() const { return m_pMain; }
    CPanelImageLibrary* GetLibraryPanel() const { return m_pLibrary; }

  private:
    CPanelImageLibrary* m_pLibrary = nullptr;
    CPanelImageMain* m_pMain = nullptr;
    int m_idStorage = 0;
};

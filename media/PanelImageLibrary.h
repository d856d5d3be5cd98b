// The picture library page (0x110001): the storage devices on the left, every picture of the chosen
// device (filled by a walk on a thread of its own), a folder view and search results. Choosing a
// picture sends a picture command and shows the picture page; the controller and the picture page
// step through the pictures with GetNextPicture, GetPrevPicture and GetPictureAt.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/ListBoxGL.h"
#include "gl/PanelGL.h"

class CSettingsStore;

class CPanelImageLibrary : public CPanelGL {
  public:
    // Control ids.
    enum {
        IDC_HOME = 1250,
        IDC_PLAYING = 1251,
        IDC_PICTURE_LIST = 1258,
        IDC_DEVICE_LIST = 1272,
        IDC_MUSIC = 1273,
        IDC_VIDEO = 1274,
        IDC_IMAGE = 1275,
        IDC_VIEW = 1276,
        IDC_SEARCH = 1277,
        IDC_FOLDER_LIST = 1278,
        IDC_SEARCH_LIST = 1285,
        IDC_KEYBOARD = 6277,
    };
    // Row keys of the folder list.
    enum { ROW_FOLDER = 0, ROW_PICTURE = 3 };
    // An empty search view goes back to the picture list after this long.
    static constexpr DWORD kEmptySearchMs = 3000;
    // The destructor's bound on its wait for a running walk.
    static constexpr DWORD kWalkWaitMs = 2000;

    CPanelImageLibrary();
    ~CPanelImageLibrary() override;

    void Render() override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;

    // ---- used by the controller and the picture page (UI thread) ---------------------------------
    void SetSourceAvailable(unsigned index, int available);
    void ClearPictureList();
    // The full path of picture-list row index (selected first with select set); null without it.
    const WCHAR* GetPictureAt(int index, int select);
    const WCHAR* GetNextPicture();
    const WCHAR* GetPrevPicture();

    // ---- device, walk and views ---------------------------------------------------------------
    void SelectDevice(int id);
    void StartBrowsing();
    void ListFolder(const WCHAR* folder);
    void OpenFolder(const WCHAR* path);
    void OpenParentFolder();
    void OpenSelectedFolder();
    BOOL IsAtRoot() const;
    void SetViewMode(int mode);
    static bool IsImageFile(const WCHAR* name);
    static const WCHAR* RootOf(int device);

    BOOL IsBrowsing() const;
    int GetCurrentDevice() const { return m_idDevice; }
    int GetViewMode() const { return m_iViewMode; }
    const std::u16string& GetCurrentFolder() const { return m_strCurFolder; }
    const std::u16string& GetRoot() const { return m_strRoot; }
    int GetFolderPictureCount() const { return m_nFolderPictures; }
    int GetFolderRowCount() const { return m_nFolderRows; }
    int GetCurPictureIndex() const { return m_nCurPicture; }
    CListBoxGL& GetDeviceList() { return m_deviceList; }
    CListBoxGL& GetPictureList() { return *m_pPictureList; }
    CListBoxGL& GetFolderList() { return m_folderList; }
    CListBoxGL& GetSearchList() { return m_searchList; }
    CButtonGL& GetViewButton() { return m_btnView; }
    // The buttons by control id (0 the hint label); null for another id.
    CButtonGL* GetControl(int id);
    CButtonGL& GetHintLabel() { return m_lblHint; }
    // The device whose walk ran last (0 before any).
    int GetLastWalkedDevice() const { return m_idLastWalked; }

    struct Icons; // row icons, shared with the walk's rows
    struct Walk;  // shared by the page and its walk thread

  private:
    static DWORD ImageBrowseThreadPro(LPVOID param);
    void RebuildDeviceList();
    const WCHAR* Returned(CListBoxGL& list, int index);
    const WCHAR* Step(int delta);
    CListBoxGL& ViewList();
    CSettingsStore* UiSettings() const;
    CImageGL* PictureIcon(int i);
    CImageGL* FolderIcon(int i);
    int SettingWord(int index) const;

    // Images of the page.
    CImageGL m_imgBackground;
    CImageGL m_imgDevice[4]; // USB normal, second; memory card normal, second
    CImageGL m_imgFolder[2];
    CImageGL m_imgSearch;
    CImageGL m_imgMusic, m_imgVideo, m_imgPicture[2];
    CImageGL m_imgHome, m_imgPlaying[2];
    CImageGL m_imgSpinner;
    CButtonGL m_btnHome, m_btnPlaying, m_lblHint;
    CButtonGL m_btnMusic, m_btnVideo, m_btnImage, m_btnView, m_btnSearch;
    CListBoxGL m_deviceList;
    std::shared_ptr<CListBoxGL> m_pPictureList;
    CListBoxGL m_folderList;
    CListBoxGL m_searchList;
    std::shared_ptr<Icons> m_icons;
    std::shared_ptr<Walk> m_walk;
    HANDLE m_hBrowseThread = INVALID_HANDLE_VALUE;
    int m_iViewMode = 0;
    DWORD m_dwViewTime = 0;
    int m_sourceAvailable[23] = {};
    int m_idDevice = 0;
    int m_idLastWalked = 0;
    std::u16string m_strCurFolder, m_strRoot;
    int m_nFolderPictures = 0, m_nFolderRows = 0, m_nCurPicture = 0;
    float m_fSpinnerAngle = 0;
    std::u16string m_strReturned; // the text a Get... call returns
};

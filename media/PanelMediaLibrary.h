// The media library page (0x20001): here its file-finding side, the walk of a storage device on a
// thread of its own, the folder view, stepping through files for the controller, failed files
// and the search. The page's drawing comes with the library page itself.
#pragma once

#include <memory>
#include <string>

#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/ListBoxGL.h"
#include "gl/PanelGL.h"
#include "media/PlayingMarkGL.h"

class CSettingsStore;

// Row icons (skin textures).
enum MediaLibraryTexture {
    TEX_MUSIC = 244,
    TEX_MUSIC_PRESSED = 243,
    TEX_VIDEO = 270,
    TEX_VIDEO_PRESSED = 269,
    TEX_FOLDER = 275,
    TEX_FOLDER_PRESSED = 274,
};

class CPanelMediaLibrary : public CPanelGL {
  public:
    CPanelMediaLibrary();
    ~CPanelMediaLibrary() override;

    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void Render() override;
    BOOL OnTouchDown(POINT pt) override;
    BOOL OnTouchUp(POINT pt) override;
    BOOL OnTouchMove(POINT pt) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void OnGestureMsg(WPARAM gesture) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;

    // ---- the page (PanelMediaLibraryPage.cpp) -----------------------------------------------------
    void SelectMediaType(int id);
    void SelectCategory(int category);
    void SetViewMode(int mode);
    void SetVideoAllowed(BOOL allowed);
    void MarkSelectedDevice(int id);
    CListBoxGL& GetDeviceList() { return m_deviceList; }
    CListBoxGL* GetVisibleList();
    CButtonGL* GetControl(int id);
    CPlayingMarkGL& GetPlayingMark() { return m_mark; }
    BOOL IsAutoReturnArmed() const { return m_bAutoReturn; }
    BOOL IsHintShown() const { return m_bHintShown; }
    UINT GetHintString() const { return m_idHint; }
    BOOL IsBusy() const { return m_bBusy; }
    BOOL IsPlayUIEnabled() const { return m_bPlayUIEnabled; }
    BOOL GetVideoAllowed() const { return m_bVideoAllowed; }
    // Each frame before drawing: the returns, who takes touches, busy and hint (no GL).
    void StepPage();
    // Rows the current walk has listed so far (its progress).
    int GetWalkRowCount() const;
    // The last walk of the program's library, for the control command: "library walk
    // none|walking|done|stopped" and "library rows music N" / "library rows video N" lines.
    static std::string DescribeWalk();
    // The walk's end on the UI thread: once per walk, with the tick it ended at.
    bool TakeWalkEnd(DWORD* tick);
    static constexpr DWORD kAutoReturnMs = 30000;
    static constexpr DWORD kSearchEmptyMs = 3000;
    enum ControlId {
        ID_PLAYING = 112,
        ID_HOME = 120,
        ID_DEVICES = 126,
        ID_MUSIC = 202,
        ID_VIDEO = 203,
        ID_IMAGE = 208,
        ID_VIEW = 206,
        ID_SEARCH = 205,
        ID_TRACKS = 125,
        ID_FOLDERS = 201,
        ID_RESULTS = 200,
        ID_MARK = 209,
        ID_KEYBOARD = 5205
    };

    // ---- walk -----------------------------------------------------------------------------------
    void StartBrowsing();
    // Bounded: a walk stuck in a directory read is left to end on its own (it frees its own data).
    void StopBrowsing();
    BOOL IsBrowsing() const;
    // ---- folder view ----------------------------------------------------------------------------
    void ListFolder(const WCHAR* folder);
    void OpenFolder(const WCHAR* path);
    void OpenParentFolder();
    void OpenSelectedFolder();
    BOOL IsAtRoot() const;
    // ---- stepping (null when nothing is selected) -----------------------------------------------
    const WCHAR* GetNextFile(int* playable);
    const WCHAR* GetPrevFile(int* playable);
    const WCHAR* GetRandomFile(int* playable);
    const WCHAR* GetFileAt(int index, int* playable);
    void SelectFileInView(int index);
    void ShowPlayingFile(const WCHAR* path);
    void MarkFileFailed(const WCHAR* path);
    void ClearLists();
    static int SearchListItems(WCHAR* text, CListBoxGL* source, CListBoxGL* result);
    // The current file's number (1-based) and the file count, as the track index shows them.
    void GetFileNumber(int* number, int* count) const;

    // ---- what the page (and the controller) set -------------------------------------------------
    void SetControllerWindow(HWND hwnd) { m_hControllerWnd = hwnd; }
    void SetSourceAvailable(unsigned index, int available);
    int GetSourceAvailable(int index) const;
    void SetCurrentSource(int id) { m_idSource = id; }
    int GetCurrentSource() const { return m_idSource; }
    void SetCategory(int category) { m_iCategory = category; }
    int GetCategory() const { return m_iCategory; }
    int GetViewMode() const { return m_iViewMode; }
    void SetSettings(CSettingsStore* settings) { m_pSettings = settings; }
    void SetPlayerState(int state);
    int GetPlayerState() const { return m_iPlayerState; }
    void SetPlaying(BOOL playing) { m_bPlaying = playing; }
    void SetPlayUIEnabled(BOOL enabled) { m_bPlayUIEnabled = enabled; }

    CListBoxGL& GetTrackList() { return *m_pTrackList; }
    CListBoxGL& GetFolderList() { return m_folderList; }
    CListBoxGL& GetSearchList() { return m_searchList; }
    CListBoxGL& GetFailedList() { return *m_pFailedList; }
    const std::u16string& GetCurrentFolder() const { return m_strCurFolder; }
    int GetFolderFileCount() const { return m_nFolderFiles; }
    int GetFolderRowCount() const { return m_nFolderRows; }
    int GetCurFileIndex() const { return m_nCurFile; }

    // The walk's bound on the UI thread's wait.
    static constexpr DWORD kStopWaitMs = 500;
    static bool IsAudioFile(const WCHAR* name);
    static bool IsVideoFile(const WCHAR* name);
    static const WCHAR* RootOf(int source);
    // Row keys (the kind of a row).
    enum RowKind { ROW_FOLDER = 0, ROW_MUSIC = 1, ROW_VIDEO = 2 };
    // A failed file's text colour (normal look).
    static constexpr GLfloat kFailedGrey = 80.0f / 255.0f;
    struct Icons; // row icons, shared with the walk's rows

    struct Walk; // shared by the page and its walk thread

  private:
    static DWORD MediaBrowseThreadPro(LPVOID param);
    void InitializeControls();
    void SetupList(CListBoxGL& list, int id);
    void SetupTrackList() { SetupList(*m_pTrackList, ID_TRACKS); }
    void RebuildDeviceList();
    void ShowCategoryButtons();
    void UpdateTouch(bool storage, bool ready, bool keys);
    void ArmAutoReturn(BOOL armed);
    void OnSearchAnswer(const WCHAR* text);
    const WCHAR* Selected(CListBoxGL& list, int* playable);
    const WCHAR* StepFile(int kind, int* playable);
    void ReselectRemembered();
    bool FolderView() const { return m_iViewMode == 1; }

    std::shared_ptr<Icons> m_icons;
    std::shared_ptr<CListBoxGL> m_pTrackList;
    CListBoxGL m_folderList;
    CListBoxGL m_searchList;
    std::shared_ptr<CListBoxGL> m_pFailedList;
    std::shared_ptr<Walk> m_walk;
    HANDLE m_hBrowseThread = INVALID_HANDLE_VALUE;
    std::u16string m_strCurFolder, m_strRoot, m_strRemembered;
    int m_nFolderFiles = 0, m_nFolderRows = 0, m_nCurFile = 0;
    int m_idSource = 0, m_iCategory = 1, m_iViewMode = 0;
    int m_iPlayerState = 0;
    BOOL m_bPlaying = 0, m_bPlayUIEnabled = 1;
    int m_sourceAvailable[23] = {};
    HWND m_hControllerWnd = nullptr;
    CSettingsStore* m_pSettings = nullptr;
    std::u16string m_strReturned; // the text a Get...File call returns

    // The page's controls and state.
    BOOL m_bUsb1 = 0, m_bUsb2 = 0;
    BOOL m_bVideoAllowed = 1;
    BOOL m_bLaidOut = 0;
    CListBoxGL m_deviceList;
    CButtonGL m_btnPlaying, m_btnHome, m_btnMusic, m_btnVideo, m_btnImage, m_btnView, m_btnSearch, m_lblHint;
    CPlayingMarkGL m_mark;
    CImageGL m_imgCheck[2];       // unchecked, checked
    CImageGL m_imgDevice[4][2];   // SD, USB, Bluetooth, iPod
    CImageGL m_imgCategory[3][2]; // music, video, pictures: normal, selected
    CImageGL m_imgView[3];        // music, video, folder
    CImageGL m_imgSearch, m_imgPlaying[2], m_imgHome;
    CImageGL m_imgSpinner;
    CButtonGL m_lblProgress;
    int m_nProgressShown = -1;
    CImageGL m_imgBackground;
    DWORD m_dwViewTick = 0;
    BOOL m_bAutoReturn = 0;
    DWORD m_dwAutoReturnTick = 0;
    UINT m_idHint = 248;
    BOOL m_bHintShown = 0, m_bBusy = 0;
    float m_fSpinner = 0;
};

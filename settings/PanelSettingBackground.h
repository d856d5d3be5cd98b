// The wallpaper page (sub-page 12): the JPEG pictures that can serve as wallpaper: the built-in
// one, those under the flash volume's background folder (with thumbnails) and those on the memory
// card and the USB disk (without). The choice goes with the entry parameter to the UI window in
// WM_SETTING_NOTIFY_A, and from there to the General tab, which gives it to the home page.
//
// Threads: a worker searches the folders and fills the scan list; the UI thread reads the list
// only after it has seen "results ready" and starts a new search only while "scanning" is clear.
// The two flags carry the hand-over (release on the worker, acquire on the UI thread); the list
// box is touched on the UI thread only. The page owns the worker and waits for it on destruction
// (the worker stops at its next entry once asked).
#pragma once

#include <atomic>
#include <vector>

#include "gl/ButtonGL.h"
#include "gl/ImageFile.h"
#include "gl/ImageGL.h"
#include "gl/ListBoxGL.h"
#include "gl/WString.h"
#include "settings/PanelSettingPage.h"

enum SettingBackgroundControl : int {
    IDC_SETTING_BTN_BACKGROUND_OK = 1107,
    IDC_SETTING_BTN_BACKGROUND_CANCEL = 1108,
    IDC_SETTING_LIST_BACKGROUND = 1135,
};

// One picture found.
struct WallpaperEntry {
    BOOL hasThumbnail = 0;
    CImageFile thumbnail; // 128 x 64, RGB 5-6-5
    CWString name;
    CWString path;
};

class CPanelSettingBackground : public CPanelSettingPage {
  public:
    static constexpr int kThumbWidth = 128;
    static constexpr int kThumbHeight = 64;
    static constexpr int kMaxThumbnails = 200;
    static constexpr int kMaxPictureWidth = 1920;
    static constexpr int kMaxPictureHeight = 1080;
    // Paths up to 260 characters, and no longer than a list row keeps whole (its value text is the
    // path the choice sends).
    static constexpr int kMaxPath = CListItemGL::kMaxText < 260 ? CListItemGL::kMaxText : 260;
    // Folder levels below a scanned folder that are entered.
    static constexpr int kMaxDepth = 16;
    static constexpr const WCHAR* kBuiltInPath = u"\\ResidentFlash\\MirevoUI\\background\\IMAGES\\MIREVO.jpg";

    CPanelSettingBackground();
    ~CPanelSettingBackground() override;
    void Render() override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;

    // A storage device came or went: the next visit searches again.
    void MarkListDirty() { m_bListDirty.store(1, std::memory_order_release); }
    static BOOL IsWallpaperFile(const WCHAR* name);

    // ---- for tests ----
    BOOL IsScanning() const { return m_bScanning.load(std::memory_order_acquire); }
    BOOL IsListDirty() const { return m_bListDirty.load(std::memory_order_acquire); }
    CListBoxGL& List() { return m_list; }
    // Waits (bounded by the worker's own end) until the running search has ended.
    void WaitForScan();

  private:
    static DWORD BackgroundScanThread(LPVOID page);
    // folder ends in a backslash; 0 when it cannot be searched.
    BOOL ScanImageFolder(const WCHAR* folder, BOOL withThumbnails, int depth);
    void StartScan();
    void FillList();
    void FreeEntries();
    void Apply(int index);
    void AddBuiltInItem();

    std::vector<WallpaperEntry*> m_entries; // worker-owned while scanning
    std::atomic<BOOL> m_bListDirty{1};
    std::atomic<BOOL> m_bScanning{0};
    std::atomic<BOOL> m_bResultsReady{0};
    std::atomic<BOOL> m_bStop{0};
    HANDLE m_hThread = nullptr;
    int m_nEntryParam = 0;
    float m_fBusyAngle = 0;
    CListBoxGL m_list;
    CButtonGL m_btnOK;
    CButtonGL m_btnCancel;
    CImageGL m_imgBusy;
    CImageGL m_imgDefaultIcon;
};

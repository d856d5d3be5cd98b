// The iPod's music library (0xD0001): a column of the media devices present (to jump to another
// source), and the entries of the current browse level on the right (the eight top categories,
// then the records of the chosen one, down to the tracks) under a title naming the level. The
// controller fills the list from the iPod's answers; the user's choices go back as iPod commands.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/ListBoxGL.h"
#include "gl/PanelGL.h"
#include "gl/WString.h"

class CSettingsStore;

class CPaneliPodLibrary : public CPanelGL {
  public:
    enum ControlId {
        IDC_HOME = 1500,
        IDC_ITEM_LIST = 1518,
        IDC_DEVICE_LIST = 1521,
        IDC_PLAYING = 1522,
        IDC_RETURN = 1523,
    };
    static constexpr int kSources = 23;
    static constexpr int kLevels = 8; // names of levels 1 to 7

    CPaneliPodLibrary();
    ~CPaneliPodLibrary() override;

    void Render() override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void OnGestureMsg(WPARAM gesture) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;

    // ---- called by the controller ----
    void SetSourceAvailable(int device, intptr_t source);
    void SetItemCount(int count, BOOL leaf);
    void AddCategoryItem(int key, int category);
    void AddRecordItem(int key, const WCHAR* name);
    void SetBrowserLevel(int level);
    CListBoxGL& GetItemList() { return m_itemList; }
    CListBoxGL& GetDeviceList() { return m_deviceList; }

    // ---- state for tests ----
    int GetLevel() const { return m_iLevel; }
    int GetItemCount() const { return m_iItemCount; }
    BOOL IsLeaf() const { return m_bLeaf; }
    const WCHAR* GetTitle() const { return m_btnTitle.GetCaption(); }
    const WCHAR* GetLevelName(int level) const;
    CButtonGL* GetControl(int id);
    BOOL IsEmptyHintShown() const { return m_iItemCount == 0 && m_bCountKnown; }

  private:
    CSettingsStore* Settings() const;
    DWORD SettingWord(int index) const;
    void RebuildDeviceList();
    void SetTitle(const WCHAR* text);

    intptr_t m_sources[kSources] = {};
    CWString m_strLevel[kLevels];
    int m_iItemCount = 0;
    BOOL m_bLeaf = 0;
    BOOL m_bCountKnown = 0;
    int m_iLevel = 0;

    CImageGL m_imgWallpaper;
    CImageGL m_imgSd[2], m_imgUsb[2], m_imgBluetooth[2], m_imgIPod[2];
    CImageGL m_imgPlaylists, m_imgArtists, m_imgAlbums, m_imgGenres, m_imgTracks;
    CImageGL m_imgHome[2], m_imgPlaying[2], m_imgReturn[2];
    CImageGL m_imgExtra[3];
    CListBoxGL m_deviceList, m_itemList;
    CButtonGL m_btnTitle, m_btnReturn, m_btnHome, m_btnPlaying;
    CButtonGL m_lblEmpty; // over a level the iPod reported empty
};

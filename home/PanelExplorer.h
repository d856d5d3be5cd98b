// The file-explorer page (0x1D0000): the file list and a corner button to the settings. A chosen
// file goes to the request's callback as its full path, then the page returns to the one before.
#pragma once

#include "core/GlobalHelpers.h"
#include "gl/ButtonGL.h"
#include "gl/ExplorerListGL.h"
#include "gl/PanelGL.h"
#include "gl/WString.h"

class CPanelExplorer : public CPanelGL {
  public:
    static constexpr int IDC_EXPLORER_BTN_SETTING = 3000;
    static constexpr DWORD kKeyOpen = 28;
    static constexpr DWORD kKeyNext = 407;
    static constexpr DWORD kKeyPrevious = 412;

    CPanelExplorer();
    ~CPanelExplorer() override;
    void Render() override;
    BOOL OnTouchDown(POINT pt) override;
    BOOL OnTouchUp(POINT pt) override;
    BOOL OnTouchMove(POINT pt) override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnBack() override;
    BOOL OnKey(DWORD code, DWORD event) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;

    // A null request is ignored; a new request replaces the stored callback and texts.
    void SetNotification(const ExplorerRequest* request);

    CExplorerListGL& List() { return m_list; }
    CButtonGL& SettingButton() { return m_btnSetting; }
    const WCHAR* GetTitle() const { return m_strTitle.GetText(); }

  private:
    // Hands path + selected file to the callback.
    void ReportSelection();

    CExplorerListGL m_list;
    CButtonGL m_btnSetting;
    int m_idControl;
    ControlNotifyProc m_pfnResult;
    void* m_pUser;
    CWString m_strTitle;
    CWString m_strPath;
    CWString m_strFilter;
    CWString m_strResult;
};

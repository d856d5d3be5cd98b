// The numeric lock in front of a settings page (sub-page 17): four digits on a keypad; a right code
// reports success to the page that asked (its callback, caller id as control id) and the page stays
// verified until told otherwise, so later requests pass at once.
//
// The code is a setting of the unit (PasswordCodeSetting), never a text of the program's paths,
// and neither it nor the typed digits reach the log or the screen. After three wrong codes in a row
// the keypad rests for a while that doubles with every further wrong code (on the one clock); a
// right code ends the count.
//
// UI thread only: requests come through messages sent to the UI window, timers are UI-window timers.
#pragma once

#include "core/GlobalHelpers.h"
#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/WString.h"
#include "settings/PanelSettingPage.h"

enum PasswordControl : int {
    IDC_PASSWORD_KEY_0 = 1117, // keys "0".."9" are 1117 + digit
    IDC_PASSWORD_BACK = 1127,
};

enum PasswordTimer : UINT {
    TIMER_PASSWORD_FAIL = 170,
    TIMER_PASSWORD_OK = 171,
};

// Where the unit keeps the code, and its value until the unit says otherwise.
struct PasswordCodeSetting {
    const WCHAR* key;   // below HKEY_LOCAL_MACHINE
    const WCHAR* value; // a string of four decimal digits
    const WCHAR* defaultCode;
};
extern const PasswordCodeSetting kPasswordCodeSetting;
// The configured code: the stored value when it is four decimal digits, else the default (which is
// then stored, so the unit's registry shows what is in force). out has room for 5 characters.
void ReadPasswordCode(WCHAR out[5]);

class CPanelPassword : public CPanelSettingPage {
  public:
    static constexpr int kDigits = 4;
    static constexpr UINT kCheckMs = 400;
    // Wrong codes in a row before the keypad rests, the first rest and its longest.
    static constexpr int kFreeTries = 3;
    static constexpr DWORD kFirstRestMs = 30000;
    static constexpr DWORD kLongestRestMs = 15 * 60000;

    explicit CPanelPassword(int index);
    ~CPanelPassword() override;

    void Render() override;
    BOOL OnTouchDown(POINT pt) override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void OnBack() override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;

    // From the wrapper.
    void ShowPasswordBox(const PasswordBoxRequest* request) override { SetRequest(request); }
    void SetPasswordBoxState(int command, LPARAM value) override { SetState(command, value); }

    void SetRequest(const PasswordBoxRequest* request);
    // 1 forgets the verified state, 2 sets it, 3 makes the text at value the expected code.
    void SetState(int type, LPARAM value);
    void Input(WCHAR digit);
    static void OnTimer(HWND hWnd, UINT msg, UINT_PTR id, DWORD time);

    // ---- state for tests ----
    BOOL IsVerified() const { return m_bVerified; }
    BOOL IsShown() const { return m_bShown; }
    int GetEntryLength() const { return m_strEntry.GetLength(); }
    BOOL IsBoxFilled(int i) const { return i >= 0 && i < kDigits && m_bFilled[i]; }
    int GetWrongCount() const { return m_nWrong; }
    // Milliseconds the keypad still rests (0: it takes digits).
    DWORD RestLeft() const;
    const WCHAR* GetTitle() const { return m_strTitle.GetText(); }
    const WCHAR* GetSubtitle() const { return m_strSubtitle.GetText(); }
    CButtonGL& Key(int digit) { return m_btnKeys[digit]; }
    CButtonGL& BackButton() { return m_btnBack; }

  private:
    BOOL VerifyCode() const;
    void ClearEntry();
    void Report();
    void DrawLine(const WCHAR* text, float x, float y, float scale, BOOL centred);

    // The request.
    DWORD m_idCaller = 0;
    ControlNotifyProc m_pCallbackFunc = nullptr;
    void* m_pUser = nullptr;
    DWORD_PTR m_word4 = 0, m_word7 = 0, m_word8 = 5000, m_wordLast = 0;
    BOOL m_bShown = 0;
    BOOL m_bVerified = 0;
    DWORD m_dwTick = 0;
    CWString m_strTitle;
    CWString m_strSubtitle;
    CWString m_strEntry;
    CWString m_strCode;
    // Wrong codes in a row and the rest they earned.
    int m_nWrong = 0;
    DWORD m_dwRestStart = 0;
    DWORD m_dwRestMs = 0;

    CButtonGL m_btnBack;
    CButtonGL m_btnBoxes[kDigits];
    BOOL m_bFilled[kDigits] = {};
    CButtonGL m_btnKeys[10];
    float m_fInnerWidth = 0.0f;

    static CPanelPassword* s_pThis;
};

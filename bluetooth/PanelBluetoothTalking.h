// The in-call page (0x40001): one of up to two calls at a time with its state, name, number and
// duration; answer, hang up, swap and hold, the sound on the unit or the phone, the microphone and
// a touch-tone keypad. Every action is a Bluetooth command to the controller (touch tones go to
// BT_DTMF); the controller feeds the page from its call events. UI thread only.
#pragma once

#include "bluetooth/BtEventMsg.h"
#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/PanelGL.h"
#include "gl/WString.h"

class CSmartBarPhone;
class CSettingsStore;

enum TalkingControlId : int {
    IDC_TALK_DTMF_1 = 519, // 519..527 are "1".."9"
    IDC_TALK_DTMF_0 = 528,
    IDC_TALK_DTMF_STAR = 529,
    IDC_TALK_DTMF_HASH = 530,
    IDC_TALK_KEYPAD = 536,
    IDC_TALK_ANSWER1 = 541,
    IDC_TALK_HANGUP1 = 542,
    IDC_TALK_HANDSFREE = 543,
    IDC_TALK_ANSWER2 = 546,
    IDC_TALK_HANGUP2 = 547,
    IDC_TALK_CALL1 = 548,
    IDC_TALK_CALL2 = 549,
    IDC_TALK_MUTE = 595,
};

struct CallSlot {
    DWORD state = BT_CALL_OTHER; // 5: no call
    CWString stateText;
    CWString name;
    CWString number;
    DWORD startTime = 0;
    BOOL active = 0;
    void Clear();
};

class CPanelBluetoothTalking : public CPanelGL {
  public:
    CPanelBluetoothTalking();
    ~CPanelBluetoothTalking() override;

    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void Render() override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;

    // ---- called by the controller ----
    void SetCallCount(int n);
    void SetCallStatus(BtCallRecord* record);
    void SetMicMuted(BOOL muted);
    void SetAudioTransferMode(BOOL onUnit);
    void SetCarPlaySessionActive(BOOL active) { m_bCarPlaySession = active; }
    void SetSmartBar(CSmartBarPhone* bar) { m_pSmartBar = bar; }
    // Settings words through this store (the application's when not given).
    void SetSettings(CSettingsStore* settings) { m_pSettings = settings; }

    static const WCHAR* GetCallStateText(DWORD state);
    void SelectCallIndex(int i);
    void ShowKeypad(BOOL show);
    void SendDtmfKey(WCHAR key);
    // The part of the touch tones the display shows.
    const WCHAR* VisibleDtmfText() const;
    // The duration line of the selected call ("%02d:%02d"), empty when none is shown.
    void GetDurationText(WCHAR* out, size_t cch) const;

    // ---- state (read by the tests) ----
    CallSlot m_slots[2];
    int m_iCallCount = 0;
    int m_iSelectedCall = -1;
    BOOL m_bAutoSelect = 1;
    BOOL m_bKeypadShown = 0;
    CWString m_strDtmf;
    DWORD m_dwEnterTime = 0;
    CWString m_strMuteCaption;
    BOOL m_bCarPlaySession = 0;
    CSmartBarPhone* m_pSmartBar = nullptr;
    int m_iMuteIcon = 1111;      // skin icon on the mute button
    int m_iHandsFreeIcon = 1106; // skin icon on the hands-free button

    CButtonGL m_btnCall1, m_btnCall2, m_btnKeypad, m_btnHandsFree, m_btnMute;
    CButtonGL m_btnAnswer1, m_btnHangup1, m_btnAnswer2, m_btnHangup2;
    CButtonGL m_btnKeys[12]; // 1..9, *, 0, # as laid out
    CButtonGL m_btnDtmfDisplay;

  private:
    int Language() const;
    DWORD Word(int index) const;
    void SetIcon(CButtonGL& button, CImageGL& icon, int texture);
    void DrawCentredText(const WCHAR* text, float y, float scale, int maxWidth);

    CImageGL m_icoKeypad, m_icoHandsFree, m_icoMute, m_icoAnswer1, m_icoHangup1, m_icoAnswer2, m_icoHangup2;
    CWString m_strVisibleDtmf;
    CSettingsStore* m_pSettings = nullptr;
};

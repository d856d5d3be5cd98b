// The vehicle-information page (UI class 9, 0x9FFFF): the list of four sub-pages on the left, a
// home button and the current sub-page on the right; and the owner of the CAN-box link: it scans
// what the box sends (inside MCU frames F8 7D), acknowledges it, shows it on the sub-pages, sends
// the head unit's frames through the queued CAN sender and asks for driving data on timer 133.
#pragma once

#include "devices/vehicle/CanBoxFrame.h"
#include "devices/vehicle/PanelVehicleAC.h"
#include "devices/vehicle/PanelVehicleDoor.h"
#include "devices/vehicle/PanelVehicleDriveInfo.h"
#include "devices/vehicle/PanelVehicleRadar.h"
#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/ListBoxGL.h"
#include "core/PanelId.h"
#include "gl/PanelGL.h"

class CCanBusSender;

#define IDC_VEHICLE_HOME 1460
#define IDC_VEHICLE_LIST 1470
#define IDC_VEHICLE_TPMS_SWAP 1473

constexpr PanelId PANEL_ID_VEHICLE = 0x9FFFF;

class CPanelVehicleInfoWrapper : public CPanelGL {
  public:
    enum SubPage { SUBPAGE_DRIVE = 0, SUBPAGE_AC = 1, SUBPAGE_DOOR = 2, SUBPAGE_RADAR = 3 };
    static constexpr UINT kTimerPeriodMs = 100;
    static constexpr DWORD kParkAssistHoldMs = 1000;

    CPanelVehicleInfoWrapper();
    ~CPanelVehicleInfoWrapper() override;

    BOOL IsAnimationDone() override;
    void Render() override;
    BOOL OnTouchDown(POINT pt) override;
    BOOL OnTouchUp(POINT pt) override;
    BOOL OnTouchMove(POINT pt) override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void OnReverseModeChange(BOOL reverse) override;
    void OnSpeechStart() override { m_bSpeech = 1; }
    void OnSpeechTerminate() override { m_bSpeech = 0; }
    void OnPhoneCallState(BOOL active, LPARAM) override { m_iPhoneCallState = active; }
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;

    void SelectSubPage(int id);
    // Timer 133.
    void OnTimer();
    // The MCU's vehicle speed in km/h, shown while no CAN box answers.
    void OnSpeedInfo(int kmh);

    // ---- the CAN-box link ----
    void OnCanBusData(const BYTE* bytes, DWORD length);
    // frame -> type, length, data; size = length + 2.
    void OnCanBoxFrame(const BYTE* frame, DWORD size);
    void SendAck(BYTE code);
    void QueueCanFrame(const BYTE* bytes, DWORD count, DWORD delay);
    void RequestInfo(BYTE sub);
    void RequestAirCondition();
    void Connect(int flag);
    void SendSourceInfo(BYTE code, BYTE state);
    void SendRadioInfo(BYTE band, WORD frequency, BYTE preset, int force);
    void SendMediaInfo(DWORD word1, DWORD word2);
    void SendHostValue(DWORD value, DWORD flag);
    void OnInfoCommon(BYTE value);
    void OnInfoParkingAssi(BYTE value);
    void OnVehicleSpeed(int value);
    void OnRadarSensor(int index, int level);

    // The process-wide values of the host frames last sent; tests start from zero.
    static void ResetLastSentForTesting();

    // ---- state for the application object and tests ----
    BOOL IsConnected() const { return m_bConnected; }
    int GetCurrentSubPage() const { return m_idCurSubpage; }
    BOOL IsQuickMode() const { return m_bQuickMode; }
    BYTE GetDoorByte() const { return m_byDoor; }
    BOOL IsRadarOn() const { return m_bRadarOn; }
    BOOL IsAssistOn() const { return m_bAssistOn; }
    BOOL IsParkAssistActive() const { return m_bParkAssistActive; }
    CCanBusSender* GetSender() const { return m_pSender; }
    CPanelVehicleDriveInfo& DrivePage() { return m_drive; }
    CPanelVehicleAC& ACPage() { return m_ac; }
    CPanelVehicleDoor& DoorPage() { return m_door; }
    CPanelVehicleRadar& RadarPage() { return m_radar; }
    CListBoxGL& SubPageList() { return m_list; }
    CButtonGL& HomeButton() { return m_btnHome; }
    size_t CarriedBytes() const { return m_scanner.CarriedBytes(); }

  private:
    class ScanSink;
    friend class ScanSink;
    CPanelGL* CurrentSubPage() const;
    // The list selects the first row of key (no row for an unknown key).
    void SelectListKey(int key);
    void OnBoxConnected();
    void OnBody(BYTE bits);
    void OnDriveData(const BYTE* d);

    int m_idCurSubpage = SUBPAGE_DRIVE;
    CPanelVehicleDriveInfo m_drive;
    CPanelVehicleAC m_ac;
    CPanelVehicleDoor m_door;
    CPanelVehicleRadar m_radar;
    CImageGL m_iconHome;  // 625
    CImageGL m_iconHome2; // 626
    CButtonGL m_btnHome;
    CImageGL m_listIcons[8]; // (normal, selected) of drive, doors, air conditioning, radar
    CListBoxGL m_list;
    BOOL m_bConnected = 0;
    BOOL m_bFirstRequest = 0;
    BOOL m_bQuickMode = 0;
    CCanBusSender* m_pSender = nullptr;
    HANDLE m_hAckEvent = INVALID_HANDLE_VALUE;
    HANDLE m_hInfoEvent = INVALID_HANDLE_VALUE;
    BOOL m_bRadarOn = 0;
    BOOL m_bAssistOn = 0;
    DWORD m_dwParkAssistTime = 0;
    BOOL m_bParkAssistActive = 0;
    BYTE m_byDoor = 0;
    BOOL m_bSpeech = 0;
    BOOL m_iPhoneCallState = 0;
    CTextureGL* m_pBackground = nullptr; // 301
    CCanBoxScanner m_scanner;
};

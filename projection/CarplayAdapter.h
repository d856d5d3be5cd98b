// The single CarPlay adapter that the core, the settings pages and the Bluetooth controller query.
#pragma once

#include "platform/Windows.h"

class CGUI_Quorel;

// {screen, main audio, phone call, speech, speech mode, navigation}; screen 1: the phone owns it.
struct CarplayModes {
    int screen;
    int mainAudio;
    int phoneCall;
    int speech;
    int speechMode;
    int navigation;
};

using SetMacValidProc = void (*)(CGUI_Quorel* gui, BOOL valid);

class CCarplayAdapter {
  public:
    static CCarplayAdapter* GetInstance();

    BOOL Init(void* context, HWND hWnd, SetMacValidProc setMacValid, CGUI_Quorel* gui);
    BOOL IsInitialized() const { return m_bInitialized; }
    void SetPowerState(int state) { m_iPowerState = state; }
    void SetReverseMode(BOOL reverse) { m_bReverse = reverse ? 1 : 0; }
    int GetPowerState() const { return m_iPowerState; }
    BOOL GetReverseMode() const { return m_bReverse; }
    void SetNightModeFlag(BOOL night) { m_bNight = night ? 1 : 0; }
    void SetBluetoothPhoneStatus(BOOL active) { m_bPhoneActive = active ? 1 : 0; }
    const CarplayModes* GetModes() const { return &m_modes; }
    BOOL GetConnectPromptFlag() const { return 0; }
    void SetUserSelectNativeUI(BOOL flag);
    void SetUserSelectAudioSRC(BOOL flag);
    // One of 'D', 'N', 'P', 'R', 'U'; anything else is ignored.
    void SetPASCDGear(char gear);
    char GetPASCDGear();
    // Ignored while the position sender is not active.
    void AddPASCDSpeed(double metresPerSecond);
    // The unit's own Bluetooth ids ("XX:XX:XX:XX:XX:XX" as 6 bytes); a text that is no address is
    // ignored. Both under the adapter's lock (the CarPlay library reads them on its threads).
    BOOL AddBluetoothIDText(const WCHAR* text);
    int GetBluetoothIDCount();
    // The CarPlay MAC address as six pairs joined by '-' ("00-00-00-00-00-00" while none is stored).
    const WCHAR* GetMAC();

  private:
    CCarplayAdapter();
    ~CCarplayAdapter();

    BOOL m_bInitialized = 0;
    int m_iPowerState = 1;
    BOOL m_bReverse = 0;
    BOOL m_bNight = 0;
    BOOL m_bPhoneActive = 0;
    CarplayModes m_modes{};
    CRITICAL_SECTION m_csPosition;
    char m_cGear = 'P';
    BOOL m_bPositionActive = 0;
    CRITICAL_SECTION m_csIds;
    BYTE m_btIds[4][6] = {};
    int m_nBtIds = 0;
    WCHAR m_szMAC[40] = {};
};

// The single CarPlay adapter: the one object through which the program talks to the CarPlay
// library. It starts the library with the configuration block, keeps what the library's callbacks
// report, the CarPlay MAC address, the unit's Bluetooth ids, the test and network tools and the
// vehicle-position sender.
#pragma once

#include <array>
#include <vector>

#include "gl/WString.h"
#include "platform/Text.h"
#include "platform/Windows.h"
#include "projection/CarplayApi.h"
#include "projection/PascdSender.h"
#include "projection/ThreadHolder.h"

class CGUI_Quorel;

using SetMacValidProc = void (*)(CGUI_Quorel* gui, BOOL valid);

// The protected-data device's I/O controls (the CarPlay MAC address, 6 bytes).
constexpr DWORD IOCTL_CPD_SET_MAC = 0x80062004;
constexpr DWORD IOCTL_CPD_GET_MAC = 0x80062008;
constexpr DWORD IOCTL_CPD_DELETE_MAC = 0x8006200C;

constexpr UINT WM_CARPLAY_SETTING_MSG = 0x8977;
constexpr UINT WM_CARPLAY_MSG_CODE = 0x895A;
constexpr UINT WM_CARPLAY_ARRIVED_MSG = 0x8905;
constexpr UINT WM_CARPLAY_REMOVED_MSG = 0x8906;

// The 6 bytes as upper-case hexadecimal pairs, ':' between them when withColons; returns buffer
// (at least 18 characters).
char* FormatMacAddress(const BYTE* bytes, char* buffer, BOOL withColons);
// Reads count bytes of one or two hexadecimal digits each; ':', '-' and blanks before a byte are
// skipped. length -1: up to the NUL. 0, or -6742 for a bad character or a text that ends early.
int ParseMacText(const char* text, int length, int count, BYTE* out);

// The authentication-chip bus callbacks of the library ("I2C1:"), shared by the whole program.
int I2C_Open();
int I2C_Close();
int IAP_I2C_Write(BYTE reg, BYTE* buffer, int length);
int IAP_I2C_Read(BYTE reg, BYTE* buffer, int length);

class CCarplayAdapter : public CThreadHolder {
  public:
    static CCarplayAdapter* GetInstance();

    // Tests build their own; the program has only the one of GetInstance.
    CCarplayAdapter();
    ~CCarplayAdapter() override;

    // The start-up: library version, "CPD1:", the configuration block, flags, Bluetooth id and
    // MAC state; then the adapter thread waits for the CarPlay server. Once only.
    BOOL Init(void* context, HWND hWnd, SetMacValidProc setMacValid, CGUI_Quorel* gui);
    BOOL IsInitialized() const { return m_bInitialized; }
    void SetPowerState(int state) { m_iPowerState = state; }
    void SetReverseMode(BOOL reverse) { m_bReverse = reverse ? 1 : 0; }
    int GetPowerState() const { return m_iPowerState; }
    BOOL GetReverseMode() const { return m_bReverse; }
    void SetNightModeFlag(BOOL night) { m_bNight = night ? 1 : 0; }
    void SetBluetoothPhoneStatus(BOOL active);
    const CarplayModes* GetModes() const { return &m_modes; }
    BOOL GetConnectPromptFlag() const { return m_bConnectPrompt; }
    void SetUserSelectNativeUI(BOOL flag);
    void SetUserSelectAudioSRC(BOOL flag);
    DWORD GetServerReady() const { return m_dwServerReady; }
    // The block given to the library (valid once Init has filled it).
    const CarPlayInitBlock& GetInitBlock() const { return m_block; }
    const CarPlayInitialModes& GetInitialModesRecord() const { return m_initialModes; }

    // Vehicle position (the sender runs while the phone asks for it).
    void SetPASCDGear(char gear) { m_pascd.SetGear(gear); }
    char GetPASCDGear() { return m_pascd.GetGear(); }
    void AddPASCDSpeed(double metresPerSecond) { m_pascd.AddSpeed(metresPerSecond); }
    PascdSender& Pascd() { return m_pascd; }

    // MAC address: "CPD1:" and the registry's "MacAddress".
    BOOL WriteMACToDevice(const BYTE* bytes, int length);
    BOOL DeviceSetMac(const char* text);
    int SetMACText(const char* text);
    int SetMACBytes(const BYTE* bytes, int length);
    int SetMACFromFile(const WCHAR* path);
    // The MAC files of a stick or card; only a page the technician opens calls it.
    int SetMACFromFiles();
    int LoadMACState();
    // Six pairs joined by '-' ("00-00-00-00-00-00" while none is stored).
    const WCHAR* GetMAC();
    BOOL DeleteMAC();
    BOOL IsMACPresent() const { return m_bMacPresent; }

    // The unit's Bluetooth ids offered to the phone.
    void AddBluetoothID(const BYTE* id);
    BOOL AddBluetoothIDText(const WCHAR* text);
    int GetBluetoothIDCount();
    // The library's Bluetooth id question.
    void QueryBluetoothIDs(BYTE** ids, int capacity, int* count);

    // Test tools.
    void TestMode(int mode);
    int GetTestMode() const { return m_iTestMode; }
    void SetTestMode(int a, int b);
    void SwitchUsbRole(BOOL toHost);
    void Restart();
    int RunConnectTester(char* buffer, int size);
    void StartH264Test(const WCHAR* avccPath, const WCHAR* h264Path);
    void SetLimitedUI(BOOL flag);

    // The phone's network address for the network-test pages.
    void QuerySessionAddress();
    BOOL ParseSessionAddress();
    WORD GetSessionAddressFamily() const { return m_wAddressFamily; }
    const WCHAR* GetSessionAddressText() const { return m_strSessionAddress.GetText(); }
    void AppendSessionAddressChar(WCHAR ch);
    void EraseSessionAddress(int count);

    // iperf on the projection link.
    void StartIperfServers();
    // Ends both servers (a page that leaves its test mode); the next StartIperfServers starts them
    // again.
    void StopIperfServers();
    void StartIperfTcpClient();
    void StartIperfUdpClient(const WCHAR* rate);
    CWString GetIperfOutput();
    CWString GetIperfResult();
    void ClearIperfOutput();

  protected:
    int Run() override;

  private:
    void FillInitBlock();
    DWORD SettingWord(int index) const;
    void SetSettingWord(int index, DWORD value);
    int SwitchPort(BOOL toHost);
    void StartIperf(const std::vector<CWString>& args, HANDLE* handle);
    void SendUi(UINT msg, WPARAM w, LPARAM l);
    void PostUi(UINT msg, WPARAM w, LPARAM l);
    void ApplyModes(const CarplayModes& modes);
    void UnborrowAfterBluetooth();

  public:
    // Phone times further than this after the build date are refused.
    static constexpr uint64_t kPhoneTimeSpanYears = 30;
    // A phone time (seconds since 1970, UTC) the unit's clock may take.
    static BOOL IsPlausiblePhoneTime(uint64_t seconds);
    // How long a callback waits for the UI thread to take a sent message before posting it.
    static constexpr UINT kSendWaitMs = 2000;

  private:
    // The library's callbacks.
    static void OnControlStatus(void* ctx, int status);
    static void OnStatus3(void* ctx, int first, int second, int third);
    static void OnConnectState(void* ctx, int connected);
    static void OnIap2ConnectState(void* ctx, int connected);
    static void OnModesChanged(void* ctx, const CarplayModes* modes);
    static void OnNativeUI(void* ctx);
    static void OnDuck(void* ctx, double duration, double level);
    static void OnUnduck(void* ctx);
    static void OnDisableBluetooth(void* ctx, const BYTE* address);
    static void OnPositionStart(void* ctx, const BYTE* flags);
    static void OnPositionStop(void* ctx);
    static void OnPhoneAudioFormat(void* ctx, int format);
    static void OnSiriAudioFormat(void* ctx, int format);
    static void OnRightHandDrive(void* ctx, int* value);
    static void OnInitialModes(void* ctx, CarPlayInitialModes* modes, void* unused);
    static void OnBluetoothIds(void* ctx, BYTE** ids, int capacity, int* count);
    static void* OnEcho(void* ctx);
    static void OnTimeUpdate(void* ctx, DWORD low, DWORD high);
    static void OnDeviceUUID(void* ctx, const char* text);
    static void OnMacAddress(void* ctx, const BYTE* bytes, int length);
    static void OnPhoneCallStatus(void* ctx, int status);
    static void OnIperfOutput(void* ctx, const char* text);
    static void OnIperfResult(void* ctx, const char* text);

    volatile BOOL m_bInitialized = 0;
    DWORD m_dwServerReady = 0;
    volatile int m_iTestMode = 0;
    void* m_pContext = nullptr;
    HWND m_hWnd = nullptr;
    BOOL m_bNight = 0;
    int m_iControlStatus = 0;
    int m_iStatus[3] = {};
    CRITICAL_SECTION m_csIds;
    std::vector<std::array<BYTE, 6>> m_btIds;
    CarplayModes m_modes{};
    int m_iUsbPort = 1;
    SetMacValidProc m_pfnMacState = nullptr;
    CGUI_Quorel* m_pMacStateContext = nullptr;
    PascdSender m_pascd;
    BOOL m_bUserSelectAudioSRC = 0;
    BOOL m_bUserSelectNativeUI = 0;
    BOOL m_bConnectPrompt = 0;
    HANDLE m_hIperfTcpServer = nullptr;
    HANDLE m_hIperfUdpServer = nullptr;
    CRITICAL_SECTION m_csIperf; // the two texts: written by the library's threads
    CWString m_strIperfOutput;
    CWString m_strIperfResult;
    CWString m_strSessionAddress;
    BOOL m_bAddressValid = 0;
    BOOL m_bAddressChanged = 0;
    WORD m_wAddressFamily = 0;
    BOOL m_bLimitedUI = 0;
    volatile BOOL m_bReverse = 0;
    volatile BOOL m_bPhoneActive = 0;
    volatile int m_iPowerState = 1;
    CarPlayInitialModes m_initialModes{};
    BOOL m_bSpeechHeld = 0;
    volatile BOOL m_bMacPresent = 0;
    HANDLE m_hMacEvent = nullptr;
    WCHAR m_szMAC[40] = {};
    CarPlayInitBlock m_block{};
};

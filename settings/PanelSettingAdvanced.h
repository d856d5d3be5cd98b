// The "Advance Settings" page (sub-page 13): driving position, handbrake test and illumination
// control (MCU commands 37 and 38), the panel LEDs' colour, day and night brightness and animation
// (through the core's CLED), a lock that re-arms the settings password, and the keeper of the
// steering-wheel key data (settings/SteerWheelData.h): the record is given back to the MCU once each
// time the MCU starts to ask for it, the key values the MCU reports meanwhile go into the record and
// its file, and the key results are kept one per key.
//
// UI thread only: control notices, the wrapper's forwarders, MCU status messages and the UI-window
// timer 140. The page owns its controls and the record; the LED controller and the MCU link belong
// to the core.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/KeyedList.h"
#include "gl/SliderGL.h"
#include "settings/PanelSettingPage.h"
#include "settings/SteerWheelData.h"

class CLED;
class CSettingsStore;

enum AdvancedControl : int {
    IDC_SETTING_SLIDER_HANDBRAKE = 1078,
    IDC_SETTING_SLIDER_ILLUMINATION = 1079,
    IDC_SETTING_BTN_DRIVE_TYPE = 1109,
    IDC_SETTING_BTN_LED_COLOR_0 = 1148, // to 1153: hues 0, 51, 113, 226, 300 and white
    IDC_SETTING_SLIDER_LED_HUE = 1155,
    IDC_SETTING_SLIDER_LED_DAY = 1156,
    IDC_SETTING_SLIDER_LED_NIGHT = 1157,
    IDC_SETTING_SLIDER_LED_ANIM = 1158,
    IDC_SETTING_BTN_ADVANCED_BACK = 1178,
    IDC_SETTING_BTN_LOCK = 1179,
};

constexpr UINT TIMER_STW_QUERY = 140;

// One result of the key study, kept per key index.
struct SteerWheelKeyResult {
    BYTE keyIndex;
    BYTE value;
    BYTE pad[2];
    int learned; // the value is 1..254
};
static_assert(sizeof(SteerWheelKeyResult) == 8);

class CPanelSettingAdvanced : public CPanelSettingPage {
  public:
    static constexpr int kColorButtons = 6;
    static constexpr UINT kQueryMs = 200;
    static constexpr int kQuerySteps = 13; // keys 32..44, one per step

    explicit CPanelSettingAdvanced(int index);
    ~CPanelSettingAdvanced() override;

    void Render() override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void OnMCUCmd(WPARAM wParam, CCommanderEx* commander) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;
    void OnWrapperSetUp(CPanelSettingWrapper* wrapper) override;
    void OnHeadlightOn(BOOL night) override;
    void OnLedChanged() override { RefreshLedBrightness(); }
    void OnCameraTypeChange(int type) override;

    void SetLED(CLED* led) { m_pLED = led; }
    void SetLedHue(float hue, BOOL night);
    void SetLedDayModeBrightness(int value);
    void SetLedNightModeBrightness(int value);
    void RefreshLedBrightness();
    void SetLedAnimEffect(BOOL on);
    void SetLock(int value);

    // The steering-wheel exchange.
    BOOL UpdateSteerWheelValue();
    void ClearSTW();
    void SetKeyValue(int keyIndex, int value);
    void CheckCalibrate();
    static void OnTimerProc(HWND hWnd, UINT msg, UINT_PTR id, DWORD time);

    // ---- state for tests ----
    const SteerWheelData& GetSteerWheelData() const { return m_stw; }
    int GetQueryState() const { return m_byQueryState; }
    int GetStepCounter() const { return m_byStep; }
    BOOL IsCalibrated() const { return m_bCalibrated; }
    BOOL IsLocked() const { return m_bLock; }
    BOOL IsNightMode() const { return m_bNightMode; }
    // The key results in list order.
    int GetKeyResultCount() const { return m_listKeys.GetCount(); }
    const SteerWheelKeyResult* GetKeyResult(int keyIndex) const {
        return static_cast<const SteerWheelKeyResult*>(m_listKeys.Lookup(keyIndex));
    }
    CSliderGL& Slider(int id);
    CButtonGL& ColorButton(int i) { return m_btnColors[i]; }
    CButtonGL& DriveTypeButton() { return m_btnDriveType; }
    CButtonGL& LockButton() { return m_btnLock; }

  private:
    CSettingsStore* Store() const;
    CCommanderEx* Link() const;
    void Send(UINT id, UINT value);
    void LogRecord(const WCHAR* caller);
    BOOL WriteRecord();
    void StartQuery();
    void OnQueryTimer();
    void ShowDriveType();
    void DrawRow(float centreY, float height, const WCHAR* caption, const WCHAR* value, bool title);
    void FreeKeyResults();

    CLED* m_pLED = nullptr;
    BOOL m_bNightMode = 0;
    BOOL m_bLock = 0;

    SteerWheelData m_stw{};
    BOOL m_bReplay = 0;      // the last MCU_STUDY_KEY_AND_VERSION_NEW
    BOOL m_bPackageSeen = 0; // a status package has arrived since the page was made
    BOOL m_bMcuUpdating = 0; // set once the MCU reports an update
    BYTE m_byQueryState = 0; // 0 idle, 6 a step waits for its answer
    BYTE m_byCurKey = 0;
    BYTE m_byStep = 0;     // never reset: one query cycle per page lifetime
    CKeyedList m_listKeys; // SteerWheelKeyResult*, owned, one per key index
    BOOL m_bCalibrated = 0;

    CTextureGL* m_pRow = nullptr;
    CButtonGL m_btnBack;
    CButtonGL m_btnLock;
    CImageGL m_imgLocked;
    CImageGL m_imgUnlocked;
    CButtonGL m_btnDriveType;
    CSliderGL m_sliderHandbrake;
    CSliderGL m_sliderIllumination;
    CButtonGL m_btnColors[kColorButtons];
    CSliderGL m_sliderHue;
    CSliderGL m_sliderDay;
    CSliderGL m_sliderNight;
    CSliderGL m_sliderAnim;
    CImageGL m_imgHue;
    CImageGL m_imgDay;
    CImageGL m_imgNight;
    float m_fTop = 0.0f;
    float m_fRowWidth = 0.0f;
    float m_fRowY[10] = {};

    static CPanelSettingAdvanced* s_pThis;
};

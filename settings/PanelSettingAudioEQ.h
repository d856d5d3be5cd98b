// The graphic equaliser page (sub-page 27): nine presets on a carousel at the bottom, the one in
// the middle in force, and ten band sliders that show its curve and shape the "User" preset. Each
// band goes to the codec as gain and Q; the preset is kept in iEQType and the user's positions in
// the iGEQ bytes. At start the stored preset reaches the codec as soon as the codec is ready (timer
// 201 of the UI window). UI thread only.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/SliderGL.h"
#include "settings/PanelSettingPage.h"

class CAudioCodec;
class CSettingsStore;

enum SettingEQControl : int {
    IDC_EQ_CLOSE = 5003,
    IDC_EQ_BAND_FIRST = 5004, // band k is 5004 + k
};

constexpr int kEQBands = 10;
constexpr int kEQPresets = 9;
constexpr UINT_PTR kRestoreGEQTimer = 201;
constexpr UINT kRestoreGEQPeriodMs = 1500;

// Slider position 0..14 to dB; preset positions, gains and Q per band (index = iEQType).
extern const float kEQPositionGain[15];
extern const BYTE kEQPresetPosition[kEQPresets][kEQBands];
extern const float kEQPresetGain[kEQPresets][kEQBands];
extern const float kEQPresetQ[kEQPresets][kEQBands];

class CPanelSettingAudioEQ : public CPanelSettingPage {
  public:
    static constexpr int kPresetPitch = 120;
    static constexpr int kMaxOffset = 480, kMinOffset = -480;

    CPanelSettingAudioEQ() : CPanelSettingPage(27) {}
    ~CPanelSettingAudioEQ() override;

    void Render() override;
    BOOL OnTouchDown(POINT pt) override;
    BOOL OnTouchUp(POINT pt) override;
    BOOL OnTouchMove(POINT pt) override;
    BOOL Initialize(int id, CPanelGL* parent, CSkinGL* skin, CTextGL* text, HWND hWnd, HINSTANCE hInstance,
                    HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override {
        FadeOutOnQuit(param, type, reference);
    }
    void OnPhoneCallState(BOOL active, LPARAM kind) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;
    void SetAudioCodec(CAudioCodec* codec) override { m_pCodec = codec; }

    static void OnNotify(int idControl, int wMsg, int wPara, void* lpPara, void* lpUserPara);
    static void RestoreGEQTimerProc(HWND hWnd, UINT msg, UINT_PTR id, DWORD time);

    void SetEQType(int type);
    BOOL RestoreGEQSetting();
    void SetBandSlider(int band, int position);
    void SetCarouselTarget(int offset, BOOL animate);

    // ---- for tests ----
    int CurrentOffset() const { return m_nCurrent; }
    int TargetOffset() const { return m_nTarget; }
    BOOL IsMoving() const { return m_bMoving; }
    BOOL IsApplyOnRest() const { return m_bApplyOnRest; }
    BOOL IsEnteredFromAudio() const { return m_bFromAudio; }
    CSliderGL& Band(int k) { return m_slBands[k]; }
    CButtonGL& Preset(int i) { return m_btnPresets[i]; }
    CButtonGL& CloseButton() { return m_btnClose; }
    float UserGain(int k) const { return m_fUserGain[k]; }
    int UserPosition(int k) const { return m_nUserPos[k]; }

  private:
    CSettingsStore* Store() const;
    // The stored preset, clamped into the tables (a damaged record must not index past them).
    int StoredType();

    CAudioCodec* m_pCodec = nullptr;
    int m_nCurrent = kMaxOffset, m_nTarget = kMaxOffset;
    int m_nCentreIndex = 4;
    BOOL m_bMoving = 0, m_bApplyOnRest = 0;
    BOOL m_bTracking = 0, m_bDragging = 0;
    DWORD m_dwTouchDown = 0, m_dwLastDragMove = 0;
    POINT m_ptDown{};
    int m_nOffsetAtDown = 0;
    BOOL m_bFromAudio = 0;
    BOOL m_bPhoneCallActive = 0;
    BOOL m_bTimerStarted = 0;
    float m_fUserGain[kEQBands] = {};
    int m_nUserPos[kEQBands] = {};

    CButtonGL m_btnClose;
    CButtonGL m_btnPresets[kEQPresets];
    CImageGL m_imgMarker;
    CSliderGL m_slBands[kEQBands];
    CButtonGL m_lblBands[kEQBands];
};

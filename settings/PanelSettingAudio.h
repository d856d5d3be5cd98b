// The audio settings page (sub-page 2, the "Audio" tab): key click, loudness, subwoofer, the three
// volumes, the equaliser button with the active preset's name, and the balance/fader pad. Changes
// go at once to the codec, to the application object's volume handler or to the settings record;
// the page follows the audio values the MCU reports. UI thread only.
#pragma once

#include "core/McuCommands.h"
#include "gl/ButtonGL.h"
#include "gl/FaderBalanceGL.h"
#include "gl/ImageGL.h"
#include "gl/SliderGL.h"
#include "settings/PanelSettingPage.h"

class CAudioCodec;
class CSettingsStore;

enum SettingAudioControl : int {
    IDC_AUDIO_BALANCE_FADER = 1002,
    IDC_AUDIO_SUBWOOFER = 1014,
    IDC_AUDIO_LOUDNESS = 1017,
    IDC_AUDIO_KEY_BEEP = 1080,
    IDC_AUDIO_VOL_MEDIA = 1136,
    IDC_AUDIO_VOL_GPS = 1137,
    IDC_AUDIO_VOL_PHONE = 1138,
    IDC_AUDIO_EQ = 5002,
};

// The name of a preset (iEQType 0..8) as the equaliser button shows it: Turkish texts for Turkish,
// the English names for every other language; null outside 0..8.
const WCHAR* EQPresetName(int type, int language);

class CPanelSettingAudio : public CPanelSettingPage {
  public:
    CPanelSettingAudio() : CPanelSettingPage(2) {}

    void Render() override;
    BOOL Initialize(int id, CPanelGL* parent, CSkinGL* skin, CTextGL* text, HWND hWnd, HINSTANCE hInstance,
                    HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnPhoneCallState(BOOL active, LPARAM kind) override;
    void OnMCUCmd(WPARAM notice, CCommanderEx* commander) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;
    void SetAudioCodec(CAudioCodec* codec) override { m_pCodec = codec; }
    void OnVolumeChanged(int which, int value) override { SetVolumeSlider(which, value); }

    void SetVolumeSlider(int which, int value);
    // which 2 subwoofer, 5 loudness, 7 balance (0..14), 8 fade (0..14).
    void UpdateAudioPara(int which, int value);

    // ---- for tests ----
    CSliderGL& KeyBeep() { return m_swKeyBeep; }
    CSliderGL& Loudness() { return m_swLoudness; }
    CSliderGL& Subwoofer() { return m_slSubwoofer; }
    CSliderGL& Volume(int which) { return m_slVolume[which]; }
    CButtonGL& EQButton() { return m_btnEQ; }
    CFaderBalanceGL& Pad() { return m_pad; }
    const WCHAR* PadCaption() const { return m_lblBalanceValue.GetCaption(); }
    BOOL IsPhoneCallActive() const { return m_bPhoneCallActive; }

  private:
    CSettingsStore* Store() const;
    void RefreshPadCaption();

    CAudioCodec* m_pCodec = nullptr;
    BOOL m_bPhoneCallActive = 0;
    int m_nShownPreset = -1;

    CButtonGL m_lblKeyBeep, m_lblLoudness, m_lblSubwoofer, m_lblVolume, m_lblVolumes[3], m_lblEffect,
        m_lblBalance, m_lblBalanceValue;
    CSliderGL m_swKeyBeep, m_swLoudness, m_slSubwoofer;
    CSliderGL m_slVolume[3]; // media, phone, speech and navigation
    CButtonGL m_btnEQ;
    CImageGL m_imgPad;
    CFaderBalanceGL m_pad;
};

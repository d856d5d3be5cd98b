// The radio's main page (0x30000): the frequency (or the station's PS name), radio text, TA/AF,
// stereo and LOC flags, a draggable frequency scale, band/seek/step/scan/favourite buttons and the
// wheel of ten quick favourites per band. It learns the tuner's state from the MCU statuses and asks
// for every change with a radio command; the controller calls its operations with RDS results on
// the UI thread.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/ImageGL.h"
#include "gl/PanelGL.h"
#include "gl/WString.h"
#include "radio/QuickFavStore.h"
#include "radio/RadioRegion.h"

class CSmartBarMedia;

#define RADIO_SCALE_TICKS 60
#define RADIO_SCALE_FIRST_LABEL 8
#define RADIO_SCALE_MARGIN 60.0f

// The scale's arithmetic: positions are pixels, 10 kHz (FM) or 1 kHz (AM) each, 0 or negative,
// the maximum at the low-frequency end.
struct RadioScale {
    int band = 0;
    DWORD min = 87500000, max = 108000000, step = 5; // Hz; FM step x 10 kHz, AM step kHz
    float posMin = -2100.0f, posMax = -50.0f;
    // The whole MHz (FM) or kHz rounded down to 100 (AM) below the band minimum.
    int Reference() const;
    void UpdateLimits();
    // Caption under the needle at p ("%.2f" FM, "%d" AM), snapped to the step.
    void Caption(float p, WCHAR* out, int chars) const;
    // The position of a frequency.
    float PosOf(DWORD hz) const;
    // The frequency a position stands for (not snapped).
    DWORD FreqOf(float p) const;
    // Label number of tick i, or -1 for a blank tick.
    int LabelOf(int i) const;
};

class CPanelRadioMain : public CPanelGL, public IQuickFavView {
  public:
    CPanelRadioMain();
    ~CPanelRadioMain() override;

    BOOL IsAnimationDone() override;
    void Render() override;
    BOOL OnTouchDown(POINT pt) override;
    BOOL OnTouchUp(POINT pt) override;
    BOOL OnTouchMove(POINT pt) override;
    BOOL OnGesture(const void* gesture) override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnEnterPanel(int param, int type, CObjectGL* reference) override;
    void OnQuitPanel(int param, int type, CObjectGL* reference) override;
    void OnSystemPowerStatePrepare(int state) override;
    void OnGestureMsg(WPARAM gesture) override;
    void OnMCUCmd(WPARAM package, CCommanderEx* link) override;
    void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) override;
    static void OnNotify(int idControl, int wMsg, int wPara, void* lpPara, void* lpUserPara);

    // ---- called by the controller (UI thread) ----
    void SetPS(LPCWSTR text);
    BOOL SetRT(LPCWSTR text);
    void SetPTY(int pty);
    void SetFavoriteIndexText(LPCWSTR text);
    void SetFavoriteState(BOOL favorite);
    void StoreQuickFav(DWORD hz, int slot) { m_quick.StoreQuickFav(hz, slot); }
    void RemoveQuickFav(DWORD hz) { m_quick.RemoveQuickFav(hz); }
    void SetFreqPI(DWORD hz, DWORD pi) { m_quick.SetFreqPI(hz, pi); }
    void SetRadioIsSource(BOOL flag) { m_bRadioIsSource = flag; }
    void StopPlayNextFFStatus();
    // TA flag, the Cancel-TA button and the page's can-quit flag together.
    void SetTAMode(BOOL on);
    BOOL OnUpdateRadioPlayInfo();
    void SetDebugRadioSignalData(int index, const BYTE* record);
    void SetDebugAFList(const BYTE* list);
    void SetDebugPIData(WORD pi, WORD userPi);
    void ClearDebugData();
    void SetMediaBar(CSmartBarMedia* bar) { m_pMediaBar = bar; }

    // ---- scale ----
    void UpdateScaleLabels(int band);
    void SetScalePos(float p, BOOL animate);
    void MoveScaleToFreq(DWORD hz, BOOL force);
    void ApplyCurrentScaleFreq();
    void SnapScaleTicks();
    void GlideScale();
    void SetRegion(int region);
    void SetBand(int band);
    void ShowPSForCurrentFreq(BOOL ps, BOOL force);
    void ShowQuickFavWheel(BOOL open, BOOL animate);

    // ---- IQuickFavView ----
    int CurrentBand() override { return m_iBand; }
    int CurrentRegion() override { return m_iRegion; }
    void SetPresetButton(int slot, LPCWSTR caption, LPCWSTR subCaption, DWORD tag) override;
    void SetPresetCaption(int slot, LPCWSTR caption) override;
    LPCWSTR UnknownText() override;

    // ---- state for the controller and tests ----
    CQuickFavStore& QuickFav() { return m_quick; }
    const RadioScale& Scale() const { return m_scale; }
    float TargetPos() const { return m_fTarget; }
    float DisplayedPos() const { return m_fDisplayed; }
    const WCHAR* FreqCaption() const { return m_btnFreq.GetCaption(); }
    const WCHAR* PSCaption() const { return m_btnPS.GetCaption(); }
    const WCHAR* RTCaption() const { return m_strRT.GetText(); }
    const WCHAR* IndexText() const { return m_lblIndex.GetCaption(); }
    const WCHAR* PresetCaption(int slot) const { return m_btnPreset[slot].GetCaption(); }
    int PresetTag(int slot) const { return m_btnPreset[slot].GetTag(); }
    BOOL IsPSShown() const { return m_bPSShown; }
    BOOL IsWheelOpen() const { return m_bWheelOpen; }
    BOOL IsTAMode() const { return m_bTA; }
    BOOL IsSearching() const { return m_bSearching; }
    BOOL IsDebugOn() const { return m_bDebug; }
    BOOL IsUpdatePending() const { return m_bUpdatePending; }
    BOOL IsOpenListRequested() const { return m_bOpenList; }
    int GetRegion() const { return m_iRegion; }
    int GetBand() const { return m_iBand; }
    DWORD GetCurrentFreq() const { return m_dwCurFreq; }
    DWORD GetFreqFM() const { return m_dwFreqFM; }
    DWORD GetFreqAM() const { return m_dwFreqAM; }
    int GetLastPTY() const { return m_iLastPTY; }
    const WCHAR* DebugPIText() const { return m_lblDebugPI.GetCaption(); }
    const WCHAR* DebugAFText() const { return m_lblDebugAF.GetCaption(); }
    BOOL IsFavoriteSelected() const { return m_btnFav.GetState() == CButtonGL::STATE_SELECTED; }

  private:
    void MakeButton(CButtonGL& b, int id, int normal, int pressed, float x, float y);
    void MakeLabel(CButtonGL& b, int id, int w, int h, const WCHAR* text, int size);
    void FormatFreq(int band, DWORD hz, WCHAR* out) const;
    DWORD FreqFromStatus(CCommanderEx* link) const;
    void SetFreqCaption(const WCHAR* text);
    void UpdateTile(BOOL ps);
    void LayoutTicks();
    void RenderScale();
    void ScrollRadioText();
    void DebugTap(POINT pt);
    BOOL PointInCancelTA(POINT pt);

    // Region, band and frequency as the MCU last reported them.
    int m_iRegion = 0;
    int m_iBand = 0;
    RadioRegionBand m_limits = kRadioRegionBands[0];
    DWORD m_dwCurFreq = 0;
    DWORD m_dwFreqFM = 87500000;
    DWORD m_dwFreqAM = 522000;

    // Scale and its touch state.
    RadioScale m_scale;
    float m_fTarget = -50.0f;
    float m_fDisplayed = -50.0f;
    BOOL m_bAnimating = 0;
    BOOL m_bScaleCandidate = 0;
    BOOL m_bDragging = 0;
    POINT m_ptDown{};
    float m_fPosAtDown = 0;
    DWORD m_dwDownTime = 0;
    DWORD m_dwLastDragMove = 0;

    // Play information, PS and radio text.
    BOOL m_bUpdatePending = 0;
    DWORD m_dwFreqChangeTime = 0;
    CWString m_strPS;
    BOOL m_bPSShown = 0;
    CWString m_strRT;
    int m_iRTOffset = 0;
    DWORD m_dwRTStepTime = 0;
    DWORD m_dwRTDelay = 200;
    BOOL m_bRTScroll = 0;
    BOOL m_bRTShown = 0;

    BOOL m_bTA = 0;
    BOOL m_bWheelOpen = 0;
    DWORD m_dwWheelTime = 0;
    BOOL m_bSearching = 0;
    int m_iLastState9 = 0;
    DWORD m_dwState9Time = 0;
    BOOL m_bOpenList = 0;
    DWORD m_dwOpenListTime = 0;
    BOOL m_bRadioIsSource = 0;
    CSmartBarMedia* m_pMediaBar = nullptr;
    int m_iLastPTY = -1;
    int m_iStereo = -1; // MCU status 19 (-1: no report yet)
    BOOL m_bLocal = 0;

    // Debug display.
    int m_iDebugTaps = 0;
    BOOL m_bDebug = 0;
    BYTE m_debugSignal[256][18] = {};
    BYTE m_debugAF[27] = {};
    WORD m_wDebugPI = 0;
    BOOL m_bDebugPIShown = 0;

    CQuickFavStore m_quick{this};

    // Controls.
    CButtonGL m_btnHome, m_btnList, m_btnScan, m_btnFM, m_btnAM, m_btnNext, m_btnPrev, m_btnStepUp,
        m_btnStepDown, m_btnFav, m_btnFreq, m_btnPS, m_lblUnit, m_btnRegion, m_lblIndex, m_lblStereo,
        m_lblLoc, m_lblTA, m_lblAF, m_lblRT, m_lblPTY, m_btnCancelTA, m_lblDebugPI, m_lblDebugAF;
    CButtonGL m_btnPreset[QUICK_FAV_SLOTS];
    CButtonGL m_ticks[RADIO_SCALE_TICKS];
    CImageGL m_imgNeedle, m_imgSpinner;
    CImageGL m_imgWallpaper, m_imgBackdrop; // fitted to the screen once the textures exist
    CImageGL m_imgBand;                     // the frequency band's backdrop
    float m_fSpinner = 0;
};

// The base of every page: a full-screen control that owns the touch stream given to it by the core,
// lets the touched child track the touch, drag-scrolls itself when larger than the screen (with
// overshoot, fling and snap-back), and offers the hooks through which the core tells every page
// about page changes, power, reverse gear, speech, keys, storage devices and MCU status.
#pragma once

#include "gl/KeyedList.h"
#include "gl/ControlGL.h"
#include "gl/StillCacheGL.h"
#include "platform/Types.h"

class CBarGL;
class CCommanderEx;

class CPanelGL : public CControlGL {
  public:
    CPanelGL();

    // Slots 1-22 (those of CControlGL), overrides marked.
    ~CPanelGL() override;
    BOOL IsAnimationDone() override;
    void SetPos(float x, float y, float z, BOOL animate) override;
    BOOL OnTouchDown(POINT pt) override;
    BOOL OnTouchUp(POINT pt) override;
    BOOL OnTouchMove(POINT pt) override;
    BOOL OnGesture(const void* gesture) override { return FALSE; }
    BOOL BeginRender() override;

    // Slots 23-52, the same order for every page class.
    virtual BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                            HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);
    virtual void OnEnterPanel(int param, int type, CObjectGL* reference);
    virtual void OnQuitPanel(int param, int type, CObjectGL* reference);
    virtual void OnBack() {}
    virtual void Reserved1() {}
    virtual void Reserved2() {}
    virtual void OnSystemPowerStatePrepare(int state) { m_nPowerState = state; }
    virtual void OnSystemPowerStateDone(int state) {}
    virtual void OnSRCChanged(DWORD source) {}
    virtual void OnPanelChanged(DWORD idPanel) {}
    virtual void OnReverseModeChange(BOOL reverse) { m_bReverse = reverse; }
    virtual void OnSpeechStart() {}
    virtual void OnSpeechTerminate() {}
    virtual void OnSRStart() {}
    virtual void OnSRTerminate() {}
    virtual void OnMuteAudio(BOOL mute) {}
    virtual void OnPhoneCallState(BOOL active, LPARAM state) {}
    virtual void OnParkingBrakeChange(BOOL state) { m_bParkingBrake = state; }
    virtual void OnPauseMedia(BOOL pause) {}
    virtual void OnGestureMsg(WPARAM gesture) {}
    // code = the delivered key code, event = one event bit (1 release, 2 press, 4 repeat, 8 short,
    // 16 long, 32 double). Non-zero when the page handled the key.
    virtual BOOL OnKey(DWORD code, DWORD event) { return FALSE; }
    virtual BOOL CanQuit() { return m_bCanQuit; }
    virtual BOOL CanShowVolumeBar() { return m_bCanShowVolumeBar; }
    virtual void OnDeviceArrivedReady(const WCHAR* name) {}
    virtual void OnDeviceRemovedReady(const WCHAR* name) {}
    virtual void OnMCUCmd(WPARAM wParam, CCommanderEx* commander) {}
    virtual void OnFactoryCmd(DWORD type, DWORD cmd) {}
    virtual void OnResumeMainUI(WPARAM wParam, LPARAM lParam) {}
    virtual void Reserved3() {}
    virtual void HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) {}

    // Shared page overrides: pages call them from their own OnEnterPanel / OnQuitPanel / OnTouchMove.
    void FadeInOnEnter(int param, int type, CObjectGL* reference);
    void FadeOutOnQuit(int param, int type, CObjectGL* reference);
    BOOL OnTouchMoveDefault(POINT pt) { return CPanelGL::OnTouchMove(pt); }

    void AddSubPanel(CPanelGL* panel);
    CPanelGL* GetSubPanel(int id) const { return static_cast<CPanelGL*>(m_listSubPanels.Lookup(id)); }
    CPanelGL* GetParentPanel() const { return m_pParentPanel; }
    void SetStatusBar(CBarGL* bar);
    CBarGL* GetStatusBar() const { return m_pStatusBar; }
    void SetCommander(CCommanderEx* commander);
    CCommanderEx* GetCommander() const { return m_pCommander; }

    void SetPrevPanel(int id, int param) {
        m_nPrevPanel = id;
        m_nPrevPanelParam = param;
    }
    int GetPrevPanel() const { return m_nPrevPanel; }
    int GetPrevPanelParam() const { return m_nPrevPanelParam; }
    int GetEnterParam() const { return m_nEnterParam; }
    void SetEnterParam(int param) { m_nEnterParam = param; }
    int GetEnterAnimation() const { return m_nEnterAnimation; }
    int GetQuitAnimation() const { return m_nQuitAnimation; }
    void SetEnterAnimation(int type) { m_nEnterAnimation = type; }
    void SetQuitAnimation(int type) { m_nQuitAnimation = type; }
    int GetLeaveQuitAnimation() const { return m_nLeaveQuitAnimation; }
    int GetLeaveEnterAnimation() const { return m_nLeaveEnterAnimation; }
    void SetLeaveQuitAnimation(int type) { m_nLeaveQuitAnimation = type; }
    void SetLeaveEnterAnimation(int type) { m_nLeaveEnterAnimation = type; }
    void ShowStatusBar(BOOL flag) { m_bStatusBarShown = flag; }
    // Draws the shared status bar when this page shows it, at the given alpha: the bar keeps the
    // alpha of the last page that drew it, and the home page leaves it faded out.
    void RenderStatusBar(float alpha);
    BOOL IsStatusBarShown() const { return m_bStatusBarShown; }
    void SetCanQuit(BOOL flag) { m_bCanQuit = flag; }
    void SetCanShowVolumeBar(BOOL flag) { m_bCanShowVolumeBar = flag; }
    void SetRefreshInterval(int ms) { m_nRefreshInterval = ms; }
    int GetRefreshInterval() const { return m_nRefreshInterval; }
    int GetPowerState() const { return m_nPowerState; }
    BOOL IsReverse() const { return m_bReverse; }
    BOOL GetParkingBrake() const { return m_bParkingBrake; }
    BOOL IsActive() const { return m_bActive; }

    void SetHorizontalDrag(BOOL flag);
    void SetVerticalDrag(BOOL flag);
    BOOL IsHorizontalDragEnabled() const { return m_bHorizontalDrag; }
    BOOL IsVerticalDragEnabled() const { return m_bVerticalDrag; }
    BOOL IsDragging() const { return m_bHorizontalDragging || m_bVerticalDragging; }
    BOOL IsInertiaRunning() const;
    BOOL IsTouchAccepted() const { return m_bTouchAccepted; }
    CControlGL* GetCapturedChild() const { return m_pCapturedChild; }
    CControlGL* GetPrevCapturedChild() const { return m_pPrevCapturedChild; }
    // One frame of fling inertia (no GL); BeginRender runs it before drawing.
    void StepInertia();

    // The page's still part kept as one picture (off unless the page turns it on; off frees it).
    void EnableStillCache(BOOL flag);
    BOOL IsStillCacheEnabled() const { return m_bStillCache; }
    const CStillCacheGL& StillCache() const { return m_stillCache; }
    // This frame may draw or keep the picture: on, fully shown, nothing of the page moving, no
    // transition and no finger on the page.
    BOOL CanUseStillCache();
    // What a frame of this page drawn now would show, added to key, when the page can tell without
    // drawing it: its still picture stands and may be drawn, and the status bar over it says what
    // it shows. FALSE when the frame must be drawn to know. Pages whose frame reads more than
    // their objects (settings, their own fields) add those too.
    virtual BOOL AddStillFrameKey(CFrameKeyGL& key);

  protected:
    // Draws the page's still part: the kept picture when it still stands, else drawStill(), kept
    // afterwards when the frame may keep it and nothing changed while it was drawn. Called in
    // Render after BeginRender; what changes every frame is drawn after it, over the picture.
    template <class F> void RenderStillPart(F&& drawStill) {
        const BOOL usable = m_bStillCache && CanUseStillCache();
        if (usable && m_stillCache.CanDraw()) {
            m_stillCache.Draw();
            return;
        }
        const uint64_t before = stillgl::Revision();
        drawStill();
        if (usable && stillgl::Revision() == before && CanUseStillCache())
            m_stillCache.Capture(before);
        else
            m_stillCache.Invalidate();
    }

    CPanelGL* m_pParentPanel;
    int m_nPrevPanel;
    int m_nPrevPanelParam;
    int m_nEnterParam;
    CKeyedList m_listSubPanels; // CPanelGL*, not owned, keyed by id
    int m_nEnterAnimation;
    int m_nQuitAnimation;
    int m_nLeaveQuitAnimation;
    int m_nLeaveEnterAnimation;
    CControlGL* m_pCapturedChild;
    CControlGL* m_pPrevCapturedChild;
    DWORD m_dwTouchDownTime;
    CBarGL* m_pStatusBar;
    CCommanderEx* m_pCommander;
    BOOL m_bStatusBarShown;
    BOOL m_bCanQuit;
    int m_nRefreshInterval;
    BOOL m_bParkingBrake;
    BOOL m_bReverse;
    int m_nPowerState;
    BOOL m_bActive;
    BOOL m_bCanShowVolumeBar;
    float m_fDragOriginX;
    float m_fDragOriginY;
    BOOL m_bHorizontalDrag;
    BOOL m_bVerticalDrag;
    BOOL m_bTouchAccepted;
    BOOL m_bHorizontalDragging;
    BOOL m_bVerticalDragging;
    BOOL m_bHorizontalInertia;
    BOOL m_bVerticalInertia;
    float m_fInertiaX;
    float m_fInertiaY;
    float m_fInertiaTargetX;
    float m_fInertiaTargetY;
    BOOL m_bStillCache = 0;
    BOOL m_bTouchHeld = 0;
    CStillCacheGL m_stillCache;
};

// A page's callback for its controls: the user pointer is the page; null does nothing.
void PanelOnNotify(int idControl, int wMsg, int wPara, void* lpPara, void* lpUserPara);

// The base of the status bar: a control with the eight operations through which the core and the
// pages set the bar's title and indicators without knowing the concrete bar (the home screen's).
#pragma once

#include "gl/ControlGL.h"
#include "gl/StillCacheGL.h"

class CBarGL : public CControlGL {
  public:
    CBarGL() : m_nReserved1(-1), m_nReserved2(-1) {}
    ~CBarGL() override = default;

    virtual void SetTitle(const WCHAR* text) = 0;
    // state 0 none, 1, 2; -1 for a level or the show flag leaves that value as it is.
    virtual void SetBTStatus(int state, int level1, int level2, int show) = 0;
    virtual void Reserved(int value) = 0;
    // 0, 3, 4 grey light, 1 unlit, 2 green light; ignored while the indicator is disabled.
    virtual void SetIndicatorState(int state) = 0;
    virtual void EnableIndicator(BOOL flag, int arg) = 0;
    virtual void SetIndicatorFlag(int value) = 0;
    // 0 grey, 1 white, 2 green light of an icon.
    virtual void SetIconColorMode(int mode) = 0;
    virtual void SetLayoutMode(int mode) = 0;
    // Adds to key what the bar would draw now, bringing its live values (a clock) up to date
    // first. FALSE when it cannot tell without drawing: the frame is then drawn.
    virtual BOOL AddLiveKey(CFrameKeyGL& key) { return FALSE; }

    int GetReserved1() const { return m_nReserved1; }
    int GetReserved2() const { return m_nReserved2; }

  protected:
    int m_nReserved1;
    int m_nReserved2;
};

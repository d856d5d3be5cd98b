// The abstract bar that the core and the pages talk to without knowing the concrete bar (the
// status bar): a control with eight operations for its title and indicators.
#pragma once

#include "gl/ControlGL.h"

class CBarGL : public CControlGL {
  public:
    CBarGL() = default;
    ~CBarGL() override = default;

    virtual void SetTitle(const WCHAR* text) = 0;
    // state 0 none, 1, 2; -1 for any of the last three keeps that value.
    virtual void SetBTStatus(int state, int level1, int level2, int show) = 0;
    virtual void Reserved(int value) = 0;
    virtual void SetIndicatorState(int state) = 0;
    virtual void EnableIndicator(BOOL flag, int arg) = 0;
    virtual void SetIndicatorFlag(int value) = 0;
    virtual void SetIconColorMode(int mode) = 0;
    virtual void SetLayoutMode(int mode) = 0;

  protected:
    int m_nField1 = -1;
    int m_nField2 = -1;
};

// The library's playing mark: five equaliser bars that jump to new random heights at most twice
// a second and glide toward them, white while pressed.
#pragma once

#include "gl/ControlGL.h"

class CPlayingMarkGL : public CControlGL {
  public:
    CPlayingMarkGL();
    ~CPlayingMarkGL() override = default;

    // Stores the context, attaches to the owner and takes the size 52 x 36.
    BOOL Initialize(int id, CControlGL* parent, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    BOOL HitTest(POINT pt) override;
    void Render() override;
    BOOL OnTouchDown(POINT pt) override;
    BOOL OnTouchUp(POINT pt) override;
    BOOL OnTouchMove(POINT) override { return FALSE; }
    BOOL OnGesture(const void*) override { return FALSE; }

    // One frame of the bars without drawing (Render calls it while in view and shown).
    void StepBars();
    int GetBarHeight(int i) const { return i >= 0 && i < kBars ? m_cur[i] : 0; }
    int GetBarTarget(int i) const { return i >= 0 && i < kBars ? m_target[i] : 0; }

    static constexpr int kBars = 5;
    static constexpr DWORD kNewTargetMs = 500;

  private:
    int m_cur[kBars] = {};
    int m_target[kBars] = {};
    int m_nBars = kBars;
    BOOL m_bMarkPressed = 0;
    POINT m_ptDown{};
    DWORD m_dwLastTargets = 0;
    bool m_bTargetsMade = false;
};

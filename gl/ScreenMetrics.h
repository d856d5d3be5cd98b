// The screen size and the factors that turn 800 x 480 design coordinates into screen pixels. Filled
// by a static initialiser from the size the program was started with (GetSystemMetrics), before
// main runs, and not changed afterwards. A static initialiser elsewhere that reads them first
// fills them itself, so the order of initialisation does not matter.
#pragma once

class ScreenMetrics {
  public:
    static int Width() { return Ready().m_nWidth; }
    static int Height() { return Ready().m_nHeight; }
    // width x 0.00125 and height x (1/480 in single precision): multiplications, not divisions.
    static float ScaleX() { return Ready().m_fScaleX; }
    static float ScaleY() { return Ready().m_fScaleY; }

    static float ScaleXFor(int width) { return static_cast<float>(width) * 0.00125f; }
    static float ScaleYFor(int height) { return static_cast<float>(height) * 0.0020833334f; }

    // Tests only: lay out for another screen size within one process.
    static void SetForTesting(int width, int height);
    // Tests only: back to the size the program was started with.
    static void ResetForTesting();

  private:
    struct Values {
        bool m_bReady;
        int m_nWidth;
        int m_nHeight;
        float m_fScaleX;
        float m_fScaleY;
    };
    static Values s_values; // zero until filled
    static const Values& Ready() {
        if (!s_values.m_bReady) Fill();
        return s_values;
    }
    static void Fill();
    static void Set(int width, int height);
    friend struct ScreenMetricsInit;
};

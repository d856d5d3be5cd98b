// The screen size and the factors that turn 800 x 480 design coordinates into screen pixels. Filled
// by static initialisers from the size the program was started with (GetSystemMetrics), before main
// runs, and not changed afterwards.
#pragma once

class ScreenMetrics {
public:
    static int Width() { return s_nWidth; }
    static int Height() { return s_nHeight; }
    // width x 0.00125 and height x (1/480 in single precision): multiplications, not divisions.
    static float ScaleX() { return s_fScaleX; }
    static float ScaleY() { return s_fScaleY; }

    static float ScaleXFor(int width) { return static_cast<float>(width) * 0.00125f; }
    static float ScaleYFor(int height) { return static_cast<float>(height) * 0.0020833334f; }

    // Tests only: lay out for another screen size within one process.
    static void SetForTesting(int width, int height);
    // Tests only: back to the size the program was started with.
    static void ResetForTesting();

private:
    static int s_nWidth;
    static int s_nHeight;
    static float s_fScaleX;
    static float s_fScaleY;
};

#include "gl/ScreenMetrics.h"

#include "platform/Metrics.h"

int ScreenMetrics::s_nWidth = GetSystemMetrics(SM_CXSCREEN);
int ScreenMetrics::s_nHeight = GetSystemMetrics(SM_CYSCREEN);
float ScreenMetrics::s_fScaleX = ScreenMetrics::ScaleXFor(ScreenMetrics::s_nWidth);
float ScreenMetrics::s_fScaleY = ScreenMetrics::ScaleYFor(ScreenMetrics::s_nHeight);

void ScreenMetrics::SetForTesting(int width, int height) {
    s_nWidth = width;
    s_nHeight = height;
    s_fScaleX = ScaleXFor(width);
    s_fScaleY = ScaleYFor(height);
}

void ScreenMetrics::ResetForTesting() {
    SetForTesting(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}

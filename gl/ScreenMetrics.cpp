/*
 * Keeps one process-wide screen size with its factors, filled by the first reader or by the static
 * object at the end, whichever runs first.
 */
#include "gl/ScreenMetrics.h"

#include "platform/Metrics.h"

// Zero before any constructor runs, so an early reader finds m_bReady false and calls Fill.
ScreenMetrics::Values ScreenMetrics::s_values; // constant (zero) initialised

void ScreenMetrics::Set(int width, int height) {
    s_values.m_nWidth = width;
    s_values.m_nHeight = height;
    s_values.m_fScaleX = ScaleXFor(width);
    s_values.m_fScaleY = ScaleYFor(height);
    s_values.m_bReady = true;
}

void ScreenMetrics::Fill() {
    Set(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}

void ScreenMetrics::SetForTesting(int width, int height) {
    Set(width, height);
}

void ScreenMetrics::ResetForTesting() {
    Fill();
}

// Before main: the size the program was started with.
struct ScreenMetricsInit {
    ScreenMetricsInit() { ScreenMetrics::Ready(); }
};
static ScreenMetricsInit s_screenMetricsInit;

/*
 * Turns the touches that the manager routes to an object into output: a button presses and
 * releases its key, a slider posts a level, a swipe zone clicks its key after a quick slide, and a
 * listener object passes raw packets on. Each object works from its own copy of the descriptor,
 * whose dwValue is the key id or wParam it sends. The swipe zone keeps state between calls, so it
 * needs down, move and up in that order.
 */
#include "devices/TouchObject.h"

#include "core/KeyEventManager.h"
#include "devices/TouchManager.h"

namespace {
CKeyEventManager& Keys(CKeyEventManager* k) {
    return k ? *k : CKeyEventManager::GetInstance();
}
} // namespace

void CTouchObject::SetDescriptor(const TouchObjectDescriptor* descriptor) {
    if (descriptor) m_desc = *descriptor;
}

TouchObjectDescriptor* CTouchObject::GetDescriptor() {
    return &m_desc;
}

void CTouchObjectButton::OnTouchDown(POINT) {
    Keys(m_pKeys).OnPress(m_desc.dwValue);
}

void CTouchObjectButton::OnTouchUp(POINT, BOOL bOutside) {
    Keys(m_pKeys).OnRelease(m_desc.dwValue, bOutside);
}

void CTouchObjectSlider::OnRawData(const TouchShareData* packet) {
    if (!packet || m_dwSteps == 0) return;
    if (!m_bSpanKnown) {
        m_bSpanKnown = 1;
        m_dwSpan = static_cast<DWORD>(m_desc.right - m_desc.left);
    }
    if (m_dwSpan == 0) return;
    // Unsigned on purpose: a position left of the strip wraps to a large value and gives the top level.
    DWORD p = packet->RawPosition();
    // The product needs 64 bits, since a wrapped offset times the steps overflows 32. With left
    // 340, span 460 and 32 steps, position 570 gives 32 * 230 / 460 = 16, hence level 17; position
    // 800 gives 33, capped to 32.
    uint64_t raw =
        (static_cast<uint64_t>(m_dwSteps) * static_cast<DWORD>(p - static_cast<DWORD>(m_desc.left))) /
        m_dwSpan;
    DWORD level = raw + 1 > m_dwSteps ? m_dwSteps : static_cast<DWORD>(raw + 1);
    // Levels start at 1 and the stored level at 0, so the first computed level is always posted.
    if (level == m_dwLastLevel) return;
    m_dwLastLevel = level;
    CTouchManager& mgr = m_pManager ? *m_pManager : CTouchManager::GetInstance();
    mgr.PostToTarget(m_desc.dwValue, level);
}

void CTouchObjectSliderButton::setSliderParam(const RECT* first, const RECT* second, DWORD limitMs) {
    if (!first || !second) {
        DebugPrintf(u"ERR:[%s]: Param check failed!!!\r\n", u"CTouchObjectSliderButton::setSliderParam");
        return;
    }
    m_rcFirst = *first;
    m_rcSecond = *second;
    m_dwLimit = limitMs;
}

void CTouchObjectSliderButton::OnTouchDown(POINT pt) {
    m_bStarted =
        TouchRectContains(m_rcFirst.left, m_rcFirst.top, m_rcFirst.right, m_rcFirst.bottom, pt) ? 1 : 0;
    if (m_bStarted) m_dwStartTime = GetTickCount();
}

void CTouchObjectSliderButton::OnTouchMove(POINT pt) {
    if (m_bFired || !m_bStarted) return;
    if (!TouchRectContains(m_rcSecond.left, m_rcSecond.top, m_rcSecond.right, m_rcSecond.bottom, pt)) return;
    // Unsigned subtraction stays right when the tick count wraps. With a limit of 800, arrival
    // after 799 ms clicks and m_bFired blocks a repeat until release; at 800 ms the swipe is
    // dropped and a new touch must start in the first rectangle.
    if (GetTickCount() - m_dwStartTime < m_dwLimit) {
        m_bFired = 1;
        Keys(m_pKeys).OnPress(m_desc.dwValue);
        Keys(m_pKeys).OnRelease(m_desc.dwValue, 0);
    } else {
        m_bStarted = 0;
    }
}

void CTouchObjectSliderButton::OnTouchUp(POINT, BOOL) {
    m_bFired = 0;
    m_bStarted = 0;
}

CTouchListenerObject::CTouchListenerObject(TouchDataListener* listener) : m_pListener(listener) {
    if (m_pListener && m_pListener->GetTouchArea()) m_desc = *m_pListener->GetTouchArea();
}

void CTouchListenerObject::SetDescriptor(const TouchObjectDescriptor* descriptor) {
    if (!descriptor) return;
    m_desc = *descriptor;
    if (m_pListener) m_pListener->SetTouchArea(descriptor);
}

TouchObjectDescriptor* CTouchListenerObject::GetDescriptor() {
    return &m_desc;
}

void CTouchListenerObject::OnRawData(const TouchShareData* packet) {
    if (m_pListener) m_pListener->doTouchData(packet);
}

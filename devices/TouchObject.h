// The touch controller's packet, the descriptor of one touch object and the touch objects the
// touch-key manager hit-tests: keys, slider strips and swipe zones beside the screen, and the
// application's own listener for the screen area.
#pragma once

#include <cstring>

#include "platform/Windows.h"

class CKeyEventManager;
class CTouchManager;

// Event types of a packet.
constexpr BYTE TOUCH_TYPE_PRESS = 0x2F;     // '/'
constexpr BYTE TOUCH_TYPE_CONTACT = 0x2E;   // '.': a press when no touch is down, else a move
constexpr BYTE TOUCH_TYPE_RELEASE = 0x20;   // ' '
constexpr BYTE TOUCH_TYPE_RELEASE_2 = 0x22; // '"'
constexpr BYTE TOUCH_TYPE_RELEASE_3 = 0x4F; // 'O'
constexpr BYTE TOUCH_TYPE_NONE = 0xFF;

// Touch areas: 1 the screen, 2 to 4 the key areas beside it.
constexpr BYTE TOUCH_AREA_SCREEN = 1;

// The 36-byte packet in "TOUCH_SHARE_MEM_NAME" (little-endian). Bytes 0..3 are also the raw
// position word of slider packets.
//   0 fingers   1 type   2 area   3..7 0   8 x   12 y   16 second point valid (0/1)
//   20 x2   24 y2   28..35 0
#pragma pack(push, 1)
struct TouchShareData {
    BYTE bFingers; // fingers on the screen (0 or 1 for a single touch)
    BYTE bType;
    BYTE bArea;
    BYTE reserved1[5];
    DWORD x;
    DWORD y;
    DWORD bPoint2; // x2, y2 hold a second finger
    DWORD x2;
    DWORD y2;
    BYTE reserved2[8];

    DWORD RawPosition() const {
        DWORD v;
        std::memcpy(&v, this, sizeof(v));
        return v;
    }
    POINT Point() const { return POINT{static_cast<LONG>(x), static_cast<LONG>(y)}; }
};
#pragma pack(pop)
static_assert(sizeof(TouchShareData) == 36);
static_assert(offsetof(TouchShareData, bType) == 1 && offsetof(TouchShareData, bArea) == 2);
static_assert(offsetof(TouchShareData, x) == 8 && offsetof(TouchShareData, y) == 12);
static_assert(offsetof(TouchShareData, bPoint2) == 16 && offsetof(TouchShareData, x2) == 20 &&
              offsetof(TouchShareData, y2) == 24);

// One finger at (x, y). Byte 0 of the key areas' packets stays 0 (part of a slider's position word).
inline TouchShareData MakeTouchPacket(BYTE type, BYTE area, int x, int y) {
    TouchShareData p{};
    p.bFingers = area == TOUCH_AREA_SCREEN ? 1 : 0;
    p.bType = type;
    p.bArea = area;
    p.x = static_cast<DWORD>(x);
    p.y = static_cast<DWORD>(y);
    return p;
}
// Two fingers: (x, y) and (x2, y2).
inline TouchShareData MakeTouchPacket2(BYTE type, BYTE area, int x, int y, int x2, int y2) {
    TouchShareData p = MakeTouchPacket(type, area, x, y);
    p.bFingers = 2;
    p.bPoint2 = 1;
    p.x2 = static_cast<DWORD>(x2);
    p.y2 = static_cast<DWORD>(y2);
    return p;
}

// Descriptor flags.
constexpr BYTE TOUCH_FLAG_FOLLOW_MASK = 0x0D; // follows press, move and release
constexpr BYTE TOUCH_FLAG_RAW_DATA = 0x02;    // receives every packet

// Touch states kept by the manager.
constexpr DWORD TOUCH_STATE_IDLE = 0;
constexpr DWORD TOUCH_STATE_PRESSED = 1;
constexpr DWORD TOUCH_STATE_MOVING = 2;

#pragma pack(push, 1)
struct TouchObjectDescriptor {
    DWORD id;
    BYTE bArea;
    BYTE bFlags;
    BYTE pad[2];
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
    DWORD dwState;
    DWORD dwValue; // key id of the key-event service, or the slider's wParam
};
#pragma pack(pop)
static_assert(sizeof(TouchObjectDescriptor) == 32);
static_assert(offsetof(TouchObjectDescriptor, left) == 8 && offsetof(TouchObjectDescriptor, dwState) == 24);

// Left and top inclusive, right and bottom exclusive.
inline bool TouchRectContains(LONG l, LONG t, LONG r, LONG b, POINT pt) {
    return pt.x >= l && pt.y >= t && pt.x < r && pt.y < b;
}

class CTouchObject {
  public:
    CTouchObject() = default;
    virtual ~CTouchObject() = default;
    virtual void SetDescriptor(const TouchObjectDescriptor* descriptor);
    virtual TouchObjectDescriptor* GetDescriptor();
    virtual void OnTouchDown(POINT pt) {}
    virtual void OnTouchUp(POINT pt, BOOL bOutside) {}
    virtual void OnTouchMove(POINT pt) {}
    virtual void OnRawData(const TouchShareData* packet) {}

  protected:
    TouchObjectDescriptor m_desc{};
};

// A key: press and release of the key-event service (the process-wide one unless given).
class CTouchObjectButton : public CTouchObject {
  public:
    explicit CTouchObjectButton(CKeyEventManager* keys = nullptr) : m_pKeys(keys) {}
    void OnTouchDown(POINT pt) override;
    void OnTouchUp(POINT pt, BOOL bOutside) override;

  private:
    CKeyEventManager* m_pKeys;
};

// A slider strip: a level 1..steps posted to the manager's target.
class CTouchObjectSlider : public CTouchObject {
  public:
    explicit CTouchObjectSlider(DWORD steps, CTouchManager* manager = nullptr)
        : m_dwSteps(steps), m_pManager(manager) {}
    void OnRawData(const TouchShareData* packet) override;
    DWORD GetSteps() const { return m_dwSteps; }

  private:
    DWORD m_dwSteps;
    CTouchManager* m_pManager;
    // Span of the strip and the level sent last, kept from the first packet on.
    BOOL m_bSpanKnown = 0;
    DWORD m_dwSpan = 0;
    DWORD m_dwLastLevel = 0;
};

// A swipe zone: sliding from the first rectangle into the second within the limit clicks the key.
class CTouchObjectSliderButton : public CTouchObject {
  public:
    explicit CTouchObjectSliderButton(CKeyEventManager* keys = nullptr) : m_pKeys(keys) {}
    void setSliderParam(const RECT* first, const RECT* second, DWORD limitMs);
    void OnTouchDown(POINT pt) override;
    void OnTouchUp(POINT pt, BOOL bOutside) override;
    void OnTouchMove(POINT pt) override;

  private:
    CKeyEventManager* m_pKeys;
    BOOL m_bFired = 0;
    BOOL m_bStarted = 0;
    RECT m_rcFirst{};
    RECT m_rcSecond{};
    DWORD m_dwStartTime = 0;
    DWORD m_dwLimit = 0;
};

// The application object's side of the touch listener (its second base): the screen area and the
// raw packets. Its operation names keep clear of the screen's own touch handlers.
class TouchDataListener {
  public:
    virtual ~TouchDataListener() = default;
    virtual void SetTouchArea(const TouchObjectDescriptor* area) = 0;
    virtual const TouchObjectDescriptor* GetTouchArea() = 0;
    virtual void OnListenerHook1() {}
    virtual void OnListenerHook2() {}
    virtual void OnListenerHook3() {}
    virtual void doTouchData(const TouchShareData* packet) = 0;
};

// Registers a listener with the manager as a raw-data touch object.
class CTouchListenerObject : public CTouchObject {
  public:
    explicit CTouchListenerObject(TouchDataListener* listener);
    void SetDescriptor(const TouchObjectDescriptor* descriptor) override;
    TouchObjectDescriptor* GetDescriptor() override;
    void OnRawData(const TouchShareData* packet) override;

  private:
    TouchDataListener* m_pListener;
};

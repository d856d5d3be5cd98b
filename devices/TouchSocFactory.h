// The touch objects of each unit model (the layout of its key areas), made by model type.
#pragma once

#include <memory>
#include <vector>

#include "devices/TouchObject.h"

class CKeyEventManager;
class CTouchManager;

// One row of a layout's key table, or its extra object.
struct TouchSocKeyRow {
    DWORD id;
    BYTE area;
    LONG left, top, right, bottom;
    DWORD keyId;
};

enum TouchSocExtraKind { TOUCH_EXTRA_NONE, TOUCH_EXTRA_SWIPE, TOUCH_EXTRA_SLIDER };

struct TouchSocExtra {
    TouchSocExtraKind kind;
    DWORD id;
    BYTE area;
    BYTE flags;
    RECT rect;
    DWORD value;        // key id (swipe) or message wParam (slider)
    RECT first, second; // swipe zone
    DWORD limitMs;      // swipe zone
    DWORD steps;        // slider
};

struct TouchSocLayoutDef {
    const char16_t* name; // "CTouchSocHask"
    const TouchSocKeyRow* keys;
    int keyCount;
    TouchSocExtra extra;
};

// The layout of a model type, null for a type without one (1, 4, 5, 8..14 have layouts).
const TouchSocLayoutDef* FindTouchSocLayout(int modelType);

class CTouchSocLayout {
  public:
    // Creates one button per key row, then the extra object.
    CTouchSocLayout(const TouchSocLayoutDef& def, CKeyEventManager* keys, CTouchManager* manager);
    virtual ~CTouchSocLayout();
    CTouchObject* GetObjectGroup(int index);
    int GetObjectCount() const { return static_cast<int>(m_objects.size()); }
    const char16_t* GetName() const { return m_def.name; }

  private:
    const TouchSocLayoutDef& m_def;
    std::vector<std::unique_ptr<CTouchObject>> m_objects;
};

class CTouchSocFactory {
  public:
    CTouchSocFactory();
    // Null for a model type without a layout.
    std::unique_ptr<CTouchSocLayout> CreateLayout(int modelType, CKeyEventManager* keys = nullptr,
                                                  CTouchManager* manager = nullptr);
};

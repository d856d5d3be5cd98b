// The touch-key manager: the touch objects of the unit's model, hit-tested against every packet of
// the touch controller; keys become presses and releases of the key-event service, slider strips
// a level message to the target window. Runs on the UI thread only.
#pragma once

#include <map>
#include <memory>

#include "devices/TouchObject.h"

class CTouchSocFactory;
class CTouchSocLayout;
class CKeyEventManager;

class CTouchManager {
  public:
    // The process-wide manager.
    static CTouchManager& GetInstance();

    CTouchManager();
    ~CTouchManager();
    CTouchManager(const CTouchManager&) = delete;
    CTouchManager& operator=(const CTouchManager&) = delete;

    // Target of the slider messages, then the objects of the model's layout (their keys go to the
    // given key-event service, the process-wide one by default). Returns 1.
    BOOL Init(HWND hTarget, UINT uTargetMsg, int modelType, CKeyEventManager* keys = nullptr);
    // Adds (descriptor id -> object) unless the id is taken. 0 for a null object.
    BOOL Register(CTouchObject* object);
    // Removes the object when it is the one registered under its id (its owner goes away).
    void Unregister(CTouchObject* object);
    CTouchObject* Find(DWORD id) const;
    size_t GetObjectCount() const { return m_objects.size(); }

    BOOL PostToTarget(WPARAM wParam, LPARAM lParam);
    void OnTouchMsg(const TouchShareData* packet);

    DWORD CheckObjectFlag(CTouchObject* object);
    DWORD CheckObjectFlagIsRawData(CTouchObject* object);
    BOOL IsObjectTouch(CTouchObject* object, const TouchShareData* packet);
    BOOL OnTouchDown(const TouchShareData* packet);
    BOOL OnTouchMove(const TouchShareData* packet);
    BOOL OnTouchUp(const TouchShareData* packet);
    BOOL DispatchRawData(const TouchShareData* packet);

    BOOL IsTouchDown() const { return m_bTouchDown; }

  private:
    // fn(object) for every object that takes touches, in id order; a null one is logged for caller.
    template <class Fn> void ForEachTouchObject(const WCHAR* caller, Fn fn);

    HWND m_hTarget = nullptr;
    UINT m_uTargetMsg = 0;
    std::map<DWORD, CTouchObject*> m_objects; // ascending id
    BOOL m_bTouchDown = 0;
    std::unique_ptr<CTouchSocFactory> m_pFactory;
    std::unique_ptr<CTouchSocLayout> m_pLayout;
};

/*
 * Turns touch packets into down, move and up calls on registered screen objects, and passes the
 * packets on raw to those that ask for them. Init builds the layout and registers its objects by
 * id. OnTouchMsg then sorts each packet by its type and the touch-down flag, and the matching pass
 * hit-tests the objects. Each object's descriptor carries its own state between packets, which
 * decides whether a move or release concerns it.
 */
#include "devices/TouchManager.h"

#include "devices/TouchSocFactory.h"
#include "platform/Log.h"

namespace {
void ParamFailed(const char16_t* op) {
    DebugPrintf(u"ERR:[%s]: Param check failed!!!\r\n", op);
}

bool IsReleaseType(BYTE t) {
    return t == TOUCH_TYPE_RELEASE || t == TOUCH_TYPE_RELEASE_2 || t == TOUCH_TYPE_RELEASE_3;
}
} // namespace

// The instance is never deleted, so it can still be used while other statics are being destroyed
// at exit.
CTouchManager& CTouchManager::GetInstance() {
    static CTouchManager* s = new CTouchManager; // the process keeps it
    return *s;
}

CTouchManager::CTouchManager() = default;
CTouchManager::~CTouchManager() = default;

// A repeated call replaces the window and message but keeps an existing layout. If no layout could
// be made, the call still returns 1 and the next one tries again.
BOOL CTouchManager::Init(HWND hTarget, UINT uTargetMsg, int modelType, CKeyEventManager* keys) {
    m_hTarget = hTarget;
    m_uTargetMsg = uTargetMsg;
    if (!m_pFactory) m_pFactory = std::make_unique<CTouchSocFactory>();
    if (!m_pLayout) {
        m_pLayout = m_pFactory->CreateLayout(modelType, keys, this);
        if (m_pLayout)
            for (int i = 0; i < m_pLayout->GetObjectCount(); ++i)
                Register(m_pLayout->GetObjectGroup(i));
    }
    return 1;
}

BOOL CTouchManager::Register(CTouchObject* object) {
    if (!object) {
        ParamFailed(u"CTouchManager::Register");
        return 0;
    }
    m_objects.emplace(object->GetDescriptor()->id, object); // a taken id keeps its object
    return 1;
}

// The pointer is compared as well as the id, so an object refused for a taken id cannot remove the
// holder. The object must still be alive, and must not be unregistered from its own handler, as
// the passes are iterating over the map.
void CTouchManager::Unregister(CTouchObject* object) {
    if (!object) return;
    auto it = m_objects.find(object->GetDescriptor()->id);
    if (it != m_objects.end() && it->second == object) m_objects.erase(it);
}

CTouchObject* CTouchManager::Find(DWORD id) const {
    auto it = m_objects.find(id);
    return it == m_objects.end() ? nullptr : it->second;
}

BOOL CTouchManager::PostToTarget(WPARAM wParam, LPARAM lParam) {
    if (!m_hTarget) return 0;
    return PostMessage(m_hTarget, m_uTargetMsg, wParam, lParam);
}

void CTouchManager::OnTouchMsg(const TouchShareData* packet) {
    if (!packet) {
        DebugPrintf(u"ERR:[%s]: param check failed!!!\r\n", u"CTouchManager::OnTouchMsg");
        return;
    }
    BYTE t = packet->bType;
    // A contact with no touch under way counts as a press, so a touch whose press packet never
    // came still starts.
    if (t == TOUCH_TYPE_PRESS || (t == TOUCH_TYPE_CONTACT && !m_bTouchDown)) {
        m_bTouchDown = 1;
        OnTouchDown(packet);
    } else if (IsReleaseType(t)) {
        OnTouchUp(packet);
        m_bTouchDown = 0;
    } else {
        OnTouchMove(packet);
    }
    // Raw data goes out last, after the objects' states have been updated for this packet.
    DispatchRawData(packet);
}

DWORD CTouchManager::CheckObjectFlag(CTouchObject* object) {
    if (!object) {
        ParamFailed(u"CTouchManager::CheckObjectFlag");
        return 0;
    }
    return object->GetDescriptor()->bFlags & TOUCH_FLAG_FOLLOW_MASK;
}

DWORD CTouchManager::CheckObjectFlagIsRawData(CTouchObject* object) {
    if (!object) {
        ParamFailed(u"CTouchManager::CheckObjectFlagIsRawData");
        return 0;
    }
    return object->GetDescriptor()->bFlags & TOUCH_FLAG_RAW_DATA;
}

BOOL CTouchManager::IsObjectTouch(CTouchObject* object, const TouchShareData* packet) {
    if (!object || !packet) {
        ParamFailed(u"CTouchManager::IsObjectTouch");
        return 0;
    }
    const TouchObjectDescriptor* d = object->GetDescriptor();
    if (d->bArea != packet->bArea) return 0;
    // Coordinates are unsigned on the wire: compare without wrapping.
    int64_t x = packet->x, y = packet->y;
    // Left and top belong to the object, right and bottom do not: with left 100 and right 200, x
    // 199 hits and 200 misses, so adjoining objects never share a point.
    return x >= d->left && y >= d->top && x < d->right && y < d->bottom;
}

// Objects without a follow flag are skipped, so they get no down, move or up calls.
template <class Fn> void CTouchManager::ForEachTouchObject(const WCHAR* caller, Fn fn) {
    for (auto& [id, obj] : m_objects) {
        if (!obj) {
            DebugPrintf(u"ERR:[%s]: pObj is NULL!!!\r\n", caller);
            continue;
        }
        if (CheckObjectFlag(obj)) fn(obj);
    }
}

// Every object under the point is pressed, so overlapping ones all get the call. The state is set
// before the handler runs.
BOOL CTouchManager::OnTouchDown(const TouchShareData* packet) {
    ForEachTouchObject(u"CTouchManager::OnTouchDown", [&](CTouchObject* obj) {
        if (IsObjectTouch(obj, packet)) {
            obj->GetDescriptor()->dwState = TOUCH_STATE_PRESSED;
            obj->OnTouchDown(packet->Point());
        }
    });
    return 1;
}

// Only a pressed object follows the finger. Leaving its area ends the touch with an up call
// flagged 1, and sliding back in does nothing until a new press.
BOOL CTouchManager::OnTouchMove(const TouchShareData* packet) {
    ForEachTouchObject(u"CTouchManager::OnTouchMove", [&](CTouchObject* obj) {
        TouchObjectDescriptor* d = obj->GetDescriptor();
        if (IsObjectTouch(obj, packet)) {
            if (d->dwState != TOUCH_STATE_IDLE) {
                d->dwState = TOUCH_STATE_MOVING;
                obj->OnTouchMove(packet->Point());
            }
        } else if (d->dwState != TOUCH_STATE_IDLE) {
            d->dwState = TOUCH_STATE_IDLE;
            obj->OnTouchUp(packet->Point(), 1);
        }
    });
    return 1;
}

// The flag is 0 for a release inside the object and 1 outside. An object the finger already left
// is idle and gets no second up call.
BOOL CTouchManager::OnTouchUp(const TouchShareData* packet) {
    ForEachTouchObject(u"CTouchManager::OnTouchUp", [&](CTouchObject* obj) {
        TouchObjectDescriptor* d = obj->GetDescriptor();
        if (d->dwState != TOUCH_STATE_IDLE) {
            d->dwState = TOUCH_STATE_IDLE;
            obj->OnTouchUp(packet->Point(), IsObjectTouch(obj, packet) ? 0 : 1);
        }
    });
    return 1;
}

// Neither area, state nor follow flag matters here: an object with the raw flag gets every packet.
BOOL CTouchManager::DispatchRawData(const TouchShareData* packet) {
    for (auto& [id, obj] : m_objects)
        if (obj && CheckObjectFlagIsRawData(obj)) obj->OnRawData(packet);
    return 1;
}

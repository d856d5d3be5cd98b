#include "core/PanelId.h"

#include <new>
#include <unordered_set>

#include "core/Messages.h"
#include "core/WinMain.h"

int g_idPendingAutoSource = -1;

namespace {

// Which pages of a class play audio as a source.
enum SourcePages : int {
    kNoSource = -2,
    kWholeClass = -1,
    // 0 and up: that page only
};

struct UIClassRow {
    BYTE audioSrc;
    int sourcePage;
};

// Indexed by class number 0..38.
const UIClassRow kClasses[UI_CLASS_LAST + 1] = {
    {255, kNoSource}, // 0
    {255, kNoSource}, // 1 home
    {1, 0},           // 2 media
    {0, 0},           // 3 radio
    {1, 2},           // 4 Bluetooth: A2DP page
    {4, kWholeClass}, // 5 TV
    {2, kWholeClass}, // 6 disc
    {255, kNoSource}, // 7 navigation
    {8, kWholeClass}, // 8 MHL
    {255, kNoSource}, // 9 vehicle
    {255, kNoSource}, // 10 settings
    {1, kWholeClass}, // 11 Velsor
    {5, kWholeClass}, // 12 AUX
    {1, 0},           // 13 iPod
    {1, kWholeClass}, // 14 CarPlay
    {255, kNoSource}, // 15
    {255, kNoSource}, // 16 idle
    {255, kNoSource}, // 17 pictures
    {1, kWholeClass}, // 18 Ferrimo
    {255, kNoSource}, // 19 ARM update
    {255, kNoSource}, // 20
    {7, 0},           // 21 DAB
    {1, kWholeClass}, // 22 NubRel
    {1, kWholeClass}, // 23 Android Auto
    {255, kNoSource}, // 24 and up
    {255, kNoSource}, {255, kNoSource}, {255, kNoSource}, {255, kNoSource}, {255, kNoSource},
    {255, kNoSource}, {255, kNoSource}, {255, kNoSource}, {255, kNoSource}, {255, kNoSource},
    {255, kNoSource}, {255, kNoSource}, {255, kNoSource}, {255, kNoSource},
};

struct TileRow {
    DWORD idClass;
    int tile;
};
const TileRow kTiles[] = {{2, 60},  {3, 61},  {5, 69},  {6, 66},  {7, 63},  {9, 65},  {10, 68}, {11, 64},
                          {12, 76}, {13, 70}, {14, 71}, {18, 75}, {21, 61}, {22, 81}, {23, 80}, {24, 63}};

} // namespace

BYTE GetAudioSrcOfClass(PanelId id) {
    if (id < 0x20000 || id > 0x17FFFF) return 255;
    return kClasses[GET_PANEL_CLASS_ID(id)].audioSrc;
}

BOOL IsAudioSourcePanel(PanelId id) {
    DWORD cls = GET_PANEL_CLASS_ID(id);
    if (cls < 2 || cls > 23) return FALSE;
    int page = kClasses[cls].sourcePage;
    if (page == kNoSource) return FALSE;
    return page == kWholeClass || static_cast<DWORD>(page) == GET_PANEL_PAGE_ID(id);
}

BOOL IsNonProjectionSourcePanel(PanelId id) {
    DWORD cls = GET_PANEL_CLASS_ID(id);
    return IsAudioSourcePanel(id) && cls != UI_CLASS_VELSOR && cls != UI_CLASS_CARPLAY &&
           cls != UI_CLASS_ANDROID_AUTO;
}

BOOL IsDirectSourcePanel(PanelId id) {
    DWORD cls = GET_PANEL_CLASS_ID(id);
    return IsAudioSourcePanel(id) && cls != UI_CLASS_MEDIA && cls != UI_CLASS_BLUETOOTH &&
           cls != UI_CLASS_IPOD;
}

void GetTransitionAnimations(int idAni, int* quit, int* enter) {
    static const int kPairs[][2] = {{24, 22}, {26, 20}, {25, 23}, {27, 21}, {30, 32}, {31, 33}}; // types 2..7
    int q = 0, e = 0;
    if (idAni >= 2 && idAni <= 7) {
        q = kPairs[idAni - 2][0];
        e = kPairs[idAni - 2][1];
    }
    if (quit) *quit = q;
    if (enter) *enter = e;
}

void GetClassMainPage(DWORD idClass, DWORD* idPage, int* iParam) {
    // As the home tiles ask: the media tile with no device of its own (-1), the iPod with its
    // source (6); every other class with page 0 opens it with parameter 0.
    struct Row {
        DWORD idClass, idPage;
        int iParam;
    };
    static const Row kMain[] = {
        {UI_CLASS_MEDIA, 0, -1}, {UI_CLASS_RADIO, 0, 0}, {UI_CLASS_BLUETOOTH, 0, 0}, {UI_CLASS_NAVI, 0, 0},
        {UI_CLASS_MHL, 0, 0},    {UI_CLASS_IPOD, 0, 6},  {UI_CLASS_IMAGE, 0, 0},     {20, 0, 0},
        {UI_CLASS_DAB, 0, 0}};
    DWORD page = PANEL_PAGE_WRAPPER;
    int param = 0;
    for (const Row& r : kMain)
        if (r.idClass == idClass) {
            page = r.idPage;
            param = r.iParam;
        }
    if (idPage) *idPage = page;
    if (iParam) *iParam = param;
}

const char* DescribePanelChangeResult(LRESULT result) {
    switch (result) {
    case PANEL_CHANGE_SHOWN:
        return "shown";
    case PANEL_CHANGE_STANDBY:
        return "the unit is in standby";
    case PANEL_CHANGE_REVERSE:
        return "reverse gear holds the screen";
    case PANEL_CHANGE_NO_PAGE:
        return "no such page";
    case PANEL_CHANGE_CANNOT_QUIT:
        return "the current page cannot be left now";
    default:
        return "refused";
    }
}

int GetHomeTileOfPanel(PanelId id) {
    DWORD cls = GET_PANEL_CLASS_ID(id);
    if (cls == UI_CLASS_BLUETOOTH) return GET_PANEL_PAGE_ID(id) == 2 ? 60 : 62;
    for (const TileRow& r : kTiles)
        if (r.idClass == cls) return r.tile;
    return -1;
}

namespace {

// The records SwitchPage posted and nobody took yet: a WM_SWITCH_PAGE whose lParam is not one of
// them did not come from SwitchPage and is not ours to read or free.
class PendingRequests {
  public:
    PendingRequests() { InitializeCriticalSection(&m_cs); }
    void Add(PanelSwitchRequest* req) {
        EnterCriticalSection(&m_cs);
        m_set.insert(req);
        LeaveCriticalSection(&m_cs);
    }
    bool Take(PanelSwitchRequest* req) {
        EnterCriticalSection(&m_cs);
        bool found = m_set.erase(req) != 0;
        LeaveCriticalSection(&m_cs);
        return found;
    }

  private:
    CRITICAL_SECTION m_cs;
    std::unordered_set<PanelSwitchRequest*> m_set;
};

PendingRequests& Pending() {
    static PendingRequests* s_pending = new PendingRequests; // posting threads may outlive statics
    return *s_pending;
}

} // namespace

PanelSwitchRequest* TakePanelSwitchRequest(LPARAM lParam) {
    auto* req = reinterpret_cast<PanelSwitchRequest*>(lParam);
    return req && Pending().Take(req) ? req : nullptr;
}

void FreePanelSwitchRequest(LPARAM lParam) {
    delete TakePanelSwitchRequest(lParam);
}

int SwitchPage(int idClass, int idPage, int idAni, int iParam, void* lpParam, int dwParam) {
    HWND hWnd = g_hUIWnd;
    if (!hWnd || !IsWindow(hWnd)) return 1;
    auto* req = new (std::nothrow) PanelSwitchRequest{idClass, idPage, idAni, iParam, lpParam, dwParam};
    if (!req) return 0;
    Pending().Add(req);
    // Freed by the handler, or by the window layer when the UI window goes with it still queued.
    BOOL posted = plat::PostMessageOwned(hWnd, WM_SWITCH_PAGE, 0, reinterpret_cast<LPARAM>(req),
                                         &FreePanelSwitchRequest);
    if (!posted) FreePanelSwitchRequest(reinterpret_cast<LPARAM>(req)); // the window went meanwhile
    return posted;
}

LRESULT SwitchMediaClassSRC(PanelId id, int param) {
    HWND hWnd = g_hUIWnd;
    if (!hWnd || !IsWindow(hWnd)) return 0;
    LRESULT r = SendMessage(hWnd, WM_SWITCH_MEDIA_CLASS_SRC, id, param);
    if (r)
        DebugPrintf(u"MSG:[%s]: idClass:0x%x, bRet:%d \r\n", u"SwitchMediaClassSRC",
                    static_cast<unsigned>(id), static_cast<int>(r));
    return r;
}

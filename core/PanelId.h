// Page ids, the UI classes and the page-switch request. A page id is the UI class number << 16 |
// page; page 0xFFFF is a class's non-visual wrapper (or its only page). Source ids are page ids too.
#pragma once

#include "platform/Windows.h"

typedef DWORD PanelId;

#define MAKE_PANEL_ID(idClass, idPage)                                                                       \
    ((static_cast<DWORD>(idClass) << 16) | (static_cast<DWORD>(idPage) & 0xFFFF))
#define GET_PANEL_CLASS_ID(id) (static_cast<DWORD>(id) >> 16)
#define GET_PANEL_PAGE_ID(id) (static_cast<DWORD>(id) & 0xFFFF)

constexpr DWORD PANEL_PAGE_WRAPPER = 0xFFFF;

enum UIClass : DWORD {
    UI_CLASS_HOME = 1,
    UI_CLASS_MEDIA = 2,
    UI_CLASS_RADIO = 3,
    UI_CLASS_BLUETOOTH = 4,
    UI_CLASS_TV = 5,
    UI_CLASS_DISK = 6,
    UI_CLASS_NAVI = 7,
    UI_CLASS_MHL = 8,
    UI_CLASS_VEHICLE = 9,
    UI_CLASS_SETTING = 10,
    UI_CLASS_VELSOR = 11,
    UI_CLASS_AUX = 12,
    UI_CLASS_IPOD = 13,
    UI_CLASS_CARPLAY = 14,
    UI_CLASS_IDLE = 16,
    UI_CLASS_IMAGE = 17,
    UI_CLASS_FERRIMO = 18,
    UI_CLASS_UPDATE_ARM = 19,
    UI_CLASS_DAB = 21,
    UI_CLASS_NUBREL = 22,
    UI_CLASS_ANDROID_AUTO = 23,
    UI_CLASS_GUIDANCE_TEST = 24,
    UI_CLASS_NAVI_UPDATE = 25,
    UI_CLASS_MESSAGE_BOX = 28,
    UI_CLASS_EXPLORER = 29,
    UI_CLASS_KEYBOARD = 30,
    UI_CLASS_DEV_CONNECT = 32,
    UI_CLASS_POWER_STATE = 33,
    UI_CLASS_UPDATE = 34,
    UI_CLASS_TOUCH_TEST = 36,
    UI_CLASS_SET_MAC = 38,
};
constexpr DWORD UI_CLASS_LAST = 38;

// Pages of fixed meaning.
constexpr PanelId PANEL_ID_HOME = 0x1FFFF;
constexpr PanelId PANEL_ID_BLUETOOTH_WRAPPER = 0x4FFFF;
constexpr PanelId PANEL_ID_BLUETOOTH_TALKING = 0x40001;
constexpr PanelId PANEL_ID_IPOD_MAIN = 0xD0000;
constexpr PanelId PANEL_ID_ANDROID_AUTO = 0x17FFFF;

// The audio source code sent to the MCU when the class of id becomes the source (255: none).
BYTE GetAudioSrcOfClass(PanelId id);
// The page of id plays audio as a source.
BOOL IsAudioSourcePanel(PanelId id);
// An audio source other than the projection clients (classes 11, 14, 23).
BOOL IsNonProjectionSourcePanel(PanelId id);
// An audio source without a controller of its own (not classes 2, 4, 13).
BOOL IsDirectSourcePanel(PanelId id);

// The page and entry parameter with which the home tiles open a class: its main page (0xFFFF for
// a class whose wrapper is its only page).
void GetClassMainPage(DWORD idClass, DWORD* idPage, int* iParam);

// What a WM_PANEL_CHANGE_B that was sent (not posted) returns: the page is shown, or why not.
enum PanelChangeResult : int {
    PANEL_CHANGE_SHOWN = 1,
    PANEL_CHANGE_STANDBY = 0x100, // the unit is in standby and the page is not one shown there
    PANEL_CHANGE_REVERSE,         // reverse gear holds the screen
    PANEL_CHANGE_NO_PAGE,         // the page does not exist and cannot be made
    PANEL_CHANGE_CANNOT_QUIT,     // the current page refuses to be left now
};
// The reason in words, for a result other than PANEL_CHANGE_SHOWN.
const char* DescribePanelChangeResult(LRESULT result);

// The heap record SwitchPage posts with WM_SWITCH_PAGE; the handler frees it.
struct PanelSwitchRequest {
    int idClass;
    int idPage;    // low 16 bits used: -1 is the wrapper 0xFFFF
    int idAni;     // transition type
    int iParam;    // entry parameter of the new page
    void* lpParam; // transition origin or page-specific data
    int dwParam;   // non-zero: the user chose this page
};

// Requests a page change from any thread: posts a PanelSwitchRequest to the UI window. 1 without a
// UI window, else the post's result (0 when nothing could be posted).
int SwitchPage(int idClass, int idPage, int idAni, int iParam, void* lpParam, int dwParam);
// The record of a WM_SWITCH_PAGE, now the caller's to delete; null for an lParam SwitchPage did
// not post (or that was taken already).
PanelSwitchRequest* TakePanelSwitchRequest(LPARAM lParam);
// Frees the record of a WM_SWITCH_PAGE that no handler takes; anything else is left alone.
void FreePanelSwitchRequest(LPARAM lParam);
// Asks the UI window to make the page's class the media source (sent; the handler's result).
LRESULT SwitchMediaClassSRC(PanelId id, int param);

// The quit animation (of the page left) and enter animation (of the new page) of a transition
// type other than 1; 0/0 for 0 and every type not listed.
void GetTransitionAnimations(int idAni, int* quit, int* enter);
// The home tile that is the origin of the zoom transitions into the page id; -1 for none.
int GetHomeTileOfPanel(PanelId id);

// A source id that became available before the modules were loaded; -1 none.
extern int g_idPendingAutoSource;

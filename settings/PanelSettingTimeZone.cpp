/*
 * Lists the time zones of the registry by display name and makes the chosen one the system's zone.
 * No subkey name or handle is kept between steps; the display text is the link. Initialize stores
 * it in each row, OnEnterPanel goes from the active zone's standard name to its display text and
 * so to its row, and ApplyTimeZone searches the registry again for the selected row's text. m_tzi
 * holds the zone in force.
 */
#include "settings/PanelSettingTimeZone.h"

#include <cstring>

#include "core/GlobalHelpers.h"
#include "gl/ScreenMetrics.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "settings/PanelSettingGeneral.h"
#include "settings/PanelSettingWrapper.h"

namespace {

constexpr DWORD kNameChars = 64;
constexpr const WCHAR* kZonesKey = u"Time Zones";

// A string value into a terminated buffer of count characters ("" when missing or not a string).
void ReadText(HKEY key, const WCHAR* name, WCHAR* out, DWORD count) {
    out[0] = 0;
    // One character is held back for the terminator, as a registry string may be stored without
    // one. With count 32 the query is offered 62 bytes, so 31 characters at most; a longer value
    // fails the query and reads as "".
    DWORD type = 0, size = (count - 1) * sizeof(WCHAR);
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        out[0] = 0;
        return;
    }
    // The size comes back in bytes and may include a stored terminator: "UTC" with its zero is 8
    // bytes, so out[4] is cleared while out[3] is zero already.
    out[std::min<DWORD>(size / sizeof(WCHAR), count - 1)] = 0;
}

// Calls visit(subkey) for the zone subkeys in enumeration order until it returns true or maxKeys
// were looked at; subkeys that do not open are skipped.
template <class Visit> void ForEachZone(DWORD maxKeys, Visit visit) {
    HKEY zones = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kZonesKey, 0, KEY_READ, &zones) != ERROR_SUCCESS) return;
    // The limit counts enumeration indexes, so subkeys that are skipped use it up as well.
    for (DWORD i = 0; i < maxKeys; ++i) {
        WCHAR name[kNameChars + 1] = {};
        // RegEnumKeyEx replaces this with the length of the name it found, so it has to be set
        // anew for each call.
        DWORD len = kNameChars + 1;
        const LONG r = RegEnumKeyEx(zones, i, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS) continue;
        HKEY zone = nullptr;
        if (RegOpenKeyEx(zones, name, 0, KEY_READ, &zone) != ERROR_SUCCESS) continue;
        // The handle is valid only during the visit and is closed here; a visitor must neither
        // keep nor close it.
        const bool stop = visit(zone);
        RegCloseKey(zone);
        if (stop) break;
    }
    RegCloseKey(zones);
}

} // namespace

CPanelSettingTimeZone::CPanelSettingTimeZone() : CSettingListPage(SETTING_PAGE_TIME_ZONE) {}

bool CPanelSettingTimeZone::ReadZone(HKEY zone, TIME_ZONE_INFORMATION* out) {
    BYTE tzi[44] = {};
    DWORD size = sizeof(tzi), type = 0;
    if (RegQueryValueEx(zone, u"TZI", nullptr, &type, tzi, &size) != ERROR_SUCCESS || size != sizeof(tzi))
        return false;
    TIME_ZONE_INFORMATION z{};
    // The value packs three 4-byte biases and two 16-byte dates: 12 + 32 = 44 bytes.
    // TIME_ZONE_INFORMATION has its name arrays in between, so the fields are copied one by one.
    // The record is built in a local, and a failed read leaves *out as it was.
    std::memcpy(&z.Bias, tzi, 4);
    std::memcpy(&z.StandardBias, tzi + 4, 4);
    std::memcpy(&z.DaylightBias, tzi + 8, 4);
    std::memcpy(&z.StandardDate, tzi + 12, 16);
    std::memcpy(&z.DaylightDate, tzi + 28, 16);
    ReadText(zone, u"Dlt", z.DaylightName, 32);
    ReadText(zone, u"Std", z.StandardName, 32);
    *out = z;
    return true;
}

BOOL CPanelSettingTimeZone::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                       HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance,
                                       LPWSTR lpCmdLine, int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    ListBoxParams p{};
    p.idBackground = 65;
    p.idItemNormal = 66;
    p.idItemSelected = 240;
    p.itemTextAlign = 1;
    p.noSlider = 1;
    p.noBackground = 1;
    p.noDivider = 1;
    BuildControls(skin, textObject, p, ContentWidth());
    ForEachZone(kMaxZones, [&](HKEY zone) {
        WCHAR display[kNameChars + 1];
        ReadText(zone, u"Display", display, kNameChars + 1);
        if (CListItemGL* item = NewItem(display, display, 34)) {
            item->ShowValueText(FALSE); // the page compares it; the name shows the same text
            item->EnableTextClip(TRUE);
            m_list.AddItem(item, -1);
        }
        return false;
    });
    // The list is empty when the zones key is missing or has no subkeys that open.
    if (m_list.GetItemCount() > 0) m_list.SetSelectedIndex(0);
    return TRUE;
}

void CPanelSettingTimeZone::OnEnterPanel(int param, int type, CObjectGL* reference) {
    FadeInOnEnter(param, type, reference);
    GetTimeZoneInformation(&m_tzi);
    WCHAR display[kNameChars + 1] = {};
    // This search has no limit, unlike the one that fills the list. A zone beyond the first 150 is
    // therefore found but has no row, and the former selection stays; the same happens when no
    // standard name matches.
    ForEachZone(0xFFFFFFFF, [&](HKEY zone) {
        WCHAR stdName[33];
        ReadText(zone, u"Std", stdName, 33);
        if (wcscmp16(stdName, m_tzi.StandardName) != 0) return false;
        ReadText(zone, u"Display", display, kNameChars + 1);
        return true;
    });
    if (display[0]) {
        const int at = m_list.FindItemByValueText(display);
        if (at >= 0) m_nSelected = at;
    }
    if (m_nSelected >= 0) {
        m_list.SetSelectedIndex(m_nSelected);
        // The zone in force in view, in the middle row where the list allows.
        m_list.ScrollToIndex(m_nSelected - 2, 0);
    }
}

void CPanelSettingTimeZone::ApplyTimeZone() {
    const WCHAR* chosen = m_list.GetSelectedItemValueText();
    if (!chosen) return;
    ForEachZone(0xFFFFFFFF, [&](HKEY zone) {
        WCHAR display[kNameChars + 1];
        ReadText(zone, u"Display", display, kNameChars + 1);
        if (wcscmp16(display, chosen) != 0) return false;
        TIME_ZONE_INFORMATION z{};
        if (!ReadZone(zone, &z)) return false; // no "TZI": on to the next
        HKEY clock = nullptr;
        // Stays 0, meaning no daylight time, when the key or the value is missing or is not a
        // DWORD.
        DWORD autoDst = 0;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Clock", 0, KEY_READ, &clock) ==
            ERROR_SUCCESS) {
            DWORD size = sizeof(autoDst), type = 0;
            if (RegQueryValueEx(clock, u"AutoDST", nullptr, &type, reinterpret_cast<BYTE*>(&autoDst),
                                &size) != ERROR_SUCCESS ||
                type != REG_DWORD)
                autoDst = 0;
            RegCloseKey(clock);
        }
        SYSTEMTIME local{};
        GetLocalTime(&local);
        // Biases are minutes to add to local time to get UTC. With Bias -60, StandardBias 0 and
        // DaylightBias -60 the sum is -60 in winter (UTC+1) and -120 in the daylight period
        // (UTC+2).
        const LONG offset = autoDst && IsDaylightTime(&z, &local) ? z.DaylightBias : z.StandardBias;
        CPanelSettingGeneral::SetLocalTimeAtBias(z.Bias + offset);
        SetTimeZoneInformation(&z);
        // The second test matters for a zone whose two biases are equal: the first alone would
        // then report daylight time all year.
        SetDaylightTime(offset == z.DaylightBias && offset != z.StandardBias);
        m_tzi = z;
        return true;
    });
}

void CPanelSettingTimeZone::HandleControlMSG(int idControl, int wMsg, int, void*) {
    switch (idControl) {
    case kOkId:
        ApplyTimeZone();
        ToGeneralPage();
        break;
    case kCancelId:
        ToGeneralPage();
        break;
    case kListId:
        if (wMsg == NOTIFY_DOUBLE_CLICK) {
            ApplyTimeZone();
            ToGeneralPage();
        } else if (wMsg != NOTIFY_CLICK) {
            // A single click only plays the sound, as the choice is applied by OK or a double
            // click; other list notices end here silently.
            return;
        }
        break;
    default:
        return;
    }
    PlaySoundEffect(0);
}

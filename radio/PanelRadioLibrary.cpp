#include "radio/PanelRadioLibrary.h"

#include <algorithm>

#include "core/CommanderEx.h"
#include "core/GlobalHelpers.h"
#include "core/McuCommands.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "platform/Log.h"
#include "radio/PanelRadioWrapper.h"
#include "radio/RadioSettings.h"

namespace {

constexpr int kTabStrip = 349, kListFM = 350, kListAM = 351, kListFav = 352, kHome = 300, kPlaying = 353;

const WCHAR* Text(UINT id, const WCHAR* fallback) {
    const WCHAR* t = GetResourceString(id);
    return t ? t : fallback;
}

} // namespace

// ---- the list model -----------------------------------------------------------------------------

void CRadioStationList::Clear() {
    m_items.clear();
    m_iSelected = -1;
}

void CRadioStationList::AddSorted(RadioListItem item) {
    auto at = std::upper_bound(m_items.begin(), m_items.end(), item.dwKey,
                               [](DWORD k, const RadioListItem& i) { return k < i.dwKey; });
    const int pos = int(at - m_items.begin());
    m_items.insert(at, std::move(item));
    if (m_iSelected >= pos) ++m_iSelected;
}

BOOL CRadioStationList::Remove(DWORD key) {
    const int i = Find(key);
    if (i < 0) return FALSE;
    m_items.erase(m_items.begin() + i);
    if (m_iSelected == i)
        m_iSelected = -1;
    else if (m_iSelected > i)
        --m_iSelected;
    return TRUE;
}

int CRadioStationList::Find(DWORD key) const {
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].dwKey == key) return int(i);
    return -1;
}

RadioListItem* CRadioStationList::Get(DWORD key) {
    const int i = Find(key);
    return i < 0 ? nullptr : &m_items[size_t(i)];
}

BOOL CRadioStationList::Select(int index) {
    if (index < 0 || index >= GetCount()) return FALSE;
    m_iSelected = index;
    return TRUE;
}

void CRadioStationList::SelectKey(DWORD key) {
    if (!Select(Find(key))) ClearSelection();
}

// ---- the page -----------------------------------------------------------------------------------

CPanelRadioLibrary::CPanelRadioLibrary() = default;
CPanelRadioLibrary::~CPanelRadioLibrary() = default;

void CPanelRadioLibrary::FormatLabel(int band, DWORD hz, WCHAR* out, int chars) {
    if (band == RADIO_BAND_AM)
        wsprintf(out, u"%d%02d %s", int(hz / 100000), int(hz / 1000 % 100), Text(337, u"KHz"));
    else
        wsprintf(out, u"%d.%02d %s", int(hz / 1000000), int(hz / 10000 % 100), Text(336, u"MHz"));
    out[chars - 1] = 0;
}

BOOL CPanelRadioLibrary::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                    HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                    int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    LoadFavorites();
    LoadPreset(0);
    LoadPreset(2);
    return 1;
}

void CPanelRadioLibrary::OnEnterPanel(int param, int type, CObjectGL* reference) {
    FadeInOnEnter(param, type, reference);
    ShowTab(param ? param : m_iTab);
}

void CPanelRadioLibrary::OnQuitPanel(int param, int type, CObjectGL* reference) {
    FadeOutOnQuit(param, type, reference);
}

void CPanelRadioLibrary::OnSystemPowerStatePrepare(int state) {
    CPanelGL::OnSystemPowerStatePrepare(state);
    if (state != 0) return;
    SaveFavorites();
    SavePreset(0);
    SavePreset(2);
}

void CPanelRadioLibrary::OnGestureMsg(WPARAM gesture) {
    if (gesture == 52) SwitchPage(UI_CLASS_RADIO, 0, 3, 0, nullptr, 0);
}

void CPanelRadioLibrary::Render() {
    // The frame only: the rows are drawn by the list box once the toolkit has it.
}

const CRadioStationList& CPanelRadioLibrary::List(int tab) const {
    return tab == RADIO_TAB_AM ? m_am : tab == RADIO_TAB_FAVORITE ? m_fav : m_fm;
}

BOOL CPanelRadioLibrary::IsNoItemsShown() const {
    return m_iTab >= RADIO_TAB_FM && m_iTab <= RADIO_TAB_FAVORITE && List(m_iTab).GetCount() == 0;
}

void CPanelRadioLibrary::ShowTab(int tab) {
    m_iTab = tab;
    if (tab >= RADIO_TAB_FM && tab <= RADIO_TAB_FAVORITE) RefreshSelection();
}

void CPanelRadioLibrary::RefreshSelection() {
    if (m_iTab == RADIO_TAB_FM) m_fm.SelectKey(m_dwCurFreq);
    if (m_iTab == RADIO_TAB_AM) m_am.SelectKey(m_dwCurFreq);
    if (m_iTab == RADIO_TAB_FAVORITE) m_fav.SelectKey(m_dwCurFreq);
}

// ---- favourites ---------------------------------------------------------------------------------

void CPanelRadioLibrary::RebuildFavorites() {
    const DWORD selected = m_fav.GetSelected() >= 0 ? m_fav.Item(m_fav.GetSelected()).dwKey : 0;
    m_fav.Clear();
    for (const RadioFavorite& f : m_favorites.Items()) {
        WCHAR label[64];
        if (f.szName[0])
            wsprintf(label, u"%s", f.szName);
        else
            FormatLabel(f.iBand, f.dwFreq, label, 64);
        m_fav.AddSorted(RadioListItem{f.dwFreq, CWString(label),
                                      CWString(f.iBand == RADIO_BAND_AM ? u"AM" : u"FM"), f.iRegion, FALSE});
    }
    if (selected) m_fav.SelectKey(selected);
}

void CPanelRadioLibrary::SetStars(DWORD hz, BOOL on) {
    if (RadioListItem* i = m_fm.Get(hz)) i->bStar = on;
    if (RadioListItem* i = m_am.Get(hz)) i->bStar = on;
}

BOOL CPanelRadioLibrary::AddFavorite(DWORD hz, int band, int region, LPCWSTR name) {
    if (!m_favorites.AddFavorite(hz, band, region, name)) return FALSE;
    RebuildFavorites();
    if (RadioListItem* i = ListOf(band).Get(hz)) i->bStar = TRUE;
    SendRadioCommand(RADIO_CMD_SHOW_FAVORITE_INDEX, LPARAM(m_dwCurFreq));
    return TRUE;
}

BOOL CPanelRadioLibrary::RemoveFavorite(DWORD hz) {
    if (!m_favorites.RemoveFavorite(hz)) return FALSE;
    RebuildFavorites();
    SetStars(hz, FALSE);
    SendRadioCommand(RADIO_CMD_SHOW_FAVORITE_INDEX, LPARAM(m_dwCurFreq));
    m_fav.SelectKey(m_dwCurFreq);
    return TRUE;
}

BOOL CPanelRadioLibrary::IsFavorite(DWORD hz) {
    return m_favorites.IsFavorite(hz);
}

BOOL CPanelRadioLibrary::LoadFavorites() {
    const BOOL ok = m_favorites.LoadFavorites();
    RebuildFavorites();
    return ok;
}

BOOL CPanelRadioLibrary::SaveFavorites() {
    return m_favorites.SaveFavorites();
}

// ---- stations -----------------------------------------------------------------------------------

long long CPanelRadioLibrary::FindNextStation(int band) {
    CRadioStationList& l = ListOf(band);
    const int i = l.Find(m_dwCurFreq);
    if (i < 0 || l.GetCount() < 2) return -1;
    const int n = (i + 1) % l.GetCount();
    if (!l.Select(n)) return -1;
    return l.Item(n).dwKey;
}

long long CPanelRadioLibrary::FindPrevStation(int band) {
    CRadioStationList& l = ListOf(band);
    const int i = l.Find(m_dwCurFreq);
    if (i < 0 || l.GetCount() < 2) return -1;
    const int n = (i + l.GetCount() - 1) % l.GetCount();
    if (!l.Select(n)) return -1;
    return l.Item(n).dwKey;
}

int CPanelRadioLibrary::PositionOf(int band, DWORD hz) const {
    return (band == RADIO_BAND_AM ? m_am : m_fm).Find(hz);
}

int CPanelRadioLibrary::StationCount(int band) const {
    return (band == RADIO_BAND_AM ? m_am : m_fm).GetCount();
}

void CPanelRadioLibrary::ClearStations(int band) {
    if (m_iShownRegion >= RADIO_REGION_COUNT) return;
    if (band != RADIO_BAND_FM) {
        m_am.Clear();
        m_presets.ClearStations(m_iShownRegion, RADIO_BAND_AM);
    }
    if (band != RADIO_BAND_AM) {
        m_fm.Clear();
        m_presets.ClearStations(m_iShownRegion, RADIO_BAND_FM);
    }
}

void CPanelRadioLibrary::SetPresetRegion(int region, int tuneAfter) {
    m_iPresetRegion = region;
    m_iTuneAfter = tuneAfter;
}

void CPanelRadioLibrary::AddStation(int band, DWORD hz) {
    if (m_iShownRegion == m_iPresetRegion) {
        if (hz == 0 || ListOf(band).Find(hz) >= 0) return;
        WCHAR label[64];
        FormatLabel(band, hz, label, 64);
        ListOf(band).AddSorted(
            RadioListItem{hz, CWString(label), CWString(), m_iShownRegion, IsFavorite(hz)});
    }
    if (m_iPresetRegion < RADIO_REGION_COUNT) m_presets.AddStation(m_iPresetRegion, band, hz);
}

void CPanelRadioLibrary::RebuildStationLists(int region, int tune) {
    if (region >= RADIO_REGION_COUNT) return;
    m_am.Clear();
    m_fm.Clear();
    for (int band : {RADIO_BAND_AM, RADIO_BAND_FM}) {
        CKeyedList* recs = m_presets.Stations(region, band);
        if (!recs) continue;
        for (KeyedListNode* n = recs->GetHead(); n; n = n->pNext) {
            auto* r = static_cast<RadioStationRecord*>(n->pData);
            WCHAR label[64];
            if (r->szName[0])
                wsprintf(label, u"%s", r->szName);
            else
                FormatLabel(band, r->dwFreq, label, 64);
            ListOf(band).AddSorted(
                RadioListItem{r->dwFreq, CWString(label), CWString(), m_iShownRegion, IsFavorite(r->dwFreq)});
        }
    }
    if (!tune || (m_iBand != RADIO_BAND_FM && m_iBand != RADIO_BAND_AM)) return;
    RadioStationRecord* last = m_presets.LastState(m_iShownRegion, m_iBand);
    long long target = last ? last->dwFreq : 0;
    CRadioStationList& l = ListOf(m_iBand);
    if (l.Find(DWORD(target)) < 0 && l.GetCount() > 0) target = l.Item(0).dwKey;
    if (target != 0 && target != -1) SendRadioCommand(RADIO_CMD_TUNE, LPARAM(target));
}

void CPanelRadioLibrary::SetPSName(LPCWSTR text) {
    if (!text) {
        m_strPS.Free();
        return;
    }
    m_strPS.Assign(text);
    if (m_iBand != RADIO_BAND_FM) return;
    WCHAR label[96];
    wsprintf(label, u"%d.%02d %s (%s)", int(m_dwCurFreq / 1000000), int(m_dwCurFreq / 10000 % 100),
             Text(336, u"MHz"), text);
    if (RadioListItem* i = m_fm.Get(m_dwCurFreq)) i->label.Assign(label);
    if (m_fav.Get(m_dwCurFreq)) {
        m_favorites.Rename(m_dwCurFreq, label);
        RebuildFavorites();
    }
    if (m_iShownRegion < RADIO_REGION_COUNT &&
        m_presets.HasStation(m_iShownRegion, RADIO_BAND_FM, m_dwCurFreq))
        m_presets.RenameStation(m_iShownRegion, RADIO_BAND_FM, m_dwCurFreq, label);
}

// ---- MCU status ---------------------------------------------------------------------------------

void CPanelRadioLibrary::SendRegionReset(CCommanderEx* link, int region) {
    DebugPrintf(u"MSG:RADIO:RadioMain: Reset radio region.%d\r\n", region);
    link->SendValue(_ARM_RADIO_REGION, UINT(region), FALSE);
    m_iShownRegion = region;
}

void CPanelRadioLibrary::CorrectRegion(CCommanderEx* link) {
    const DWORD setting = RadioSettingWord(Settings::idRadioRegion);
    if (setting == 4) {
        if (m_iShownRegion != 0 && m_iShownRegion != 2) SendRegionReset(link, 0);
    } else if (setting == 15) {
        if (m_iShownRegion != 0 && m_iShownRegion != 2) SendRegionReset(link, 2);
    } else if (setting < 16 && int(setting) != m_iShownRegion) {
        SendRegionReset(link, int(setting));
    }
}

void CPanelRadioLibrary::OnMCUCmd(WPARAM package, CCommanderEx* link) {
    if (!link) return;
    auto freq = [&](int band) -> DWORD {
        const DWORD h = link->GetMcuStatus(MCU_CUR_FREQ_HIGH), l = link->GetMcuStatus(MCU_CUR_FREQU);
        return band == RADIO_BAND_FM ? h * 1000000u + l * 10000u : h * 100000u + l * 1000u;
    };
    if (package < 0x10000) {
        m_iShownRegion = link->GetMcuStatus(MCU_RADIO_REGION);
        CorrectRegion(link);
        m_iPresetRegion = m_iShownRegion;
        m_iBand = link->GetMcuStatus(MCU_RADIO_BAND) ? RADIO_BAND_AM : RADIO_BAND_FM;
        m_dwCurFreq = freq(m_iBand);
        ShowTab(m_iBand == RADIO_BAND_AM ? RADIO_TAB_AM : RADIO_TAB_FM);
        if (m_iShownRegion < RADIO_REGION_COUNT) m_presets.SetLastState(m_iShownRegion, m_iBand, m_dwCurFreq);
        RebuildStationLists(m_iShownRegion, 0);
        return;
    }
    if ((package >> 16) != 1) return;
    switch (package & 0xFFFF) {
    case MCU_RADIO_STATE:
    case MCU_RADIO_REGION: {
        // Only a region change rebuilds or clears the lists: every scan ends with a status 9, and
        // clearing then would throw its results away.
        const int region = link->GetMcuStatus(MCU_RADIO_REGION);
        if (region == m_iShownRegion) break;
        m_iShownRegion = region;
        const DWORD setting = RadioSettingWord(Settings::idRadioRegion);
        if (setting == 4 || setting == 15)
            RebuildStationLists(m_iShownRegion, m_iTuneAfter);
        else
            ClearStations(2);
        break;
    }
    case MCU_SCAN_FREQ_LOW: {
        const DWORD h = link->GetMcuStatus(MCU_SCAN_FREQ_HIGH), l = link->GetMcuStatus(MCU_SCAN_FREQ_LOW);
        if (h >= 5 && h <= 17)
            AddStation(RADIO_BAND_AM, h * 100000u + l * 1000u);
        else if (h >= 60 && h <= 108)
            AddStation(RADIO_BAND_FM, h * 1000000u + l * 10000u);
        break;
    }
    case MCU_RADIO_BAND:
        if (link->GetMcuStatus(MCU_RADIO_BAND)) {
            if (m_iTab != RADIO_TAB_FAVORITE) ShowTab(RADIO_TAB_AM);
            m_iBand = RADIO_BAND_AM;
        } else {
            if (m_iTab != RADIO_TAB_FAVORITE) ShowTab(RADIO_TAB_FM);
            m_iBand = RADIO_BAND_FM;
        }
        break;
    case MCU_CUR_FREQU: {
        const int band = link->GetMcuStatus(MCU_RADIO_BAND) ? RADIO_BAND_AM : RADIO_BAND_FM;
        m_dwCurFreq = freq(band);
        if (m_iShownRegion == m_iPresetRegion && m_iShownRegion < RADIO_REGION_COUNT)
            m_presets.SetLastState(m_iShownRegion, band, m_dwCurFreq);
        break;
    }
    default:
        break;
    }
}

// ---- touches ------------------------------------------------------------------------------------

void CPanelRadioLibrary::HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) {
    const DWORD key = lpPara ? *static_cast<const DWORD*>(lpPara) : 0xFFFFFFFF;
    const bool click = wMsg == NOTIFY_CLICK || wMsg == NOTIFY_DOUBLE_CLICK;
    bool handled = true;
    auto tune = [&](int band) {
        if (!GetCommander() || key == 0xFFFFFFFF) return false;
        if (m_iBand != band) SendRadioCommand(RADIO_CMD_BAND, band);
        SendRadioCommand(RADIO_CMD_TUNE, LPARAM(key));
        return true;
    };
    switch (idControl) {
    case kHome:
        SwitchPage(UI_CLASS_HOME, -1, 1, 0, nullptr, 0);
        break;
    case kPlaying:
        SwitchPage(UI_CLASS_RADIO, 0, 3, 0, nullptr, 0);
        break;
    case kTabStrip:
        if (wMsg != NOTIFY_CLICK || wPara < 0 || wPara > 2) {
            handled = false;
        } else if (wPara == 0) {
            ShowTab(RADIO_TAB_FM);
            SendRadioCommand(RADIO_CMD_BAND, 0);
        } else if (wPara == 1) {
            ShowTab(RADIO_TAB_AM);
            SendRadioCommand(RADIO_CMD_BAND, 1);
        } else {
            ShowTab(RADIO_TAB_FAVORITE);
        }
        break;
    case kListFM:
    case kListAM: {
        const int band = idControl == kListFM ? RADIO_BAND_FM : RADIO_BAND_AM;
        if (click)
            handled = tune(band);
        else if (wMsg == NOTIFY_ITEM_ACTION)
            SendRadioCommand(RADIO_CMD_TOGGLE_FAVORITE, LPARAM(key));
        else
            handled = false;
        break;
    }
    case kListFav:
        if (click) {
            const int i = m_fav.Find(key);
            if (i < 0) {
                handled = false;
                break;
            }
            const RadioListItem& item = m_fav.Item(i);
            const WCHAR* band = item.band.GetText();
            const bool am = band && band[0] == u'A' && band[1] == u'M' && !band[2];
            const bool fm = band && band[0] == u'F' && band[1] == u'M' && !band[2];
            if (!am && !fm) break;
            if (item.iUserData != m_iShownRegion) SendRadioCommand(RADIO_CMD_REGION, item.iUserData);
            handled = tune(am ? RADIO_BAND_AM : RADIO_BAND_FM);
        } else if (wMsg == NOTIFY_ITEM_ACTION) {
            SendRadioCommand(RADIO_CMD_REMOVE_FAVORITE, LPARAM(key));
        } else {
            handled = false;
        }
        break;
    default:
        handled = false;
        break;
    }
    if (handled) PlaySoundEffect(0);
}

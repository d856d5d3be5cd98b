// The phone page's contact and call-history views: download, cancel and sync of the phonebook,
// the name search, a contact's number list and dialling from both lists.
#include <algorithm>
#include <new>

#include "bluetooth/BtAdapter.h"
#include "bluetooth/BtPageSettings.h"
#include "bluetooth/PanelBluetoothMain.h"
#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/WinMain.h"
#include "gl/ScreenMetrics.h"
#include "gl/TextGL.h"
#include "platform/Kernel.h"
#include "platform/Log.h"

using namespace btpage;

namespace {

const GLfloat kMissedRed[4] = {1.0f, 0.188f, 0.286f, 1.0f};

// Measured from m_dwNumberListTime, which opening the list or a NOTIFY_VALUE_CHANGED from it sets
// to the current tick, so the list closes after ten seconds without use.
constexpr DWORD kNumberListShownMs = 10000;
// The buttons that follow a download wait this long after its start.
constexpr DWORD kDownloadSettleMs = 1000;
// Longest name that the search compares; SearchContacts adds one character to its buffer for the
// terminator.
constexpr int kMaxSearchName = 259;

// Upper case for the scripts the keyboard types and the phonebooks hold (Latin, Latin-1, Greek,
// Cyrillic); other characters stay as they are.
WCHAR UpperChar(WCHAR c) {
    if (c >= u'a' && c <= u'z') return static_cast<WCHAR>(c - 0x20);
    // 0xF7 is the division sign, and shifting it would turn it into the multiplication sign 0xD7.
    // 0xFF stays outside the range because its capital, 0x178, is not 0x20 below it.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<WCHAR>(c - 0x20);
    // 0x3C2 is the final sigma. Subtracting 0x20 would give 0x3A2, which is not a letter, so it
    // stays as it is.
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<WCHAR>(c - 0x20);
    if (c >= 0x430 && c <= 0x44F) return static_cast<WCHAR>(c - 0x20);
    // These Cyrillic letters lie 0x50 above their capitals, not 0x20: 0x451 becomes 0x401.
    if (c >= 0x450 && c <= 0x45F) return static_cast<WCHAR>(c - 0x50);
    return c;
}

// Changes the text in its own buffer, which must be writable. The length stays the same because
// UpperChar maps one character to one character; a null pointer is accepted.
void UpperInPlace(WCHAR* s) {
    for (; s && *s; ++s)
        *s = UpperChar(*s);
}

// Plain substring test that tries the needle at each position of the haystack. It is
// case-sensitive, so callers bring both sides to upper case first. With "ANNA" and "NA", position
// 1 fails on its second character and position 2 matches. An empty needle matches any text that is
// not null.
bool Contains(const WCHAR* haystack, const WCHAR* needle) {
    if (!haystack || !needle) return false;
    if (!*needle) return true;
    for (const WCHAR* h = haystack; *h; ++h) {
        const WCHAR* a = h;
        const WCHAR* b = needle;
        while (*a && *b && *a == *b) {
            ++a;
            ++b;
        }
        if (!*b) return true;
    }
    return false;
}

} // namespace

// ---- layout -------------------------------------------------------------------------------------

void CPanelBluetoothMain::LayoutContactViews() {
    ListBoxParams p = DeviceListParams();
    p.letterSearch = 1;
    MakeList(m_contacts, IDC_BT_CONTACT_LIST, p, SX(kContentX), SY(30));
    m_contacts.SetSortMode(1);
    m_contacts.SetItemFontSizes(22, 22, 22);
    // The results reuse the contact list's parameters and place, without the letter search. The
    // two lists lie on top of each other, so only one of them may be shown at a time.
    p.letterSearch = 0;
    MakeList(m_results, IDC_BT_RESULT_LIST, p, SX(kContentX), SY(30));
    m_results.SetSortMode(1);
    m_results.SetItemFontSizes(22, 22, 22);
    m_results.Show(FALSE, FALSE);

    ListBoxParams n{};
    n.idBackground = 603;
    n.idItemNormal = 66;
    n.idItemSelected = 242;
    n.idItemPressed = 241;
    // At 240 high with rows of 60, four numbers fit in design pixels. The list lies over the
    // middle of the contact or result list.
    n.width = n.backgroundWidth = int(SX(400));
    n.height = n.backgroundHeight = int(SY(240));
    n.itemHeight = int(SY(60));
    n.itemTextAlign = 1;
    n.noSlider = 1;
    n.noDivider = 1;
    MakeList(m_numbers, IDC_BT_NUMBER_LIST, n, SX(kContentX), SY(30));
    m_numbers.EnableFlick(FALSE);
    m_numbers.Show(FALSE, FALSE);

    ListBoxParams h = DeviceListParams();
    h.height = h.backgroundHeight = int(SY(420));
    MakeList(m_history, IDC_BT_HISTORY_LIST, h, SX(kContentX), SY(kContentY + 10));
    m_history.SetItemFontSizes(22, 20, 18);
    m_history.SetItemTextOffsets(-20, 0, 50);

    MakeButton(m_btnDownload, IDC_BT_DOWNLOAD, 1101, 1102, 0, 0, SX(kContentX), SY(kContentY));
    m_btnDownload.SetCaption(GetResourceStringOr(139, u"Download"), FALSE, nullptr);
    m_btnDownload.SetCaptionSize(22, 22);
    MakeButton(m_btnCancel, IDC_BT_CANCEL, 1101, 1102, 0, 0, SX(kContentX), SY(-150));
    m_btnCancel.SetCaption(GetResourceStringOr(57, u"Cancel"), FALSE, nullptr);
    m_btnCancel.SetCaptionSize(22, 22);
    m_btnCancel.Show(FALSE, FALSE);
    MakeButton(m_btnNameSearch, IDC_BT_NAME_SEARCH, 1101, 1102, 0, 0, SX(kContentX - 120), SY(-190));
    m_btnNameSearch.SetCaptionSize(22, 22);
    m_btnNameSearch.SetIcon(&m_imgNameSearch, nullptr, 0, 0);
    MakeButton(m_btnSync, IDC_BT_SYNC, 282, 242, 241, 282, SX(kContentX + 170), SY(-190));
    m_btnSync.SetCaption(GetResourceStringOr(302, u"Sync"), FALSE, nullptr);
    if (Language() == LANGUAGE_RUSSIAN)
        m_btnSync.SetCaptionSize(int(16 / ScreenMetrics::ScaleX()), int(16 / ScreenMetrics::ScaleX()));
    else
        m_btnSync.SetCaptionSize(22, 22);
    // Has to come after the caption sizes above, since it may replace them with a smaller one; in
    // the other order they would undo the fit.
    FitSyncButton();
}

// "Sync" is a long word in several languages: its caption shrinks to fit the button.
void CPanelBluetoothMain::FitSyncButton() {
    int w = 0;
    // The same button reads "Back" while search results are shown, and switching the caption does
    // not measure again, so the wider of the two words decides the size once for both.
    for (const WCHAR* t : {GetResourceStringOr(302, u"Sync"), GetResourceStringOr(303, u"Back")}) {
        int tw = 0, th = 0;
        CTextGL::MeasureTextAtSize(22, t, &tw, &th);
        w = std::max(w, tw);
    }
    const int room = m_btnSync.GetWidth() - int(SX(16));
    if (w > room && room > 0) {
        // Scales the size by the ratio of room to text width, with 12 as the lower limit. With
        // room 100 and a width of 140 the result is 2200 / 140 = 15; with a width of 200 it would
        // be 11, so 12 is used. Multiplying first matters, because room / w alone is 0 in whole
        // numbers.
        const int size = std::max(12, 22 * room / w);
        m_btnSync.SetCaptionSize(size, size);
    }
}

// ---- visibility ---------------------------------------------------------------------------------

BOOL CPanelBluetoothMain::DownloadStartPassed() const {
    // The unsigned subtraction still gives the right elapsed time when the tick counter wraps past
    // zero. The comparison is strict: after a start at tick 5000 this becomes true at 6001.
    return GetTickCount() - m_dwDownloadStartTime > kDownloadSettleMs;
}

// Only hides controls and leaves the phonebook state and the search mode alone, so
// ApplyContactVisibility can restore the right ones later. The number list is the exception: it
// stays closed until ShowNumberList opens it again.
void CPanelBluetoothMain::HideContactControls() {
    for (CListBoxGL* l : {&m_contacts, &m_results, &m_numbers})
        l->Show(FALSE, FALSE);
    for (CButtonGL* b : {&m_btnDownload, &m_btnCancel, &m_btnNameSearch, &m_btnSync})
        b->Show(FALSE, FALSE);
}

// Derives what is shown from the phonebook state, the search mode and the time since the download
// began. With timedAll set, the name search and Sync buttons also wait for the settle time; Cancel
// waits for it either way. The number list is not touched here, as it has its own time-out.
void CPanelBluetoothMain::ApplyContactVisibility(BOOL timedAll) {
    const int st = m_iPhonebookState;
    const BOOL present = st == PHONEBOOK_PRESENT;
    const BOOL none = st == PHONEBOOK_NONE || st == 3 || st == 4;
    const BOOL passed = DownloadStartPassed();
    // The other views' controls.
    m_btnSearch.Show(FALSE, FALSE);
    m_devices.Show(FALSE, FALSE);
    m_history.Show(FALSE, FALSE);
    HideDialControls();
    // Search results take precedence over the phonebook state: they stay visible even when a
    // download changes it, and only the Sync button, then captioned "Back", still depends on a
    // phonebook being present.
    if (m_bSearchResultMode) {
        m_results.Show(TRUE, FALSE);
        m_contacts.Show(FALSE, FALSE);
        m_btnDownload.Show(FALSE, FALSE);
        m_btnCancel.Show(FALSE, FALSE);
        m_btnNameSearch.Show(TRUE, FALSE);
        m_btnSync.Show(present, FALSE);
        return;
    }
    m_results.Show(FALSE, FALSE);
    m_contacts.Show(present, FALSE);
    m_btnDownload.Show(none, FALSE);
    m_btnCancel.Show(st == PHONEBOOK_DOWNLOADING && passed, FALSE);
    m_btnNameSearch.Show(present && (!timedAll || passed), FALSE);
    m_btnSync.Show(present && (!timedAll || passed), FALSE);
}

// Runs the view's time-based rules. Visibility comes first, then the number list's time-out, and
// then the enable state, which depends on whether that list is still open.
void CPanelBluetoothMain::UpdateContactFrame() {
    const DWORD now = GetTickCount();
    ApplyContactVisibility(TRUE);
    CListBoxGL& list = m_bSearchResultMode ? m_results : m_contacts;
    // Outside the search results the number list also gives way to the letter keys of the contact
    // list, so the two are not open together.
    if (m_numbers.IsShown() && (now - m_dwNumberListTime > kNumberListShownMs ||
                                (!m_bSearchResultMode && m_contacts.IsSearchKeysShown())))
        m_numbers.Show(FALSE, FALSE);
    // The list underneath takes no input while the number list covers it. Because this follows the
    // time-out check, it is enabled again in the same frame in which the number list closes.
    list.SetEnable(!m_numbers.IsShown());
    if (!m_bSearchResultMode) {
        // The short interval keeps the busy image turning during a download; otherwise the view
        // has little to animate and refreshes far less often.
        const BOOL loading = m_iPhonebookState == PHONEBOOK_DOWNLOADING;
        SetRefreshInterval(loading ? 30 : 500);
        if (loading) StepBusy();
    } else {
        SetRefreshInterval(500);
    }
}

// Drawing order decides what lies on top: the number list follows the list it covers, and the busy
// image comes last.
void CPanelBluetoothMain::RenderContactView() {
    if (!m_bSearchResultMode) {
        m_btnNameSearch.Render();
        m_btnSync.Render();
        m_contacts.Render();
        m_numbers.Render();
        m_btnDownload.Render();
        m_btnCancel.Render();
        if (m_iPhonebookState == PHONEBOOK_DOWNLOADING) RenderBusy();
    } else {
        m_results.Render();
        m_numbers.Render();
        m_btnNameSearch.Render();
        m_btnSync.Render();
    }
}

void CPanelBluetoothMain::CloseContactTransients() {
    // Setting the time together with hiding the list is the pattern used wherever the number list
    // is closed.
    m_dwNumberListTime = GetTickCount();
    m_numbers.Show(FALSE, FALSE);
    if (m_contacts.IsSearchKeysShown()) m_contacts.ShowSearchKeys(FALSE, nullptr);
    DeleteDialChars(0);
}

// ---- operations the controller calls ------------------------------------------------------------

void CPanelBluetoothMain::ClearContactList() {
    // Rows go first, then the records, because each row's user data points into m_contactRecords.
    // The search results hold copies of their own and are not affected.
    m_contacts.RemoveAll();
    m_contactRecords.Clear();
}

void CPanelBluetoothMain::AddContactItem(const PhonebookEntry* entry) {
    // The first entry to arrive ends the downloading state, so the list replaces the busy image
    // while further entries are still coming in. This happens even for a null entry.
    m_iPhonebookState = PHONEBOOK_PRESENT;
    m_bDownloadAsked = 0;
    if (!entry) return;
    PhonebookEntry* copy = m_contactRecords.Add(*entry);
    BtCopyText(copy->name, copy->name);
    auto* item = new (std::nothrow) CListItemGL(copy->name, nullptr, nullptr, 60.0f);
    if (!item) return;
    // The row carries the address of the page's copy, which HandleContactMSG later passes to
    // ShowNumberList. The copy is held through a unique_ptr, so its address stays valid when the
    // vector grows.
    item->SetUserData(reinterpret_cast<intptr_t>(copy));
    item->SetIcons(&m_imgContact[0], &m_imgContact[1], 10, 0);
    // A contact without a name has no initials to sort by; it goes to the end.
    if (!m_contacts.AddItemSorted(item, copy->id, FALSE, TRUE)) m_contacts.AddItem(item, copy->id);
}

void CPanelBluetoothMain::SetPhonebookState(int count) {
    // A negative count leaves the state as it was.
    if (count < 0) return;
    // An empty result does not hide a phonebook that was loaded from storage: with count 0 the
    // state stays present if that flag is set, and otherwise the Download button comes back.
    if (count == 0)
        m_iPhonebookState = m_bStoredPhonebookLoaded == 1 ? PHONEBOOK_PRESENT : PHONEBOOK_NONE;
    else
        m_iPhonebookState = PHONEBOOK_PRESENT;
}

void CPanelBluetoothMain::OnPhonebookSyncStarted() {
    m_bPhonebookSyncing = 1;
    // A sync that the user did not ask for leaves the current view in place; only a requested one
    // switches to the busy display. The start time is kept if StartDownload has already set it, so
    // the settle time runs from the button press.
    if (m_bDownloadAsked == 1) {
        if (m_iPhonebookState != PHONEBOOK_DOWNLOADING) m_dwDownloadStartTime = GetTickCount();
        m_iPhonebookState = PHONEBOOK_DOWNLOADING;
    }
    m_btnSync.SetEnable(FALSE);
    if (g_hUIWnd) PostMessage(g_hUIWnd, WM_BT_STATUS, 5, 0);
}

// Ends both kinds of sync, since the call log download disables the same Sync button. The
// phonebook state is not changed here; SetPhonebookState and AddContactItem do that.
void CPanelBluetoothMain::OnPhonebookSyncEnded(int) {
    m_bCallLogSyncing = 0;
    m_bPhonebookSyncing = 0;
    m_btnSync.SetEnable(TRUE);
    if (g_hUIWnd) PostMessage(g_hUIWnd, WM_BT_STATUS, 5, 1);
}

// Shared by the Download button, the Sync button and the controller's request. m_bPhonebookSyncing
// is not set here but in OnPhonebookSyncStarted, when the controller reports the start.
void CPanelBluetoothMain::StartDownload() {
    SendBluetoothCommand(14, 0);
    m_iPhonebookState = PHONEBOOK_DOWNLOADING;
    m_bDownloadAsked = 1;
    m_dwDownloadStartTime = GetTickCount();
}

void CPanelBluetoothMain::RequestPhonebookDownload() {
    StartDownload();
}

void CPanelBluetoothMain::ClearCallLogList() {
    m_history.RemoveAll();
}

void CPanelBluetoothMain::AddCallLogItem(const CallLogEntry* entry, BOOL) {
    if (!entry) return;
    // The entry is const, so the text fields are processed in a local copy.
    CallLogEntry e = *entry;
    BtCopyText(e.name, e.name);
    BtCopyText(e.number, e.number);
    BtCopyText(e.date, e.date);
    BtCopyText(e.time, e.time);
    WCHAR when[40];
    wsprintf(when, u"%s %s", e.date, e.time);
    auto* item = new (std::nothrow) CListItemGL(e.name, e.number, when, 60.0f);
    if (!item) return;
    switch (e.type) {
    case 1:
        item->SetIcons(&m_imgCall[0], &m_imgCall[1], 10, 0);
        break;
    case 2:
        item->SetIcons(&m_imgCall[2], &m_imgCall[3], 10, 0);
        break;
    case 3:
        item->SetIcons(&m_imgCall[4], &m_imgCall[5], 10, 0);
        // Type 3 is the only one whose text colour changes as well as its icons.
        item->SetTextColors(kMissedRed, kMissedRed, nullptr);
        break;
    default:
        // Any other type value still gets a row, with one neutral icon and no second picture.
        item->SetIcons(&m_imgCall[6], nullptr, 10, 0);
        break;
    }
    m_history.AddItem(item, 0);
}

// ---- the number list ----------------------------------------------------------------------------

void CPanelBluetoothMain::ShowNumberList(BOOL show, const PhonebookEntry* entry) {
    if (!show) {
        m_dwNumberListTime = GetTickCount();
        m_numbers.Show(FALSE, FALSE);
        return;
    }
    // From here on the entry's numbers decide: none opens nothing, one is dialled at once, and two
    // or more open the list for a choice.
    if (!entry) return;
    m_numbers.RemoveAll();
    for (const PhoneNumberEntry& n : entry->numbers) {
        WCHAR number[20];
        BtCopyText(number, n.number);
        auto* item = new (std::nothrow) CListItemGL(number, nullptr, nullptr, 60.0f);
        if (!item) continue;
        CImageGL* icon = n.type == 2   ? &m_imgNumberType[0]
                         : n.type == 3 ? &m_imgNumberType[1]
                         : n.type == 4 ? &m_imgNumberType[2]
                                       : &m_imgNumberType[3];
        item->SetIcons(icon, nullptr, 10, 0);
        m_numbers.AddItem(item, -1);
    }
    // Counts the rows that were really created, so a number whose row could not be allocated does
    // not count as a choice.
    const int count = m_numbers.GetItemCount();
    if (count == 1) {
        CWString number(m_numbers.GetItemNameAt(0));
        BT_Dial(number.GetText());
    } else if (count >= 2) {
        m_dwNumberListTime = GetTickCount();
        m_numbers.Show(TRUE, FALSE);
    }
}

// ---- name search --------------------------------------------------------------------------------

int CPanelBluetoothMain::SearchContacts(const WCHAR* query) {
    // Rows before records again, for the same reason as in ClearContactList. The search goes
    // through the rows of the contact list, so it finds only what is loaded there.
    m_results.RemoveAll();
    m_resultRecords.Clear();
    CWString q(query ? query : u"");
    if (WCHAR* t = const_cast<WCHAR*>(q.GetText())) UpperInPlace(t);
    // Stored in upper case; OnKeyboardResult shows this text on the name search button.
    m_strSearchText = q;
    int count = 0;
    for (int i = 0; i < m_contacts.GetItemCount(); ++i) {
        CListItemGL* item = m_contacts.GetItemAt(i);
        if (!item) continue;
        WCHAR name[kMaxSearchName + 1];
        BtCopyText(name, item->GetName() ? item->GetName() : u"");
        UpperInPlace(name);
        const WCHAR* key = item->GetSearchKey().GetText();
        // A contact matches if the query occurs anywhere in its name or in its search key. "an"
        // becomes "AN" and finds "Ivan" through "IVAN". The key is compared as it is stored,
        // without another conversion.
        if (!Contains(name, q.GetText() ? q.GetText() : u"") && !(key && *key && Contains(key, q.GetText())))
            continue;
        const auto* entry = reinterpret_cast<const PhonebookEntry*>(item->GetUserData());
        auto* row = new (std::nothrow) CListItemGL(item->GetName(), nullptr, nullptr, 60.0f);
        if (!row) continue;
        // The result row gets a copy of its own, so it stays valid when ClearContactList frees the
        // contact's record.
        if (entry) row->SetUserData(reinterpret_cast<intptr_t>(m_resultRecords.Add(*entry)));
        row->SetIcons(&m_imgContact[0], &m_imgContact[1], 10, 0);
        // The running count is the row's id, and it advances only for rows that were added, so ids
        // have no gaps.
        if (!m_results.AddItemSorted(row, count, FALSE, TRUE)) m_results.AddItem(row, count);
        ++count;
    }
    DebugPrintf(u"####SearchResultList: %s, cnt=%d\r\n", q.GetText() ? q.GetText() : u"", count);
    return count;
}

void CPanelBluetoothMain::OnKeyboardResult(const WCHAR* text) {
    if (!text) return;
    DebugPrintf(u"CPanelBluetoothMain IDC_PANEL_KEYBOARD search name :[%s]\r\n", text);
    // Empty text ends the search and restores the normal contact view, while a null pointer above
    // changes nothing.
    if (!*text) {
        m_btnSync.SetCaption(GetResourceStringOr(302, u"Sync"), FALSE, nullptr);
        m_bSearchResultMode = 0;
        SelectView(PHONE_VIEW_CONTACTS);
        m_btnNameSearch.SetCaption(u"", FALSE, nullptr);
        m_btnNameSearch.SetIcon(&m_imgNameSearch, nullptr, 0, 0);
        return;
    }
    m_btnSync.SetCaption(GetResourceStringOr(303, u"Back"), FALSE, nullptr);
    m_bSearchResultMode = 1;
    SelectView(PHONE_VIEW_CONTACTS);
    m_results.Show(TRUE, FALSE);
    m_contacts.Show(FALSE, FALSE);
    // Must run before the caption is set, because it fills m_strSearchText.
    SearchContacts(text);
    m_btnNameSearch.SetCaption(m_strSearchText.GetText(), FALSE, nullptr);
    m_btnNameSearch.SetIcon(nullptr, nullptr, 0, 0);
}

// Does not show the contact list itself; the next UpdateContactFrame does that through
// ApplyContactVisibility once the flag is cleared.
void CPanelBluetoothMain::LeaveSearchResultMode() {
    m_btnSync.SetCaption(GetResourceStringOr(302, u"Sync"), FALSE, nullptr);
    m_bSearchResultMode = 0;
    m_results.Show(FALSE, FALSE);
    m_btnNameSearch.SetCaption(u"", FALSE, nullptr);
    m_btnNameSearch.SetIcon(&m_imgNameSearch, nullptr, 0, 0);
}

void CPanelBluetoothMain::OnSyncButton() {
    m_dwNumberListTime = GetTickCount();
    m_numbers.Show(FALSE, FALSE);
    ClearContactList();
    if (m_bSearchResultMode) {
        LeaveSearchResultMode();
    } else if (!m_bPhonebookSyncing) {
        if (m_contacts.IsSearchKeysShown())
            m_contacts.ShowSearchKeys(FALSE, nullptr);
        else
            StartDownload();
    }
}

// ---- call history -------------------------------------------------------------------------------

void CPanelBluetoothMain::StartCallLogDownload() {
    // Uses the same disabled button and status message as a phonebook sync; OnPhonebookSyncEnded
    // reverses both.
    m_bCallLogSyncing = 1;
    m_btnSync.SetEnable(FALSE);
    if (g_hUIWnd) PostMessage(g_hUIWnd, WM_BT_STATUS, 5, 0);
    SendBluetoothCommand(15, 0);
}

void CPanelBluetoothMain::AskToCallHistoryItem() {
    const WCHAR* name = m_history.GetSelectedItemName();
    const WCHAR* number = m_history.GetSelectedItemValueText();
    // The 40 extra characters hold the translated prefix, the space and the terminator, so a
    // longer translation needs a larger buffer.
    WCHAR text[CListItemGL::kMaxText + 40];
    wsprintf(text, u"%s %s", GetResourceStringOr(126, u"Call "), name ? name : u"");
    // Nothing is dialled here. The answer comes back as IDC_BT_CALL_CONFIRM, and only a click
    // there starts the call.
    ShowMessageBox(m_hWnd, IDC_BT_CALL_CONFIRM, PanelOnNotify, this, 0, number ? number : u"", text, 0, 1,
                   MESSAGE_BOX_NEVER_CLOSE);
}

// ---- notifications ------------------------------------------------------------------------------

BOOL CPanelBluetoothMain::HandleContactMSG(int idControl, int wMsg, int, void* lpPara) {
    const BOOL click = wMsg == NOTIFY_CLICK || wMsg == NOTIFY_DOUBLE_CLICK;
    switch (idControl) {
    case IDC_BT_CONTACT_LIST:
    case IDC_BT_RESULT_LIST:
        if (click) {
            CListBoxGL& list = idControl == IDC_BT_CONTACT_LIST ? m_contacts : m_results;
            ShowNumberList(TRUE, reinterpret_cast<const PhonebookEntry*>(list.GetSelectedItemUserData()));
            PlaySoundEffect(0);
        }
        return TRUE;
    case IDC_BT_NUMBER_LIST:
        if (click) {
            m_dwNumberListTime = GetTickCount();
            m_numbers.Show(FALSE, FALSE);
            PlaySoundEffect(0);
            CWString number(m_numbers.GetSelectedItemName());
            if (!number.IsEmpty()) BT_Dial(number.GetText());
        } else if (wMsg == NOTIFY_VALUE_CHANGED) {
            m_dwNumberListTime = GetTickCount();
        }
        return TRUE;
    case IDC_BT_DOWNLOAD:
        // The press counts as handled but starts nothing, so a second download command is not sent
        // during a running sync.
        if (m_bPhonebookSyncing) return TRUE;
        StartDownload();
        PlaySoundEffect(0);
        return TRUE;
    case IDC_BT_CANCEL:
        BT_DownloadPB(0);
        m_iPhonebookState = PHONEBOOK_NONE;
        // Without this, a later OnPhonebookSyncStarted would take the cancelled download as still
        // wanted and return to the busy display.
        m_bDownloadAsked = 0;
        PlaySoundEffect(0);
        return TRUE;
    case IDC_BT_NAME_SEARCH:
        ShowKeyboard(IDC_PANEL_KEYBOARD, PanelOnNotify, this, Language() == LANGUAGE_TURKISH ? 6 : 1, u"",
                     u"", 20, 1);
        PlaySoundEffect(0);
        return TRUE;
    case IDC_PANEL_KEYBOARD:
        OnKeyboardResult(static_cast<const WCHAR*>(lpPara));
        return TRUE;
    case IDC_BT_SYNC:
        OnSyncButton();
        return TRUE;
    case IDC_BT_HISTORY_LIST:
        if (click) {
            AskToCallHistoryItem();
            PlaySoundEffect(0);
        }
        return TRUE;
    case IDC_BT_CALL_CONFIRM:
        if (wMsg == NOTIFY_CLICK) {
            // The number is taken again from the selected history row, not from the message box.
            CWString number(m_history.GetSelectedItemValueText());
            if (!number.IsEmpty()) BT_Dial(number.GetText());
        }
        PlaySoundEffect(0);
        return TRUE;
    default:
        return FALSE;
    }
}

// The phone page: views and their controls, the device view against the virtual phone and its
// time windows, contacts (download, cancel, sync, name search, numbers), call history and the dialer.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bluetooth/PanelBluetoothMain.h"
#include "bluetooth/tests/BtPageFixture.h"
#include "bluetooth/tests/BtRecords.h"
#include "gl/testing/TextBounds.h"
#include "gl/tests/RefImages.h"
#include "platform/Log.h"

using namespace btpagetest;

namespace {

// Null and empty texts compare alike, so a caption that was never set can be checked against an
// empty string.
std::u16string U(const WCHAR* t) {
    return t ? std::u16string(t) : std::u16string();
}

using bttest::Device;

// Builds a contact from pairs of number type and number. Each entry starts zeroed, and the
// separate count is taken from the vector at the end so that the two agree.
PhonebookEntry Contact(LONG id, const char16_t* name, std::vector<std::pair<LONG, const char16_t*>> numbers) {
    PhonebookEntry e{};
    e.id = id;
    BtCopyText(e.name, name);
    for (auto& [type, number] : numbers) {
        PhoneNumberEntry n{};
        n.type = type;
        BtCopyText(n.number, number);
        e.numbers.push_back(n);
    }
    e.numberCount = DWORD(e.numbers.size());
    return e;
}

// Makes a history record, not a live call. Of the types used in these tests, 3 is a missed call,
// which the page draws in red.
CallLogEntry Call(LONG type, const char16_t* name, const char16_t* number, const char16_t* date,
                  const char16_t* time) {
    CallLogEntry c{};
    c.type = type;
    BtCopyText(c.name, name);
    BtCopyText(c.number, number);
    BtCopyText(c.date, date);
    BtCopyText(c.time, time);
    return c;
}

} // namespace

class PhonePageTest : public BtPageTest {
  protected:
    void SetUp() override {
        BtPageTest::SetUp();
        if (HasFatalFailure()) return;
        // The time of the last device tap is static and survives the page, so a tap in an earlier
        // test could otherwise block the first tap of this one.
        CPanelBluetoothMain::ResetLastDeviceAction();
        m_page = std::make_unique<CPanelBluetoothMain>();
        ASSERT_TRUE(m_page->Initialize(0x40000, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr,
                                       nullptr, 0));
        // Capturing starts after the page is initialized, so the lines of its start-up are not in
        // the log.
        m_log = std::make_unique<plat::LogCapture>();
        plat::AdvanceClock(10000); // past the start-up windows of the device list
    }
    void TearDown() override {
        // The log goes before the page, and the page before the window and skin that the base
        // fixture holds.
        m_log.reset();
        m_page.reset();
        BtPageTest::TearDown();
    }
    // The adapter calls the page made, in order ("BT_Dial , number=123").
    std::vector<std::string> BtCalls() {
        // Picks the adapter's lines out of the log and reduces them to the call. The 14 skipped
        // characters are the tag, a space and the opening bracket, so "[BT_ADAPTER] <BT_Dial> ,
        // number=123" becomes "BT_Dial , number=123". The closing bracket has to be there, because
        // erase throws when it is not found.
        std::vector<std::string> out;
        for (const std::string& l : m_log->Lines()) {
            const size_t at = l.find("[BT_ADAPTER] <BT_");
            if (at == std::string::npos) continue;
            std::string s = l.substr(at + 14);
            s.erase(s.find('>'), 1);
            while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
                s.pop_back();
            out.push_back(s);
        }
        // The whole log is emptied, not only the lines returned. A test that also needs other
        // lines must read them before this call.
        m_log->Clear();
        return out;
    }
    bool Called(const std::vector<std::string>& calls, const std::string& prefix) {
        // Matches from the start of the call, so a prefix may leave out trailing arguments that do
        // not matter to the test.
        for (const std::string& c : calls)
            if (c.rfind(prefix, 0) == 0) return true;
        return false;
    }
    void Notify(int id, int code, int index = 0) {
        // Sends the notification straight to the page, past the list, so a disabled list does not
        // stop it and no row gets selected. For the menu and the device list the data is the row's
        // id, and -1 stands for a missing row.
        CListItemGL* item = nullptr;
        if (id == IDC_BT_MENU) item = m_page->MenuList().GetItemAt(index);
        if (id == IDC_BT_DEVICE_LIST) item = m_page->DeviceList().GetItemAt(index);
        // A local variable: the page gets its address and must read it during the call.
        int key = item ? item->GetID() : -1;
        m_page->HandleControlMSG(id, code, index, &key);
    }
    // A list's click selects the row first, as the list box does.
    void ClickRow(CListBoxGL& list, int id, int index) {
        list.SetSelectedIndex(index);
        int key = list.GetItemAt(index) ? list.GetItemAt(index)->GetID() : -1;
        m_page->HandleControlMSG(id, NOTIFY_CLICK, index, &key);
    }
    void Connected() {
        // The module reports ready before the link comes up, as the pages' other set-ups do too.
        m_page->SetModuleReady(1);
        m_page->OnHandsFreeConnected(1);
    }
    std::vector<int> MenuKeys() {
        // Row ids in display order; they are the same numbers as the views they open.
        std::vector<int> keys;
        for (int i = 0; i < m_page->MenuList().GetItemCount(); ++i)
            keys.push_back(m_page->MenuList().GetItemAt(i)->GetID());
        return keys;
    }

    std::unique_ptr<CPanelBluetoothMain> m_page;
    std::unique_ptr<plat::LogCapture> m_log;
};

// ---- views ------------------------------------------------------------------------------------------

TEST_F(PhonePageTest, EachViewShowsItsControlsAndMarksItsMenuItem) {
    Connected();
    m_page->AddContactItem(nullptr); // a phonebook is present
    plat::AdvanceClock(2000);
    struct Row {
        int view;
        bool search, devices, history, contacts, nameSearch, sync, download, display, dial;
    };
    // The columns follow the struct above. In the contacts view Download stays hidden because a
    // phonebook is present; without one it would be shown in place of Sync and the name search.
    const Row rows[] = {
        {PHONE_VIEW_DEVICE, 1, 1, 0, 0, 0, 0, 0, 0, 0},
        {PHONE_VIEW_HISTORY, 0, 0, 1, 0, 0, 0, 0, 0, 0},
        {PHONE_VIEW_CONTACTS, 0, 0, 0, 1, 1, 1, 0, 0, 0},
        {PHONE_VIEW_DIAL, 0, 0, 0, 0, 0, 0, 0, 1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.view);
        m_page->SelectView(r.view);
        // Some controls are shown or hidden in the per-frame update, so a frame has to run before
        // they are read.
        Frame(*m_page);
        EXPECT_EQ(m_page->GetView(), r.view);
        EXPECT_EQ(m_page->GetEnterParam(), r.view);
        EXPECT_EQ(bool(m_page->SearchButton().IsShown()), r.search);
        EXPECT_EQ(bool(m_page->DeviceList().IsShown()), r.devices);
        EXPECT_EQ(bool(m_page->HistoryList().IsShown()), r.history);
        EXPECT_EQ(bool(m_page->ContactList().IsShown()), r.contacts);
        EXPECT_EQ(bool(m_page->NameSearchButton().IsShown()), r.nameSearch);
        EXPECT_EQ(bool(m_page->SyncButton().IsShown()), r.sync);
        EXPECT_EQ(bool(m_page->DownloadButton().IsShown()), r.download);
        EXPECT_EQ(bool(m_page->NumberDisplay().IsShown()), r.display);
        EXPECT_EQ(bool(m_page->DialButton().IsShown()), r.dial);
        EXPECT_EQ(bool(m_page->DialKey(0).IsShown()), r.dial);
        EXPECT_FALSE(m_page->NumberList().IsShown());
        for (int i = 0; i < m_page->MenuList().GetItemCount(); ++i) {
            CListItemGL* item = m_page->MenuList().GetItemAt(i);
            // Exactly the row of the current view may carry the marker, so an old marker left
            // behind fails as well.
            EXPECT_EQ(bool(item->IsChecked()), item->GetID() == r.view) << "marker of item " << item->GetID();
        }
        EXPECT_EQ(m_page->MenuList().GetSelectedItemID(), r.view);
    }
    m_page->SelectView(5);
    EXPECT_EQ(m_page->GetView(), PHONE_VIEW_DIAL) << "an unknown view changes nothing";
}

TEST_F(PhonePageTest, HandsFreeLinkAddsAndRemovesTheMenuAndEmptiesTheLists) {
    EXPECT_EQ(MenuKeys(), std::vector<int>{1});
    Connected();
    EXPECT_EQ(MenuKeys(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(m_page->GetView(), PHONE_VIEW_DIAL) << "the link's arrival opens the dialer";
    // 2 stands for a link that is up and 0 for none.
    EXPECT_EQ(m_page->GetHandsFreeLink(), 2);
    // A contact, a history row and the stored-phonebook flag are put in place so that the link's
    // loss has something to clear in each of them.
    PhonebookEntry e = Contact(1, u"Ann", {{2, u"111"}});
    m_page->AddContactItem(&e);
    CallLogEntry c = Call(1, u"Ann", u"111", u"2024/01/02", u"10:00:00");
    m_page->AddCallLogItem(&c, 0);
    m_page->SetStoredPhonebookLoaded(1);

    m_page->OnHandsFreeConnected(0);
    EXPECT_EQ(MenuKeys(), std::vector<int>{1});
    EXPECT_EQ(m_page->GetView(), PHONE_VIEW_DEVICE);
    EXPECT_EQ(m_page->ContactList().GetItemCount(), 0);
    EXPECT_EQ(m_page->HistoryList().GetItemCount(), 0);
    EXPECT_EQ(m_page->GetPhonebookState(), PHONEBOOK_NONE);
    EXPECT_FALSE(m_page->IsStoredPhonebookLoaded());
    EXPECT_EQ(m_page->GetHandsFreeLink(), 0);
    EXPECT_TRUE(m_page->DeviceList().IsShown());
    EXPECT_TRUE(m_page->SearchButton().IsShown());
    EXPECT_TRUE(m_page->MenuList().GetItemAt(0)->IsChecked());
}

TEST_F(PhonePageTest, EntryParameterSelectsTheViewAndKeepsTheEntryModeForOneA2dpConnection) {
    Connected();
    // The entry parameter holds two values: the high word is the entry mode and the low word the
    // view. 0x00020001 is mode 2 with view 1, the devices.
    m_page->OnEnterPanel(0x00020001, 0, nullptr);
    EXPECT_EQ(m_page->GetView(), PHONE_VIEW_DEVICE);
    EXPECT_EQ(m_page->GetEntryMode(), 2);
    Take(WM_MEDIA_PLAYER_CMD);
    m_page->OnA2dpConnected(1);
    auto media = Take(WM_MEDIA_PLAYER_CMD);
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0].w, 2u);
    EXPECT_EQ(media[0].l, 11);
    // The second report posts nothing because the first one used up the entry mode.
    m_page->OnA2dpConnected(1);
    EXPECT_TRUE(Take(WM_MEDIA_PLAYER_CMD).empty()) << "once";

    // Entry 0 with the link up opens the dialer; a mode of 2 keeps the view on the link's arrival.
    m_page->OnEnterPanel(0, 0, nullptr);
    EXPECT_EQ(m_page->GetView(), PHONE_VIEW_DIAL);
    // Mode 2 with view 3. The link's arrival would otherwise open the dialer, so staying on the
    // contacts shows that the mode was honoured.
    m_page->OnEnterPanel(0x00020003, 0, nullptr);
    m_page->OnHandsFreeConnected(1);
    EXPECT_EQ(m_page->GetView(), PHONE_VIEW_CONTACTS);
}

TEST_F(PhonePageTest, HomeButtonAndGesture52GoHome) {
    m_page->HandleControlMSG(IDC_BT_HOME, NOTIFY_CLICK, 0, nullptr);
    // Gesture 51 does nothing, hence two switches for three inputs. The third value tells the
    // sources apart: 1 for the button, 3 for the gesture. The gesture makes no click sound.
    m_page->OnGestureMsg(51);
    m_page->OnGestureMsg(52);
    EXPECT_EQ(Switches(), (std::vector<Switch>{{UI_CLASS_HOME, -1, 1, 0}, {UI_CLASS_HOME, -1, 3, 0}}));
    EXPECT_EQ(Clicks(), 1);
}

// ---- devices ----------------------------------------------------------------------------------------

TEST_F(PhonePageTest, SearchPairAndConnectTheVirtualPhone) {
    ASSERT_NO_FATAL_FAILURE(Start());
    m_page->SetModuleReady(1);
    // Past the 4000 ms after the module's report in which device taps are dropped.
    plat::AdvanceClock(5000);
    m_page->HandleControlMSG(IDC_BT_SEARCH, NOTIFY_CLICK, 0, nullptr);
    EXPECT_TRUE(m_page->IsSearching());
    EXPECT_EQ(U(m_page->SearchButton().GetCaption()), u"Cancel");
    EXPECT_FALSE(m_page->DeviceList().IsEnabled());
    EXPECT_EQ(StackCalls("start_discovery").size(), 1u);

    // The controller's part: the search's end and the found list.
    ASSERT_TRUE(AdvanceUntil([&] { return Last(FLC_BT_EVENT_DEVICE_FOUND) != nullptr; }, 100));
    m_page->OnInquiryFinished();
    // A copy, so the rows can be checked after it is emptied.
    std::vector<BtDeviceRecord> found = Last(FLC_BT_EVENT_DEVICE_FOUND)->devices;
    ASSERT_FALSE(found.empty());
    m_page->ClearDeviceList();
    for (BtDeviceRecord& r : found)
        m_page->AddFoundDeviceItem(&r);
    found.clear(); // the rows keep their own copies
    EXPECT_EQ(U(m_page->SearchButton().GetCaption()), u"Search");
    ASSERT_GE(m_page->DeviceList().GetItemCount(), 1);
    CListItemGL* row = m_page->DeviceList().GetItemAt(0);
    // Row ids tell the kind of device: 0 found, 1 paired, 2 connected.
    EXPECT_EQ(row->GetID(), 0);
    // The id and the address are copied out now, because the row and its record go when the list
    // is cleared further down.
    const std::u16string id = U(row->GetValueText());
    const auto* rec = reinterpret_cast<const BtDeviceRecord*>(row->GetUserData());
    ASSERT_NE(rec, nullptr);
    const std::u16string addr = U(rec->addr);
    EXPECT_EQ(U(row->GetName()), U(rec->name[0] ? rec->name : rec->addr));

    Notify(IDC_BT_DEVICE_LIST, NOTIFY_CLICK, 0);
    EXPECT_EQ(U(m_page->DeviceList().GetItemAt(0)->GetSubText()), u"Pairing and Connecting...");
    EXPECT_FALSE(m_page->SearchButton().IsEnabled());
    EXPECT_FALSE(m_page->DeviceList().IsEnabled());
    // The tap alone only asks to pair. The adapter then waits for the user's answer, so the
    // request must have arrived before the answer is given.
    ASSERT_TRUE(AdvanceUntil([&] { return Last(FLC_BT_EVENT_PAIR_REQUEST) != nullptr; }, 50));
    // The user's YES in the controller's box.
    BT_PairDevice(id.c_str(), 1);
    ASSERT_TRUE(AdvanceUntil([&] { return BtCtx()->m_bHfp && BtCtx()->m_bA2dp; }, 100));
    // Keeps the last bonding line of the stack's log; it has to name the address of the tapped
    // row, not just any phone in range.
    std::string bond;
    for (const std::string& l : StackLog())
        if (l.rfind("create_bond ", 0) == 0) bond = l;
    EXPECT_NE(bond.find(std::string(addr.begin(), addr.end())), std::string::npos) << bond;

    const bttest::Event* paired = Last(FLC_BT_EVENT_PAIRED_LIST);
    ASSERT_NE(paired, nullptr);
    m_page->ClearDeviceList();
    // By value, so that marking the profiles leaves the recorded event unchanged.
    for (BtDeviceRecord r : paired->devices) {
        r.hfp = 1; // the context reports the connected profiles with its next list
        r.a2dp = 1;
        m_page->AddPairedDeviceItem(&r);
    }
    // Enables the search button and the list again, which the tap on the row had disabled.
    m_page->RestoreDeviceControls();
    ASSERT_GE(m_page->DeviceList().GetItemCount(), 1);
    EXPECT_EQ(m_page->DeviceList().GetItemAt(0)->GetID(), 2);
    EXPECT_EQ(U(m_page->DeviceList().GetItemAt(0)->GetSubText()), u"Connected HFP A2DP AVRCP");
    EXPECT_EQ(m_page->DeviceList().GetSelectedIndex(), 0);
    EXPECT_TRUE(m_page->IsProfileConnected());
    EXPECT_TRUE(m_page->SearchButton().IsEnabled());
    EXPECT_TRUE(m_page->DeviceList().IsEnabled());

    // A tap on the connected phone disconnects it.
    plat::AdvanceClock(2500);
    // The stack's log keeps growing, so the disconnect is counted against the number found before
    // the tap.
    const size_t before = StackCalls("disconnect_hfp").size();
    Notify(IDC_BT_DEVICE_LIST, NOTIFY_CLICK, 0);
    EXPECT_TRUE(AdvanceUntil([&] { return !BtCtx()->m_bHfp; }, 100));
    EXPECT_EQ(StackCalls("disconnect_hfp").size(), before + 1);
}

TEST_F(PhonePageTest, SearchWhileConnectedDisconnectsFirstAndASecondPressCancels) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Connected();
    BtDeviceRecord old = Device(u"I3", u"Old", u"00:00:00:00:00:03");
    m_page->AddFoundDeviceItem(&old);
    m_page->HandleControlMSG(IDC_BT_SEARCH, NOTIFY_CLICK, 0, nullptr);
    // Command 2 is the disconnect that the page asks of the controller; the discovery itself goes
    // straight to the stack.
    EXPECT_EQ(Commands(), (std::vector<std::pair<int, int>>{{2, 0}}));
    EXPECT_EQ(m_page->DeviceList().GetItemCount(), 0) << "a new search empties the list";
    plat::AdvanceClock(200);
    m_page->HandleControlMSG(IDC_BT_SEARCH, NOTIFY_CLICK, 0, nullptr);
    EXPECT_FALSE(m_page->IsSearching());
    EXPECT_EQ(U(m_page->SearchButton().GetCaption()), u"Search");
    EXPECT_TRUE(m_page->DeviceList().IsEnabled());
    // Still one: the second press cancelled the running search and did not start another.
    EXPECT_EQ(StackCalls("start_discovery").size(), 1u);
    EXPECT_EQ(StackCalls("cancel_discovery").size(), 1u);
    EXPECT_EQ(Clicks(), 2);
}

TEST_F(PhonePageTest, DeviceTapsInsideTheWindowsAreDropped) {
    struct Row {
        DWORD sinceReady;
        DWORD gap; // between the two taps
        int acted; // taps that reached the adapter
    };
    // Two windows are tried at their edges: 4000 ms after the module's report and 2000 ms after
    // the last tap that acted. In the first row the tap at 1000 ms is dropped and the one at 6000
    // ms acts. In the others the first tap acts, and the second does so from a gap of 2001 ms on;
    // 2000 is still too early.
    const Row rows[] = {
        {1000, 5000, 1}, // the first tap inside the 4000 ms after the module's report
        {4001, 1500, 1}, {4001, 2000, 1}, {4001, 2001, 2}, {4001, 2500, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.sinceReady << " " << r.gap);
        // The last acted tap of the row before would count against the first tap of this one.
        CPanelBluetoothMain::ResetLastDeviceAction();
        m_page->ClearDeviceList();
        BtDeviceRecord d = Device(u"P0", u"Phone", u"00:11:22:33:44:55");
        m_page->AddPairedDeviceItem(&d);
        m_page->SetModuleReady(1);
        plat::AdvanceClock(r.sinceReady);
        // Both readers are called to empty the log and the click count, so that the sums below
        // belong to this row's two taps.
        BtCalls();
        Clicks();
        Notify(IDC_BT_DEVICE_LIST, NOTIFY_CLICK, 0);
        plat::AdvanceClock(r.gap);
        // The first tap disabled the list, yet Notify reaches the page directly, so what drops
        // this tap is the time window and not the disabled control.
        Notify(IDC_BT_DEVICE_LIST, NOTIFY_CLICK, 0);
        int acted = 0;
        for (const std::string& c : BtCalls())
            acted += c.rfind("BT_ConnectPairedDevice", 0) == 0;
        EXPECT_EQ(acted, r.acted);
        EXPECT_EQ(Clicks(), r.acted) << "dropped taps make no click";
    }
}

// Each row sets up one device, sends one notification and checks everything it may cause: adapter
// calls, controller commands, the row's second text, the stored phonebook and the click sound.
TEST_F(PhonePageTest, DeviceListActionsByRowKind) {
    const std::string pbDir = m_unit->Host("ResidentFlash/Phonebook");
    std::filesystem::create_directories(pbDir);
    struct Row {
        const char* name;
        BtDeviceRecord device;
        bool otherConnected;
        int code;
        std::vector<std::string> calls; // prefixes, in order
        std::vector<std::pair<int, int>> commands;
        const char16_t* sub;
        bool fileDeleted;
    };
    // A click or double click pairs, connects or disconnects, depending on the row's kind. The
    // item action forgets a known phone and is ignored on one that was merely found. While another
    // phone is connected, a click on a found one first disconnects through controller command 2
    // and makes no pairing call yet.
    const Row rows[] = {
        {"found: pair",
         Device(u"I0", u"New", u"00:1A:7D:DA:71:13"),
         false,
         NOTIFY_CLICK,
         {"BT_PairDevice DeviceID=I0, vAction=0"},
         {},
         u"Pairing and Connecting...",
         false},
        {"paired: connect",
         Device(u"P1", u"Mine", u"00:11:22:33:44:55"),
         false,
         NOTIFY_DOUBLE_CLICK,
         {"BT_ConnectPairedDevice , DeviceID=P1, dev=0x0, vAction=1"},
         {},
         u"Connecting...",
         false},
        {"found while another is connected: disconnect that one",
         Device(u"I0", u"New", u"00:1A:7D:DA:71:13"),
         true,
         NOTIFY_CLICK,
         {},
         {{2, 0}},
         nullptr,
         false},
        {"connected: disconnect",
         Device(u"P1", u"Mine", u"00:11:22:33:44:55", 1),
         false,
         NOTIFY_CLICK,
         {"BT_ConnectPairedDevice , DeviceID=P1, dev=0x0, vAction=0"},
         {},
         nullptr,
         false},
        {"connected: forget",
         Device(u"P1", u"Mine", u"00:11:22:33:44:55", 1),
         false,
         NOTIFY_ITEM_ACTION,
         {"BT_ConnectPairedDevice , DeviceID=P1, dev=0x0, vAction=0", "BT_DeletePairedDevice"},
         {},
         nullptr,
         true},
        {"paired: forget",
         Device(u"P1", u"Mine", u"00:11:22:33:44:55"),
         false,
         NOTIFY_ITEM_ACTION,
         {"BT_DeletePairedDevice"},
         {},
         nullptr,
         true},
        {"found: item action does nothing",
         Device(u"I0", u"New", u"00:1A:7D:DA:71:13"),
         false,
         NOTIFY_ITEM_ACTION,
         {},
         {},
         nullptr,
         false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The stored phonebook is named after the phone's address, with dashes in place of the
        // colons. It is written anew for each row because the forget rows delete it.
        const std::string file = pbDir + "/00-11-22-33-44-55.pb";
        std::ofstream(file) << "x";
        m_page->ClearDeviceList();
        BtDeviceRecord d = r.device;
        if (d.id[0] == u'I')
            m_page->AddFoundDeviceItem(&d);
        else
            m_page->AddPairedDeviceItem(&d);
        if (r.otherConnected) {
            BtDeviceRecord other = Device(u"P2", u"Other", u"00:00:00:00:00:02", 1);
            m_page->AddPairedDeviceItem(&other);
        }
        // Undoes the disabled controls that a pairing or connecting row leaves behind.
        m_page->RestoreDeviceControls();
        // Longer than both tap windows, so the tap below is never dropped for its timing.
        plat::AdvanceClock(5000);
        BtCalls();
        Commands();
        Clicks();
        Notify(IDC_BT_DEVICE_LIST, r.code, 0);
        std::vector<std::string> calls;
        // Keeps the three calls under test; others that the page may make are not compared.
        for (const std::string& c : BtCalls())
            if (c.rfind("BT_PairDevice", 0) == 0 || c.rfind("BT_ConnectPairedDevice", 0) == 0 ||
                c.rfind("BT_DeletePairedDevice", 0) == 0)
                calls.push_back(c);
        // Fatal, since the loop below indexes both lists by the same position.
        ASSERT_EQ(calls.size(), r.calls.size());
        for (size_t i = 0; i < calls.size(); ++i)
            EXPECT_EQ(calls[i].rfind(r.calls[i], 0), 0u) << calls[i];
        EXPECT_EQ(Commands(), r.commands);
        // A null text means that the row expects no busy state, so the text and the controls are
        // left unchecked.
        if (r.sub) {
            EXPECT_EQ(U(m_page->DeviceList().GetItemAt(0)->GetSubText()), r.sub);
            EXPECT_FALSE(m_page->SearchButton().IsEnabled());
            EXPECT_FALSE(m_page->DeviceList().IsEnabled());
        }
        // For rows about the other address the file must still exist, which shows that a tap never
        // deletes a phonebook that is not the row's own.
        EXPECT_EQ(!std::filesystem::exists(file), r.fileDeleted);
        // A notification that led to any call or command clicks once; an ignored one stays silent.
        EXPECT_EQ(Clicks(), r.calls.empty() && r.commands.empty() ? 0 : 1);
    }
}

TEST_F(PhonePageTest, ForgettingAConnectedPhoneDeletesItsPhonebookBeforeTheAdapterCalls) {
    std::filesystem::create_directories(m_unit->Host("ResidentFlash/Phonebook"));
    const std::string file = m_unit->Host("ResidentFlash/Phonebook/00-11-22-33-44-55.pb");
    std::ofstream(file) << "x";
    BtDeviceRecord d = Device(u"P1", u"Mine", u"00:11:22:33:44:55", 1);
    m_page->AddPairedDeviceItem(&d);
    // Drops what adding the row wrote, so the order below holds the lines of the one action.
    m_log->Clear();
    Notify(IDC_BT_DEVICE_LIST, NOTIFY_ITEM_ACTION, 0);
    std::vector<std::string> order;
    // The three steps are told apart by their log lines, which appear in the order of execution. A
    // missing or repeated step changes the list as much as a wrong order does.
    for (const std::string& l : m_log->Lines()) {
        if (l.find("Delete StoredPhonebook") != std::string::npos) order.push_back("file");
        if (l.find("<BT_ConnectPairedDevice>") != std::string::npos) order.push_back("disconnect");
        if (l.find("<BT_DeletePairedDevice>") != std::string::npos) order.push_back("forget");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"file", "disconnect", "forget"}));
    // The logged path is the device's own with backslashes, while the file checks use the host
    // path. Ret=1 reports a deleted file.
    EXPECT_TRUE(m_log->Contains("\\ResidentFlash\\Phonebook\\00-11-22-33-44-55.pb, Ret=1"));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(PhonePageTest, DeleteStoredPhonebookRefusesNoRecordAndAddressesThatLeaveTheFolder) {
    EXPECT_FALSE(m_page->DeleteStoredPhonebook(nullptr));
    // An empty address gives no file name, so the call has to stop before it builds a path.
    BtDeviceRecord empty = Device(u"P0", u"x", u"");
    EXPECT_FALSE(m_page->DeleteStoredPhonebook(&empty));
    // Placed one folder above the phonebooks, exactly where the address "..\keep" would lead if it
    // were put into the path as it is.
    std::ofstream(m_unit->Host("ResidentFlash/keep.pb")) << "x";
    BtDeviceRecord bad = Device(u"P0", u"x", u"..\\keep");
    EXPECT_FALSE(m_page->DeleteStoredPhonebook(&bad));
    EXPECT_TRUE(std::filesystem::exists(m_unit->Host("ResidentFlash/keep.pb")));
    // A well-formed address passes the check and the deletion is tried. It fails for lack of the
    // file, and the call reports that failure.
    BtDeviceRecord missing = Device(u"P0", u"x", u"AA:BB:CC:DD:EE:FF");
    EXPECT_FALSE(m_page->DeleteStoredPhonebook(&missing));
    EXPECT_TRUE(m_log->Contains("AA-BB-CC-DD-EE-FF.pb, Ret=0"));
}

TEST_F(PhonePageTest, DeviceRowsByKindAndTheirOwnCopies) {
    // Allocated on the heap so that it can really be deleted before the row is read.
    auto* found = new BtDeviceRecord(Device(u"I0", u"", u"00:1A:7D:DA:71:13"));
    m_page->AddFoundDeviceItem(found);
    delete found; // the controller's list goes; the row keeps its copy
    BtDeviceRecord paired = Device(u"P0", u"Car phone", u"00:11:22:33:44:55");
    m_page->AddPairedDeviceItem(&paired);
    // The last three arguments are the profiles: HFP 1, A2DP 0 and a nonzero SPP. The row names
    // the two that are set and skips A2DP.
    BtDeviceRecord conn = Device(u"P1", u"Work", u"00:11:22:33:44:66", 1, 0, 3);
    m_page->AddPairedDeviceItem(&conn);
    CListBoxGL& l = m_page->DeviceList();
    ASSERT_EQ(l.GetItemCount(), 3);
    EXPECT_EQ(U(l.GetItemNameAt(0)), u"00:1A:7D:DA:71:13") << "a nameless device shows its address";
    EXPECT_EQ(U(l.GetItemValueTextAt(0)), u"I0");
    EXPECT_EQ(U(reinterpret_cast<const BtDeviceRecord*>(l.GetItemUserDataAt(0))->addr), u"00:1A:7D:DA:71:13");
    EXPECT_EQ(U(l.GetItemAt(1)->GetSubText()), u"Paired, Click to connect");
    EXPECT_EQ(l.GetItemAt(1)->GetID(), 1);
    EXPECT_EQ(U(l.GetItemAt(2)->GetSubText()), u"Connected HFP SPP");
    // Adding a connected phone also selects its row.
    EXPECT_EQ(l.GetSelectedIndex(), 2);
    EXPECT_TRUE(m_page->IsProfileConnected());
    // The connected state comes from the rows, so clearing them clears it too.
    m_page->ClearDeviceList();
    EXPECT_FALSE(m_page->IsProfileConnected());
}

TEST_F(PhonePageTest, BusyImageAndRefreshBeforeTheModuleIsReady) {
    Frame(*m_page);
    EXPECT_FALSE(m_page->SearchButton().IsShown());
    // While the busy image turns, the page asks for a refresh every 30 ms; once idle, 500 ms are
    // enough.
    EXPECT_EQ(m_page->GetRefreshInterval(), 30);
    const float a = m_page->GetBusyAngle();
    Frame(*m_page);
    // The image turns 5 degrees per frame update.
    EXPECT_FLOAT_EQ(m_page->GetBusyAngle(), a + 5);
    // Eighty more updates add 400 degrees, more than a full turn, so the angle has to wrap to stay
    // below 360.
    for (int i = 0; i < 80; ++i)
        m_page->UpdateFrameState();
    EXPECT_LT(m_page->GetBusyAngle(), 360.0f);
    m_page->SetModuleReady(1);
    Frame(*m_page);
    EXPECT_TRUE(m_page->SearchButton().IsShown());
    EXPECT_EQ(m_page->GetRefreshInterval(), 500);
}

// ---- contacts ---------------------------------------------------------------------------------------

TEST_F(PhonePageTest, DownloadCancelAndSyncFollowThePhonebookStateAndTheDownloadStart) {
    Connected();
    m_page->SelectView(PHONE_VIEW_CONTACTS);
    Frame(*m_page);
    EXPECT_TRUE(m_page->DownloadButton().IsShown()) << "no phonebook yet";
    EXPECT_FALSE(m_page->CancelButton().IsShown());
    EXPECT_EQ(m_page->GetDownloadStartTime(), 0u) << "nothing started yet";

    m_page->HandleControlMSG(IDC_BT_DOWNLOAD, NOTIFY_CLICK, 0, nullptr);
    // The page does not download by itself: command 14 asks the controller to do it.
    EXPECT_EQ(Commands(), (std::vector<std::pair<int, int>>{{14, 0}}));
    EXPECT_EQ(m_page->GetPhonebookState(), PHONEBOOK_DOWNLOADING);
    EXPECT_TRUE(m_page->IsDownloadAsked());
    EXPECT_EQ(m_page->GetDownloadStartTime(), GetTickCount());
    // Half a second after the start neither button is shown, so a second touch on the same spot
    // cannot hit Cancel at once.
    Frame(*m_page, 500);
    EXPECT_FALSE(m_page->DownloadButton().IsShown());
    EXPECT_FALSE(m_page->CancelButton().IsShown()) << "held back for a second after the start";
    EXPECT_EQ(m_page->GetRefreshInterval(), 30);
    // 500 + 600 = 1100 ms since the start, past the second in which Cancel is held back.
    Frame(*m_page, 600);
    Frame(*m_page);
    EXPECT_TRUE(m_page->CancelButton().IsShown());

    // The controller reports the sync and the first contacts.
    m_page->OnPhonebookSyncStarted();
    EXPECT_EQ(Posted(WM_BT_STATUS), (std::vector<std::pair<WPARAM, LPARAM>>{{5, 0}}));
    EXPECT_FALSE(m_page->SyncButton().IsEnabled());
    // Sent directly although the button is hidden, to reach the page's own guard against a second
    // download.
    m_page->HandleControlMSG(IDC_BT_DOWNLOAD, NOTIFY_CLICK, 0, nullptr);
    EXPECT_TRUE(Commands().empty()) << "Download is ignored during a sync";
    // The first contact alone turns the state to present and ends the asked-for download, while
    // the sync still runs.
    PhonebookEntry a = Contact(1, u"Ann", {{2, u"111"}});
    m_page->AddContactItem(&a);
    EXPECT_EQ(m_page->GetPhonebookState(), PHONEBOOK_PRESENT);
    EXPECT_FALSE(m_page->IsDownloadAsked());
    m_page->OnPhonebookSyncEnded(1);
    EXPECT_EQ(Posted(WM_BT_STATUS), (std::vector<std::pair<WPARAM, LPARAM>>{{5, 1}}));
    Frame(*m_page);
    EXPECT_TRUE(m_page->ContactList().IsShown());
    EXPECT_TRUE(m_page->NameSearchButton().IsShown());
    EXPECT_TRUE(m_page->SyncButton().IsShown());
    EXPECT_TRUE(m_page->SyncButton().IsEnabled());
    EXPECT_FALSE(m_page->CancelButton().IsShown());

    // Sync empties the list and downloads again; the buttons wait for the new start.
    m_page->HandleControlMSG(IDC_BT_SYNC, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ(m_page->ContactList().GetItemCount(), 0);
    EXPECT_EQ(Commands(), (std::vector<std::pair<int, int>>{{14, 0}}));
    // The counter was not read before, so it covers three presses: Download, the ignored Download
    // and Sync.
    EXPECT_EQ(Clicks(), 1) << "only Download clicked: the ignored one and Sync play none";
    // A contact arrives early, so a phonebook is present again. The buttons stay hidden all the
    // same, because the second since the new start has not passed: not after 300 ms, but after
    // 1100.
    m_page->AddContactItem(&a);
    Frame(*m_page, 300);
    EXPECT_FALSE(m_page->NameSearchButton().IsShown());
    EXPECT_FALSE(m_page->SyncButton().IsShown());
    Frame(*m_page, 800);
    Frame(*m_page);
    EXPECT_TRUE(m_page->SyncButton().IsShown());

    // Cancel.
    m_page->HandleControlMSG(IDC_BT_DOWNLOAD, NOTIFY_CLICK, 0, nullptr);
    m_page->HandleControlMSG(IDC_BT_CANCEL, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ(m_page->GetPhonebookState(), PHONEBOOK_NONE);
    EXPECT_FALSE(m_page->IsDownloadAsked());
    // Cancelling goes to the adapter directly instead of through a controller command.
    EXPECT_TRUE(Called(BtCalls(), "BT_DownloadPB"));
}

TEST_F(PhonePageTest, PhonebookStateFromTheController) {
    struct Row {
        int before;
        BOOL stored;
        int count;
        int after;
    };
    // A count of -1 leaves the state alone, 0 means no phonebook unless a stored one is loaded,
    // and a positive count means present. The third row shows the exception: downloading, stored,
    // count 0, and the state still becomes 2.
    const Row rows[] = {{1, 0, -1, 1}, {1, 0, 0, 0}, {1, 1, 0, 2}, {0, 0, 5, 2}, {2, 0, 0, 0}};
    for (const Row& r : rows) {
        // Cancel brings the page back to state 0, so the rows do not depend on each other.
        m_page->HandleControlMSG(IDC_BT_CANCEL, NOTIFY_CLICK, 0, nullptr);
        if (r.before == 1) m_page->RequestPhonebookDownload();
        // Adding a null contact sets the state to present without needing a record.
        if (r.before == 2) m_page->AddContactItem(nullptr);
        m_page->SetStoredPhonebookLoaded(r.stored);
        m_page->SetPhonebookState(r.count);
        EXPECT_EQ(m_page->GetPhonebookState(), r.after) << r.before << " " << r.stored << " " << r.count;
    }
}

TEST_F(PhonePageTest, DropMidwayLeavesCancelUntilTheControllerEndsIt) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(PairAndConnect());
    Connected();
    m_page->SelectView(PHONE_VIEW_CONTACTS);
    m_page->HandleControlMSG(IDC_BT_DOWNLOAD, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ(Commands(), (std::vector<std::pair<int, int>>{{14, 0}}));
    // The controller's command 14.
    BT_DownloadPB(1);
    m_page->OnPhonebookSyncStarted();
    plat::AdvanceClock(300);
    Phone("drop");
    // The fixture sees the adapter report the lost link here, but the page has not been told yet.
    ASSERT_TRUE(AdvanceUntil([&] { return Has(FLC_BT_EVENT_HFP_CONNECT_STATE, 0); }, 100));
    Frame(*m_page, 1100);
    Frame(*m_page);
    EXPECT_TRUE(m_page->CancelButton().IsShown()) << "still downloading as far as the page knows";
    // The controller on the lost link.
    m_page->SetPhonebookState(0);
    m_page->OnPhonebookSyncEnded(0);
    m_page->OnHandsFreeConnected(0);
    EXPECT_EQ(m_page->GetPhonebookState(), PHONEBOOK_NONE);
    EXPECT_FALSE(m_page->IsPhonebookSyncing());
    EXPECT_EQ(m_page->GetView(), PHONE_VIEW_DEVICE);
    EXPECT_FALSE(m_page->CancelButton().IsShown());
}

TEST_F(PhonePageTest, ContactWithSeveralNumbersOpensTheListThatClosesAfterTenSeconds) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Connected();
    // Three contacts cover the three cases of a tap: several numbers open the list, one is
    // dialled, none is ignored.
    auto* three = new PhonebookEntry(Contact(7, u"Bob", {{2, u"100"}, {3, u"200"}, {4, u"300"}}));
    m_page->AddContactItem(three);
    delete three; // rows point to the page's copy
    PhonebookEntry one = Contact(8, u"Cid", {{1, u"555"}});
    m_page->AddContactItem(&one);
    PhonebookEntry none = Contact(9, u"Dee", {});
    m_page->AddContactItem(&none);
    m_page->SelectView(PHONE_VIEW_CONTACTS);
    CListBoxGL& list = m_page->ContactList();
    ASSERT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(U(list.GetItemNameAt(0)), u"Bob");

    ClickRow(list, IDC_BT_CONTACT_LIST, 0);
    ASSERT_TRUE(m_page->NumberList().IsShown());
    ASSERT_EQ(m_page->NumberList().GetItemCount(), 3);
    EXPECT_EQ(U(m_page->NumberList().GetItemNameAt(2)), u"300");
    // The contact list is disabled in the frame update, so one frame has to run before the check.
    Frame(*m_page);
    EXPECT_FALSE(list.IsEnabled()) << "the contacts take no touches under the number list";
    // The list stays open at 9 s and must be gone after the further 1.1 s, at 10.1 s.
    plat::AdvanceClock(9000);
    Frame(*m_page);
    EXPECT_TRUE(m_page->NumberList().IsShown());
    plat::AdvanceClock(1100);
    Frame(*m_page);
    EXPECT_FALSE(m_page->NumberList().IsShown()) << "gone 10 s after it was shown";
    EXPECT_TRUE(list.IsEnabled());

    // Choosing a number dials it.
    ClickRow(list, IDC_BT_CONTACT_LIST, 0);
    ClickRow(m_page->NumberList(), IDC_BT_NUMBER_LIST, 1);
    EXPECT_FALSE(m_page->NumberList().IsShown());
    ASSERT_TRUE(AdvanceUntil([&] { return !StackCalls("dial 200").empty(); }));

    // One number dials at once; none does nothing.
    ClickRow(list, IDC_BT_CONTACT_LIST, 1);
    EXPECT_FALSE(m_page->NumberList().IsShown());
    EXPECT_EQ(StackCalls("dial 555").size(), 1u);
    // Counts all dials so far, since a contact without numbers has none to look for by name.
    const size_t dials = StackCalls("dial ").size();
    ClickRow(list, IDC_BT_CONTACT_LIST, 2);
    EXPECT_EQ(StackCalls("dial ").size(), dials);
    EXPECT_FALSE(m_page->NumberList().IsShown());
}

TEST_F(PhonePageTest, NameSearchThroughTheKeyboardPage) {
    Connected();
    for (auto [id, name] : std::vector<std::pair<LONG, const char16_t*>>{
             {1, u"John Smith"}, {2, u"Mary"}, {3, u"\u5F20\u4E09"}, {4, u"\u674E\u56DB"}, {5, u"johnny"}}) {
        PhonebookEntry e = Contact(id, name, {{2, u"1"}});
        m_page->AddContactItem(&e);
    }
    m_page->SelectView(PHONE_VIEW_CONTACTS);
    m_page->HandleControlMSG(IDC_BT_NAME_SEARCH, NOTIFY_CLICK, 0, nullptr);
    auto kb = Take(WM_SHOW_KEYBOARD);
    ASSERT_EQ(kb.size(), 1u);
    EXPECT_EQ(kb[0].id, IDC_PANEL_KEYBOARD);
    // The request carries the answer's way back: the keyboard calls this function with the page as
    // the user pointer. The test uses the same road to type.
    EXPECT_EQ(kb[0].callback, reinterpret_cast<void*>(&PanelOnNotify));
    EXPECT_EQ(kb[0].user, m_page.get());
    EXPECT_EQ(kb[0].mode, 1);
    EXPECT_EQ(kb[0].text1, u"");
    EXPECT_EQ(kb[0].text2, u"");
    EXPECT_EQ(kb[0].words[0], 20);
    EXPECT_EQ(kb[0].words[1], 1);

    struct Row {
        const char16_t* typed;
        std::vector<std::u16string> found;
    };
    // A name matches if it contains the typed text, whatever the case, or by the initials of its
    // Chinese characters. The last row finds nothing and still has to open the result list.
    const Row rows[] = {
        {u"ohn", {u"John Smith", u"johnny"}}, // anywhere in the name, any case
        {u"MARY", {u"Mary"}},
        {u"ZS", {u"\u5F20\u4E09"}}, // pinyin initials of the first characters
        {u"l", {u"\u674E\u56DB"}},  // initials, in any case
        {u"zz", {}},
    };
    for (const Row& r : rows) {
        // Narrows the text character by character for the trace, which works because all the typed
        // texts are ASCII.
        SCOPED_TRACE(std::string(r.typed, r.typed + std::char_traits<char16_t>::length(r.typed)));
        // The keyboard page answers through the request's callback.
        PanelOnNotify(IDC_PANEL_KEYBOARD, NOTIFY_RESULT, 0, const_cast<char16_t*>(r.typed), m_page.get());
        EXPECT_TRUE(m_page->IsSearchResultMode());
        EXPECT_TRUE(m_page->ResultList().IsShown());
        EXPECT_FALSE(m_page->ContactList().IsShown());
        EXPECT_EQ(U(m_page->SyncButton().GetCaption()), u"Back");
        std::vector<std::u16string> found;
        for (int i = 0; i < m_page->ResultList().GetItemCount(); ++i)
            found.push_back(U(m_page->ResultList().GetItemNameAt(i)));
        // Both lists are sorted, so the order of the results is not part of this check.
        std::sort(found.begin(), found.end());
        std::vector<std::u16string> want = r.found;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(found, want);
    }
    EXPECT_EQ(U(m_page->NameSearchButton().GetCaption()), u"ZZ") << "the search text, upper-cased";

    // A result taps like a contact; its row outlives the contact list's refill.
    PanelOnNotify(IDC_PANEL_KEYBOARD, NOTIFY_RESULT, 0, const_cast<char16_t*>(u"mary"), m_page.get());
    // The results must own their contacts: the contact list is emptied before the result is
    // tapped, and a borrowed record would be gone by then.
    m_page->ClearContactList();
    ASSERT_EQ(m_page->ResultList().GetItemCount(), 1);
    ClickRow(m_page->ResultList(), IDC_BT_RESULT_LIST, 0);
    EXPECT_FALSE(m_page->NumberList().IsShown()) << "one number: dialled at once";

    // The page entry brings the result state back; the menu leaves it.
    m_page->OnEnterPanel(0, 0, nullptr);
    EXPECT_EQ(m_page->GetView(), PHONE_VIEW_CONTACTS);
    EXPECT_TRUE(m_page->ResultList().IsShown());
    // The menu's change of value is enough to leave the results. It also gives the shared button
    // its Sync caption back and clears the search text.
    Notify(IDC_BT_MENU, NOTIFY_VALUE_CHANGED, 0);
    EXPECT_FALSE(m_page->IsSearchResultMode());
    EXPECT_FALSE(m_page->ResultList().IsShown());
    EXPECT_EQ(U(m_page->SyncButton().GetCaption()), u"Sync");
    EXPECT_EQ(U(m_page->NameSearchButton().GetCaption()), u"");

    // An empty answer returns to the contacts; a null one does nothing.
    PanelOnNotify(IDC_PANEL_KEYBOARD, NOTIFY_RESULT, 0, const_cast<char16_t*>(u"x"), m_page.get());
    PanelOnNotify(IDC_PANEL_KEYBOARD, NOTIFY_RESULT, 0, nullptr, m_page.get());
    EXPECT_TRUE(m_page->IsSearchResultMode());
    PanelOnNotify(IDC_PANEL_KEYBOARD, NOTIFY_RESULT, 0, const_cast<char16_t*>(u""), m_page.get());
    EXPECT_FALSE(m_page->IsSearchResultMode());
    EXPECT_EQ(U(m_page->SyncButton().GetCaption()), u"Sync");

    // Back after a search empties the contacts until the next download fills them.
    PanelOnNotify(IDC_PANEL_KEYBOARD, NOTIFY_RESULT, 0, const_cast<char16_t*>(u"a"), m_page.get());
    Commands();
    m_page->HandleControlMSG(IDC_BT_SYNC, NOTIFY_CLICK, 0, nullptr);
    EXPECT_FALSE(m_page->IsSearchResultMode());
    EXPECT_EQ(m_page->ContactList().GetItemCount(), 0);
    EXPECT_TRUE(Commands().empty()) << "Back downloads nothing";
}

TEST_F(PhonePageTest, TurkishSearchAsksForTheTurkishKeyboard) {
    m_settings->SetWord(Settings::idLanguage, LANGUAGE_TURKISH);
    m_page->HandleControlMSG(IDC_BT_NAME_SEARCH, NOTIFY_CLICK, 0, nullptr);
    auto kb = Take(WM_SHOW_KEYBOARD);
    ASSERT_EQ(kb.size(), 1u);
    // Other languages in these tests ask for mode 1.
    EXPECT_EQ(kb[0].mode, 6);
}

TEST_F(PhonePageTest, LeavingTheContactViewClosesItsTransientState) {
    Connected();
    PhonebookEntry e = Contact(1, u"Ann", {{2, u"1"}, {3, u"2"}});
    m_page->AddContactItem(&e);
    // A typed number is left in the dialer although another view is shown; leaving the page must
    // clear that as well.
    m_page->SetDialString(u"123");
    m_page->SelectView(PHONE_VIEW_CONTACTS);
    ClickRow(m_page->ContactList(), IDC_BT_CONTACT_LIST, 0);
    ASSERT_TRUE(m_page->NumberList().IsShown());
    m_page->OnQuitPanel(0, 0, nullptr);
    EXPECT_FALSE(m_page->NumberList().IsShown());
    EXPECT_TRUE(m_page->GetDialString().IsEmpty());
    // Closing the list also restarts its time, so a later opening does not inherit an old one.
    EXPECT_EQ(m_page->GetNumberListTime(), GetTickCount());
}

// ---- call history -----------------------------------------------------------------------------------

TEST_F(PhonePageTest, HistoryMenuTapDownloadsOnceAndRowsShowTheirKind) {
    Connected();
    // Both queues are emptied because the link's arrival may have filled them.
    Commands();
    Posted(WM_BT_STATUS);
    // Index 1 is the history row of the menu. The download is asked for by the tap, command 15,
    // and not by the mere change of view.
    Notify(IDC_BT_MENU, NOTIFY_CLICK, 1);
    EXPECT_EQ(m_page->GetView(), PHONE_VIEW_HISTORY);
    EXPECT_TRUE(m_page->IsCallLogSyncing());
    EXPECT_EQ(Commands(), (std::vector<std::pair<int, int>>{{15, 0}}));
    EXPECT_EQ(Posted(WM_BT_STATUS), (std::vector<std::pair<WPARAM, LPARAM>>{{5, 0}}));
    Frame(*m_page);
    EXPECT_FALSE(m_page->HistoryList().IsShown()) << "the busy image while the history comes";
    EXPECT_EQ(m_page->GetRefreshInterval(), 30);

    // The controller fills the list newest first and ends the sync.
    const CallLogEntry calls[] = {Call(3, u"Ann", u"111", u"2024/05/02", u"10:00:00"),
                                  Call(1, u"Bob", u"222", u"2024/05/01", u"09:00:00"),
                                  Call(2, u"Cid", u"333", u"2024/04/30", u"08:00:00")};
    for (const CallLogEntry& c : calls)
        m_page->AddCallLogItem(&c, 0);
    // Contacts and history share this end call, so it also ends the history's sync and brings the
    // list into view.
    m_page->OnPhonebookSyncEnded(0);
    Frame(*m_page);
    EXPECT_TRUE(m_page->HistoryList().IsShown());
    CListBoxGL& h = m_page->HistoryList();
    ASSERT_EQ(h.GetItemCount(), 3);
    EXPECT_EQ(U(h.GetItemNameAt(0)), u"Ann");
    EXPECT_EQ(U(h.GetItemValueTextAt(0)), u"111");
    EXPECT_EQ(U(h.GetItemAt(0)->GetSubText()), u"2024/05/02 10:00:00");
    // Rows of other kinds are white. A missed call keeps red at full strength and lowers green to
    // 0.188.
    EXPECT_FLOAT_EQ(h.GetItemAt(0)->GetNormalColor()[0], 1.0f);
    EXPECT_FLOAT_EQ(h.GetItemAt(0)->GetNormalColor()[1], 0.188f) << "missed calls are red";
    EXPECT_FLOAT_EQ(h.GetItemAt(1)->GetNormalColor()[1], 1.0f);

    // Going back to History with a list present downloads nothing.
    m_page->SelectView(PHONE_VIEW_DIAL);
    Notify(IDC_BT_MENU, NOTIFY_CLICK, 1);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(PhonePageTest, HistoryIsNotAskedForDuringAPhonebookDownload) {
    Connected();
    // Two downloads must not overlap. The tap still opens the view, but no command 15 goes out and
    // the history is not marked as syncing.
    m_page->RequestPhonebookDownload();
    Commands();
    Notify(IDC_BT_MENU, NOTIFY_CLICK, 1);
    EXPECT_EQ(m_page->GetView(), PHONE_VIEW_HISTORY);
    EXPECT_TRUE(Commands().empty());
    EXPECT_FALSE(m_page->IsCallLogSyncing());
}

TEST_F(PhonePageTest, HistoryTapAsksAndYesDialsTheNumber) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Connected();
    const CallLogEntry c = Call(3, u"Ann", u"0123456", u"2024/05/02", u"10:00:00");
    m_page->AddCallLogItem(&c, 1);
    m_page->SelectView(PHONE_VIEW_HISTORY);
    ClickRow(m_page->HistoryList(), IDC_BT_HISTORY_LIST, 0);
    // A tap only asks. The box carries the number and the name for display, and its answer comes
    // back through the page pointer in the request.
    auto box = Take(WM_SHOW_MESSAGE_BOX);
    ASSERT_EQ(box.size(), 1u);
    EXPECT_EQ(box[0].id, IDC_BT_CALL_CONFIRM);
    EXPECT_EQ(box[0].user, m_page.get());
    EXPECT_EQ(box[0].mode, 0);
    EXPECT_EQ(box[0].text1, u"0123456");
    EXPECT_EQ(box[0].text2, u"Call  Ann");
    EXPECT_EQ(box[0].words[0], 0);
    EXPECT_EQ(box[0].words[1], -1);
    EXPECT_EQ(box[0].words[2], 1);
    // The answer brings no number with it, so the page has to remember the one it asked about.
    // Code 2 must leave the stack without a dial.
    PanelOnNotify(IDC_BT_CALL_CONFIRM, 2, 0, nullptr, m_page.get()); // NO
    EXPECT_TRUE(StackCalls("dial").empty());
    PanelOnNotify(IDC_BT_CALL_CONFIRM, NOTIFY_CLICK, 0, nullptr, m_page.get()); // YES
    EXPECT_EQ(StackCalls("dial 0123456").size(), 1u);
}

// ---- dialer -----------------------------------------------------------------------------------------

TEST_F(PhonePageTest, DialKeysEnterAtTouchDownAndLongPressReplaces) {
    Connected();
    struct Step {
        int id;
        int code;
    };
    // Traced: 519 and 520 enter "1" and "2" when pressed, and the click that follows on 519 adds
    // nothing. 528 and 529 enter their character and the long press replaces it with "+" and ",".
    // 530 enters one that 534 deletes again, the release of 527 is ignored, and 526 enters "8".
    // Nine of the eleven steps act, which makes nine clicks.
    const Step steps[] = {{519, NOTIFY_PRESS},      {519, NOTIFY_CLICK},      {520, NOTIFY_PRESS},
                          {528, NOTIFY_PRESS},      {528, NOTIFY_LONG_PRESS}, {529, NOTIFY_PRESS},
                          {529, NOTIFY_LONG_PRESS}, {530, NOTIFY_PRESS},      {527, NOTIFY_RELEASE},
                          {534, NOTIFY_CLICK},      {526, NOTIFY_PRESS}};
    for (const Step& s : steps) {
        m_page->HandleControlMSG(s.id, s.code, 0, nullptr);
        plat::AdvanceClock(150);
    }
    EXPECT_EQ(U(m_page->GetDialString().GetText()), u"12+,8");
    EXPECT_EQ(U(m_page->NumberDisplay().GetCaption()), u"12+,8");
    EXPECT_EQ(Clicks(), 9) << "clicks of the keys that acted";

    // Asking for more characters than there are empties the string; on an empty string the call
    // does nothing.
    m_page->DeleteDialChars(99);
    EXPECT_TRUE(m_page->GetDialString().IsEmpty());
    m_page->DeleteDialChars(1);
    EXPECT_TRUE(m_page->GetDialString().IsEmpty());
    // Only the display is cut: the first five digits, 12345, are not shown but stay in the string.
    m_page->SetDialString(u"1234567890123456789012345");
    EXPECT_EQ(U(m_page->NumberDisplay().GetCaption()), u"67890123456789012345") << "the last 20 of 25";
    // A count of 0 means all characters, not none.
    m_page->DeleteDialChars(0);
    EXPECT_EQ(U(m_page->NumberDisplay().GetCaption()), u"");
}

TEST_F(PhonePageTest, DialKeysThroughTouchesShowDigitsBeforeTheRelease) {
    Connected();
    // The keys' screen rectangles are read below, so the page is drawn first to have them in
    // place.
    Frame(*m_page);
    Frame(*m_page);
    auto centre = [](CButtonGL& b) {
        const RECT& r = b.GetScreenRect();
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    for (int i = 0; i < 3; ++i) {
        const POINT pt = centre(m_page->DialKey(i));
        m_page->OnTouchDown(pt);
        // The length is read between touch-down and touch-up; a digit entered on release would
        // fail here.
        EXPECT_EQ(m_page->GetDialString().GetLength(), i + 1) << "at touch-down";
        m_page->OnTouchUp(pt);
        Frame(*m_page, 150);
    }
    EXPECT_EQ(U(m_page->GetDialString().GetText()), u"123");
    EXPECT_TRUE(m_page->DeleteButton().IsShown());
    // Holding the delete key repeats until the string is empty, then the key goes.
    const POINT del = centre(m_page->DeleteButton());
    m_page->OnTouchDown(del);
    // At most 60 frames of 50 ms, 3 s in all, for three digits. The bound keeps a broken repeat
    // from looping forever.
    for (int i = 0; i < 60 && m_page->GetDialString().GetLength() > 0; ++i)
        Frame(*m_page, 50);
    m_page->OnTouchUp(del);
    EXPECT_TRUE(m_page->GetDialString().IsEmpty());
    // The key is hidden by the frame update and not by the deletion itself.
    Frame(*m_page);
    EXPECT_FALSE(m_page->DeleteButton().IsShown());
}

TEST_F(PhonePageTest, DialAndRedial) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Connected();
    m_page->HandleControlMSG(IDC_BT_DIAL, NOTIFY_CLICK, 0, nullptr);
    EXPECT_TRUE(StackCalls("dial").empty()) << "nothing typed, nothing dialled before";
    // Longer than the 20 digits that the display shows, to prove that the whole string is dialled
    // and not the visible part.
    m_page->SetDialString(u"1234567890123456789012345");
    m_page->HandleControlMSG(IDC_BT_DIAL, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ(StackCalls("dial 1234567890123456789012345").size(), 1u) << "all 25 are sent";
    EXPECT_TRUE(m_page->GetDialString().IsEmpty());
    // An empty dial puts the last number back without dialling; the second tap dials it.
    m_page->HandleControlMSG(IDC_BT_DIAL, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ(U(m_page->GetDialString().GetText()), u"1234567890123456789012345");
    // Still the one dial from before: the tap only restored the number.
    EXPECT_EQ(StackCalls("dial ").size(), 1u);
    m_page->HandleControlMSG(IDC_BT_DIAL, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ(StackCalls("dial 1234567890123456789012345").size(), 2u);
}

// ---- pictures ---------------------------------------------------------------------------------------

class PhonePagePictureTest : public PhonePageTest {
  protected:
    // The page made again, its texts in the language.
    bool BuildInLanguage(int lang) {
        // The setting and the language base are changed before the page is built. Replacing the
        // page drops everything it held, so callers have to fill it again.
        m_settings->SetWord(Settings::idLanguage, DWORD(lang));
        g_dwLanguageBase = DWORD(lang) * 1000;
        m_page = std::make_unique<CPanelBluetoothMain>();
        return m_page->Initialize(0x40000, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr,
                                  0) != FALSE;
    }
    // Gives each view something to draw: a connected and a found phone, contacts in two scripts, a
    // missed and another call, and a typed number. The link comes before the contacts and calls,
    // and the number last.
    void Fill() {
        m_page->SetModuleReady(1);
        BtDeviceRecord d = Device(u"P0", u"Pixel", u"00:11:22:33:44:55", 1, 1);
        m_page->AddPairedDeviceItem(&d);
        BtDeviceRecord f = Device(u"I0", u"Neighbour", u"00:1A:7D:DA:71:13");
        m_page->AddFoundDeviceItem(&f);
        m_page->OnHandsFreeConnected(1);
        for (auto [id, name] : std::vector<std::pair<LONG, const char16_t*>>{
                 {1, u"Anna"}, {2, u"Bruno"}, {3, u"Carla"}, {4, u"\u5F20\u4E09"}}) {
            PhonebookEntry e = Contact(id, name, {{2, u"0123"}});
            m_page->AddContactItem(&e);
        }
        const CallLogEntry calls[] = {Call(3, u"Anna", u"111", u"2024/05/02", u"10:00:00"),
                                      Call(1, u"Bruno", u"222", u"2024/05/01", u"09:00:00")};
        for (const CallLogEntry& c : calls)
            m_page->AddCallLogItem(&c, 0);
        m_page->SetDialString(u"0123456789");
    }
    void Shot(int view, const std::string& name) {
        m_page->SelectView(view);
        // Forty frames of 100 ms let movements and the buttons' one-second delay run out, so the
        // picture shows a page at rest.
        for (int i = 0; i < 40; ++i)
            Frame(*m_page, 100);
        reftest::ExpectMatchesReference(m_gl.ReadImage(), name);
    }
};

TEST_F(PhonePagePictureTest, EachView) {
    // One filled page serves the four pictures, one view after the other.
    Fill();
    Shot(PHONE_VIEW_DEVICE, "phone_devices");
    Shot(PHONE_VIEW_HISTORY, "phone_history");
    Shot(PHONE_VIEW_CONTACTS, "phone_contacts");
    Shot(PHONE_VIEW_DIAL, "phone_dial");
}

// The Sync caption on its real button in the languages with the longest word.
TEST_F(PhonePagePictureTest, SyncCaptionInLongLanguages) {
    for (auto [lang, name] : std::vector<std::pair<int, const char*>>{{LANGUAGE_SPANISH, "es"},
                                                                      {LANGUAGE_PORTUGUESE, "pt"},
                                                                      {LANGUAGE_ITALIAN, "it"},
                                                                      {LANGUAGE_ROMANIAN, "ro"},
                                                                      {LANGUAGE_POLISH, "pl"}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(BuildInLanguage(lang));
        // The page is new for each language, so its lists have to be filled again before the
        // contacts are drawn.
        Fill();
        Shot(PHONE_VIEW_CONTACTS, std::string("phone_contacts_") + name);
    }
    // The base is a global, so it is put back to 0 for the tests that follow.
    g_dwLanguageBase = 0;
}

// An Arabic contact name in the Chinese interface reads right to left, its letters joined.
TEST_F(PhonePagePictureTest, ArabicContactInTheChineseInterface) {
    m_settings->SetWord(Settings::idLanguage, DWORD(LANGUAGE_CHINESE_SIMPLIFIED));
    g_dwLanguageBase = DWORD(LANGUAGE_CHINESE_SIMPLIFIED) * 1000;
    m_page = std::make_unique<CPanelBluetoothMain>();
    ASSERT_TRUE(
        m_page->Initialize(0x40000, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0));
    m_page->SetModuleReady(1);
    m_page->OnHandsFreeConnected(1);
    // One Arabic and one Chinese name, so the picture holds both reading directions in the same
    // list.
    for (auto [id, name] : std::vector<std::pair<LONG, const char16_t*>>{
             {1, u"\u0641\u064A\u0631\u0648\u0632"}, {2, u"\u5F20\u4E09"}}) {
        PhonebookEntry e = Contact(id, name, {{2, u"0123"}});
        m_page->AddContactItem(&e);
    }
    Shot(PHONE_VIEW_CONTACTS, "phone_contacts_arabic_zh");
    g_dwLanguageBase = 0;
}

// Every menu caption ends before the marker at its row's right end, in every language, and the
// Chinese and Persian menus match their pictures.
TEST_F(PhonePagePictureTest, MenuCaptionsKeepClearOfTheirMarkers) {
    for (int lang : kAllLanguages) {
        SCOPED_TRACE(lang);
        ASSERT_TRUE(BuildInLanguage(lang));
        m_page->SetModuleReady(1);
        m_page->OnHandsFreeConnected(1);
        m_page->SelectView(PHONE_VIEW_CONTACTS);
        gltest::TextDrawLog texts;
        for (int i = 0; i < 40; ++i)
            Frame(*m_page, 100);
        CListBoxGL& menu = m_page->MenuList();
        // The link is up, so all four rows must be there.
        ASSERT_EQ(menu.GetItemCount(), 4);
        for (int i = 0; i < menu.GetItemCount(); ++i) {
            CListItemGL* row = menu.GetItemAt(i);
            ASSERT_NE(row->GetCurrentRightIcon(), nullptr);
            // The size as drawn is needed, not that of the image file, because the marker's left
            // end is worked out from it.
            SIZE marker{};
            row->GetCurrentRightIcon()->GetScaledSize(&marker);
            // The marker is drawn 4 px in from the row's right end.
            const LONG markerLeft = row->GetScreenRect().right - 4 - marker.cx;
            const gltest::DrawnText* caption = nullptr;
            // Forty frames were recorded, so the last record of the row is the one that counts.
            for (const gltest::DrawnText& t : texts.Records())
                if (t.owner == row) caption = &t;
            ASSERT_NE(caption, nullptr) << i;
            EXPECT_LE(caption->drawn.right, markerLeft - 2)
                << "\"" << caption->text << "\" ends at " << caption->drawn.right << ", its marker starts at "
                << markerLeft;
            // The left end is checked too, because a caption aligned to the right would run out on
            // that side.
            EXPECT_GE(caption->drawn.left, row->GetScreenRect().left) << caption->text;
        }
        if (lang == LANGUAGE_CHINESE_SIMPLIFIED)
            reftest::ExpectMatchesReference(m_gl.ReadImage(), "phone_menu_zh");
        if (lang == LANGUAGE_PERSIAN) reftest::ExpectMatchesReference(m_gl.ReadImage(), "phone_menu_fa");
    }
    g_dwLanguageBase = 0;
}

// Every view of the phone page with a paired and a found phone, contacts, calls and a number, in
// every language: no text leaves its control or the screen, none runs over another; the device
// list in English, Persian and Chinese matches its pictures.
TEST_F(PhonePagePictureTest, EveryViewKeepsItsTextsInPlaceInEveryLanguage) {
    const struct {
        int view;
        const char* name;
    } views[] = {{PHONE_VIEW_DEVICE, "devices"},
                 {PHONE_VIEW_HISTORY, "history"},
                 {PHONE_VIEW_CONTACTS, "contacts"},
                 {PHONE_VIEW_DIAL, "dial"}};
    for (int lang : kAllLanguages) {
        ASSERT_TRUE(BuildInLanguage(lang));
        Fill();
        for (const auto& v : views) {
            SCOPED_TRACE(std::to_string(lang) + " " + v.name);
            m_page->SelectView(v.view);
            // The page settles before the log is made. The log then records one frame, so texts
            // that are still moving are not judged.
            for (int i = 0; i < 40; ++i)
                Frame(*m_page, 100);
            // Scoped to this view, so texts of the view before are not compared with these.
            gltest::TextDrawLog texts;
            Frame(*m_page, 100);
            EXPECT_EQ(gltest::TextOutsideControls(texts.Records(), 800, 480), std::vector<std::string>{});
            EXPECT_EQ(gltest::TextsOverlapping(texts.Records()), std::vector<std::string>{});
            if (v.view == PHONE_VIEW_DEVICE && lang == LANGUAGE_PERSIAN)
                reftest::ExpectMatchesReference(m_gl.ReadImage(), "phone_devices_fa");
            if (v.view == PHONE_VIEW_DEVICE && lang == LANGUAGE_CHINESE_SIMPLIFIED)
                reftest::ExpectMatchesReference(m_gl.ReadImage(), "phone_devices_zh");
        }
    }
    g_dwLanguageBase = 0;
}

// The link icons of the paired phones (connected and not) stand inside their rows, not cut by the
// screen's edge: every pixel they add lies left of the row's right end.
TEST_F(PhonePagePictureTest, TheLinkIconsStandInsideTheirRows) {
    // The icons are found by difference: the page is drawn with them and without them, and the
    // pixels that changed are theirs.
    m_page->SetModuleReady(1);
    BtDeviceRecord connected = Device(u"P0", u"Pixel", u"00:11:22:33:44:55", 1, 1);
    BtDeviceRecord paired = Device(u"P1", u"Tablet", u"00:11:22:33:44:66");
    m_page->AddPairedDeviceItem(&connected);
    m_page->AddPairedDeviceItem(&paired);
    m_page->SelectView(PHONE_VIEW_DEVICE);
    auto draw = [&] {
        for (int i = 0; i < 40; ++i)
            Frame(*m_page, 100);
        return m_gl.ReadImage();
    };
    const gltest::Image with = draw();
    CListBoxGL& list = m_page->DeviceList();
    ASSERT_EQ(list.GetItemCount(), 2);
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(list.GetItemAt(i)->GetCurrentRightIcon(), nullptr);
        // Hides the icons and leaves the rows as they are, so nothing else should differ between
        // the two pictures.
        list.GetItemAt(i)->GetCurrentRightIcon()->Show(FALSE, FALSE);
    }
    const gltest::Image without = draw();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const RECT row = list.GetItemAt(i)->GetScreenRect();
        int added = 0, outside = 0;
        for (LONG y = row.top; y < row.bottom; ++y)
            for (int x = 0; x < with.width; ++x) {
                const size_t k = (static_cast<size_t>(y) * with.width + x) * 4;
                int d = 0;
                for (int c = 0; c < 3; ++c)
                    d += std::abs(with.rgba[k + c] - without.rgba[k + c]);
                // Small differences are ignored: 8 in each of the three colours makes 24, which
                // does not count yet.
                if (d <= 24) continue;
                ++added;
                // Adds 1 for a pixel in the last two columns of the row or beyond. For a row
                // ending at x 800 that starts at x 798.
                outside += x >= row.right - 2;
            }
        // Without this an icon that is not drawn at all would pass, as it has no pixel outside its
        // row.
        EXPECT_GT(added, 50) << "the icon is drawn";
        EXPECT_EQ(outside, 0) << "pixels at or past the row's right end " << row.right;
    }
}

// ---- touches --------------------------------------------------------------------------------------

// The whole road of a tap: the page hands the touch to the list, the list notifies the page.
TEST_F(PhonePageTest, TapsOnTheMenuAndTheDeviceListReachThePage) {
    m_page->SetModuleReady(1);
    BtDeviceRecord d = Device(u"P1", u"Mine", u"00:11:22:33:44:55");
    m_page->AddPairedDeviceItem(&d);
    m_page->OnHandsFreeConnected(1);
    // Selected after the link came up, because the link's arrival opens the dialer.
    m_page->SelectView(PHONE_VIEW_DEVICE);
    // Past both windows in which device taps are dropped.
    plat::AdvanceClock(5000);
    // Touches are sent by screen position, so the rows must have been laid out by some frames
    // first.
    for (int i = 0; i < 5; ++i)
        Frame(*m_page);
    // Unlike ClickRow and Notify, this sends real touches, 40 px left of the row's centre, with a
    // frame between down and up. The frames after it let the list deliver its notification.
    auto tap = [&](CListItemGL* row) {
        const RECT& r = row->GetScreenRect();
        const POINT pt{(r.left + r.right) / 2 - 40, (r.top + r.bottom) / 2};
        m_page->OnTouchDown(pt);
        Frame(*m_page, 50);
        m_page->OnTouchUp(pt);
        for (int i = 0; i < 5; ++i)
            Frame(*m_page);
    };
    BtCalls();
    tap(m_page->DeviceList().GetItemAt(0));
    // Action 1 connects; 0 would disconnect.
    EXPECT_TRUE(Called(BtCalls(), "BT_ConnectPairedDevice , DeviceID=P1, dev=0x0, vAction=1"));
    EXPECT_EQ(U(m_page->DeviceList().GetItemAt(0)->GetSubText()), u"Connecting...");

    // Index 3 is the fourth menu row, the dialer.
    tap(m_page->MenuList().GetItemAt(3));
    EXPECT_EQ(m_page->GetView(), PHONE_VIEW_DIAL);
}

// The Home button is drawn 210 wide: a tap anywhere on it, its caption's right end included, goes
// home, and a tap just beside it does not.
TEST_F(PhonePageTest, TheWholeDrawnHomeButtonTakesTaps) {
    m_page->SetModuleReady(1);
    m_page->SelectView(PHONE_VIEW_DIAL);
    for (int i = 0; i < 5; ++i)
        Frame(*m_page);
    // Three points lie within the drawn width, one of them at x 208, just inside its right end of
    // 210. The point at 260 lies clear of it.
    const struct {
        const char* what;
        POINT at;
        bool home;
    } taps[] = {{"left part", {40, 430}, true},
                {"caption's right end", {185, 430}, true},
                {"right edge", {208, 430}, true},
                {"beside it", {260, 430}, false}};
    for (const auto& t : taps) {
        SCOPED_TRACE(t.what);
        // Empties the switches of the tap before, so a jump home found below belongs to this tap.
        Switches();
        m_page->OnTouchDown(t.at);
        Frame(*m_page, 50);
        m_page->OnTouchUp(t.at);
        for (int i = 0; i < 5; ++i)
            Frame(*m_page);
        // Any switch to the home class counts, whatever else was recorded with it.
        bool home = false;
        for (const auto& s : Switches())
            home = home || s.idClass == UI_CLASS_HOME;
        EXPECT_EQ(home, t.home);
    }
}

// No phone found yet: the two centred texts, the second smaller (smaller still in Persian).
TEST_F(PhonePagePictureTest, EmptyDeviceViewInEnglishAndPersian) {
    for (auto [lang, name] : std::vector<std::pair<int, const char*>>{
             {LANGUAGE_ENGLISH, "phone_no_device_en"}, {LANGUAGE_PERSIAN, "phone_no_device_fa"}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(BuildInLanguage(lang));
        // The module has to be ready: until then the view shows the busy image in place of the
        // empty list's texts.
        m_page->SetModuleReady(1);
        Shot(PHONE_VIEW_DEVICE, name);
    }
    g_dwLanguageBase = 0;
}

// The virtual phone's own phonebook: its contacts are listed by their initials and a tap dials.
TEST_F(PhonePageTest, TheVirtualPhonesContactsAreListedAndATapDials) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(PairAndConnect());
    Connected();
    m_page->SelectView(PHONE_VIEW_CONTACTS);
    m_page->HandleControlMSG(IDC_BT_DOWNLOAD, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ(Commands(), (std::vector<std::pair<int, int>>{{14, 0}}));
    // The controller's part: the download, then the phonebook's copy handed on.
    Forget();
    BT_DownloadPB(1);
    m_page->OnPhonebookSyncStarted();
    ASSERT_TRUE(AdvanceUntil([&] { return Last(FLC_BT_EVENT_PHONEBOOK) != nullptr; }, 50));
    {
        // The copy ends with this block and the recorded events are cleared in it. All later taps
        // therefore work on the rows' own records.
        std::vector<PhonebookEntry> book = Last(FLC_BT_EVENT_PHONEBOOK)->phonebook;
        m_page->ClearContactList();
        for (PhonebookEntry& e : book)
            m_page->AddContactItem(&e);
        m_seen.clear(); // the event's records go; the rows keep theirs
    }
    // Ends the sync and reports six contacts, the number expected in the list.
    m_page->OnPhonebookSyncEnded(6);
    m_page->SetPhonebookState(6);
    for (int i = 0; i < 3; ++i)
        Frame(*m_page, 500);
    CListBoxGL& list = m_page->ContactList();
    ASSERT_EQ(list.GetItemCount(), 6);
    EXPECT_TRUE(list.IsShown());
    // Looked up by name and not by position, since the page sorts the contacts itself. The family
    // name comes first.
    const int anna = list.FindItemByName(u"Smith Anna");
    ASSERT_GE(anna, 0);
    EXPECT_GT(anna, list.FindItemByName(u"M\u00FCller Karl J\u00FCrgen")) << "M before S";
    // Smith Anna has two numbers: the list opens and the first is dialled.
    ClickRow(list, IDC_BT_CONTACT_LIST, anna);
    ASSERT_TRUE(m_page->NumberList().IsShown());
    ClickRow(m_page->NumberList(), IDC_BT_NUMBER_LIST, 0);
    // The dial reaches the stack with some delay, so the check waits for it instead of reading the
    // log at once.
    EXPECT_TRUE(AdvanceUntil([&] { return !StackCalls("dial +441234567890").empty(); }));
}

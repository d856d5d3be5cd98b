/*
 * Checks the phonebook from its bytes on disk up to the names shown for a call. The first group
 * needs no controller: it builds file images in memory, parses them back, damages them, and
 * compares number matching with the indexed lookup. The second group drives the controller with
 * module events: a connection and a paired list identify the phone, a download fills the contact
 * page and its file, and a later connection reads that file again. Those tests look at the page,
 * the log and the files on the host.
 */
#include <filesystem>
#include <fstream>

#include "BtControllerRig.h"
#include "bluetooth/PhonebookFile.h"
#include "platform/Text.h"

using namespace bttest;

namespace {

// A file is just its records one after another, without header or total count, so appending
// entries gives a complete image.
std::vector<BYTE> FileOf(const std::vector<PhonebookEntry>& entries) {
    std::vector<BYTE> out;
    for (const PhonebookEntry& e : entries)
        AppendPhonebookEntry(&out, e);
    return out;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string ReadHost(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

} // namespace

TEST(PhonebookFile, NamesFollowTheAddressAndStayInTheFolder) {
    WCHAR path[MAX_PATH];
    WCHAR dev[20];
    // Colons become hyphens here. The path function refuses a text that still has colons, as the
    // last check shows, so the conversion has to come first.
    AddressToDeviceText(u"00:11:22:33:44:55", dev, 20);
    EXPECT_EQ(std::u16string(dev), u"00-11-22-33-44-55");
    ASSERT_TRUE(PhonebookFilePath(dev, path, MAX_PATH));
    EXPECT_EQ(std::u16string(path), u"\\ResidentFlash\\Phonebook\\00-11-22-33-44-55.pb");
    EXPECT_FALSE(PhonebookFilePath(u"", path, MAX_PATH));
    EXPECT_FALSE(PhonebookFilePath(u"..\\registry", path, MAX_PATH));
    EXPECT_FALSE(PhonebookFilePath(u"00:11", path, MAX_PATH));
}

// Pins the offsets that files already on the device depend on. A contact is 156 bytes: id at 0, 32
// UTF-16 units of name at 4, number count at 132. Each number adds 44 bytes, a 4-byte type and 20
// units of text, so the second one starts at 156 + 44 = 200.
TEST(PhonebookFile, RecordLayoutIsByteExact) {
    PhonebookEntry e = BtControllerTest::Contact(u"Anna", {u"+441234567890", u"0201234567"});
    e.numbers[1].type = 3;
    std::vector<BYTE> b;
    AppendPhonebookEntry(&b, e);
    ASSERT_EQ(b.size(), 156u + 2 * 44u);
    EXPECT_EQ(b[0], 0); // id 0
    EXPECT_EQ(b[4], 'A');
    EXPECT_EQ(b[5], 0);
    // Anna takes four units of two bytes from offset 4, so the terminator sits at 12.
    EXPECT_EQ(b[12], 0);  // the name's terminator
    EXPECT_EQ(b[132], 2); // numberCount
    EXPECT_EQ(b[136], 0);
    EXPECT_EQ(b[156], 2);      // first number's type
    EXPECT_EQ(b[160], '+');    // its text
    EXPECT_EQ(b[156 + 44], 3); // second number's type
    EXPECT_EQ(b[156 + 48], '0');
    // A contact without numbers is one 156-byte record, and reads back.
    std::vector<BYTE> one;
    AppendPhonebookEntry(&one, BtControllerTest::Contact(u"Nobody", {}));
    ASSERT_EQ(one.size(), 156u);
    // The parser returns raw pointers that belong to the caller, hence the delete at the end.
    auto back = ParsePhonebook(one.data(), one.size());
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(std::u16string(back[0]->name), u"Nobody");
    EXPECT_TRUE(back[0]->numbers.empty());
    delete back[0];
}

TEST(PhonebookFile, DamagedFilesLoadWhatTheyHoldAndNoMore) {
    // Anna takes 156 + 44 = 200 bytes and Bert 156 + 88 = 244, so the image has 444 bytes and
    // Bert's record begins at 200. The damage below is placed by these offsets.
    const std::vector<BYTE> good = FileOf({BtControllerTest::Contact(u"Anna", {u"0301234"}),
                                           BtControllerTest::Contact(u"Bert", {u"555", u"556"})});
    struct Row {
        const char* what;
        std::vector<BYTE> bytes;
        std::vector<std::u16string> names;
    };
    // Leaves 434 bytes, 234 of them for Bert, who needs 244. He is dropped whole and not loaded
    // with one number.
    std::vector<BYTE> truncated(good.begin(), good.end() - 10); // Bert's second number cut
    std::vector<BYTE> tail = good;
    tail.insert(tail.end(), 100, 0x41); // less than a record after the last
    std::vector<BYTE> huge = good;
    // Offset 332 is the low byte of Bert's number count. 255 numbers would need 11220 bytes, far
    // more than follow, so the count must be checked against the remaining size before it is used.
    huge[156 + 44 + 132] = 0xFF; // Bert claims 255 numbers
    std::vector<BYTE> noTerm = FileOf({BtControllerTest::Contact(u"X", {u"1"})});
    // Fills all 32 units of the name, leaving no room for a terminator. The parser has to give up
    // the last unit, so 31 letters come back; in the same way the 20 units of the number give 19
    // digits.
    for (int i = 4; i < 68; i += 2)
        noTerm[i] = 'N', noTerm[i + 1] = 0; // a name without its terminator
    for (int i = 160; i < 200; i += 2)
        noTerm[i] = '9', noTerm[i + 1] = 0; // a number without its terminator
    const std::vector<Row> rows = {
        {"whole file", good, {u"Anna", u"Bert"}},
        {"numbers cut at the end: the load ends before that contact", truncated, {u"Anna"}},
        {"a number count past the end", huge, {u"Anna"}},
        {"trailing bytes shorter than a record", tail, {u"Anna", u"Bert"}},
        {"empty file", {}, {}},
        {"a record cut short", std::vector<BYTE>(good.begin(), good.begin() + 100), {}},
        {"texts without terminators", noTerm, {std::u16string(31, u'N')}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        auto entries = ParsePhonebook(r.bytes.data(), r.bytes.size());
        std::vector<std::u16string> names;
        for (PhonebookEntry* e : entries) {
            names.push_back(e->name);
            // A result of 20 would mean no terminator within the field, and later string calls
            // would read past it.
            for (const PhoneNumberEntry& n : e->numbers)
                EXPECT_LT(wcsnlen16(n.number, 20), 20u);
        }
        EXPECT_EQ(names, r.names);
        // Compares the contents to recognise the one row whose number text needs a check of its
        // own.
        if (r.bytes == noTerm) {
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(std::u16string(entries[0]->numbers[0].number), std::u16string(19, u'9'));
        }
        for (PhonebookEntry* e : entries)
            delete e;
    }
}

// Equal texts match. Otherwise the caller must start with '+' and end with the whole stored
// number, with only a short prefix in front: 3 or 4 extra characters pass here, 2 and 6 do not.
// The rule has a direction, so a longer stored number does not match a shorter caller.
TEST(PhonebookFile, CallerLookupMatchesWholeNumbersAndInternationalPrefixesOnly) {
    struct Row {
        const char16_t* caller;
        const char16_t* stored;
        bool match;
    };
    const Row rows[] = {
        {u"0301234", u"0301234", true},
        {u"+4930123456", u"+4930123456", true},
        {u"+491234567", u"1234567", true},           // +49 in front
        {u"+4912345678", u"1234567", false},         // contains it, but not at the end
        {u"+44012345678901", u"12345678901", true},  // 4 longer, ends with it
        {u"+4412345678901", u"12345678901", true},   // 14 characters ending with the 11 stored
        {u"412345678901", u"12345678901", false},    // 12 characters without '+'
        {u"+4412345678901", u"012345678901", false}, // 2 longer only
        {u"+441234567890123", u"1234567890", false}, // 6 longer
        {u"1234567", u"+491234567", false},          // the stored number is the longer one
        {u"555", u"5551234", false},
        {u"", u"555", false},
        {u"555", u"", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.caller, r.caller + wcslen16(r.caller)) + " vs " +
                     std::string(r.stored, r.stored + wcslen16(r.stored)));
        EXPECT_EQ(PhoneNumberMatches(r.caller, r.stored), r.match);
    }
}

// The indexed lookup the controller uses gives what the scan gives: the first matching entry.
TEST(PhonebookFile, TheIndexFindsTheSameFirstContactAsTheScan) {
    // Several contacts share or nearly share a number, so that order matters: 0301234 is in both A
    // and B, and +491234567 fits A by its ending as well as C exactly. In both cases A must win
    // because it comes first.
    const std::vector<PhonebookEntry> book = {
        BtControllerTest::Contact(u"A", {u"1234567", u"0301234"}),
        BtControllerTest::Contact(u"B", {u"0301234"}),
        BtControllerTest::Contact(u"C", {u"+491234567"}),
        BtControllerTest::Contact(u"D", {u"12345"}),
        BtControllerTest::Contact(u"E", {u"", u"67"}),
        BtControllerTest::Contact(u"F", {u"2345678"}),
    };
    // These point into book, which therefore has to stay unchanged for as long as the pointers are
    // used.
    std::vector<const PhonebookEntry*> ptrs;
    for (const PhonebookEntry& e : book)
        ptrs.push_back(&e);
    CPhonebookIndex index;
    index.Build(ptrs);
    const char16_t* callers[] = {u"0301234",        u"+491234567", u"+4912345678", u"+4912345",  u"+44412345",
                                 u"+12345",         u"12345",      u"+4567",       u"67",        u"+1234567",
                                 u"+4912345678901", u"",           u"+",           u"+492345678"};
    for (const char16_t* c : callers) {
        SCOPED_TRACE(std::string(c, c + wcslen16(c)));
        // Compares entry pointers, not names, so the index must give the very same contact, or
        // null where the scan gives null. The scan is the reference: a change to the matching rule
        // has to reach both.
        EXPECT_EQ(index.Find(c, nullptr), FindContactByNumber(ptrs.data(), ptrs.size(), c, nullptr));
    }
}

// ---- the store in the controller ---------------------------------------------------------------------

class PhonebookStoreTest : public BtControllerTest {
  protected:
    // The power setting is written before Make, so it is already in place when the controller is
    // set up.
    void SetUp() override {
        BtControllerTest::SetUp();
        settings->SetWord(Settings::bBluetoothPowerOn, 0);
        ASSERT_NO_FATAL_FAILURE(Make());
    }
    // The connection event carries no address; it comes with the paired list that follows. That is
    // why both are needed before a phonebook can be loaded or stored under a phone.
    void Connect(const char16_t* addr) {
        const BtDeviceRecord paired[1] = {Device(u"P0", u"Phone", addr, 1)};
        ctl->OnNotifyHfpConnected(1);
        Event(FLC_BT_EVENT_PAIRED_LIST, 0, paired, 1);
    }
    // Sets the request flag by hand, as if the controller had asked, since a list that nobody
    // requested is ignored. The last argument counts entries, not bytes.
    void Download(const std::vector<PhonebookEntry>& list) {
        ctl->m_bPhonebookRequested = 1;
        Event(FLC_BT_EVENT_PHONEBOOK, 0, list.data(), static_cast<LONG>(list.size()));
    }
    std::string Host(const std::string& name) { return m_unit->Host("ResidentFlash/Phonebook/" + name); }
};

TEST_F(PhonebookStoreTest, ADownloadIsStoredUnderThePhoneAndReloadedWhenItConnectsAgain) {
    Connect(u"00:1A:7D:DA:71:13");
    Download({Contact(u"Office", {u"0301234"}), Contact(u"Anna", {u"+441234567890", u"0201234567"})});
    ASSERT_EQ(main->ContactList().GetItemCount(), 2);
    EXPECT_EQ(main->GetPhonebookState(), 2);
    const std::string file = Host("00-1A-7D-DA-71-13.pb");
    ASSERT_TRUE(std::filesystem::exists(file));
    // Two contacts with three numbers between them: 312 + 132 = 444 bytes.
    EXPECT_EQ(std::filesystem::file_size(file), 156u * 2 + 44u * 3);
    EXPECT_TRUE(Logged("end SavePhonebook.cnt=2"));
    // Nothing but the file itself is left in the folder (the write went through a temporary file).
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(m_unit->Host("ResidentFlash/Phonebook")))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1);

    // A second phone keeps its own file; connecting the first loads only the first's.
    Connect(u"AD:BE:EF:00:00:02");
    Download({Contact(u"Kim", {u"0711222333"})});
    EXPECT_TRUE(std::filesystem::exists(Host("AD-BE-EF-00-00-02.pb")));
    // The second phone is disconnected first, so what is shown afterwards must come from the first
    // phone's file and not from the download just made.
    ctl->OnNotifyHfpConnected(0);
    Connect(u"00:1A:7D:DA:71:13");
    EXPECT_EQ(ctl->m_storedPhonebook.GetCount(), 2);
    ASSERT_EQ(main->ContactList().GetItemCount(), 2);
    // Office was downloaded first but stands second, after Anna.
    EXPECT_EQ(std::u16string(main->ContactList().GetItemAt(1)->GetName()), u"Office") << "sorted by name";
    EXPECT_TRUE(main->IsStoredPhonebookLoaded());
    // A fresh download follows 10 s later, automatic download being off.
    Advance(10100);
    EXPECT_TRUE(Logged("BT_DownloadPB"));
}

TEST_F(PhonebookStoreTest, TheCallerNameComesFromTheStoredPhonebookFirst) {
    std::filesystem::create_directories(m_unit->Host("ResidentFlash/Phonebook"));
    const std::vector<BYTE> bytes =
        FileOf({Contact(u"Office", {u"0301234"}), Contact(u"Berlin", {u"1234567"})});
    // The stream is a temporary and closes at the end of this statement, so the file is completely
    // written before Connect makes the controller read it.
    std::ofstream(Host("00-1A-7D-DA-71-13.pb"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    Connect(u"00:1A:7D:DA:71:13");
    ASSERT_EQ(ctl->m_storedPhonebook.GetCount(), 2);
    WCHAR name[32] = {};
    EXPECT_TRUE(ctl->FindNameByNumber(u"0301234", name, 32));
    EXPECT_EQ(std::u16string(name), u"Office");
    EXPECT_TRUE(ctl->FindNameByNumber(u"+491234567", name, 32));
    EXPECT_EQ(std::u16string(name), u"Berlin");
    // Four characters longer than Berlin's 1234567, but it ends in 2345678, so it is no match.
    EXPECT_FALSE(ctl->FindNameByNumber(u"+4912345678", name, 32));
    // The downloaded list answers what the stored one does not (not stored here: no address).
    ctl->m_strConnectedDevAddr[0] = 0;
    ctl->m_bPhonebookRequested = 1;
    // Other has the same number as the stored Office. The call record at the end still shows
    // Office, which proves that the stored list is asked before the downloaded one.
    const std::vector<PhonebookEntry> list = {Contact(u"Later", {u"999"}), Contact(u"Other", {u"0301234"})};
    Event(FLC_BT_EVENT_PHONEBOOK, 0, list.data(), 2);
    EXPECT_TRUE(ctl->FindNameByNumber(u"999", name, 32));
    EXPECT_EQ(std::u16string(name), u"Later");
    // And the call record shown by the in-call page carries it.
    BtCallRecord r = Call(0, BT_CALL_INCOMING, u"0301234");
    // For a call status the last argument is the size of the record in bytes, unlike the entry
    // count of the phonebook event.
    Event(FLC_BT_EVENT_CALL_STATUS, 0, &r, sizeof r);
    EXPECT_EQ(std::u16string(talking->m_slots[0].name.GetText()), u"Office");
}

TEST_F(PhonebookStoreTest, AnUnaskedDownloadIsNeitherShownNorStored) {
    Connect(u"00:1A:7D:DA:71:13");
    const std::vector<PhonebookEntry> list = {Contact(u"Office", {u"0301234"})};
    Event(FLC_BT_EVENT_PHONEBOOK, 0, list.data(), 1);
    EXPECT_EQ(main->ContactList().GetItemCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(Host("00-1A-7D-DA-71-13.pb")));
    Drain();
    // Without this message the page would go on waiting for a sync that has already finished, so
    // it is sent even when the list is dropped.
    EXPECT_TRUE(Got(WM_BT_STATUS, 5, 1)); // the sync still ends on the page
}

TEST_F(PhonebookStoreTest, WithoutAnAddressOrAFolderTheContactsAreShownButNotStored) {
    Download({Contact(u"Office", {u"0301234"})}); // no phone identified
    EXPECT_EQ(main->ContactList().GetItemCount(), 1);
    // Not even the folder is created while no phone is known.
    EXPECT_FALSE(std::filesystem::exists(m_unit->Host("ResidentFlash/Phonebook")));
    // A file where the folder should be: the write fails, the contacts stay shown.
    std::ofstream(m_unit->Host("ResidentFlash/Phonebook")) << "x";
    Connect(u"00:1A:7D:DA:71:13");
    Download({Contact(u"Office", {u"0301234"}), Contact(u"Anna", {u"1"})});
    EXPECT_EQ(main->ContactList().GetItemCount(), 2);
    EXPECT_TRUE(Logged("Open file FAILED"));
    // The failed save must leave what was there untouched.
    EXPECT_EQ(ReadHost(m_unit->Host("ResidentFlash/Phonebook")), "x");
}

TEST_F(PhonebookStoreTest, ADamagedStoredFileLoadsItsWholeContactsOnly) {
    std::filesystem::create_directories(m_unit->Host("ResidentFlash/Phonebook"));
    std::vector<BYTE> bytes = FileOf({Contact(u"Office", {u"0301234"}), Contact(u"Cut", {u"1", u"2"})});
    // Takes 30 bytes from the 44 of Cut's second number. Office ends at byte 200 and stays whole,
    // while Cut is left out altogether, its intact first number included.
    bytes.resize(bytes.size() - 30);
    std::ofstream(Host("00-1A-7D-DA-71-13.pb"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    Connect(u"00:1A:7D:DA:71:13");
    EXPECT_EQ(ctl->m_storedPhonebook.GetCount(), 1);
    EXPECT_EQ(main->ContactList().GetItemCount(), 1);
    EXPECT_TRUE(Logged("not read"));
}

// The normal state for a phone seen for the first time: the lookup is logged, and both the store
// and the page stay empty.
TEST_F(PhonebookStoreTest, AMissingFileLeavesTheStoreEmpty) {
    Connect(u"00:1A:7D:DA:71:13");
    EXPECT_EQ(ctl->m_storedPhonebook.GetCount(), 0);
    EXPECT_EQ(main->ContactList().GetItemCount(), 0);
    EXPECT_TRUE(Logged("ERROR: phonbook data file not found"));
}

TEST_F(PhonebookStoreTest, AStoredDownloadFetchesTheCallHistoryWhichFillsThePageNewestFirst) {
    Connect(u"00:1A:7D:DA:71:13");
    Download({Contact(u"Office", {u"0301234"})});
    // The history is requested by a timer about a second after the phonebook is stored, not by the
    // download event itself, so the clock has to pass that point.
    Advance(1100); // timer 161
    EXPECT_TRUE(Logged("MSG:[CPanelBluetoothWrapper::BTTimerProc]: BT_GetCallLog"));
    CallLogEntry logs[2] = {};
    BtCopyText(logs[0].number, u"0301234");
    // The larger key is the newer call and belongs in row 0.
    logs[0].sortKey = 2;
    BtCopyText(logs[1].number, u"555");
    logs[1].sortKey = 1;
    // Forgets the messages recorded so far, so the status found below must come from the history
    // event and not from the earlier download.
    ClearRecords();
    Event(FLC_BT_EVENT_CALL_HISTORY, 0, logs, 2);
    Drain();
    ASSERT_EQ(main->HistoryList().GetItemCount(), 2);
    EXPECT_EQ(std::u16string(main->HistoryList().GetItemAt(0)->GetValueText()), u"0301234");
    EXPECT_TRUE(Got(WM_BT_STATUS, 5, 1));
    // Command 16 fills the page again from the same list.
    main->ClearCallLogList();
    // The page list was just emptied, so the two rows can only come from the copy the controller
    // keeps; no new event from the module is needed.
    ctl->OnBluetoothCommand(16, 0);
    EXPECT_EQ(main->HistoryList().GetItemCount(), 2);
    // A history of another list (param 1) is not taken.
    Event(FLC_BT_EVENT_CALL_HISTORY, 1, logs, 1);
    EXPECT_EQ(main->HistoryList().GetItemCount(), 2);
}

// The About tab: its texts from the virtual unit's "OPD1:", the MCU status and the CarPlay MAC;
// the QR code read back from the screen by a real reader; the update buttons with and without
// files on the stick; the MCU update request; and the tap sequence that now passes the password
// page before the factory page opens.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/CommanderEx.h"
#include "core/McuCommands.h"
#include "core/Messages.h"
#include "gl/tests/QRTestHelpers.h"
#include "gl/tests/RefImages.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/testing/TempDir.h"
#include "settings/PanelPassword.h"
#include "settings/PanelSettingAbout.h"
#include "settings/PanelSettingWrapper.h"
#include "settings/tests/SettingsPageFixture.h"
#include "settings/tests/SettingsTestPages.h"
#include "sim/OemDataDriver.h"

using namespace settingstest;
using hometest::Switch;

namespace {

// The MCU link as the pages see it: a status table the test fills and the commands sent.
class TableLink : public CCommanderEx {
  public:
    // Notes the command and reports success without changing the status table, so an answer from
    // the MCU comes only when a test writes one through Package or UpdateStatus.
    BOOL SendValue(UINT id, UINT value, BOOL) override {
        sent.push_back({id, value});
        return TRUE;
    }
    std::vector<std::pair<UINT, UINT>> sent;
};

// The UI window's part for the page: the dialogs it asks for, the messages it posts, and the core's
// answer to a password request (the settings screen's password page gets it).
struct DialogLog {
    std::vector<int> boxes; // message-box ids, 0 for a close
    std::vector<std::u16string> boxTexts;
    std::vector<int> passwords; // caller ids
    std::vector<std::pair<UINT, WPARAM>> posted;
    // Set only while a test wants a real password page to get the request; with null the request
    // is just noted. It points to a local of the test and must be cleared before that local ends.
    CPanelSettingWrapper* wrapper = nullptr;
};
// The window procedure is a plain function and finds the running fixture's log through this
// pointer. While it is null, all messages go to DefWindowProc.
DialogLog* g_dialogs = nullptr;

LRESULT DialogProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (g_dialogs) {
        if (m == WM_SHOW_MESSAGE_BOX) {
            const auto* r = reinterpret_cast<const MessageBoxRequest*>(l);
            // A box is shown only with a nonzero wParam and a request; anything else counts as a
            // close and is logged as 0. Tests read a 0 at the end of the list as "the box was
            // closed".
            g_dialogs->boxes.push_back(w && r ? r->idControl : 0);
            if (w && r)
                g_dialogs->boxTexts.push_back(std::u16string(r->pszText1 ? r->pszText1 : u"") + u"|" +
                                              (r->pszText2 ? r->pszText2 : u""));
            return 0;
        }
        if (m == WM_SHOW_PASSWORD_BOX) {
            const auto* r = reinterpret_cast<const PasswordBoxRequest*>(l);
            g_dialogs->passwords.push_back(static_cast<int>(r->idCaller));
            // As the core does: the settings screen's password page, then the request.
            SwitchPage(UI_CLASS_SETTING, PANEL_PAGE_WRAPPER, 1, SETTING_PAGE_PASSWORD, nullptr, 0);
            if (g_dialogs->wrapper) g_dialogs->wrapper->ShowPasswordBox(r);
            return 0;
        }
        // These two arrive through the message queue, so a test sees them in the log only after it
        // has dispatched the queue itself.
        if (m == WM_MCU_UPDATE_STATE || m == WM_POWER_OPERATION) {
            g_dialogs->posted.push_back({m, w});
            return 0;
        }
    }
    return DefWindowProc(h, m, w, l);
}

class AboutTest : public SettingsPageTest {
  protected:
    void SetUp() override {
        SettingsPageTest::SetUp();
        if (HasFatalFailure()) return;
        // A window class stays registered for the life of the process, and registering the same
        // name again for the next test would fail.
        static bool registered = false;
        if (!registered) {
            WNDCLASS wc{};
            wc.lpfnWndProc = DialogProc;
            wc.lpszClassName = u"AboutTestDialogs";
            RegisterClass(&wc);
            registered = true;
        }
        // The page is given this window instead of the screen's, so its box and password requests
        // end up in DialogProc.
        m_hDialogs =
            CreateWindow(u"AboutTestDialogs", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        g_dialogs = &m_log;
        std::filesystem::create_directories(m_unit->Host("USB Disk"));
        plat::SetVolumePresent(u"USB Disk", true);
        m_oem = RegisterOemDataDriver(m_unit->Dir());
        // A known hardware id: the words 0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00 little-endian.
        const unsigned char id[16] = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55,
                                      0xCC, 0xBB, 0xAA, 0x99, 0x00, 0xFF, 0xEE, 0xDD};
        // The temporary stream is closed at the end of this statement, so the id is in the file
        // before a page opens the device.
        std::ofstream(m_unit->Host(COemDataDriver::kIdFileName), std::ios::binary)
            .write(reinterpret_cast<const char*>(id), 16);
        SetMac(u"0A1B2C3D4E5F");
    }
    void TearDown() override {
        // The page goes first, while the device, link and dialog window it was set up with still
        // exist. The log pointer is cleared before the window is destroyed, so the messages of
        // DestroyWindow no longer touch the log.
        m_page.reset();
        g_dialogs = nullptr;
        plat::UnregisterStreamDriver(u"OPD1:");
        m_oem.reset();
        DestroyWindow(m_hDialogs);
        SettingsPageTest::TearDown();
    }
    void SetMac(const WCHAR* mac) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"Drivers\\USB\\FunctionDrivers\\ncmfn\\", 0, nullptr, 0,
                                 0, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size is in bytes and includes the terminator: twelve digits make (12 + 1) * 2 = 26.
        RegSetValueEx(key, u"MacAddress", 0, REG_SZ, reinterpret_cast<const BYTE*>(mac),
                      static_cast<DWORD>((std::char_traits<char16_t>::length(mac) + 1) * 2));
        RegCloseKey(key);
    }
    // Device, MAC and stick are read while the page is being set up, so a test prepares them
    // before this call or announces the change afterwards.
    void Make() {
        m_page.reset();
        m_page = std::make_unique<CPanelSettingAbout>(11);
        ASSERT_TRUE(
            m_page->Initialize(11, nullptr, m_skin.get(), &m_text, m_hDialogs, nullptr, nullptr, nullptr, 0));
        m_page->SetCommander(&m_link);
    }
    // Command 0 stands for a whole status package, in contrast to UpdateStatus, which names one
    // entry.
    void Package(int low, int high) {
        m_link.m_status[MCU_VERSION_LOW] = BYTE(low);
        m_link.m_status[MCU_VERSION_HIGH] = BYTE(high);
        m_page->OnMCUCmd(0, &m_link);
    }
    void UpdateStatus(int value) {
        m_link.m_status[MCU_UPDATE_STATUS] = BYTE(value);
        // The index of the changed entry is sent with 0x10000 added, which keeps even index 0
        // apart from the whole package.
        m_page->OnMCUCmd(0x10000 | MCU_UPDATE_STATUS, &m_link);
    }
    // Opening for output empties an existing file, so a second call with the same name replaces
    // the contents; the checksum test relies on that. The stream closes with the statement.
    void StickFile(const std::string& name, const std::string& bytes = "x") {
        std::ofstream(m_unit->Host("USB Disk/" + name), std::ios::binary) << bytes;
    }
    void Tap() { m_page->HandleControlMSG(IDC_SETTING_BTN_SOFTWARE_VERSION, NOTIFY_CLICK, 0, nullptr); }
    // Turns null into an empty text, so a missing string fails its comparison instead of being
    // read through a null pointer.
    static std::u16string W(const WCHAR* s) { return s ? std::u16string(s) : std::u16string(); }

    HWND m_hDialogs = nullptr;
    DialogLog m_log;
    // Kept so that tests can change what lies behind "OPD1:" (version, presence, sector) while the
    // page sees only the device.
    std::shared_ptr<COemDataDriver> m_oem;
    TableLink m_link;
    std::unique_ptr<CPanelSettingAbout> m_page;
};

// ---- texts --------------------------------------------------------------------------------------

TEST_F(AboutTest, TheTextsComeFromTheOemDeviceTheMcuAndTheCarPlayAdapter) {
    // Set before Make, because the version is asked for once, during Initialize; the log capture
    // below is early for the same reason.
    m_oem->SetOsVersion(u"WCE6.0-R3-TEST-42");
    plat::LogCapture log;
    Make();
    EXPECT_EQ(W(m_page->GetOSVersion()), u"WCE6.0-R3-TEST-42");
    EXPECT_EQ(W(m_page->GetHardwareID()), u"1122-3344-5566-7788-99AA-BBCC-DDEE-FF00");
    EXPECT_EQ(W(m_page->GetCarPlayMAC()), u"0A-1B-2C-3D-4E-5F");
    EXPECT_EQ(W(m_page->GetMCUVersion()), u"V1.0.0") << "until the first status package";
    EXPECT_TRUE(log.Contains("MSG:[CPanelSettingAbout::Initialize] OSVersion[WCE6.0-R3-TEST-42]"));
    EXPECT_TRUE(log.Contains(
        "MSG:[CPanelSettingAbout::Initialize] m_strHardwareID[1122-3344-5566-7788-99AA-BBCC-DDEE-FF00]"));

    struct Row {
        int low, high;
        const char16_t* text;
    };
    // Low 44 with high 1 is 44 + 256 = 300, shown as V3.0.0: the last two decimal digits become
    // the last two parts and the rest leads. Both bytes 0xFF give 65535 and so V655.3.5. With high
    // 16 the text is that of 44 alone.
    for (const Row& r : {Row{44, 1, u"V3.0.0"}, Row{123, 0, u"V1.2.3"}, Row{44, 16, u"V0.4.4"},
                         Row{0xFF, 0xFF, u"V655.3.5"}}) {
        SCOPED_TRACE(r.low * 1000 + r.high);
        Package(r.low, r.high);
        EXPECT_EQ(W(m_page->GetMCUVersion()), r.text);
    }
    // Without a link nothing changes.
    m_page->OnMCUCmd(0, nullptr);
    EXPECT_EQ(W(m_page->GetMCUVersion()), u"V655.3.5");
    // A new MAC is shown at the adapter's notice.
    SetMac(u"A1B2C3D4E5F6");
    m_page->OnMACChanged();
    EXPECT_EQ(W(m_page->GetCarPlayMAC()), u"A1-B2-C3-D4-E5-F6");
}

TEST_F(AboutTest, WithoutTheOemDeviceTheOsVersionFallsBackAndTheIdIsZeros) {
    // The driver stays registered but the device cannot be opened, so the page must live on its
    // fallback texts.
    m_oem->SetMissing(true);
    plat::LogCapture log;
    Make();
    EXPECT_TRUE(log.Contains("ERR:[CPanelSettingAbout::Initialize]: hOem is invalid\r\n"));
    EXPECT_EQ(W(m_page->GetOSVersion()), u"WCE6.0-R3-131231");
    EXPECT_EQ(W(m_page->GetHardwareID()), u"0000-0000-0000-0000-0000-0000-0000-0000");
}

// ---- the QR code --------------------------------------------------------------------------------

TEST_F(AboutTest, TheQrCodeIsBuiltAtTheFirstPackageAndReadsBackFromTheScreen) {
    Make();
    // The code has to wait for the first package because its text contains the MCU version, which
    // is not known earlier.
    EXPECT_FALSE(m_page->IsQRBuilt());
    Package(44, 1);
    const std::string expected =
        "DeviceID: 1122-3344-5566-7788-99AA-BBCC-DDEE-FF00;\r\nOS Version: WCE6.0-R3-MIREVO-SIM;\r\n"
        "Software Version: K47_V1.9.5.8;\r\nMCU Version: V3.0.0;\r\nHardware Version: J58_V1.3.0;\r\n";
    EXPECT_EQ(std::string(m_page->GetQRText()), expected);
    // A later version or MAC changes the rows, not the code.
    Package(45, 1);
    SetMac(u"A1B2C3D4E5F6");
    m_page->OnMACChanged();
    // The text still names V3.0.0 although the MCU now reports 301: it is made once per page.
    EXPECT_EQ(std::string(m_page->GetQRText()), expected);

    // Scrolled so that the code is on the screen, drawn, read back by zbarimg.
    m_page->SetPos(93.0f, -m_page->GetQRCentreY(), 0.0f, FALSE);
    Clear();
    m_page->Render();
    plattest::TempDir dir("about_qr_");
    const std::string png = (dir.Path() / "about.png").string();
    // One capture serves both the reference and the reader, so a code that looks right but cannot
    // be decoded fails as well.
    const gltest::Image shot = m_gl.ReadImage();
    ASSERT_TRUE(gltest::WritePng(png, shot));
    reftest::ExpectMatchesReference(shot, "settings_about_qr");
    std::string read = qrtest::ZbarRead(png);
    // zbarimg ends its lines with \n; the symbol holds \r\n.
    std::string want;
    for (char c : expected)
        if (c != '\r') want += c;
    std::string got;
    for (char c : read)
        if (c != '\r') got += c;
    // The expected text itself ends with a line break and the reader adds its own, so trailing
    // breaks are cut on both sides; those between the rows still count.
    while (!want.empty() && want.back() == '\n')
        want.pop_back();
    while (!got.empty() && got.back() == '\n')
        got.pop_back();
    EXPECT_EQ(got, want);
}

// ---- updates ------------------------------------------------------------------------------------

// Both buttons follow the files the update pages install, at start and on every device change.
TEST_F(AboutTest, TheUpdateButtonsFollowTheFilesOnTheStick) {
    struct Row {
        std::vector<std::string> files;
        bool software, mcu;
    };
    const Row rows[] = {
        {{}, false, false},
        {{"update.bin"}, true, false},
        {{"manifest.bin"}, false, false}, // not what the software update installs
        {{"MCU.bin"}, false, true},
        {{"update.bin", "MCU.bin"}, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.files.size());
        // Each row starts from an empty stick, or files of earlier rows would enable buttons that
        // should be off.
        std::filesystem::remove_all(m_unit->Host("USB Disk"));
        std::filesystem::create_directories(m_unit->Host("USB Disk"));
        for (const std::string& f : r.files)
            StickFile(f);
        Make();
        EXPECT_EQ(bool(m_page->UpdateARMButton().IsEnabled()), r.software) << "at start";
        EXPECT_EQ(bool(m_page->UpdateMCUButton().IsEnabled()), r.mcu) << "at start";
        // The stick goes; the buttons go with it; it comes back.
        plat::SetVolumePresent(u"USB Disk", false);
        // The page learns of a change only through this call. The files stay in the folder while
        // the volume is marked absent, so the buttons must follow the volume and not just the
        // files.
        m_page->OnDeviceChanged();
        EXPECT_FALSE(m_page->UpdateARMButton().IsEnabled());
        EXPECT_FALSE(m_page->UpdateMCUButton().IsEnabled());
        plat::SetVolumePresent(u"USB Disk", true);
        m_page->OnDeviceChanged();
        EXPECT_EQ(bool(m_page->UpdateARMButton().IsEnabled()), r.software) << "after the change";
        EXPECT_EQ(bool(m_page->UpdateMCUButton().IsEnabled()), r.mcu) << "after the change";
    }
    // Drops the switches collected so far. The last row left update.bin on the stick, so the click
    // below has something to install.
    Switches();
    m_page->HandleControlMSG(IDC_SETTING_BTN_UPDATE_ARM, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ(Switches(), (std::vector<Switch>{{UI_CLASS_UPDATE_ARM, 0, 0, 1, nullptr, 0}}));
}

TEST_F(AboutTest, TheMcuUpdateIsAskedConfirmedAndFinishedByTheRestartNotice) {
    Make();
    // No valid file: the error box, nothing to the MCU.
    m_page->HandleControlMSG(IDC_SETTING_BTN_UPDATE_MCU, NOTIFY_CLICK, 0, nullptr);
    // A second way to be invalid: the file is there but its checksum is wrong. Both attempts must
    // bring the same error box and send nothing.
    StickFile("MCU.bin", "firmware");
    StickFile("Checksum_MCU.txt", "CRC32: 00000000\r\n"); // wrong
    m_page->HandleControlMSG(IDC_SETTING_BTN_UPDATE_MCU, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ(m_log.boxes, (std::vector<int>{IDC_SETTING_BOX_NO_MCU_FILE, IDC_SETTING_BOX_NO_MCU_FILE}));
    EXPECT_EQ(m_log.boxTexts[0], u"No valid update files found!|File does not exist or the file is corrupt");
    m_page->HandleControlMSG(IDC_SETTING_BOX_NO_MCU_FILE, 1, 0, nullptr);
    EXPECT_EQ(m_log.boxes.back(), 0);
    EXPECT_TRUE(m_link.sent.empty());

    WCHAR crc[32];
    const std::string fw = "firmware";
    // The checksum is taken over the same bytes that went into MCU.bin and written as eight hex
    // digits, filled up with zeros. Changing the firmware text in one place only would make the
    // file invalid.
    swprintf_s16(crc, 32, u"%08X", Crc32(0, reinterpret_cast<const BYTE*>(fw.data()), fw.size()));
    std::string line = "CRC32: ";
    for (const WCHAR* p = crc; *p; ++p)
        line += char(*p);
    StickFile("Checksum_MCU.txt", line + "\r\n");
    m_log.boxes.clear();
    m_page->HandleControlMSG(IDC_SETTING_BTN_UPDATE_MCU, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ(m_log.boxes, std::vector<int>{IDC_SETTING_BOX_CONFIRM_MCU});

    // Yes, with the unit powered before ACC off: the power status is cleared in the sector first.
    OemSectorRecord sector;
    sector.Clear();
    sector.SetPowerStatus(1);
    // The sector and the setting both start at 1, so the 0 read back below can only come from
    // confirming the update.
    ASSERT_TRUE(m_oem->WriteSector(sector.bytes, OemSectorRecord::kSize));
    m_settings->SetWord(Settings::iPowerStatusBeforeACCOff, 1);
    m_page->HandleControlMSG(IDC_SETTING_BOX_CONFIRM_MCU, 1, 0, nullptr);
    // Reads over the local record, so the status checked next is the device's and not the one set
    // above.
    ASSERT_TRUE(m_oem->ReadSector(sector.bytes, OemSectorRecord::kSize));
    EXPECT_EQ(sector.PowerStatus(), 0);
    EXPECT_EQ(m_link.sent, (std::vector<std::pair<UINT, UINT>>{{_ARM_MCU_UPDATE, 1}}));
    EXPECT_TRUE(m_page->IsUpdatePending());

    // The MCU takes it: the flag and the radio as the next source are saved; the RES notice.
    UpdateStatus(1);
    EXPECT_FALSE(m_page->IsUpdatePending());
    EXPECT_EQ(m_settings->GetWord(Settings::bMCUSoftwareUpdateFlag), 1u);
    EXPECT_EQ(m_settings->GetWord(Settings::idCurSRC), DWORD(MAKE_PANEL_ID(UI_CLASS_RADIO, 0)));
    // A second store has no part in the first one's memory, so finding the flag here proves that
    // it was written out. The unit restarts after this, and a value held only in memory would be
    // lost.
    CSettingsStore reloaded;
    EXPECT_EQ(reloaded.GetWord(Settings::bMCUSoftwareUpdateFlag), 1u) << "committed to the registry";
    EXPECT_EQ(m_log.boxes.back(), IDC_SETTING_BOX_RES_NOTICE);
    // Yes on the notice restarts the unit; no cancels the request.
    m_page->HandleControlMSG(IDC_SETTING_BOX_RES_NOTICE, 1, 0, nullptr);
    // Both answers are given to the same notice in turn: 1 posts the restart, 2 sends the update
    // command with 0 to take the request back.
    m_page->HandleControlMSG(IDC_SETTING_BOX_RES_NOTICE, 2, 0, nullptr);
    MSG m;
    // Empties the queue by hand, since nothing else delivers posted messages to DialogProc in this
    // test.
    while (PeekMessage(&m, m_hDialogs, 0, 0, PM_REMOVE))
        DispatchMessage(&m);
    EXPECT_EQ(m_log.posted, (std::vector<std::pair<UINT, WPARAM>>{{WM_POWER_OPERATION, 4}}));
    EXPECT_EQ(m_link.sent.back(), (std::pair<UINT, UINT>{_ARM_MCU_UPDATE, 0}));
    UpdateStatus(0);
    EXPECT_EQ(m_settings->GetWord(Settings::bMCUSoftwareUpdateFlag), 0u);

    // The MCU answers otherwise: refused, settings untouched.
    m_page->RequestUpdateMCU(1);
    // This status 0 answers an open request and so means refusal, reported as state 4. The earlier
    // 0 came after the request had been taken back and had to clear the saved flag.
    UpdateStatus(0);
    while (PeekMessage(&m, m_hDialogs, 0, 0, PM_REMOVE))
        DispatchMessage(&m);
    EXPECT_EQ(m_log.posted.back(), (std::pair<UINT, WPARAM>{WM_MCU_UPDATE_STATE, 4}));
    EXPECT_EQ(m_settings->GetWord(Settings::bMCUSoftwareUpdateFlag), 0u);
    // Status 2 opens the MCU update page, asked for or not.
    Switches();
    UpdateStatus(2);
    EXPECT_EQ(Switches(), (std::vector<Switch>{{UI_CLASS_UPDATE, 0, 0, 1, nullptr, 0}}));
}

// ---- the way to the factory page ----------------------------------------------------------------

TEST_F(AboutTest, TenQuickTapsAskForThePasswordAndNothingElse) {
    Make();
    struct Row {
        const char* what;
        std::vector<DWORD> gaps; // ms before each tap
        bool asks;
    };
    // Ten gaps of 2999 ms are each 1 ms within the limit, though the whole row takes almost 30 s:
    // the pause between two taps counts, not the total.
    const std::vector<DWORD> quick(10, 2999);
    std::vector<DWORD> broken = quick;
    // The sixth tap comes 3000 ms after the fifth and counts as a first one, so the row ends at
    // five taps instead of ten.
    broken[5] = 3000;
    const Row rows[] = {
        {"nine quick taps", std::vector<DWORD>(9, 500), false},
        {"ten quick taps", quick, true},
        {"a pause of 3 s restarts the count", broken, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The rows share one page, so a pause longer than 3 s keeps the taps of one row from
        // counting in the next.
        Run(5000);
        m_log.passwords.clear();
        Switches();
        for (DWORD gap : r.gaps) {
            Run(gap);
            Tap();
        }
        EXPECT_EQ(m_log.passwords, r.asks ? std::vector<int>{IDC_SETTING_FACTORY_CODE} : std::vector<int>{});
        EXPECT_FALSE(m_page->IsEngineering()) << "not before the code";
        EXPECT_FALSE(m_page->FactoryButton().IsShown());
        EXPECT_EQ(m_settings->GetWord(Settings::bActiveFactory), 0u);
        // A switch to the password page is expected in the asking row, so only the factory page is
        // ruled out here.
        for (const Switch& s : Switches())
            EXPECT_NE(s.iParam, SETTING_PAGE_FACTORY);
    }
}

TEST_F(AboutTest, TheFactoryPageOpensOnlyAfterTheRightCode) {
    RecordingSlots slots;
    SetSettingPageMaker(SETTING_PAGE_PASSWORD, nullptr);
    SetSettingPageMaker(SETTING_PAGE_ABOUT, nullptr);
    CPanelSettingWrapper w;
    // From now on DialogProc passes password requests on to this screen, so a code typed there is
    // answered to the about page.
    m_log.wrapper = &w;
    ASSERT_TRUE(
        w.Initialize(0xAFFFF, nullptr, m_skin.get(), &m_text, m_hDialogs, nullptr, nullptr, nullptr, 0));
    auto* about = dynamic_cast<CPanelSettingAbout*>(w.GetPage(SETTING_PAGE_ABOUT));
    auto* password = dynamic_cast<CPanelPassword*>(w.GetPage(SETTING_PAGE_PASSWORD));
    ASSERT_TRUE(about && password);
    w.OnEnterPanel(SETTING_PAGE_ABOUT, 0, nullptr);
    auto enterRequested = [&] {
        // The core's page switch: the screen enters the page each request names.
        for (const Switch& s : Switches())
            if (s.idClass == UI_CLASS_SETTING) w.OnEnterPanel(s.iParam, 0, nullptr);
    };
    auto type = [&](const char* digits) {
        for (const char* c = digits; *c; ++c)
            w.GetCurrentPage()->HandleControlMSG(IDC_PASSWORD_KEY_0 + (*c - '0'), NOTIFY_CLICK, 0, nullptr);
        // Lets the check finish, so that the answer and the switch it causes are there when the
        // caller looks.
        Run(400);
    };
    Run(5000);
    Switches();
    for (int i = 0; i < 10; ++i) {
        Run(100);
        about->HandleControlMSG(IDC_SETTING_BTN_SOFTWARE_VERSION, NOTIFY_CLICK, 0, nullptr);
    }
    std::vector<Switch> asked = Switches();
    ASSERT_EQ(asked, (std::vector<Switch>{{UI_CLASS_SETTING, 0xFFFF, 1, SETTING_PAGE_PASSWORD, nullptr, 0}}));
    // Done by hand instead of through enterRequested, because the switch was already taken for the
    // comparison above.
    w.OnEnterPanel(asked[0].iParam, 0, nullptr);
    EXPECT_EQ(w.GetCurrentPage(), password);
    type("1234");
    EXPECT_TRUE(Switches().empty()) << "a wrong code opens nothing";
    EXPECT_FALSE(about->IsEngineering());
    type("9517");
    // The password page answers the about page, which then asks for the factory page itself and
    // records the factory mode in the settings.
    EXPECT_EQ(Switches(),
              (std::vector<Switch>{{UI_CLASS_SETTING, 0xFFFF, 1, SETTING_PAGE_FACTORY, nullptr, 0}}));
    EXPECT_TRUE(about->IsEngineering());
    EXPECT_TRUE(about->FactoryButton().IsShown());
    EXPECT_EQ(m_settings->GetWord(Settings::bActiveFactory), 1u);

    // Back on the about page later: the factory button asks again, and a verified user passes.
    w.OnEnterPanel(SETTING_PAGE_ABOUT, 0, nullptr);
    // Leaving ends the engineering state of the about page only; the password page keeps its
    // verified state, so the next request passes without digits.
    about->OnQuitPanel(0, 0, nullptr);
    EXPECT_FALSE(about->IsEngineering());
    m_log.passwords.clear();
    about->HandleControlMSG(IDC_SETTING_BTN_FACTORY, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ(m_log.passwords, std::vector<int>{IDC_SETTING_FACTORY_CODE});
    // Entering the verified password page answers at once, and the switch to the factory page
    // follows without a key being typed.
    enterRequested();
    EXPECT_EQ(Switches(),
              (std::vector<Switch>{{UI_CLASS_SETTING, 0xFFFF, 1, SETTING_PAGE_FACTORY, nullptr, 0}}));
    // Locked again (the advanced page's lock): the code is asked once more.
    w.SetPasswordBoxState(1, 0);
    about->HandleControlMSG(IDC_SETTING_BTN_FACTORY, NOTIFY_CLICK, 0, nullptr);
    enterRequested();
    EXPECT_EQ(w.GetCurrentPage(), password);
    EXPECT_TRUE(Switches().empty());
    // The dialog window and its procedure outlive w, so the pointer is cleared before w goes out
    // of scope.
    m_log.wrapper = nullptr;
}

// ---- pictures -----------------------------------------------------------------------------------

TEST_F(AboutTest, TheAboutPageInEnglishPersianAndChinese) {
    // Only the software file is present, so the pictures show one update button enabled and the
    // other disabled.
    StickFile("update.bin");
    for (auto [language, name] :
         {std::pair{LANGUAGE_ENGLISH, "settings_about_en"}, std::pair{LANGUAGE_PERSIAN, "settings_about_fa"},
          std::pair{LANGUAGE_CHINESE_SIMPLIFIED, "settings_about_zh"}}) {
        SCOPED_TRACE(name);
        UseLanguage(language);
        RecordingSlots slots;
        SetSettingPageMaker(SETTING_PAGE_ABOUT, nullptr);
        CPanelSettingWrapper w;
        ASSERT_TRUE(
            w.Initialize(0xAFFFF, nullptr, m_skin.get(), &m_text, m_hDialogs, nullptr, nullptr, nullptr, 0));
        w.OnEnterPanel(SETTING_PAGE_ABOUT, 0, nullptr);
        // The first package builds the QR code; without it the pages would be drawn before the
        // code exists.
        w.GetCurrentPage()->OnMCUCmd(0, &m_link);
        // Thirty frames of 100 ms give the page three seconds of virtual time to settle before the
        // capture.
        for (int i = 0; i < 30; ++i) {
            Clear();
            w.Render();
            plat::AdvanceClock(100);
        }
        reftest::ExpectMatchesReference(m_gl.ReadImage(), name);
    }
}

} // namespace

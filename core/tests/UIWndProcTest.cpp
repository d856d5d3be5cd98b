/*
 * Calls the window procedures UIWndProc and MainWndProc directly, with a null window handle, and
 * checks where each message ends up. A CRecordingGUI stands in as g_pGUI and notes the name,
 * wParam and lParam of the handlers called; the tests compare these, the returned result and the
 * log lines. The procedures also work on the globals g_iTouchDown and g_pTouchView, which the
 * fixture resets around a test. The recorded calls pile up until they are cleared, so a test that
 * sends several messages clears them before it asks for the one call of the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/Messages.h"
#include "core/WinMain.h"
#include "core/testing/RecordingGUI.h"
#include "platform/Log.h"

namespace {

// GoogleTest builds a new fixture for each test, so m_gui starts with no calls. The globals
// outlive it and have to be set and reset by hand.
class WindowProcs : public ::testing::Test {
protected:
    void SetUp() override {
        g_pGUI = &m_gui;
        // Button messages change this flag, and a value left by an earlier test would decide
        // whether a move is passed on.
        g_iTouchDown = 0;
    }
    void TearDown() override {
        // m_gui is destroyed with the fixture, and g_pTouchView may point to a local array of the
        // test body; neither pointer may remain.
        g_pGUI = nullptr;
        g_pTouchView = nullptr;
    }
    // The one call the last message made, or "" when it reached no handler.
    std::string Only() {
        // Tested first because back() on an empty vector is undefined. With several calls the last
        // name is still returned, but the EXPECT has already failed the test.
        if (m_gui.calls.empty()) return "";
        EXPECT_EQ(m_gui.calls.size(), 1u) << "more than one handler ran";
        std::string n = m_gui.calls.back().name;
        return n;
    }
    CRecordingGUI m_gui;
};

// The handler is the name under which CRecordingGUI records the call. With result true the
// procedure must return that handler's answer, with false it must return 0 even though the handler
// ran.
struct Row {
    UINT msg;
    const char* handler;
    bool result;
};

// The whole private table: number, handler, whether its result reaches the sender.
const Row kRows[] = {
    {0x8900, "OnSpeechNotify", false},
    {0x8902, "OnMHLNotify", false},
    {0x8903, "OnRearViewRequest", false},
    {0x8905, "OnCarPlayArrived", false},
    {0x8906, "OnCarPlayRemove", false},
    {0x8907, "OnSRMsg", false},
    {0x8908, "OnColorSignalChange", false},
    {0x890B, "OnUSBHubAttached", false},
    {0x890F, "OnSettingNotifyA", false},
    {0x8910, "OnSettingNotifyB", false},
    {0x8911, "OnSwitchPageMsg", true},
    {0x8914, "OnSetNaviPath", false},
    {0x8917, "OnParkingBrakeMsg", false},
    {0x891A, "OnMCUCmd", false},
    {0x891B, "OnShowMessageBox", false},
    {0x891C, "OnShowExplorer", false},
    {0x891D, "OnShowKeyboard", false},
    {0x8920, "OnBTEventMsg", false},
    {0x8923, "OnIPodEventMsg", false},
    {0x8925, "OnPanelChangeMsgA", false},
    {0x8926, "OnPanelChangeMsgB", true},
    {0x8928, "OnSettingNotifyC", false},
    {0x892A, "OnSettingNotifyD", false},
    {0x892D, "OnPowerOperation", false},
    {0x892E, "OnMCUCanData", false},
    {0x892F, "OnPhoneCallStateMsg", false},
    {0x8930, "OnMuteMsg", false},
    {0x8931, "OnCANKeyMsg", false},
    {0x8932, "OnHomeNotify", false},
    {0x8933, "OnAvailableSourceChanged", false},
    {0x8934, "OnVehicleSourceInfo", false},
    {0x8936, "OnVehicleRadioInfo", false},
    {0x8937, "OnVehicleTrackInfo", false},
    {0x8938, "OnVehicleInfoD", false},
    {0x8939, "OnMCUUpdateState", false},
    {0x893A, "OnMCUUpdateAck", false},
    {0x893B, "OnNativeNaviMsg", false},
    {0x893C, "OnMuteMsg", false},
    {0x893D, "OnSpeechEnableMsg", false},
    {0x893F, "OnHomeVehicleNotify", false},
    {0x8941, "OnSpeedVolume", false},
    {0x8942, "OnSystemPrePowerState", false},
    {0x8943, "OnSmartBarCmd", false},
    {0x8944, "OnSmartBarShown", false},
    {0x8946, "OnBTStatusMsg", false},
    {0x8947, "OnPlayRing", false},
    {0x8948, "OnPlaySoundEffect", true},
    {0x8950, "OnMediaPlayerCommand", false},
    {0x8951, "OnBluetoothCommand", false},
    {0x8952, "OnImagePlayerCommand", true},
    {0x8953, "OnRadioCommand", false},
    {0x8955, "OnSwitchAudioSRC", true},
    {0x8956, "OnVolumeSetting", true},
    {0x8957, "OnSwitchMediaClassSRC", true},
    {0x8959, "OnIPodCommand", false},
    {0x895A, "OnCarPlayMsg", false},
    {0x895B, "GetCurrentAudioSRC", true},
    {0x895C, "GetSrcPlayingStatus", true},
    {0x895D, "OnRdsTAState", false},
    {0x895E, "IsAudioMuted", true},
    {0x895F, "OnAudioParamChanged", false},
    {0x896B, "OnFactoryCmd", false},
    {0x896C, "OnShowPasswordBox", false},
    {0x896D, "OnPasswordNotify", false},
    {0x8971, "OnRadioNotify", false},
    {0x8972, "OnSettingNotifyE", false},
    {0x8973, "OnKey", false},
    {0x8976, "QuickEnterEQSetting", false},
    {0x8977, "OnCarPlaySetting", false},
    {0x8978, "OnAndroidAutoMsg", false},
    {0x8979, "OnAAPAutoLaunch", false},
    {0x8981, "OnTouchKeyVolume", false},
    {0x8984, "OnNaviUpdateText", false},
    {0x8985, "OnReturnPrevPanelMsg", false},
    {0x8995, "IsManualMute", true},
    {0x8996, "IsReverseMode", true},
};

// Goes through the table row by row. Two numbers may share a handler, as 0x8930 and 0x893C do with
// OnMuteMsg, so the rows are checked by message number and the number is printed in hex on
// failure.
TEST_F(WindowProcs, EveryPrivateMessageReachesItsHandlerAndOnlyQueriesReturnItsResult) {
    for (const Row& r : kRows) {
        m_gui.calls.clear();
        LRESULT res = UIWndProc(nullptr, r.msg, 0x1234, 0x5678);
        EXPECT_EQ(Only(), r.handler) << std::hex << r.msg;
        // Only handlers whose name begins with "On" are checked for their parameters; queries such
        // as IsAudioMuted are checked by name and result alone. The two parameters differ, so a
        // swapped pair would show.
        if (!m_gui.calls.empty() && std::string(r.handler).rfind("On", 0) == 0 && r.msg != 0x8913) {
            EXPECT_EQ(m_gui.calls.back().wParam, 0x1234u) << std::hex << r.msg;
            EXPECT_EQ(m_gui.calls.back().lParam, 0x5678) << std::hex << r.msg;
        }
        // AnswerOf gives the recorder's answer for the handler's name, which shows that the result
        // came through the procedure.
        EXPECT_EQ(res, r.result ? CRecordingGUI::AnswerOf(r.handler) : 0) << std::hex << r.msg;
    }
}

// For these system messages the result is 0, whether or not a handler runs. WM_PAINT calls
// RenderFrame, whose parameters are not compared, while WM_GESTURE hands its own on unchanged.
TEST_F(WindowProcs, StandardMessages) {
    const struct {
        UINT msg;
        const char* handler; // "" reaches nothing
        bool params;         // the handler gets wParam and lParam as they came
    } rows[] = {
        {WM_CREATE, "", false},      {WM_SETCURSOR, "", false},        {WM_COMMAND, "", false},
        {WM_GESTURE, "OnGesture", true}, {WM_PAINT, "RenderFrame", false},
    };
    for (const auto& r : rows) {
        m_gui.calls.clear();
        EXPECT_EQ(UIWndProc(nullptr, r.msg, 0x11, 0x22), 0) << std::hex << r.msg;
        EXPECT_EQ(Only(), r.handler) << std::hex << r.msg;
        if (r.params && !m_gui.calls.empty()) {
            EXPECT_EQ(m_gui.calls.back().wParam, 0x11u);
            EXPECT_EQ(m_gui.calls.back().lParam, 0x22);
        }
    }
    // WM_COPYDATA (its lParam is always the record) with data of no use here reaches nothing.
    COPYDATASTRUCT other{0x1234, 0, nullptr};
    m_gui.calls.clear();
    EXPECT_EQ(UIWndProc(nullptr, WM_COPYDATA, 0x11, reinterpret_cast<LPARAM>(&other)), 0);
    EXPECT_EQ(Only(), "");
    // WM_DESTROY ends the message loop.
    m_gui.calls.clear();
    EXPECT_EQ(UIWndProc(nullptr, WM_DESTROY, 0, 0), 0);
    MSG msg{};
    // Takes the quit message out of this thread's queue, so it cannot reach a later test. Its
    // wParam is the exit code, here 0.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 0u);
    EXPECT_TRUE(m_gui.calls.empty());
}

// The key number travels in wParam and must arrive unchanged.
TEST_F(WindowProcs, McuKeyGoesToTheKeyIdEvent) {
    UIWndProc(nullptr, WM_MCU_KEY, 50, 0);
    ASSERT_EQ(Only(), "OnKeyIdEvent");
    EXPECT_EQ(m_gui.calls.back().wParam, 50u);
}

// The first list is of numbers that are swallowed, among them the ten from 0x8960 to 0x8969. The
// calls are not cleared between messages, so the one check at the end covers both lists.
TEST_F(WindowProcs, MessagesWithoutHandlerReturnZeroAndReachNothing) {
    std::vector<UINT> silent = {0x8904, 0x891E, 0x8940, 0x8912, 0x896E, 0x8970};
    for (UINT m = 0x8960; m <= 0x8969; ++m) silent.push_back(m);
    // Numbers outside the table go to DefWindowProc, which answers 0 for them too.
    std::vector<UINT> others = {0x896F, 0x8988, 0x8982, 0x8983, 0x8999, WM_APP};
    for (UINT m : silent) EXPECT_EQ(UIWndProc(nullptr, m, 1, 2), 0) << std::hex << m;
    for (UINT m : others) EXPECT_EQ(UIWndProc(nullptr, m, 1, 2), 0) << std::hex << m;
    EXPECT_TRUE(m_gui.calls.empty());
}

// Messages can arrive while g_pGUI is still null, so both procedures must test it before they call
// a handler. The cases cover the private table, a timer, and mouse and power messages. m_gui still
// exists here but is not reachable through the global.
TEST_F(WindowProcs, NothingHappensBeforeTheApplicationObjectExists) {
    g_pGUI = nullptr;
    for (const Row& r : kRows) EXPECT_EQ(UIWndProc(nullptr, r.msg, 1, 2), 0) << std::hex << r.msg;
    EXPECT_EQ(UIWndProc(nullptr, WM_TIMER, TIMER_AUTO_OPEN_SRC, 0), 0);
    EXPECT_EQ(UIWndProc(nullptr, WM_LBUTTONDOWN, 0, MAKELPARAM(3, 4)), 0);
    EXPECT_EQ(MainWndProc(nullptr, WM_POWER_OPERATION_EXT, 2, 0), 0);
    EXPECT_EQ(MainWndProc(nullptr, WM_LBUTTONUP, 0, MAKELPARAM(3, 4)), 0);
    EXPECT_TRUE(m_gui.calls.empty());
}

// The timer id comes in wParam and alone selects the handler; the result is 0 in each case.
TEST_F(WindowProcs, TimersGoToTheirHandlersAndUnknownIdsToNone) {
    const struct {
        UINT_PTR id;
        const char* handler;
    } timers[] = {{113, "OnTimerCarPlay113"},
                  {116, "OnUpdateDayNightTheme"},
                  {117, "AutoRequestCarPlayScreen"},
                  {118, "OnTimerStartCarPlay"},
                  {127, "OnTimerCarPlay127"},
                  {128, "AutoSwitchCarPlayScreen"},
                  {129, "OnTimerCarPlay129"},
                  {130, "OnSpeechTerminate"},
                  {131, "OnAutoOpenSrc"},
                  {132, "OnLoadModules"},
                  {133, "OnTimerVehicleInfo"},
                  {134, "OnTimerVolumeFade"},
                  {135, "OnTimerStorageSettle"},
                  {136, "OnTimerReverseSignal"},
                  {137, "OnTimer137"},
                  {138, "OnTimerRadioMain"},
                  {162, "OnTimerRadioTA"},
                  {164, "OnRearViewPreDoneTimerProc"},
                  {165, "OnRearViewDoneTimerProc"},
                  {191, "OnTimerCodecPoll"},
                  {197, "OnSystemPowerOperationReady"},
                  {199, "OnTimerReleaseSpeech"},
                  {200, "OnTimerMuteStatusAutoCheck"},
                  {203, "OnTimerSmartBarHide"}};
    for (const auto& t : timers) {
        m_gui.calls.clear();
        EXPECT_EQ(UIWndProc(nullptr, WM_TIMER, t.id, 0), 0);
        EXPECT_EQ(Only(), t.handler) << t.id;
    }
    m_gui.calls.clear();
    // 114, 139 and 204 lie right after the known ids 113, 138 and 203, so a range test in place of
    // exact ids would be noticed.
    for (UINT_PTR id : {0u, 1u, 114u, 139u, 204u}) EXPECT_EQ(UIWndProc(nullptr, WM_TIMER, id, 0), 0);
    EXPECT_TRUE(m_gui.calls.empty());
}

// Five messages, three calls: the moves before the press and after the release are dropped because
// g_iTouchDown is 0 at those moments. The press sets it to 1 and the release back to 0.
TEST_F(WindowProcs, MovesCountOnlyBetweenDownAndUp) {
    UIWndProc(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
    EXPECT_TRUE(m_gui.calls.empty()) << "a move without a down is ignored";
    UIWndProc(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(700, 470));
    EXPECT_EQ(g_iTouchDown, 1);
    UIWndProc(nullptr, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(710, 471));
    UIWndProc(nullptr, WM_LBUTTONUP, 0, MAKELPARAM(720, 472));
    EXPECT_EQ(g_iTouchDown, 0);
    UIWndProc(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    ASSERT_EQ(m_gui.calls.size(), 3u);
    EXPECT_EQ(m_gui.calls[0].name, "OnTouchDown");
    // The recorder keeps x in wParam and y in lParam for touch calls, unpacked from the message's
    // single lParam.
    EXPECT_EQ(m_gui.calls[0].wParam, 700u);
    EXPECT_EQ(m_gui.calls[0].lParam, 470);
    EXPECT_EQ(m_gui.calls[1].name, "OnTouchMove");
    EXPECT_EQ(m_gui.calls[2].name, "OnTouchUp");
    EXPECT_EQ(m_gui.calls[2].wParam, 720u);
}

// The handler must get its own snapshot, because the shared memory can change while the touch is
// being handled.
TEST_F(WindowProcs, TouchNotifyHandsOverACopyOfTheSharedRecord) {
    BYTE shared[TOUCH_SHARE_MEM_SIZE];
    // The pattern 1, 8, 15 and so on, wrapped at 256, makes neighbouring bytes differ, so a
    // shifted copy does not pass the comparison.
    for (DWORD i = 0; i < TOUCH_SHARE_MEM_SIZE; ++i) shared[i] = static_cast<BYTE>(i * 7 + 1);
    g_pTouchView = shared;
    UIWndProc(nullptr, WM_TOUCH_NOTIFY, 0, 0);
    ASSERT_EQ(Only(), "OnTouchNotify");
    // The pointer is read after UIWndProc has returned, so the copy has to outlive the call.
    auto* copy = reinterpret_cast<const BYTE*>(m_gui.calls.back().lParam);
    EXPECT_NE(copy, shared);
    EXPECT_EQ(std::memcmp(copy, shared, TOUCH_SHARE_MEM_SIZE), 0);
}

// The log text is compared with its \r\n. The rear view line prints wParam in hex without a
// prefix, so 0x3333 appears as 3333.
TEST_F(WindowProcs, LoggedMessagesWriteTheirLines) {
    plat::LogCapture log;
    UIWndProc(nullptr, WM_MSG_REARVIEW, 0x3333, 0);
    UIWndProc(nullptr, WM_COLOR_SIGNAL_CHANGE, 2, 0);
    COPYDATASTRUCT cds{0xab, 0, nullptr};
    UIWndProc(nullptr, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    EXPECT_TRUE(log.Contains("WM_MSG_REARVIEW: wParam:3333\r\n"));
    EXPECT_TRUE(log.Contains("The Current colorsignal is :2\r\n"));
    // This line prints the record's address as an int, which differs from run to run, so the
    // expected text is built here with the same cast.
    char line[64];
    std::snprintf(line, sizeof line, "UIWndProc WM_COPYDATA - : %d \r\n",
                  static_cast<int>(reinterpret_cast<LPARAM>(&cds)));
    EXPECT_TRUE(log.Contains(line));
}

// MainWndProc treats some messages differently from UIWndProc: its button release reaches
// OnTouchUp but leaves the touch flag alone, which is why the flag is set to 1 first.
TEST_F(WindowProcs, HiddenWindowMessages) {
    plat::LogCapture log;
    g_iTouchDown = 1;
    // 65535 is the largest x that fits in 16 bits; read as a signed number it would become -1.
    EXPECT_EQ(MainWndProc(nullptr, WM_LBUTTONUP, 0, MAKELPARAM(65535, 12)), 0);
    ASSERT_EQ(Only(), "OnTouchUp");
    EXPECT_EQ(m_gui.calls.back().wParam, 65535u) << "coordinates are unsigned";
    EXPECT_EQ(g_iTouchDown, 1) << "the UI window's touch flag is not changed";
    m_gui.calls.clear();

    // Accepted with result 0, but no handler of the application object is called.
    EXPECT_EQ(MainWndProc(nullptr, WM_BACKLIGHT_LEVEL, 5, 0), 0);
    EXPECT_TRUE(m_gui.calls.empty());

    EXPECT_EQ(MainWndProc(nullptr, WM_POWER_OPERATION_EXT, 2, 0), 0);
    ASSERT_EQ(Only(), "OnPowerOperation");
    EXPECT_EQ(m_gui.calls.back().wParam, 2u);
    m_gui.calls.clear();

    EXPECT_EQ(MainWndProc(nullptr, WM_RESUME_MAIN_UI, 7, 8), 0);
    ASSERT_EQ(Only(), "OnResumeMainUI");
    EXPECT_EQ(m_gui.calls.back().lParam, 8);
    EXPECT_TRUE(log.Contains("MSG: g_pGUI->OnResumeMainUI(wParam, lParam);\r\n"));
    m_gui.calls.clear();

    // The low word is the activation state and the high word the minimized flag: 0 and 1 mean an
    // inactive, minimized window.
    MainWndProc(nullptr, WM_ACTIVATE, MAKEWPARAM(0, 1), 0);
    EXPECT_TRUE(log.Contains("MSG:[CGUI_Quorel::OnActive]: fActive:0,fMinimized:1\r\n"));
    EXPECT_EQ(m_gui.m_bWindowActive, 0);

    COPYDATASTRUCT cds{0xAB, 0, nullptr};
    EXPECT_EQ(MainWndProc(nullptr, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 0);
    // Here the record's dwData is logged in hex, unlike UIWndProc, which logs the record's
    // address.
    EXPECT_TRUE(log.Contains("**MainWndProc -WM_COPYDATA dwData:0xab\r\n"));
}

// A broadcast record: header, then the name (terminated or not) within dbch_size.
struct PortRecord {
    // The header has to come first with the name right behind it, because a broadcast is received
    // as a pointer to its header and the name is found by its offset.
    DEV_BROADCAST_HDR hdr;
    WCHAR name[16];
};

TEST_F(WindowProcs, DeviceChangeOfAPortReachesStorageHandlingOthersAreOnlyLogged) {
    plat::LogCapture log;
    PortRecord rec{};
    const WCHAR disk[] = u"USB Disk";
    std::memcpy(rec.name, disk, sizeof(disk));
    // 12 bytes of header plus nine characters of two bytes, terminator included, make the 30 that
    // the arrival line logs.
    rec.hdr.dbch_size = sizeof(DEV_BROADCAST_HDR) + sizeof(disk);
    rec.hdr.dbch_devicetype = DBT_DEVTYP_PORT;
    MainWndProc(nullptr, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&rec));
    MainWndProc(nullptr, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&rec));
    ASSERT_EQ(m_gui.calls.size(), 2u);
    EXPECT_EQ(m_gui.calls[0].name, "OnStorageArrived");
    EXPECT_EQ(m_gui.calls[1].name, "OnStorageRemoved");
    // Arrival and removal each hand over the name, so the same text is recorded twice.
    EXPECT_EQ(m_gui.storageNames, (std::vector<std::u16string>{u"USB Disk", u"USB Disk"}));
    EXPECT_TRUE(log.Contains("+++++DBT_DEVICEARRIVAL.size:30,type3,USB Disk\r\n"));
    EXPECT_TRUE(log.Contains("+++++DBT_DEVICEREMOVECOMPLETE.type:3,USB Disk\r\n"));

    m_gui.calls.clear();
    // Any type other than the port's must stop at the log line; the name is still printed there.
    rec.hdr.dbch_devicetype = 5;
    MainWndProc(nullptr, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&rec));
    EXPECT_TRUE(m_gui.calls.empty());
    EXPECT_TRUE(log.Contains("type5,USB Disk"));

    // A name without its terminator is cut at the record's end.
    m_gui.calls.clear();
    // The names are kept apart from the calls and need their own clearing.
    m_gui.storageNames.clear();
    for (WCHAR& c : rec.name) c = u'X';
    rec.hdr.dbch_devicetype = DBT_DEVTYP_PORT;
    // 12 + 3 * 2 = 18 bytes, so three characters belong to the record although all 16 are filled.
    // Reading on to a terminator would run past the array.
    rec.hdr.dbch_size = sizeof(DEV_BROADCAST_HDR) + 3 * sizeof(WCHAR);
    MainWndProc(nullptr, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&rec));
    ASSERT_EQ(m_gui.storageNames.size(), 1u);
    EXPECT_EQ(m_gui.storageNames[0], u"XXX");

    // A header that claims less than itself is dropped.
    m_gui.calls.clear();
    // 4 is less than the 12 bytes of the header. Such a record must be dropped before the name's
    // length is worked out, since 4 - 12 in unsigned arithmetic would give a huge length.
    rec.hdr.dbch_size = 4;
    MainWndProc(nullptr, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&rec));
    EXPECT_TRUE(m_gui.calls.empty());
}

} // namespace

// Calls and music through the controller against the virtual phone of the simulated stack.
#include <filesystem>
#include <fstream>

#include "BtControllerRig.h"
#include "bluetooth/PhonebookFile.h"

using namespace bttest;

namespace {

// Each test starts from Connected, then plays the far side with Phone commands such as "ring",
// "hangup" or "music play" and the near side with page clicks, keys or direct controller commands.
// Effects arrive asynchronously, so a test steps with AdvanceUntil to the state it needs before it
// compares recorded messages, log lines and page fields. ClearRecords divides a test into phases,
// which keeps a later check from passing on an earlier event. The controller's call status reads 0
// with no call, 1 incoming, 2 dialling and 3 in a call.
class BtCallsTest : public BtControllerTest {
  protected:
    // Bluetooth up, the phone found, paired through the pairing box and connected; its stored
    // phonebook knows 0301234 as "Office".
    void Connected() {
        // The phonebook has to be on disk before the phone connects: its file is named after the
        // phone's address, and the wait for one stored entry below depends on it.
        std::filesystem::create_directories(m_unit->Host("ResidentFlash/Phonebook"));
        std::vector<BYTE> pb;
        AppendPhonebookEntry(&pb, Contact(u"Office", {u"0301234"}));
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before MakeUp runs.
        std::ofstream(m_unit->Host("ResidentFlash/Phonebook/00-1A-7D-DA-71-13.pb"), std::ios::binary)
            .write(reinterpret_cast<const char*>(pb.data()), static_cast<std::streamsize>(pb.size()));
        // A fatal assertion inside a called function only returns from that function. This wrapper
        // passes the stop on, which is also why every test wraps Connected in it.
        ASSERT_NO_FATAL_FAILURE(MakeUp());
        ASSERT_EQ(BT_InquiryDevice(1), 0);
        Advance(2500);
        BT_PairDevice(u"I0", 0);
        // Pairing waits for the user, so the box has to be posted before YES can be sent to it.
        ASSERT_TRUE(AdvanceUntil([&] { return !Of(WM_SHOW_MESSAGE_BOX).empty(); }, 3000));
        ctl->HandleControlMSG(BT_PAIR_BOX_ID, 1, 0, nullptr); // YES
        // Both profiles are needed, hands-free for the calls and A2DP for the music tests. The
        // number is a limit, not a fixed delay.
        ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_bHfpConnected && ctl->m_bA2dpConnected; }, 10000));
        ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_storedPhonebook.GetCount() == 1; }, 3000));
        EXPECT_EQ(std::u16string(ctl->m_strConnectedDevAddr), u"00-1A-7D-DA-71-13");
        // Lets late messages of connecting run out, so that the records are empty when the test
        // proper begins.
        Advance(2000);
        ClearRecords();
    }
    // Looks for a fragment such as "sco=1" in the phone's own status text, so the audio link is
    // checked from the far side and not from the controller's fields.
    bool Status(const std::string& what) {
        std::string out;
        Phone("status", &out);
        return out.find(what) != std::string::npos;
    }
    // Counts call-state messages with exactly these parameters: (1, 1) for incoming, (1, 2)
    // dialling, (1, 3) active and (0, 0) for no call. Callers ask for at least one, since the same
    // state may be posted more than once.
    int CallStates(WPARAM w, LPARAM l) const {
        int n = 0;
        for (const Msg& m : Of(WM_PHONE_CALL_STATE))
            n += m.w == w && m.l == l;
        return n;
    }
};

} // namespace

TEST_F(BtCallsTest, AnIncomingCallRingsShowsTheStoredNameAndAnsweringRoutesTheAudioThroughTheUnit) {
    ASSERT_NO_FATAL_FAILURE(Connected());
    ASSERT_EQ(Phone("ring 0301234"), 0);
    ASSERT_TRUE(AdvanceUntil([&] { return talking->m_iCallCount == 1; }, 2000));
    Advance(200);
    EXPECT_TRUE(Got(WM_PLAY_RING, 1, 0));
    EXPECT_GE(CallStates(1, 1), 1); // each incoming record
    // The whole list is compared, so a second panel switch would fail as well as a missing one.
    EXPECT_EQ(Switches(), std::vector<DWORD>{PANEL_ID_BLUETOOTH_TALKING});
    // The ring command gave only the number; the name can only come from the entry that Connected
    // stored.
    EXPECT_EQ(std::u16string(talking->m_slots[0].name.GetText()), u"Office");
    EXPECT_EQ(std::u16string(talking->m_slots[0].number.GetText()), u"0301234");
    EXPECT_TRUE(talking->m_btnAnswer1.IsShown());
    EXPECT_FALSE(talking->m_btnKeypad.IsShown());
    // The records are not cleared before answering, so this check is what proves that the ring
    // stop found further down came from the answer.
    EXPECT_FALSE(Got(WM_PLAY_RING, 0, 0));

    // The answer key of the page: command 4/0.
    settings->SetWord(Settings::idCurPanel, PANEL_ID_BLUETOOTH_TALKING);
    talking->HandleControlMSG(IDC_TALK_ANSWER1, NOTIFY_CLICK, 0, nullptr);
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_dwCallStatus == 3; }, 2000));
    // The call status changes first; the page, the ringing and the audio get a little more time to
    // follow.
    Advance(300);
    EXPECT_GE(CallStates(1, 3), 1);
    EXPECT_TRUE(Got(WM_PLAY_RING, 0, 0));
    EXPECT_TRUE(Logged("auto unmute mic"));
    EXPECT_EQ(talking->m_slots[0].state, static_cast<DWORD>(BT_CALL_ACTIVE));
    EXPECT_TRUE(talking->m_btnKeypad.IsEnabled());
    // The call's audio link is up and the hands-free router runs it.
    EXPECT_TRUE(Status("sco=1"));
    EXPECT_EQ(ctl->m_iAudioTransferMode, 1);
    EXPECT_TRUE(BtCtx()->HasPcmPlayer());

    // The far end hangs up: the call ends, the page asks for the page before it.
    ClearRecords();
    ASSERT_EQ(Phone("hangup"), 0);
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_dwCallStatus == 0; }, 2000));
    Advance(100);
    EXPECT_GE(CallStates(0, 0), 1);
    // The stop recorded at answering was cleared, so this needs a new one: the end of an answered
    // call sends it again.
    EXPECT_TRUE(Got(WM_PLAY_RING, 0, 0));
    EXPECT_EQ(talking->m_iCallCount, 0);
    EXPECT_EQ(talking->m_slots[0].state, static_cast<DWORD>(BT_CALL_OTHER));
}

TEST_F(BtCallsTest, RejectedMissedAndOutgoingCalls) {
    ASSERT_NO_FATAL_FAILURE(Connected());
    // Rejected from the unit.
    ASSERT_EQ(Phone("ring 5550100"), 0);
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_dwCallStatus == 1; }, 2000));
    // Command 4/2 rejects a call that is still ringing here; the same command hangs up an active
    // one further down.
    ctl->OnBluetoothCommand(4, 2);
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_dwCallStatus == 0 && talking->m_iCallCount == 0; }, 2000));
    // Either route is accepted, because the rejection may reach the stack as a reject or as a
    // hang-up.
    EXPECT_TRUE(Logged("reject_call") || CountCalls("reject_call") + CountCalls("hangup_call") > 0);
    EXPECT_GE(CallStates(0, 0), 1);
    // Missed: the caller gives up; the ringing stops.
    ClearRecords();
    ASSERT_EQ(Phone("ring 5550100"), 0);
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_dwCallStatus == 1; }, 2000));
    ASSERT_EQ(Phone("hangup"), 0);
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_dwCallStatus == 0; }, 2000));
    Advance(100);
    EXPECT_TRUE(Got(WM_PLAY_RING, 0, 0));
    // Outgoing: dialled on the phone, picked up at the far end.
    ClearRecords();
    ASSERT_EQ(Phone("dial 0301234"), 0);
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_dwCallStatus == 2; }, 2000));
    Advance(100);
    EXPECT_GE(CallStates(1, 2), 1);
    // A dialled call must not ring in the unit. The ring starts of the two incoming calls were
    // cleared above, so they cannot disturb this.
    EXPECT_FALSE(Got(WM_PLAY_RING, 1, 0));
    EXPECT_EQ(std::u16string(talking->m_slots[0].stateText.GetText()), u"Dialing");
    // Here "answer" is the far end picking up, which takes the status from 2 to 3.
    ASSERT_EQ(Phone("answer"), 0);
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_dwCallStatus == 3; }, 2000));
    ctl->OnBluetoothCommand(4, 2);
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_dwCallStatus == 0; }, 2000));
}

TEST_F(BtCallsTest, TransferMuteAndTouchTonesDuringACall) {
    ASSERT_NO_FATAL_FAILURE(Connected());
    ASSERT_EQ(Phone("ring 0301234"), 0);
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_dwCallStatus == 1; }, 2000));
    ctl->OnBluetoothCommand(4, 0);
    // Status 3 alone is not enough: the hands-free button toggles, so the sound must already be on
    // the unit (mode 1) for the first click to send it to the phone.
    ASSERT_TRUE(
        AdvanceUntil([&] { return ctl->m_dwCallStatus == 3 && ctl->m_iAudioTransferMode == 1; }, 2000));
    // The sound to the phone and back.
    talking->HandleControlMSG(IDC_TALK_HANDSFREE, NOTIFY_CLICK, 0, nullptr);
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_iAudioTransferMode == 0; }, 2000));
    EXPECT_EQ(talking->m_iHandsFreeIcon, 1107);
    // With the sound on the phone the unit's microphone is not in use, so there is nothing to
    // mute.
    EXPECT_FALSE(talking->m_btnMute.IsEnabled());
    EXPECT_TRUE(Status("sco=0"));
    talking->HandleControlMSG(IDC_TALK_HANDSFREE, NOTIFY_CLICK, 0, nullptr);
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_iAudioTransferMode == 1; }, 2000));
    EXPECT_EQ(talking->m_iHandsFreeIcon, 1106);
    EXPECT_TRUE(talking->m_btnMute.IsEnabled());
    // Mute: the microphone goes off and the page shows it; again turns it back on.
    talking->HandleControlMSG(IDC_TALK_MUTE, NOTIFY_CLICK, 0, nullptr);
    ASSERT_TRUE(AdvanceUntil([&] { return !ctl->m_bMicOn; }, 2000));
    EXPECT_EQ(talking->m_iMuteIcon, 1112);
    // Muting stops only the microphone; the caller is still heard through the player.
    EXPECT_TRUE(BtCtx()->HasPcmPlayer());
    talking->HandleControlMSG(IDC_TALK_MUTE, NOTIFY_CLICK, 0, nullptr);
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_bMicOn != 0; }, 2000));
    EXPECT_EQ(talking->m_iMuteIcon, 1111);
    // Touch tones go to the stack as they are pressed.
    talking->HandleControlMSG(IDC_TALK_KEYPAD, NOTIFY_CLICK, 0, nullptr);
    // The digit ids run upwards from 1, so IDC_TALK_DTMF_1 + 4 is the 5 key. The three clicks
    // therefore show "5*0" and make three send_dtmf calls.
    for (int id : {int(IDC_TALK_DTMF_1) + 4, int(IDC_TALK_DTMF_STAR), int(IDC_TALK_DTMF_0)})
        talking->HandleControlMSG(id, NOTIFY_CLICK, 0, nullptr);
    Advance(200);
    EXPECT_EQ(CountCalls("send_dtmf"), 3);
    EXPECT_EQ(std::u16string(talking->m_strDtmf.GetText()), u"5*0");
}

TEST_F(BtCallsTest, ASecondCallWaitsIsAnsweredHoldingTheFirstAndTheCallsSwap) {
    ASSERT_NO_FATAL_FAILURE(Connected());
    ASSERT_EQ(Phone("ring 0301234"), 0);
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_dwCallStatus == 1; }, 2000));
    ctl->OnBluetoothCommand(4, 0);
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_dwCallStatus == 3; }, 2000));
    // The first call is already active, so this one is reported as waiting and takes slot 1.
    ASSERT_EQ(Phone("ring 5550100"), 0);
    ASSERT_TRUE(AdvanceUntil([&] { return talking->m_slots[1].state == BT_CALL_WAITING; }, 2000));
    EXPECT_EQ(talking->m_iCallCount, 2);
    EXPECT_EQ(talking->m_iSelectedCall, 1); // the waiting call comes forward
    EXPECT_TRUE(talking->m_btnAnswer2.IsShown());
    EXPECT_TRUE(talking->m_btnCall1.IsShown() && talking->m_btnCall2.IsShown());
    // Answer the second: the first is held.
    talking->HandleControlMSG(IDC_TALK_ANSWER2, NOTIFY_CLICK, 0, nullptr);
    ASSERT_TRUE(AdvanceUntil(
        [&] {
            return talking->m_slots[1].state == BT_CALL_ACTIVE && talking->m_slots[0].state == BT_CALL_HELD;
        },
        2000));
    // Showing the first call while the second is active swaps them (command 4/8 first).
    talking->HandleControlMSG(IDC_TALK_CALL1, NOTIFY_CLICK, 0, nullptr);
    // The selection moves at once, before the stack has confirmed the swap, so it is checked
    // without waiting.
    EXPECT_EQ(talking->m_iSelectedCall, 0);
    // The calls keep their slots and only the states change places: slot 0 goes from held to
    // active, slot 1 from active to held.
    ASSERT_TRUE(AdvanceUntil(
        [&] {
            return talking->m_slots[0].state == BT_CALL_ACTIVE && talking->m_slots[1].state == BT_CALL_HELD;
        },
        2000));
    // Hanging up the shown call with two calls ends the active one (command 4/6).
    talking->HandleControlMSG(IDC_TALK_HANGUP1, NOTIFY_CLICK, 0, nullptr);
    ASSERT_TRUE(AdvanceUntil([&] { return talking->m_iCallCount == 1; }, 2000));
    // Only one call is left, so ending it brings the status down to 0.
    ctl->OnBluetoothCommand(4, 2);
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_dwCallStatus == 0; }, 2000));
}

TEST_F(BtCallsTest, ACallEndingWhileMusicWasTheSourceAllowsPhoneMusicAgain) {
    ASSERT_NO_FATAL_FAILURE(Connected());
    ctl->OnSRCChanged(0x40002); // Bluetooth music is the source
    ASSERT_EQ(Phone("ring 0301234"), 0);
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_dwCallStatus == 1; }, 2000));
    // Phone music is switched off as soon as the call comes in, not when it is answered.
    EXPECT_TRUE(Logged("#### EnableA2DP:0 ,reason:CPanelBluetoothWrapper::OnNotifyCallCount"));
    ClearRecords();
    ctl->OnBluetoothCommand(4, 2);
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_dwCallStatus == 0; }, 2000));
    EXPECT_TRUE(Logged("#### EnableA2DP:1 ,reason:CPanelBluetoothWrapper::OnNotifyCallCount"));
    // With the radio as the source, a call's end leaves phone music silent.
    ctl->OnSRCChanged(0x30000);
    ASSERT_EQ(Phone("ring 0301234"), 0);
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_dwCallStatus == 1; }, 2000));
    ClearRecords();
    ctl->OnBluetoothCommand(4, 2);
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_dwCallStatus == 0; }, 2000));
    // Matches without the reason text, so enabling for any reason fails. It relies on ClearRecords
    // having removed the line logged after the first call.
    EXPECT_FALSE(Logged("#### EnableA2DP:1"));
}

TEST_F(BtCallsTest, PhoneMusicTakesTheSourceOnAMirroringPageAndGivesItBackWhenItStopsSoon) {
    ASSERT_NO_FATAL_FAILURE(Connected());
    settings->SetWord(Settings::idCurPanel, 0xBFFFF);
    settings->SetWord(Settings::idCurSRC, 0x20000);
    // Marks the other source as playing, so there is something for phone music to take over from
    // and remember.
    srcPlaying = 1;
    ASSERT_EQ(Phone("music play"), 0);
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_bA2dpVolumeOn != 0; }, 3000));
    EXPECT_EQ(ctl->m_idPrevSource, 0x20000u);
    EXPECT_TRUE(Got(WM_SWITCH_MEDIA_CLASS_SRC, 0xBFFFF, 0));
    ClearRecords();
    // Five seconds of music still count as stopping soon, so the source goes back below.
    plat::AdvanceClock(5000);
    ASSERT_EQ(Phone("music pause"), 0);
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_iA2dpStreamState == 0; }, 3000));
    Advance(100);
    EXPECT_TRUE(Got(WM_SWITCH_MEDIA_CLASS_SRC, 0x20000, 0));
    // Zero means that no source is remembered; once given back, it must not be restored a second
    // time.
    EXPECT_EQ(ctl->m_idPrevSource, 0u);
}

TEST_F(BtCallsTest, OnTheMusicPageTheOtherSourceIsRememberedButNotGivenBack) {
    ASSERT_NO_FATAL_FAILURE(Connected());
    settings->SetWord(Settings::idCurPanel, 0x40002);
    settings->SetWord(Settings::idCurSRC, 0x30000);
    srcPlaying = 1;
    ASSERT_EQ(Phone("music play"), 0);
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_bA2dpVolumeOn != 0; }, 3000));
    EXPECT_EQ(ctl->m_idPrevSource, 0x30000u);
    EXPECT_TRUE(Got(WM_SWITCH_MEDIA_CLASS_SRC, 0x40002, 0));
    ClearRecords();
    ASSERT_EQ(Phone("music pause"), 0);
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_iA2dpStreamState == 0; }, 3000));
    Advance(100);
    // The short Advance above gives such a message time to appear, so its absence means something.
    // On the music page the pause alone does not bring back 0x30000.
    EXPECT_FALSE(Got(WM_SWITCH_MEDIA_CLASS_SRC, 0x30000, 0));
    EXPECT_TRUE(ctl->m_bA2dpVolumeOn); // not cleared by the stream stopping
}

TEST_F(BtCallsTest, SteeringWheelCallKeysAnswerMoveTheSoundAndHangUp) {
    ASSERT_NO_FATAL_FAILURE(Connected());
    ASSERT_EQ(Phone("ring 0301234"), 0);
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_dwCallStatus == 1; }, 2000));
    // The key is reported as handled although it does nothing yet: the status is still 1
    // afterwards.
    EXPECT_TRUE(ctl->OnKey(625, 8)); // acts on the release only
    Advance(200);
    EXPECT_EQ(ctl->m_dwCallStatus, 1u);
    // What 625 does depends on the call status: at 1 it answers, at 3 it hangs up, as the last
    // press below shows.
    ctl->OnKey(625, 1); // incoming: answer
    ASSERT_TRUE(
        AdvanceUntil([&] { return ctl->m_dwCallStatus == 3 && ctl->m_iAudioTransferMode == 1; }, 2000));
    // 627 toggles like the hands-free button on the page, so the mode must have settled before the
    // next press.
    ctl->OnKey(627, 1); // the sound to the phone
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_iAudioTransferMode == 0; }, 2000));
    ctl->OnKey(627, 1); // and back
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_iAudioTransferMode == 1; }, 2000));
    ctl->OnKey(625, 1); // active: hang up
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_dwCallStatus == 0; }, 2000));
    // 626 hangs up whatever the call, 624 answers.
    ASSERT_EQ(Phone("ring 5550100"), 0);
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_dwCallStatus == 1; }, 2000));
    ctl->OnKey(624, 1);
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_dwCallStatus == 3; }, 2000));
    ctl->OnKey(626, 1);
    ASSERT_TRUE(AdvanceUntil([&] { return ctl->m_dwCallStatus == 0; }, 2000));
}

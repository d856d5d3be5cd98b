// The audio page and the equaliser: what each control asks of the codec, the volume handler and the
// settings record, the MCU echoes, the call lock, the presets and the user curve, the carousel by
// touch, and the stored preset restored at start (a damaged one included).
#include <cmath>

#include "core/GUI_Quorel.h"
#include "core/SettingsStore.h"
#include "settings/PanelSettingAudio.h"
#include "settings/PanelSettingAudioEQ.h"
#include "settings/tests/SettingPageFixtures.h"

using namespace settingstest;

namespace {

// Gives each test an audio page that was initialised from known stored values and has a recording
// codec attached, so a test can send a notice and then compare the codec calls, the volume
// commands, the clicks and the record.
class AudioPageTest : public SettingPageTest {
  protected:
    void SetUp() override {
        SettingPageTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it is checked here
        // before the fixture is used.
        if (HasFatalFailure()) return;
        // The three volumes differ, so a slider tied to the wrong word shows up. They are written
        // before Init because the page takes its start values there.
        m_settings->SetWord(Settings::dwVolMedia, 12);
        m_settings->SetWord(Settings::dwVolBluetooth, 14);
        m_settings->SetWord(Settings::dwVolGPS, 16);
        m_settings->SetWord(Settings::bKeyBeep, 1);
        Init(m_page, 2);
        m_page.SetAudioCodec(&m_codec);
    }
    // Hands the page a notice as if the control had sent it; the control itself is not moved.
    void Control(int id, int code, int wPara) {
        Later();
        m_page.HandleControlMSG(id, code, wPara, nullptr);
    }
    CRecordingCodec m_codec;
    CPanelSettingAudio m_page;
};

// A stored key beep of 1 shows as 10, the on position of a switch. Loudness and subwoofer have
// nothing stored in this fixture and start at 0.
TEST_F(AudioPageTest, StartsFromTheStoredVolumesAndKeyBeep) {
    EXPECT_EQ(m_page.Volume(0).GetValue(), 12);
    EXPECT_EQ(m_page.Volume(1).GetValue(), 14);
    EXPECT_EQ(m_page.Volume(2).GetValue(), 16);
    EXPECT_EQ(m_page.KeyBeep().GetValue(), 10);
    EXPECT_EQ(m_page.Loudness().GetValue(), 0);
    EXPECT_EQ(m_page.Subwoofer().GetValue(), 0);
    EXPECT_EQ(std::u16string(m_page.PadCaption()), u"0/0");
}

// Sends one notice per row and compares everything it caused, the empty lists included: a tone
// control must not reach the volume handler, nor a volume slider the codec. The last two rows, a
// click from the pad and an unknown id, must cause nothing at all.
TEST_F(AudioPageTest, EachControlReachesTheCodecTheVolumeHandlerOrTheRecord) {
    struct Row {
        int id, code, wPara;
        std::vector<std::string> codec;
        std::vector<Command> volume;
        int clicks;
    };
    // The pad packs balance into the high word and fade into the low one, and the codec gets each
    // plus 7: -7 and 7 become balfad(0,14), 3 and -2 become balfad(10,5). The mask keeps the sign
    // bits of a negative fade out of the balance. For the subwoofer 0x10E arrives as 0x0E = 14,
    // without the bit above the low byte.
    const Row rows[] = {
        {IDC_AUDIO_LOUDNESS, NOTIFY_VALUE_CHANGED, 10, {"loudness(1)"}, {}, 1},
        {IDC_AUDIO_LOUDNESS, NOTIFY_VALUE_CHANGED, 0, {"loudness(0)"}, {}, 1},
        {IDC_AUDIO_SUBWOOFER, NOTIFY_VALUE_CHANGED, 9, {"subwoofer(9)"}, {}, 1},
        {IDC_AUDIO_SUBWOOFER, NOTIFY_VALUE_CHANGED, 0x10E, {"subwoofer(14)"}, {}, 1},
        {IDC_AUDIO_VOL_MEDIA, NOTIFY_VALUE_CHANGED, 20, {}, {{0, 20}}, 1},
        {IDC_AUDIO_VOL_PHONE, NOTIFY_VALUE_CHANGED, 3, {}, {{1, 3}}, 1},
        {IDC_AUDIO_VOL_GPS, NOTIFY_VALUE_CHANGED, 32, {}, {{2, 32}}, 1},
        {IDC_AUDIO_BALANCE_FADER,
         NOTIFY_VALUE_CHANGED,
         int((DWORD(-7) << 16) | (7 & 0xFFFF)),
         {"balfad(0,14)"},
         {},
         1},
        {IDC_AUDIO_BALANCE_FADER,
         NOTIFY_VALUE_CHANGED,
         int((3u << 16) | (DWORD(-2) & 0xFFFF)),
         {"balfad(10,5)"},
         {},
         1},
        {IDC_AUDIO_BALANCE_FADER, NOTIFY_CLICK, 0, {}, {}, 0},
        {4242, NOTIFY_CLICK, 1, {}, {}, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.id << "/" << r.wPara);
        // The volume commands pile up in the shared UI record, so they are emptied for each row.
        Ui().volume.clear();
        Control(r.id, r.code, r.wPara);
        EXPECT_EQ(m_codec.Take(), r.codec);
        EXPECT_EQ(Ui().volume, r.volume);
        EXPECT_EQ(Clicks(), r.clicks);
    }
    // Accepted volumes are kept as they come.
    EXPECT_EQ(m_settings->GetInt(Settings::dwVolMedia), 20);
    // The record holds the last volume each row sent, in place of the 14 and 16 written by SetUp.
    EXPECT_EQ(m_settings->GetInt(Settings::dwVolBluetooth), 3);
    EXPECT_EQ(m_settings->GetInt(Settings::dwVolGPS), 32);
    // Loudness and subwoofer live in the MCU, not in the record.
    EXPECT_EQ(m_settings->GetInt(Settings::bAudioLondness), 0);
    EXPECT_EQ(m_settings->GetInt(Settings::iSubWooferVal), 0);
}

// The handler is still asked for 25, but its refusal must leave the stored 12 untouched and bring
// the slider back from 25 to it.
TEST_F(AudioPageTest, ARefusedVolumePutsTheSliderBackToTheStoredValue) {
    Ui().acceptVolume = 0;
    m_page.Volume(0).SetValue(25, FALSE); // as a drag moves it, then notifies
    Control(IDC_AUDIO_VOL_MEDIA, NOTIFY_VALUE_CHANGED, 25);
    EXPECT_EQ(Ui().volume, (std::vector<Command>{{0, 25}}));
    EXPECT_EQ(m_page.Volume(0).GetValue(), 12);
    EXPECT_EQ(m_settings->GetInt(Settings::dwVolMedia), 12);
}

// The order inside the page matters: the new setting takes effect before the click is sounded.
// Switching off is therefore silent already, and switching on is heard.
TEST_F(AudioPageTest, KeyBeepOffSilencesItsOwnClickAndEveryLaterOne) {
    // A global that other tests change too, so the test sets its own starting value.
    g_bKeyBeep = 1;
    Control(IDC_AUDIO_KEY_BEEP, NOTIFY_VALUE_CHANGED, 0);
    EXPECT_EQ(m_settings->GetInt(Settings::bKeyBeep), 0);
    EXPECT_EQ(g_bKeyBeep, 0);
    EXPECT_EQ(Clicks(), 0);
    Control(IDC_AUDIO_LOUDNESS, NOTIFY_VALUE_CHANGED, 10);
    EXPECT_EQ(Clicks(), 0);
    Control(IDC_AUDIO_KEY_BEEP, NOTIFY_VALUE_CHANGED, 10);
    EXPECT_EQ(g_bKeyBeep, 1);
    EXPECT_EQ(Clicks(), 1);
}

// The low word 0x1B of the target is 27, the page number EQPageTest initialises the equaliser
// with.
TEST_F(AudioPageTest, TheEqualiserButtonOpensTheEqualiserAsTheAudioPage) {
    Control(IDC_AUDIO_EQ, NOTIFY_CLICK, 0);
    EXPECT_EQ(Switches(), (std::vector<hometest::Switch>{kToSettings(0x1001B)}));
}

// The codec is optional: three notices give three clicks, no call reaches the detached codec, and
// the page must not use the null pointer.
TEST_F(AudioPageTest, WithoutACodecTheToneControlsSendNothingButStillClick) {
    m_page.SetAudioCodec(nullptr);
    Control(IDC_AUDIO_LOUDNESS, NOTIFY_VALUE_CHANGED, 10);
    Control(IDC_AUDIO_SUBWOOFER, NOTIFY_VALUE_CHANGED, 3);
    Control(IDC_AUDIO_BALANCE_FADER, NOTIFY_VALUE_CHANGED, 0x10001);
    EXPECT_TRUE(m_codec.Take().empty());
    EXPECT_EQ(Clicks(), 3);
}

// The caption shows what the codec accepted, the pad where the finger put it, so after a refusal
// the two differ: the pad is at 2/2 while the caption still reads -3/5.
TEST_F(AudioPageTest, ThePadCaptionFollowsThePadOnlyWhenTheCodecTookTheChange) {
    // TRUE makes the pad notify the page; -3 and 5 go out as -3 + 7 = 4 and 5 + 7 = 12.
    m_page.Pad().SetValue(-3, 5, TRUE);
    EXPECT_EQ(m_codec.Take(), (std::vector<std::string>{"balfad(4,12)"}));
    EXPECT_EQ(std::u16string(m_page.PadCaption()), u"-3/5");
    // A result of 0 makes the recording codec refuse the next change.
    m_codec.balFadResult = 0;
    Later();
    m_page.Pad().SetValue(2, 2, TRUE);
    EXPECT_EQ(std::u16string(m_page.PadCaption()), u"-3/5");
    EXPECT_EQ(m_page.Pad().GetBalance(), 2);
    // The pad's range is -7..7 on both axes.
    m_page.Pad().SetValue(-10, 10, FALSE);
    EXPECT_EQ(m_page.Pad().GetBalance(), -7);
    EXPECT_EQ(m_page.Pad().GetFade(), 7);
}

// Command 0 stands for the whole status package, 0x10000 with an id for a single status. The
// package sets all the controls, and a single status is followed for subwoofer and loudness only.
TEST_F(AudioPageTest, TheMcuStatusPackageAndSingleStatusesMoveTheControls) {
    CCommanderEx mcu;
    mcu.m_status[MCU_AUDIO_SUBWOOFER] = 11;
    mcu.m_status[MCU_AUDIO_LOUDNESS] = 1;
    mcu.m_status[MCU_AUDIO_BALANCE] = 2;
    // The MCU counts balance and fader from 0 to 14 with 7 as the middle, so 2 and 12 show as 2 -
    // 7 = -5 and 12 - 7 = 5. Loudness 1 becomes the switch value 10.
    mcu.m_status[MCU_AUDIO_FADER] = 12;
    m_page.OnMCUCmd(0, &mcu);
    EXPECT_EQ(m_page.Subwoofer().GetValue(), 11);
    EXPECT_EQ(m_page.Loudness().GetValue(), 10);
    EXPECT_EQ(m_page.Pad().GetBalance(), -5);
    EXPECT_EQ(m_page.Pad().GetFade(), 5);
    EXPECT_EQ(std::u16string(m_page.PadCaption()), u"-5/5");
    EXPECT_EQ(m_codec.Take(), (std::vector<std::string>{"loudness(1)"})) << "the package re-applies loudness";

    // Balance and fade alone do not move the pad; subwoofer and loudness do.
    mcu.m_status[MCU_AUDIO_BALANCE] = 14;
    mcu.m_status[MCU_AUDIO_FADER] = 0;
    mcu.m_status[MCU_AUDIO_SUBWOOFER] = 4;
    mcu.m_status[MCU_AUDIO_LOUDNESS] = 0;
    for (UINT id : {MCU_AUDIO_BALANCE, MCU_AUDIO_FADER, MCU_AUDIO_SUBWOOFER, MCU_AUDIO_LOUDNESS})
        m_page.OnMCUCmd(0x10000 | id, &mcu);
    // Had the single statuses been followed, the pad would now stand at 14 - 7 = 7 and 0 - 7 = -7.
    EXPECT_EQ(m_page.Pad().GetBalance(), -5);
    EXPECT_EQ(m_page.Pad().GetFade(), 5);
    EXPECT_EQ(m_page.Subwoofer().GetValue(), 4);
    EXPECT_EQ(m_page.Loudness().GetValue(), 0);
    // Unlike the package, the single loudness status is only shown and not sent on to the codec.
    EXPECT_TRUE(m_codec.Take().empty());
    m_page.OnMCUCmd(0, nullptr); // no link: nothing
}

// The call lock covers the display of loudness, not its way to the codec: the switch stays at 0
// although loudness(1) is sent. Subwoofer and pad follow the package as usual, the balance as 9 -
// 7 = 2.
TEST_F(AudioPageTest, DuringACallThePackageLeavesLoudnessAloneButStillReappliesIt) {
    CCommanderEx mcu;
    mcu.m_status[MCU_AUDIO_LOUDNESS] = 1;
    mcu.m_status[MCU_AUDIO_SUBWOOFER] = 6;
    mcu.m_status[MCU_AUDIO_BALANCE] = 9;
    mcu.m_status[MCU_AUDIO_FADER] = 7;
    m_page.OnPhoneCallState(TRUE, 0);
    m_page.OnMCUCmd(0, &mcu);
    EXPECT_EQ(m_page.Loudness().GetValue(), 0);
    EXPECT_EQ(m_page.Subwoofer().GetValue(), 6);
    EXPECT_EQ(m_page.Pad().GetBalance(), 2);
    EXPECT_EQ(m_codec.Take(), (std::vector<std::string>{"loudness(1)"}));
    // The single status is held back from the switch during the call as well.
    m_page.OnMCUCmd(0x10000 | MCU_AUDIO_LOUDNESS, &mcu);
    EXPECT_EQ(m_page.Loudness().GetValue(), 0);
}

// The same package is sent twice, once with the finger down and once after it is lifted, so the
// touch alone explains the difference. Status 0 would mean -7.
TEST_F(AudioPageTest, TheFingerOnThePadKeepsTheMcuEchoesOff) {
    CCommanderEx mcu;
    mcu.m_status[MCU_AUDIO_BALANCE] = 0;
    mcu.m_status[MCU_AUDIO_FADER] = 0;
    RECT rc = m_page.Pad().GetScreenRect();
    // Touching the exact middle leaves the pad at 0, so any other balance could come only from the
    // MCU.
    const POINT centre{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    m_page.Pad().OnTouchDown(centre);
    m_page.OnMCUCmd(0, &mcu);
    EXPECT_EQ(m_page.Pad().GetBalance(), 0) << "held";
    m_page.Pad().OnTouchUp(centre);
    m_page.OnMCUCmd(0, &mcu);
    EXPECT_EQ(m_page.Pad().GetBalance(), -7);
}

// The phone volume, the key beep and the pad stay usable during a call; what was greyed must come
// back when it ends.
TEST_F(AudioPageTest, ACallGreysTheSoundControlsButNotKeyBeepPhoneOrPad) {
    plat::LogCapture log;
    m_page.OnPhoneCallState(TRUE, 2);
    EXPECT_TRUE(log.Contains("MSG:[CPanelSettingAudio::OnPhoneCallState]: m_bPhoneCallActive 1"));
    EXPECT_FALSE(m_page.Loudness().IsEnabled());
    EXPECT_FALSE(m_page.Subwoofer().IsEnabled());
    EXPECT_FALSE(m_page.Volume(0).IsEnabled());
    EXPECT_FALSE(m_page.Volume(2).IsEnabled());
    EXPECT_FALSE(m_page.EQButton().IsEnabled());
    EXPECT_TRUE(m_page.KeyBeep().IsEnabled());
    EXPECT_TRUE(m_page.Volume(1).IsEnabled());
    EXPECT_TRUE(m_page.Pad().IsEnabled());
    m_page.OnPhoneCallState(FALSE, 0);
    EXPECT_TRUE(m_page.Loudness().IsEnabled());
    EXPECT_TRUE(m_page.EQButton().IsEnabled());
}

// German and Persian rows expect the English names; Turkish has its own. Preset 1 is the user
// curve.
TEST_F(AudioPageTest, TheEqualiserButtonShowsThePresetInForceInEnglishOrTurkish) {
    struct Row {
        int language, type;
        std::u16string name;
    };
    const Row rows[] = {{LANGUAGE_ENGLISH, 0, u"Close"},    {LANGUAGE_ENGLISH, 2, u"Pop"},
                        {LANGUAGE_GERMAN, 4, u"Classical"}, {LANGUAGE_PERSIAN, 8, u"Country"},
                        {LANGUAGE_TURKISH, 0, u"Kapalı"},   {LANGUAGE_TURKISH, 8, u"Yerel"},
                        {LANGUAGE_ENGLISH, 1, u"User"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        m_settings->SetWord(Settings::idLanguage, DWORD(r.language));
        g_dwLanguageBase = DWORD(r.language) * 1000;
        m_settings->SetWord(Settings::iEQType, DWORD(r.type));
        // Nothing tells the page that the record changed, so a frame must run before the caption
        // is read.
        Frame(m_page);
        EXPECT_EQ(std::u16string(m_page.EQButton().GetCaption()), r.name);
    }
    // The base is a global that outlives this test, so it goes back to 0.
    g_dwLanguageBase = 0;
    m_settings->SetWord(Settings::iEQType, 77); // damaged: no name, no crash
    Frame(m_page);
}

// The notice reports a volume already in force: the slider moves to 30, but nothing is asked of
// the handler and the record keeps its 14. Index 3 lies past the sliders 0 to 2 and must be
// ignored.
TEST_F(AudioPageTest, TheVolumeNoticeSetsItsSliderWithoutAskingAgain) {
    m_page.SetVolumeSlider(1, 30);
    m_page.SetVolumeSlider(3, 1);
    EXPECT_EQ(m_page.Volume(1).GetValue(), 30);
    EXPECT_TRUE(Ui().volume.empty());
    EXPECT_EQ(m_settings->GetInt(Settings::dwVolBluetooth), 14);
}

// ---- the equaliser ---------------------------------------------------------------------------------

class EQPageTest : public SettingPageTest {
  protected:
    // No codec is attached here, because some tests need the page without one; the others call
    // WithCodec.
    void SetUp() override {
        SettingPageTest::SetUp();
        if (HasFatalFailure()) return;
        Init(m_page, 27);
    }
    // Attaches a codec that is ready, then takes away the calls recorded so far, so that a test
    // counts only its own.
    void WithCodec() {
        m_page.SetAudioCodec(&m_codec);
        m_codec.IniCodec();
        m_codec.Take();
    }
    // Frames until the carousel rests.
    void Settle() {
        // The limit of 200 frames makes a carousel that never rests fail the test's checks instead
        // of hanging it. Waiting for the apply flag too matters when a tap leaves the offset
        // unchanged.
        for (int i = 0;
             i < 200 && (m_page.CurrentOffset() != m_page.TargetOffset() || m_page.IsApplyOnRest()); ++i)
            Frame(m_page);
    }
    // Page coordinates to the screen (the page sits 93 px right of the centre).
    static POINT Screen(float x, float y) { return POINT{LONG(400 + 93 + x), LONG(240 - y)}; }
    // A press of 50 ms without a move, the shortest way to choose a preset.
    void Tap(LONG x, LONG y) {
        Later();
        m_page.OnTouchDown({x, y});
        plat::AdvanceClock(50);
        m_page.OnTouchUp({x, y});
    }
    // Moves in two steps, half way and then all the way, within one touch. The default y of 430
    // lies in the carousel's strip at the bottom.
    void Drag(LONG x0, LONG dx, LONG y = 430) {
        Later();
        m_page.OnTouchDown({x0, y});
        plat::AdvanceClock(20);
        m_page.OnTouchMove({x0 + dx / 2, y});
        m_page.OnTouchMove({x0 + dx, y});
        m_page.OnTouchUp({x0 + dx, y});
    }
    // Checks a full preset: ten bands sent in order with the table's gain and q, and the sliders
    // at the table's positions. The size is asserted first because the loop indexes the recorded
    // bands; a failure there leaves only this helper and the calling test goes on.
    void ExpectBands(int preset) {
        ASSERT_EQ(m_codec.eq.size(), 10u);
        for (int k = 0; k < 10; ++k) {
            EXPECT_EQ(m_codec.eq[k].band, k);
            EXPECT_FLOAT_EQ(m_codec.eq[k].gain, kEQPresetGain[preset][k]) << k;
            EXPECT_FLOAT_EQ(m_codec.eq[k].q, kEQPresetQ[preset][k]) << k;
            EXPECT_EQ(m_page.Band(k).GetValue(), kEQPresetPosition[preset][k]) << k;
        }
    }
    CRecordingCodec m_codec;
    CPanelSettingAudioEQ m_page;
};

// One preset makes eleven codec calls: the preset call first and then the ten bands.
TEST_F(EQPageTest, APresetSendsItsTenBandsAndShowsItsCurve) {
    WithCodec();
    struct Row {
        int preset;
        int band;
        float gain, q;
        int position;
    };
    // A few bands written out: the gain sent is not always that of the position shown.
    const Row rows[] = {{2, 5, -4, 0.707f, 3}, {2, 0, 0, 1.414f, 7}, {4, 2, 2.5f, 1, 10},
                        {5, 9, 0, 4, 7},       {5, 6, 7, 1, 14},     {7, 5, 0, 2.5f, 7},
                        {6, 9, 8, 0.5f, 13},   {8, 3, -6, 1, 1},     {0, 4, 0, 1, 7}};
    // The rows hold literal numbers because ExpectBands compares with the tables only and would
    // not notice a wrong table entry.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.preset);
        plat::LogCapture log;
        m_page.SetEQType(r.preset);
        EXPECT_TRUE(log.Contains("CPanelSettingAudioEQ::SetEQType  " + std::to_string(r.preset)));
        EXPECT_EQ(m_settings->GetInt(Settings::iEQType), r.preset);
        ASSERT_EQ(m_codec.calls.size(), 11u);
        EXPECT_EQ(m_codec.calls[0], "preset");
        EXPECT_FLOAT_EQ(m_codec.eq[r.band].gain, r.gain);
        EXPECT_FLOAT_EQ(m_codec.eq[r.band].q, r.q);
        EXPECT_EQ(m_page.Band(r.band).GetValue(), r.position);
        ExpectBands(r.preset);
        m_codec.Take();
    }
}

// Touching one band turns the preset in force into the user curve. The page's working curve takes
// over Pop's positions with the one change, while the record gets only the byte of the moved band.
TEST_F(EQPageTest, MovingABandMakesTheCurveUserAndSendsOnlyThatBand) {
    WithCodec();
    // Every byte starts at 7, so one that was written without need can be told from the rest.
    for (int k = 0; k < 10; ++k)
        m_settings->SetByte(Settings::kGEQByte + k, 7);
    m_page.SetEQType(2); // Pop
    m_codec.Take();
    Later();
    m_page.HandleControlMSG(IDC_EQ_BAND_FIRST + 5, NOTIFY_VALUE_CHANGED, 12, nullptr); // 1K to 6.5 dB
    // Type 1 is User, which rests at offset 480 - 1 * 120 = 360.
    EXPECT_EQ(m_settings->GetInt(Settings::iEQType), 1);
    EXPECT_EQ(m_page.TargetOffset(), 360) << "the carousel glides to User";
    ASSERT_EQ(m_codec.eq.size(), 1u);
    EXPECT_EQ(m_codec.eq[0].band, 5);
    EXPECT_FLOAT_EQ(m_codec.eq[0].gain, 6.5f);
    EXPECT_FLOAT_EQ(m_codec.eq[0].q, 1.0f);
    EXPECT_EQ(Clicks(), 1);
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(m_page.Band(k).GetValue(), k == 5 ? 12 : kEQPresetPosition[2][k])
            << "Pop's curve stays shown";
        EXPECT_EQ(m_settings->GetByte(Settings::kGEQByte + k), k == 5 ? 12 : 7)
            << "only the moved band is kept";
        EXPECT_EQ(m_page.UserPosition(k), k == 5 ? 12 : kEQPresetPosition[2][k]);
    }
    // Out-of-range positions from a damaged notice are refused.
    m_page.HandleControlMSG(IDC_EQ_BAND_FIRST + 1, NOTIFY_VALUE_CHANGED, 15, nullptr);
    m_page.HandleControlMSG(IDC_EQ_BAND_FIRST + 1, NOTIFY_VALUE_CHANGED, -1, nullptr);
    EXPECT_TRUE(m_codec.eq.size() == 1u);
}

// Drags the first band up to position 14 and then down to 0, the two ends of the gain table, 9 and
// -9 dB.
TEST_F(EQPageTest, TheUserCurveByTouchReachesBothEndsOfTheGainTable) {
    WithCodec();
    CSliderGL& band = m_page.Band(0);
    struct Row {
        LONG dy; // screen pixels, down positive
        int position;
        float gain;
    };
    for (const Row& r : {Row{-200, 14, 9.0f}, Row{+200, 0, -9.0f}}) {
        SCOPED_TRACE(r.dy);
        m_codec.Take();
        // The start is worked out from the current value, so the second row takes hold of the
        // thumb at the top, where the first row left it.
        const POINT start = Screen(band.GetPosX() + band.ThumbPosFor(band.GetValue()).x,
                                   band.GetPosY() + band.ThumbPosFor(band.GetValue()).y);
        Later();
        m_page.OnTouchDown(start);
        m_page.OnTouchMove({start.x, start.y + r.dy / 2});
        m_page.OnTouchMove({start.x, start.y + r.dy});
        m_page.OnTouchUp({start.x, start.y + r.dy});
        EXPECT_EQ(band.GetValue(), r.position);
        ASSERT_FALSE(m_codec.eq.empty());
        // A drag may send several values on its way, so only the last one is compared.
        EXPECT_EQ(m_codec.eq.back().band, 0);
        EXPECT_FLOAT_EQ(m_codec.eq.back().gain, r.gain);
        EXPECT_EQ(m_settings->GetByte(Settings::kGEQByte), r.position);
    }
}

// The page starts on preset 0 at offset 480 and the presets stand 120 apart, so the second to the
// right needs 480 - 240 = 240.
TEST_F(EQPageTest, TappingAPresetBringsItToTheMiddleAndAppliesItAtRest) {
    WithCodec();
    // Two right of the middle: 240 px right of the page centre, in the bottom strip.
    Tap(400 + 93 + 240, 430);
    EXPECT_EQ(m_page.TargetOffset(), 240);
    EXPECT_TRUE(m_codec.eq.empty()) << "applied only at rest";
    Settle();
    EXPECT_EQ(m_settings->GetInt(Settings::iEQType), 2);
    ExpectBands(2);
    // A tap on the preset in the middle applies it anew.
    m_codec.Take();
    // The offset does not change here, so the bands can come only from the tap itself; the earlier
    // ones were taken away above.
    Tap(400 + 93, 430);
    Settle();
    ExpectBands(2);
}

// The target is the multiple of 120 nearest to start plus drag, held within -480 and 480. So 240 +
// 61 = 301 goes on to 360, 240 + 60 = 300 is just half way and falls back to 240, and 0 + 500
// stops at 480.
TEST_F(EQPageTest, CarouselDragsSnapToPresetsAndStopAtTheEnds) {
    WithCodec();
    struct Row {
        int start, drag, target;
    };
    const Row rows[] = {
        {240, 61, 360}, {240, 60, 240},  {240, -61, 120}, {-240, -61, -360},
        {0, 500, 480},  {0, -700, -480}, {480, 300, 480},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.start << " " << r.drag);
        m_page.SetCarouselTarget(r.start, FALSE);
        // The start side depends on the direction, so that the longest drags, 500 right and 700
        // left, stay between x 50 and 750.
        Drag(r.drag > 0 ? 250 : 750, r.drag);
        EXPECT_EQ(m_page.TargetOffset(), r.target);
        // A tap at most 500 ms after the drag's last move is its end, not a choice.
        Tap(400 + 93 + 240, 430);
        EXPECT_EQ(m_page.TargetOffset(), r.target);
        Settle();
        // Turns the offset back into the preset number: 360 gives 1, -480 gives 8.
        EXPECT_EQ(m_settings->GetInt(Settings::iEQType), (480 - r.target) / 120);
        // Lets the 500 ms after the drag run out before the next row begins.
        plat::AdvanceClock(600);
    }
}

// The first point has the strip's height but lies on the column at the left; the second is clear
// of the column but above the strip. The carousel must stay at 480, preset 0.
TEST_F(EQPageTest, TouchesOutsideTheStripOrOnTheColumnLeaveTheCarouselAlone) {
    WithCodec();
    for (POINT p : {POINT{150, 430}, POINT{600, 300}}) {
        Tap(p.x, p.y);
        Settle();
        EXPECT_EQ(m_page.TargetOffset(), 480);
        EXPECT_TRUE(m_codec.eq.empty());
    }
    EXPECT_EQ(Clicks(), 0);
}

// The preset is stored after Init and still gets used, so it is read when the timer restores it
// and not while the page is set up.
TEST_F(EQPageTest, TheStoredPresetReachesTheCodecOnceItIsReady) {
    m_settings->SetWord(Settings::iEQType, 5);
    // No codec, then a codec not yet initialised: the timer keeps asking.
    for (int i = 0; i < 2; ++i) {
        // The first round runs without a codec; it is attached at the end of that round, so the
        // second one meets a codec that is not ready.
        plat::AdvanceClock(kRestoreGEQPeriodMs);
        plattest::DrainMessages(true);
        if (i == 0) m_page.SetAudioCodec(&m_codec);
    }
    EXPECT_TRUE(m_codec.eq.empty());
    m_codec.IniCodec();
    plat::LogCapture log;
    plat::AdvanceClock(kRestoreGEQPeriodMs);
    plattest::DrainMessages(true);
    EXPECT_TRUE(log.Contains("MSG:[CPanelSettingAudioEQ::RestoreGEQSetting]: iEQType[5]"));
    ExpectBands(5);
    EXPECT_EQ(m_page.TargetOffset(), 480 - 5 * 120);
    // Once only.
    m_codec.Take();
    // Three more periods show that the restore has stopped and would not overwrite a later choice.
    plat::AdvanceClock(3 * kRestoreGEQPeriodMs);
    plattest::DrainMessages(true);
    EXPECT_TRUE(m_codec.eq.empty());
}

// The stored word is read as signed: 0xFFFFFFFF is -1 and 0x80000000 is the lowest int, so both go
// to 0, while 9 and 77 go to 8, the last preset. The value used is also written back to the
// record.
TEST_F(EQPageTest, ADamagedStoredPresetIsClampedWithALogLine) {
    struct Row {
        DWORD stored;
        int used;
    };
    for (const Row& r : {Row{9, 8}, Row{77, 8}, Row{0xFFFFFFFF, 0}, Row{0x80000000, 0}}) {
        SCOPED_TRACE(r.stored);
        m_settings->SetWord(Settings::iEQType, r.stored);
        m_page.SetAudioCodec(&m_codec);
        m_codec.IniCodec();
        m_codec.Take();
        plat::LogCapture log;
        // Called directly rather than through the timer, so each row restores anew on the same
        // page.
        ASSERT_TRUE(m_page.RestoreGEQSetting());
        EXPECT_TRUE(log.Contains("stored iEQType " + std::to_string(int(r.stored)) +
                                 " is out of range, using " + std::to_string(r.used)));
        EXPECT_EQ(m_settings->GetInt(Settings::iEQType), r.used);
        ExpectBands(r.used);
        EXPECT_EQ(m_page.TargetOffset(), 480 - 120 * r.used);
    }
}

// Position 7 is the middle of 0 to 14 and stands for 0 dB. Only the damaged byte is replaced; its
// neighbours keep their values.
TEST_F(EQPageTest, DamagedUserBytesStartAtZeroDecibels) {
    for (int k = 0; k < 10; ++k)
        m_settings->SetByte(Settings::kGEQByte + k, BYTE(k == 3 ? 200 : k));
    // A second page is needed because the fixture's page was initialised before these bytes were
    // written.
    CPanelSettingAudioEQ page;
    Init(page, 27);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(page.UserPosition(k), k == 3 ? 7 : k) << k;
        EXPECT_FLOAT_EQ(page.UserGain(k), kEQPositionGain[k == 3 ? 7 : k]) << k;
    }
}

// The first argument of OnEnterPanel tells whether the audio page opened the equaliser. With 1,
// closing switches to page 2, the audio page's number in its fixture, and clears the mark; with 0
// it goes back to the page before.
TEST_F(EQPageTest, CloseReturnsToTheAudioPageOrThePreviousPage) {
    m_page.OnEnterPanel(1, 0, nullptr);
    EXPECT_TRUE(m_page.IsEnteredFromAudio());
    Later();
    m_page.HandleControlMSG(IDC_EQ_CLOSE, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ(Switches(), (std::vector<hometest::Switch>{{UI_CLASS_SETTING, 0xFFFF, 0, 2, nullptr, 0}}));
    EXPECT_FALSE(m_page.IsEnteredFromAudio());
    m_page.OnEnterPanel(0, 0, nullptr);
    Later();
    m_page.HandleControlMSG(IDC_EQ_CLOSE, NOTIFY_CLICK, 0, nullptr);
    // No switch is asked for here; the way back is counted by returnsToPrevious instead.
    EXPECT_TRUE(Switches().empty());
    EXPECT_EQ(Clicks(), 2);
    // The return is carried out only once the messages are run, so it is checked after this.
    plattest::DrainMessages(true);
    EXPECT_EQ(Ui().returnsToPrevious, 1);
}

} // namespace

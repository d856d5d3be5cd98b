// The password page: right and wrong codes, the rest after wrong codes, the verified state and its
// revocation, the answer to the requesting page through the settings screen, the code as a setting
// of the unit, and the page's pictures.
#include <memory>
#include <string>

#include "core/RegistryKey.h"
#include "gl/tests/RefImages.h"
#include "platform/Log.h"
#include "settings/PanelPassword.h"
#include "settings/PanelSettingWrapper.h"
#include "settings/tests/SettingsPageFixture.h"
#include "settings/tests/SettingsTestPages.h"

using namespace settingstest;
using hometest::Switch;

namespace {

// Drives the password page with keypad clicks on a virtual clock and checks what it answers,
// shows, logs and stores. The usual path is that Request hands over the caller's id, callback and
// user pointer and enters the page, Type sends the digits, and Run carries the clock over the 400
// ms check, after which TakeAnswers yields what the requester heard. The tests on SettingsPageTest
// go through the settings wrapper instead, so request and entry take the screen's own route. Only
// the address of g_self matters: it proves that the user pointer comes back unchanged.
int g_self = 0; // the requester's user pointer

class PasswordTest : public SettingsPageTest {
  protected:
    void SetUp() override {
        SettingsPageTest::SetUp();
        // A failed ASSERT leaves only the base's SetUp, so the failure is asked for here, before
        // Make uses a skin or window that may not exist.
        if (HasFatalFailure()) return;
        Make();
    }
    void TearDown() override {
        // The page was given the skin, text and window of the base fixture, so it goes before they
        // do.
        m_page.reset();
        SettingsPageTest::TearDown();
    }
    void Make() {
        // Ends the old page before the new one is built; the assignment below alone would have
        // both alive for a moment. Tests call Make again for an unverified page that reads the
        // stored code anew.
        m_page.reset();
        m_page = std::make_unique<CPanelPassword>(17);
        ASSERT_TRUE(
            m_page->Initialize(17, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0));
    }
    void Request(DWORD id = 1187) {
        // The two titles are string literals and outlive r, which is gone when Request returns,
        // 400 ms or more before a typed code is answered.
        PasswordBoxRequest r{id,
                             &RecordAnswer,
                             &g_self,
                             {0, reinterpret_cast<DWORD_PTR>(u"Advance"),
                              reinterpret_cast<DWORD_PTR>(u"Advance Settings"), 0, 0,
                              static_cast<DWORD_PTR>(-1)}};
        m_page->SetRequest(&r);
        // Entering comes after SetRequest because a verified page answers here at once, and the
        // answer needs the new request's callback.
        m_page->OnEnterPanel(0, 0, nullptr);
    }
    // Taps the keys as the keypad notifies them.
    void Type(const std::string& digits) {
        // The key ids run on from IDC_PASSWORD_KEY_0, so '7' becomes that id plus 7. The argument
        // must hold digits only.
        for (char c : digits)
            m_page->HandleControlMSG(IDC_PASSWORD_KEY_0 + (c - '0'), NOTIFY_CLICK, 0, nullptr);
    }
    int Filled() {
        int n = 0;
        for (int i = 0; i < CPanelPassword::kDigits; ++i)
            n += m_page->IsBoxFilled(i);
        return n;
    }
    // The answer to a right code: the caller's id as the control, a click, and the user pointer.
    // It fits Request only with its default id 1187.
    const Answer kRight{1187, NOTIFY_CLICK, 0, &g_self};
    std::unique_ptr<CPanelPassword> m_page;
};

TEST_F(PasswordTest, CodesRightWrongShortAndTooLong) {
    struct Row {
        const char* what;
        const char* digits;
        bool answered; // the requester hears success 400 ms later
        int filledAtOnce;
    };
    // The wrong codes fail in different ways: 7159 has the right digits in reverse, so order must
    // count, and 951 is a right beginning that must not start a check.
    const Row rows[] = {
        {"the configured default", "9517", true, 4},
        {"one digit off", "9518", false, 4},
        {"the digits turned round", "7159", false, 4},
        {"three digits", "951", false, 3},
        {"nothing", "", false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Make();
        plat::LogCapture log;
        Request();
        Type(r.digits);
        EXPECT_EQ(Filled(), r.filledAtOnce);
        EXPECT_TRUE(TakeAnswers().empty()) << "nothing before the check's 400 ms";
        // 399 ms and then 1 ms pin the delay to exactly 400 ms; a check that ends early fails at
        // the first step, a late one at the second.
        Run(399);
        EXPECT_TRUE(TakeAnswers().empty());
        Run(1);
        EXPECT_EQ(TakeAnswers(), r.answered ? std::vector<Answer>{kRight} : std::vector<Answer>{});
        EXPECT_EQ(m_page->IsVerified(), r.answered);
        // Only a fourth digit starts a check. After 951 there is none, so the length stays 3 and
        // three boxes stay filled however long the clock runs.
        const bool checked = std::string(r.digits).size() == 4;
        EXPECT_EQ(m_page->GetEntryLength(), checked ? 0 : int(std::string(r.digits).size()));
        EXPECT_EQ(Filled(), checked ? 0 : r.filledAtOnce) << "the boxes clear after a check";
        EXPECT_EQ(log.Contains("MSG:[CPanelPassword::Input]: Verify successfully.\r\n"), r.answered);
        // Neither the configured code nor the typed one may reach the log. The empty row skips the
        // second search, because an empty string is found at position 0 of any line.
        for (const std::string& line : log.Lines()) {
            EXPECT_EQ(line.find("9517"), std::string::npos) << line;
            if (r.digits[0]) {
                EXPECT_EQ(line.find(r.digits), std::string::npos) << line;
            }
        }
    }
}

TEST_F(PasswordTest, AFifthDigitInsideTheCheckIsNeitherShownNorComparedAndTypingResumes) {
    Request();
    // The fourth digit starts the check and the fifth falls inside its 400 ms. It raises the entry
    // length to 5, but there are only four boxes to fill.
    Type("12345");
    EXPECT_EQ(m_page->GetEntryLength(), 5);
    EXPECT_EQ(Filled(), 4);
    Run(400);
    EXPECT_EQ(m_page->GetEntryLength(), 0);
    EXPECT_EQ(Filled(), 0);
    Type("9517");
    Run(400);
    EXPECT_EQ(TakeAnswers(), std::vector<Answer>{kRight});
}

TEST_F(PasswordTest, BackReportsNothingClearsTheBoxesAndOpensTheGeneralPage) {
    Request();
    Switches();
    Clicks();
    Type("951");
    m_page->HandleControlMSG(IDC_PASSWORD_BACK, NOTIFY_CLICK, 0, nullptr);
    EXPECT_EQ(Switches(), (std::vector<Switch>{{UI_CLASS_SETTING, 0xFFFF, 0, 1, nullptr, 0}}));
    // Three digits were typed as well, yet one click is expected: that of the back button.
    EXPECT_EQ(Clicks(), 1);
    EXPECT_FALSE(m_page->IsShown());
    EXPECT_EQ(Filled(), 0);
    // Runs well past 400 ms to show that leaving with three digits typed brings no late answer.
    Run(1000);
    EXPECT_TRUE(TakeAnswers().empty());
}

// Three wrong codes in a row rest the keypad 30 s, each further one twice as long; a right code
// starts the count again.
TEST_F(PasswordTest, WrongCodesRestTheKeypadLongerEachTimeUntilARightOne) {
    Request();
    for (int i = 0; i < 2; ++i) {
        Type("0000");
        Run(400);
        EXPECT_EQ(m_page->RestLeft(), 0u) << "two wrong codes are free";
    }
    struct Step {
        DWORD rest;
    };
    // Doubling from 30 s gives 60, 120, 240 and 480 s; the next step would be 960 s but is held at
    // 900 s, and the repeated last value shows that it stays there.
    for (DWORD rest : {30000u, 60000u, 120000u, 240000u, 480000u, 900000u, 900000u}) {
        SCOPED_TRACE(rest);
        Type("0000");
        // The full rest is due as soon as the fourth digit is in, before the 400 ms of the check
        // have passed.
        EXPECT_EQ(m_page->RestLeft(), rest);
        Run(400);
        Type("9517"); // refused while resting, right or not
        EXPECT_EQ(m_page->GetEntryLength(), 0);
        // With the 400 ms above this reaches rest - 1, for example 400 + 29599 = 29999 of 30000
        // ms. The refused digits in between must not prolong the rest, or the last millisecond
        // below would not end it.
        Run(rest - 401);
        Type("9");
        EXPECT_EQ(m_page->GetEntryLength(), 0) << "1 ms before the end";
        Run(1);
        EXPECT_EQ(m_page->RestLeft(), 0u);
    }
    EXPECT_TRUE(TakeAnswers().empty());
    Type("9517");
    Run(400);
    EXPECT_EQ(TakeAnswers(), std::vector<Answer>{kRight});
    EXPECT_EQ(m_page->GetWrongCount(), 0);
    // After a right code two wrong ones are free again.
    m_page->SetState(1, 0);
    for (int i = 0; i < 2; ++i) {
        Type("1111");
        Run(400);
    }
    EXPECT_EQ(m_page->RestLeft(), 0u);
    Type("1111");
    EXPECT_EQ(m_page->RestLeft(), 30000u);
}

TEST_F(PasswordTest, TheRestFollowsTheClockAcrossItsWrap) {
    // Puts the tick count 10000 ms below its highest 32-bit value, so the rest begins before the
    // wrap and ends after it. An end tick past the wrap is a small number, and comparing it
    // directly with the present tick would call the rest over at once.
    plat::AdvanceClock(0xFFFFFFFFu - GetTickCount() - 10000);
    Request();
    for (int i = 0; i < 3; ++i) {
        Type("0000");
        Run(400);
    }
    EXPECT_GT(m_page->RestLeft(), 0u);
    // The third code was complete 400 ms ago, so 29600 ms are left here; 29599 more leave exactly
    // 1.
    Run(29599);
    EXPECT_EQ(m_page->RestLeft(), 1u);
    Run(1);
    EXPECT_EQ(m_page->RestLeft(), 0u);
}

TEST_F(PasswordTest, AVerifiedPagePassesAtOnceUntilRevokedAndANewCodeReplacesTheOld) {
    Request();
    Type("9517");
    Run(400);
    TakeAnswers();
    // A later request of a verified user is answered on entering, without the keypad.
    Request();
    EXPECT_EQ(TakeAnswers(), std::vector<Answer>{kRight});
    // Revoked (the advanced page's lock): the code is asked again.
    m_page->SetState(1, 0);
    Request();
    EXPECT_TRUE(TakeAnswers().empty());
    Type("9517");
    Run(400);
    EXPECT_EQ(TakeAnswers(), std::vector<Answer>{kRight});
    // Unlocked by the advanced page: verified without typing.
    m_page->SetState(1, 0);
    m_page->SetState(2, 0);
    Request();
    EXPECT_EQ(TakeAnswers(), std::vector<Answer>{kRight});
    // Another code at run time; a text that is no four-digit code changes nothing.
    m_page->SetState(1, 0);
    // State 3 takes the new code as a text pointer. The letter, the fifth digit, the null pointer
    // and the unknown state 7 that follow must all leave 2468 in force, which the refused 9517 and
    // the accepted 2468 show below.
    m_page->SetState(3, reinterpret_cast<LPARAM>(u"2468"));
    m_page->SetState(3, reinterpret_cast<LPARAM>(u"12a4"));
    m_page->SetState(3, reinterpret_cast<LPARAM>(u"12345"));
    m_page->SetState(3, 0);
    m_page->SetState(7, 0);
    Request();
    Type("9517");
    Run(400);
    EXPECT_TRUE(TakeAnswers().empty());
    Type("2468");
    Run(400);
    EXPECT_EQ(TakeAnswers(), std::vector<Answer>{kRight});
}

TEST_F(PasswordTest, WithoutACallbackSuccessIsLoggedAsAnErrorAndANullRequestIsIgnored) {
    m_page->SetRequest(nullptr);
    EXPECT_FALSE(m_page->IsShown());
    PasswordBoxRequest r{1187, nullptr, nullptr, {}};
    m_page->SetRequest(&r);
    EXPECT_TRUE(m_page->IsShown());
    plat::LogCapture log;
    Type("9517");
    Run(400);
    EXPECT_TRUE(log.Contains("ERR:m_pCallbackFunc is NULL!!!!\r\n"));
    EXPECT_TRUE(m_page->IsVerified());
}

// The code is the unit's setting; its default is stored where the unit keeps it.
TEST_F(PasswordTest, TheCodeIsASettingOfTheUnitWithItsDefault) {
    const PasswordCodeSetting& s = kPasswordCodeSetting;
    // Gives an empty string when the key or value cannot be read, which no comparison with a code
    // can mistake for a stored one.
    auto stored = [&]() {
        CRegistryKey key;
        WCHAR text[16] = {};
        if (!key.Open(HKEY_CURRENT_USER, s.key, KEY_READ) || !key.QueryString(s.value, text, 16))
            return std::u16string();
        return std::u16string(text);
    };
    EXPECT_EQ(stored(), u"9517") << "the fresh unit got the default";
    struct Row {
        const WCHAR* value;
        const char* right;
        const char* wrong;
        bool logged;
    };
    // A bad stored text must bring back 9517, not a code made from its remains, such as 123 filled
    // up to 1230. The first four digits of 95170 equal the default, so there only the log line and
    // the rewritten value show that the text was rejected.
    const Row rows[] = {{u"2580", "2580", "9517", false},
                        {u"12a4", "9517", "1200", true},
                        {u"123", "9517", "1230", true},
                        {u"95170", "9517", "9518", true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.right);
        {
            CRegistryKey key;
            ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, s.key));
            ASSERT_TRUE(key.SetString(s.value, r.value));
        }
        // Capture starts before Make, since the code is read and the error logged while the page
        // is being built.
        plat::LogCapture log;
        Make();
        EXPECT_EQ(
            log.Contains("ERR:[ReadPasswordCode]: the stored code is not four digits; the default applies"),
            r.logged);
        Request();
        Type(r.wrong);
        Run(400);
        EXPECT_TRUE(TakeAnswers().empty());
        Type(r.right);
        Run(400);
        EXPECT_EQ(TakeAnswers(), std::vector<Answer>{kRight});
        if (r.logged) {
            EXPECT_EQ(stored(), u"9517") << "the default put back";
        }
    }
}

// ---- through the settings screen ------------------------------------------------------------------

TEST_F(SettingsPageTest, ARequestThroughTheScreenAnswersTheRequestingPageAsItsControl) {
    RecordingSlots slots;
    SetSettingPageMaker(17, nullptr); // the real password page
    CPanelSettingWrapper w;
    ASSERT_TRUE(w.Initialize(0xAFFFF, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0));
    auto* password = dynamic_cast<CPanelPassword*>(w.GetPage(17));
    ASSERT_NE(password, nullptr);
    struct Requester : CPanelGL {
        std::vector<int> heard;
        // Packs control and code into one number, so a single comparison checks both.
        // PanelOnNotify delivers the answer here as if the requester's own control 1187 had been
        // clicked.
        void HandleControlMSG(int id, int code, int, void*) override { heard.push_back(id * 10 + code); }
        void Render() override {}
    } requester;
    PasswordBoxRequest r{
        1187,
        &PanelOnNotify,
        &requester,
        {0, reinterpret_cast<DWORD_PTR>(u"Advance"), reinterpret_cast<DWORD_PTR>(u"Sub"), 0, 0, 0}};
    w.ShowPasswordBox(&r);
    w.OnEnterPanel(17, 0, nullptr);
    EXPECT_EQ(w.GetCurrentPage(), password);
    EXPECT_EQ(std::u16string(password->GetTitle()), u"Advance");
    for (char c : std::string("9517"))
        w.GetCurrentPage()->HandleControlMSG(IDC_PASSWORD_KEY_0 + (c - '0'), NOTIFY_CLICK, 0, nullptr);
    Run(400);
    EXPECT_EQ(requester.heard, std::vector<int>{1187 * 10 + NOTIFY_CLICK});
    // The lock notice reaches the page through the screen.
    w.SetPasswordBoxState(1, 0);
    EXPECT_FALSE(password->IsVerified());
    w.SetPasswordBoxState(2, 0);
    EXPECT_TRUE(password->IsVerified());
}

// ---- pictures --------------------------------------------------------------------------------------

TEST_F(SettingsPageTest, ThePasswordPageInEnglishPersianAndChinese) {
    struct Row {
        int language;
        const char* name;
        bool resting;
    };
    for (const Row& r : {Row{LANGUAGE_ENGLISH, "settings_password_en", false},
                         Row{LANGUAGE_PERSIAN, "settings_password_fa", true},
                         Row{LANGUAGE_CHINESE_SIMPLIFIED, "settings_password_zh", true}}) {
        SCOPED_TRACE(r.name);
        UseLanguage(r.language);
        RecordingSlots slots;
        SetSettingPageMaker(17, nullptr);
        CPanelSettingWrapper w;
        ASSERT_TRUE(
            w.Initialize(0xAFFFF, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0));
        PasswordBoxRequest req{1187,
                               &RecordAnswer,
                               nullptr,
                               {0, reinterpret_cast<DWORD_PTR>(GetResourceString(276)),
                                reinterpret_cast<DWORD_PTR>(GetResourceString(266)), 0, 0, 0}};
        w.ShowPasswordBox(&req);
        w.OnEnterPanel(17, 0, nullptr);
        auto* page = static_cast<CPanelPassword*>(w.GetCurrentPage());
        // Twelve zeros are three wrong codes, enough to start the 30 s rest; 95 just leaves two
        // boxes filled.
        const char* digits = r.resting ? "000000000000" : "95";
        for (const char* c = digits; *c; ++c) {
            page->HandleControlMSG(IDC_PASSWORD_KEY_0 + (*c - '0'), NOTIFY_CLICK, 0, nullptr);
            // True after the digits at offsets 3, 7 and 11, so each code's check ends before the
            // next code begins.
            if ((c - digits) % 4 == 3) Run(400);
        }
        // Three seconds of frames; after the 400 ms above the last one is drawn with 26.7 s of the
        // rest left, so the picture still shows a resting keypad.
        for (int i = 0; i < 30; ++i) {
            Clear();
            w.Render();
            plat::AdvanceClock(100);
        }
        reftest::ExpectMatchesReference(m_gl.ReadImage(), r.name);
    }
}

} // namespace

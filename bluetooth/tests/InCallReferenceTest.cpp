// Reference images of the in-call page over the real skin: one incoming call, and two calls (one
// held, one active) in English, Persian and Chinese.
#include "home/tests/HomeFixtures.h"

#include "bluetooth/PanelBluetoothTalking.h"
#include "bluetooth/tests/BtRecords.h"
#include "gl/tests/RefImages.h"

namespace {

class InCallReferenceTest : public hometest::HomeTest {};

using bttest::Call;

TEST_F(InCallReferenceTest, OneIncomingCallAndTwoCalls) {
    struct Row {
        int language;
        bool twoCalls;
        const char* name;
    };
    const Row rows[] = {{LANGUAGE_ENGLISH, false, "incall_one_en"},
                        {LANGUAGE_ENGLISH, true, "incall_two_en"},
                        {LANGUAGE_PERSIAN, true, "incall_two_fa"},
                        {LANGUAGE_CHINESE_SIMPLIFIED, true, "incall_two_zh"}};
    const DWORD savedBase = g_dwLanguageBase;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        m_settings->SetWord(Settings::idLanguage, static_cast<DWORD>(r.language));
        g_dwLanguageBase = static_cast<DWORD>(r.language) * 1000;
        CPanelBluetoothTalking page;
        page.SetSettings(m_settings.get());
        ASSERT_TRUE(
            page.Initialize(0x40001, nullptr, m_skin.get(), &m_text, m_hWnd, nullptr, nullptr, nullptr, 0));
        if (!r.twoCalls) {
            page.SetCallCount(1);
            BtCallRecord c = Call(0, BT_CALL_INCOMING, u"0301234", u"Office Berlin");
            page.SetCallStatus(&c);
        } else {
            page.SetCallCount(2);
            BtCallRecord a = Call(0, BT_CALL_HELD, u"0301234", u"Office Berlin");
            BtCallRecord b = Call(1, BT_CALL_ACTIVE, u"+441234567890", u"");
            page.SetCallStatus(&a);
            page.SetCallStatus(&b);
            page.SelectCallIndex(1);
            plat::AdvanceClock(65000); // the active call's duration shows 01:05
        }
        page.OnEnterPanel(0, 0, nullptr);
        for (int i = 0; i < 3; ++i) {
            Clear();
            page.Render();
        }
        reftest::ExpectMatchesReference(m_gl.ReadImage(), r.name);
        Switches();
    }
    g_dwLanguageBase = savedBase;
}

} // namespace

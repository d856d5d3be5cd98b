// The MAC-address page: the hexadecimal keypad's text (a sliding window of 12), erasing, and the
// OK key storing the address through the adapter into "CPD1:" and the registry.
#include <array>
#include <string>

#include "gl/ScreenMetrics.h"
#include "projection/PanelSetMAC.h"
#include "projection/tests/CarplayFixture.h"

using namespace cptest;

namespace {

// Each test gets a page initialised with the base fixture's adapter and skin. The base SetUp has
// to run first, because m_adapter and m_skin are read right after it.
class PanelSetMAC : public CarplayTest {
  protected:
    void SetUp() override {
        CarplayTest::SetUp();
        m_page.SetAdapter(m_adapter.get());
        ASSERT_TRUE(m_page.Initialize(0x260000, nullptr, m_skin.get(), nullptr, nullptr, nullptr, nullptr,
                                      nullptr, 0));
    }
    // Presses the keys named by the text: a digit or A-F, '<' erase, '!' OK.
    void Type(const char* keys) {
        for (const char* k = keys; *k; ++k) {
            // A character outside the named set leaves the id at 0, which is still sent to the
            // page.
            int id = 0;
            if (*k >= '0' && *k <= '9') id = IDC_SETMAC_DIGIT0 + (*k - '0');
            if (*k >= 'A' && *k <= 'F') id = IDC_SETMAC_LETTERA + (*k - 'A');
            if (*k == '<') id = IDC_SETMAC_BACK;
            if (*k == '!') id = IDC_SETMAC_OK;
            m_page.HandleControlMSG(id, 0, 0, nullptr);
        }
    }
    std::string Typed() const {
        std::string s;
        for (char16_t c : m_page.GetTypedText())
            s += static_cast<char>(c);
        return s;
    }
    CPanelSetMAC m_page;
};

TEST_F(PanelSetMAC, KeypadTextKeepsTheLastTwelveAndErases) {
    struct Case {
        const char* keys;
        const char* text;
    } cases[] = {
        {"0123456789AB", "0123456789AB"},
        {"0123456789ABC", "123456789ABC"}, // the 13th pushes the first out
        {"0123456789ABCDEF", "456789ABCDEF"},
        {"AB<", "A"},
        {"<", ""}, // nothing to erase
        {"A<<<B", "B"},
    };
    for (const Case& c : cases) {
        // A new page per case keeps text from one case out of the next. It is not initialised, so
        // these cases also show that typing and erasing work before Initialize.
        CPanelSetMAC page;
        page.SetAdapter(m_adapter.get());
        for (const char* k = c.keys; *k; ++k) {
            // '<' has to be tested first: in ASCII it lies between '9' and 'A', so it would
            // otherwise reach the digit branch as offset 12.
            int id = *k == '<'   ? IDC_SETMAC_BACK
                     : *k >= 'A' ? IDC_SETMAC_LETTERA + (*k - 'A')
                                 : IDC_SETMAC_DIGIT0 + (*k - '0');
            page.HandleControlMSG(id, 0, 0, nullptr);
        }
        std::string got;
        for (char16_t ch : page.GetTypedText())
            got += static_cast<char>(ch);
        EXPECT_EQ(got, c.text) << c.keys;
    }
    // Ids that are no key of the page change nothing.
    Type("12");
    m_page.HandleControlMSG(1226, 0, 0, nullptr);
    m_page.HandleControlMSG(1209, 0, 0, nullptr);
    EXPECT_EQ(Typed(), "12");
}

TEST_F(PanelSetMAC, OkStoresOnlyTwelveDigitsThroughTheAdapter) {
    ASSERT_TRUE(Start());
    const std::u16string first = StoredMac();
    // The address typed below must differ from the one present at the start, or the later
    // comparison would pass without any store.
    ASSERT_NE(first, u"001A2B3C4D5E");
    const int before = CountSeen(WM_CARPLAY_SETTING_MSG);
    Type("001A2B3C4D5!"); // 11 digits: nothing stored, nothing posted
    // The direct call checks that SetMAC itself turns down a short text, whichever way it is
    // reached.
    EXPECT_EQ(m_page.SetMAC(), 0);
    EXPECT_EQ(StoredMac(), first);
    EXPECT_EQ(CountSeen(WM_CARPLAY_SETTING_MSG), before);
    // The refused OK has left the eleven digits in place, so one more digit completes the address.
    Type("E!");
    EXPECT_EQ(StoredMac(), u"001A2B3C4D5E");
    std::array<BYTE, 6> dev{};
    ASSERT_TRUE(m_cpd->Stored(&dev));
    // Two hex digits make one byte, in the order typed: the leading "001A" becomes 0x00, 0x1A.
    EXPECT_EQ(dev, (std::array<BYTE, 6>{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
    // Two OK presses and one direct call add up to a single message, from the press that stored.
    EXPECT_EQ(CountSeen(WM_CARPLAY_SETTING_MSG), before + 1);
    EXPECT_EQ(std::u16string(m_adapter->GetMAC()), u"00-1A-2B-3C-4D-5E");
}

TEST_F(PanelSetMAC, KeysSitInTwoRowsOfNineAcrossTheScreen) {
    const float step = static_cast<float>((ScreenMetrics::Width() - 35) / 9);
    for (int i = 0; i < CPanelSetMAC::kKeyCount; ++i) {
        SCOPED_TRACE(i);
        const Transform& t = m_page.GetKey(i)->GetCurrentTransform();
        // Columns run from -4 to 4 around the centre. Key 13 gives 13 % 9 - 4 = 0 and lies in the
        // second row, so it sits at x 0, y -160.
        EXPECT_FLOAT_EQ(t.tx, static_cast<float>(i % 9 - 4) * step);
        EXPECT_FLOAT_EQ(t.ty, i < 9 ? -50.0f : -160.0f);
    }
    EXPECT_EQ(std::u16string(m_page.GetKey(17)->GetCaption()), u"OK");
    EXPECT_EQ(std::u16string(m_page.GetKey(16)->GetCaption()), u"\u2190");
    EXPECT_FALSE(m_page.IsStatusBarShown());
}

} // namespace

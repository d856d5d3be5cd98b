// The storage device list and the playing mark.
#include "MediaFixture.h"
#include "media/PlayingMarkGL.h"

namespace mediatest {
namespace {

// Checks the storage device list against volumes made present or absent by the test, and the bars
// of the playing mark against a virtual clock. The device test changes a volume, lets the panel
// rebuild its list, drains the message queue and then counts the announcements recorded.
class DeviceTest : public MediaTest {
  protected:
    std::vector<std::pair<WPARAM, LPARAM>> Announced() {
        std::vector<std::pair<WPARAM, LPARAM>> out;
        for (const Sent& s : Of(WM_SOURCE_AVAILABLE))
            out.emplace_back(s.w, s.l);
        return out;
    }
};

TEST_F(DeviceTest, ListsThePresentDevicesAndAnnouncesEachRebuild) {
    std::filesystem::create_directories(m_unit->Host("MEDIA CARD"));
    plat::SetVolumePresent(u"MEDIA CARD", true);
    CPanelMediaDevice dev;
    ASSERT_TRUE(dev.Initialize(0x20002, nullptr, nullptr, nullptr, m_ui, nullptr, nullptr, nullptr, 0));
    plattest::DrainMessages(true);
    std::vector<int> keys;
    for (int i = 0; i < dev.GetList().GetItemCount(); ++i)
        keys.push_back(dev.GetList().GetItemAt(i)->GetID());
    // Sorted because the order of the rows is not part of what is checked; for the same reason
    // either key may come first below.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ((std::vector<int>{8, 9}), keys);
    EXPECT_EQ(2u, Announced().size());
    const int first = dev.GetFirstAvailableDevice();
    EXPECT_TRUE(first == 8 || first == 9);
    EXPECT_EQ(0, dev.GetList().GetSelectedIndex());
    CListItemGL* card = dev.GetList().GetItemAt(dev.GetList().IndexOfKey(9));
    ASSERT_NE(nullptr, card);
    EXPECT_EQ(u"MEDIA CARD", std::u16string(card->GetValueText()));

    // A stick inserted after the last rebuild is found by the one rebuild IsDeviceAvailable makes.
    std::filesystem::create_directories(m_unit->Host("USB Disk2"));
    plat::SetVolumePresent(u"USB Disk2", true);
    // Forgets the earlier announcements, so the count below covers one rebuild alone: keys 8, 9
    // and 14 give 3.
    Record().clear();
    EXPECT_TRUE(dev.IsDeviceAvailable(14));
    plattest::DrainMessages(true);
    EXPECT_EQ(3u, Announced().size()); // every device again
    Record().clear();
    EXPECT_FALSE(dev.IsDeviceAvailable(15)); // the navigation card is never listed
    plat::SetVolumePresent(u"USB Disk2", false);
    plat::SetVolumePresent(u"MEDIA CARD", false);
    // With both extra volumes gone only key 8 is left; once that goes too, the answer is 0,
    // meaning no device.
    dev.RefreshDeviceList();
    EXPECT_EQ(8, dev.GetFirstAvailableDevice());
    plat::SetVolumePresent(u"USB Disk", false);
    dev.RefreshDeviceList();
    EXPECT_EQ(0, dev.GetFirstAvailableDevice());
}

TEST(PlayingMarkTest, BarsTakeNewTargetsAtMostTwiceASecondAndGlideToThem) {
    // Time now moves only through AdvanceClock, so the half-second limit can be tested to the
    // millisecond.
    plat::UseVirtualClock(1000);
    CPlayingMarkGL mark;
    ASSERT_TRUE(mark.Initialize(209, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(52, mark.GetWidth());
    EXPECT_EQ(36, mark.GetHeight());
    mark.StepBars();
    int targets[5];
    for (int i = 0; i < 5; ++i) {
        targets[i] = mark.GetBarTarget(i);
        EXPECT_GE(targets[i], 0);
        EXPECT_LT(targets[i], 36);
        // From 0: a fifth of the way, or the target when within 5.
        EXPECT_EQ(targets[i] > 5 ? targets[i] / 5 : targets[i], mark.GetBarHeight(i));
    }
    // One millisecond short of the limit. Thirty steps are ample: if each covers a fifth of what
    // is left, rounded down, the largest target, 35, is reached in 12.
    plat::AdvanceClock(499);
    for (int step = 0; step < 30; ++step)
        mark.StepBars();
    bool same = true;
    for (int i = 0; i < 5; ++i) {
        same &= mark.GetBarTarget(i) == targets[i];
        EXPECT_EQ(targets[i], mark.GetBarHeight(i)); // reached
    }
    EXPECT_TRUE(same); // no new targets within 500 ms
    // New targets may happen to equal the old ones, so up to five rounds are allowed, and one
    // differing bar is enough.
    bool changed = false;
    for (int round = 0; round < 5 && !changed; ++round) {
        plat::AdvanceClock(500);
        mark.StepBars();
        for (int i = 0; i < 5; ++i)
            changed |= mark.GetBarTarget(i) != targets[i];
    }
    EXPECT_TRUE(changed);
    plat::UseRealClock();
}

} // namespace
} // namespace mediatest

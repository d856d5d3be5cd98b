// The main radio page's quick favourites and RDS name list, against a recording set of buttons.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "radio/QuickFavStore.h"
#include "radio/tests/RadioUnit.h"

namespace {

// Stands in for the page's ten buttons: the tests set band and region, which the store asks for,
// and the setters record what the store last put on each slot. Checks compare the store's slots
// with this record, so data and display are tested separately.
struct Buttons : IQuickFavView {
    int band = 0;
    int region = 0;
    struct Button {
        std::u16string caption, sub;
        DWORD tag = 0;
    };
    // A slot has an entry once a setter, or a test's own indexing, has touched it. An empty map
    // therefore means the store made no button call.
    std::map<int, Button> shown;
    int CurrentBand() override { return band; }
    int CurrentRegion() override { return region; }
    // Replaces the whole entry and copies both texts, so the pointers need to live just for the
    // call. They must not be null; a cleared button arrives as an empty string.
    void SetPresetButton(int slot, LPCWSTR caption, LPCWSTR sub, DWORD tag) override {
        shown[slot] = {caption, sub, tag};
    }
    // Changes the caption alone and keeps the sub text and tag of the last full set.
    void SetPresetCaption(int slot, LPCWSTR caption) override { shown[slot].caption = caption; }
    LPCWSTR UnknownText() override { return u"Unknown"; }
};

class QuickFav : public RadioUnitTest {
  protected:
    Buttons view;
    // The view must stay declared above the store: members are built in order and destroyed in
    // reverse, so the address passed here is valid for the store's whole life.
    CQuickFavStore store{&view};
};

// Builds the file image record by record, with Station(0) for slots not in the map. FM slot n is
// record n and AM slot n is record 10 + n, so AM slot 9 is record 19.
std::string QuickFile(const std::map<int, RadioStationRecord>& slots, size_t records = 20) {
    std::string b;
    for (size_t i = 0; i < records; ++i) {
        auto it = slots.find(int(i));
        b += Bytes(it != slots.end() ? it->second : Station(0));
    }
    return b;
}

TEST_F(QuickFav, FileSizesDecideWhichSlotsComeBack) {
    struct {
        size_t size;
        int fmSlotsBack; // of the FM slots 0..9 filled in the file
        bool amSlot9;
    } cases[] = {{1680, 10, true}, {1700, 10, true}, {100, 1, false}, {0, 0, false}};
    // A record has 84 bytes: 1680 is exactly 20 of them, 1700 adds 20 bytes that are ignored, and
    // 100 holds one record plus 16 bytes that fill no slot. An empty file still reads as success.
    for (const auto& c : cases) {
        std::map<int, RadioStationRecord> slots;
        for (int i = 0; i < 10; ++i)
            slots[i] = Station(88000000 + DWORD(i) * 100000);
        slots[19] = Station(1602000, 1);
        std::string file = QuickFile(slots) + std::string(20, '\0');
        Write("QuickRadioFav.dat", file.substr(0, c.size));
        // Each case gets a new view and store, so slots read from a longer file cannot hide a
        // short read.
        Buttons v;
        CQuickFavStore s(&v);
        ASSERT_TRUE(s.GetQuickFavData()) << c.size;
        int back = 0;
        for (int i = 0; i < 10; ++i)
            back += s.Slot(0, i).dwFreq != 0;
        EXPECT_EQ(c.fmSlotsBack, back) << c.size;
        EXPECT_EQ(c.amSlot9, s.Slot(1, 9).dwFreq == 1602000) << c.size;
        EXPECT_FALSE(s.IsQuickFavDirty());
        EXPECT_TRUE(v.shown.empty()) << "reading leaves the buttons alone";
    }
}

TEST_F(QuickFav, ARecordWithAnotherSizeLeavesItsSlotEmptyAndNamesFeedTheList) {
    // The 12 is the size the first record claims for itself. Its frequency is valid, yet the slot
    // stays empty, and the record after it is still read.
    Write("QuickRadioFav.dat", QuickFile({{0, Station(88000000, 0, 0, u"", 0, 12)},
                                          {1, Station(90000000, 0, 0, u"KISS", 0x1234)}}));
    ASSERT_TRUE(store.GetQuickFavData());
    EXPECT_EQ(0u, store.Slot(0, 0).dwFreq);
    // Nothing was put in the name list by hand, so the name and PI found here come from the record
    // in slot 1.
    WCHAR ps[32];
    ASSERT_TRUE(store.GetFreqPS(90000000, ps));
    EXPECT_EQ(std::u16string(u"KISS"), ps);
    EXPECT_EQ(0x1234u, store.GetFreqPI(90000000));
}

TEST_F(QuickFav, StoringMovesTogglesAndKeepsTwoMegahertzOnAm) {
    // Set before storing, because the slot takes its region from the view at that moment.
    view.region = 2;
    store.StoreQuickFav(98500000, 3);
    EXPECT_EQ(98500000u, store.Slot(0, 3).dwFreq);
    EXPECT_EQ(2u, store.Slot(0, 3).dwRegion);
    EXPECT_EQ(u"Unknown", view.shown[3].caption);
    EXPECT_EQ(u"98.50", view.shown[3].sub);
    EXPECT_EQ(98500000u, view.shown[3].tag);
    // Into another slot: moves.
    store.StoreQuickFav(98500000, 5);
    EXPECT_EQ(0u, store.Slot(0, 3).dwFreq);
    EXPECT_EQ(u"", view.shown[3].caption);
    EXPECT_EQ(98500000u, store.Slot(0, 5).dwFreq);
    // Into its own slot: removed.
    store.StoreQuickFav(98500000, 5);
    EXPECT_EQ(0u, store.Slot(0, 5).dwFreq);
    // Exactly 2 MHz is AM, not shown while FM is the band.
    view.shown.clear();
    // The frequency picks the band, not the band on display. Slot -1 means toggle: the station
    // goes into the first free slot of its band, or out if it is already there.
    store.StoreQuickFav(2000000, -1);
    EXPECT_EQ(2000000u, store.Slot(1, 0).dwFreq);
    EXPECT_TRUE(view.shown.empty());
    store.StoreQuickFav(2000000, -1); // the toggle takes it out again
    EXPECT_EQ(0u, store.Slot(1, 0).dwFreq);
    // Slots run from 0 to 9. Slot 0 is checked to show that a bad number does not fall back to the
    // first free one.
    store.StoreQuickFav(2000000, 10); // no such slot
    EXPECT_EQ(0u, store.Slot(1, 0).dwFreq);
}

TEST_F(QuickFav, ToggleWithEveryFmSlotUsedAddsNothing) {
    for (int i = 0; i < 10; ++i)
        store.StoreQuickFav(88000000 + DWORD(i) * 200000, i);
    // Slots 0 to 9 hold 88.0 to 89.8 MHz by now, and a toggle does not push out any of them.
    store.StoreQuickFav(107000000, -1);
    for (int i = 0; i < 10; ++i)
        EXPECT_NE(107000000u, store.Slot(0, i).dwFreq);
}

TEST_F(QuickFav, FreqPiRepeatsAndPsWithoutPiRenamesOnlySlotsWithoutPi) {
    store.SetFreqPI(94000000, 0xD3C2);
    EXPECT_TRUE(store.IsRdsListDirty());
    // Saving clears the flag, so the check below sees just the effect of the next three calls: a
    // repeated pair, a zero frequency and a zero PI.
    ASSERT_TRUE(store.SaveRdsListData());
    store.SetFreqPI(94000000, 0xD3C2); // the same pair again
    store.SetFreqPI(0, 0xD3C2);
    store.SetFreqPI(94000000, 0);
    EXPECT_FALSE(store.IsRdsListDirty());
    EXPECT_EQ(1, store.RdsListCount());

    store.StoreQuickFav(94000000, 0); // takes the PI of the last pair
    EXPECT_EQ(0xD3C2u, store.Slot(0, 0).dwPI);
    store.StoreQuickFav(95000000, 1); // no PI known
    // A name given with PI 0 skips slot 0, which has a PI, and reaches slot 1, which has none.
    store.SetRdsListEntry(94000000, u"ROCK", 0);
    store.SetRdsListEntry(95000000, u"POP", 0);
    EXPECT_EQ(std::u16string(u""), store.Slot(0, 0).szName);
    EXPECT_EQ(std::u16string(u"POP"), store.Slot(0, 1).szName);
    EXPECT_EQ(u"POP", view.shown[1].caption);
    // The next refresh names the slot stored with a PI from the list.
    store.RefreshQuickFavButtons();
    EXPECT_EQ(u"ROCK", view.shown[0].caption);
    EXPECT_EQ(std::u16string(u"ROCK"), store.Slot(0, 0).szName);
}

TEST_F(QuickFav, SavedFilesAreByteExactAndAnEmptyNameReadEmptiesTheStoredOne) {
    view.band = 1;
    store.StoreQuickFav(1602000, 2);
    ASSERT_TRUE(store.SaveQuickFavData());
    // AM slot 2 is record 10 + 2 = 12. The record is built without a band argument, as the
    // position alone decides the band here.
    std::map<int, RadioStationRecord> expect{{12, Station(1602000)}};
    EXPECT_EQ(QuickFile(expect), Read("QuickRadioFav.dat"));
    EXPECT_EQ(1680u, Read("QuickRadioFav.dat").size());
    // A clean store does not touch its file.
    std::filesystem::remove(RadioDir() / "QuickRadioFav.dat");
    // With the file deleted, a needless write would bring it back. The save returns FALSE when
    // there is nothing to write.
    EXPECT_FALSE(store.SaveQuickFavData());
    EXPECT_FALSE(std::filesystem::exists(RadioDir() / "QuickRadioFav.dat"));

    store.SetRdsListEntry(90000000, u"NAMED", 0x10);
    // Same frequency and PI as the entry just set, but no name: what is read wins over what is in
    // memory, even when it is empty.
    Write("RdsList.dat", Bytes(Station(90000000, 0, 0, u"", 0x10)));
    ASSERT_TRUE(store.GetRdsListData());
    WCHAR ps[32];
    EXPECT_FALSE(store.GetFreqPS(90000000, ps));
    // The read leaves the list unchanged, although the entry set before it was never saved.
    EXPECT_FALSE(store.IsRdsListDirty());
}

TEST_F(QuickFav, FailedWriteStaysDirty) {
    store.StoreQuickFav(98000000, 0);
    // A folder under the file's name makes the write fail. Once it is gone, the second save
    // succeeds without a new change, which works because the flag was kept.
    std::filesystem::create_directories(RadioDir() / "QuickRadioFav.dat");
    EXPECT_FALSE(store.SaveQuickFavData());
    EXPECT_TRUE(store.IsQuickFavDirty());
    std::filesystem::remove(RadioDir() / "QuickRadioFav.dat");
    EXPECT_TRUE(store.SaveQuickFavData());
    EXPECT_FALSE(store.IsQuickFavDirty());
}

} // namespace

// The radio's lasting files: byte layouts, what loads from damaged or short files, and saves that
// keep their changed flag until the write really happened.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "radio/RadioDataFile.h"
#include "radio/RadioStationStore.h"
#include "radio/RdsDatabase.h"
#include "radio/tests/RadioUnit.h"

namespace {

using FavoriteFile = RadioUnitTest;
using PresetFile = RadioUnitTest;
using RdsDatabaseFile = RadioUnitTest;

TEST_F(FavoriteFile, LoadsWholeRecordsSkippingBadSizesAndTerminatingNames) {
    // Every character of the name is overwritten, the last one too, so the record has no
    // terminator. Loading has to put one in, which leaves 31 of the 32 characters.
    RadioStationRecord unterminated = Station(101100000, 0, 2);
    for (WCHAR& c : unterminated.szName)
        c = u'X';
    // 170 bytes: two whole records and two stray bytes; a size-0 record between them.
    Write("RadioFav.dat", Bytes(Station(98500000, 0, 0, u"Welle 3")) +
                              Bytes(Station(99000000, 0, 0, u"", 0, 0)) + Bytes(unterminated) + "\x01\x02");
    CRadioFavoriteStore favs;
    ASSERT_TRUE(favs.LoadFavorites());
    auto items = favs.Items();
    // The record of size 0 is dropped, but the one after it is still found at its place, and the
    // stray bytes at the end make no third entry.
    ASSERT_EQ(2u, items.size());
    EXPECT_EQ(98500000u, items[0].dwFreq);
    EXPECT_EQ(std::u16string(u"Welle 3"), items[0].szName);
    EXPECT_EQ(101100000u, items[1].dwFreq);
    EXPECT_EQ(2, items[1].iRegion);
    EXPECT_EQ(std::u16string(31, u'X'), items[1].szName);
    // Dropping records and cutting a name does not count as a change, so loading a damaged file
    // does not by itself cause it to be rewritten.
    EXPECT_FALSE(favs.IsChanged());
}

TEST_F(FavoriteFile, AddRulesAndSaveWritesSortedRecordsByteForByte) {
    CRadioFavoriteStore favs;
    EXPECT_TRUE(favs.AddFavorite(1602000, RADIO_BAND_AM, 2, nullptr));
    EXPECT_TRUE(favs.AddFavorite(87500000, RADIO_BAND_FM, 0, u"CITY 2"));
    // A frequency can be held once, whatever the name. Frequency 0 and a band that is neither FM
    // nor AM are refused too, and the exact file below shows that none of these left a trace.
    EXPECT_FALSE(favs.AddFavorite(87500000, RADIO_BAND_FM, 0, u"again"));
    EXPECT_FALSE(favs.AddFavorite(0, RADIO_BAND_FM, 0, nullptr));
    EXPECT_FALSE(favs.AddFavorite(90000000, 2, 0, nullptr));
    ASSERT_TRUE(favs.SaveFavorites());
    // A null name gives the same bytes as a record built without one.
    EXPECT_EQ(Bytes(Station(1602000, 1, 2)) + Bytes(Station(87500000, 0, 0, u"CITY 2")), Read("RadioFav.dat"));
    EXPECT_FALSE(favs.IsChanged());
    // Unchanged: not written again.
    std::filesystem::remove(RadioDir() / "RadioFav.dat");
    // FALSE here means there was nothing to write, not that a write failed.
    EXPECT_FALSE(favs.SaveFavorites());
    EXPECT_FALSE(std::filesystem::exists(RadioDir() / "RadioFav.dat"));
}

TEST_F(FavoriteFile, FailedSaveKeepsTheChangeForTheNextSave) {
    CRadioFavoriteStore favs;
    favs.AddFavorite(98500000, RADIO_BAND_FM, 0, nullptr);
    // A folder in the file's place makes the write fail.
    std::filesystem::create_directories(RadioDir() / "RadioFav.dat");
    EXPECT_FALSE(favs.SaveFavorites());
    // The flag is the sole reminder that the favourite is not on disk. If a failed write cleared
    // it, the next save would do nothing and the favourite would be lost.
    EXPECT_TRUE(favs.IsChanged());
    std::filesystem::remove(RadioDir() / "RadioFav.dat");
    EXPECT_TRUE(favs.SaveFavorites());
    EXPECT_EQ(Bytes(Station(98500000)), Read("RadioFav.dat"));
}

TEST_F(PresetFile, LastStatesOnlyRestoreBothFrequenciesAndEmptyLists) {
    // The first two records of a preset file are the last frequencies, FM and then AM; stations
    // follow after them. With just these two, both lists must exist and be empty.
    Write("RadioPreset_0.dat", Bytes(Station(104600000, 0, 0)) + Bytes(Station(531000, 1, 0)));
    CRadioPresetStore store;
    ASSERT_TRUE(store.LoadPreset(0));
    EXPECT_EQ(104600000u, store.LastState(0, RADIO_BAND_FM)->dwFreq);
    EXPECT_EQ(531000u, store.LastState(0, RADIO_BAND_AM)->dwFreq);
    EXPECT_EQ(0, store.Stations(0, RADIO_BAND_FM)->GetCount());
    EXPECT_EQ(0, store.Stations(0, RADIO_BAND_AM)->GetCount());
    EXPECT_FALSE(store.LoadPreset(2)); // missing file
    // Regions end at 15, so 16 is refused whatever files there are.
    EXPECT_FALSE(store.LoadPreset(16));
}

TEST_F(PresetFile, ScanResultsRoundTripThroughTheRegionsFile) {
    CRadioPresetStore store;
    store.SetLastState(2, RADIO_BAND_FM, 95000000);
    store.SetLastState(2, RADIO_BAND_AM, 999000);
    EXPECT_TRUE(store.AddStation(2, RADIO_BAND_AM, 1602000));
    EXPECT_TRUE(store.AddStation(2, RADIO_BAND_FM, 95000000));
    EXPECT_TRUE(store.AddStation(2, RADIO_BAND_FM, 88100000));
    // A repeated frequency is refused within its region and band. The same number as the last
    // state, 95.0 MHz above, is no repeat, because last states are kept apart from the stations.
    EXPECT_FALSE(store.AddStation(2, RADIO_BAND_FM, 88100000));
    EXPECT_FALSE(store.AddStation(16, RADIO_BAND_FM, 88100000));
    EXPECT_TRUE(store.RenameStation(2, RADIO_BAND_FM, 95000000, u"95.00 MHz (ANTENNE)"));
    EXPECT_FALSE(store.SavePreset(0)); // unchanged region
    ASSERT_TRUE(store.SavePreset(2));
    // The last states come first, then all FM stations, then all AM ones. AM was added first but
    // is written last; within FM the order of adding stays, so 95.0 comes before 88.1.
    const std::string expected = Bytes(Station(95000000, 0, 2)) + Bytes(Station(999000, 1, 2)) +
                                 Bytes(Station(95000000, 0, 2, u"95.00 MHz (ANTENNE)")) +
                                 Bytes(Station(88100000, 0, 2)) + Bytes(Station(1602000, 1, 2));
    EXPECT_EQ(expected, Read("RadioPreset_2.dat"));
    EXPECT_FALSE(store.IsChanged(2, RADIO_BAND_FM));

    // A second store has nothing in memory, so what it returns can come only from the file.
    CRadioPresetStore again;
    ASSERT_TRUE(again.LoadPreset(2));
    EXPECT_EQ(2, again.Stations(2, RADIO_BAND_FM)->GetCount());
    EXPECT_TRUE(again.HasStation(2, RADIO_BAND_AM, 1602000));
    EXPECT_EQ(999000u, again.LastState(2, RADIO_BAND_AM)->dwFreq);
    // Clearing forgets the records in memory without marking the file changed.
    again.ClearStations(2, 3);
    EXPECT_EQ(0, again.Stations(2, RADIO_BAND_FM)->GetCount());
    // If clearing counted as a change, this save would replace the stored stations with an empty
    // list.
    EXPECT_FALSE(again.SavePreset(2));
}

// Starts from a zeroed record, so unused bytes are the same each time. A PS of 8 characters fills
// its field without a terminator, and a shorter one is padded with zeros. The AF list must fit the
// record, as its length is not checked here.
RdsDatabaseRecord Rds(uint16_t pi, DWORD hz, std::initializer_list<uint8_t> afs, const char* ps = "") {
    RdsDatabaseRecord r{};
    r.dwFreq = hz;
    r.wPI = pi;
    std::memcpy(r.szPS, ps, std::min<size_t>(8, std::strlen(ps)));
    for (uint8_t c : afs)
        r.byAF[r.bAFCount++] = c;
    r.bAFTotal = r.bAFCount;
    return r;
}

TEST_F(RdsDatabaseFile, MergeKeepsOneNodePerPiAndReplacesLongerAfLists) {
    CRdsDatabase db;
    EXPECT_TRUE(db.UpdateRDSDatabase(Rds(0xD313, 89400000, {19}, "WELLE 3")));
    // PI 0 names no station, so nothing is added.
    EXPECT_FALSE(db.UpdateRDSDatabase(Rds(0, 0, {})));
    EXPECT_EQ(1, db.GetCount());
    // Saving clears the flag, so that the check after the merge shows the merge's own change.
    ASSERT_TRUE(db.SaveRDSDatabase());
    EXPECT_FALSE(db.IsChanged());

    RdsDatabaseRecord again = Rds(0xD313, 97300000, {19, 98}, "OTHER");
    again.bTA = 1;
    // Same PI, so the stored node is updated: the new frequency and TA are taken, and two AF codes
    // replace one.
    db.UpdateRDSDatabase(again);
    EXPECT_EQ(1, db.GetCount());
    EXPECT_TRUE(db.IsChanged());
    RdsDatabaseRecord got;
    ASSERT_TRUE(db.Find(0xD313, &got));
    EXPECT_EQ(97300000u, got.dwFreq);
    EXPECT_EQ(1, got.bTA);
    // Eight bytes are compared, the seven characters and the zero after them, so a rest of another
    // name would show up.
    EXPECT_EQ(0, std::memcmp(got.szPS, "WELLE 3", 8)); // the first PS stays
    EXPECT_EQ(2, got.bAFCount);

    // A shorter list whose codes are all known changes nothing.
    ASSERT_TRUE(db.SaveRDSDatabase());
    db.UpdateRDSDatabase(Rds(0xD313, 97300000, {98}));
    EXPECT_FALSE(db.IsChanged());
    ASSERT_TRUE(db.Find(0xD313, &got));
    EXPECT_EQ(2, got.bAFCount);
    // A list no longer than the stored one, of another length than the one seen before, with a
    // code not yet held replaces it.
    db.UpdateRDSDatabase(Rds(0xD313, 97300000, {120, 121}));
    EXPECT_TRUE(db.IsChanged());
    ASSERT_TRUE(db.Find(0xD313, &got));
    EXPECT_EQ(2, got.bAFCount);
    EXPECT_EQ(120, got.byAF[0]);
}

TEST_F(RdsDatabaseFile, LoadKeepsDuplicatesClampsAfCountsAndSearchesByAf) {
    RdsDatabaseRecord wild = Rds(0x1111, 88000000, {5});
    // The file claims 200 codes, far more than the array has. Trusting that count would make a
    // search read past the record.
    wild.bAFCount = 200; // more than the slots held
    for (uint8_t& c : wild.byAF)
        c = 7;
    // A record has 116 bytes, so the 115 at the end are one short of a fourth and must be ignored.
    Write("RdsDatabase.dat", Bytes(Rds(0xD313, 89400000, {19, 98}, "FIRST")) +
                                 Bytes(Rds(0xD313, 0, {}, "SECOND")) + Bytes(wild) +
                                 std::string(115, '\xFF'));
    CRdsDatabase db;
    ASSERT_TRUE(db.LoadRDSDatabase());
    // Loading does not merge as an update would: both records with PI 0xD313 stay, and a lookup
    // returns the first.
    EXPECT_EQ(3, db.GetCount());
    EXPECT_FALSE(db.IsChanged());
    RdsDatabaseRecord got;
    ASSERT_TRUE(db.Find(0xD313, &got));
    EXPECT_EQ(0, std::memcmp(got.szPS, "FIRST", 5));
    ASSERT_TRUE(db.Find(0x1111, &got));
    EXPECT_EQ(RDS_AF_SLOTS, got.bAFCount);

    // An AF code stands for 87.5 MHz plus the code times 100 kHz: code 98 is 97.3, code 7 is 88.2
    // and code 205 is 108.0, the highest there is. Frequencies outside that range have no code and
    // must not match.
    struct {
        DWORD hz;
        bool found;
        uint16_t pi;
    } cases[] = {
        {97300000, true, 0xD313}, // code 98
        {88200000, true, 0x1111}, // code 7, within the clamped slots
        {108000000, false, 0},    // code 205: held by nobody
        {108100000, false, 0},    // above 205
        {50000000, false, 0},     // below the band
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.found, bool(db.SearchDatabaseByAF(c.hz, &got))) << c.hz;
        // The PI is compared for hits alone; the record still holds an earlier result when a
        // search finds nothing.
        if (c.found) {
            EXPECT_EQ(c.pi, got.wPI) << c.hz;
        }
    }
}

TEST_F(RdsDatabaseFile, MissingFileAndFailedSave) {
    CRdsDatabase db;
    EXPECT_FALSE(db.LoadRDSDatabase());
    // Unlike the favourites, this save reports success when there is nothing to write, so FALSE
    // here does mean a failed write.
    EXPECT_TRUE(db.SaveRDSDatabase()); // nothing changed: nothing to do
    db.UpdateRDSDatabase(Rds(0x2222, 90000000, {}));
    std::filesystem::create_directories(RadioDir() / "RdsDatabase.dat");
    EXPECT_FALSE(db.SaveRDSDatabase());
    EXPECT_TRUE(db.IsChanged());
    std::filesystem::remove(RadioDir() / "RdsDatabase.dat");
    EXPECT_TRUE(db.SaveRDSDatabase());
    // One record and nothing else: the failed attempt did not add the node twice.
    EXPECT_EQ(116u, Read("RdsDatabase.dat").size());
}

} // namespace

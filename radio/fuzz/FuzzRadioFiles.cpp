// Fuzz target: the five radio data-file readers. The first byte picks the file; the rest is its
// content, written into a scratch unit and loaded. Whatever a reader took must be well-formed:
// names end within their field and AF counts within their slots.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Unit.h"
#include "radio/QuickFavStore.h"
#include "radio/RadioStationStore.h"
#include "radio/RdsDatabase.h"
#include "tests/fuzz/FuzzDriver.h"

namespace {

// CQuickFavStore needs a view to talk to. This one reports band 0 and region 0 and drops the
// button updates, so only the store's own data is tested.
struct NoButtons : IQuickFavView {
    int CurrentBand() override { return 0; }
    int CurrentRegion() override { return 0; }
    void SetPresetButton(int, LPCWSTR, LPCWSTR, DWORD) override {}
    void SetPresetCaption(int, LPCWSTR) override {}
    LPCWSTR UnknownText() override { return u"Unknown"; }
};

// The abort is what the fuzzer records as a crash, which saves the input that caused it.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_radio_files: %s\n", what);
    std::abort();
}

// Passes as soon as a terminator turns up within RADIO_NAME_CHARS characters. A field filled to
// its last character fails.
void CheckName(const WCHAR* name) {
    for (int i = 0; i < RADIO_NAME_CHARS; ++i)
        if (!name[i]) return;
    Fail("name not terminated within its field");
}

// A writable array, not a literal, because mkdtemp replaces the X characters in place.
char g_unitDir[] = "/tmp/fuzz-radio-XXXXXX";

void RemoveUnit() {
    plat::CloseUnit();
    std::error_code ec;
    std::filesystem::remove_all(g_unitDir, ec);
}

const char* UnitDir() {
    // The static initialiser runs once per process, so all inputs share one scratch unit, which is
    // removed at exit.
    static bool open = [] {
        if (!mkdtemp(g_unitDir) || !plat::OpenUnit(g_unitDir)) Fail("no scratch unit");
        std::atexit(RemoveUnit);
        return true;
    }();
    (void)open;
    return g_unitDir;
}

const char* const kFiles[] = {"RadioFav.dat", "RadioPreset_2.dat", "RdsDatabase.dat", "QuickRadioFav.dat",
                              "RdsList.dat"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The remainder makes every first byte a valid choice: 7 selects file 2, the RDS database.
    const int which = data[0] % 5;
    const std::filesystem::path folder = std::filesystem::path(UnitDir()) / "ResidentFlash" / "Radio";
    std::filesystem::create_directories(folder);
    {
        // Truncation removes the previous input's bytes, and the enclosing block closes the stream
        // so that the content is on disk before a reader opens it. An input of one byte gives an
        // empty file.
        std::ofstream f(folder / kFiles[which], std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    }
    switch (which) {
    case 0: {
        CRadioFavoriteStore favs;
        favs.LoadFavorites();
        for (const RadioFavorite& f : favs.Items())
            CheckName(f.szName);
        break;
    }
    case 1: {
        CRadioPresetStore store;
        store.LoadPreset(2);
        for (int band : {RADIO_BAND_FM, RADIO_BAND_AM})
            for (KeyedListNode* n = store.Stations(2, band)->GetHead(); n; n = n->pNext)
                CheckName(static_cast<RadioStationRecord*>(n->pData)->szName);
        break;
    }
    case 2: {
        CRdsDatabase db;
        db.LoadRDSDatabase();
        RdsDatabaseRecord r;
        // Nine lookups from 87.6 to 107.6 MHz, enough to run the search over differing AF codes.
        for (DWORD hz = 87600000; hz <= 108000000; hz += 2500000)
            db.SearchDatabaseByAF(hz, &r);
        // The input's length serves as the PI to look for, so lengths 1 to 3 match the keys in the
        // seeds.
        if (db.Find(uint16_t(size), &r) && r.bAFCount > RDS_AF_SLOTS) Fail("AF count past its slots");
        break;
    }
    default: {
        NoButtons view;
        CQuickFavStore store(&view);
        if (which == 3)
            store.GetQuickFavData();
        else
            store.GetRdsListData();
        store.RefreshQuickFavButtons();
        for (int i = 0; i < QUICK_FAV_SLOTS; ++i) {
            CheckName(store.Slot(0, i).szName);
            CheckName(store.Slot(1, i).szName);
        }
        break;
    }
    }
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    for (uint8_t which = 0; which < 5; ++which) {
        std::vector<uint8_t> s{which};
        // Each seed is the selector byte and three records, 1 + 3 * 116 = 349 bytes for the
        // database and 1 + 3 * 84 = 253 for the others.
        const size_t rec = which == 2 ? 116 : 84;
        for (int r = 0; r < 3; ++r) {
            std::vector<uint8_t> b(rec, 0);
            if (rec == 84) {
                b[0] = 84;
                b[12] = 'A';
                b[76] = 0x40, b[77] = 0x4B, b[78] = 0x4C, b[79] = 0x05; // 88.1 MHz-ish
            } else {
                // A different key per record keeps the three from being the same entry.
                b[8] = uint8_t(r + 1);
                b[90] = 3, b[91] = 10, b[92] = 20, b[93] = 30;
            }
            s.insert(s.end(), b.begin(), b.end());
        }
        seeds.push_back(s);
    }
    return seeds;
}

MIREVO_FUZZ_MAIN(2000)

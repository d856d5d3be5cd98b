// Storing a downloaded phonebook of 5,000 contacts in the phone's file, and finding a caller's name
// in it (the worst case: the number is no contact's, every number is compared).
#include <benchmark/benchmark.h>

#include <string>

#include "bluetooth/PanelBluetoothWrapper.h"
#include "platform/Format.h"
#include "platform/Kernel.h"
#include "platform/Unit.h"

namespace {

constexpr int kContacts = 5000;

void Fill(CPanelBluetoothWrapper& w) {
    auto* list = new PhonebookEntry[kContacts];
    for (int i = 0; i < kContacts; ++i) {
        PhonebookEntry& e = list[i];
        e.id = 0;
        swprintf_s16(e.name, 32, u"Contact %05d", i);
        e.name2[0] = 0;
        for (int n = 0; n < 2; ++n) {
            PhoneNumberEntry p{};
            p.type = 2 + n;
            swprintf_s16(p.number, 20, u"+49301%06d%d", i, n);
            e.numbers.push_back(p);
        }
        e.numberCount = 2;
    }
    w.m_phonebookList.Reset(); // a new list: the lookup index is built again
    w.m_phonebookList.eventId = FLC_BT_EVENT_PHONEBOOK;
    w.m_phonebookList.data = reinterpret_cast<BYTE*>(list);
    w.m_phonebookList.count = kContacts;
}

constexpr const char16_t* kPhone = u"00-1A-7D-DA-71-13";

// A wrapper on a fresh unit holding the downloaded list of the connected phone, stored in its file
// and, when asked, loaded back from it.
struct Stored {
    explicit Stored(bool load) {
        Fill(w);
        BtCopyText(w.m_strConnectedDevAddr, kPhone);
        w.m_bPhonebookRequested = 1;
        w.SavePhonebook(1);
        if (load) w.LoadStoredPhonebook(kPhone);
    }
    plat::ScopedTempUnit unit; // before the wrapper: its files go there
    CPanelBluetoothWrapper w;
};

void BM_StorePhonebook(benchmark::State& state) {
    Stored s(false);
    for (auto _ : state) {
        s.w.m_bPhonebookRequested = 1;
        s.w.SavePhonebook(1);
    }
    state.counters["contacts"] = kContacts;
}
BENCHMARK(BM_StorePhonebook)->Unit(benchmark::kMillisecond);

void BM_LoadStoredPhonebook(benchmark::State& state) {
    Stored s(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.w.LoadStoredPhonebook(kPhone));
}
BENCHMARK(BM_LoadStoredPhonebook)->Unit(benchmark::kMillisecond);

void BM_LookUpCaller(benchmark::State& state) {
    Stored s(true);
    // Found in neither list: both are searched through.
    const bool miss = state.range(0) == 0;
    const char16_t* number = miss ? u"+4930999999990" : u"+49301004999";
    WCHAR name[32];
    for (auto _ : state)
        benchmark::DoNotOptimize(s.w.FindNameByNumber(number, name, 32));
}
BENCHMARK(BM_LookUpCaller)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The first lookup after a phonebook arrived or loaded also builds the two indexes.
void BM_FirstLookUpAfterANewPhonebook(benchmark::State& state) {
    Stored s(true);
    WCHAR name[32];
    for (auto _ : state) {
        s.w.m_bStoredIndexValid = 0;
        s.w.m_dwDownloadIndexSerial = s.w.m_phonebookList.serial - 1;
        benchmark::DoNotOptimize(s.w.FindNameByNumber(u"+4930999999990", name, 32));
    }
}
BENCHMARK(BM_FirstLookUpAfterANewPhonebook)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

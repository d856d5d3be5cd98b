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

void BM_StorePhonebook(benchmark::State& state) {
    plat::ScopedTempUnit unit;
    CPanelBluetoothWrapper w;
    Fill(w);
    BtCopyText(w.m_strConnectedDevAddr, u"00-1A-7D-DA-71-13");
    for (auto _ : state) {
        w.m_bPhonebookRequested = 1;
        w.SavePhonebook(1);
    }
    state.counters["contacts"] = kContacts;
}
BENCHMARK(BM_StorePhonebook)->Unit(benchmark::kMillisecond);

void BM_LoadStoredPhonebook(benchmark::State& state) {
    plat::ScopedTempUnit unit;
    CPanelBluetoothWrapper w;
    Fill(w);
    BtCopyText(w.m_strConnectedDevAddr, u"00-1A-7D-DA-71-13");
    w.m_bPhonebookRequested = 1;
    w.SavePhonebook(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(w.LoadStoredPhonebook(u"00-1A-7D-DA-71-13"));
}
BENCHMARK(BM_LoadStoredPhonebook)->Unit(benchmark::kMillisecond);

void BM_LookUpCaller(benchmark::State& state) {
    plat::ScopedTempUnit unit;
    CPanelBluetoothWrapper w;
    Fill(w);
    BtCopyText(w.m_strConnectedDevAddr, u"00-1A-7D-DA-71-13");
    w.m_bPhonebookRequested = 1;
    w.SavePhonebook(1);
    w.LoadStoredPhonebook(u"00-1A-7D-DA-71-13");
    // Found in neither list: both are searched through.
    const bool miss = state.range(0) == 0;
    const char16_t* number = miss ? u"+4930999999990" : u"+49301004999";
    WCHAR name[32];
    for (auto _ : state)
        benchmark::DoNotOptimize(w.FindNameByNumber(number, name, 32));
}
BENCHMARK(BM_LookUpCaller)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The first lookup after a phonebook arrived or loaded also builds the two indexes.
void BM_FirstLookUpAfterANewPhonebook(benchmark::State& state) {
    plat::ScopedTempUnit unit;
    CPanelBluetoothWrapper w;
    Fill(w);
    BtCopyText(w.m_strConnectedDevAddr, u"00-1A-7D-DA-71-13");
    w.m_bPhonebookRequested = 1;
    w.SavePhonebook(1);
    w.LoadStoredPhonebook(u"00-1A-7D-DA-71-13");
    WCHAR name[32];
    for (auto _ : state) {
        w.m_bStoredIndexValid = 0;
        w.m_dwDownloadIndexSerial = w.m_phonebookList.serial - 1;
        benchmark::DoNotOptimize(w.FindNameByNumber(u"+4930999999990", name, 32));
    }
}
BENCHMARK(BM_FirstLookUpAfterANewPhonebook)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

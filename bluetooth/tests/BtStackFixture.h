// The adapter over the simulated stack library on a fresh unit and the virtual clock, with a host
// callback that records what the controller would receive (each event as its posted copy).
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bluetooth/BtAdapter.h"
#include "platform/Log.h"
#include "platform/Registry.h"
#include "platform/Unit.h"
#include "platform/Wave.h"
#include "sim/bluetooth/tests/StackCopy.h"

namespace bttest {

struct Event {
    DWORD id;
    LONG param;
    LONG length;
    std::vector<BYTE> bytes;             // texts and byte records
    std::vector<BtDeviceRecord> devices; // 16, 19, 24
    std::vector<PhonebookEntry> phonebook;
    std::vector<CallLogEntry> history;
    std::u16string Text() const {
        return std::u16string(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
    }
    template <typename T> T As() const {
        T t{};
        if (bytes.size() >= sizeof t) std::memcpy(&t, bytes.data(), sizeof t);
        return t;
    }
};

class Recorder {
  public:
    static Recorder& Get() {
        static Recorder r;
        return r;
    }
    // The controller's host callback does this: one posted record per event, a copy it owns.
    static void HostCallback(unsigned id, int param, void* data, int length) {
        BtEventMsg* m = CreateBtEventMsg(id, param, data, length);
        if (!m) return;
        Event e{m->eventId, m->param, m->length, {}, {}, {}, {}};
        if (m->data && m->ownsData) {
            if (BtEventCarriesText(id)) {
                e.bytes.assign(m->data, m->data + m->length * 2);
            } else if (BtEventCarriesBytes(id)) {
                e.bytes.assign(m->data, m->data + m->length);
            } else if (id == FLC_BT_EVENT_PHONEBOOK) {
                auto* p = reinterpret_cast<PhonebookEntry*>(m->data);
                e.phonebook.assign(p, p + m->length);
            } else if (id == FLC_BT_EVENT_CALL_HISTORY) {
                auto* p = reinterpret_cast<CallLogEntry*>(m->data);
                e.history.assign(p, p + m->length);
            } else {
                auto* p = reinterpret_cast<BtDeviceRecord*>(m->data);
                e.devices.assign(p, p + m->length);
            }
        }
        FreeBtEventMsg(m);
        std::lock_guard<std::mutex> g(Get().lock);
        Get().events.push_back(std::move(e));
    }
    std::vector<Event> Take() {
        std::lock_guard<std::mutex> g(lock);
        std::vector<Event> out;
        out.swap(events);
        return out;
    }

  private:
    std::mutex lock;
    std::vector<Event> events;
};

class BtStackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::UseVirtualClock(0);
        // The stack's threads settle late on a loaded machine or under a sanitizer.
        plat::SetSettleGrace(5000);
        m_unit = std::make_unique<plat::ScopedTempUnit>();
        plat::WaveMemoryClear();
        plat::SetWaveDeviceName(1, "memory:car");
        plat::SetWaveDeviceName(3, "memory:btlink");
        InstallLibrary(MIREVO_AUD2_SDK_SO);
        Recorder::Get().Take();
    }
    void TearDown() override {
        StopStack();
        plat::SetWaveDeviceName(1, "");
        plat::SetWaveDeviceName(3, "");
        m_unit.reset();
        plat::SetSettleGrace(500);
        plat::UseRealClock();
    }
    void InstallLibrary(const char* built) { btsimtest::InstallStackCopy(*m_unit, built); }
    // The stack quiet (its deinit joins its threads), then the adapter as before its first start.
    void StopStack() {
        if (CBcesdkApi* api = BtApi(); api && api->m_hModule) {
            if (auto deinit = reinterpret_cast<int (*)()>(GetProcAddress(api->m_hModule, "deinit"))) deinit();
        }
        if (CBtContext* c = BtCtx()) c->stopAutoConnect();
        plat::AdvanceClock(30000); // the context's threads and timers run out
        BtAdapterResetForTests();
        plat::SettleThreads();
        Recorder::Get().Take();
    }
    // BT_Init and the adapter coming up.
    void Start() {
        ASSERT_EQ(BT_Init(&Recorder::HostCallback, nullptr), 0);
        plat::AdvanceClock(1000);
        ASSERT_TRUE(AdvanceUntil([&] { return Has(FLC_BT_EVENT_ADAPTER_ON, 1); }));
    }
    // A thread that settled late (a loaded machine, a sanitizer) gets a few more short steps; the
    // bound is in steps, so a behaviour that never comes still fails.
    template <typename Pred> bool AdvanceUntil(Pred done, int steps = 20) {
        for (int i = 0; i < steps && !done(); ++i)
            plat::AdvanceClock(100);
        return done();
    }
    int Phone(const std::string& line, std::string* reply = nullptr) {
        CBcesdkApi* api = BtApi();
        auto control = api && api->m_hModule ? reinterpret_cast<int (*)(const char*, char*, int)>(
                                                   GetProcAddress(api->m_hModule, "btsim_control"))
                                             : nullptr;
        if (!control) return -1;
        std::string out(65536, '\0');
        const int r = control(line.c_str(), out.data(), static_cast<int>(out.size()));
        out.resize(std::char_traits<char>::length(out.c_str()));
        if (reply) *reply = out;
        return r;
    }
    // The calls the stack received, in order.
    std::vector<std::string> StackLog() {
        std::string out;
        Phone("log", &out);
        std::vector<std::string> lines;
        size_t pos = 0;
        while (pos < out.size()) {
            size_t nl = out.find('\n', pos);
            if (nl == std::string::npos) nl = out.size();
            lines.push_back(out.substr(pos, nl - pos));
            pos = nl + 1;
        }
        return lines;
    }
    int CountCalls(const std::string& prefix) {
        int n = 0;
        for (const std::string& l : StackLog())
            if (l.rfind(prefix, 0) == 0) ++n;
        return n;
    }
    // Events since the last call are kept in m_seen, so several checks can read them.
    // A deque: pointers from Last() stay valid while more events arrive.
    const std::deque<Event>& Seen() {
        for (Event& e : Recorder::Get().Take())
            m_seen.push_back(std::move(e));
        return m_seen;
    }
    bool Has(DWORD id, LONG param) {
        for (const Event& e : Seen())
            if (e.id == id && e.param == param) return true;
        return false;
    }
    const Event* Last(DWORD id) {
        const Event* last = nullptr;
        for (const Event& e : Seen())
            if (e.id == id) last = &e;
        return last;
    }
    int Count(DWORD id) {
        int n = 0;
        for (const Event& e : Seen())
            if (e.id == id) ++n;
        return n;
    }
    void Forget() {
        Seen();
        m_seen.clear();
    }
    // Found by a search, paired from the unit and connected (HFP, A2DP, AVRCP).
    void PairAndConnect() {
        ASSERT_EQ(BT_InquiryDevice(1), 0);
        plat::AdvanceClock(2000);
        ASSERT_TRUE(Has(FLC_BT_EVENT_DEVICE_FOUND, 0));
        BT_PairDevice(u"I0", 0);
        plat::AdvanceClock(1000);
        ASSERT_NE(Last(FLC_BT_EVENT_PAIR_REQUEST), nullptr);
        BT_PairDevice(u"I0", 1);
        plat::AdvanceClock(3000);
        ASSERT_TRUE(Has(FLC_BT_EVENT_PAIR_RESULT, 1));
        ASSERT_TRUE(AdvanceUntil([&] { return BtCtx()->m_bHfp && BtCtx()->m_bA2dp && BtCtx()->m_bAvrcp; }));
        ASSERT_TRUE(Has(FLC_BT_EVENT_HFP_CONNECT_STATE, 1));
    }

    std::unique_ptr<plat::ScopedTempUnit> m_unit;
    std::deque<Event> m_seen;
};

} // namespace bttest

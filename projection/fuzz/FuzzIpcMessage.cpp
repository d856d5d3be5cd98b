// Fuzz target: one message of the web-link client as the reader thread hands it over
// (CIPCApp::OnQueueData). The input is the message itself, NUL or not; a carried-out command must
// have reached the listener exactly once, and a refused one never.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "projection/IPCApp.h"
#include "tests/fuzz/FuzzDriver.h"

namespace {

struct Recorder : IIPCAppListener {
    int calls = 0;
    void OnInit(bool) override { ++calls; }
    void OnConnect(bool) override { ++calls; }
    void OnWindowStatus(bool) override { ++calls; }
};

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_ipc_message: %s\n", what);
    std::abort();
}

std::vector<uint8_t> Text(const char* s, bool nul = true) {
    std::vector<uint8_t> v(s, s + std::strlen(s));
    if (nul) v.push_back(0);
    return v;
}

} // namespace

std::vector<std::vector<uint8_t>> FuzzSeeds() {
    return {
        Text("{\"cmd\": \"Init\", \"param\": {\"init\": true}}"),
        Text("{\"cmd\": \"Connect\", \"param\": {\"connect\": false}}"),
        Text("{\n\t\"cmd\":\t\"WindowStatus\",\n\t\"param\":\t{\n\t\t\"show\":\ttrue\n\t}\n}"),
        Text("{\"cmd\": \"Connect\", \"param\": {\"connect\": 1}}"),
        Text("{\"cmd\": \"Init\", \"param\": {\"init\": true}}", false),
        Text("{\"cmd\": 5, \"param\": []}"),
        Text("[\"cmd\", {\"param\": {\"x\": [1, 2, {\"y\": \"\\u00e9\"}]}}]"),
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static plat::LogCapture quiet; // the refusals log; nothing needs to see them
    quiet.Clear();
    // The copy has exactly the message's bytes: any read past them is caught by the sanitizer.
    std::vector<uint8_t> msg(data, data + size);
    Recorder rec;
    CIPCApp app;
    app.SetListener(&rec); // no queues: the message path only
    BOOL done = app.OnQueueData(msg.empty() ? nullptr : msg.data(), static_cast<DWORD>(msg.size()));
    if (done && rec.calls != 1) Fail("a carried-out command did not reach the listener once");
    if (!done && rec.calls != 0) Fail("a refused command reached the listener");
    if (done && (msg.empty() || msg.back() != 0)) Fail("a message without its NUL was carried out");
    return 0;
}

MIREVO_FUZZ_MAIN(20000)

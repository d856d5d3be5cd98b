/*
 * Creates the media engine's root object, which hands out players, parsers and events, and keeps
 * the fault switches used for testing. CSRCreateMedia is the way in: it applies the switches from
 * the environment once, then builds a Root unless the "create" switch refuses it. A Root remembers
 * the events it allocates until FreeEvent or its destructor deletes them. The switches belong to
 * the process rather than to one Root, and readers get a copy taken under a lock.
 */
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "EngineInternal.h"
#include "media/engine/EngineTesting.h"

namespace csr {
namespace {

std::mutex g_faultLock;
Faults g_faults;
std::atomic<bool> g_firstOpenTaken{false};

} // namespace

Faults CurrentFaults() {
    std::lock_guard<std::mutex> g(g_faultLock);
    return g_faults;
}

// Replaces the whole set instead of adding to it: "open,slowopen=500" sets open, puts 500 in
// slowopenMs and clears the rest. Null or an empty list clears everything.
void SetFaults(const char* list) {
    Faults f;
    std::stringstream in(list ? list : "");
    std::string item;
    while (std::getline(in, item, ',')) {
        std::string name = item.substr(0, item.find('='));
        std::string value = item.find('=') == std::string::npos ? "" : item.substr(item.find('=') + 1);
        if (name == "create")
            f.create = true;
        else if (name == "open")
            f.open = true;
        else if (name == "nostate")
            f.nostate = true;
        else if (name == "frozen")
            f.frozen = true;
        else if (name == "height1088")
            f.height1088 = true;
        else if (name == "nocodec")
            f.nocodec = true;
        else if (name == "slowwait")
            f.slowwait = true;
        else if (name == "unpaced")
            f.unpaced = true;
        else if (name == "slowopen")
            f.slowopenMs = value.empty() ? 20000 : static_cast<DWORD>(std::atoi(value.c_str()));
        else if (!name.empty())
            DebugPrintfA("WAR:[CSRMedia]: unknown fault switch \"%s\"\r\n", name.c_str());
    }
    std::lock_guard<std::mutex> g(g_faultLock);
    g_faults = f;
    g_firstOpenTaken = false;
}

// The exchange returns the old value, so of several threads calling at once just one gets true,
// until SetFaults arms the flag again.
bool TakeFirstOpen() {
    return !g_firstOpenTaken.exchange(true);
}

HRESULT Root::QueryInterface(REFIID riid, void** ppv) {
    return Answer(riid, ppv, {{&IID_ICMMedia, static_cast<ICMMedia*>(this)}});
}

Root::~Root() {
    // Events nobody handed back (a window that went away with them queued).
    for (CMEvent* e : m_events)
        delete e;
}

CMEvent* Root::NewEvent(int id, int parameter) {
    auto* e = new CMEvent{id, parameter};
    std::lock_guard<std::mutex> g(m_lock);
    m_events.insert(e);
    return e;
}

// The set is searched by pointer value without reading through it, and the entry goes before the
// delete so that the destructor cannot delete the event twice.
HRESULT Root::FreeEvent(CMEvent* event) {
    std::lock_guard<std::mutex> g(m_lock);
    // Only events of this root: anything else would be a foreign pointer.
    if (!event || !m_events.erase(event)) return E_CSR_ARG;
    delete event;
    return S_OK;
}

HRESULT Root::CreatePlayer(ICMPlayer** player) {
    if (!player) return E_POINTER;
    *player = NewPlayer(this);
    return S_OK;
}

HRESULT Root::CreateParser(ICMParser** parser) {
    if (!parser) return E_POINTER;
    *parser = NewParser(this);
    return S_OK;
}

} // namespace csr

CSR_EXPORT HRESULT CSRCreateMedia(ICMMedia** root) {
    static std::once_flag envOnce;
    // Runs on the first call only, so the variable replaces switches set before it, while switches
    // set later stay in force.
    std::call_once(envOnce, [] {
        if (const char* env = std::getenv("MIREVO_MEDIA_FAULTS")) csr::SetFaults(env);
    });
    if (!root) return E_POINTER;
    *root = nullptr;
    if (csr::CurrentFaults().create) {
        DebugPrintfA("ERR:[CSRCreateMedia]: creation refused (fault switch)\r\n");
        return E_CSR_FAIL;
    }
    av_log_set_level(AV_LOG_ERROR);
    *root = new csr::Root;
    DebugPrintfA("MSG:[CSRCreateMedia]: media engine ready (libavformat %s)\r\n", LIBAVFORMAT_IDENT);
    return S_OK;
}

CSR_EXPORT int CSRMediaSetFaults(const char* list) {
    csr::SetFaults(list);
    return 1;
}

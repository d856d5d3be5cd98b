/*
 * Stands in for the media engine with scripted objects and decodes nothing. CreateMedia hands out
 * a Root, which makes Players and Parsers; both look the opened path up in Current().files and
 * keep their own copy of the FileScript, so later edits to the map reach only later opens. A
 * Player works out its position from the platform clock and posts state changes to its notify
 * window, while a Parser answers with Fields lists. The shared Engine's lock is not recursive, and
 * no object may be made or destroyed while it is held.
 */
#include "FakeEngine.h"

#include <cstring>
#include <string>

#include "platform/Text.h"

namespace fake {
namespace {

Engine* g_engine = nullptr;
ICMPlayer* g_lastPlayer = nullptr;

// Holds the reference count and keeps liveObjects up to date. A new object starts with one
// reference, which belongs to whoever asked for it. The destructor counts down in whichever engine
// is current by then, so objects must be released before Reset, or the new engine's count falls
// below zero.
template <class... I> struct Obj : I... {
    LONG refs = 1;
    Obj() {
        std::lock_guard<std::mutex> g(Current().lock);
        ++Current().liveObjects;
    }
    virtual ~Obj() {
        std::lock_guard<std::mutex> g(Current().lock);
        --Current().liveObjects;
    }
    ULONG AddRefImpl() { return static_cast<ULONG>(++refs); }
    ULONG ReleaseImpl() {
        const LONG r = --refs;
        if (r == 0) delete this;
        return static_cast<ULONG>(r);
    }
};

#define FAKE_UNKNOWN                                                                                         \
    ULONG AddRef() override {                                                                                \
        return AddRefImpl();                                                                                 \
    }                                                                                                        \
    ULONG Release() override {                                                                               \
        return ReleaseImpl();                                                                                \
    }

struct Fields final : Obj<ICMInfoFields> {
    struct F {
        std::u16string name;
        DWORD type;
        std::vector<BYTE> value;
    };
    std::vector<F> fields;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    FAKE_UNKNOWN
    void Text(const std::u16string& n, const std::u16string& v) {
        // The terminating zero is part of the value and of its size: u"mp3" is stored as (3 + 1) *
        // 2 = 8 bytes.
        std::vector<BYTE> b((v.size() + 1) * 2, 0);
        memcpy(b.data(), v.data(), v.size() * 2);
        fields.push_back({n, CM_FIELD_TEXT, b});
    }
    void Int(const std::u16string& n, int32_t v) {
        std::vector<BYTE> b(4);
        memcpy(b.data(), &v, 4);
        fields.push_back({n, CM_FIELD_INT32, b});
    }
    LONG GetFieldCount() override { return static_cast<LONG>(fields.size()); }
    HRESULT GetFieldAt(int i, LPWSTR name, DWORD* length, DWORD* type, void* value, DWORD* size) override {
        if (i < 0 || i >= static_cast<int>(fields.size())) return -1;
        const F& f = fields[i];
        // Name lengths count characters with the terminator, value sizes count bytes. A missing or
        // short name buffer fails the call but reports both sizes, so the caller can allocate and
        // ask again.
        const DWORD need = static_cast<DWORD>(f.name.size() + 1);
        if (!name || *length < need) {
            *length = need;
            *size = static_cast<DWORD>(f.value.size());
            return -1;
        }
        memcpy(name, f.name.c_str(), need * 2);
        *length = need;
        *type = f.type;
        // A null value is a size query and succeeds; a value buffer that is too small fails. The
        // needed size is stored either way.
        if (!value || *size < f.value.size()) {
            *size = static_cast<DWORD>(f.value.size());
            return value ? -1 : 0;
        }
        memcpy(value, f.value.data(), f.value.size());
        *size = static_cast<DWORD>(f.value.size());
        return 0;
    }
    HRESULT GetField(LPCWSTR name, DWORD* type, void* value, DWORD* size) override {
        for (const F& f : fields) {
            if (f.name != name) continue;
            *type = f.type;
            if (!value) {
                *size = static_cast<DWORD>(f.value.size());
                return 0;
            }
            // Unlike in GetFieldAt, a buffer that is too small leaves *size as the caller set it;
            // the needed size comes from a call with a null value.
            if (*size < f.value.size()) return -1;
            memcpy(value, f.value.data(), f.value.size());
            *size = static_cast<DWORD>(f.value.size());
            return 0;
        }
        return -1;
    }
};

struct Parser final : Obj<ICMParser, ICMMediaInfo> {
    FileScript script;
    bool ok = false;
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_ICMMediaInfo) {
            *out = static_cast<ICMMediaInfo*>(this);
            AddRef();
            return 0;
        }
        return E_NOINTERFACE;
    }
    FAKE_UNKNOWN
    HRESULT Open(LPCWSTR path, DWORD) override {
        std::lock_guard<std::mutex> g(Current().lock);
        auto it = Current().files.find(path);
        // Open reports success even for an unknown path or one that does not parse; ok keeps the
        // outcome until Wait and GetInfo return it.
        ok = it != Current().files.end() && it->second.parses;
        if (ok) script = it->second;
        return 0;
    }
    HRESULT Wait(DWORD, DWORD) override { return ok ? 0 : -1; }
    HRESULT GetInfo(int kind, ICMInfoFields** out) override {
        if (!ok) return -1;
        auto* f = new Fields;
        if (kind == CM_FILE_INFO) {
            f->Int(u"duration", script.durationMs);
        } else if (kind == CM_AUDIO_INFO && script.audio) {
            f->Text(u"codec", u"mp3");
        } else if (kind == CM_VIDEO_INFO && script.video) {
            f->Int(u"width", script.width);
            f->Int(u"height", script.height);
            if (!script.codec.empty()) f->Text(u"codec", script.codec);
        } else if (kind == CM_META_DATA_TAG && !script.tag.empty()) {
            for (const auto& [n, v] : script.tag)
                f->Text(n, v);
            if (script.coverBytes) {
                Fields::F img{u"image", CM_FIELD_BINARY, std::vector<BYTE>(script.coverBytes, 0xAB)};
                f->fields.push_back(img);
            }
        } else {
            // Releasing the unused list destroys it, so a refused request leaves nothing behind in
            // liveObjects.
            f->Release();
            return -1;
        }
        *out = f;
        return 0;
    }
};

struct Player final : Obj<ICMPlayer, ICMEventNotify, ICMVideoWindow, ICMAudio, ICMTrackSelect> {
    FileScript script;
    bool open = false, playing = false;
    uint64_t playStart = 0;
    LONG base = 0;
    HWND notify = nullptr;
    UINT message = 0;
    Player() { g_lastPlayer = this; }
    ~Player() override {
        // Releasing an older player must not clear the pointer to a newer one.
        if (g_lastPlayer == this) g_lastPlayer = nullptr;
    }
    HRESULT QueryInterface(REFIID riid, void** out) override {
        void* p = nullptr;
        if (riid == IID_ICMEventNotify)
            p = static_cast<ICMEventNotify*>(this);
        else if (riid == IID_ICMVideoWindow)
            p = static_cast<ICMVideoWindow*>(this);
        else if (riid == IID_ICMAudio)
            p = static_cast<ICMAudio*>(this);
        else if (riid == IID_ICMTrackSelect)
            p = static_cast<ICMTrackSelect*>(this);
        else if (riid == IID_ICMPlayer)
            p = static_cast<ICMPlayer*>(this);
        if (!p) return E_NOINTERFACE;
        AddRef();
        *out = p;
        return 0;
    }
    FAKE_UNKNOWN
    void Post(int id, int parameter) {
        if (!notify) return;
        // The event travels as a pointer in wParam. Once posted it belongs to the receiver, which
        // gives it back through Root::FreeEvent; if posting fails nobody else can free it, so it
        // is deleted here.
        auto* e = new CMEvent{id, parameter};
        {
            std::lock_guard<std::mutex> g(Current().lock);
            ++Current().postedEvents;
        }
        if (!PostMessage(notify, message, reinterpret_cast<WPARAM>(e), 0)) delete e;
    }
    // While playing, the position is base plus the time since playStart; otherwise it is base
    // alone. With base 0 and 3000 ms gone, Normal gives 3000 and Frozen stays at the default
    // frozenAtMs of 1000; after 12000 ms Normal is held at the default duration of 10000.
    LONG Now() const {
        if (!playing) return base;
        LONG p = base + static_cast<LONG>(plat::NowMs() - playStart);
        if (script.playback == Playback::Frozen && p > script.frozenAtMs) p = script.frozenAtMs;
        return p > script.durationMs ? script.durationMs : p;
    }
    HRESULT Open(LPCWSTR path) override {
        DWORD delay = 0;
        {
            std::lock_guard<std::mutex> g(Current().lock);
            auto it = Current().files.find(path);
            if (it != Current().files.end()) delay = it->second.openDelayMs;
        }
        // Sleeps without the lock so that other threads can use the engine meanwhile. The path is
        // looked up again afterwards, so a script changed during the delay counts.
        if (delay) Sleep(delay);
        std::lock_guard<std::mutex> g(Current().lock);
        ++Current().opens;
        Current().lastOpened = path;
        Current().journal.push_back("open " + plat::ToUtf8(path));
        auto it = Current().files.find(path);
        if (it == Current().files.end() || !it->second.opens) return -1;
        script = it->second;
        open = true;
        base = 0;
        return 0;
    }
    HRESULT Close() override {
        open = playing = false;
        return 0;
    }
    HRESULT Play() override {
        if (!open) return -1;
        {
            std::lock_guard<std::mutex> g(Current().lock);
            ++Current().plays;
            Current().journal.push_back("play");
        }
        // NoState accepts and records the call but neither starts the clock nor posts an event;
        // the duration then reads -1 and the position 0.
        if (script.playback == Playback::NoState) return 0;
        if (!playing) {
            playing = true;
            playStart = plat::NowMs();
        }
        Post(CM_EVENT_STATE_CHANGED, CM_STATE_PLAYING);
        return 0;
    }
    HRESULT Pause() override {
        {
            std::lock_guard<std::mutex> g(Current().lock);
            ++Current().pauses;
            Current().journal.push_back("pause");
        }
        if (!open) return -1;
        // Must come before playing is cleared: Now returns the old base once playing is false, and
        // the time played would be lost.
        base = Now();
        const bool was = playing;
        playing = false;
        if (was) Post(CM_EVENT_STATE_CHANGED, CM_STATE_PAUSED);
        return 0;
    }
    LONG GetDuration() override {
        return open && script.playback != Playback::NoState ? script.durationMs : -1;
    }
    LONG GetPosition() override { return open && script.playback != Playback::NoState ? Now() : 0; }
    HRESULT SetPosition(LONG ms) override {
        {
            std::lock_guard<std::mutex> g(Current().lock);
            Current().seeks.push_back(ms);
            Current().journal.push_back("seek " + std::to_string(ms));
        }
        // Both values move together: after a seek to 4000 while playing, the position reads 4250
        // once 250 ms have passed. The target is stored without a range check.
        base = ms;
        playStart = plat::NowMs();
        return 0;
    }
    HRESULT SetNotifyWindow(HWND h, UINT m, LPARAM) override {
        notify = h;
        message = m;
        return 0;
    }
    HRESULT SetOwner(HWND) override { return 0; }
    HWND GetOwner() override { return nullptr; }
    HRESULT SetKeepAspect(BOOL) override { return 0; }
    HRESULT GetVideoSize(LONG* w, LONG* h) override {
        *w = script.width;
        *h = script.height;
        return 0;
    }
    HRESULT Update() override { return 0; }
    HRESULT EnableOutput(BOOL) override { return 0; }
    HRESULT SetVolume(DWORD level, DWORD) override {
        std::lock_guard<std::mutex> g(Current().lock);
        Current().volumes.push_back(level);
        return 0;
    }
    LONG GetCount(int) override { return 1; }
    LONG GetSelected(int) override { return 0; }
    HRESULT GetName(int, int, LPWSTR, int) override { return -1; }
    HRESULT Select(int, int) override { return 0; }
};

struct Root final : Obj<ICMMedia> {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    FAKE_UNKNOWN
    HRESULT FreeEvent(CMEvent* e) override {
        if (!e) return -1;
        delete e;
        std::lock_guard<std::mutex> g(Current().lock);
        ++Current().freedEvents;
        return 0;
    }
    HRESULT CreatePlayer(ICMPlayer** p) override {
        *p = new Player;
        return 0;
    }
    HRESULT CreateParser(ICMParser** p) override {
        *p = new Parser;
        return 0;
    }
};

} // namespace

// Makes the engine on first use. Reset deletes it, so a reference must not be kept across a Reset.
Engine& Current() {
    if (!g_engine) g_engine = new Engine;
    return *g_engine;
}

void Journal(const std::string& entry) {
    std::lock_guard<std::mutex> g(Current().lock);
    Current().journal.push_back(entry);
}

// Scripts, counters and journal start afresh. No other thread may still be using the old engine,
// whose mutex goes with it.
void Reset() {
    delete g_engine;
    g_engine = new Engine;
    g_lastPlayer = nullptr;
}

HRESULT CreateMedia(ICMMedia** root) {
    {
        std::lock_guard<std::mutex> g(Current().lock);
        ++Current().creations;
        // With createFailures at 2, two calls fail and leave *root alone, and the third succeeds;
        // creations counts all three. The lock's block ends before new Root because the Obj
        // constructor takes the same lock.
        if (Current().createFailures > 0) {
            --Current().createFailures;
            return -1;
        }
    }
    *root = new Root;
    return 0;
}

ICMPlayer* LastPlayer() {
    return g_lastPlayer;
}

} // namespace fake

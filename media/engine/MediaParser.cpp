// The parser: reads a file's streams and tags on a thread of its own; Wait is bounded.
#include <cstring>
#include <memory>
#include <vector>

#include "EngineInternal.h"
#include "platform/Text.h"

namespace csr {
namespace {

// Upper bound for Wait, so even INFINITE ends after 10 s.
constexpr DWORD kWaitLimitMs = 10000;

// One named value as raw bytes; type tells the reader how to interpret them.
struct Field {
    std::u16string name;
    DWORD type;
    std::vector<BYTE> value;
};

void AddInt(std::vector<Field>& f, const char16_t* name, int32_t v) {
    Field x{name, CM_FIELD_INT32, std::vector<BYTE>(4)};
    std::memcpy(x.value.data(), &v, 4);
    f.push_back(std::move(x));
}
void AddInt64(std::vector<Field>& f, const char16_t* name, int64_t v) {
    Field x{name, CM_FIELD_INT64, std::vector<BYTE>(8)};
    std::memcpy(x.value.data(), &v, 8);
    f.push_back(std::move(x));
}
// The size counts the terminator, which the zero fill supplies: "h264" takes (4 + 1) * 2 = 10
// bytes.
void AddText(std::vector<Field>& f, const std::u16string& name, const std::u16string& text) {
    Field x{name, CM_FIELD_TEXT, std::vector<BYTE>((text.size() + 1) * 2, 0)};
    std::memcpy(x.value.data(), text.data(), text.size() * 2);
    f.push_back(std::move(x));
}

// Holds its own copy of one information list, so it stays valid after the parser is released or
// opens another file.
class Fields final : public RefCounted<Fields, ICMInfoFields> {
  public:
    explicit Fields(std::vector<Field> f) : m_fields(std::move(f)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer(riid, ppv, {{&kIID_IUnknown, static_cast<ICMInfoFields*>(this)}});
    }
    LONG GetFieldCount() override { return static_cast<LONG>(m_fields.size()); }
    // length and size carry the buffer's capacity in and the needed amount out, length in
    // characters with the terminator, size in bytes. A name buffer that is too short does not stop
    // the value from being delivered, but its error is the one returned.
    HRESULT GetFieldAt(int index, LPWSTR name, DWORD* length, DWORD* type, void* value,
                       DWORD* size) override {
        if (index < 0 || index >= static_cast<int>(m_fields.size())) return E_CSR_ARG;
        const Field& f = m_fields[static_cast<size_t>(index)];
        HRESULT r = S_OK;
        if (length) {
            DWORD need = static_cast<DWORD>(f.name.size() + 1);
            if (name && *length >= need) {
                std::memcpy(name, f.name.c_str(), need * 2);
            } else if (name) {
                r = E_CSR_ARG;
            }
            *length = need;
        }
        HRESULT v = Value(f, type, value, size);
        return r < 0 ? r : v;
    }
    // Names are compared exactly, and the first match in list order answers.
    HRESULT GetField(LPCWSTR name, DWORD* type, void* value, DWORD* size) override {
        if (!name) return E_POINTER;
        for (const Field& f : m_fields)
            if (f.name == name) return Value(f, type, value, size);
        return E_CSR_ARG;
    }

  private:
    friend class RefCounted<Fields, ICMInfoFields>;
    ~Fields() = default;
    // A null value with a size asks only for the bytes needed; a value without a size is refused
    // because its capacity is unknown. A short buffer gets the needed size and no partial data.
    static HRESULT Value(const Field& f, DWORD* type, void* value, DWORD* size) {
        if (type) *type = f.type;
        if (!size) return value ? E_POINTER : S_OK;
        DWORD need = static_cast<DWORD>(f.value.size());
        if (value && *size < need) {
            *size = need;
            return E_CSR_ARG;
        }
        if (value) std::memcpy(value, f.value.data(), need);
        *size = need;
        return S_OK;
    }
    std::vector<Field> m_fields;
};

// What one Open found; shared by the parser and its reading thread, which may outlive it.
struct Probe {
    // Manual reset, so once the reading is over each later Wait and GetInfo passes at once.
    HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE cancel = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::u16string path;
    Faults faults;
    Input input;
    HRESULT result = E_CSR_FAIL;
    // has and info are indexed by the CM_ information kinds; has tells a kind that was found from
    // one that was not.
    bool has[4] = {};
    std::vector<Field> info[4];
    ~Probe() {
        CloseHandle(done);
        CloseHandle(cancel);
    }
};

// Runs on the reading thread before done is set, so it fills the probe without a lock.
void Collect(Probe& p) {
    AVFormatContext* fmt = p.input.fmt;
    std::vector<Field>& file = p.info[CM_FILE_INFO];
    AddText(file, u"format", Utf16(fmt->iformat ? fmt->iformat->name : ""));
    // FFmpeg counts the duration in microseconds: 3500000 becomes 3500 ms, and an unknown one
    // becomes -1.
    AddInt(file, u"duration",
           fmt->duration == AV_NOPTS_VALUE ? -1 : static_cast<int32_t>(fmt->duration / 1000));
    AddInt64(file, u"size", fmt->pb ? avio_size(fmt->pb) : -1);
    AddInt(file, u"bitrate", static_cast<int32_t>(fmt->bit_rate));
    AddInt(file, u"streams", static_cast<int32_t>(fmt->nb_streams));
    p.has[CM_FILE_INFO] = true;

    int videoCount = 0;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        AVStream* s = fmt->streams[i];
        const AVCodecParameters* par = s->codecpar;
        // Cover art appears as a video stream. It goes to the tags as "image", the first one with
        // data winning, and must not count as a video.
        if (s->disposition & AV_DISPOSITION_ATTACHED_PIC) {
            if (!p.has[CM_META_DATA_TAG] || s->attached_pic.size > 0) {
                auto& tag = p.info[CM_META_DATA_TAG];
                bool haveImage = false;
                for (const Field& f : tag)
                    haveImage |= f.name == u"image";
                if (!haveImage && s->attached_pic.size > 0) {
                    Field img{
                        u"image", CM_FIELD_BINARY,
                        std::vector<BYTE>(s->attached_pic.data, s->attached_pic.data + s->attached_pic.size)};
                    tag.push_back(std::move(img));
                    p.has[CM_META_DATA_TAG] = true;
                }
            }
            continue;
        }
        // The first audio stream describes the sound; later ones add nothing.
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && !p.has[CM_AUDIO_INFO]) {
            std::vector<Field>& a = p.info[CM_AUDIO_INFO];
            AddText(a, u"codec", Utf16(avcodec_get_name(par->codec_id)));
            AddInt(a, u"samplerate", par->sample_rate);
            AddInt(a, u"channels", par->ch_layout.nb_channels);
            AddInt(a, u"bitrate", static_cast<int32_t>(par->bit_rate));
            p.has[CM_AUDIO_INFO] = true;
        } else if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            std::vector<Field>& v = p.info[CM_VIDEO_INFO];
            // Further videos add a numbered codec text, "codec.1" for the second; size and frame
            // rate come from the first one alone.
            std::u16string suffix = videoCount ? u"." + Utf16(std::to_string(videoCount).c_str()) : u"";
            if (!p.faults.nocodec) AddText(v, u"codec" + suffix, Utf16(VideoCodecText(par).c_str()));
            if (!videoCount) {
                AddInt(v, u"width", par->width);
                AddInt(v, u"height", p.faults.height1088 ? 1088 : par->height);
                AVRational fr = s->avg_frame_rate;
                // Frames per 1000 seconds, to keep fractions in an integer: 30000/1001 gives
                // 29970. A zero denominator means the rate is unknown and gives 0.
                AddInt(v, u"framerate", fr.den ? static_cast<int32_t>(1000LL * fr.num / fr.den) : 0);
            }
            ++videoCount;
            p.has[CM_VIDEO_INFO] = true;
        }
    }
    static const struct {
        const char* key;
        const char16_t* name;
    } kTags[] = {{"title", u"title"}, {"artist", u"artist"}, {"album", u"album"},
                 {"genre", u"genre"}, {"date", u"date"},     {"track", u"track"}};
    for (const auto& t : kTags) {
        const AVDictionaryEntry* e = av_dict_get(fmt->metadata, t.key, nullptr, 0);
        // Empty tags are left out, so a file with nothing but empty ones reports no tag
        // information.
        if (e && e->value && *e->value) {
            AddText(p.info[CM_META_DATA_TAG], t.name, Utf16(e->value));
            p.has[CM_META_DATA_TAG] = true;
        }
    }
}

// The parameter is a heap-allocated shared_ptr. The thread takes its own reference and deletes the
// holder, so the probe lives until both the parser and this thread have let go.
DWORD ProbeThread(LPVOID param) {
    auto* holder = static_cast<std::shared_ptr<Probe>*>(param);
    std::shared_ptr<Probe> p = *holder;
    delete holder;
    if (p->faults.slowwait) {
        // Never finishes: the caller's Wait runs into its bound; ends when the parser goes.
        while (WaitForSingleObject(p->cancel, 1000) == WAIT_TIMEOUT) {
        }
        return 0;
    }
    std::string why;
    if (p->input.Open(p->path.c_str(), &why)) {
        Collect(*p);
        p->result = S_OK;
    } else {
        DebugPrintfA("ERR:[CSRMedia::Parser]: %s: %s\r\n", plat::ToUtf8(p->path).c_str(), why.c_str());
        p->result = E_CSR_FAIL;
    }
    // Must come last: readers look at result and info only after done is set.
    SetEvent(p->done);
    return 0;
}

// One object behind both interfaces with one reference count; it holds a reference on the root for
// as long as it lives.
class Parser final : public RefCounted<Parser, ICMParser, ICMMediaInfo> {
  public:
    explicit Parser(Root* root) : m_root(root) { m_root->AddRef(); }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer(riid, ppv,
                      {{&IID_ICMParser, static_cast<ICMParser*>(this)},
                       {&IID_ICMMediaInfo, static_cast<ICMMediaInfo*>(this)}});
    }
    // Each Open gets a fresh Probe. The previous one is cancelled but not waited for; its thread
    // finishes on its own data, which this parser no longer looks at.
    HRESULT Open(LPCWSTR path, DWORD flags) override {
        if (!path || !*path) return E_CSR_ARG;
        auto p = std::make_shared<Probe>();
        p->path = path;
        p->faults = CurrentFaults();
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (m_probe) Cancel(*m_probe);
            m_probe = p;
        }
        auto* holder = new std::shared_ptr<Probe>(p);
        HANDLE t = CreateThread(nullptr, 0, &ProbeThread, holder, 0, nullptr);
        // Once started, the thread owns holder; if it did not start, holder has to be freed here.
        if (!t) {
            delete holder;
            return E_CSR_FAIL;
        }
        // Closing the handle does not stop the thread, and nobody joins it: done is the signal
        // that it has finished.
        CloseHandle(t);
        return S_OK;
    }
    // Works on its own reference, so an Open on another thread cannot free the probe during the
    // wait. A timeout does not cancel the reading, so a later Wait may still succeed.
    HRESULT Wait(DWORD timeoutMs, DWORD flags) override {
        std::shared_ptr<Probe> p = Current();
        if (!p) return E_CSR_STATE;
        DWORD w = WaitForSingleObject(p->done, timeoutMs < kWaitLimitMs ? timeoutMs : kWaitLimitMs);
        if (w != WAIT_OBJECT_0) {
            DebugPrintfA("ERR:[CSRMedia::Parser::Wait]: %s not read within %u ms\r\n",
                         plat::ToUtf8(p->path).c_str(), timeoutMs < kWaitLimitMs ? timeoutMs : kWaitLimitMs);
            return E_CSR_TIMEOUT;
        }
        return p->result;
    }
    HRESULT GetInfo(int kind, ICMInfoFields** fields) override {
        if (!fields) return E_POINTER;
        *fields = nullptr;
        std::shared_ptr<Probe> p = Current();
        // The zero timeout makes this a check, not a wait: before the reading is over, GetInfo
        // fails at once.
        if (kind < 0 || kind > 3 || !p || WaitForSingleObject(p->done, 0) != WAIT_OBJECT_0 || p->result < 0 ||
            !p->has[kind])
            return E_CSR_FAIL;
        *fields = new Fields(p->info[kind]);
        return S_OK;
    }

  private:
    friend class RefCounted<Parser, ICMParser, ICMMediaInfo>;
    // Does not wait for the reading thread, which keeps the probe alive through its own reference.
    ~Parser() {
        if (m_probe) Cancel(*m_probe);
        m_root->Release();
    }
    // Two signals for two places: the flag answers FFmpeg's interrupt callback, the event ends the
    // loop of the slowwait switch.
    static void Cancel(Probe& p) {
        p.input.interrupt = true;
        SetEvent(p.cancel);
    }
    std::shared_ptr<Probe> Current() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_probe;
    }
    Root* m_root;
    std::mutex m_lock;
    std::shared_ptr<Probe> m_probe;
};

} // namespace

// The new object's first reference belongs to the caller.
ICMParser* NewParser(Root* root) {
    return new Parser(root);
}

} // namespace csr

// Inside the engine library: fault switches, the root's event list, the file input over the
// unit's files, and the parser's and player's classes.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <atomic>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <set>
#include <string>

#include "media/engine/CSRMedia.h"
#include "platform/Windows.h"

#define CSR_EXPORT extern "C" __attribute__((visibility("default")))

namespace csr {

#define E_CSR_FAIL static_cast<HRESULT>(0x80004005u)
#define E_CSR_ARG static_cast<HRESULT>(0x80070057u)
#define E_CSR_TIMEOUT static_cast<HRESULT>(0x800705B4u)
#define E_CSR_STATE static_cast<HRESULT>(0x8007139Fu)

// The standard IUnknown id, kept here so the library needs no data of the program.
inline constexpr IID kIID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The reference count of every engine object, created at 1 and deleted at its last Release; Derived
// is the object, Interfaces the ones it hands out.
template <class Derived, class... Interfaces> class RefCounted : public Interfaces... {
  public:
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG n = --m_refs;
        if (!n) delete static_cast<Derived*>(this);
        return n;
    }

  protected:
    struct Offer {
        const IID* iid;
        void* object;
    };
    ~RefCounted() = default;
    // QueryInterface over what the object offers; IUnknown gives the first.
    HRESULT Answer(REFIID riid, void** ppv, std::initializer_list<Offer> offers) {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        for (const Offer& o : offers)
            if (riid == *o.iid || (riid == kIID_IUnknown && &o == offers.begin())) {
                *ppv = o.object;
                AddRef();
                return S_OK;
            }
        return E_NOINTERFACE;
    }

  private:
    std::atomic<ULONG> m_refs{1};
};

struct Faults {
    bool create = false, open = false, nostate = false, frozen = false, height1088 = false, nocodec = false,
         slowwait = false, unpaced = false;
    DWORD slowopenMs = 0;
};
Faults CurrentFaults();
void SetFaults(const char* list);
// True once per process: the first player open (the slow-first-open switch).
bool TakeFirstOpen();

class Root final : public RefCounted<Root, ICMMedia> {
  public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    HRESULT FreeEvent(CMEvent* event) override;
    HRESULT CreatePlayer(ICMPlayer** player) override;
    HRESULT CreateParser(ICMParser** parser) override;
    // An event the root owns until FreeEvent (or until the root goes).
    CMEvent* NewEvent(int id, int parameter);

  private:
    friend class RefCounted<Root, ICMMedia>;
    ~Root();
    std::mutex m_lock;
    std::set<CMEvent*> m_events;
};

// A media file of the unit opened for FFmpeg through the platform's files (so a path never
// leaves its volume). The interrupt flag ends blocking reads.
class Input {
  public:
    ~Input();
    bool Open(LPCWSTR path, std::string* why);
    AVFormatContext* fmt = nullptr;
    std::atomic<bool> interrupt{false};

  private:
    static int Read(void* opaque, uint8_t* buf, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);
    static int Interrupted(void* opaque);
    FILE* m_file = nullptr;
    AVIOContext* m_io = nullptr;
};

std::u16string Utf16(const char* utf8);
// The codec text of a video stream the program checks ("h264", "divx", "xvid", or FFmpeg's name).
std::string VideoCodecText(const AVCodecParameters* par);

ICMPlayer* NewPlayer(Root* root);
ICMParser* NewParser(Root* root);

} // namespace csr

// The player: Open on the caller's thread; decoding, sound output, pictures and events on a
// playback thread of its own, paced by the sound output's clock.
extern "C" {
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "EngineInternal.h"
#include "Output.h"
#include "media/engine/EngineTesting.h"
#include "platform/Text.h"

namespace csr {
namespace {

constexpr int64_t kAheadMs = 250; // sound decoded ahead of the clock
constexpr int64_t kLowMs = 120;   // refill below this
// Fill normally stops at this many waiting pictures; Receive allows four times as many before it
// drops the oldest.
constexpr size_t kMaxPictures = 8;
constexpr int64_t kFrozenAtMs = 1000;

class Player;
// Guards g_players. GetStats takes a player's m_api while holding it, so it must not be taken by
// code that already holds an m_api.
std::mutex g_playersLock;
std::set<Player*> g_players;

// Returns an opened decoder owned by the caller, or null. avcodec_free_context clears ctx, so the
// final return also gives null when opening fails. With threads at 0 FFmpeg's own default stays.
AVCodecContext* OpenDecoder(AVStream* s, int threads) {
    const AVCodec* c = avcodec_find_decoder(s->codecpar->codec_id);
    if (!c) return nullptr;
    AVCodecContext* ctx = avcodec_alloc_context3(c);
    if (!ctx || avcodec_parameters_to_context(ctx, s->codecpar) < 0) {
        avcodec_free_context(&ctx);
        return nullptr;
    }
    // Tells the decoder in which unit the packets' timestamps are counted.
    ctx->pkt_timebase = s->time_base;
    if (threads) ctx->thread_count = threads;
    if (avcodec_open2(ctx, c, nullptr) < 0) avcodec_free_context(&ctx);
    return ctx;
}

// Callers leave their wishes under m_lock and set m_wake; the playback thread picks them up in
// Run. m_api is held across the whole of Open and Close, and CloseLocked waits for the playback
// thread under it, so that thread must not take m_api. Where both locks are needed, m_api comes
// first.
class Player final
    : public RefCounted<Player, ICMPlayer, ICMEventNotify, ICMVideoWindow, ICMAudio, ICMTrackSelect> {
  public:
    explicit Player(Root* root) : m_root(root) {
        m_root->AddRef();
        // Auto reset: a request made while the thread is busy leaves the event set, so the next
        // wait returns at once.
        m_wake = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        std::lock_guard<std::mutex> g(g_playersLock);
        g_players.insert(this);
    }

    // ---- IUnknown ----
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Answer(riid, ppv,
                      {{&IID_ICMPlayer, static_cast<ICMPlayer*>(this)},
                       {&IID_ICMEventNotify, static_cast<ICMEventNotify*>(this)},
                       {&IID_ICMVideoWindow, static_cast<ICMVideoWindow*>(this)},
                       {&IID_ICMAudio, static_cast<ICMAudio*>(this)},
                       {&IID_ICMTrackSelect, static_cast<ICMTrackSelect*>(this)}});
    }

    // ---- ICMPlayer ----
    HRESULT Open(LPCWSTR path) override {
        std::lock_guard<std::mutex> api(m_api);
        // The old file goes first, so a failed Open leaves the player closed and not on the
        // previous file.
        CloseLocked();
        Faults f = CurrentFaults();
        // The order of the test matters: the process's first open is used up only when the delay
        // is switched on.
        if (f.slowopenMs && TakeFirstOpen()) Sleep(f.slowopenMs);
        if (f.open) {
            DebugPrintfA("ERR:[CSRMedia::Player::Open]: refused (fault switch)\r\n");
            return E_CSR_FAIL;
        }
        auto in = std::make_unique<Input>();
        std::string why;
        if (!in->Open(path, &why)) {
            DebugPrintfA("ERR:[CSRMedia::Player::Open]: %s: %s\r\n", plat::ToUtf8(path).c_str(), why.c_str());
            return E_CSR_FAIL;
        }
        m_audioStreams.clear();
        m_subtitles = 0;
        int video = -1;
        for (unsigned i = 0; i < in->fmt->nb_streams; ++i) {
            AVStream* s = in->fmt->streams[i];
            // Cover art is a still picture in a video stream and must not be played as the video.
            if (s->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
            if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                m_audioStreams.push_back(static_cast<int>(i));
            else if (s->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE)
                ++m_subtitles;
            else if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && video < 0)
                video = static_cast<int>(i);
        }
        m_in = std::move(in);
        m_faults = f;
        m_selectedAudio = 0;
        // The first track is preferred. If it cannot be decoded and there are others, -1 takes the
        // first one that can.
        if (!OpenAudio(0) && m_audioStreams.size() > 1) OpenAudio(-1);
        // A video without a decoder is no failure as long as the sound opened, and the reverse;
        // the check below refuses the file only when both are missing.
        if (video >= 0 && (m_vctx = OpenDecoder(m_in->fmt->streams[video], 4))) m_vstream = video;
        if (!m_actx && !m_vctx) {
            DebugPrintfA("ERR:[CSRMedia::Player::Open]: %s: nothing this engine can decode\r\n",
                         plat::ToUtf8(path).c_str());
            CloseLocked();
            return E_CSR_FAIL;
        }
        // Files may start at a timestamp other than 0; Ms and Seek use this offset so that
        // positions count from 0.
        m_startUs = m_in->fmt->start_time == AV_NOPTS_VALUE ? 0 : m_in->fmt->start_time;
        // The sink is made at the first Open that gets this far and kept for later files, so it
        // has to be stopped and emptied here.
        if (!m_sink) m_sink = OpenAudioSink(f.unpaced);
        m_sink->SetRunning(false);
        m_sink->Reset();
        {
            // All of this must be set before the thread starts, since Run reads it in its first
            // round. The file opens paused at position 0.
            std::lock_guard<std::mutex> g(m_lock);
            m_duration =
                m_in->fmt->duration == AV_NOPTS_VALUE ? -1 : static_cast<LONG>(m_in->fmt->duration / 1000);
            m_base = 0;
            m_seekTo = -1;
            m_wantPlay = m_running = m_confirm = false;
            m_quit = false;
            m_opened = true;
        }
        // The thread gets a plain pointer and no reference. That holds because the destructor goes
        // through CloseLocked, which waits for the thread.
        m_thread = CreateThread(nullptr, 0, &Player::ThreadMain, this, 0, nullptr);
        if (!m_thread) {
            CloseLocked();
            return E_CSR_FAIL;
        }
        return S_OK;
    }
    HRESULT Close() override {
        std::lock_guard<std::mutex> api(m_api);
        CloseLocked();
        return S_OK;
    }
    // Play and Pause only record the wish and return; the playback thread carries it out and
    // reports it with a state event.
    HRESULT Play() override { return Request(true); }
    HRESULT Pause() override { return Request(false); }
    LONG GetDuration() override {
        std::lock_guard<std::mutex> g(m_lock);
        return m_opened ? m_duration : -1;
    }
    LONG GetPosition() override {
        std::lock_guard<std::mutex> g(m_lock);
        return PositionLocked();
    }
    // Clamps to the file and leaves the seek to the playback thread: with a duration of 60000,
    // 75000 becomes 60000. With an unknown duration there is no upper limit. A second call before
    // the thread gets to it replaces the first.
    HRESULT SetPosition(LONG ms) override {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_opened) return E_CSR_STATE;
        if (ms < 0) ms = 0;
        if (m_duration >= 0 && ms > m_duration) ms = m_duration;
        m_seekTo = ms;
        SetEvent(m_wake);
        return S_OK;
    }

    // ---- ICMEventNotify ----
    HRESULT SetNotifyWindow(HWND hwnd, UINT message, LPARAM parameter) override {
        // The three values change together, so Post cannot pair a new window with an old message.
        std::lock_guard<std::mutex> g(m_lock);
        m_notify = hwnd;
        m_message = message;
        m_param = parameter;
        return S_OK;
    }

    // ---- ICMVideoWindow ----
    HRESULT SetOwner(HWND owner) override {
        if (owner && !IsWindow(owner)) return E_CSR_ARG;
        m_video.SetOwner(owner);
        return S_OK;
    }
    HWND GetOwner() override { return m_video.Owner(); }
    HRESULT SetKeepAspect(BOOL keep) override {
        m_video.SetKeepAspect(keep != 0);
        return S_OK;
    }
    HRESULT GetVideoSize(LONG* width, LONG* height) override {
        if (!width || !height) return E_POINTER;
        // CloseLocked frees the decoder under m_api, so the lock keeps it alive while its size is
        // read.
        std::lock_guard<std::mutex> api(m_api);
        if (!m_vctx) return E_CSR_STATE;
        *width = m_vctx->width;
        *height = m_vctx->height;
        return S_OK;
    }
    HRESULT Update() override {
        m_video.Update();
        return S_OK;
    }

    // ---- ICMAudio ----
    HRESULT EnableOutput(BOOL enable) override {
        m_output = enable != 0;
        return S_OK;
    }
    // The low 16 bits are the left channel and the high 16 bits the right: 0x8000FFFF is full on
    // the left and about half on the right.
    HRESULT SetVolume(DWORD level, DWORD flag) override {
        m_volume = level;
        return S_OK;
    }

    // ---- ICMTrackSelect ----
    LONG GetCount(int kind) override {
        std::lock_guard<std::mutex> api(m_api);
        if (kind == CM_TRACK_AUDIO) return static_cast<LONG>(m_audioStreams.size());
        if (kind == CM_TRACK_SUBTITLE) return m_subtitles;
        return E_CSR_ARG;
    }
    LONG GetSelected(int kind) override {
        std::lock_guard<std::mutex> api(m_api);
        return kind == CM_TRACK_AUDIO && !m_audioStreams.empty() ? m_selectedAudio : E_CSR_ARG;
    }
    HRESULT GetName(int kind, int index, LPWSTR name, int cch) override {
        std::lock_guard<std::mutex> api(m_api);
        if (kind != CM_TRACK_AUDIO || index < 0 || index >= static_cast<int>(m_audioStreams.size()) ||
            !name || cch <= 0)
            return E_CSR_ARG;
        // A track is named by its language tag; without one the name is empty and the call still
        // succeeds.
        const AVDictionaryEntry* e = av_dict_get(
            m_in->fmt->streams[m_audioStreams[static_cast<size_t>(index)]]->metadata, "language", nullptr, 0);
        std::u16string s = Utf16(e ? e->value : "");
        // Cuts the name to leave room for the terminator: with cch 4, "english" becomes "eng".
        s.resize(std::min(s.size(), static_cast<size_t>(cch - 1)));
        std::memcpy(name, s.c_str(), (s.size() + 1) * 2);
        return S_OK;
    }
    HRESULT Select(int kind, int index) override {
        std::lock_guard<std::mutex> api(m_api);
        if (kind == CM_TRACK_SUBTITLE) return index >= 0 && index < m_subtitles ? S_OK : E_CSR_ARG;
        if (kind != CM_TRACK_AUDIO || index < 0 || index >= static_cast<int>(m_audioStreams.size()))
            return E_CSR_ARG;
        std::lock_guard<std::mutex> g(m_lock);
        // The decoder belongs to the playback thread while that runs, so the switch is only
        // requested here. A seek that is already waiting is kept and serves the new track too.
        m_selectRequest = index;
        if (m_seekTo < 0) m_seekTo = PositionLocked(); // the new track starts where the old one was
        SetEvent(m_wake);
        return S_OK;
    }

    // GetStats calls this with g_playersLock held, which keeps the player from being destroyed
    // meanwhile.
    void Stats(CSRMediaStats* s) {
        s->audioFrames = m_audioFrames;
        s->audibleFrames = m_audibleFrames;
        s->videoFrames = m_video.Frames();
        m_video.LastSize(&s->videoWidth, &s->videoHeight);
        // Open creates the sink under m_api, so it is looked at under the same lock; 0 means no
        // sink exists yet.
        std::lock_guard<std::mutex> api(m_api);
        s->sinkKind = m_sink ? m_sink->Kind() : 0;
    }

  private:
    friend class RefCounted<Player, ICMPlayer, ICMEventNotify, ICMVideoWindow, ICMAudio, ICMTrackSelect>;
    // Leaving the list comes first, so GetStats can no longer find a player that is being taken
    // down. That lock is released before m_api is taken, because GetStats acquires them in the
    // opposite nesting to a destructor that kept both. The wake event is closed after the thread
    // has ended.
    ~Player() {
        {
            std::lock_guard<std::mutex> g(g_playersLock);
            g_players.erase(this);
        }
        {
            std::lock_guard<std::mutex> api(m_api);
            CloseLocked();
        }
        CloseHandle(m_wake);
        m_root->Release();
    }

    HRESULT Request(bool play) {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_opened) return E_CSR_STATE;
        m_wantPlay = play;
        // Set even when the state will not change, so a repeated Play is answered with an event as
        // well.
        m_confirm = true;
        SetEvent(m_wake);
        return S_OK;
    }

    // The caller holds m_lock. A waiting seek is reported as the position already, so the value
    // does not fall back until the thread has acted. Otherwise the sink's clock counts from
    // m_base: base 30000 with kOutRate frames played gives 31000.
    LONG PositionLocked() {
        if (!m_opened) return -1;
        if (m_seekTo >= 0) return m_seekTo;
        int64_t p = m_base + (m_sink ? m_sink->Played() * 1000 / kOutRate : 0);
        if (m_duration >= 0) p = std::min<int64_t>(p, m_duration);
        return static_cast<LONG>(p);
    }

    // Index into m_audioStreams; -1: the first one that opens.
    bool OpenAudio(int index) {
        avcodec_free_context(&m_actx);
        swr_free(&m_swr);
        m_astream = -1;
        for (size_t i = 0; i < m_audioStreams.size(); ++i) {
            if (index >= 0 && static_cast<int>(i) != index) continue;
            AVStream* s = m_in->fmt->streams[m_audioStreams[i]];
            m_actx = OpenDecoder(s, 1);
            if (!m_actx) continue;
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            // Whatever the decoder delivers becomes 16-bit stereo at kOutRate, the one format
            // WritePcm and the clock arithmetic work with.
            if (swr_alloc_set_opts2(&m_swr, &stereo, AV_SAMPLE_FMT_S16, kOutRate, &m_actx->ch_layout,
                                    m_actx->sample_fmt, m_actx->sample_rate, 0, nullptr) < 0 ||
                swr_init(m_swr) < 0) {
                avcodec_free_context(&m_actx);
                swr_free(&m_swr);
                continue;
            }
            m_astream = m_audioStreams[i];
            m_selectedAudio = static_cast<int>(i);
            return true;
        }
        return false;
    }

    // The caller holds m_api. The thread must have ended before the decoders, pictures and input
    // it uses are freed. Also clears up after an Open that failed halfway, when there is no thread
    // yet.
    void CloseLocked() {
        if (m_thread) {
            {
                // Released again before the wait below: the thread needs m_lock to see m_quit, and
                // holding it would block both forever.
                std::lock_guard<std::mutex> g(m_lock);
                m_quit = true;
            }
            SetEvent(m_wake);
            // Makes the interrupt callback answer 1, so FFmpeg can give up a blocking read. Each
            // Open creates a new Input, so the flag does not carry over.
            if (m_in) m_in->interrupt = true;
            WaitForSingleObject(m_thread, INFINITE); // the thread ends at its next step
            CloseHandle(m_thread);
            m_thread = nullptr;
        }
        for (AVFrame* f : m_pictures)
            av_frame_free(&f);
        m_pictures.clear();
        avcodec_free_context(&m_actx);
        avcodec_free_context(&m_vctx);
        swr_free(&m_swr);
        m_astream = m_vstream = -1;
        m_in.reset();
        if (m_sink) {
            m_sink->SetRunning(false);
            m_sink->Reset();
        }
        std::lock_guard<std::mutex> g(m_lock);
        m_opened = false;
        m_duration = -1;
        m_wantPlay = m_running = m_confirm = false;
    }

    void Post(int id, int parameter) {
        HWND hwnd;
        UINT msg;
        LPARAM param;
        {
            // Copies the target and lets go of the lock, so the event is created and posted
            // without holding it.
            std::lock_guard<std::mutex> g(m_lock);
            hwnd = m_notify;
            msg = m_message;
            param = m_param;
        }
        if (!hwnd) return;
        CMEvent* e = m_root->NewEvent(id, parameter);
        // A posted event belongs to the receiver, who hands it back through FreeEvent; one that
        // could not be posted is freed here.
        if (!PostMessage(hwnd, msg, reinterpret_cast<WPARAM>(e), param)) m_root->FreeEvent(e);
    }

    // Converts a stream timestamp to milliseconds from the file's start: 90000 at 1/90000 is 1000
    // ms, and with m_startUs at 200000 the result is 800. A missing timestamp is passed through
    // for the caller to check.
    int64_t Ms(int64_t pts, AVRational tb) const {
        if (pts == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
        return av_rescale_q(pts, tb, AVRational{1, 1000}) - m_startUs / 1000;
    }

    // ---- the playback thread ----
    static DWORD ThreadMain(LPVOID self) {
        static_cast<Player*>(self)->Run();
        return 0;
    }

    // Lands at or before the target, usually on a key frame. DeliverAudio then cuts the sound
    // before the target, and pictures before it are dropped in Receive or passed over as overdue
    // in PresentDue.
    void Seek(LONG ms) {
        int64_t ts = static_cast<int64_t>(ms) * 1000 + m_startUs;
        av_seek_frame(m_in->fmt, -1, ts, AVSEEK_FLAG_BACKWARD);
        // The decoders still hold data from the old position. Flushing also lets them accept
        // packets again after the end of the file was reached.
        if (m_actx) avcodec_flush_buffers(m_actx);
        if (m_vctx) avcodec_flush_buffers(m_vctx);
        // Starting the resampler again discards the samples it had buffered from the old position.
        if (m_swr) swr_init(m_swr);
        for (AVFrame* f : m_pictures)
            av_frame_free(&f);
        m_pictures.clear();
        m_sink->Reset();
        m_skipUntil = ms;
        // Playback can go on after the end, and reaching the end again posts a new COMPLETE.
        m_eof = false;
        m_completed = false;
        m_stalled = false;
        m_silenceMs = ms;
    }

    void DeliverAudio(AVFrame* f) {
        int64_t startMs = Ms(f->best_effort_timestamp, m_in->fmt->streams[m_astream]->time_base);
        int skip = 0;
        // After a seek, sound before the target is cut to the sample. With target 5000, a frame of
        // 1024 samples at 48000 Hz starting at 4990 loses 10 * 48 = 480 and keeps 544; one
        // starting at 4970 would lose 1440 and is dropped whole.
        if (startMs != AV_NOPTS_VALUE && startMs < m_skipUntil && f->sample_rate > 0) {
            int64_t drop = (m_skipUntil - startMs) * f->sample_rate / 1000;
            if (drop >= f->nb_samples) return;
            skip = static_cast<int>(drop);
        }
        // The first frame to get here ends the skipping, even one without a timestamp.
        m_skipUntil = INT64_MIN;
        const uint8_t* in[AV_NUM_DATA_POINTERS];
        int bps = av_get_bytes_per_sample(static_cast<AVSampleFormat>(f->format));
        bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(f->format));
        // Planar sound has one plane per channel, so the skip is counted in single samples; packed
        // sound has one plane where each step covers all channels. Skipping 480 frames of packed
        // 16-bit stereo moves 480 * 2 * 2 = 1920 bytes.
        for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i)
            in[i] = f->extended_data && i < (planar ? f->ch_layout.nb_channels : 1)
                        ? f->extended_data[i] +
                              static_cast<size_t>(skip) * bps * (planar ? 1 : f->ch_layout.nb_channels)
                        : nullptr;
        // An upper bound that includes samples still inside the resampler; the count swr_convert
        // returns is what gets written.
        int outMax = swr_get_out_samples(m_swr, f->nb_samples - skip);
        if (outMax <= 0) return;
        m_pcm.resize(static_cast<size_t>(outMax) * 2);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(m_pcm.data())};
        int n = swr_convert(m_swr, out, outMax, in, f->nb_samples - skip);
        if (n > 0) WritePcm(n);
    }

    void WritePcm(int frames) {
        DWORD vol = m_volume;
        int l = static_cast<int>(vol & 0xFFFF), r = static_cast<int>(vol >> 16);
        // With the output off, zeros are written in place of the sound: the sink's clock paces the
        // pictures and has to keep running.
        bool on = m_output;
        uint64_t audible = 0;
        for (int i = 0; i < frames; ++i) {
            int16_t* s = &m_pcm[static_cast<size_t>(i) * 2];
            // At level 0x8000 a sample of 10000 becomes 5000. The product just fits an int: -32768
            // * 65535 is -2147450880.
            int a = on ? s[0] * l / 0xFFFF : 0, b = on ? s[1] * r / 0xFFFF : 0;
            s[0] = static_cast<int16_t>(a);
            s[1] = static_cast<int16_t>(b);
            if (std::abs(a) > 512 || std::abs(b) > 512) ++audible;
        }
        m_sink->Write(m_pcm.data(), frames);
        m_audioFrames += static_cast<uint64_t>(frames);
        m_audibleFrames += audible;
    }

    // One packet can yield no frame or several, so this drains the decoder until it has nothing
    // more to give.
    void Receive(AVCodecContext* ctx, bool audio) {
        for (;;) {
            AVFrame* f = av_frame_alloc();
            if (avcodec_receive_frame(ctx, f) < 0) {
                av_frame_free(&f);
                return;
            }
            if (audio) {
                DeliverAudio(f);
                av_frame_free(&f);
            } else {
                int64_t ms = Ms(f->best_effort_timestamp, m_in->fmt->streams[m_vstream]->time_base);
                // Applies only without sound. With sound the early pictures stay queued and
                // PresentDue discards them.
                if (ms != AV_NOPTS_VALUE && ms < m_skipUntil && m_astream < 0) {
                    av_frame_free(&f);
                    continue;
                }
                // The picture's time in ms travels in opaque, where Fill and PresentDue read it.
                // Without a timestamp it is 0, which makes the picture due at once.
                f->opaque = reinterpret_cast<void*>(static_cast<intptr_t>(ms == AV_NOPTS_VALUE ? 0 : ms));
                // When sound runs low, Fill reads on although enough pictures wait; this limit of
                // 32 bounds the memory by giving up the oldest.
                if (m_pictures.size() >= 4 * kMaxPictures) {
                    av_frame_free(&m_pictures.front());
                    m_pictures.pop_front();
                }
                m_pictures.push_back(f);
            }
        }
    }

    // One packet: false at the end of the file.
    bool ReadOne() {
        AVPacket* pkt = av_packet_alloc();
        int r = av_read_frame(m_in->fmt, pkt);
        // Any read error counts as the end. The null packet makes each decoder hand out the frames
        // it was still holding back.
        if (r < 0) {
            av_packet_free(&pkt);
            if (m_actx) {
                avcodec_send_packet(m_actx, nullptr);
                Receive(m_actx, true);
            }
            if (m_vctx) {
                avcodec_send_packet(m_vctx, nullptr);
                Receive(m_vctx, false);
            }
            return false;
        }
        if (pkt->stream_index == m_astream && m_actx) {
            if (avcodec_send_packet(m_actx, pkt) >= 0) Receive(m_actx, true);
        } else if (pkt->stream_index == m_vstream && m_vctx) {
            if (avcodec_send_packet(m_vctx, pkt) >= 0) Receive(m_vctx, false);
        }
        av_packet_free(&pkt);
        return true;
    }

    // Reads m_base without the lock: while this thread runs, it is the one that writes it.
    int64_t ClockMs() { return m_base + m_sink->Played() * 1000 / kOutRate; }
    // Sound written but not yet played, in ms; Fill and the wait in Run are steered by it.
    int64_t AheadMs() { return (m_sink->Written() - m_sink->Played()) * 1000 / kOutRate; }

    // Reads packets until enough is buffered. With 130 ms of sound and 8 pictures it stops; with
    // 100 ms it reads on despite the 8 pictures, so the sound does not run dry; with 300 ms and 2
    // pictures it reads on for pictures.
    void Fill() {
        if (m_stalled) return;
        while (!m_eof) {
            if (m_faults.frozen && ClockMs() >= kFrozenAtMs) {
                m_stalled = true; // a decoder that stopped delivering
                return;
            }
            int64_t ahead = AheadMs();
            if (ahead >= kAheadMs && (m_pictures.size() >= kMaxPictures || !m_vctx)) return;
            if (ahead >= kLowMs && m_pictures.size() >= kMaxPictures) return;
            if (!ReadOne()) {
                m_eof = true;
                break;
            }
            if (m_astream < 0 && !m_pictures.empty()) {
                // Pictures only: silence keeps the clock up to the newest picture.
                int64_t upTo = reinterpret_cast<intptr_t>(m_pictures.back()->opaque);
                // If 400 ms are written and the newest picture is at 440, 40 ms of silence follow.
                // Without it the clock would stop and the pictures would not become due.
                int64_t have = m_base + m_sink->Written() * 1000 / kOutRate;
                if (upTo > have) {
                    int frames = static_cast<int>((upTo - have) * kOutRate / 1000);
                    m_pcm.assign(static_cast<size_t>(frames) * 2, 0);
                    m_sink->Write(m_pcm.data(), frames);
                }
            }
        }
    }

    // Draws the newest picture that is due; returns ms until the next one (or 100).
    int64_t PresentDue() {
        int64_t now = ClockMs();
        AVFrame* due = nullptr;
        // Several pictures may be due after a delay, and all but the last are freed undrawn to
        // catch up. With pictures at 40, 80 and 120 and the clock at 90, the one at 80 is drawn
        // and 30 returned.
        while (!m_pictures.empty() && reinterpret_cast<intptr_t>(m_pictures.front()->opaque) <= now) {
            if (due) av_frame_free(&due);
            due = m_pictures.front();
            m_pictures.pop_front();
        }
        if (due) {
            m_video.Present(due);
            av_frame_free(&due);
        }
        if (m_pictures.empty()) return 100;
        return std::max<int64_t>(1, reinterpret_cast<intptr_t>(m_pictures.front()->opaque) - now);
    }

    // Each round takes the requests under m_lock, then carries them out unlocked: track, seek,
    // play or pause, event, and at last filling and drawing. The caller's threads are thus not
    // held up by decoding.
    void Run() {
        for (;;) {
            bool wantPlay, confirm;
            LONG seekTo;
            int select;
            {
                std::lock_guard<std::mutex> g(m_lock);
                if (m_quit) break;
                wantPlay = m_wantPlay;
                confirm = m_confirm;
                seekTo = m_seekTo;
                select = m_selectRequest;
                m_selectRequest = -1;
            }
            // Before the seek, so the new decoder starts at the position Select asked for.
            if (select >= 0) OpenAudio(select);
            if (seekTo >= 0) {
                Seek(seekTo);
                std::lock_guard<std::mutex> g(m_lock);
                // m_seekTo stays set until the sink is empty and m_base has moved, so GetPosition
                // does not mix the old clock with the new base. It is cleared only if unchanged; a
                // different target set meanwhile is handled in the next round.
                m_base = seekTo;
                if (m_seekTo == seekTo) m_seekTo = -1;
            }
            if (wantPlay && !m_running && !m_faults.nostate) {
                Fill(); // the first sound is ready before the output starts
                m_sink->SetRunning(true);
                m_running = true;
            } else if (!wantPlay && m_running) {
                m_sink->SetRunning(false);
                m_running = false;
            }
            if (confirm) {
                {
                    std::lock_guard<std::mutex> g(m_lock);
                    m_confirm = false;
                }
                // The event reports what was reached; if the wish was not carried out, none is
                // posted.
                if (wantPlay == m_running)
                    Post(CM_EVENT_STATE_CHANGED, m_running ? CM_STATE_PLAYING : CM_STATE_PAUSED);
            }
            // While paused there is nothing to time, and m_wake ends the wait early for a request.
            DWORD wait = 1000;
            if (m_running) {
                Fill();
                int64_t next = PresentDue();
                // The end of the file is not yet the end of playback: the waiting pictures must be
                // shown and the written sound played out. m_completed keeps the event from
                // repeating each round.
                if (m_eof && m_pictures.empty() && m_sink->Played() >= m_sink->Written() && !m_completed) {
                    m_completed = true;
                    Post(CM_EVENT_COMPLETE, 0);
                }
                // Sleeps until the sound has sunk to the refill mark: 200 ms ahead gives 80 ms,
                // and a picture due in 33 ms shortens that to 33. Near the end the wait follows
                // the sound left, so COMPLETE is not held back by a full 100 ms.
                int64_t refill = m_eof || m_stalled ? 100 : std::max<int64_t>(5, AheadMs() - kLowMs);
                if (m_eof && !m_completed)
                    refill = std::max<int64_t>(1, std::min<int64_t>(refill, AheadMs()));
                wait = static_cast<DWORD>(std::clamp<int64_t>(std::min(next, refill), 1, 100));
                // After completion the normal wait returns, so the thread does not spin.
                if (m_faults.unpaced && !m_completed) wait = 0; // as fast as it decodes
            }
            WaitForSingleObject(m_wake, wait);
        }
    }

    Root* m_root;
    std::mutex m_api;  // Open, Close and the decoders' owners
    std::mutex m_lock; // the requests and the state the threads share
    HANDLE m_wake = nullptr;
    HANDLE m_thread = nullptr;

    // Owned by Open/Close, used by the playback thread while it runs.
    std::unique_ptr<Input> m_in;
    Faults m_faults;
    std::vector<int> m_audioStreams;
    int m_subtitles = 0;
    // Counts within m_audioStreams, whereas m_astream and m_vstream are FFmpeg's stream indexes in
    // the file, -1 for none.
    int m_selectedAudio = 0;
    int m_astream = -1, m_vstream = -1;
    AVCodecContext* m_actx = nullptr;
    AVCodecContext* m_vctx = nullptr;
    SwrContext* m_swr = nullptr;
    int64_t m_startUs = 0;
    std::unique_ptr<AudioSink> m_sink;
    std::vector<int16_t> m_pcm;
    // Decoded frames owned by the queue; whoever takes one out must free it.
    std::deque<AVFrame*> m_pictures;
    // Sound before this time in ms is dropped after a seek; INT64_MIN means nothing is to be
    // skipped.
    int64_t m_skipUntil = INT64_MIN;
    int64_t m_silenceMs = 0;
    bool m_eof = false, m_completed = false, m_stalled = false, m_running = false;
    VideoOut m_video;

    // Under m_lock.
    bool m_opened = false, m_wantPlay = false, m_confirm = false, m_quit = false;
    // -1 stands for an unknown duration and for no waiting seek.
    LONG m_duration = -1, m_seekTo = -1;
    int64_t m_base = 0;
    int m_selectRequest = -1;
    HWND m_notify = nullptr;
    UINT m_message = 0;
    LPARAM m_param = 0;

    // Full level on both channels. Atomic, as callers set it without a lock while the playback
    // thread reads it.
    std::atomic<DWORD> m_volume{0xFFFFFFFFu};
    std::atomic<bool> m_output{true};
    std::atomic<uint64_t> m_audioFrames{0}, m_audibleFrames{0};
};

} // namespace

ICMPlayer* NewPlayer(Root* root) {
    return new Player(root);
}

// The pointer is compared with the living players before it is used, so an unknown one gives 0.
// The lock stays held while Stats runs, which delays the player's destructor until the numbers are
// copied.
int GetStats(ICMPlayer* player, CSRMediaStats* stats) {
    if (!player || !stats) return 0;
    std::lock_guard<std::mutex> g(g_playersLock);
    for (Player* p : g_players)
        if (static_cast<ICMPlayer*>(p) == player) {
            p->Stats(stats);
            return 1;
        }
    return 0;
}

} // namespace csr

CSR_EXPORT int CSRMediaGetStats(ICMPlayer* player, CSRMediaStats* stats) {
    return csr::GetStats(player, stats);
}

/*
 * Lets FFmpeg read a media file through a stdio stream. Open wraps the stream in an AVIOContext
 * whose callbacks get the Input itself as opaque pointer, then opens the container and probes its
 * streams; the destructor takes it down again, demuxer first. The object must stay at its address
 * while fmt is open. Two helpers convert text to UTF-16 and name a video's codec.
 */
#include <cstring>

#include "EngineInternal.h"
#include "platform/Text.h"

namespace csr {

Input::~Input() {
    if (fmt) avformat_close_input(&fmt);
    if (m_io) {
        // Freed through m_io because FFmpeg may have replaced the buffer that Open allocated.
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    if (m_file) std::fclose(m_file);
}

int Input::Read(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<Input*>(opaque);
    size_t n = std::fread(buf, 1, static_cast<size_t>(size), self->m_file);
    // FFmpeg wants a negative code at the end, not 0; a short read is passed on as it is.
    if (n == 0) return std::ferror(self->m_file) ? AVERROR(EIO) : AVERROR_EOF;
    return static_cast<int>(n);
}

int64_t Input::Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<Input*>(opaque);
    FILE* f = self->m_file;
    // A size query must not move the stream, so the old position is restored.
    if (whence & AVSEEK_SIZE) {
        long here = std::ftell(f);
        if (std::fseek(f, 0, SEEK_END) != 0) return -1;
        long size = std::ftell(f);
        std::fseek(f, here, SEEK_SET);
        return size;
    }
    whence &= ~AVSEEK_FORCE;
    if (std::fseek(f, static_cast<long>(offset), whence) != 0) return -1;
    return std::ftell(f);
}

int Input::Interrupted(void* opaque) {
    return static_cast<Input*>(opaque)->interrupt.load() ? 1 : 0;
}

bool Input::Open(LPCWSTR path, std::string* why) {
    if (!path || !*path) {
        *why = "no path";
        return false;
    }
    m_file = plat_wfopen(path, u"rb");
    if (!m_file) {
        *why = "cannot open the file (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    constexpr int kBuf = 64 * 1024;
    auto* buf = static_cast<unsigned char*>(av_malloc(kBuf));
    m_io = avio_alloc_context(buf, kBuf, 0, this, &Input::Read, nullptr, &Input::Seek);
    fmt = avformat_alloc_context();
    if (!m_io || !fmt) {
        // Without a context nobody else owns buf yet.
        if (!m_io) av_free(buf);
        *why = "out of memory";
        return false;
    }
    fmt->pb = m_io;
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    fmt->interrupt_callback = {&Input::Interrupted, this};
    int r = avformat_open_input(&fmt, nullptr, nullptr, nullptr);
    if (r < 0) { // fmt is freed by a failed open
        char e[AV_ERROR_MAX_STRING_SIZE];
        *why = std::string("not a media file: ") + av_make_error_string(e, sizeof(e), r);
        return false;
    }
    r = avformat_find_stream_info(fmt, nullptr);
    if (r < 0) {
        *why = "no stream information";
        return false;
    }
    return true;
}

std::u16string Utf16(const char* utf8) {
    return plat::FromUtf8(utf8 ? utf8 : "");
}

std::string VideoCodecText(const AVCodecParameters* par) {
    if (par->codec_id == AV_CODEC_ID_H264) return "h264";
    if (par->codec_id == AV_CODEC_ID_MPEG4) {
        char tag[5] = {};
        // The first character sits in the lowest byte: 0x44495658 gives "XVID".
        for (int i = 0; i < 4; ++i)
            tag[i] = static_cast<char>((par->codec_tag >> (8 * i)) & 0xFF);
        if (!strncasecmp(tag, "XVID", 4)) return "xvid";
        if (!strncasecmp(tag, "DIVX", 4) || !strncasecmp(tag, "DX50", 4) || !strncasecmp(tag, "DX40", 4))
            return "divx";
    }
    return avcodec_get_name(par->codec_id);
}

} // namespace csr

// mediagen: writes the engine's test media with the FFmpeg libraries (nothing is downloaded):
//   sine.wav     PCM 44.1 kHz stereo, 440 Hz, 2 s
//   tagged.mp3   MP3 3 s with ID3v2 (title, artist, album, a JPEG cover) and an ID3v1 block
//   v1only.mp3   MP3 2 s with only an ID3v1 block;  plain.mp3  MP3 2 s without tags
//   video.mp4    H.264 640x360 25 fps with AAC sound, 3 s
//   tall.mp4     H.264 1920x1088 with AAC sound, 1 s
//   mpeg2.mpg    MPEG-2 video 320x240, 1 s (a codec the program refuses)
//   long.mp4     H.264 640x360 25 fps with AAC sound, 15 s (a video that plays on in whole-program runs)
// Usage: mediagen OUTDIR
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Filled by position in main, so the order of the fields matters. id3v1 and id3v2 take effect only
// for names that contain ".mp3".
struct Spec {
    const char* name;
    const char* audioCodec; // null: none
    int seconds;
    int width = 0, height = 0; // 0: no video
    const char* videoCodec = nullptr;
    bool tags = false, cover = false, id3v1 = false, id3v2 = true;
};

// Always returns false, so a caller can report a problem and leave with one return statement.
bool Fail(const char* what, const std::string& file) {
    std::fprintf(stderr, "mediagen: %s: %s\n", file.c_str(), what);
    return false;
}

// Encodes frame (or flushes with null) and writes every packet out.
bool Drain(AVFormatContext* fmt, AVCodecContext* c, AVStream* s, AVFrame* frame) {
    // One frame may give no packet, one or several, since encoders can hold pictures back. The
    // loop therefore takes whatever is ready, and the flush with null brings out the rest.
    if (avcodec_send_frame(c, frame) < 0) return false;
    AVPacket* pkt = av_packet_alloc();
    while (avcodec_receive_packet(c, pkt) == 0) {
        // The encoder counts in its own time base, but avformat_write_header may have replaced the
        // stream's, so s->time_base has to be read here and not remembered from the setup. If the
        // muxer chose 1/12800, picture 3 at 1/25 becomes 1536.
        av_packet_rescale_ts(pkt, c->time_base, s->time_base);
        pkt->stream_index = s->index;
        // The muxer takes over the packet's data and leaves pkt blank, which is why the same
        // packet can be filled again in the next round.
        if (av_interleaved_write_frame(fmt, pkt) < 0) {
            av_packet_free(&pkt);
            return false;
        }
    }
    av_packet_free(&pkt);
    return true;
}

// A small JPEG: a colour gradient.
bool Cover(std::string* out) {
    const AVCodec* jc = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* c = avcodec_alloc_context3(jc);
    c->width = c->height = 64;
    // 4:2:0 keeps the colour planes at half size both ways, so the second fill loop runs over
    // 32x32 for a 64x64 picture.
    c->pix_fmt = AV_PIX_FMT_YUVJ420P;
    c->time_base = {1, 1};
    if (avcodec_open2(c, jc, nullptr) < 0) return false;
    AVFrame* f = av_frame_alloc();
    f->format = c->pix_fmt;
    f->width = f->height = 64;
    av_frame_get_buffer(f, 0);
    // Rows are linesize bytes apart, which may be more than the width. x * 4 ends at 252 and so
    // stays within a byte.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(x * 4);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            f->data[1][y * f->linesize[1] + x] = static_cast<uint8_t>(y * 8);
            f->data[2][y * f->linesize[2] + x] = 200;
        }
    AVPacket* p = av_packet_alloc();
    // MJPEG codes each picture by itself, so a single frame gives its packet at once and no flush
    // is needed.
    bool ok = avcodec_send_frame(c, f) == 0 && avcodec_receive_packet(c, p) == 0;
    // The bytes are copied out because the packet's buffer goes away just below.
    if (ok) out->assign(reinterpret_cast<char*>(p->data), static_cast<size_t>(p->size));
    av_packet_free(&p);
    av_frame_free(&f);
    avcodec_free_context(&c);
    return ok;
}

// The order is fixed: streams and metadata first, then the header, the cover, the encoded frames,
// the flushes, the trailer and last a hand-made ID3v1 block. Returns false after a message on
// stderr when a checked step fails.
bool Write(const std::string& dir, const Spec& sp) {
    std::string path = dir + "/" + sp.name;
    AVFormatContext* fmt = nullptr;
    // With no format named, the muxer is chosen from the extension of the path.
    if (avformat_alloc_output_context2(&fmt, nullptr, nullptr, path.c_str()) < 0)
        return Fail("no muxer", path);
    AVCodecContext *ac = nullptr, *vc = nullptr;
    AVStream *as = nullptr, *vs = nullptr, *ps = nullptr;
    if (sp.width) {
        const AVCodec* c = avcodec_find_encoder_by_name(sp.videoCodec);
        if (!c) return Fail("no video encoder", path);
        vs = avformat_new_stream(fmt, nullptr);
        vc = avcodec_alloc_context3(c);
        vc->width = sp.width;
        vc->height = sp.height;
        vc->pix_fmt = AV_PIX_FMT_YUV420P;
        // One tick is one picture, so the picture counter serves directly as the timestamp.
        vc->time_base = {1, 25};
        vc->framerate = {25, 1};
        // A key frame comes at least once a second at 25 fps.
        vc->gop_size = 25;
        vc->bit_rate = 400000;
        // Formats such as MP4 keep the codec headers once in the container instead of in the
        // stream. The encoder has to know this before it is opened.
        if (fmt->oformat->flags & AVFMT_GLOBALHEADER) vc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // An option private to the encoder. One that has no "preset" refuses it, and the result is
        // ignored, so the same code serves MPEG-2 as well.
        av_opt_set(vc->priv_data, "preset", "ultrafast", 0);
        if (avcodec_open2(vc, c, nullptr) < 0) return Fail("video encoder did not open", path);
        // Done after opening, because only then are the encoder's final parameters and its extra
        // data filled in.
        avcodec_parameters_from_context(vs->codecpar, vc);
        vs->time_base = vc->time_base;
    }
    if (sp.audioCodec) {
        const AVCodec* c = avcodec_find_encoder_by_name(sp.audioCodec);
        if (!c) return Fail("no audio encoder", path);
        as = avformat_new_stream(fmt, nullptr);
        ac = avcodec_alloc_context3(c);
        ac->sample_rate = 44100;
        ac->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
        // Takes the first format the encoder lists. The fill loop below knows FLTP, S16P, S16 and
        // S32P, so an encoder that starts with another one needs a new branch there.
        ac->sample_fmt = c->sample_fmts ? c->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        ac->bit_rate = 128000;
        // One tick is one sample, so the running sample count is the timestamp.
        ac->time_base = {1, 44100};
        if (fmt->oformat->flags & AVFMT_GLOBALHEADER) ac->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(ac, c, nullptr) < 0) return Fail("audio encoder did not open", path);
        avcodec_parameters_from_context(as->codecpar, ac);
        as->time_base = ac->time_base;
    }
    std::string cover;
    if (sp.cover) {
        if (!Cover(&cover)) return Fail("cover", path);
        ps = avformat_new_stream(fmt, nullptr);
        // Marks the stream as a still picture that belongs to the file. No encoder context stands
        // behind it, so its codec parameters are set by hand.
        ps->disposition = AV_DISPOSITION_ATTACHED_PIC;
        ps->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        ps->codecpar->codec_id = AV_CODEC_ID_MJPEG;
        ps->codecpar->width = ps->codecpar->height = 64;
        ps->time_base = {1, 90000};
        av_dict_set(&ps->metadata, "title", "Cover", 0);
        // The ID3v2 writer takes the picture type from "comment" and the description from "title",
        // so this text must match one of the type names it knows.
        av_dict_set(&ps->metadata, "comment", "Cover (front)", 0);
    }
    if (sp.tags) {
        av_dict_set(&fmt->metadata, "title", "Test Title", 0);
        av_dict_set(&fmt->metadata, "artist", "Test Artist", 0);
        av_dict_set(&fmt->metadata, "album", "Test Album", 0);
        av_dict_set(&fmt->metadata, "genre", "Rock", 0);
    }
    AVDictionary* opts = nullptr;
    if (std::strstr(sp.name, ".mp3")) {
        // Both tag kinds are set explicitly, so plain.mp3 gets neither: "write_id3v1" is 0 and a
        // version of 0 turns ID3v2 off.
        av_dict_set(&opts, "write_id3v1", sp.id3v1 ? "1" : "0", 0);
        if (!sp.id3v2) av_dict_set(&opts, "id3v2_version", "0", 0);
    }
    if (avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return Fail("cannot write", path);
    // Tags, options and streams must all be complete by now. The call removes the options it used,
    // and the remainder is freed below.
    if (avformat_write_header(fmt, &opts) < 0) return Fail("header", path);
    av_dict_free(&opts);
    // The cover goes ahead of the sound because in an MP3 it is part of the ID3v2 tag, which
    // stands before the audio.
    if (ps) {
        AVPacket* p = av_packet_alloc();
        av_new_packet(p, static_cast<int>(cover.size()));
        std::memcpy(p->data, cover.data(), cover.size());
        p->stream_index = ps->index;
        p->flags |= AV_PKT_FLAG_KEY;
        av_interleaved_write_frame(fmt, p);
        av_packet_free(&p);
    }
    // Interleave by time: sound in encoder-sized frames, pictures at 25 fps.
    int64_t samples = 0, pictures = 0;
    // For 2 s this gives 88200 samples and 50 pictures.
    const int64_t totalSamples = 44100LL * sp.seconds, totalPictures = 25LL * sp.seconds;
    AVFrame* af = nullptr;
    if (ac) {
        af = av_frame_alloc();
        // PCM encoders report a frame size of 0, meaning any size will do, so 1024 is used. Only
        // whole frames are sent: sine.wav needs 87 of them for its 88200 samples and ends at
        // 89088.
        af->nb_samples = ac->frame_size ? ac->frame_size : 1024;
        af->format = ac->sample_fmt;
        av_channel_layout_copy(&af->ch_layout, &ac->ch_layout);
        af->sample_rate = 44100;
        av_frame_get_buffer(af, 0);
    }
    AVFrame* vf = nullptr;
    if (vc) {
        vf = av_frame_alloc();
        vf->format = vc->pix_fmt;
        vf->width = vc->width;
        vf->height = vc->height;
        av_frame_get_buffer(vf, 0);
    }
    // Runs until both tracks are full. When audioNext is false the loop condition guarantees that
    // a picture is still due, so vf is not null in the else branch.
    while ((ac && samples < totalSamples) || (vc && pictures < totalPictures)) {
        // Compares samples / 44100 with pictures / 25 without dividing. With 1024-sample frames: 0
        // <= 0 takes sound, 25600 <= 0 fails and takes a picture, then 25600 <= 44100 takes sound
        // again. Equal times favour sound.
        bool audioNext = ac && samples < totalSamples &&
                         (!vc || pictures >= totalPictures || samples * 25 <= pictures * 44100);
        if (audioNext) {
            // The encoder may still hold a reference to the last frame's buffer. This gives af a
            // buffer of its own in that case, so that queued sound is not overwritten.
            av_frame_make_writable(af);
            for (int i = 0; i < af->nb_samples; ++i) {
                // The phase comes from the absolute sample number, so the tone runs on without a
                // click from frame to frame. The peak is half of full scale.
                double v = 0.5 * std::sin(2 * M_PI * 440.0 * static_cast<double>(samples + i) / 44100.0);
                for (int ch = 0; ch < 2; ++ch) {
                    // Planar formats have one plane per channel, indexed by i. Interleaved S16 has
                    // both channels in plane 0, so sample i of channel ch is at i * 2 + ch.
                    if (af->format == AV_SAMPLE_FMT_FLTP)
                        reinterpret_cast<float*>(af->data[ch])[i] = static_cast<float>(v);
                    else if (af->format == AV_SAMPLE_FMT_S16P)
                        reinterpret_cast<int16_t*>(af->data[ch])[i] = static_cast<int16_t>(v * 32767);
                    else if (af->format == AV_SAMPLE_FMT_S16)
                        reinterpret_cast<int16_t*>(af->data[0])[i * 2 + ch] = static_cast<int16_t>(v * 32767);
                    else if (af->format == AV_SAMPLE_FMT_S32P)
                        reinterpret_cast<int32_t*>(af->data[ch])[i] = static_cast<int32_t>(v * 2147483647.0);
                }
            }
            af->pts = samples;
            samples += af->nb_samples;
            if (!Drain(fmt, ac, as, af)) return Fail("audio encoding", path);
        } else {
            // As for the sound, the encoder may keep earlier pictures for reference or delay.
            av_frame_make_writable(vf);
            // A diagonal ramp that moves by 3 levels per picture, so the video has motion. Values
            // wrap at 256: x 200, y 60 in picture 0 gives 260, stored as 4.
            for (int y = 0; y < vf->height; ++y)
                for (int x = 0; x < vf->width; ++x)
                    vf->data[0][y * vf->linesize[0] + x] = static_cast<uint8_t>(x + y + pictures * 3);
            for (int y = 0; y < vf->height / 2; ++y)
                for (int x = 0; x < vf->width / 2; ++x) {
                    vf->data[1][y * vf->linesize[1] + x] = static_cast<uint8_t>(128 + y);
                    vf->data[2][y * vf->linesize[2] + x] = static_cast<uint8_t>(64 + x);
                }
            vf->pts = pictures++;
            if (!Drain(fmt, vc, vs, vf)) return Fail("video encoding", path);
        }
    }
    // Delayed packets have to come out before the trailer. Sending null ends an encoder's input,
    // so no frame may follow.
    if (ac && !Drain(fmt, ac, as, nullptr)) return Fail("audio flush", path);
    if (vc && !Drain(fmt, vc, vs, nullptr)) return Fail("video flush", path);
    // Writes what the muxer still holds back and finishes the container, such as the index of an
    // MP4, so fmt->pb must still be open.
    av_write_trailer(fmt);
    av_frame_free(&af);
    av_frame_free(&vf);
    avcodec_free_context(&ac);
    avcodec_free_context(&vc);
    if (sp.id3v1 && !sp.id3v2) {
        // The muxer writes no ID3v1 block without ID3v2: append the 128 published bytes.
        char tag[128] = {'T', 'A', 'G'};
        // ID3v1 has fixed offsets: title at 3, artist at 33, album at 63, year at 93. The
        // initializer zeroed the other bytes, which pads the short texts.
        std::memcpy(tag + 3, "V1 Title", 8);
        std::memcpy(tag + 33, "V1 Artist", 9);
        std::memcpy(tag + 63, "V1 Album", 8);
        std::memcpy(tag + 93, "2024", 4);
        tag[127] = 17;
        // Readers look for this block in the last 128 bytes of the file, so it must follow the
        // trailer.
        avio_write(fmt->pb, reinterpret_cast<unsigned char*>(tag), sizeof(tag));
    }
    // Freeing the context does not close the file, so it is flushed and closed first.
    avio_closep(&fmt->pb);
    avformat_free_context(fmt);
    return true;
}

} // namespace

// Exit codes: 0 for success or --help, 1 when a file could not be made, 2 for wrong arguments.
int main(int argc, char** argv) {
    if (argc == 3 && !std::strcmp(argv[2], "--bench")) {
        // Longer files for the decoding benchmark: bench.mp3 (120 s), bench.mp4 (640x360, 60 s).
        av_log_set_level(AV_LOG_ERROR);
        Spec mp3{"bench.mp3", "libmp3lame", 120};
        Spec mp4{"bench.mp4", "aac", 60, 640, 360, "libx264"};
        return Write(argv[1], mp3) && Write(argv[1], mp4) ? 0 : 1;
    }
    if (argc != 2 || !std::strcmp(argv[1], "--help")) {
        std::printf("usage: mediagen OUTDIR [--bench]\nwrites sine.wav, tagged.mp3, v1only.mp3, plain.mp3, "
                    "video.mp4, "
                    "tall.mp4, mpeg2.mpg and long.mp4 (test media made with the FFmpeg libraries)\n");
        // Two arguments can reach this point only with --help, so any other count is a usage
        // error.
        return argc == 2 ? 0 : 2;
    }
    av_log_set_level(AV_LOG_ERROR);
    std::string dir = argv[1];
    Spec specs[8] = {};
    specs[0] = {"sine.wav", "pcm_s16le", 2};
    specs[1] = {"tagged.mp3", "libmp3lame", 3};
    // The flags are set after the braces, because assigning a braced list replaces the whole Spec
    // and puts the unnamed fields back to their defaults.
    specs[1].tags = specs[1].cover = specs[1].id3v1 = true;
    specs[2] = {"v1only.mp3", "libmp3lame", 2};
    specs[2].id3v1 = true;
    specs[2].id3v2 = false;
    specs[3] = {"plain.mp3", "libmp3lame", 2};
    specs[3].id3v2 = false;
    specs[4] = {"video.mp4", "aac", 3, 640, 360, "libx264"};
    specs[5] = {"tall.mp4", "aac", 1, 1920, 1088, "libx264"};
    specs[6] = {"mpeg2.mpg", "mp2", 1, 320, 240, "mpeg2video"};
    specs[7] = {"long.mp4", "aac", 15, 640, 360, "libx264"};
    for (const Spec& s : specs)
        if (!Write(dir, s)) return 1;
    return 0;
}

// The parser's information, read the way the media controller reads it, for each test file.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "EngineFixture.h"

namespace enginetest {
namespace {

struct Value {
    DWORD type = 0;
    std::vector<BYTE> bytes;
    // Reads up to the terminating zero, which the engine counts in the size of a text field. Other
    // types give an empty string.
    std::u16string Text() const {
        return type == CM_FIELD_TEXT ? std::u16string(reinterpret_cast<const char16_t*>(bytes.data())) : u"";
    }
    int Int() const {
        // Stays in place when the field has another type or is not four bytes long, so a missing
        // or mistyped number fails the comparisons below instead of passing as 0.
        int v = -12345;
        if (type == CM_FIELD_INT32 && bytes.size() == 4) std::memcpy(&v, bytes.data(), 4);
        return v;
    }
};

// Every field of one kind, walked with GetFieldAt as the controller does (size first, then value).
bool ReadKind(ICMMediaInfo* info, int kind, std::map<std::u16string, Value>* out) {
    ICMInfoFields* f = nullptr;
    // False means the engine refused the kind, which callers compare with what the file should
    // hold.
    if (info->GetInfo(kind, &f) < 0) return false;
    LONG n = f->GetFieldCount();
    for (int i = 0; i < n; ++i) {
        WCHAR name[256];
        DWORD len = 256, type = 0, size = 0;
        // The null value buffer asks for the size alone. len goes in as the room in name, 256
        // characters, and comes back as the characters used with the terminator: 6 for "title".
        EXPECT_GE(f->GetFieldAt(i, name, &len, &type, nullptr, &size), 0);
        EXPECT_EQ(std::char_traits<char16_t>::length(name) + 1, len);
        Value v;
        v.type = type;
        v.bytes.resize(size);
        // len still holds the count from the first call, which is exactly enough room for the same
        // name.
        EXPECT_GE(f->GetFieldAt(i, name, &len, &type, v.bytes.data(), &size), 0);
        (*out)[name] = v;
    }
    // One past the last index must be refused.
    EXPECT_LT(f->GetFieldAt(n, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    f->Release();
    return true;
}

// Creates the root for each test; EngineTest::TearDown releases it, so the tests release their
// parsers and infos themselves first.
class Parser : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_GE(Create(&m_root), 0);
    }
    // Opens and waits; the parser and its media info, or null parser on failure.
    HRESULT Parse(const WCHAR* path, ICMParser** parser, ICMMediaInfo** info) {
        EXPECT_GE(m_root->CreateParser(parser), 0);
        EXPECT_GE((*parser)->QueryInterface(IID_ICMMediaInfo, reinterpret_cast<void**>(info)), 0);
        // Open is expected to succeed even for a missing or unreadable file; the failure comes
        // from Wait. Both pointers are set by then, so callers release them after a failed parse
        // too.
        EXPECT_GE((*parser)->Open(path, CM_PARSE_TAGS), 0);
        return (*parser)->Wait(10000, 0);
    }
};

// Each row says which kinds of information a file must offer. A kind marked false must be refused
// by GetInfo, not returned empty.
TEST_F(Parser, FieldsOfEachTestFile) {
    struct Row {
        const char* file;
        bool audio, video, tag;
        const char16_t* codec; // the video codec text, null: none
        int width, height;
        const char16_t *title, *artist, *album; // from the tag
        bool image;
    } rows[] = {
        {"sine.wav", true, false, false, nullptr, 0, 0, nullptr, nullptr, nullptr, false},
        {"tagged.mp3", true, false, true, nullptr, 0, 0, u"Test Title", u"Test Artist", u"Test Album", true},
        {"v1only.mp3", true, false, true, nullptr, 0, 0, u"V1 Title", u"V1 Artist", u"V1 Album", false},
        {"plain.mp3", true, false, false, nullptr, 0, 0, nullptr, nullptr, nullptr, false},
        {"video.mp4", true, true, false, u"h264", 640, 360, nullptr, nullptr, nullptr, false},
        {"tall.mp4", true, true, false, u"h264", 1920, 1088, nullptr, nullptr, nullptr, false},
        {"mpeg2.mpg", true, true, false, u"mpeg2video", 320, 240, nullptr, nullptr, nullptr, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        ICMParser* parser = nullptr;
        ICMMediaInfo* info = nullptr;
        ASSERT_GE(Parse(Media(r.file), &parser, &info), 0);
        std::map<std::u16string, Value> file, audio, video, tag;
        ASSERT_TRUE(ReadKind(info, CM_FILE_INFO, &file));
        // A missing duration reads as -12345 and fails here too.
        EXPECT_GT(file[u"duration"].Int(), 900);
        EXPECT_EQ(r.audio, ReadKind(info, CM_AUDIO_INFO, &audio));
        if (r.audio) {
            EXPECT_GT(audio[u"samplerate"].Int(), 0);
        }
        EXPECT_EQ(r.video, ReadKind(info, CM_VIDEO_INFO, &video));
        if (r.video) {
            EXPECT_EQ(r.width, video[u"width"].Int());
            EXPECT_EQ(r.height, video[u"height"].Int());
            EXPECT_EQ(r.codec, video[u"codec"].Text());
        }
        EXPECT_EQ(r.tag, ReadKind(info, CM_META_DATA_TAG, &tag));
        if (r.tag) {
            // Rows with a tag must give all three texts, because comparing a null pointer with a
            // string is undefined.
            EXPECT_EQ(r.title, tag[u"title"].Text());
            EXPECT_EQ(r.artist, tag[u"artist"].Text());
            EXPECT_EQ(r.album, tag[u"album"].Text());
            // Counted before the lookup below, since operator[] would add the missing key.
            EXPECT_EQ(r.image, tag.count(u"image") == 1);
            const Value& img = tag[u"image"];
            // The size check keeps the two byte reads inside the buffer; a shorter cover is
            // reported as a failure instead.
            if (r.image && img.bytes.size() > 100) {
                EXPECT_EQ(static_cast<DWORD>(CM_FIELD_BINARY), img.type);
                EXPECT_EQ(0xFF, img.bytes[0]); // a JPEG
                EXPECT_EQ(0xD8, img.bytes[1]);
            } else if (r.image) {
                ADD_FAILURE() << "cover of " << img.bytes.size() << " bytes";
            }
        }
        info->Release();
        parser->Release();
    }
}

TEST_F(Parser, GetFieldSizesBuffersAndMissingFields) {
    ICMParser* parser = nullptr;
    ICMMediaInfo* info = nullptr;
    ASSERT_GE(Parse(Media("tagged.mp3"), &parser, &info), 0);
    ICMInfoFields* f = nullptr;
    ASSERT_GE(info->GetInfo(CM_META_DATA_TAG, &f), 0);
    DWORD type = 0, size = 0;
    ASSERT_GE(f->GetField(u"artist", &type, nullptr, &size), 0);
    EXPECT_EQ(static_cast<DWORD>(CM_FIELD_TEXT), type);
    // Sizes are in bytes with the terminator: 11 characters and one zero, 2 bytes each, make 24.
    EXPECT_EQ((std::u16string(u"Test Artist").size() + 1) * 2, size);
    WCHAR small[4];
    // 8 bytes, too few for the 24 needed. The call must fail and write the needed size back.
    DWORD smallSize = sizeof(small);
    EXPECT_LT(f->GetField(u"artist", &type, small, &smallSize), 0);
    EXPECT_EQ(size, smallSize); // tells what is needed
    std::vector<WCHAR> buf(size / 2);
    ASSERT_GE(f->GetField(u"artist", &type, buf.data(), &size), 0);
    EXPECT_EQ(u"Test Artist", std::u16string(buf.data()));
    EXPECT_LT(f->GetField(u"preview-image", &type, nullptr, &size), 0);
    // Unlike the value size, the name length counts characters, not bytes.
    WCHAR name[4];
    DWORD len = 4;
    EXPECT_LT(f->GetFieldAt(0, name, &len, &type, nullptr, &size), 0); // "title" needs 6
    EXPECT_EQ(6u, len);
    f->Release();
    EXPECT_LT(info->GetInfo(CM_VIDEO_INFO, &f), 0);
    // f still held the released pointer before the failed call, so null here shows that the call
    // cleared it.
    EXPECT_EQ(nullptr, f);
    EXPECT_LT(info->GetInfo(7, &f), 0);
    info->Release();
    parser->Release();
}

TEST_F(Parser, FilesThatAreNotMediaOrMissingFail) {
    ICMParser* parser = nullptr;
    ICMMediaInfo* info = nullptr;
    EXPECT_LT(Parse(u"\\ResidentFlash\\Media\\missing.mp3", &parser, &info), 0);
    ICMInfoFields* f = nullptr;
    // The info interface exists after a failed parse but has nothing to give.
    EXPECT_LT(info->GetInfo(CM_FILE_INFO, &f), 0);
    info->Release();
    parser->Release();
    FILE* junk = plat_wfopen(u"\\ResidentFlash\\Media\\junk.mp3", u"wb");
    ASSERT_NE(nullptr, junk);
    std::fputs("this is not a media file at all, only text", junk);
    std::fclose(junk);
    EXPECT_LT(Parse(u"\\ResidentFlash\\Media\\junk.mp3", &parser, &info), 0);
    info->Release();
    parser->Release();
    // A path that leaves the volume is refused like a missing file.
    EXPECT_LT(Parse(u"\\ResidentFlash\\..\\..\\etc\\hostname", &parser, &info), 0);
    info->Release();
    parser->Release();
    // Wait before Open.
    ASSERT_GE(m_root->CreateParser(&parser), 0);
    EXPECT_LT(parser->Wait(10000, 0), 0);
    parser->Release();
}

// The same file is parsed under each switch, and the last row expects the plain height and codec
// again after the two faulted runs.
TEST_F(Parser, FaultSwitchesOfTheVideoInformation) {
    struct Row {
        const char* faults;
        int height;
        bool codec;
    } rows[] = {{"height1088", 1088, true}, {"nocodec", 360, false}, {"", 360, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.faults);
        // Set before the parser is made, so that the whole parse runs under the switch.
        Faults(r.faults);
        ICMParser* parser = nullptr;
        ICMMediaInfo* info = nullptr;
        ASSERT_GE(Parse(Media("video.mp4"), &parser, &info), 0);
        std::map<std::u16string, Value> video;
        ASSERT_TRUE(ReadKind(info, CM_VIDEO_INFO, &video));
        EXPECT_EQ(r.height, video[u"height"].Int());
        // Uses count because a lookup would add the field whose absence is tested.
        EXPECT_EQ(r.codec, video.count(u"codec") == 1);
        // Goes through all the fields, so the codec name must not turn up under another name
        // either.
        for (const auto& [name, v] : video) // the controller's check: no text with a codec it accepts
            if (!r.codec) {
                EXPECT_EQ(std::u16string::npos, v.Text().find(u"h264"));
            }
        info->Release();
        parser->Release();
    }
}

// Wait never takes longer than 10 s of the platform clock, whatever the caller asks.
TEST_F(Parser, WaitIsBoundedByTenSeconds) {
    // Keeps the parse from finishing within the bound, so each Wait below has to end by its time
    // limit.
    Faults("slowwait");
    struct Row {
        // The time asked for and the time after which Wait must return, both in ms: 60000 is cut
        // to 10000, while 500 stays 500.
        DWORD asked, bound;
    } rows[] = {{10000, 10000}, {60000, 10000}, {INFINITE, 10000}, {500, 500}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.asked);
        ICMParser* parser = nullptr;
        ASSERT_GE(m_root->CreateParser(&parser), 0);
        ASSERT_GE(parser->Open(Media("video.mp4"), 1), 0);
        HRESULT result = 0;
        // Wait blocks until the clock moves, and this thread moves it, so the call runs on another
        // one. The lambda uses locals by reference, so it must be joined before they go.
        Background wait([&] { result = parser->Wait(r.asked, 0); });
        // Checks the limit to the millisecond: for 500, still waiting at 499 and back at 500.
        plat::AdvanceClock(r.bound - 1);
        EXPECT_FALSE(wait.Done());
        plat::AdvanceClock(1);
        EXPECT_TRUE(wait.Done());
        wait.Join();
        // Running out of time is reported as a failure. The result is read only after Join, when
        // the other thread has written it.
        EXPECT_LT(result, 0);
        parser->Release();
    }
}

} // namespace
} // namespace enginetest

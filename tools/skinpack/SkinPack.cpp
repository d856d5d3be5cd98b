/*
 * Converts between a skin file in memory and a folder of PNG images with a text manifest.
 * ParseManifest turns the text into entries, and Build loads each PNG and appends it as a 16-byte
 * record header followed by packed pixels. In the other direction, List and Extract share Walk,
 * which steps from record to record and stops at damage. Extract writes a manifest that
 * ParseManifest can read, with rows in stored order, so its output can be built again. Failures
 * are returned as false, with a reason in error wherever a function has that parameter.
 */
#include "SkinPack.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "gl/SkinFile.h"

namespace skinpack {
namespace {

// Appends the value low byte first on any host: 0x00000102 becomes 02 01 00 00.
void Put32(std::vector<uint8_t>& o, uint32_t v)
{
    for (int i = 0; i < 4; ++i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Strips spaces, tabs and line ends, including the CR of a CRLF file; a string of nothing else
// becomes empty.
std::string Trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// UTF-8 to UTF-16 for the skin name; false on invalid text.
bool ToUtf16(const std::string& s, std::u16string& out)
{
    out.clear();
    for (size_t i = 0; i < s.size();) {
        const uint8_t b = static_cast<uint8_t>(s[i]);
        uint32_t cp;
        size_t n;
        if (b < 0x80) cp = b, n = 1;
        else if ((b & 0xE0) == 0xC0) cp = b & 0x1F, n = 2;
        else if ((b & 0xF0) == 0xE0) cp = b & 0x0F, n = 3;
        else if ((b & 0xF8) == 0xF0) cp = b & 0x07, n = 4;
        else return false;
        // Tested before the continuation bytes are read, so a sequence cut off at the end of the
        // text fails and is not read past.
        if (i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k) {
            const uint8_t c = static_cast<uint8_t>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = cp << 6 | (c & 0x3F);
        }
        i += n;
        // Code points above 0xFFFF take two units. U+1F600 leaves 0xF600 after the subtraction,
        // whose upper and lower ten bits give D83D and DE00. Such a character counts twice towards
        // the name limit.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return true;
}

// Unlike ToUtf16 this cannot fail, because a name from a file may hold anything: a valid surrogate
// pair is joined into one code point, and a lone half becomes U+FFFD.
std::string ToUtf8(const std::u16string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
        else if (cp >= 0xD800 && cp < 0xE000)
            cp = 0xFFFD;
        if (cp < 0x80) out += static_cast<char>(cp);
        else if (cp < 0x800) out += static_cast<char>(0xC0 | cp >> 6), out += static_cast<char>(0x80 | (cp & 0x3F));
        else if (cp < 0x10000)
            out += static_cast<char>(0xE0 | cp >> 12), out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                out += static_cast<char>(0x80 | (cp & 0x3F));
        else
            out += static_cast<char>(0xF0 | cp >> 18), out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// Loads a PNG as 8-bit RGBA whatever its own format is; a picture without alpha comes out opaque.
// On success rgba holds w * h * 4 bytes, top row first.
bool ReadPng(const std::string& path, std::vector<uint8_t>& rgba, uint32_t& w, uint32_t& h, std::string& error)
{
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) {
        error = path + ": " + img.message;
        png_image_free(&img);
        return false;
    }
    // The format must be set between the two read calls: it tells libpng what to convert to, and
    // PNG_IMAGE_SIZE below depends on it.
    img.format = PNG_FORMAT_RGBA;
    w = img.width;
    h = img.height;
    rgba.assign(PNG_IMAGE_SIZE(img), 0);
    if (!png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr)) {
        error = path + ": " + img.message;
        png_image_free(&img);
        return false;
    }
    return true;
}

// px must hold w * h pixels without row padding, 4 bytes each with alpha and 3 without.
bool WritePng(const std::string& path, const std::vector<uint8_t>& px, uint32_t w, uint32_t h, bool alpha,
              std::string& error)
{
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = w;
    img.height = h;
    img.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&img, path.c_str(), 0, px.data(), 0, nullptr)) {
        error = path + ": " + img.message;
        return false;
    }
    return true;
}

// Scales 0..255 to 0..31 with rounding: 128 gives (3968 + 127) / 255 = 16. From5 turns 16 into
// 132, which To5 maps to 16 again, so 2-byte pixels survive an extract and a rebuild unchanged.
uint8_t To5(uint8_t v) { return static_cast<uint8_t>((v * 31 + 127) / 255); }
uint8_t To6(uint8_t v) { return static_cast<uint8_t>((v * 63 + 127) / 255); }
// Repeats the top bits in the empty low ones so that the full range is reached: 31 becomes 248 | 7
// = 255, and 0 stays 0.
uint8_t From5(unsigned v) { return static_cast<uint8_t>(v << 3 | v >> 2); }
uint8_t From6(unsigned v) { return static_cast<uint8_t>(v << 2 | v >> 4); }

} // namespace

// Resets out, then reads it line by line up to the first error, which is reported with its line
// number. Several name lines are allowed and the last one counts.
bool ParseManifest(const std::string& text, Manifest& out, std::string& error)
{
    out = Manifest{};
    std::istringstream in(text);
    std::string raw;
    std::set<int32_t> ids;
    for (int lineNo = 1; std::getline(in, raw); ++lineNo) {
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == '#') continue;
        const std::string where = "manifest line " + std::to_string(lineNo) + ": ";
        // The word must stand alone or be followed by a blank. A bare "name" sets an empty name.
        if (line.rfind("name", 0) == 0 && (line.size() == 4 || line[4] == ' ' || line[4] == '\t')) {
            out.name = Trim(line.substr(4));
            std::u16string u;
            if (!ToUtf16(out.name, u) || u.size() > skinfile::kNameUnits) {
                error = where + "the name must be UTF-8 of at most 32 UTF-16 units";
                return false;
            }
            continue;
        }
        // <id> <file> <bytes per pixel>; the file name may contain spaces.
        const size_t a = line.find_first_of(" \t");
        // The id ends at the first blank and the pixel size starts after the last one, so "12 my
        // icon.png 4" splits into "12", "my icon.png" and "4". If both are the same blank, a field
        // is missing.
        const size_t b = line.find_last_of(" \t");
        if (a == std::string::npos || a == b) {
            error = where + "expected <id> <file> <bytes per pixel>";
            return false;
        }
        Entry e;
        const std::string idText = line.substr(0, a), bppText = line.substr(b + 1);
        e.file = Trim(line.substr(a, b - a));
        char* end = nullptr;
        // Base 0 accepts decimal, 0x for hexadecimal and a leading 0 for octal.
        const long long id = std::strtoll(idText.c_str(), &end, 0);
        if (*end || id < INT32_MIN || id > UINT32_MAX) {
            error = where + "bad image id '" + idText + "'";
            return false;
        }
        // Ids may be written signed or unsigned, as both name the same 32 bits: 4294967295 is
        // stored as -1.
        e.id = static_cast<int32_t>(static_cast<uint32_t>(id));
        if (bppText != "2" && bppText != "3" && bppText != "4") {
            error = where + "bytes per pixel must be 2, 3 or 4";
            return false;
        }
        e.bytesPerPixel = bppText[0] - '0';
        // Reached when there are only blanks between the id and the pixel size, as in "12", two
        // spaces, "4".
        if (e.file.empty()) {
            error = where + "missing file name";
            return false;
        }
        // Compares the converted value, so -1 and 0xFFFFFFFF count as the same id.
        if (!ids.insert(e.id).second) {
            error = where + "image id " + idText + " appears twice";
            return false;
        }
        out.entries.push_back(e);
    }
    return true;
}

bool Build(const Manifest& manifest, const std::string& folder, std::vector<uint8_t>& skn, std::string& error)
{
    // Only the name and the record count are filled in below; the other header bytes, and the rest
    // of a short name, stay zero.
    skn.assign(skinfile::kHeaderSize, 0);
    std::u16string name;
    // Checked again although ParseManifest did so, because the caller may have changed the name
    // since.
    if (!ToUtf16(manifest.name, name) || name.size() > skinfile::kNameUnits) {
        error = "the name must be UTF-8 of at most 32 UTF-16 units";
        return false;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        skn[skinfile::kNameOffset + 2 * i] = static_cast<uint8_t>(name[i]);
        skn[skinfile::kNameOffset + 2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
    }
    const uint32_t count = static_cast<uint32_t>(manifest.entries.size());
    for (int i = 0; i < 4; ++i) skn[skinfile::kCountOffset + i] = static_cast<uint8_t>(count >> (8 * i));
    for (const Entry& e : manifest.entries) {
        // An absolute path is used as it stands. Looking at the first character relies on
        // ParseManifest refusing empty file names.
        const std::string path = folder.empty() || e.file[0] == '/' ? e.file : folder + "/" + e.file;
        std::vector<uint8_t> rgba;
        uint32_t w = 0, h = 0;
        if (!ReadPng(path, rgba, w, h, error)) return false;
        // The order is fixed: id, bytes per pixel, width, height, then the pixels at once, without
        // padding between rows or records.
        Put32(skn, static_cast<uint32_t>(e.id));
        Put32(skn, static_cast<uint32_t>(e.bytesPerPixel));
        Put32(skn, w);
        Put32(skn, h);
        // Rows top first: the first stored row is texture row 0, as pictures decode.
        for (size_t p = 0; p < rgba.size(); p += 4) {
            const uint8_t* s = &rgba[p];
            if (e.bytesPerPixel == 4) {
                skn.insert(skn.end(), s, s + 4);
            } else if (e.bytesPerPixel == 3) {
                skn.insert(skn.end(), s, s + 3);
            } else {
                // Five bits red, six green, five blue, stored low byte first. Red 255, green 128,
                // blue 0 gives 31, 32, 0, so 0xFC00, written as 00 FC. Alpha is dropped here, as
                // it is with 3 bytes.
                const uint16_t v = static_cast<uint16_t>(To5(s[0]) << 11 | To6(s[1]) << 5 | To5(s[2]));
                skn.push_back(static_cast<uint8_t>(v));
                skn.push_back(static_cast<uint8_t>(v >> 8));
            }
        }
    }
    return true;
}

namespace {
// Walks the records, calling f for each usable one; false (with error) on a damaged file.
template <class F>
bool Walk(const std::vector<uint8_t>& skn, std::string& error, F f)
{
    if (skn.size() < skinfile::kHeaderSize) {
        error = "not a skin file: shorter than its 72-byte header";
        return false;
    }
    // A negative count makes the loop below run zero times, so the file is treated as having no
    // records.
    const int32_t count = skinfile::RecordCount(skn.data());
    size_t off = skinfile::kHeaderSize;
    for (int32_t i = 0; i < count; ++i) {
        skinfile::Record r;
        const skinfile::Next n = skinfile::ReadRecord(skn.data(), skn.size(), off, r);
        if (n != skinfile::Next::Ok) {
            error = "record " + std::to_string(i) + " at offset " + std::to_string(off) +
                    (n == skinfile::Next::End ? ": the file ends before its header"
                                              : ": its pixels reach past the end of the file");
            return false;
        }
        // A callback that returns false ends the walk and has to set error itself. It also sees
        // records whose shape is unusable, so it must test ValidShape where that matters.
        if (!f(i, r)) return false;
        // The next header begins right after these pixels. Bytes behind the last counted record
        // are not looked at.
        off = r.pixelOffset + static_cast<size_t>(r.pixelBytes);
    }
    return true;
}
} // namespace

bool List(const std::vector<uint8_t>& skn, std::string& text, std::string& error)
{
    if (skn.size() < skinfile::kHeaderSize) {
        error = "not a skin file: shorter than its 72-byte header";
        return false;
    }
    // One unit more than the longest name, for the terminating zero.
    char16_t name[skinfile::kNameUnits + 1];
    skinfile::ReadName(skn.data(), name);
    std::ostringstream o;
    o << "name\t" << ToUtf8(name) << "\n";
    o << "records\t" << std::max(0, skinfile::RecordCount(skn.data())) << "\n";
    o << "#index\tid\tbpp\twidth\theight\toffset\n";
    const bool ok = Walk(skn, error, [&](int32_t i, const skinfile::Record& r) {
        o << i << '\t' << r.id << '\t' << r.bytesPerPixel << '\t' << r.width << '\t' << r.height << '\t'
          << r.pixelOffset << (skinfile::ValidShape(r) ? "" : "\t(unusable)") << "\n";
        return true;
    });
    // Assigned even if the walk failed, so the caller gets the lines of all records before the
    // damage.
    text = o.str();
    return ok;
}

bool Extract(const std::vector<uint8_t>& skn, const std::string& folder, std::string& error)
{
    char16_t name[skinfile::kNameUnits + 1];
    // With a short file the name stays unset; the same size test guards its use below, and Walk
    // then reports the error.
    if (skn.size() >= skinfile::kHeaderSize) skinfile::ReadName(skn.data(), name);
    std::ostringstream manifest;
    manifest << "# extracted by skinpack\n";
    if (skn.size() >= skinfile::kHeaderSize && name[0]) manifest << "name " << ToUtf8(name) << "\n";
    std::map<int32_t, int> seen;
    const bool ok = Walk(skn, error, [&](int32_t, const skinfile::Record& r) {
        if (!skinfile::ValidShape(r)) return true; // nothing to draw
        // Counts earlier records with this id. The first picture of id 5 becomes 5.png and the
        // second 5-1.png, so neither overwrites the other.
        const int dup = seen[r.id]++;
        const std::string file = std::to_string(r.id) + (dup ? "-" + std::to_string(dup) : "") + ".png";
        const size_t n = static_cast<size_t>(r.width) * r.height;
        const uint8_t* s = skn.data() + r.pixelOffset;
        std::vector<uint8_t> px;
        px.reserve(n * 4);
        for (size_t i = 0; i < n; ++i) {
            if (r.bytesPerPixel == 4) {
                px.insert(px.end(), s + 4 * i, s + 4 * i + 4);
            } else if (r.bytesPerPixel == 3) {
                px.insert(px.end(), s + 3 * i, s + 3 * i + 3);
            } else {
                // Undoes the packing in Build: low byte first, then red from the top five bits,
                // green from the middle six and blue from the low five.
                const unsigned v = s[2 * i] | (s[2 * i + 1] << 8);
                px.insert(px.end(), {From5(v >> 11), From6((v >> 5) & 63), From5(v & 31)});
            }
        }
        if (!WritePng(folder + "/" + file, px, static_cast<uint32_t>(r.width), static_cast<uint32_t>(r.height),
                      r.bytesPerPixel == 4, error))
            return false;
        // A later duplicate is never used by the program; keep its picture but not in the manifest.
        if (!dup) manifest << r.id << '\t' << file << '\t' << r.bytesPerPixel << "\n";
        return true;
    });
    // The manifest is written only after a complete walk; pictures written before an error stay in
    // the folder.
    if (!ok) return false;
    const std::string m = manifest.str();
    if (!WriteFile(folder + "/manifest.txt", std::vector<uint8_t>(m.begin(), m.end()))) {
        error = folder + "/manifest.txt: cannot write";
        return false;
    }
    return true;
}

// False if the file cannot be opened or a read fails; out may then hold the part read so far. An
// empty file succeeds with no bytes.
bool ReadFile(const std::string& path, std::vector<uint8_t>& out)
{
    out.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& data)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // The close stands first in the condition so that it also runs after a short write. Its result
    // matters because buffered bytes may fail only then.
    return std::fclose(f) == 0 && ok;
}

} // namespace skinpack

// Resource compiler: turns the string tables and binary resources of resources/ into a C++ source
// file with the program's resource table (platform/detail/ResourceTable.h).
//
//   mirevo_rescomp --out resources.cpp [--strings DIR] [--bin DIR] [--res TYPE ID FILE]... [--symbol NAME]
//
// --strings DIR: DIR/languages.txt maps language indexes to string files (see resources/strings/README.md).
// --bin DIR: every DIR/<TYPE>/<ID>.<ext> becomes resource ID of type TYPE.
// --res: one more binary resource (generated during the build).
// --symbol: name of the function that returns the table (default MirevoBuiltinResources).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMaxTextId = 999;  // text ids of one language block
constexpr uint32_t kMaxLanguage = 63; // block 63 still fits a 16-bit resource id
constexpr uint32_t kLanguageStride = 1000;

bool g_failed = false;

void Error(const std::string& where, const std::string& what) {
    std::cerr << where << ": error: " << what << "\n";
    g_failed = true;
}

bool ReadWhole(const fs::path& p, std::string* out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return !in.bad();
}

// Strict UTF-8 -> UTF-16; false on any malformed sequence.
bool Utf8ToUtf16(const std::string& s, std::u16string* out) {
    out->clear();
    size_t i = 0;
    while (i < s.size()) {
        auto b0 = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        size_t len;
        if (b0 < 0x80) {
            cp = b0;
            len = 1;
        } else if ((b0 & 0xE0) == 0xC0) {
            cp = b0 & 0x1F;
            len = 2;
        } else if ((b0 & 0xF0) == 0xE0) {
            cp = b0 & 0x0F;
            len = 3;
        } else if ((b0 & 0xF8) == 0xF0) {
            cp = b0 & 0x07;
            len = 4;
        } else {
            return false;
        }
        if (i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k) {
            auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return true;
}

bool ParseUint(const std::string& s, uint32_t* v) {
    if (s.empty() || s.size() > 9) return false;
    uint32_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<uint32_t>(c - '0');
    }
    *v = n;
    return true;
}

// Lines without their end (LF or CRLF); a UTF-8 byte-order mark at the start is dropped.
std::vector<std::string> Lines(std::string text) {
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

bool Unescape(const std::string& in, std::string* out, std::string* why) {
    out->clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out->push_back(in[i]);
            continue;
        }
        if (i + 1 >= in.size()) {
            *why = "backslash at the end of the line (write \\\\ for a backslash)";
            return false;
        }
        char c = in[++i];
        switch (c) {
        case 'r':
            out->push_back('\r');
            break;
        case 'n':
            out->push_back('\n');
            break;
        case 't':
            out->push_back('\t');
            break;
        case '\\':
            out->push_back('\\');
            break;
        default:
            *why = std::string("unknown escape \\") + c + " (known: \\r \\n \\t \\\\)";
            return false;
        }
    }
    return true;
}

struct Binary {
    std::optional<std::string> typeName; // upper case
    uint32_t typeId = 0;
    uint32_t id = 0;
    fs::path file;
};

// TYPE folder or argument: a known Windows type name, a number, or a name of our own.
void ParseType(const std::string& t, Binary* b) {
    std::string up = t;
    for (char& c : up)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    static const std::map<std::string, uint32_t> kNumbered = {
        {"CURSOR", 1}, {"BITMAP", 2}, {"ICON", 3}, {"RCDATA", 10}, {"GROUP_ICON", 14},
    };
    uint32_t n;
    if (auto it = kNumbered.find(up); it != kNumbered.end()) {
        b->typeId = it->second;
    } else if (ParseUint(up, &n)) {
        b->typeId = n;
    } else {
        b->typeName = up;
    }
}

void ReadStrings(const fs::path& dir, std::map<uint32_t, std::u16string>* strings) {
    fs::path langFile = dir / "languages.txt";
    std::string text;
    if (!ReadWhole(langFile, &text)) {
        Error(langFile.string(), "cannot read the language list");
        return;
    }
    std::map<uint32_t, std::string> seenIndex;
    std::vector<std::string> lines = Lines(text);
    for (size_t ln = 0; ln < lines.size(); ++ln) {
        const std::string& line = lines[ln];
        std::string where = langFile.string() + ":" + std::to_string(ln + 1);
        if (line.empty() || line[0] == '#') continue;
        size_t tab = line.find('\t');
        uint32_t index;
        if (tab == std::string::npos || !ParseUint(line.substr(0, tab), &index)) {
            Error(where, "expected INDEX<TAB>FILE");
            continue;
        }
        std::string file = line.substr(tab + 1);
        if (index == 1 || index > kMaxLanguage) {
            Error(where, "language index " + std::to_string(index) + " is not usable (0, 2 to 63)");
            continue;
        }
        if (seenIndex.count(index)) {
            Error(where, "language index " + std::to_string(index) + " listed twice");
            continue;
        }
        if (file.empty() || file.find('/') != std::string::npos || file.find('\\') != std::string::npos) {
            Error(where, "a string file is a plain file name beside languages.txt");
            continue;
        }
        seenIndex[index] = file;

        fs::path path = dir / file;
        std::string content;
        if (!ReadWhole(path, &content)) {
            Error(where, "cannot read " + path.string());
            continue;
        }
        std::vector<std::string> tl = Lines(content);
        for (size_t k = 0; k < tl.size(); ++k) {
            const std::string& l = tl[k];
            std::string w = path.string() + ":" + std::to_string(k + 1);
            if (l.empty() || l[0] == '#') continue;
            size_t t = l.find('\t');
            uint32_t id;
            if (t == std::string::npos || !ParseUint(l.substr(0, t), &id)) {
                Error(w, "expected ID<TAB>TEXT");
                continue;
            }
            if (id > kMaxTextId) {
                Error(w, "text id " + std::to_string(id) + " is above " + std::to_string(kMaxTextId));
                continue;
            }
            std::string raw, why;
            if (!Unescape(l.substr(t + 1), &raw, &why)) {
                Error(w, why);
                continue;
            }
            std::u16string wide;
            if (!Utf8ToUtf16(raw, &wide)) {
                Error(w, "the text is not valid UTF-8");
                continue;
            }
            uint32_t resId = id + kLanguageStride * index;
            if (!strings->emplace(resId, wide).second)
                Error(w, "text id " + std::to_string(id) + " given twice");
        }
    }
}

void ReadBinaries(const fs::path& dir, std::vector<Binary>* out) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return;
    std::vector<fs::path> typeDirs;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_directory()) typeDirs.push_back(e.path());
    std::sort(typeDirs.begin(), typeDirs.end());
    for (const fs::path& td : typeDirs) {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(td, ec))
            if (e.is_regular_file()) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files) {
            std::string name = f.filename().string();
            if (name.empty() || name[0] == '.' || f.extension() == ".md") continue;
            Binary b;
            ParseType(td.filename().string(), &b);
            if (!ParseUint(f.stem().string(), &b.id) || b.id > 0xFFFF) {
                Error(f.string(), "a binary resource is named <ID>.<ext> with a number ID");
                continue;
            }
            b.file = f;
            out->push_back(b);
        }
    }
}

std::string Hex(uint32_t v, int width) {
    char buf[16];
    snprintf(buf, sizeof buf, "0x%0*x", width, v);
    return buf;
}

std::string EscapeCString(const std::string& s) {
    std::string r;
    for (char c : s) {
        if (c == '"' || c == '\\') r.push_back('\\');
        r.push_back(c);
    }
    return r;
}

} // namespace

int main(int argc, char** argv) {
    std::string outPath, symbol = "MirevoBuiltinResources";
    std::vector<fs::path> stringDirs, binDirs;
    std::vector<Binary> binaries;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto need = [&](int n) {
            if (i + n >= argc) {
                std::cerr << "mirevo_rescomp: " << a << " needs " << n << " argument(s)\n";
                exit(2);
            }
        };
        if (a == "--out") {
            need(1);
            outPath = argv[++i];
        } else if (a == "--strings") {
            need(1);
            stringDirs.emplace_back(argv[++i]);
        } else if (a == "--bin") {
            need(1);
            binDirs.emplace_back(argv[++i]);
        } else if (a == "--symbol") {
            need(1);
            symbol = argv[++i];
        } else if (a == "--res") {
            need(3);
            Binary b;
            ParseType(argv[i + 1], &b);
            if (!ParseUint(argv[i + 2], &b.id) || b.id > 0xFFFF)
                Error("--res", std::string("bad id ") + argv[i + 2]);
            b.file = argv[i + 3];
            binaries.push_back(b);
            i += 3;
        } else {
            std::cerr << "mirevo_rescomp: unknown argument " << a << "\n";
            return 2;
        }
    }
    if (outPath.empty()) {
        std::cerr << "mirevo_rescomp: --out is required\n";
        return 2;
    }

    std::map<uint32_t, std::u16string> strings;
    for (const fs::path& d : stringDirs)
        ReadStrings(d, &strings);
    std::vector<Binary> fromDirs;
    for (const fs::path& d : binDirs)
        ReadBinaries(d, &fromDirs);
    fromDirs.insert(fromDirs.end(), binaries.begin(), binaries.end());
    binaries = std::move(fromDirs);
    for (size_t i = 0; i < binaries.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (binaries[i].typeName == binaries[j].typeName && binaries[i].typeId == binaries[j].typeId &&
                binaries[i].id == binaries[j].id)
                Error(binaries[i].file.string(), "resource " + std::to_string(binaries[i].id) +
                                                     " of this type given twice (also " +
                                                     binaries[j].file.string() + ")");
    if (g_failed) return 1;

    std::ostringstream o;
    o << "// Generated by mirevo_rescomp. Do not edit: change resources/ instead.\n"
      << "#include \"platform/detail/ResourceTable.h\"\n\n"
      << "const plat::detail::ResourceTable* " << symbol << "();\n\n"
      << "namespace {\n\n";

    // One pool of texts, each followed by a 0 unit.
    o << "const char16_t kText[] = {";
    size_t col = 0, offset = 0;
    std::vector<std::pair<uint32_t, std::pair<size_t, size_t>>> index;
    auto unit = [&](uint32_t u) {
        o << (col % 16 == 0 ? "\n    " : " ") << Hex(u, 4) << ",";
        ++col;
    };
    for (const auto& [id, text] : strings) {
        index.push_back({id, {offset, text.size()}});
        for (char16_t c : text)
            unit(c);
        unit(0);
        offset += text.size() + 1;
    }
    if (strings.empty()) unit(0);
    o << "\n};\n\n";
    o << "const plat::detail::StringResource kStrings[] = {\n";
    for (const auto& [id, pos] : index)
        o << "    {" << id << "u, " << pos.first << "u, " << pos.second << "u},\n";
    if (index.empty()) o << "    {0u, 0u, 0u},\n";
    o << "};\n\n";

    for (size_t i = 0; i < binaries.size(); ++i) {
        std::string data;
        if (!ReadWhole(binaries[i].file, &data)) {
            Error(binaries[i].file.string(), "cannot read");
            continue;
        }
        o << "// " << binaries[i].file.filename().string() << "\n";
        o << "const unsigned char kBin" << i << "[] = {";
        for (size_t k = 0; k < data.size(); ++k)
            o << (k % 20 == 0 ? "\n    " : " ") << static_cast<unsigned>(static_cast<unsigned char>(data[k]))
              << ",";
        if (data.empty()) o << "0";
        o << "\n};\n";
        o << "constexpr unsigned long kBin" << i << "Size = " << data.size() << "u;\n\n";
    }
    if (g_failed) return 1;
    o << "const plat::detail::BinaryResource kBinaries[] = {\n";
    for (size_t i = 0; i < binaries.size(); ++i) {
        const Binary& b = binaries[i];
        o << "    {" << (b.typeName ? "\"" + EscapeCString(*b.typeName) + "\"" : std::string("nullptr"))
          << ", " << b.typeId << "u, " << b.id << "u, kBin" << i << ", kBin" << i << "Size},\n";
    }
    if (binaries.empty()) o << "    {nullptr, 0u, 0u, nullptr, 0u},\n";
    o << "};\n\n";
    o << "const plat::detail::ResourceTable kTable = {kStrings, " << index.size() << "u, kText, kBinaries, "
      << binaries.size() << "u};\n\n";
    o << "} // namespace\n\n";
    o << "const plat::detail::ResourceTable* " << symbol << "() { return &kTable; }\n";

    std::string tmp = outPath + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << o.str();
        if (!out.good()) {
            std::cerr << "mirevo_rescomp: cannot write " << tmp << "\n";
            return 1;
        }
    }
    std::error_code ec;
    fs::rename(tmp, outPath, ec);
    if (ec) {
        std::cerr << "mirevo_rescomp: cannot write " << outPath << ": " << ec.message() << "\n";
        return 1;
    }
    return 0;
}

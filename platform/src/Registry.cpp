// The registry: trees in memory under one lock, saved as Windows registry export text by
// temporary file, fsync and rename so that a power cut leaves either the old or the new file.
#include "platform/Registry.h"

#include "FilesInternal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "platform/Log.h"
#include "platform/Text.h"

namespace {

// Name limits count UTF-16 units without the terminator; the data limit counts bytes.
constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;
constexpr DWORD kMaxValueData = 1024 * 1024;
// Levels below a root. Saving and deleting recurse per level, and each level's line in the file
// repeats the whole path: an unbounded depth would overflow the stack and blow up the file.
constexpr size_t kMaxKeyDepth = 512;

// One value as raw bytes, with text kept as little-endian UTF-16 including any terminator the
// caller passed. The empty name is the default value, written as @ in the file.
struct Value {
    std::u16string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// A node of a registry tree. Handles share ownership, so a removed key stays in memory while a
// handle is open on it. The order of the vectors is both the enumeration order and the order in
// the file.
struct Key {
    std::u16string name;
    std::vector<Value> values;
    std::vector<std::shared_ptr<Key>> subkeys;
    size_t depth = 0; // levels below its root
    // Set when the key leaves the live tree, so that calls through handles still open on it report
    // ERROR_KEY_DELETED instead of changing a detached key.
    bool deleted = false;
};

// State of one handle. Two handles on the same key have separate written flags.
struct OpenKey {
    std::shared_ptr<Key> key;
    bool written = false; // a value or subkey was changed through this handle
};

constexpr int kRootCount = 4;
const char* const kRootNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                            "HKEY_USERS"};

// All state behind the registry calls, guarded by lock. An empty path means the registry lives in
// memory only, and dirty means there are changes no save has stored yet. failWrites and
// failBeforeRename make later calls fail on purpose.
struct Registry {
    std::mutex lock;
    std::shared_ptr<Key> roots[kRootCount];
    std::map<uintptr_t, OpenKey> handles;
    // Handle values grow by 4 and are not given out again, not even after RegistryReset, so a
    // stale handle does not come to mean another key.
    uintptr_t nextHandle = 0x4000;
    std::string path;
    bool dirty = false;
    int failWrites = 0;
    bool failBeforeRename = false;

    Registry() { ResetRoots(); }
    // Marks the old trees before replacing them, so handles into them turn invalid as deleted
    // keys. A root has an empty name and depth 0.
    void ResetRoots() {
        for (auto& r : roots) {
            if (r) MarkDeleted(*r);
            r = std::make_shared<Key>();
        }
    }
    static void MarkDeleted(Key& k) {
        k.deleted = true;
        for (auto& s : k.subkeys) MarkDeleted(*s);
    }
};

Registry& Reg() {
    static Registry* r = new Registry; // never destroyed: keys may be closed during exit
    return *r;
}

// The index follows the order of kRootNames: 0x80000002 gives 2, HKEY_LOCAL_MACHINE. Any other
// value gives -1 and is looked up as an opened handle.
int RootIndex(HKEY h) {
    auto v = reinterpret_cast<uintptr_t>(h);
    if (v >= 0x80000000u && v <= 0x80000003u) return static_cast<int>(v - 0x80000000u);
    return -1;
}

// The key behind a handle (null when the handle is unknown); open is set for non-root handles.
std::shared_ptr<Key> Resolve(Registry& r, HKEY h, OpenKey** open = nullptr) {
    if (open) *open = nullptr;
    int root = RootIndex(h);
    if (root >= 0) return r.roots[root];
    auto it = r.handles.find(reinterpret_cast<uintptr_t>(h));
    if (it == r.handles.end()) return nullptr;
    // This points into the map. A map node stays in place until it is erased, so the pointer holds
    // while the lock is held.
    if (open) *open = &it->second;
    return it->second.key;
}

// One call on the key behind a handle: the registry locked for the call, and why the key is unusable
// (ERROR_SUCCESS when it is live).
struct KeyCall {
    explicit KeyCall(HKEY h) : r(Reg()), lock(r.lock), k(Resolve(r, h, &open)) {
        error = !k ? ERROR_INVALID_HANDLE : k->deleted ? ERROR_KEY_DELETED : ERROR_SUCCESS;
    }
    // A change through this handle: saved when the handle is flushed or closed.
    void Written() {
        // A root handle has no OpenKey to mark. A change made through it stays dirty until a
        // handle with written set is closed, or until RegFlushKey or RegistrySave.
        r.dirty = true;
        if (open) open->written = true;
    }
    // Members are initialised in this order, and it matters. The lock must be held before Resolve
    // reads the tables, and open must be set up before k, whose initialiser fills it in; declared
    // after k, open would be reset to null.
    Registry& r;
    std::lock_guard<std::mutex> lock;
    OpenKey* open = nullptr;
    std::shared_ptr<Key> k;
    LONG error;
};

// Compares unit by unit after lower-casing, so names of different length are never equal.
bool SameName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (towlower16(a[i]) != towlower16(b[i])) return false;
    return true;
}

// Names must survive the export text unchanged: no control characters, no lone surrogates.
bool PlainName(const std::u16string& s) {
    // A high surrogate must be followed by a low one, and the pair is then stepped over together;
    // a low one met on its own is lone. The empty name passes, since it is the default value.
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c < 0x20) return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

bool SplitPath(LPCWSTR path, std::vector<std::u16string>* parts) {
    parts->clear();
    if (!path) return true;
    std::u16string cur;
    for (const WCHAR* p = path;; ++p) {
        // The terminator counts as a separator, so the last part goes through the same checks.
        if (*p == u'\\' || *p == 0) {
            if (!cur.empty()) {
                if (cur.size() > kMaxKeyName || !PlainName(cur)) return false;
                parts->push_back(cur);
            }
            cur.clear();
            if (*p == 0) break;
        } else {
            cur.push_back(*p);
        }
    }
    return true;
}

// Subkeys are created only after this lookup fails, which keeps names unique within a key
// regardless of case.
std::shared_ptr<Key> Child(const Key& k, const std::u16string& name) {
    for (const auto& s : k.subkeys)
        if (SameName(s->name, name)) return s;
    return nullptr;
}

// The pointer holds only until the value list changes, since adding or erasing may move the
// elements.
Value* FindValue(Key& k, const std::u16string& name) {
    for (auto& v : k.values)
        if (SameName(v.name, name)) return &v;
    return nullptr;
}

std::u16string NameOf(LPCWSTR p) { return p ? std::u16string(p) : std::u16string(); }

// written is true when opening the key also created something, so that closing this handle saves
// it.
HKEY NewHandle(Registry& r, std::shared_ptr<Key> key, bool written) {
    uintptr_t h = r.nextHandle;
    r.nextHandle += 4;
    r.handles[h] = OpenKey{std::move(key), written};
    return reinterpret_cast<HKEY>(h);
}

// ---- export text ---------------------------------------------------------------------------------

std::string Escaped(const std::u16string& s) {
    // Text is converted in runs between the escaped characters, not unit by unit, so surrogate
    // pairs reach the converter whole. C:\a becomes C:\\a.
    std::string plain;
    std::u16string run;
    for (char16_t c : s) {
        if (c == u'\\' || c == u'"') {
            plain += plat::ToUtf8(run);
            run.clear();
            plain.push_back('\\');
            plain.push_back(static_cast<char>(c));
        } else {
            run.push_back(c);
        }
    }
    plain += plat::ToUtf8(run);
    return plain;
}

// A REG_SZ that reads back exactly from a quoted string: one terminator at the end and only
// printable units in between.
bool PlainString(const std::vector<BYTE>& d, std::u16string* text) {
    // The bytes 41 00 00 00 give "A". An odd size, no final zero unit, a zero inside the text or a
    // line break gives false, and WriteKey then stores the value as hex bytes.
    if (d.size() < 2 || d.size() % 2 != 0) return false;
    size_t n = d.size() / 2;
    std::u16string s(n, u'\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char16_t>(d[2 * i] | (d[2 * i + 1] << 8));
    if (s[n - 1] != 0) return false;
    s.resize(n - 1);
    if (!PlainName(s)) return false;
    *text = std::move(s);
    return true;
}

// Writes comma-separated hex pairs and wraps long lines. Empty data leaves just the head, which
// reads back as empty data.
void AppendHex(std::string& out, const std::string& head, const std::vector<BYTE>& d) {
    static const char kHex[] = "0123456789abcdef";
    size_t lineLen = head.size();
    out += head;
    for (size_t i = 0; i < d.size(); ++i) {
        out.push_back(kHex[d[i] >> 4]);
        out.push_back(kHex[d[i] & 15]);
        lineLen += 2;
        if (i + 1 < d.size()) {
            out.push_back(',');
            ++lineLen;
            // A byte and its comma take three columns. A head of 8 characters breaks after 23
            // bytes (8 + 69 = 77), and a continuation line with its two spaces after 25 (2 + 75 =
            // 77). The break comes after a comma, so the pieces join up again on reading.
            if (lineLen >= 77) {
                out += "\\\r\n  ";
                lineLen = 2;
            }
        }
    }
    out += "\r\n";
}

// Writes a key, its values and then its subkeys, each under its full path. A root without values
// gets no section of its own, but any other key is written even when empty, or it would be lost on
// reload.
void WriteKey(std::string& out, const Key& k, const std::string& path, bool isRoot) {
    if (!isRoot || !k.values.empty()) {
        out += "[" + path + "]\r\n";
        for (const auto& v : k.values) {
            std::string head = v.name.empty() ? "@=" : "\"" + Escaped(v.name) + "\"=";
            std::u16string text;
            // Only four bytes fit the dword form, lowest byte first: 2a 00 00 00 is written as
            // dword:0000002a. A REG_DWORD of another size falls through to the typed hex form.
            if (v.type == REG_DWORD && v.data.size() == 4) {
                char buf[16];
                DWORD d = static_cast<DWORD>(v.data[0]) | (static_cast<DWORD>(v.data[1]) << 8) |
                          (static_cast<DWORD>(v.data[2]) << 16) | (static_cast<DWORD>(v.data[3]) << 24);
                std::snprintf(buf, sizeof buf, "dword:%08x", d);
                out += head + buf + "\r\n";
            } else if (v.type == REG_SZ && PlainString(v.data, &text)) {
                out += head + "\"" + Escaped(text) + "\"\r\n";
            } else if (v.type == REG_BINARY) {
                AppendHex(out, head + "hex:", v.data);
            } else {
                // The type number in brackets lets any type and any length read back byte for
                // byte.
                char buf[24];
                std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
                AppendHex(out, head + buf, v.data);
            }
        }
        out += "\r\n";
    }
    for (const auto& s : k.subkeys) WriteKey(out, *s, path + "\\" + plat::ToUtf8(s->name), false);
}

std::string ExportText(const Registry& r) {
    std::string out = "Windows Registry Editor Version 5.00\r\n\r\n";
    // Machine first, as an export of the whole registry lists it.
    const int order[kRootCount] = {2, 1, 0, 3};
    for (int i : order) WriteKey(out, *r.roots[i], kRootNames[i], true);
    return out;
}

// ---- import ----------------------------------------------------------------------------------------

std::u16string DecodeFile(const std::string& bytes) {
    // The bytes FF FE mark little-endian UTF-16, where 41 00 is "A"; an odd last byte is dropped.
    // Everything else is read as UTF-8, with or without its mark. SaveLocked writes UTF-8 without
    // a mark.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string s;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            s.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        return s;
    }
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return plat::FromUtf8(bytes.substr(3));
    return plat::FromUtf8(bytes);
}

// Expects the opening quote at *pos and leaves *pos just behind the closing one. A backslash makes
// the next character literal, which undoes Escaped. On failure *pos is unchanged, but out may hold
// part of the text.
bool ParseQuoted(const std::u16string& line, size_t* pos, std::u16string* out) {
    size_t i = *pos;
    if (i >= line.size() || line[i] != u'"') return false;
    ++i;
    out->clear();
    while (i < line.size()) {
        char16_t c = line[i];
        if (c == u'"') {
            *pos = i + 1;
            return true;
        }
        if (c == u'\\') {
            if (i + 1 >= line.size()) return false;
            c = line[++i];
        }
        out->push_back(c);
        ++i;
    }
    return false;
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Reads two-digit bytes separated by commas, with blanks allowed around them: "01, ff" gives 01
// and ff. Empty text is valid and means no data, while a comma at the end fails because a byte
// must follow it.
bool ParseHexBytes(const std::u16string& s, std::vector<BYTE>* out) {
    out->clear();
    size_t i = 0;
    auto skipSpace = [&] {
        while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
    };
    skipSpace();
    if (i == s.size()) return true;
    for (;;) {
        skipSpace();
        int hi = i < s.size() ? HexDigit(s[i]) : -1;
        int lo = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<BYTE>(hi * 16 + lo));
        // Checked as the list grows, so loaded data keeps to the same limit as RegSetValueEx.
        if (out->size() > kMaxValueData) return false;
        i += 2;
        skipSpace();
        if (i == s.size()) return true;
        if (s[i] != u',') return false;
        ++i;
    }
}

// Taking a carriage return off the end lets files with either line ending be split at the newline
// alone.
std::u16string Trim(const std::u16string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == u' ' || s[a] == u'\t')) ++a;
    while (b > a && (s[b - 1] == u' ' || s[b - 1] == u'\t' || s[b - 1] == u'\r')) --b;
    return s.substr(a, b - a);
}

// An existing value keeps its place and the spelling of its name; only type and data are replaced.
void PutValue(Key& k, const std::u16string& name, DWORD type, std::vector<BYTE> data) {
    if (Value* v = FindValue(k, name)) {
        v->type = type;
        v->data = std::move(data);
    } else {
        k.values.push_back(Value{name, type, std::move(data)});
    }
}

// Parses the whole text into fresh roots; *badLine is the 1-based line of the first fault.
bool ParseExport(const std::u16string& text, std::shared_ptr<Key> roots[kRootCount], int* badLine) {
    // The roots must be present and fresh. A fault in the middle leaves them partly filled, so
    // callers use them only on success.
    std::vector<std::u16string> lines;
    {
        size_t start = 0;
        // The extra step at text.size() also closes a last line that has no newline.
        for (size_t i = 0; i <= text.size(); ++i) {
            if (i == text.size() || text[i] == u'\n') {
                lines.push_back(Trim(text.substr(start, i - start)));
                start = i + 1;
            }
        }
    }
    size_t li = 0;
    while (li < lines.size() && lines[li].empty()) ++li;
    // The first line that is not blank must be exactly this header, upper and lower case included.
    if (li >= lines.size() || lines[li] != u"Windows Registry Editor Version 5.00") {
        *badLine = static_cast<int>(li + 1);
        return false;
    }
    ++li;
    std::shared_ptr<Key> cur;
    // True inside a section whose path starts with a minus, a request to delete a key. There is
    // nothing to delete in a fresh tree, so its lines are passed over until the next section.
    bool skipping = false;
    for (; li < lines.size(); ++li) {
        *badLine = static_cast<int>(li + 1);
        const std::u16string& line = lines[li];
        if (line.empty() || line[0] == u';') continue;
        if (line[0] == u'[') {
            if (line.back() != u']') return false;
            std::u16string path = line.substr(1, line.size() - 2);
            skipping = !path.empty() && path[0] == u'-';
            if (skipping) continue;
            // Without a backslash bs is npos, so the whole path is the root name and there are no
            // parts.
            size_t bs = path.find(u'\\');
            std::u16string rootName = path.substr(0, bs);
            int root = -1;
            for (int i = 0; i < kRootCount; ++i)
                if (SameName(rootName, plat::FromUtf8(kRootNames[i]))) root = i;
            if (root < 0) return false;
            std::vector<std::u16string> parts;
            if (bs != std::u16string::npos && !SplitPath(path.c_str() + bs + 1, &parts)) return false;
            // The same depth limit as in RegCreateKeyEx, since saving, merging and deleting
            // recurse through whatever was loaded.
            if (parts.size() > kMaxKeyDepth) return false;
            cur = roots[root];
            // A key named by several sections is found again, so their values collect in one key.
            // Missing parent keys are created on the way.
            for (const auto& p : parts) {
                auto c = Child(*cur, p);
                if (!c) {
                    c = std::make_shared<Key>();
                    c->name = p;
                    c->depth = cur->depth + 1;
                    cur->subkeys.push_back(c);
                }
                cur = c;
            }
            continue;
        }
        if (skipping) continue;
        // A value line before the first section has no key to go to.
        if (!cur) return false;
        size_t pos = 0;
        std::u16string name;
        if (line[0] == u'@') {
            pos = 1;
        } else if (!ParseQuoted(line, &pos, &name) || name.size() > kMaxValueName || !PlainName(name)) {
            // A name the Reg* calls could never reach (a zero or control unit, a lone surrogate).
            return false;
        }
        while (pos < line.size() && line[pos] == u' ') ++pos;
        if (pos >= line.size() || line[pos] != u'=') return false;
        ++pos;
        while (pos < line.size() && line[pos] == u' ') ++pos;
        std::u16string rest = line.substr(pos);
        if (rest == u"-") continue; // deletion entry: nothing to load
        if (!rest.empty() && rest[0] == u'"') {
            size_t q = 0;
            std::u16string s;
            if (!ParseQuoted(rest, &q, &s) || !Trim(rest.substr(q)).empty()) return false;
            // The file does not hold the terminator, so it is added back: "A" becomes 41 00 00 00,
            // the form PlainString accepts on saving.
            std::vector<BYTE> d;
            for (char16_t c : s) {
                d.push_back(static_cast<BYTE>(c & 0xFF));
                d.push_back(static_cast<BYTE>(c >> 8));
            }
            d.push_back(0);
            d.push_back(0);
            PutValue(*cur, name, REG_SZ, std::move(d));
        } else if (rest.compare(0, 6, u"dword:") == 0) {
            std::u16string digits = rest.substr(6);
            // One to eight digits always fit in 32 bits. For "2a" the loop gives 2, then 2 * 16 +
            // 10 = 42, stored as 2a 00 00 00.
            if (digits.empty() || digits.size() > 8) return false;
            DWORD v = 0;
            for (char16_t c : digits) {
                int h = HexDigit(c);
                if (h < 0) return false;
                v = v * 16 + static_cast<DWORD>(h);
            }
            PutValue(*cur, name, REG_DWORD,
                     {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                      static_cast<BYTE>(v >> 24)});
        } else if (rest.compare(0, 3, u"hex") == 0) {
            DWORD type = REG_BINARY;
            size_t p = 3;
            if (p < rest.size() && rest[p] == u'(') {
                size_t close = rest.find(u')', p);
                // close - p is the number of digits plus one, so this admits one to eight digits
                // and the type cannot overflow. A plain "hex:" keeps REG_BINARY.
                if (close == std::u16string::npos || close == p + 1 || close - p > 9) return false;
                type = 0;
                for (size_t i = p + 1; i < close; ++i) {
                    int h = HexDigit(rest[i]);
                    if (h < 0) return false;
                    type = type * 16 + static_cast<DWORD>(h);
                }
                p = close + 1;
            }
            if (p >= rest.size() || rest[p] != u':') return false;
            std::u16string hex = rest.substr(p + 1);
            // Continuation lines end in a backslash.
            while (!hex.empty() && hex.back() == u'\\') {
                // The backslash goes and the next line, already trimmed, is joined on. Moving li
                // on here keeps the outer loop from reading that line as an entry. A file that
                // ends after a backslash is refused.
                hex.pop_back();
                if (++li >= lines.size()) return false;
                *badLine = static_cast<int>(li + 1);
                hex += lines[li];
            }
            std::vector<BYTE> d;
            if (!ParseHexBytes(hex, &d)) return false;
            PutValue(*cur, name, type, std::move(d));
        } else {
            // Data in any other form makes the whole text fail, so no entry is dropped unnoticed.
            return false;
        }
    }
    return true;
}

// Built-in parts: registry text the unit's system brings along (its ROM hive), merged beneath the
// file at every load: a key or value the file lacks comes from the part, the file's own win.
struct RegistryPart {
    // The name identifies the part for replacing and removing. Its trees stay separate from the
    // live ones and serve as the source at each load.
    std::string name;
    std::shared_ptr<Key> roots[kRootCount];
};

// Shares the registry's lock, so callers hold it while they use the list.
std::vector<RegistryPart>& Parts() {
    static auto* parts = new std::vector<RegistryPart>;
    return *parts;
}

// If dst has A=1 and src has A=2 and B=3, dst ends with A=1 and B=3. Keys are created anew and
// values copied, not shared, so later changes to the registry do not alter the part.
void MergeMissing(Key& dst, const Key& src) {
    for (const Value& v : src.values)
        if (!FindValue(dst, v.name)) dst.values.push_back(v);
    for (const auto& sub : src.subkeys) {
        auto c = Child(dst, sub->name);
        if (!c) {
            c = std::make_shared<Key>();
            c->name = sub->name;
            c->depth = dst.depth + 1;
            dst.subkeys.push_back(c);
        }
        MergeMissing(*c, *sub);
    }
}

// Of two parts with the same value, the one earlier in the list wins. A deleted key or value that
// a part supplies comes back at the next load. The merge does not set dirty, but the next save
// writes the merged entries too.
void MergePartsLocked(Registry& r) {
    for (const RegistryPart& part : Parts())
        for (int i = 0; i < kRootCount; ++i)
            MergeMissing(*r.roots[i], *part.roots[i]);
}

// On failure *err holds the errno and *out may hold what was read so far.
bool ReadWholeFile(const std::string& path, std::string* out, int* err) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        return false;
    }
    out->clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            *err = errno;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out->append(buf, static_cast<size_t>(n));
        // Checked after each block, so the text grows at most one block past the limit.
        if (out->size() > 64u * 1024 * 1024) { // no registry is this big
            *err = EFBIG;
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

// Goes on after a short write. On failure errno is still that of the write, and SaveLocked reports
// it.
bool WriteAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Caller holds the lock.
bool SaveLocked(Registry& r) {
    // Without a file there is nothing to store, and this counts as a successful save.
    if (r.path.empty()) {
        r.dirty = false;
        return true;
    }
    const std::string text = ExportText(r);
    // The save helpers' temporary name: one a kill leaves behind is removed at the next start.
    static unsigned counter = 0; // under the registry's lock
    // The temporary file must lie in the same folder, because rename replaces a file in one step
    // only within a file system. For /data/reg the folder is /data/; a bare name gives an empty
    // folder and so the current directory.
    const size_t cut = r.path.rfind('/');
    const std::string folder = cut == std::string::npos ? std::string() : r.path.substr(0, cut + 1);
    const std::string tmp = folder + plat::files::SaveTempName(r.path.substr(folder.size()), counter++);
    // O_EXCL refuses a name that already exists, so no other file is overwritten. The counter
    // gives each attempt its own number.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        DebugPrintfA("REG:ERROR: cannot write registry file %s (errno %d)\r\n", tmp.c_str(), errno);
        return false;
    }
    // The data must be on disk before the rename. Otherwise a power cut could leave the new name
    // on an incomplete file.
    bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
    // Kept here because close may change errno before the message is written.
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        DebugPrintfA("REG:ERROR: cannot write registry file %s (errno %d)\r\n", tmp.c_str(), err);
        ::unlink(tmp.c_str());
        return false;
    }
    // Leaves the complete temporary file and the old registry file in place, as a kill at this
    // point would. It works once, and dirty stays set so a later save tries again.
    if (r.failBeforeRename) {
        r.failBeforeRename = false;
        DebugPrintfA("REG:ERROR: registry save to %s stopped before rename\r\n", r.path.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), r.path.c_str()) != 0) {
        DebugPrintfA("REG:ERROR: cannot replace registry file %s (errno %d)\r\n", r.path.c_str(), errno);
        ::unlink(tmp.c_str());
        return false;
    }
    size_t slash = r.path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : r.path.substr(0, slash));
    // The rename itself lasts through a power cut only once the folder is synced. Failures here
    // are ignored, as the new file is already in place.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    // Reached only after the rename; each failure above leaves dirty set, so the changes are not
    // forgotten.
    r.dirty = false;
    return true;
}

} // namespace

// A null or empty subkey gives a second handle on the same key. Options and access rights have no
// effect. The result is null on every failure after the first check.
LONG RegOpenKeyEx(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    KeyCall call(hKey);
    if (call.error != ERROR_SUCCESS) return call.error;
    std::shared_ptr<Key>& k = call.k;
    std::vector<std::u16string> parts;
    // A path that cannot be split names a key that could not have been created, so it is simply
    // not found.
    if (!SplitPath(lpSubKey, &parts)) return ERROR_FILE_NOT_FOUND;
    for (const auto& p : parts) {
        k = Child(*k, p);
        if (!k) return ERROR_FILE_NOT_FOUND;
    }
    *phkResult = NewHandle(call.r, k, false);
    return ERROR_SUCCESS;
}

// Opens the key, creating any missing level on the way. The disposition reports a new key if at
// least one level was created.
LONG RegCreateKeyEx(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                    REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                    LPDWORD lpdwDisposition) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    KeyCall call(hKey);
    if (call.error != ERROR_SUCCESS) return call.error;
    std::shared_ptr<Key>& k = call.k;
    std::vector<std::u16string> parts;
    if (!SplitPath(lpSubKey, &parts)) return ERROR_INVALID_PARAMETER;
    // Checked before anything is created, so a refused path leaves no half-built branch. A key at
    // depth 510 with three more parts would reach 513 and is refused.
    if (k->depth + parts.size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
    bool created = false;
    for (const auto& p : parts) {
        auto c = Child(*k, p);
        if (!c) {
            c = std::make_shared<Key>();
            c->name = p;
            c->depth = k->depth + 1;
            k->subkeys.push_back(c);
            created = true;
        }
        k = c;
    }
    // The new handle carries the written flag instead of hKey, so closing the new handle is what
    // saves the created keys.
    if (created) call.r.dirty = true;
    if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *phkResult = NewHandle(call.r, k, created);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    if (RootIndex(hKey) >= 0) return ERROR_SUCCESS;
    auto it = r.handles.find(reinterpret_cast<uintptr_t>(hKey));
    if (it == r.handles.end()) return ERROR_INVALID_HANDLE;
    // Copied first, because erasing the entry destroys it.
    bool written = it->second.written;
    r.handles.erase(it);
    // Saves only if this handle changed something and no save since has stored it.
    if (written && r.dirty) SaveLocked(r); // a failed save keeps the registry dirty for the next one
    return ERROR_SUCCESS;
}

// Saves the whole registry, whichever key is named, and also works through a handle on a deleted
// key. Unlike RegCloseKey it reports a failed save.
LONG RegFlushKey(HKEY hKey) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    if (!Resolve(r, hKey)) return ERROR_INVALID_HANDLE;
    if (r.dirty && !SaveLocked(r)) return ERROR_WRITE_FAULT;
    return ERROR_SUCCESS;
}

// Without a buffer it returns just the size. If the buffer is too small it returns the needed size
// and copies nothing, though the type is already set.
LONG RegQueryValueEx(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                     LPDWORD lpcbData) {
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    KeyCall call(hKey);
    if (call.error != ERROR_SUCCESS) return call.error;
    std::shared_ptr<Key>& k = call.k;
    Value* v = FindValue(*k, NameOf(lpValueName));
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (lpType) *lpType = v->type;
    const auto size = static_cast<DWORD>(v->data.size());
    if (!lpcbData) return ERROR_SUCCESS;
    if (!lpData) {
        *lpcbData = size;
        return ERROR_SUCCESS;
    }
    if (*lpcbData < size) {
        *lpcbData = size;
        return ERROR_MORE_DATA;
    }
    if (size) std::memcpy(lpData, v->data.data(), size);
    *lpcbData = size;
    return ERROR_SUCCESS;
}

// Stores the bytes as they come, without checking that they suit the type. Null data with a size
// of 0 stores an empty value.
LONG RegSetValueEx(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                   DWORD cbData) {
    if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
    if (cbData > kMaxValueData) return ERROR_INVALID_PARAMETER;
    KeyCall call(hKey);
    if (call.error != ERROR_SUCCESS) return call.error;
    std::shared_ptr<Key>& k = call.k;
    std::u16string name = NameOf(lpValueName);
    if (name.size() > kMaxValueName || !PlainName(name)) return ERROR_INVALID_PARAMETER;
    // Counts only calls that passed the checks above, and leaves the old value untouched.
    if (call.r.failWrites > 0) {
        --call.r.failWrites;
        return ERROR_WRITE_FAULT;
    }
    PutValue(*k, name, dwType, std::vector<BYTE>(lpData, lpData + cbData));
    call.Written();
    return ERROR_SUCCESS;
}

// A null name deletes the default value.
LONG RegDeleteValue(HKEY hKey, LPCWSTR lpValueName) {
    KeyCall call(hKey);
    if (call.error != ERROR_SUCCESS) return call.error;
    std::shared_ptr<Key>& k = call.k;
    std::u16string name = NameOf(lpValueName);
    for (auto it = k->values.begin(); it != k->values.end(); ++it) {
        if (SameName(it->name, name)) {
            k->values.erase(it);
            call.Written();
            return ERROR_SUCCESS;
        }
    }
    return ERROR_FILE_NOT_FOUND;
}

// As on the unit, a key is deleted with everything under it.
LONG RegDeleteKey(HKEY hKey, LPCWSTR lpSubKey) {
    KeyCall call(hKey);
    if (call.error != ERROR_SUCCESS) return call.error;
    std::shared_ptr<Key>& k = call.k;
    std::vector<std::u16string> parts;
    if (!SplitPath(lpSubKey, &parts)) return ERROR_FILE_NOT_FOUND;
    // An empty path would mean hKey itself. Refusing it also keeps the roots from being deleted.
    if (parts.empty()) return ERROR_INVALID_PARAMETER;
    // Walks to the parent of the last part: for A\B\C through A and B, so that C can be taken out
    // of the list of B.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        k = Child(*k, parts[i]);
        if (!k) return ERROR_FILE_NOT_FOUND;
    }
    for (auto it = k->subkeys.begin(); it != k->subkeys.end(); ++it) {
        if (SameName((*it)->name, parts.back())) {
            // Marked before the erase, which may drop the last reference. Keys below are marked as
            // well, since handles may be open on them.
            Registry::MarkDeleted(**it);
            k->subkeys.erase(it);
            call.Written();
            return ERROR_SUCCESS;
        }
    }
    return ERROR_FILE_NOT_FOUND;
}

// The index is the position in the subkey list. Deleting a key moves the later ones down by one,
// so a loop that deletes as it goes must stay at the same index.
LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                  LPWSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime) {
    if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
    KeyCall call(hKey);
    if (call.error != ERROR_SUCCESS) return call.error;
    std::shared_ptr<Key>& k = call.k;
    if (dwIndex >= k->subkeys.size()) return ERROR_NO_MORE_ITEMS;
    const std::u16string& name = k->subkeys[dwIndex]->name;
    // The terminator counts in the size asked for but not in the size returned: "Run" needs room
    // for 4 and reports 3.
    if (*lpcchName < name.size() + 1) {
        *lpcchName = static_cast<DWORD>(name.size() + 1);
        return ERROR_MORE_DATA;
    }
    std::memcpy(lpName, name.data(), name.size() * sizeof(WCHAR));
    lpName[name.size()] = 0;
    *lpcchName = static_cast<DWORD>(name.size());
    // Classes and write times are not kept, so they come back empty and zero.
    if (lpClass && lpcchClass && *lpcchClass > 0) lpClass[0] = 0;
    if (lpcchClass) *lpcchClass = 0;
    if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

LONG RegEnumValue(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                  LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (!lpValueName || !lpcchValueName) return ERROR_INVALID_PARAMETER;
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    KeyCall call(hKey);
    if (call.error != ERROR_SUCCESS) return call.error;
    std::shared_ptr<Key>& k = call.k;
    if (dwIndex >= k->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = k->values[dwIndex];
    // A name buffer that is too small ends the call before data, data size or type are touched.
    if (*lpcchValueName < v.name.size() + 1) {
        *lpcchValueName = static_cast<DWORD>(v.name.size() + 1);
        return ERROR_MORE_DATA;
    }
    const auto size = static_cast<DWORD>(v.data.size());
    LONG result = ERROR_SUCCESS;
    // A data buffer that is too small does not stop the call: name, type and needed size are still
    // returned together with ERROR_MORE_DATA.
    if (lpcbData) {
        if (lpData && *lpcbData < size)
            result = ERROR_MORE_DATA;
        else if (lpData && size)
            std::memcpy(lpData, v.data.data(), size);
        *lpcbData = size;
    }
    std::memcpy(lpValueName, v.name.data(), v.name.size() * sizeof(WCHAR));
    lpValueName[v.name.size()] = 0;
    *lpcchValueName = static_cast<DWORD>(v.name.size());
    if (lpType) *lpType = v.type;
    return result;
}

namespace plat {

void RegistryOpenFile(const std::string& path) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    // Changes not yet saved are dropped. Handles from before stay in the table but report a
    // deleted key.
    r.ResetRoots();
    // The path is kept even if the file cannot be read or parsed, so the next save creates or
    // replaces that file.
    r.path = path;
    r.dirty = false;
    std::string bytes;
    int err = 0;
    if (!ReadWholeFile(path, &bytes, &err)) {
        if (err == ENOENT)
            DebugPrintfA("REG:MSG: registry file %s not found, starting empty\r\n", path.c_str());
        else
            DebugPrintfA("REG:ERROR: cannot read registry file %s (errno %d), starting empty\r\n", path.c_str(),
                         err);
        MergePartsLocked(r);
        return;
    }
    // Parsed into separate trees, so a fault halfway leaves the registry with empty roots instead
    // of half the file.
    std::shared_ptr<Key> roots[kRootCount];
    for (auto& k : roots) k = std::make_shared<Key>();
    int badLine = 0;
    if (!ParseExport(DecodeFile(bytes), roots, &badLine)) {
        DebugPrintfA("REG:ERROR: registry file %s is damaged at line %d, starting empty\r\n", path.c_str(),
                     badLine);
        MergePartsLocked(r);
        return;
    }
    // The roots replaced here need no deleted mark: they were made above under the same lock, so
    // no handle can refer to them.
    for (int i = 0; i < kRootCount; ++i)
        r.roots[i] = roots[i];
    MergePartsLocked(r);
}

// A damaged text leaves the registry and an earlier part of the same name as they were.
bool RegisterRegistryPart(const std::string& name, const std::u16string& exportText) {
    RegistryPart part;
    part.name = name;
    for (auto& k : part.roots)
        k = std::make_shared<Key>();
    int badLine = 0;
    if (!ParseExport(exportText, part.roots, &badLine)) {
        DebugPrintfA("REG:ERROR: registry part %s is damaged at line %d, not used\r\n", name.c_str(),
                     badLine);
        return false;
    }
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    auto& parts = Parts();
    // A part of the same name is replaced, and the new one goes to the end of the list, behind the
    // others in the merge order.
    for (auto it = parts.begin(); it != parts.end(); ++it)
        if (it->name == name) {
            parts.erase(it);
            break;
        }
    parts.push_back(part);
    // Takes effect at once, without waiting for a load. It only fills gaps, so values that came
    // from the replaced part stay as they are.
    for (int i = 0; i < kRootCount; ++i)
        MergeMissing(*r.roots[i], *part.roots[i]);
    return true;
}

// Stops the part from being merged at later loads. What it has already added stays in the
// registry. An unknown name does nothing.
void UnregisterRegistryPart(const std::string& name) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    auto& parts = Parts();
    for (auto it = parts.begin(); it != parts.end(); ++it)
        if (it->name == name) {
            parts.erase(it);
            return;
        }
}

// Clearing the table makes old handles invalid, where RegistryOpenFile leaves them reporting a
// deleted key. Parts stay registered, but their content returns only with the next load or
// registration.
void RegistryReset() {
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    r.ResetRoots();
    r.handles.clear();
    r.path.clear();
    r.dirty = false;
    r.failWrites = 0;
    r.failBeforeRename = false;
}

// Writes the file even when nothing has changed.
bool RegistrySave() {
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    return SaveLocked(r);
}

// Makes the next n otherwise valid RegSetValueEx calls fail. A new count replaces the old one, and
// 0 ends it.
void RegistryFailNextWrites(int n) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    r.failWrites = n;
}

// Applies to the next save that gets as far as a finished temporary file; one that fails earlier,
// or has no path, leaves the flag set.
void RegistryFailNextSaveBeforeRename() {
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    r.failBeforeRename = true;
}

} // namespace plat

// updpack: update.bin packages for the unit's ARM update.
//   updpack build OUT [--count N] NAME=FILE...     a package of the files under those entry names
//   updpack list FILE                              its entries, sizes and whether each checksum holds
//   updpack damage IN OUT HOW [ENTRY]              a copy with one fault (ENTRY: index, default 0):
//       checksum    the stored checksum off by one     zero-checksum  a stored checksum of 0
//       short       the file cut inside the entry's data
//       long-name   a name length of 512 bytes         past-end       a data length past the file's end
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "devices/update/UpdatePackageFormat.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The stream also picks the exit status: help asked for on stdout returns 0, a bad command line on
// stderr returns 2, which keeps it apart from the 1 used for file failures.
int Usage(FILE* to) {
    std::fputs("usage: updpack build OUT [--count N] NAME=FILE...\n"
               "       updpack list FILE\n"
               "       updpack damage IN OUT checksum|zero-checksum|short|long-name|past-end [ENTRY]\n",
               to);
    return to == stdout ? 0 : 2;
}

// Returns false only when the file can't be opened, and then leaves *out as it was. An empty file
// succeeds with an empty vector.
bool ReadFile(const std::string& path, Bytes* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool WriteFile(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    // A failed open leaves the stream in a failed state and turns the write into a no-op, so this
    // one test covers both.
    return bool(out);
}

std::u16string Widen(const std::string& s) {
    std::u16string w;
    for (unsigned char c : s)
        w += char16_t(c); // entry names are ASCII
    return w;
}

// Offsets from the start of the file. An entry is a 4-byte name length, the name, a 4-byte data
// length, the data and a 4-byte checksum. With start 8, an 8-byte name and 10 data bytes,
// dataLenAt is 20, dataAt 24, sumAt 34, and the next entry starts at 38.
struct EntryAt {
    size_t start, nameLen, dataLenAt, dataAt, dataLen, sumAt;
};

// The entries' positions; false when a length runs past the file.
bool Walk(const Bytes& b, std::vector<EntryAt>* out) {
    if (b.size() < UPDATE_PACKAGE_HEADER_SIZE || std::memcmp(b.data(), "INS", 3) != 0) return false;
    const uint32_t count = UpdateGetLE32(b.data() + 4);
    size_t at = UPDATE_PACKAGE_HEADER_SIZE;
    for (uint32_t i = 0; i < count; ++i) {
        EntryAt e{};
        e.start = at;
        if (at + 4 > b.size()) return false;
        e.nameLen = UpdateGetLE32(&b[at]);
        e.dataLenAt = at + 4 + e.nameLen;
        // The length is also tested by itself, so that a huge value can't wrap the sum where
        // size_t is 32 bits and slip through. The same goes for dataLen below.
        if (e.nameLen > b.size() || e.dataLenAt + 4 > b.size()) return false;
        e.dataLen = UpdateGetLE32(&b[e.dataLenAt]);
        e.dataAt = e.dataLenAt + 4;
        e.sumAt = e.dataAt + e.dataLen;
        if (e.dataLen > b.size() || e.sumAt + 4 > b.size()) return false;
        // Entries are added as they prove whole, so after a false return *out still holds those
        // before the break, and List prints them.
        out->push_back(e);
        at = e.sumAt + 4;
    }
    return true;
}

int List(const std::string& path) {
    Bytes b;
    if (!ReadFile(path, &b)) {
        std::fprintf(stderr, "updpack: cannot read %s\n", path.c_str());
        return 1;
    }
    std::vector<EntryAt> entries;
    const bool whole = Walk(b, &entries);
    std::printf("%s: %u files in the header\n", path.c_str(),
                b.size() >= 8 ? unsigned(UpdateGetLE32(&b[4])) : 0u);
    for (const EntryAt& e : entries) {
        std::string name;
        // Names are stored as 2-byte little-endian units; taking each low byte undoes Widen for
        // ASCII names.
        for (size_t i = 0; i < e.nameLen; i += 2)
            name += char(b[e.start + 4 + i]);
        const uint32_t want = UpdateEntryChecksum(&b[e.start], &b[e.start + 4], uint32_t(e.nameLen),
                                                  &b[e.dataLenAt], &b[e.dataAt], uint32_t(e.dataLen));
        const uint32_t stored = UpdateGetLE32(&b[e.sumAt]);
        // A stored 0 counts as WRONG even if the computed sum is 0 too.
        std::printf("  %-16s %10zu bytes  checksum %08X %s\n", name.c_str(), e.dataLen, unsigned(stored),
                    stored == want && stored != 0 ? "ok" : "WRONG");
    }
    if (!whole) std::printf("  (the file ends inside an entry)\n");
    // The status reflects the structure only: an entry marked WRONG still gives 0.
    return whole ? 0 : 1;
}

int Build(int argc, char** argv) {
    if (argc < 3) return Usage(stderr);
    const std::string out = argv[2];
    // -1 stands for no --count given.
    int count = -1;
    std::vector<UpdatePackageEntry> entries;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        // A trailing --count without a value falls through to the NAME=FILE test and ends in the
        // usage text.
        if (a == "--count" && i + 1 < argc) {
            count = std::atoi(argv[++i]);
            continue;
        }
        // The split is at the first '=', so a=b=c names entry "a" and reads file "b=c".
        const size_t eq = a.find('=');
        if (eq == std::string::npos || eq == 0) return Usage(stderr);
        UpdatePackageEntry e;
        e.name = Widen(a.substr(0, eq));
        if (!ReadFile(a.substr(eq + 1), &e.data)) {
            std::fprintf(stderr, "updpack: cannot read %s\n", a.substr(eq + 1).c_str());
            return 1;
        }
        entries.push_back(std::move(e));
    }
    // OUT is opened only after every input has been read, so an unreadable input leaves an
    // existing OUT untouched.
    if (!WriteFile(out, BuildUpdatePackage(entries, count))) {
        std::fprintf(stderr, "updpack: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

int Damage(int argc, char** argv) {
    if (argc < 5) return Usage(stderr);
    Bytes b;
    if (!ReadFile(argv[2], &b)) {
        std::fprintf(stderr, "updpack: cannot read %s\n", argv[2]);
        return 1;
    }
    std::vector<EntryAt> entries;
    const size_t index = argc > 5 ? size_t(std::atoi(argv[5])) : 0;
    // The whole package must walk cleanly, even past the chosen entry. An index of -1 becomes a
    // huge size_t and is refused here.
    if (!Walk(b, &entries) || index >= entries.size()) {
        std::fprintf(stderr, "updpack: %s has no whole entry %zu\n", argv[2], index);
        return 1;
    }
    const EntryAt& e = entries[index];
    const std::string how = argv[4];
    if (how == "checksum") {
        UpdatePutLE32(&b[e.sumAt], UpdateGetLE32(&b[e.sumAt]) + 1);
    } else if (how == "zero-checksum") {
        UpdatePutLE32(&b[e.sumAt], 0);
    } else if (how == "short") {
        // Cuts everything after half the data, including this checksum and any later entries: 10
        // data bytes leave 5.
        b.resize(e.dataAt + e.dataLen / 2);
    } else if (how == "long-name") {
        // Only the length field changes; the name bytes stay, so a reader looks for the data
        // length in the wrong place.
        UpdatePutLE32(&b[e.start], 512);
    } else if (how == "past-end") {
        // Derived from the file's size so that it overshoots: a 100-byte file gets a length of
        // 1200.
        UpdatePutLE32(&b[e.dataLenAt], uint32_t(b.size()) * 2 + 1000);
    } else {
        return Usage(stderr);
    }
    return WriteFile(argv[3], b) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage(stderr);
    const std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") return Usage(stdout);
    // The subcommands get the full argv, so their own arguments start at argv[2].
    if (cmd == "build") return Build(argc, argv);
    if (cmd == "list" && argc == 3) return List(argv[2]);
    if (cmd == "damage") return Damage(argc, argv);
    return Usage(stderr);
}

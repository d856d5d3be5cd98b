// Fuzz target: the registry file loader (plat::RegistryOpenFile on the text of registry.reg). The
// input is written to a file in a temporary folder and loaded; the whole tree is read back through
// the Reg* calls, saved, loaded again and saved again: what was loaded must survive the save, and
// the second save must give the same file as the first.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/Log.h"
#include "platform/Registry.h"
#include "platform/Windows.h"
#include "tests/fuzz/FuzzDriver.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::string& Dir();

void RemoveDir() {
    ::unlink((Dir() + "/registry.reg").c_str());
    ::unlink((Dir() + "/registry.reg.tmp").c_str());
    ::rmdir(Dir().c_str());
}

const std::string& Dir() {
    static const std::string& dir = *new std::string([] {
        // Every save syncs its file: on tmpfs that costs nothing.
        char shm[] = "/dev/shm/mirevo-fuzz-registry-XXXXXX";
        char tmp[] = "/tmp/mirevo-fuzz-registry-XXXXXX";
        const char* made = mkdtemp(shm) ? shm : mkdtemp(tmp);
        if (!made) std::abort();
        std::atexit(RemoveDir);
        return std::string(made);
    }());
    return dir;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_registry: %s\n", what);
    std::abort();
}

void Put(uint32_t& h, const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        h = (h ^ b[i]) * 16777619u;
}

// Every key name, value name, type and data below k, in order, digested.
void Walk(HKEY k, int depth, uint32_t& h) {
    if (depth > 600) return;
    std::vector<WCHAR> buf(16384 + 1); // not on the stack: the walk goes deep
    WCHAR* name = buf.data();
    for (DWORD i = 0;; ++i) {
        DWORD cch = 16384 + 1, type = 0, cb = 0;
        LONG r = RegEnumValue(k, i, name, &cch, nullptr, &type, nullptr, &cb);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS) Fail("RegEnumValue failed on a loaded value");
        std::vector<BYTE> data(cb + 1);
        DWORD got = cb;
        if (RegQueryValueEx(k, name, nullptr, &type, data.data(), &got) != ERROR_SUCCESS || got != cb)
            Fail("a loaded value cannot be read by its name");
        Put(h, name, cch * sizeof(WCHAR));
        Put(h, &type, sizeof type);
        Put(h, data.data(), got);
    }
    for (DWORD i = 0;; ++i) {
        DWORD cch = 256;
        LONG r = RegEnumKeyEx(k, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS) Fail("RegEnumKeyEx failed on a loaded key");
        Put(h, u"[", 2);
        Put(h, name, cch * sizeof(WCHAR));
        HKEY sub = nullptr;
        if (RegOpenKeyEx(k, name, 0, KEY_READ, &sub) != ERROR_SUCCESS)
            Fail("a loaded key cannot be opened by its name");
        Walk(sub, depth + 1, h);
        RegCloseKey(sub);
        Put(h, u"]", 2);
    }
}

uint32_t Tree() {
    uint32_t h = 2166136261u;
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, HKEY_USERS})
        Walk(root, 0, h);
    return h;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes Text(const char* s) {
    return Bytes(s, s + std::strlen(s));
}

} // namespace

std::vector<Bytes> FuzzSeeds() {
    std::vector<Bytes> seeds;
    // A registry file as the program leaves it.
    seeds.push_back(Text(
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Drivers\\BuiltIn\\OPD]\r\n"
        "\"Prefix\"=\"OPD\"\r\n\"Index\"=dword:00000001\r\n\"Dll\"=\"oemdata.dll\"\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\QUORELUI]\r\n"
        "\"idLanguage\"=dword:00000000\r\n\"strSkinFileName\"="
        "\"\\\\ResidentFlash\\\\MirevoUI\\\\Skin\\\\default.skn\"\r\n"
        "\"iEQ\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,18,19,\\\r\n"
        "  1a,1b,1c,1d,1e,1f\r\n"
        "\"fBackLuminance\"=hex(4):00,00,80,3f\r\n@=\"default \\\"quoted\\\"\"\r\n\r\n"));
    // What an editor makes of it: LF only, a BOM, comments, deletions, odd case and spacing.
    seeds.push_back(Text("\xEF\xBB\xBFWindows Registry Editor Version 5.00\n; comment\n"
                         "[hkey_current_user\\Software\\A\\\\B]\n\"x\" = dword:ffffffff\n\"y\"=-\n"
                         "[-HKEY_CURRENT_USER\\Software\\Gone]\n\"z\"=\"1\"\n"
                         "[HKEY_USERS\\.Default]\n\"e\"=hex(7):41,00,00,00,00,00\n\"n\"=hex:\n"
                         "[HKEY_CLASSES_ROOT\\x]\n"));
    // The same in UTF-16 with its byte-order mark, as the desktop's registry editor saves.
    const std::string u =
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Comm\\\xD0\xBA]\r\n"
        "\"\xE4\xB8\xAD\"=\"\xE6\x96\x87\"\r\n";
    std::u16string w = plat::FromUtf8(u);
    Bytes utf16 = {0xFF, 0xFE};
    for (char16_t c : w)
        utf16.push_back(uint8_t(c)), utf16.push_back(uint8_t(c >> 8));
    seeds.push_back(utf16);
    seeds.push_back(Text(
        "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\a]\r\n\"bad\"=dword:1234567890\r\n"));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (plat::SetLogToStderr(false), true);
    (void)quiet;
    const std::string path = Dir() + "/registry.reg";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    plat::RegistryReset();
    plat::RegistryOpenFile(path);
    const uint32_t loaded = Tree();
    if (!plat::RegistrySave()) Fail("save failed");
    const std::string first = ReadAll(path);
    plat::RegistryOpenFile(path);
    if (Tree() != loaded) Fail("a save changed what was loaded");
    if (!plat::RegistrySave()) Fail("save failed");
    if (ReadAll(path) != first) Fail("the second save differs from the first");
    plat::RegistryReset();
    return 0;
}

MIREVO_FUZZ_MAIN(20000)

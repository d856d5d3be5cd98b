// skinpack: builds a skin file from PNG images and a manifest, lists one, or extracts one to PNGs.
#include <cstdio>
#include <string>

#include "SkinPack.h"

namespace {
// Returns the exit code for wrong usage, so that main can end with it directly; failures of the
// work itself give 1.
int Usage()
{
    std::fprintf(stderr,
                 "usage: skinpack build <manifest.txt> <out.skn> [--name NAME]\n"
                 "       skinpack list <file.skn>\n"
                 "       skinpack extract <file.skn> <folder>\n");
    return 2;
}

// Image names in a manifest are relative to the manifest's own folder, not to the working
// directory: "skin/manifest.txt" gives "skin", and a bare "manifest.txt" gives ".".
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return Usage();
    const std::string cmd = argv[1];
    std::string error;
    std::vector<uint8_t> data;
    // A build takes either no option or exactly --name with its value; any other count falls
    // through to the usage text.
    if (cmd == "build" && (argc == 4 || (argc == 6 && std::string(argv[4]) == "--name"))) {
        if (!skinpack::ReadFile(argv[2], data)) {
            std::fprintf(stderr, "skinpack: cannot read %s\n", argv[2]);
            return 1;
        }
        skinpack::Manifest m;
        if (!skinpack::ParseManifest(std::string(data.begin(), data.end()), m, error)) {
            std::fprintf(stderr, "skinpack: %s: %s\n", argv[2], error.c_str());
            return 1;
        }
        // Replaces the manifest's name after parsing, so Build has to check the length and
        // encoding again.
        if (argc == 6) m.name = argv[5];
        std::vector<uint8_t> skn;
        if (!skinpack::Build(m, FolderOf(argv[2]), skn, error)) {
            std::fprintf(stderr, "skinpack: %s\n", error.c_str());
            return 1;
        }
        if (!skinpack::WriteFile(argv[3], skn)) {
            std::fprintf(stderr, "skinpack: cannot write %s\n", argv[3]);
            return 1;
        }
        std::printf("%s: %zu records, %zu bytes\n", argv[3], m.entries.size(), skn.size());
        return 0;
    }
    if ((cmd == "list" && argc == 3) || (cmd == "extract" && argc == 4)) {
        if (!skinpack::ReadFile(argv[2], data)) {
            std::fprintf(stderr, "skinpack: cannot read %s\n", argv[2]);
            return 1;
        }
        if (cmd == "list") {
            std::string text;
            const bool ok = skinpack::List(data, text, error);
            // The text is printed even when List fails, so the records before a damaged one still
            // show; the exit code reports the damage.
            std::fputs(text.c_str(), stdout);
            if (!ok) std::fprintf(stderr, "skinpack: %s\n", error.c_str());
            return ok ? 0 : 1;
        }
        // The folder must exist already, as Extract does not create it.
        if (!skinpack::Extract(data, argv[3], error)) {
            std::fprintf(stderr, "skinpack: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    return Usage();
}

// Building, listing and extracting skin files (.skn) from and to PNG images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace skinpack {

struct Entry {
    int32_t id = 0;
    std::string file;      // PNG path, relative to the manifest's folder
    int bytesPerPixel = 4; // 2 (RGB 5-6-5), 3 (R, G, B) or 4 (R, G, B, A)
};

struct Manifest {
    std::string name; // skin name, at most 32 UTF-16 units
    std::vector<Entry> entries;
};

// Parses a manifest text; on failure returns false with a message naming the line.
bool ParseManifest(const std::string& text, Manifest& out, std::string& error);
// Builds the .skn bytes; folder is where the manifest's file names are found.
bool Build(const Manifest& manifest, const std::string& folder, std::vector<uint8_t>& skn, std::string& error);
// One line per record: index, id, bytes per pixel, width, height, offset of the pixels.
bool List(const std::vector<uint8_t>& skn, std::string& text, std::string& error);
// Writes <id>.png for every record (later duplicates as <id>-<n>.png) and a manifest.txt that
// builds the same skin again.
bool Extract(const std::vector<uint8_t>& skn, const std::string& folder, std::string& error);

bool ReadFile(const std::string& path, std::vector<uint8_t>& out);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& data);

} // namespace skinpack

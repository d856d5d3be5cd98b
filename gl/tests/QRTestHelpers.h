// QR test helpers: a symbol as a PNG with its quiet zone, and zbarimg (Debian's zbar-tools) reading
// a PNG back to its text.
#pragma once

#include <cstdio>
#include <string>

#include "gl/QREncoder.h"
#include "gl/testing/ImageCompare.h"

namespace qrtest {

// Black modules on white, `scale` pixels each, four modules of quiet zone.
inline gltest::Image SymbolImage(const CQREncoder& qr, int scale) {
    const int n = qr.GetSymbolSize(), side = (n + 8) * scale;
    gltest::Image img;
    img.width = img.height = side;
    img.rgba.assign(static_cast<size_t>(side) * side * 4, 255);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            if (!qr.Module(x, y)) continue;
            for (int r = 0; r < scale; ++r)
                for (int c = 0; c < scale; ++c) {
                    uint8_t* p = &img.rgba[((static_cast<size_t>(y + 4) * scale + r) * side +
                                            static_cast<size_t>(x + 4) * scale + c) *
                                           4];
                    p[0] = p[1] = p[2] = 0;
                }
        }
    return img;
}

// The texts zbarimg finds in a PNG (raw, one symbol's text without the trailing newline), or
// "<zbarimg failed N>".
inline std::string ZbarRead(const std::string& pngPath) {
    const std::string cmd = "zbarimg --quiet --raw '" + pngPath + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "<zbarimg not started>";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    const int rc = pclose(p);
    if (rc != 0) return "<zbarimg failed " + std::to_string(rc) + "> " + out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

} // namespace qrtest

/*
 * Turns the text of a station table into TunerStation records and supplies the built-in table in
 * the same format. ParseTunerStations takes the text line by line, cuts each line with Tokens,
 * reads band and frequency from the first two tokens and lays the key=value tokens over the
 * struct's defaults. Stations gather in a local vector that replaces the caller's only after the
 * last line has passed, so a failure leaves *out as it was.
 */
#include "sim/mcu/TunerStations.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace sim {
namespace {

// Splits a line into tokens; a double-quoted part keeps its spaces.
bool Tokens(const std::string& line, std::vector<std::string>* out) {
    // any records that a token has begun even while cur is empty, so a bare "" still yields a
    // token. Quotes may open in mid-token and are dropped: ps="POP 3" becomes the single token
    // ps=POP 3.
    std::string cur;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (any) out->push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (quoted) return false;
    if (any) out->push_back(cur);
    return true;
}

// Accepts s only when strtod consumes all of it. strtod also reads "inf" and "nan" and overflows
// to infinity, which isfinite turns away. *v may be written even when the result is false.
bool Number(const std::string& s, double* v) {
    if (s.empty()) return false;
    char* end = nullptr;
    *v = std::strtod(s.c_str(), &end);
    return end && *end == 0 && std::isfinite(*v);
}

// Rounds to 10 kHz steps before going to whole hertz, because a fraction like 87.9 has no exact
// binary form: 87.9 * 100 rounds to 8790, times 10000 gives 87900000. *hz is set only on success.
bool FmHz(const std::string& s, DWORD* hz) {
    double mhz;
    if (!Number(s, &mhz) || mhz < 64.0 || mhz > 108.5) return false;
    *hz = DWORD(std::lround(mhz * 100.0)) * 10000u;
    return true;
}

// Empty parts are kept, and an empty string gives one empty part. An "af=" without a value
// therefore fails in FmHz, while "rt=" adds one empty text.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.push_back(cur);
    return parts;
}

} // namespace

bool ParseTunerStations(const std::string& text, std::vector<TunerStation>* out, std::string* error) {
    std::vector<TunerStation> stations;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    // Captures lineNo by reference, so the message names the line being read at the time of the
    // call. Returning false lets callers write "return fail(...)"; error may be null.
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        // getline cuts at '\n' only; with CRLF text the '\r' would otherwise stick to the last
        // token and spoil its value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        std::vector<std::string> t;
        if (!Tokens(line, &t)) return fail("unterminated quote");
        if (t.size() < 2) return fail("expected: FM|AM FREQUENCY [key=value ...]");
        TunerStation s;
        if (t[0] == "FM") {
            s.band = 0;
            if (!FmHz(t[1], &s.hz)) return fail("bad FM frequency (MHz): " + t[1]);
        } else if (t[0] == "AM") {
            s.band = 1;
            double khz;
            if (!Number(t[1], &khz) || khz < 100 || khz > 1999)
                return fail("bad AM frequency (kHz): " + t[1]);
            s.hz = DWORD(std::lround(khz)) * 1000u;
            // Set before the keys are read, so AM starts from 55 instead of the struct's 40 and an
            // explicit level= still wins.
            s.level = 55;
        } else {
            return fail("band must be FM or AM: " + t[0]);
        }
        for (size_t i = 2; i < t.size(); ++i) {
            // Only the first '=' separates, so a value may contain more of them.
            size_t eq = t[i].find('=');
            if (eq == std::string::npos) return fail("expected key=value: " + t[i]);
            const std::string key = t[i].substr(0, eq), val = t[i].substr(eq + 1);
            double v;
            if (key == "level") {
                if (!Number(val, &v) || v < 0 || v > 127) return fail("level must be 0..127");
                // A fraction is cut off, not rounded: 45.9 becomes 45.
                s.level = int(v);
            } else if (key == "pi") {
                char* end = nullptr;
                unsigned long pi = std::strtoul(val.c_str(), &end, 16);
                // Zero is refused because pi == 0 marks a station without RDS. D313 reads as
                // 54035; a value above FFFF would lose its high bits in the WORD.
                if (val.empty() || !end || *end || pi == 0 || pi > 0xFFFF)
                    return fail("pi must be 1..FFFF (hex)");
                s.pi = WORD(pi);
            } else if (key == "ps") {
                // size() counts bytes, so a UTF-8 character outside ASCII uses up more than one of
                // the eight.
                if (val.size() > 8) return fail("ps has at most 8 characters");
                s.ps = val;
            } else if (key == "pty") {
                if (!Number(val, &v) || v < 0 || v > 31) return fail("pty must be 0..31");
                s.pty = int(v);
            } else if (key == "tp") {
                s.tp = val == "1";
            } else if (key == "ta") {
                auto p = Split(val, ',');
                double on, off;
                if (p.size() != 2 || !Number(p[0], &on) || !Number(p[1], &off) || on < 0 || off < 0)
                    return fail("ta=ON_MS,OFF_MS");
                s.taOnMs = DWORD(on);
                s.taOffMs = DWORD(off);
            } else if (key == "af") {
                for (const std::string& f : Split(val, ',')) {
                    DWORD hz;
                    if (!FmHz(f, &hz)) return fail("bad AF frequency: " + f);
                    // Tested before the push and against the whole list, so the limit also spans
                    // several af= keys on one line, which add up.
                    if (s.af.size() >= 25) return fail("at most 25 AF frequencies");
                    s.af.push_back(hz);
                }
            } else if (key == "rt") {
                for (const std::string& r : Split(val, '|')) {
                    if (r.size() > 64) return fail("a radio text has at most 64 characters");
                    s.rt.push_back(r);
                }
            } else if (key == "rtperiod") {
                if (!Number(val, &v) || v < 1000) return fail("rtperiod is at least 1000 ms");
                s.rtPeriodMs = DWORD(v);
            } else if (key == "stereo") {
                s.stereo = val == "1";
            } else {
                return fail("unknown key: " + key);
            }
        }
        stations.push_back(s);
    }
    *out = std::move(stations);
    return true;
}

// The text has to satisfy ParseTunerStations, since it is both parsed directly and written out as
// a unit's first station file. Adjacent literals are joined by the compiler, so a row that spans
// several literals ends only at its "\n". Rows with the same pi name each other's frequencies in
// af, as 94.50, 97.30 and 99.40 do.
const char* DefaultTunerStationsText() {
    return "# The stations of the virtual unit's tuner (see sim/mcu/TunerStations.h).\n"
           "FM 87.90  level=32 pi=D311 ps=\"WELLE 1\" pty=1 tp=1 af=89.40,97.30 rt=\"Welle 1 - Die "
           "Nachrichten\"\n"
           "FM 89.40  level=26 pi=D311 ps=\"WELLE 1\" pty=1 tp=1 af=87.90,97.30\n"
           "FM 91.70  level=40 pi=D3C2 ps=\"ANTENNE\" pty=10 tp=1 ta=20000,100000 af=104.10 "
           "rt=\"Antenne - Hits am Morgen|Verkehr: A9 frei\" rtperiod=15000\n"
           "FM 94.50  level=45 pi=D313 ps=\"POP 3\" pty=10 tp=1 af=97.30,99.40 "
           "rt=\"Pop 3 - Die beste Musik|Jetzt: Pop am Morgen\"\n"
           "FM 97.30  level=20 pi=D313 ps=\"POP 3\" pty=10 tp=1 af=94.50,99.40\n"
           "FM 99.40  level=35 pi=D313 ps=\"POP 3\" pty=10 tp=1 af=94.50,97.30\n"
           "FM 101.30 level=38 pi=D3A5 ps=\"KLASSIK\" pty=14 rt=\"Klassik: Mozart, Sinfonie Nr. 40\"\n"
           "FM 104.10 level=28 pi=D3C2 ps=\"ANTENNE\" pty=10 tp=1 af=91.70\n"
           "FM 106.40 level=30 ps=\"\" stereo=0\n"
           "AM 531   level=52\n"
           "AM 801   level=58\n"
           "AM 1422  level=49\n"
           "AM 1602  level=60\n";
}

} // namespace sim

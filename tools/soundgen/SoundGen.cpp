// soundgen: synthesises the unit's built-in sounds (ring tone and navigation guidance tests) as
// 16-bit mono PCM WAV files. Everything is made here from sine partials; nothing is recorded.
//
//   soundgen DIR   writes DIR/Ring.wav, DIR/navi_guidance.wav, DIR/navi_guidance2.wav, DIR/navi_guidance3.wav
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

struct Note {
  double start;     // seconds
  double freq;      // Hz
  double length;    // seconds until silent
  double level;     // 0..1
};

// A soft mallet voice: fundamental plus two decaying partials and a short attack.
void AddNote(std::vector<double>& buf, const Note& n) {
  const double partials[][2] = {{1.0, 1.0}, {2.0, 0.35}, {3.01, 0.12}, {4.2, 0.05}};
  size_t begin = size_t(n.start * kRate), count = size_t(n.length * kRate);
  for (size_t i = 0; i < count && begin + i < buf.size(); ++i) {
    double t = double(i) / kRate;
    double attack = std::min(1.0, t / 0.006);
    double v = 0;
    for (const auto& p : partials) v += p[1] * std::sin(2 * kPi * n.freq * p[0] * t) * std::exp(-t * (3.0 + 2.5 * p[0]));
    buf[begin + i] += n.level * attack * v;
  }
}

bool WriteWav(const std::string& path, const std::vector<double>& buf) {
  double peak = 1e-9;
  for (double v : buf) peak = std::max(peak, std::fabs(v));
  std::vector<int16_t> pcm(buf.size());
  for (size_t i = 0; i < buf.size(); ++i) pcm[i] = int16_t(std::lround(buf[i] / peak * 0.8 * 32767));
  auto u32 = [](std::vector<uint8_t>& b, uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); };
  auto u16 = [](std::vector<uint8_t>& b, uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
  std::vector<uint8_t> out;
  uint32_t data = uint32_t(pcm.size() * 2);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  u32(out, 36 + data);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(out, 16);
  u16(out, 1);  // PCM
  u16(out, 1);  // mono
  u32(out, kRate);
  u32(out, kRate * 2);
  u16(out, 2);
  u16(out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  u32(out, data);
  for (int16_t s : pcm) u16(out, uint16_t(s));
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return std::fprintf(stderr, "soundgen: cannot write %s\n", path.c_str()), false;
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  return std::fclose(f) == 0 && ok;
}

double Midi(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

std::vector<double> Render(const std::vector<Note>& notes, double seconds) {
  std::vector<double> buf(size_t(seconds * kRate), 0.0);
  for (const Note& n : notes) AddNote(buf, n);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: soundgen DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  // Ring tone: a rising major arpeggio answered by a falling one, twice, then a rest, so that
  // the looped tone breathes. 3.2 s per loop.
  std::vector<Note> ring;
  const int up[] = {72, 76, 79, 84}, down[] = {83, 79, 76};
  for (int rep = 0; rep < 2; ++rep) {
    double base = rep * 1.2;
    for (int i = 0; i < 4; ++i) ring.push_back({base + i * 0.12, Midi(up[i]), 0.9, 0.8});
    for (int i = 0; i < 3; ++i) ring.push_back({base + 0.55 + i * 0.12, Midi(down[i]), 0.9, 0.6});
  }
  // Guidance tests: a two-tone prompt like a navigation announcement, then distinct patterns.
  std::vector<Note> g1 = {{0.0, Midi(76), 1.0, 0.8}, {0.35, Midi(72), 1.4, 0.8}};
  std::vector<Note> g2 = {{0.0, Midi(72), 0.8, 0.7}, {0.25, Midi(76), 0.8, 0.7}, {0.5, Midi(79), 1.2, 0.8}};
  std::vector<Note> g3 = {{0.0, Midi(79), 0.8, 0.7}, {0.22, Midi(76), 0.8, 0.7}, {0.44, Midi(72), 0.8, 0.7}, {0.66, Midi(67), 1.3, 0.8}};
  bool ok = WriteWav(dir + "/Ring.wav", Render(ring, 3.2)) && WriteWav(dir + "/navi_guidance.wav", Render(g1, 1.9)) &&
            WriteWav(dir + "/navi_guidance2.wav", Render(g2, 1.8)) && WriteWav(dir + "/navi_guidance3.wav", Render(g3, 2.1));
  return ok ? 0 : 1;
}

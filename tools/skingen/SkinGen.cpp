// skingen: draws the images of the skin manifests and writes the unit's built-in picture files.
//
//   skingen --manifest resources/skin/manifest --pack-dir DIR  input of skinpack for the skin:
//       a PNG per image and DIR/manifest.txt
//   skingen --bars resources/skin/bars.manifest --bars-dir DIR  the same for each smart bar
//       skin file, in DIR/<file name>/
//   skingen --logos DIR                                        logo.jpg, logo2.jpg, MIREVO.jpg
//   skingen --manifest M [--bars B] --sheet OUT.png            contact sheet for review
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "Canvas.h"
#include "Looks.h"

using namespace skingen;

namespace {

// One manifest line and, once DrawAll has run, its picture. Whether file is empty decides more
// than the output folder: TopDown uses it for the row order and WritePack for the choice between
// straight and premultiplied pixels.
struct Entry {
  std::string file;  // bar skin file; empty for the main skin
  int id = 0, width = 0, height = 0, bpp = 0;
  std::string role, look, shows;
  int line = 0;
  std::vector<uint8_t> rgba;  // drawn picture, straight alpha, top row first
  std::vector<uint8_t> premul;
};

// Keeps empty fields, so two tabs in a row yield an empty string between them and an empty input
// yields one empty field. ReadManifest relies on this when it demands an exact number of columns.
std::vector<std::string> SplitTabs(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t t = s.find('\t', start);
    out.push_back(s.substr(start, t == std::string::npos ? std::string::npos : t - start));
    if (t == std::string::npos) break;
    start = t + 1;
  }
  return out;
}

// Takes the whole string as a decimal number from 0 to 1048576 (1 << 20). Trailing text such as
// "12px" fails, and v keeps its old value on failure. The range is tested while the value is still
// a long, before it is narrowed to int.
bool ToInt(const std::string& s, int& v) {
  char* end = nullptr;
  long x = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0' || x < 0 || x > 1 << 20) return false;
  v = int(x);
  return true;
}

// Appends one Entry per data line and stops at the first bad one, leaving the entries before it in
// out. A bars manifest has the same columns as the main one, with the bar's file name added in
// front.
bool ReadManifest(const std::string& path, bool bars, std::vector<Entry>& out) {
  std::ifstream in(path);
  if (!in) return std::fprintf(stderr, "skingen: cannot open %s\n", path.c_str()), false;
  std::string line;
  int n = 0;
  std::set<std::pair<std::string, int>> seen;
  while (std::getline(in, line)) {
    ++n;
    // Files with CRLF line ends would otherwise keep the CR in the last column, and a blank line
    // would not be seen as empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f = SplitTabs(line);
    // Shifts every column index by one for bars, so the id is f[0] in the main manifest and f[1]
    // in a bars manifest.
    size_t o = bars ? 1 : 0;
    Entry e;
    e.line = n;
    // The field count has to be tested first, because the indexing after it relies on it. ToInt
    // lets zero through, so zero sizes are refused here.
    if (f.size() != 7 + o || !ToInt(f[o], e.id) || !ToInt(f[o + 1], e.width) || !ToInt(f[o + 2], e.height) ||
        !ToInt(f[o + 3], e.bpp) || e.width == 0 || e.height == 0 || e.bpp < 2 || e.bpp > 4) {
      std::fprintf(stderr, "%s:%d: malformed line\n", path.c_str(), n);
      return false;
    }
    if (bars) e.file = f[0];
    e.role = f[o + 4], e.look = f[o + 5], e.shows = f[o + 6];
    // The key is file and id together, so two bar files may use the same id. In the main manifest
    // the file is empty and the id alone must be unique.
    if (!seen.insert({e.file, e.id}).second) {
      std::fprintf(stderr, "%s:%d: id %d twice\n", path.c_str(), n, e.id);
      return false;
    }
    if (bars && e.bpp != 4) {
      std::fprintf(stderr, "%s:%d: the bars read only 4-byte pixels\n", path.c_str(), n);
      return false;
    }
    out.push_back(std::move(e));
  }
  return true;
}

// True when the picture is to be stored top row first. This holds for every bar entry, and for a
// main skin entry whose look ends in the 8 characters ":topdown" with at least one character
// before them.
bool TopDown(const Entry& e) {
  return !e.file.empty() || (e.look.size() > 8 && e.look.compare(e.look.size() - 8, 8, ":topdown") == 0);
}

// The name DrawLook gets. For the main skin "button:topdown" becomes "button"; a bar's look is
// passed on unchanged, since its row order does not come from a suffix.
std::string LookOf(const Entry& e) { return TopDown(e) && e.file.empty() ? e.look.substr(0, e.look.size() - 8) : e.look; }

// Draws the entries on up to eight threads. Each index is handed out once and a worker writes only
// to its own entry, so the vector needs no lock as long as nobody resizes it before the joins.
bool DrawAll(std::vector<Entry>& entries) {
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&]() {
    // The fetch and the increment are one atomic step, so two workers cannot get the same index.
    // Each worker ends when it draws an index past the last entry.
    for (size_t i; (i = next++) < entries.size();) {
      Entry& e = entries[i];
      Canvas c(e.width, e.height);
      std::string err;
      if (!DrawLook(LookOf(e), c, err)) {
        std::fprintf(stderr, "skingen: id %d (line %d): %s\n", e.id, e.line, err.c_str());
        failed = true;
        // Goes on after a failure so that one run reports every bad look in the manifest; the flag
        // still makes DrawAll return false.
        continue;
      }
      e.rgba = c.Rgba8(false);
      e.premul = c.Rgba8(true);
    }
  };
  // hardware_concurrency may return 0 when the count is unknown, and the outer max then still
  // starts one worker.
  unsigned n = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < n; ++i) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  return !failed;
}

// Writes w * h tightly packed RGBA pixels with straight 8-bit channels in the row order given; any
// flipping has been done by the caller.
bool WritePng(const std::string& path, const uint8_t* rgba, int w, int h) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return std::fprintf(stderr, "skingen: cannot write %s\n", path.c_str()), false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by jumping back to this setjmp, which then returns non-zero. The cleanup
  // below thus serves both a failed creation and any later error in this function.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return std::fprintf(stderr, "skingen: PNG error on %s\n", path.c_str()), false;
  }
  png_init_io(png, f);
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, const_cast<uint8_t*>(rgba + size_t(y) * w * 4));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered data may reach the disk only at the close, so its result counts as part of the write.
  return std::fclose(f) == 0;
}

// JPEG has no alpha channel. Taking the premultiplied colours and dropping the alpha has the
// effect of laying the picture on black.
bool WriteJpeg(const std::string& path, const Canvas& c) {
  std::vector<uint8_t> rgba = c.Rgba8(true);
  std::vector<uint8_t> rgb(size_t(c.Width()) * c.Height() * 3);
  for (size_t i = 0; i < size_t(c.Width()) * c.Height(); ++i)
    for (int k = 0; k < 3; ++k) rgb[i * 3 + k] = rgba[i * 4 + k];
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return std::fprintf(stderr, "skingen: cannot write %s\n", path.c_str()), false;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  // The standard error manager prints a message and exits the process on a fatal libjpeg error, so
  // such an error does not come back as false.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = c.Width();
  cinfo.image_height = c.Height();
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Must come after in_color_space is set, because the defaults are derived from it, and before
  // the quality, which it would reset.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = &rgb[size_t(cinfo.next_scanline) * c.Width() * 3];
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(f) == 0;
}

// Input of skinpack for one skin file: a PNG per record holding its rows in stored order (skinpack
// stores the PNG's top row first), and the manifest "name", then "id file bytes-per-pixel".
bool WritePack(const std::string& dir, const std::string& name, const std::vector<const Entry*>& entries) {
  // The folder must exist already. A failed open is not tested here; the stream stays in its
  // failed state and is caught after the close at the end.
  std::ofstream m(dir + "/manifest.txt");
  m << "# made by skingen\nname " << name << "\n";
  for (const Entry* e : entries) {
    // Main skin images are stored with straight alpha, bar images with colours already multiplied
    // by alpha.
    const std::vector<uint8_t>& src = e->file.empty() ? e->rgba : e->premul;
    std::vector<uint8_t> rows;
    rows.reserve(src.size());
    for (int r = 0; r < e->height; ++r) {
      // The drawn picture has its top row first. Unless the entry is top-down, the rows are turned
      // over: with a height of 3, stored rows 0, 1, 2 come from picture rows 2, 1, 0.
      int y = TopDown(*e) ? r : e->height - 1 - r;
      rows.insert(rows.end(), src.begin() + size_t(y) * e->width * 4, src.begin() + size_t(y + 1) * e->width * 4);
    }
    std::string file = std::to_string(e->id) + ".png";
    if (!WritePng(dir + "/" + file, rows.data(), e->width, e->height)) return false;
    m << e->id << ' ' << file << ' ' << e->bpp << '\n';
  }
  m.close();
  if (!m) return std::fprintf(stderr, "skingen: cannot write %s/manifest.txt\n", dir.c_str()), false;
  return true;
}

// One page with every image, scaled into cells, each with its id underneath.
bool WriteSheet(const std::string& path, const std::vector<Entry>& entries) {
  const int pageW = 1400, cell = 150, label = 22, pad = 10;
  struct Place { const Entry* e; int x, y, w, h; };
  // Layout comes first and drawing second, because the page height is known only once every image
  // has its place.
  std::vector<Place> places;
  int x = pad, y = pad + 40, rowH = 0;
  // No skin file has this name, so even the main skin with its empty name opens a section. The
  // first image lands at y = 10 + 40 + 34 = 84, which leaves room for the title 18 above it.
  std::string lastFile = "-";
  for (const Entry& e : entries) {
    if (e.file != lastFile) {  // each skin file starts a new row with its name
      if (x > pad) y += rowH + label + pad, x = pad, rowH = 0;
      y += 34;
      lastFile = e.file;
    }
    // Images are only ever shrunk: 300 x 600 gets the factor 0.25 and becomes 75 x 150, while 40 x
    // 40 stays as it is.
    float s = std::min(1.0f, float(cell) / std::max(e.width, e.height));
    if (e.width > 400) s = std::min(1.0f, 380.0f / e.width);  // full-screen images get a wider cell
    int w = std::max(1, int(e.width * s)), h = std::max(1, int(e.height * s));
    // A narrow image still takes a 70-pixel column so that its id fits below it. The label is
    // centred with the same minimum when it is drawn.
    int cw = std::max(w, 70);
    if (x + cw > pageW - pad) y += rowH + label + pad, x = pad, rowH = 0;
    places.push_back({&e, x, y, w, h});
    x += cw + pad;
    rowH = std::max(rowH, h);
  }
  int pageH = y + rowH + label + pad;
  Canvas sheet(pageW, pageH);
  sheet.Fill([](float, float) { return -1.0f; }, Solid(Rgb(0x30343A)));
  DrawText(sheet, "MirevoUI skin - every image at 800 x 480 design size (scaled into its cell), id below", pageW / 2.0f, 22, 22, Solid(Rgb(0xFFFFFF)));
  lastFile = "-";
  for (const Place& p : places) {
    if (p.e->file != lastFile) {
      lastFile = p.e->file;
      std::string title = lastFile.empty() ? "skin_mirevo.skn" : lastFile;
      DrawText(sheet, title, 10 + title.size() * 6.0f, p.y - 18.0f, 20, Solid(Rgb(0xF2B33D)));
    }
    Canvas cellCanvas(p.w, p.h);
    // checkerboard shows transparency
    cellCanvas.Fill([](float, float) { return -1.0f; }, [](float fx, float fy) {
      // Squares of 8 pixels: the point (10, 3) gives 1 + 0, which is odd, and gets the lighter
      // grey.
      return ((int(fx) / 8 + int(fy) / 8) % 2) ? Rgb(0x8C8C8C) : Rgb(0x6E6E6E);
    });
    Canvas img(p.w, p.h);
    const Entry& e = *p.e;
    std::vector<float> cov;  // box-filter the picture down into the cell
    Canvas src(e.width, e.height);
    src.Fill([](float, float) { return -1.0f; }, [&](float fx, float fy) {
      const uint8_t* q = &e.rgba[(size_t(int(fy)) * e.width + int(fx)) * 4];
      return Colour{q[0] / 255.0f, q[1] / 255.0f, q[2] / 255.0f, q[3] / 255.0f};
    });
    const std::vector<float>& sp = src.Pixels();
    img.Fill([](float, float) { return -1.0f; }, [&](float fx, float fy) {
      // The range of source columns under this cell pixel. For 300 columns drawn at 150, the pixel
      // with its centre at 0.5 averages columns 0 and 1. The max keeps at least one column when
      // the image is not reduced.
      int x0 = int((fx - 0.5f) * e.width / p.w), x1 = std::max(x0 + 1, int((fx + 0.5f) * e.width / p.w));
      int y0 = int((fy - 0.5f) * e.height / p.h), y1 = std::max(y0 + 1, int((fy + 0.5f) * e.height / p.h));
      float acc[4] = {0, 0, 0, 0};
      int n = 0;
      for (int yy = y0; yy < std::min(y1, e.height); ++yy)
        for (int xx = x0; xx < std::min(x1, e.width); ++xx, ++n)
          for (int k = 0; k < 4; ++k) acc[k] += sp[(size_t(yy) * e.width + xx) * 4 + k];
      // A fully transparent block has no colour, and this also avoids dividing by a zero alpha sum
      // below.
      if (n == 0 || acc[3] <= 0) return Colour{0, 0, 0, 0};
      // Dividing the colour sums by the alpha sum weights each source pixel by its opacity, so
      // transparent neighbours do not darken an edge. The alpha itself is a plain average over n
      // pixels.
      return Colour{acc[0] / acc[3], acc[1] / acc[3], acc[2] / acc[3], acc[3] / n};
    });
    cellCanvas.Over(img, 0, 0);
    sheet.Over(cellCanvas, p.x, p.y);
    DrawText(sheet, std::to_string(e.id), p.x + std::max(p.w, 70) / 2.0f, p.y + p.h + 11.0f, 15, Solid(Rgb(0xFFFFFF)));
  }
  std::vector<uint8_t> px = sheet.Rgba8(false);
  return WritePng(path, px.data(), pageW, pageH);
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> opt;
  // Options come in pairs of name and value. The name is stored without its dashes, and a repeated
  // option keeps the last value.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strncmp(argv[i], "--", 2) != 0) {
      std::fprintf(stderr, "skingen: unexpected argument %s\n", argv[i]);
      return 2;
    }
    opt[argv[i] + 2] = argv[i + 1];
  }
  // An even argc means that an option has no value, as argv[0] is counted too.
  if (argc % 2 == 0 || opt.empty()) {
    std::fprintf(stderr, "usage: skingen [--manifest M] [--bars B] [--pack-dir DIR] [--bars-dir DIR] [--logos DIR] [--sheet OUT.png]\n");
    return 2;
  }
  auto get = [&](const char* k, const char* d) { return opt.count(k) ? opt[k] : std::string(d); };
  // The fonts are loaded before DrawAll starts its threads and before any text is drawn on the
  // sheet.
  if (!Fonts::Get().Load(get("icon-font", "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"),
                         get("icon-map", "/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss"),
                         get("text-font", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"))) {
    std::fprintf(stderr, "skingen: %s\n", Fonts::Get().Error().c_str());
    return 1;
  }
  std::vector<Entry> skin, bars;
  if (opt.count("manifest") && !ReadManifest(opt["manifest"], false, skin)) return 1;
  if (opt.count("bars") && !ReadManifest(opt["bars"], true, bars)) return 1;
  // Without a manifest the list is empty and DrawAll succeeds, so --logos works on its own.
  // Nothing is written unless every look could be drawn.
  if (!DrawAll(skin) || !DrawAll(bars)) return 1;

  if (opt.count("pack-dir")) {
    std::vector<const Entry*> recs;
    for (const Entry& e : skin) recs.push_back(&e);
    if (!WritePack(opt["pack-dir"], get("name", "Mirevo"), recs)) return 1;
  }
  if (opt.count("bars-dir")) {  // one pack folder per bar skin file, named after the file
    // The pointers refer to elements of bars, which must not grow from here on. Within a file the
    // records keep their manifest order.
    std::map<std::string, std::vector<const Entry*>> files;
    for (const Entry& e : bars) files[e.file].push_back(&e);
    for (auto& [file, recs] : files) {
      std::string dir = opt["bars-dir"] + "/" + file;
      std::filesystem::create_directories(dir);
      // The skin name is the file name up to its first dot, so "bar1.skn" gives "bar1".
      if (!WritePack(dir, file.substr(0, file.find('.')), recs)) return 1;
    }
  }
  if (opt.count("logos")) {
    Canvas logo(800, 480), logo2(800, 480), wall(800, 480);
    DrawLogo(logo, 1);
    DrawLogo(logo2, 2);
    DrawWallpaper(wall);
    const std::string d = opt["logos"];
    if (!WriteJpeg(d + "/logo.jpg", logo) || !WriteJpeg(d + "/logo2.jpg", logo2) || !WriteJpeg(d + "/MIREVO.jpg", wall)) return 1;
  }
  if (opt.count("sheet")) {
    // A copy, so that --only narrows the sheet without touching the lists the packs are made from.
    std::vector<Entry> all = skin;
    all.insert(all.end(), bars.begin(), bars.end());
    if (opt.count("only")) {  // review a range of ids: --only 100-199
      int lo = 0, hi = 0;
      if (std::sscanf(opt["only"].c_str(), "%d-%d", &lo, &hi) != 2) return std::fprintf(stderr, "skingen: --only LO-HI\n"), 2;
      std::erase_if(all, [&](const Entry& e) { return e.id < lo || e.id > hi; });
    }
    if (!WriteSheet(opt["sheet"], all)) return 1;
  }
  return 0;
}

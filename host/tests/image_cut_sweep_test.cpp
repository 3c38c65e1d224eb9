// Every format the renderer reads, written by the peers and by our own
// writers, cut at every byte (and, in TIFF, every strip's byte count
// lowered): each read of a cut file must fail with a line or give exactly
// the whole file's picture. Q4_CUT_SWEEP_SIZES ("23x16,9x7") names the
// pictures' sizes; scripts/cut_sweep.sh runs it over more.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "peer_images.h"
#include "program_run.h"
#include "standin_image_files.h"
#include "temp_dir.h"

namespace {

// '@' is the file made; the first word is the peer. Pillow saves the
// source converted to a mode, with save()'s keywords.
#define PIL(source, mode, keywords)                                                             \
  "/usr/bin/python3 -c \"from PIL import Image; Image.open('" source "').convert('" mode "')" \
  ".save('@', " keywords ")\""
struct Maker {
  const char* ext;
  const char* command;
};

const Maker peer_makers[] = {
    {".ppm", "/usr/bin/pamtopnm deep.ppm > @"}, {".ppm", "/usr/bin/pnmdepth 1000 rgb.ppm > @"},
    {".png", "/usr/bin/pnmtopng pal.ppm > @"}, {".png", "/usr/bin/pnmtopng -interlace rgb.ppm > @"},
    {".png", "/usr/bin/pnmtopng grey.pgm > @"}, {".png", "/usr/bin/pnmtopng deep.ppm > @"},
    {".png", "/usr/bin/pgmtopbm -threshold grey.pgm | /usr/bin/pnmtopng > @"},
    {".png", "/usr/bin/convert rgb.ppm PNG24:@"}, {".png", PIL("rgb.ppm", "RGBA", "")},
    {".tif", "/usr/bin/pnmtotiff -truecolor rgb.ppm > @"}, {".tif", "/usr/bin/pnmtotiff pal.ppm > @"},
    {".tif", "/usr/bin/pnmtotiff grey.pgm > @"}, {".tif", "/usr/bin/pnmtotiff -truecolor deep.ppm > @"},
    {".tif", "/usr/bin/pnmtotiff -truecolor -lzw -predictor=2 -rowsperstrip=3 rgb.ppm > @"},
    {".tif", "/usr/bin/pnmtotiff -flate -predictor=2 -rowsperstrip=4 grey.pgm > @"},
    {".tif", "/usr/bin/pnmtotiff -packbits -rowsperstrip=2 pal.ppm > @"},
    {".tif", "/usr/bin/pgmtopbm -threshold grey.pgm | /usr/bin/pnmtotiff -g4 > @"},
    {".tif", "/usr/bin/pgmtopbm -threshold grey.pgm | /usr/bin/pnmtotiff -g3 -rowsperstrip=3 > @"},
    {".tif", "/usr/bin/tiffcp -c none -r 3 rgb.tif @"}, {".tif", "/usr/bin/tiffcp -c lzw -r 3 rgb.tif @"},
    {".tif", "/usr/bin/tiffcp -c zip -r 5 rgb.tif @"}, {".tif", "/usr/bin/tiffcp -c zip:2 rgb.tif @"},
    {".tif", "/usr/bin/tiffcp -c packbits -r 2 rgb.tif @"}, {".tif", "/usr/bin/tiffcp -c jpeg -r 16 rgb.tif @"},
    {".tif", "/usr/bin/convert rgb.ppm -compress zip @"}, {".tif", "/usr/bin/convert deep.ppm -compress lzw @"},
    {".tif", PIL("rgb.ppm", "RGB", "compression='tiff_lzw'")},
    {".tif", PIL("rgb.ppm", "L", "compression='packbits'")},
    {".tq4", "/usr/bin/tiffcp -c none rgb.tif @"}, {".tq4", "/usr/bin/pnmtotiff -truecolor deep.ppm > @"},
    {".jpg", "/usr/bin/cjpeg rgb.ppm > @"}, {".jpg", "/usr/bin/cjpeg -progressive rgb.ppm > @"},
    {".jpg", "/usr/bin/cjpeg -arithmetic rgb.ppm > @"}, {".jpg", "/usr/bin/cjpeg -arithmetic -progressive rgb.ppm > @"},
    {".jpg", "/usr/bin/cjpeg -grayscale -restart 1 rgb.ppm > @"},
    {".jpg", "/usr/bin/pnmtojpeg -quality=95 grey.pgm > @"},
    {".jpg", "/usr/bin/convert rgb.ppm -sampling-factor 2x2 @"}, {".jpg", PIL("rgb.ppm", "RGB", "progressive=True")},
    {".ras", "/usr/bin/pnmtorast pal.ppm > @"}, {".ras", "/usr/bin/pnmtorast -rle pal.ppm > @"},
    {".ras", "/usr/bin/pnmtorast rgb.ppm > @"}, {".ras", "/usr/bin/pnmtorast -rle rgb.ppm > @"},
    {".ras", "/usr/bin/pgmtopbm -threshold grey.pgm | /usr/bin/pnmtorast > @"},
    {".ras", "/usr/bin/convert rgb.ppm @"}, {".ras", "/usr/bin/convert grey.pgm @"},
    {".tga", "/usr/bin/ppmtotga -rgb rgb.ppm > @"}, {".tga", "/usr/bin/ppmtotga -rgb -norle rgb.ppm > @"},
    {".tga", "/usr/bin/ppmtotga -cmap pal.ppm > @"}, {".tga", "/usr/bin/ppmtotga -mono grey.pgm > @"},
    {".tga", "/usr/bin/convert rgb.ppm -compress rle @"}, {".tga", PIL("rgb.ppm", "RGB", "rle=True")},
    {".tga", PIL("pal.ppm", "P", "")},
    {".sgi", "/usr/bin/pnmtosgi -rle rgb.ppm > @"}, {".rgb", "/usr/bin/pnmtosgi -verbatim grey.pgm > @"},
    {".sgi", "/usr/bin/pnmtosgi deep.ppm > @"}, {".sgi", "/usr/bin/convert rgb.ppm @"},
    {".rgb", PIL("rgb.ppm", "RGB", "")},
    {".gif", "/usr/bin/pamtogif pal.ppm > @"}, {".gif", "/usr/bin/pamtogif -interlace grey.pgm > @"},
    {".gif", "/usr/bin/convert pal.ppm GIF87:@"}, {".gif", PIL("pal.ppm", "P", "")},
    {".cin", "/usr/bin/convert rgb.ppm -depth 10 @"}, {".cin", "/usr/bin/convert deep.ppm -depth 10 @"},
};

// Our own writers, each given the 8-bit and the 16-bit picture.
const char* const own_extensions[] = {".ppm", ".png", ".tif", ".tq4", ".jpg", ".ras", ".tga", ".rgb", ".sgi",
                                      ".gif", ".pxr", ".rla", ".pic", ".dump", ".als", ".r",   ".cin"};

// The peer's program exists (for Pillow: it imports).
bool peer_present(const std::string& command) {
  static const bool pillow = run_command("/usr/bin/python3 -c 'import PIL' 2>/dev/null");
  return access(command.substr(0, command.find(' ')).c_str(), X_OK) == 0 &&
         (command.find("PIL") == std::string::npos || pillow);
}

// The sources, netpbm files of width x height: ramps with speckle, the
// same at 16 bits, its grey, and a picture of 40 colours for the peers
// that write palettes.
FrameImage write_sources(const std::string& dir, int width, int height, FrameImage& deep) {
  FrameImage rich, pal, grey;
  for (FrameImage* f : {&rich, &deep, &pal, &grey}) {
    f->width = width;
    f->height = height;
    std::string error;
    EXPECT_TRUE(frame_image_allocate(*f, error)) << error;
  }
  deep.maxval = 65535;
  for (int y = 0, i = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c, ++i) {
        const unsigned speckle = (x * 7919u + y * 104729u + c * 31u) * 2654435761u >> 16;
        const unsigned ramp = (c == 0 ? x * 255 / std::max(1, width - 1) : c == 1 ? y * 255 / std::max(1, height - 1)
                                                                          : (x + y) * 9);
        rich.samples[i] = static_cast<uint16_t>((ramp + (speckle & 31)) & 255);
        deep.samples[i] = static_cast<uint16_t>(rich.samples[i] << 8 | (speckle >> 8 & 255));
        const unsigned index = (x / 3 + y / 2 + ((x * 7919u + y * 104729u) * 2654435761u >> 28) % 3) % 40;
        pal.samples[i] = static_cast<uint16_t>(index * (c + 3) * 37 & 255);
      }
  for (size_t i = 0; i < grey.samples.size(); ++i)
    grey.samples[i] = static_cast<uint16_t>((rich.samples[i - i % 3] * 3 + rich.samples[i - i % 3 + 1] * 5) / 8);
  const std::pair<const char*, const FrameImage*> files[] = {
      {"rgb.ppm", &rich}, {"deep.ppm", &deep}, {"pal.ppm", &pal}, {"grey.ppm", &grey}};
  for (const auto& file : files) {
    std::string error;
    EXPECT_TRUE(image_file_write(dir + "/" + file.first, *file.second, error)) << error;
  }
  EXPECT_TRUE(run_command("cd " + dir + " && /usr/bin/ppmtopgm grey.ppm > grey.pgm && /usr/bin/pnmtotiff "
                          "-truecolor rgb.ppm > rgb.tif 2>/dev/null"));
  return rich;
}

// "" when the read of path fails with one line or gives exactly `whole`.
const char* judge(const std::string& path, const FrameImage& whole) {
  FrameImage got;
  std::string error;
  if (!image_file_read(path, got, error))
    return error.empty() || error.find('\n') != std::string::npos ? "refused without a line" : "";
  const bool same = got.width == whole.width && got.height == whole.height && got.maxval == whole.maxval &&
                    std::equal(got.samples.begin(), got.samples.end(), whole.samples.begin());
  return same ? "" : "read other pixels";
}

// The number of `bytes` bytes at `at` in either byte order, 0 beyond the
// end.
size_t number_at(const std::vector<unsigned char>& b, size_t at, int bytes, bool little) {
  size_t v = 0;
  for (int i = 0; i < bytes && at + bytes <= b.size(); ++i) v |= size_t(b[at + i]) << 8 * (little ? i : bytes - 1 - i);
  return v;
}

// A plain Sun raster whose lines are padded to 16 bits while its header
// gives the length of unpadded ones (as ImageMagick writes it), cut where
// that length ends, reads as an unpadded file: nothing in the file tells
// the two apart. That size, else 0.
size_t sun_twin_size(const std::vector<unsigned char>& b) {
  const auto word = [&b](int i) { return number_at(b, 4 * i, 4, false); };
  const size_t line = (word(1) * word(3) + 7) / 8;
  return word(5) == 2 || line % 2 == 0 || word(4) != line * word(2) ? 0 : 32 + word(7) + word(4);
}

// Where each StripByteCounts value of a classic TIFF file's first
// directory lies, and its bytes.
std::vector<std::pair<size_t, int>> strip_count_fields(const std::vector<unsigned char>& b) {
  const auto get = [&b](size_t at, int bytes) { return number_at(b, at, bytes, b[0] == 'I'); };
  std::vector<std::pair<size_t, int>> fields;
  const size_t ifd = get(4, 4);
  for (size_t e = ifd + 2; e < ifd + 2 + 12 * get(ifd, 2) && e + 12 <= b.size(); e += 12) {
    const int bytes = get(e + 2, 2) == 3 ? 2 : 4;
    const size_t count = get(e + 4, 4);
    const size_t at = count * bytes <= 4 ? e + 8 : get(e + 8, 4);
    for (size_t k = 0; get(e, 2) == 279 && k < count; ++k) fields.push_back({at + k * bytes, bytes});
  }
  return fields;
}

struct Sweep {
  int files = 0;
  long reads = 0;
  std::map<std::string, long> failures;  // by extension

  // Cuts the file at every byte, then lowers its strip byte counts, and
  // reports each wrong read but the first few of a file in one line.
  void file(const std::string& path, const std::string& label) {
    const std::string ext = path.substr(path.rfind('.'));
    FrameImage whole;
    std::string error;
    ++files;
    if (!image_file_read(path, whole, error)) {
      ++failures[ext];
      ADD_FAILURE() << label << ": the whole file is refused: " << error;
      return;
    }
    const std::vector<unsigned char> bytes = read_file(path);
    std::string wrong;
    long count = 0;
    const auto check = [&](const std::string& what) {
      ++reads;
      if (const char* verdict = judge(path, whole); *verdict && ++count <= 4) wrong += " " + what + " " + verdict + ";";
    };
    const size_t twin = ext == ".ras" ? sun_twin_size(bytes) : 0;
    for (size_t n = bytes.size(); n-- > 0;)
      if (n != twin && truncate(path.c_str(), static_cast<off_t>(n)) == 0) check("cut at " + std::to_string(n));
    write_file(path, std::string(bytes.begin(), bytes.end()));
    if (ext == ".tif" || ext == ".tq4") lower_strip_counts(path, bytes, check);
    failures[ext] += count;
    if (count) ADD_FAILURE() << label << ": " << count << " wrong reads of " << bytes.size() << " bytes:" << wrong;
  }

  // Each strip byte count of the TIFF file at path, whose bytes are these,
  // lowered to every smaller value in turn, then put back.
  template <typename Check>
  static void lower_strip_counts(const std::string& path, const std::vector<unsigned char>& bytes, Check check) {
    const int fd = open(path.c_str(), O_WRONLY);
    const bool little = bytes[0] == 'I';
    for (const auto& [at, size] : strip_count_fields(bytes)) {
      for (size_t v = std::min(number_at(bytes, at, size, little), bytes.size()); v-- > 0;) {
        unsigned char field[4];
        for (int i = 0; i < size; ++i) field[i] = static_cast<unsigned char>(v >> 8 * (little ? i : size - 1 - i));
        if (pwrite(fd, field, size, static_cast<off_t>(at)) == size)
          check("strip count at " + std::to_string(at) + " " + std::to_string(v));
      }
      if (pwrite(fd, bytes.data() + at, size, static_cast<off_t>(at)) != size) ADD_FAILURE() << path;
    }
    close(fd);
  }
};

std::vector<std::pair<int, int>> sweep_sizes() {
  const char* text = std::getenv("Q4_CUT_SWEEP_SIZES");
  std::vector<std::pair<int, int>> sizes;
  int w = 0, h = 0, used = 0;
  for (const char* at = text ? text : "23x16,9x7"; std::sscanf(at, "%dx%d%n", &w, &h, &used) == 2; at += used) {
    sizes.push_back({w, h});
    if (at[used] == ',') ++used;
  }
  return sizes;
}

}  // namespace

TEST(CutSweep, EveryCutFileFailsWithALineOrReadsWhole) {
  const TempDir dir(memory_folder());
  Sweep sweep;
  for (const auto& [width, height] : sweep_sizes()) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    FrameImage deep;
    const FrameImage rich = write_sources(dir.path(), width, height, deep);
    int made = 0;
    for (const Maker& maker : peer_makers) {
      const std::string path = dir / ("peer" + std::to_string(made++) + maker.ext);
      if (!peer_present(maker.command)) continue;
      std::string line = maker.command;
      for (size_t at; (at = line.find('@')) != std::string::npos;) line.replace(at, 1, path);
      if (run_command("cd " + dir.path() + " && (" + line + ") 2>/dev/null"))
        sweep.file(path, size + " " + maker.ext + " by " + maker.command);
      else
        ADD_FAILURE() << size << ": the peer failed: " << maker.command;
    }
    const FrameImage* const sources[] = {&rich, &deep};
    for (const char* ext : own_extensions)
      for (const FrameImage* source : sources) {
        const std::string path = dir / ("own" + std::to_string(made++) + ext), depth = source == &deep ? " 16" : " 8";
        std::string error;
        ASSERT_TRUE(image_file_write(path, *source, error)) << error;
        sweep.file(path, size + " " + ext + " by our writer," + depth + "-bit");
      }
  }
  std::string summary;
  long wrong = 0;
  for (const auto& [ext, count] : sweep.failures) {
    summary += " " + ext + " " + std::to_string(count);
    wrong += count;
  }
  std::printf("cut sweep: %d files, %ld reads, %ld wrong:%s\n", sweep.files, sweep.reads, wrong, summary.c_str());
  EXPECT_EQ(wrong, 0);
}

// Every format the renderer reads, written by the peers and by our own
// writers, then damaged as writers and tools damage files: cut at every
// byte; in TIFF, every strip's byte count lowered; every header claiming a
// larger picture than its data holds; bytes removed inside each counted
// stream (strip, chunk, sub-block, scan, row, channel, array) with the file
// laid out again around them, its counts true and the next data following;
// streams padded past their end and zlib streams running on past their
// lines; in TIFF, all of it again with the tags out of order, and strips
// sharing one stream. Each read must fail with a line or give exactly the
// whole file's picture, and padding or a run-on stream must read whole.
// Q4_CUT_SWEEP_SIZES ("23x16,9x7") names the pictures' sizes;
// scripts/cut_sweep.sh runs it over more.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bytes_read.h"
#include "image_file_layout.h"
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

// Every program of a peer's command line exists (for Pillow: it
// imports); a missing one fails the sweep, naming it, rather than leaving
// out its files.
bool peer_present(const std::string& command) {
  static const bool pillow = run_command("/usr/bin/python3 -c 'import PIL' 2>/dev/null");
  bool present = command.find("PIL") == std::string::npos || pillow;
  EXPECT_TRUE(present) << "Pillow is missing (scripts/install-deps.sh installs it)";
  for (size_t at = 0; (at = command.find("/usr/bin/", at)) != std::string::npos; ++at) {
    const std::string program = command.substr(at, command.find(' ', at) - at);
    EXPECT_EQ(access(program.c_str(), X_OK), 0) << program << " is missing (scripts/install-deps.sh installs it)";
    present = present && access(program.c_str(), X_OK) == 0;
  }
  return present;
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

const char kOtherPixels[] = "read other pixels";

// "" when the read of path fails with one line (unless it must read) or
// gives exactly `whole`.
const char* judge(const std::string& path, const FrameImage& whole, bool must_read) {
  FrameImage got;
  std::string error;
  if (!image_file_read(path, got, error)) {
    if (must_read) return "refused";
    return error.empty() || error.find('\n') != std::string::npos ? "refused without a line" : "";
  }
  const bool same = got.width == whole.width && got.height == whole.height && got.maxval == whole.maxval &&
                    std::equal(got.samples.begin(), got.samples.end(), whole.samples.begin());
  return same ? "" : kOtherPixels;
}

struct Sweep {
  int files = 0;
  long reads = 0, skipped = 0;
  std::map<std::string, long> failures;  // by extension

  // Damages the file every way, and reports each wrong read but the first
  // few of a file in one line.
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
    const layout::Bytes bytes = read_file(path);
    std::string wrong;
    long count = 0;
    // A read that cannot be told from a whole one's counts as skipped; one
    // that must give another picture is judged against it.
    const auto check = [&](const std::string& what, bool must_read, bool told = true,
                           const FrameImage* picture = nullptr) {
      ++reads;
      const char* verdict = judge(path, picture ? *picture : whole, must_read);
      if (verdict == kOtherPixels && !told)
        ++skipped;
      else if (*verdict && ++count <= 4)
        wrong += " " + what + " " + verdict + ";";
    };
    const layout::Layout l = layout::layout_of(ext, bytes);
    // A Sun raster cut there, its header giving that length (as ImageMagick
    // writes it), is an unpadded one.
    const bool twin =
        ext == ".ras" && l.untold_end && layout::get(bytes, {16, 4, 'B'}) == l.untold_end - l.streams[0].begin;
    for (size_t n = bytes.size(); n-- > 0;)
      if (twin && n == l.untold_end)
        ++skipped;
      else if (truncate(path.c_str(), static_cast<off_t>(n)) == 0)
        check("cut at " + std::to_string(n), false);
    const auto damaged = [&](const layout::Bytes& b, const std::string& what, bool must_read, bool told) {
      if (b.empty()) return;
      write_file(path, std::string(b.begin(), b.end()));
      check(what, must_read, told);
    };
    if (ext == ".tif" || ext == ".tq4") lower_strip_counts(path, bytes, l, check);
    skipped += damage(ext, bytes, l, whole, damaged);
    if (ext == ".tif") skipped += reordered_and_shared(path, bytes, l, whole, check, damaged);
    failures[ext] += count;
    if (count) ADD_FAILURE() << label << ": " << count << " wrong reads of " << bytes.size() << " bytes:" << wrong;
  }

  // Each strip byte count of the TIFF file at path, whose bytes are these,
  // lowered to every smaller value in turn, then put back.
  template <typename Check>
  static void lower_strip_counts(const std::string& path, const layout::Bytes& bytes, const layout::Layout& l,
                                 Check check) {
    write_file(path, std::string(bytes.begin(), bytes.end()));
    const int fd = open(path.c_str(), O_WRONLY);
    for (const layout::Stream& s : l.streams) {
      const layout::Number n = s.counts[0];
      for (size_t v = std::min(layout::get(bytes, n), bytes.size()); v-- > 0;) {
        layout::Bytes field(bytes.begin() + n.at, bytes.begin() + n.at + n.bytes);
        layout::put(field, {0, n.bytes, n.order}, v);
        if (pwrite(fd, field.data(), n.bytes, static_cast<off_t>(n.at)) == n.bytes)
          check("strip count at " + std::to_string(n.at) + " " + std::to_string(v), false);
      }
      if (pwrite(fd, bytes.data() + n.at, n.bytes, static_cast<off_t>(n.at)) != n.bytes) ADD_FAILURE() << path;
    }
    close(fd);
  }

  // The TIFF file at path, whose bytes are these, with the StripByteCounts
  // entry moved last in its directory, past tags of higher numbers, which
  // libtiff reads with a warning: whole, and damaged as in order. (A
  // ColorMap moved ahead of BitsPerSample libtiff ignores, as it says.)
  // Then every coded strip of several pointed at the first one's stream,
  // its count running on over the bytes after it and a megabyte more, as
  // far as its field holds: each strip gives the first one's rows, read at
  // the cost of its lines and not of its count. The reads skipped.
  template <typename Check, typename Damaged>
  static long reordered_and_shared(const std::string& path, const layout::Bytes& bytes, const layout::Layout& l,
                                   const FrameImage& whole, Check check, Damaged damaged) {
    layout::Bytes moved = bytes;
    const char o = bytes[0] == 'I' ? 'L' : 'B';
    const size_t ifd = layout::get(bytes, {4, 4, o}), end = ifd + 2 + 12 * layout::get(bytes, {ifd, 2, o});
    const auto entry = [&](size_t tag) {
      for (size_t at = ifd + 2;; at += 12)
        if (at >= end || layout::get(bytes, {at, 2, o}) == tag) return at;
    };
    const size_t at = entry(279), compression = entry(259);
    if (at == end) return 0;
    std::rotate(moved.begin() + at, moved.begin() + at + 12, moved.begin() + end);
    write_file(path, std::string(moved.begin(), moved.end()));
    check("StripByteCounts last", true);
    const long skipped = damage(".tif", moved, layout::layout_of(".tif", moved), whole, damaged);
    const size_t strips = l.streams.size(), rows = l.strip_rows;
    // Coded strips of one plane only: the last of the pointers are their
    // offsets. (Plain lines are read in windows of the file, counts aside.)
    if (strips < 2 || rows == 0 || strips != (whole.height + rows - 1) / rows || (l.checked && !l.zlib))
      return skipped;
    layout::Bytes shared = bytes;
    const size_t first = l.streams[0].begin;
    shared.resize(bytes.size() + 1000000, 0xA5);
    for (size_t k = 0; k < strips; ++k) {
      const layout::Number n = l.streams[k].counts[0];
      layout::put(shared, l.pointers[l.pointers.size() - strips + k], first);
      layout::put(shared, n, std::min(shared.size() - first, (size_t(1) << 8 * n.bytes) - 1));
    }
    FrameImage rows_of_first;
    rows_of_first.width = whole.width;
    rows_of_first.height = whole.height;
    rows_of_first.maxval = whole.maxval;
    std::string error;
    EXPECT_TRUE(frame_image_allocate(rows_of_first, error)) << error;
    const size_t row = size_t(whole.width) * 3;
    for (size_t y = 0; y < size_t(whole.height); ++y)
      std::copy_n(whole.samples.data() + y % rows * row, row, rows_of_first.samples.data() + y * row);
    write_file(path, std::string(shared.begin(), shared.end()));
    const unsigned long long before = bytes_read();
    check("strips sharing one stream", true, true, &rows_of_first);
    // A JPEG strip's lines can use 64 KiB more, for its tables.
    const bool jpeg = compression < end && layout::get(bytes, {compression + 8, 2, o}) == 7;
    EXPECT_LT(bytes_read() - before, (strips + 1) << (jpeg ? 17 : 14)) << path << ": strips sharing one stream";
    return skipped;
  }

  // Headers claiming a larger picture than the data holds (beyond what a
  // row's or a block's padding could hold); each stream cut short at every
  // byte with the next data following, and where bytes missing anywhere
  // can be told, less a byte at every place; streams padded, one and all;
  // zlib streams running on past their lines. The reads skipped.
  template <typename Damaged>
  static long damage(const std::string& ext, const layout::Bytes& bytes, const layout::Layout& l,
                     const FrameImage& whole, Damaged damaged) {
    const size_t w = whole.width, h = whole.height;
    for (const auto& [dw, dh] : {std::pair<size_t, size_t>{16, 0}, {0, 16}, {1000 - w, 1000 - h}})
      damaged(layout::resized(bytes, l, dw, dh), "header of " + std::to_string(w + dw) + "x" + std::to_string(h + dh),
              false, l.sizes_told);
    long skipped = 0;
    layout::Bytes all = bytes;
    for (size_t i = l.streams.size(); i-- > 0;) {
      const layout::Stream& s = l.streams[i];
      const layout::Bytes data(bytes.begin() + s.begin, bytes.begin() + s.end);
      // Each damage of the stream; one that ends it where no reader can
      // tell is skipped.
      const auto relaid = [&](const layout::Bytes& d, const std::string& what, bool must_read, bool told) {
        if (s.begin + d.size() == l.untold_end)
          ++skipped;
        else
          damaged(relay(bytes, l, s, d), "stream " + std::to_string(i) + what, must_read, told);
      };
      for (size_t at = 0; at < data.size(); ++at) {
        layout::Bytes less = data;
        less.erase(less.begin() + at);
        if (l.checked) relaid(less, " less byte " + std::to_string(at), false, true);
        // A run-length stream that still ends as its format says cannot be told.
        if (l.runs) relaid(less, " less byte " + std::to_string(at), false, !layout::runs_end(l, less));
        relaid(layout::Bytes(data.begin(), data.begin() + at), " cut at " + std::to_string(at), false, l.cuts_told);
      }
      for (size_t extra : {1, 300, 70000})
        for (unsigned char fill : {0x00, 0xA5})
          if (l.zlib) relaid(layout::run_on(data, extra, fill), " runs on", true, true);
      if (!s.ends) continue;
      layout::Bytes padded = data;
      padded.resize(data.size() + 7, 0);
      relaid(padded, " padded", l.padding_reads, true);
      // Streams from the last, so the ones before stay where they are.
      if (all.empty()) continue;
      const layout::Layout now = layout::layout_of(ext, all);
      all = relay(all, now, now.streams[i], padded);
    }
    if (!l.streams.empty()) damaged(all, "every stream padded", l.padding_reads, true);
    return skipped;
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

TEST(CutSweep, EveryDamagedFileFailsWithALineOrReadsWhole) {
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
  std::printf("cut sweep: %d files, %ld reads, %ld wrong:%s; %ld skipped that no reader can tell from whole files\n",
              sweep.files, sweep.reads, wrong, summary.c_str(), sweep.skipped);
  EXPECT_EQ(wrong, 0);
}

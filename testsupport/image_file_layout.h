#ifndef TEST_IMAGE_FILE_LAYOUT_H
#define TEST_IMAGE_FILE_LAYOUT_H

// Where a whole image file of each format the renderer reads keeps its
// picture's size and its counted streams (TIFF strips, PNG chunks, GIF
// sub-blocks, JPEG scans, SGI rows, RLA channels, Symbolics arrays, a Sun
// raster's data), and a stream laid out again with other bytes: its counts
// and every file offset after it follow, as a writer would have written
// them. For the tests that damage files as writers and tools do.

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace layout {

typedef std::vector<unsigned char> Bytes;

// A number in a file: its place, its bytes and their order, 'L'ittle- or
// 'B'ig-endian, 'S' the Symbolics dumps' two little-endian words high one
// first, 'T' decimal text.
struct Number {
  size_t at;
  int bytes;
  char order;
};

inline int shift_of(const Number& n, int i) {
  return n.order == 'L' ? 8 * i : n.order == 'B' ? 8 * (n.bytes - 1 - i) : 8 * (i ^ 2);
}

inline size_t get(const Bytes& b, const Number& n) {
  size_t v = 0;
  for (int i = 0; i < n.bytes && n.at + n.bytes <= b.size(); ++i)
    v = n.order == 'T' ? v * 10 + (b[n.at + i] - '0') : v | size_t(b[n.at + i]) << shift_of(n, i);
  return v;
}

// False when v does not fit; text takes the digits it needs.
inline bool put(Bytes& b, const Number& n, size_t v) {
  if (n.order == 'T') {
    const std::string digits = std::to_string(v);
    b.erase(b.begin() + n.at, b.begin() + n.at + n.bytes);
    b.insert(b.begin() + n.at, digits.begin(), digits.end());
    return true;
  }
  if (n.bytes < 8 && v >> 8 * n.bytes) return false;
  for (int i = 0; i < n.bytes; ++i) b[n.at + i] = static_cast<unsigned char>(v >> shift_of(n, i));
  return true;
}

struct Stream {
  size_t begin, end;
  std::vector<Number> counts;  // its length, less a constant
  bool ends;                   // the last piece of a coded stream: bytes after it are padding
};

struct Layout {
  std::vector<Number> widths, heights;  // each the size plus a constant
  std::vector<Stream> streams;
  std::vector<Number> pointers;  // file offsets
  bool padding_reads = false;    // padding after a stream's end is read as the peers read it
  bool checked = false;          // bytes missing anywhere in a stream can be told: plain or checksummed
  bool zlib = false;             // each stream one zlib stream
  // A stream cut short, or a header claiming more than the data, can be
  // told from a whole file; not an arithmetic-coded JPEG's, which decodes
  // from the zeros its coder feeds itself past the data without a word,
  // nor a Group 4 fax strip's width: a line's last change is coded against
  // the end of the line above, which a wider line moves along.
  bool cuts_told = true, sizes_told = true;
  bool chunks = false;  // PNG chunks, each with its checksum
  // Run-length streams, whose own end bytes missing inside can break: 'S'
  // SGI rows, 'T' Targa packets; the values each codes, the bytes of an
  // SGI unit or a Targa pixel.
  char runs = 0;
  size_t run_values = 0, run_unit = 1;
  size_t strip_rows = 0;  // TIFF: the rows of a strip
  // Where a stream's data ending, its count saying so, reads as another
  // whole file, 0 for nowhere: a Sun raster of padded lines left exactly
  // its unpadded length reads as an unpadded one, lines shifted; a single
  // uncompressed TIFF strip's count of 0 is a writer's "unknown", which
  // reaches the file's end.
  size_t untold_end = 0;
};

inline void tiff_layout(const Bytes& b, Layout& l) {
  static const int type_bytes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  const char o = b[0] == 'I' ? 'L' : 'B';
  const size_t ifd = get(b, {4, 4, o}), entries = get(b, {ifd, 2, o});
  l.pointers = {{4, 4, o}, {ifd + 2 + 12 * entries, 4, o}};
  std::vector<Number> offsets, counts;
  for (size_t e = ifd + 2; e < ifd + 2 + 12 * entries && e + 12 <= b.size(); e += 12) {
    const size_t tag = get(b, {e, 2, o}), type = get(b, {e + 2, 2, o}), count = get(b, {e + 4, 4, o});
    const int bytes = type_bytes[type < 13 ? type : 1];
    const size_t at = count * bytes <= 4 ? e + 8 : get(b, {e + 8, 4, o});
    if (count * bytes > 4) l.pointers.push_back({e + 8, 4, o});
    std::vector<Number>* into = tag == 256 ? &l.widths : tag == 257 ? &l.heights : tag == 273 ? &offsets : &counts;
    for (size_t k = 0; k < count && (tag == 256 || tag == 257 || tag == 273 || tag == 279); ++k)
      into->push_back({at + k * bytes, bytes, o});
    if (tag == 278) l.strip_rows = get(b, {at, bytes, o});
    if (tag == 259) {
      const size_t compression = get(b, {at, bytes, o});
      l.zlib = compression == 8 || compression == 32946;
      l.checked = l.zlib || compression == 1;
      l.sizes_told = compression != 4;
    }
  }
  for (size_t k = 0; k < offsets.size() && k < counts.size(); ++k) {
    const size_t begin = get(b, offsets[k]);
    l.streams.push_back({begin, begin + get(b, counts[k]), {counts[k]}, true});
    l.pointers.push_back(offsets[k]);
  }
  l.padding_reads = true;
  if (l.streams.size() == 1 && l.checked && !l.zlib) l.untold_end = l.streams[0].begin;
}

// The end of a Sun raster's data with its lines unpadded, when they are
// padded (to 16 bits); run-length data decoded to find it.
inline void sun_layout(const Bytes& b, Layout& l) {
  const auto word = [&b](size_t i) { return get(b, {4 * i, 4, 'B'}); };
  l.widths = {{4, 4, 'B'}};
  l.heights = {{8, 4, 'B'}};
  l.streams.push_back({32 + word(7), b.size(), {{16, 4, 'B'}}, false});
  l.checked = word(5) != 2;
  const size_t line = (word(1) * word(3) + 7) / 8, unpadded = line * word(2);
  size_t at = 32 + word(7), made = 0;
  // 0x80 0 is one 0x80, 0x80 n v is n + 1 of v.
  while (made < unpadded && at < b.size()) {
    const bool run = !l.checked && b[at] == 0x80 && at + 1 < b.size();
    made += run && b[at + 1] ? b[at + 1] + 1 : 1;
    at += !run ? 1 : b[at + 1] ? 3 : 2;
  }
  if (line % 2 && made == unpadded) l.untold_end = at;
}

inline void png_layout(const Bytes& b, Layout& l) {
  l.widths = {{16, 4, 'B'}};
  l.heights = {{20, 4, 'B'}};
  for (size_t at = 8; at + 12 <= b.size(); at += 12 + get(b, {at, 4, 'B'}))
    if (std::memcmp(&b[at + 4], "IDAT", 4) == 0)
      l.streams.push_back({at + 8, at + 8 + get(b, {at, 4, 'B'}), {{at, 4, 'B'}}, false});
  l.streams.back().ends = l.padding_reads = l.checked = l.chunks = true;
  l.zlib = l.streams.size() == 1;
}

// The bytes of the colour table a GIF flag byte announces.
inline size_t gif_table(unsigned char flags) { return flags & 0x80 ? size_t(3) << ((flags & 7) + 1) : 0; }

inline void gif_layout(const Bytes& b, Layout& l) {
  size_t at = 13 + gif_table(b[10]);
  while (at < b.size() && b[at] == '!') {
    at += 2;
    while (at < b.size() && b[at]) at += 1 + b[at];
    ++at;  // past the extension's terminator
  }
  l.widths = {{at + 5, 2, 'L'}};
  l.heights = {{at + 7, 2, 'L'}};
  // The code stream runs on across its sub-blocks: only the last one ends,
  // bytes missing from one before would be bits missing inside the codes.
  at += 11 + gif_table(b[at + 9]);
  while (at < b.size() && b[at] && b[at + 1 + b[at]]) at += 1 + b[at];
  l.streams.push_back({at + 1, at + 1 + b[at], {{at, 1, 'L'}}, true});
  l.padding_reads = true;
}

// A scan's entropy-coded data runs to the first marker other than a
// restart marker.
inline void jpeg_layout(const Bytes& b, Layout& l) {
  for (size_t at = 2; at + 4 <= b.size() && b[at] == 0xFF;) {
    const int marker = b[at + 1];
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      l.widths = {{at + 7, 2, 'B'}};
      l.heights = {{at + 5, 2, 'B'}};
      l.cuts_told = l.sizes_told = marker < 0xC8;
    }
    at += 2 + get(b, {at + 2, 2, 'B'});
    if (marker != 0xDA) continue;
    size_t end = at;
    while (end + 1 < b.size() && !(b[end] == 0xFF && b[end + 1] && (b[end + 1] & 0xF8) != 0xD0)) ++end;
    l.streams.push_back({at, end, {}, true});
    at = end;
  }
}

inline void sgi_layout(const Bytes& b, Layout& l) {
  l.widths = {{6, 2, 'B'}};
  l.heights = {{8, 2, 'B'}};
  const size_t rows = b[2] == 1 ? get(b, {8, 2, 'B'}) * std::max<size_t>(1, get(b, {10, 2, 'B'})) : 0;
  for (size_t i = 0; i < rows; ++i) {
    const Number start{512 + 4 * i, 4, 'B'}, length{512 + 4 * (rows + i), 4, 'B'};
    l.streams.push_back({get(b, start), get(b, start) + get(b, length), {length}, true});
    l.pointers.push_back(start);
  }
  l.padding_reads = true;
  l.runs = rows ? 'S' : 0;
  l.run_values = get(b, {6, 2, 'B'});
  l.run_unit = b[3];
}

// The pixels, after the ID and the colour map, up to a TGA 2.0 footer (the
// peers' point to no areas) or the file's end.
inline void targa_layout(const Bytes& b, Layout& l) {
  const bool footer = b.size() > 44 && std::memcmp(&b[b.size() - 18], "TRUEVISION-XFILE.", 18) == 0;
  l.streams.push_back({18 + b[0] + (b[1] ? get(b, {5, 2, 'L'}) * ((b[7] + 7) / 8) : 0), b.size() - 26 * footer, {}, false});
  l.checked = b[2] < 8;
  l.runs = l.checked ? 0 : 'T';
  l.run_values = get(b, {12, 2, 'L'}) * get(b, {14, 2, 'L'});
  l.run_unit = (b[16] + 7) / 8;
}

// Whether run-length stream d ends as its format says: SGI packets give
// exactly the row's values, then a count of 0 (a header is the low byte of
// a big-endian unit, 0x80 for literal values; for a run, in Targa); Targa
// packets reach the last pixel, none past it.
inline bool runs_end(const Layout& l, const Bytes& d) {
  const bool sgi = l.runs == 'S';
  const size_t unit = l.run_unit, header = sgi ? unit : 1;
  size_t at = 0, made = 0;
  for (; at + header <= d.size() && made < l.run_values + sgi; at += header) {
    const unsigned h = d[at + header - 1], count = (h & 0x7F) + !sgi;
    if (count == 0) return made == l.run_values;
    made += count;
    at += (h & 0x80) == (sgi ? 0 : 0x80) ? unit : count * unit;
  }
  return !sgi && made == l.run_values && at <= d.size();
}

inline void rla_layout(const Bytes& b, Layout& l) {
  l.widths = {{2, 2, 'B'}, {10, 2, 'B'}};
  l.heights = {{6, 2, 'B'}, {14, 2, 'B'}};
  for (size_t row = 0; row <= get(b, {14, 2, 'B'}) - get(b, {12, 2, 'B'}); ++row) {
    l.pointers.push_back({740 + 4 * row, 4, 'B'});
    for (size_t c = 0, at = get(b, l.pointers.back()); c < 4; ++c, at += 2 + get(b, {at, 2, 'B'}))
      l.streams.push_back({at + 2, at + 2 + get(b, {at, 2, 'B'}), {{at, 2, 'B'}}, true});
  }
}

inline void symbolics_layout(const Bytes& b, Layout& l) {
  for (size_t at = 0; at + 32 <= b.size(); at += 4 + get(b, {at, 4, 'S'}))
    if (get(b, {at + 4, 4, 'S'}) == 1) {
      l.widths.push_back({at + 24, 4, 'S'});
      l.heights.push_back({at + 28, 4, 'S'});
      l.streams.push_back({at + 32, at + 4 + get(b, {at, 4, 'S'}), {{at, 4, 'S'}}, true});
    }
}

// The header's "P6 width height maxval" of a binary PPM file.
inline void ppm_layout(const Bytes& b, Layout& l) {
  size_t at = 2;
  for (std::vector<Number>* field : {&l.widths, &l.heights}) {
    while (!std::isdigit(b[at])) ++at;
    size_t digits = 0;
    while (std::isdigit(b[at + digits])) ++digits;
    field->push_back({at, int(digits), 'T'});
    at += digits;
  }
}

inline Layout layout_of(const std::string& ext, const Bytes& b) {
  Layout l;
  const auto sizes = [&l](std::vector<Number> widths, std::vector<Number> heights) {
    l.widths = widths;
    l.heights = heights;
  };
  if (ext == ".tif" || ext == ".tq4") tiff_layout(b, l);
  // The own variant's reader holds strips to exactly the picture's bytes.
  if (ext == ".tq4") l.padding_reads = false;
  if (ext == ".png") png_layout(b, l);
  if (ext == ".gif") gif_layout(b, l);
  if (ext == ".jpg") jpeg_layout(b, l);
  if (ext == ".sgi" || ext == ".rgb") sgi_layout(b, l);
  if (ext == ".rla") rla_layout(b, l);
  if (ext == ".dump") symbolics_layout(b, l);
  if (ext == ".ppm") ppm_layout(b, l);
  if (ext == ".ras") sun_layout(b, l);
  if (ext == ".tga") targa_layout(b, l);
  if (ext == ".tga") sizes({{12, 2, 'L'}}, {{14, 2, 'L'}});
  if (ext == ".als") sizes({{0, 2, 'B'}}, {{2, 2, 'B'}});
  if (ext == ".r") sizes({{42, 2, 'L'}}, {{44, 2, 'L'}});
  if (ext == ".pic") sizes({{92, 2, 'B'}}, {{94, 2, 'B'}});
  if (ext == ".pxr") sizes({{418, 2, 'L'}, {422, 2, 'L'}}, {{416, 2, 'L'}, {420, 2, 'L'}});
  for (size_t c = 0; ext == ".cin" && c < b[193]; ++c) {
    l.widths.push_back({200 + 28 * c, 4, 'B'});
    l.heights.push_back({204 + 28 * c, 4, 'B'});
  }
  return l;
}

inline void make_checksums(Bytes& b, const Layout& l) {
  for (size_t at = 8, length; l.chunks && at + 12 <= b.size(); at += 12 + length) {
    length = get(b, {at, 4, 'B'});
    if (at + 12 + length > b.size()) break;
    put(b, {at + 8 + length, 4, 'B'}, crc32(0, &b[at + 4], unsigned(length + 4)));
  }
}

// The file whose header claims a picture grown by dw x dh; empty when a
// field cannot hold it.
inline Bytes resized(const Bytes& b, const Layout& l, size_t dw, size_t dh) {
  std::vector<std::pair<Number, size_t>> fields;
  for (const Number& n : l.widths) fields.push_back({n, dw});
  for (const Number& n : l.heights) fields.push_back({n, dh});
  // Text from the end, so that the digits it takes move nothing yet to come.
  std::sort(fields.begin(), fields.end(), [](const auto& x, const auto& y) { return x.first.at > y.first.at; });
  Bytes out = b;
  for (const auto& [n, grown] : fields)
    if (!put(out, n, get(b, n) + grown)) return {};
  make_checksums(out, l);
  return out;
}

// The file with stream s's bytes replaced by `data`: its counts changed by
// as much as its length, offsets past it moved with what they point at,
// PNG checksums made again. Empty when a count cannot hold its new value.
inline Bytes relay(const Bytes& b, const Layout& l, const Stream& s, const Bytes& data) {
  Bytes out(b.begin(), b.begin() + s.begin);
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), b.begin() + s.end, b.end());
  const size_t grown = data.size() - (s.end - s.begin);  // modulo 2^64
  const auto moved = [&](size_t at) { return at >= s.end ? at + grown : at; };
  for (const Number& n : l.pointers) put(out, {moved(n.at), n.bytes, n.order}, moved(get(b, n)));
  for (const Number& n : s.counts)
    if (!put(out, {moved(n.at), n.bytes, n.order}, get(b, n) + grown)) return {};
  make_checksums(out, l);
  return out;
}

// A zlib stream that inflates to what `z` inflates to and `extra` bytes
// of `fill` after it: a stream that runs on past its lines.
inline Bytes run_on(const Bytes& z, size_t extra, unsigned char fill) {
  z_stream in{};
  Bytes plain(1 << 16);
  inflateInit(&in);
  in.next_in = const_cast<unsigned char*>(z.data());
  in.avail_in = unsigned(z.size());
  for (int status = Z_OK; status == Z_OK;) {
    if (in.total_out == plain.size()) plain.resize(2 * plain.size());
    in.next_out = plain.data() + in.total_out;
    in.avail_out = unsigned(plain.size() - in.total_out);
    status = inflate(&in, Z_NO_FLUSH);
  }
  plain.resize(in.total_out);
  inflateEnd(&in);
  plain.resize(plain.size() + extra, fill);
  uLongf size = compressBound(uLong(plain.size()));
  Bytes out(size);
  compress(out.data(), &size, plain.data(), uLong(plain.size()));
  out.resize(size);
  return out;
}

}  // namespace layout

#endif

// What a strip's bytes can hold. libtiff replaces the StripByteCounts of
// an uncompressed file of several strips with its own estimate when the
// first two differ, and takes every strip as full then: a strip short of
// its lines would read its last ones from the next strip's bytes. The
// counts are read here as the file stores them, and the strips held to
// them. A strip reads no more of its count than its lines can use, so
// strips that share one stream, or whose stream runs on, cost what their
// lines cost. The strip buffer is sized by what each strip's coded bytes
// can decode to, so that a small file claiming a large picture takes no
// more memory than its data could fill.
#include "imgio_tiff_strips.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "imgio_messages.h"
#include "q4_memory.h"

namespace {

// The unsigned integer of n bytes at b, in the file's byte order.
uint64_t file_integer(const uint8_t* b, size_t n, bool big_endian) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint64_t(b[big_endian ? n - 1 - i : i]) << (8 * i);
  return v;
}

// A directory entry: its type, its count, and where its values lie.
struct Entry {
  uint64_t type;
  uint64_t count;
  uint64_t values_at;
};

// The bytes of one value of a SHORT, LONG or LONG8 entry; 0 for others.
size_t value_size(uint64_t type) {
  switch (type) {
    case TIFF_SHORT: return 2;
    case TIFF_LONG: return 4;
    case TIFF_LONG8: return 8;
    default: return 0;
  }
}

// The first entry of tag in the current directory; false when it holds none
// or cannot be read. Entries should come in tag order; libtiff reads a
// directory whose tags do not, with a warning, and so does this.
bool find_entry(TIFF* tif, uint64_t tag, Entry* entry) {
  const int fd = TIFFFileno(tif);
  const bool big = TIFFIsBigTIFF(tif) != 0;
  const bool msb = TIFFIsBigEndian(tif) != 0;
  const size_t count_size = big ? 8 : 2, entry_size = big ? 20 : 12, field_size = big ? 8 : 4;
  uint64_t at = TIFFCurrentDirOffset(tif);
  uint8_t b[20];
  if (!tiff_read_at(fd, b, count_size, at)) return false;
  const uint64_t entries = file_integer(b, count_size, msb);
  at += count_size;
  for (uint64_t i = 0; i < entries; ++i, at += entry_size) {
    if (!tiff_read_at(fd, b, entry_size, at)) return false;
    if (file_integer(b, 2, msb) != tag) continue;
    entry->type = file_integer(b + 2, 2, msb);
    entry->count = file_integer(b + 4, count_size == 8 ? 8 : 4, msb);
    const uint64_t field_at = at + entry_size - field_size;
    // Values that fit the entry's last field lie in it; others where it points.
    const size_t size = value_size(entry->type);
    const bool inline_values = size != 0 && entry->count <= field_size / size;
    entry->values_at = inline_values ? field_at : file_integer(b + entry_size - field_size, field_size, msb);
    return true;
  }
  return false;
}

// Saturating, for bounds of sizes any file may claim.
uint64_t times(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// The most coded bytes of a strip can decode to, in bytes; for coders
// without a bound worth the name (JPEG, LZMA, ZSTD and the other
// arithmetic or dictionary coders of large windows), what a deflate stream
// of as many bytes could give, with *bounded false.
uint64_t decoded_bound(const TiffRecord& t, uint64_t coded, bool* bounded) {
  *bounded = true;
  switch (t.compression) {
    case COMPRESSION_NONE: return coded;
    // A header byte and a byte repeated at most 128 times.
    case COMPRESSION_PACKBITS: return coded / 2 * 128;
    case COMPRESSION_LZW: {
      // Codes of 9 bits at the least; the kth code since a clear gives at
      // most k bytes, and no code more than the longest entry the table
      // can hold.
      const uint64_t codes = times(coded, 8) / 9 + 1, longest = 8192;
      const uint64_t rising = std::min(codes, longest);
      return rising * (rising + 1) / 2 + times(codes - rising, longest);
    }
    // A NeXT line takes five coded bytes at the least (a span of none, the
    // rest white), or its own bytes and one, or a byte for each 63 pixels.
    case COMPRESSION_NEXT:
      return times(coded / std::min({uint64_t(5), uint64_t(t.scanline_size) + 1, (uint64_t(t.width) + 62) / 63}),
                   uint64_t(t.scanline_size));
    // At most 63 pixels of 4 bits a byte.
    case COMPRESSION_THUNDERSCAN: return times(coded, 32);
    // A match of at most 258 bytes costs two bits; libtiff's libdeflate
    // decoder takes up to eight bytes past the data as zeros. PixarLog
    // inflates two bytes for each sample it gives.
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PIXARLOG: return times(coded + 8, 1032);
    default:
      // Every fax line takes a bit at the least, past the data too.
      if (tiff_fax_coded(t.compression)) return times(times(coded + 8, 8), uint64_t(t.scanline_size));
      *bounded = false;
      return times(coded + 8, 1032);
  }
}

// The most coded bytes rows lines of `lines` bytes can take, whatever coder
// a writer used: eight a byte (a fax coder's worst pixels cost about seven
// bits each, JPEG's coefficients with their stuffed bytes less), eight a
// line for line ends and fill, and room for the headers and tables a JPEG
// strip may carry.
uint64_t usable_bytes(const TiffRecord& t, uint64_t lines, uint64_t rows) {
  if (t.compression == COMPRESSION_NONE) return lines;
  const bool jpeg = t.compression == COMPRESSION_JPEG || t.compression == COMPRESSION_OJPEG;
  return times(lines, 8) + times(rows, 8) + (jpeg ? 1 << 16 : 1 << 10);
}

}  // namespace

bool tiff_read_at(int fd, uint8_t* into, uint64_t length, uint64_t offset) {
  uint64_t got = 0;
  while (got < length) {
    const ssize_t n = pread(fd, into + got, static_cast<size_t>(length - got), static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<uint64_t>(n);
  }
  return true;
}

bool tiff_fax_coded(uint16_t compression) {
  return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTRLEW ||
         compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
}

int tiff_stored_photometric(TIFF* tif) {
  Entry entry;
  uint8_t b[2];
  if (!find_entry(tif, TIFFTAG_PHOTOMETRIC, &entry) || entry.type != TIFF_SHORT ||
      !tiff_read_at(TIFFFileno(tif), b, 2, entry.values_at))
    return -1;
  return static_cast<int>(file_integer(b, 2, TIFFIsBigEndian(tif) != 0));
}

bool tiff_read_stored_counts(TiffRecord* t) {
  Entry entry;
  if (!find_entry(t->tif, TIFFTAG_STRIPBYTECOUNTS, &entry)) return true;
  const size_t size = value_size(entry.type);
  const uint64_t number = TIFFNumberOfStrips(t->tif);
  t->stored_count_number = static_cast<uint32_t>(std::min<uint64_t>(entry.count, UINT32_MAX));
  // Counts of another number than the strips', as when RowsPerStrip is
  // missing and libtiff takes the picture as one strip, are left to libtiff;
  // so are counts the file does not hold (room only for what it holds).
  if (size == 0 || entry.count != number || entry.values_at > t->file_size ||
      number * size > t->file_size - entry.values_at)
    return true;
  if (number * 8 > UINT_MAX) {
    messprintf(IMSSYS_FATAL, "TIFF: No space for the strip byte counts.\n");
    return false;
  }
  uint64_t* counts = static_cast<uint64_t*>(q4_malloc_c(static_cast<unsigned>(number * 8), __FILE__, __LINE__));
  if (!counts) {
    messprintf(IMSSYS_FATAL, "TIFF: No space for the strip byte counts.\n");
    return false;
  }
  uint8_t* raw = reinterpret_cast<uint8_t*>(counts);
  if (!tiff_read_at(t->fd, raw, number * size, entry.values_at)) {
    q4_free_c(counts, __FILE__, __LINE__);
    return true;
  }
  // Widened in place from the last: value i lies at i * size, at or before
  // where its count goes.
  const bool msb = TIFFIsBigEndian(t->tif) != 0;
  for (uint64_t i = number; i-- > 0;) counts[i] = file_integer(raw + i * size, size, msb);
  t->stored_counts = counts;
  return true;
}

uint64_t tiff_strip_count(const TiffRecord* t, uint32_t number) {
  if (t->compression != COMPRESSION_NONE) return TIFFGetStrileByteCount(t->tif, number);
  // Without counts (libtiff ignores a tag of none) a strip is held to the file.
  if (t->stored_count_number == 0) return kTiffUnknownCount;
  if (!t->stored_counts) return TIFFGetStrileByteCount(t->tif, number);
  const uint64_t count = t->stored_counts[number];
  // A single strip's count of 0 is a writer's "unknown", as libtiff takes it.
  return count == 0 && TIFFNumberOfStrips(t->tif) == 1 ? kTiffUnknownCount : count;
}

int64_t tiff_strip_rows(const TiffRecord* t, uint32_t number) {
  const uint64_t per_plane = (uint64_t(t->height) + t->rows_per_strip - 1) / t->rows_per_strip;
  const uint64_t first = number % per_plane * t->rows_per_strip;
  return static_cast<int64_t>(std::min<uint64_t>(t->rows_per_strip, t->height - first));
}

bool tiff_strip_span(const TiffRecord* t, uint32_t number, uint64_t& offset, uint64_t& length) {
  int error = 0;
  offset = TIFFGetStrileOffsetWithErr(t->tif, number, &error);
  if (error || offset > t->file_size) return false;
  const uint64_t rows = uint64_t(tiff_strip_rows(t, number));
  const uint64_t usable = usable_bytes(*t, rows * uint64_t(t->scanline_size), rows);
  length = std::min({tiff_strip_count(t, number), t->file_size - offset, usable});
  return true;
}

bool tiff_hold(uint8_t** block, int64_t* capacity, int64_t bytes) {
  if (bytes <= *capacity) return true;
  if (*block) q4_free_c(*block, __FILE__, __LINE__);
  *block = bytes > UINT_MAX ? nullptr
                            : static_cast<uint8_t*>(q4_malloc_c(static_cast<unsigned>(bytes), __FILE__, __LINE__));
  *capacity = *block ? bytes : 0;
  return *block != nullptr;
}

bool tiff_coded_bytes(TiffRecord* t, uint32_t number, uint64_t room_after, uint64_t& length) {
  uint64_t offset = 0;
  return tiff_strip_span(t, number, offset, length) &&
         tiff_hold(&t->window, &t->window_capacity, static_cast<int64_t>(length + room_after)) &&
         tiff_read_at(t->fd, t->window, length, offset);
}

int64_t tiff_strip_capacity(const TiffRecord* t, uint32_t number, bool* bounded) {
  uint64_t offset = 0, length = 0;
  if (!tiff_strip_span(t, number, offset, length)) length = 0;
  bool own = true;
  const uint64_t bound = decoded_bound(*t, length, &own);
  if (bounded) *bounded = own;
  const uint64_t size = uint64_t(t->scanline_size);
  const uint64_t lines = bound / size + (bound % size != 0);
  return static_cast<int64_t>(std::min<uint64_t>(std::max<uint64_t>(lines, 1), tiff_strip_rows(t, number)) * size);
}

// Deflate strips read and checked against the zlib stream they hold.
// libtiff decodes a strip whose byte count stops inside the stream's last
// bytes as though the missing ones were zeros and, when that yields as many
// bytes as the strip holds, reports success with the last pixels wrong; the
// Adler-32 that ends the stream tells them apart. The coded bytes are read
// here and handed to libtiff's decoder, so that the trailer comes with them
// at no cost. A strip whose trailer is not the checksum of its lines is
// decoded again by zlib from its own bytes: it holds the lines zlib gets
// from them, whatever follows.
#include "imgio_tiff_deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "imgio_tiff_strips.h"
#include "q4_memory.h"

namespace {

// The first bytes of a zlib stream, as many as it holds up to size: zlib
// takes no byte the stream does not hold, and stops when size bytes are
// out, so a stream that runs on past a strip's lines, or that several
// strips share, costs what the strip's lines cost.
int64_t inflate_start(uint8_t* coded, uint64_t length, uint8_t* out, int64_t size) {
  z_stream stream;
  memset(&stream, 0, sizeof stream);
  if (inflateInit(&stream) != Z_OK) return 0;
  stream.next_in = coded;
  stream.avail_in = static_cast<uInt>(length);
  stream.next_out = out;
  stream.avail_out = static_cast<uInt>(size);
  inflate(&stream, Z_SYNC_FLUSH);
  inflateEnd(&stream);
  return size - stream.avail_out;
}

// How a strip's bytes were coded: 16-bit samples in the file's byte order,
// and, under a predictor, each sample less the one `back` bytes before it
// in its row (none without one).
struct Coding {
  bool swap;
  int64_t back;
};

Coding coding_of(const TiffRecord& t) {
  const int64_t pixel = (t.planes > 1 ? 1 : t.samples) * (t.bits / 8);
  return {t.bits == 16 && TIFFIsByteSwapped(t.tif), t.predicted ? pixel : t.scanline_size};
}

uint16_t swapped(uint16_t v) { return static_cast<uint16_t>(v << 8 | v >> 8); }

// The bytes of a strip as the coder took them, in t's check plane.
const uint8_t* as_coded(const TiffRecord& t, const uint8_t* decoded, int64_t size) {
  const Coding c = coding_of(t);
  if (!t.predicted && !c.swap) return decoded;
  const int64_t row = t.scanline_size;
  uint8_t* out = t.check_plane;
  for (int64_t start = 0; start < size; start += row) {
    const int64_t end = std::min(start + row, size);
    if (t.bits == 8) {
      for (int64_t i = start; i < end; ++i)
        out[i] = static_cast<uint8_t>(decoded[i] - (i - start >= c.back ? decoded[i - c.back] : 0));
      continue;
    }
    for (int64_t i = start; i + 1 < end; i += 2) {
      uint16_t v, before = 0;
      memcpy(&v, decoded + i, 2);
      if (i - start >= c.back) memcpy(&before, decoded + i - c.back, 2);
      v = static_cast<uint16_t>(v - before);
      if (c.swap) v = swapped(v);
      memcpy(out + i, &v, 2);
    }
  }
  return out;
}

// The whole rows of a strip's coded bytes decoded as libtiff decodes them,
// in place: 16-bit samples into the machine's order, then the predictor's
// sums.
void from_coded(const TiffRecord& t, uint8_t* bytes, int64_t size) {
  const Coding c = coding_of(t);
  const int64_t row = t.scanline_size;
  for (int64_t start = 0; start + row <= size && (t.predicted || c.swap); start += row) {
    if (t.bits == 8) {
      for (int64_t i = start + c.back; i < start + row; ++i) bytes[i] = static_cast<uint8_t>(bytes[i] + bytes[i - c.back]);
      continue;
    }
    for (int64_t i = start; i + 1 < start + row; i += 2) {
      uint16_t v, before = 0;
      memcpy(&v, bytes + i, 2);
      if (c.swap) v = swapped(v);
      if (i - start >= c.back) memcpy(&before, bytes + i - c.back, 2);
      v = static_cast<uint16_t>(v + before);
      memcpy(bytes + i, &v, 2);
    }
  }
}

// Room in the record's window for a strip's coded bytes.
bool make_room(TiffRecord* t, uint64_t length) {
  if (int64_t(length) <= t->window_capacity) return true;
  if (length > UINT_MAX) return false;
  if (t->window) q4_free_c(t->window, __FILE__, __LINE__);
  t->window = static_cast<uint8_t*>(q4_malloc_c(static_cast<unsigned>(length), __FILE__, __LINE__));
  t->window_capacity = t->window ? static_cast<int64_t>(length) : 0;
  return t->window != nullptr;
}

}  // namespace

bool tiff_coded_bytes(TiffRecord* t, uint32_t number, uint64_t room_after, uint64_t& length) {
  int error = 0;
  const uint64_t offset = TIFFGetStrileOffsetWithErr(t->tif, number, &error);
  length = TIFFGetStrileByteCountWithErr(t->tif, number, &error);
  return !error && offset <= t->file_size && length <= t->file_size - offset && make_room(t, length + room_after) &&
         tiff_read_at(t->fd, t->window, length, offset);
}

int64_t tiff_deflate_read(TiffRecord* t, uint32_t number, uint8_t* into, int64_t size) {
  uint64_t length = 0;
  // Two bytes of header and four of checksum at the least.
  if (!tiff_coded_bytes(t, number, 0, length) || length < 6 ||
      !TIFFReadFromUserBuffer(t->tif, number, t->window, static_cast<tmsize_t>(length), into, size))
    return 0;
  // libtiff decodes them in its bit order, and leaves them in the file's.
  if (t->reverse_bits) TIFFReverseBits(t->window, static_cast<tmsize_t>(length));
  const uint8_t* trailer = t->window + length - 4;
  const uint32_t stored = uint32_t(trailer[0]) << 24 | uint32_t(trailer[1]) << 16 | uint32_t(trailer[2]) << 8 | trailer[3];
  // libdeflate's sum runs several times as fast as zlib's, which would cost
  // as much as the decoding.
  if (libdeflate_adler32(1, as_coded(*t, into, size), static_cast<size_t>(size)) == stored) return size;
  // The stream runs on past the lines, other bytes follow it, or it was
  // cut: the lines are what zlib decodes from the strip's own bytes.
  // libtiff's decoder, which takes a stream running on as whole, also
  // leaves unwritten the last match or stored block that would overrun
  // them.
  const int64_t got = inflate_start(t->window, length, into, size);
  from_coded(*t, into, got);
  return got;
}

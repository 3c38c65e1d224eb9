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

template <typename T>
T sample_at(const uint8_t* row, int64_t i) {
  T v;
  memcpy(&v, row + i * int64_t(sizeof v), sizeof v);
  return v;
}

template <typename T, bool Swap>
void put_sample(uint8_t* row, int64_t i, T v) {
  if constexpr (Swap) v = static_cast<T>(v << 8 | v >> 8);
  memcpy(row + i * int64_t(sizeof v), &v, sizeof v);
}

// A row of samples as the coder took it: each less the one `back` samples
// before it (the first ones as they are), in the byte order Swap asks.
// Plain loops over whole rows, which the compiler widens.
template <typename T, bool Swap>
void difference(const uint8_t* in, uint8_t* out, int64_t samples, int64_t back) {
  const int64_t first = std::min(back, samples);
  for (int64_t i = 0; i < first; ++i) put_sample<T, Swap>(out, i, sample_at<T>(in, i));
  for (int64_t i = first; i < samples; ++i)
    put_sample<T, Swap>(out, i, static_cast<T>(sample_at<T>(in, i) - sample_at<T>(in, i - back)));
}

// The inverse, in place: the byte order Swap asks, then the sums.
template <typename T, bool Swap>
void sum(uint8_t* row, int64_t samples, int64_t back) {
  for (int64_t i = 0; i < samples; ++i) {
    const T v = sample_at<T>(row, i);
    put_sample<T, Swap>(row, i, v);
    if (i >= back) put_sample<T, false>(row, i, static_cast<T>(sample_at<T>(row, i) + sample_at<T>(row, i - back)));
  }
}

// How a strip's bytes were coded: how far back in its row a sample's
// predictor looks (the whole row without one), and whether its 16-bit
// samples are in the other byte order. Plain when neither applies.
struct Coding {
  int64_t row;
  int64_t back;
  bool swap;
  bool plain;
};

Coding coding_of(const TiffRecord& t) {
  const bool swap = t.bits == 16 && TIFFIsByteSwapped(t.tif);
  // libtiff refuses the predictor for samples narrower than a byte.
  const int64_t row = t.scanline_size / std::max(1, t.bits / 8);
  return {row, t.predicted ? (t.planes > 1 ? 1 : t.samples) : row, swap, !swap && (!t.predicted || t.bits < 8)};
}

// The bytes of a strip as the coder took them, in t's check plane.
const uint8_t* as_coded(const TiffRecord& t, const uint8_t* decoded, int64_t size) {
  const Coding c = coding_of(t);
  if (c.plain) return decoded;
  uint8_t* out = t.check_plane;
  for (int64_t at = 0; at + t.scanline_size <= size; at += t.scanline_size) {
    if (t.bits == 8)
      difference<uint8_t, false>(decoded + at, out + at, c.row, c.back);
    else if (c.swap)
      difference<uint16_t, true>(decoded + at, out + at, c.row, c.back);
    else
      difference<uint16_t, false>(decoded + at, out + at, c.row, c.back);
  }
  return out;
}

// The whole rows of a strip's coded bytes as libtiff decodes them, in place.
void from_coded(const TiffRecord& t, uint8_t* bytes, int64_t size) {
  const Coding c = coding_of(t);
  for (int64_t at = 0; !c.plain && at + t.scanline_size <= size; at += t.scanline_size) {
    if (t.bits == 8)
      sum<uint8_t, false>(bytes + at, c.row, c.back);
    else if (c.swap)
      sum<uint16_t, true>(bytes + at, c.row, c.back);
    else
      sum<uint16_t, false>(bytes + at, c.row, c.back);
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

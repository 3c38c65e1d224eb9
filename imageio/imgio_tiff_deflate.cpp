// Deflate strips read and checked against the zlib stream they hold.
// libtiff decodes a strip whose byte count stops inside the stream's last
// bytes as though the missing ones were zeros and, when that yields as many
// bytes as the strip holds, reports success with the last pixels wrong; the
// Adler-32 that ends the stream tells them apart. The coded bytes are read
// here and handed to libtiff's decoder, so that the trailer comes with them
// at no cost. A strip whose trailer is not the checksum of its lines, or
// whose count runs past what its lines can use, is decoded by zlib from
// its own bytes, read as zlib takes them, and followed a bounded way past
// them to its own checksum: it holds the lines zlib gets from them when the
// stream ends right or runs on further.
#include "imgio_tiff_deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "imgio_tiff_strips.h"

namespace {

// How far past a strip's lines its stream is followed to its checksum, in
// bytes it decodes to and in coded bytes.
const int64_t kFollowed = 1 << 16;

// The pieces in which a stream's coded bytes are read: the first, and the
// largest the doubling reaches.
const int64_t kFirstPiece = 1 << 12;
const int64_t kLargestPiece = 1 << 18;

// A strip's coded bytes for zlib, read from the file into the record's
// window a piece at a time, each twice the last, in the bit order it
// decodes: a stream is read no further than zlib takes it.
struct CodedPieces {
  TiffRecord* t;
  uint64_t at;
  uint64_t left;
  int64_t piece;

  // The next piece into the stream's input; false when none is left or the
  // file no longer holds it.
  bool next(z_stream& stream) {
    const int64_t n = static_cast<int64_t>(std::min<uint64_t>(piece, left));
    if (n == 0 || !tiff_hold(&t->window, &t->window_capacity, n) ||
        !tiff_read_at(t->fd, t->window, uint64_t(n), at))
      return false;
    if (t->reverse_bits) TIFFReverseBits(t->window, n);
    stream.next_in = t->window;
    stream.avail_in = static_cast<uInt>(n);
    at += uint64_t(n);
    left -= uint64_t(n);
    piece = std::min(piece * 2, kLargestPiece);
    return true;
  }
};

// Inflates into the n bytes at out until they are full or the stream ends
// or breaks; Z_BUF_ERROR when the coded bytes run out first.
int inflate_into(z_stream& stream, CodedPieces& coded, uint8_t* out, size_t n) {
  stream.next_out = out;
  stream.avail_out = static_cast<uInt>(n);
  int status = Z_OK;
  while (status == Z_OK && stream.avail_out > 0) {
    if (stream.avail_in == 0 && !coded.next(stream)) return Z_BUF_ERROR;
    status = inflate(&stream, Z_SYNC_FLUSH);
  }
  return status;
}

// The first bytes of a zlib stream, as many as it holds up to size: zlib
// takes no byte the stream does not hold. Past them the stream is followed
// to its end, where zlib checks its Adler-32, unless it runs on further
// than kFollowed: bytes missing inside a stream can still give every line,
// other ones, and decode on a while before they break it. A stream that
// runs on past that, or that several strips share, costs what the strip's
// lines cost and kFollowed more. 0 for a stream that breaks or whose count
// ends before it does (`whole`: coded holds all of it).
int64_t inflate_start(CodedPieces coded, bool whole, uint8_t* out, int64_t size) {
  z_stream stream;
  memset(&stream, 0, sizeof stream);
  if (inflateInit(&stream) != Z_OK) return 0;
  int status = inflate_into(stream, coded, out, static_cast<size_t>(size));
  int64_t got = size - stream.avail_out;
  uint8_t past[4096];
  for (int64_t left = kFollowed; got == size && status == Z_OK && left > 0; left -= sizeof past)
    status = inflate_into(stream, coded, past, sizeof past);
  if (got == size && (status == Z_DATA_ERROR || (status == Z_BUF_ERROR && whole))) got = 0;
  inflateEnd(&stream);
  return got;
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

// The bytes of a strip as the coder took them, in t's check plane; null
// when there is no room for them.
const uint8_t* as_coded(TiffRecord* t, const uint8_t* decoded, int64_t size) {
  const Coding c = coding_of(*t);
  if (c.plain) return decoded;
  if (!tiff_hold(&t->check_plane, &t->check_capacity, size)) return nullptr;
  uint8_t* out = t->check_plane;
  for (int64_t at = 0; at + t->scanline_size <= size; at += t->scanline_size) {
    if (t->bits == 8)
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

}  // namespace

int64_t tiff_deflate_read(TiffRecord* t, uint32_t number, uint8_t* into, int64_t size) {
  uint64_t offset = 0, length = 0;
  if (!tiff_strip_span(t, number, offset, length)) return 0;
  const uint64_t whole = std::min(TIFFGetStrileByteCount(t->tif, number), t->file_size - offset);
  if (length == whole) {
    // Two bytes of header and four of checksum at the least.
    if (!tiff_coded_bytes(t, number, 0, length) || length < 6 ||
        !TIFFReadFromUserBuffer(t->tif, number, t->window, static_cast<tmsize_t>(length), into, size))
      return 0;
    // libtiff decodes them in its bit order, and leaves them in the file's.
    if (t->reverse_bits) TIFFReverseBits(t->window, static_cast<tmsize_t>(length));
    const uint8_t* trailer = t->window + length - 4;
    const uint32_t stored =
        uint32_t(trailer[0]) << 24 | uint32_t(trailer[1]) << 16 | uint32_t(trailer[2]) << 8 | trailer[3];
    // libdeflate's sum runs several times as fast as zlib's, which would
    // cost as much as the decoding.
    const uint8_t* coded = as_coded(t, into, size);
    if (!coded) return -1;
    if (libdeflate_adler32(1, coded, static_cast<size_t>(size)) == stored) return size;
  }
  // The stream runs on past the lines, other bytes follow it, it was cut,
  // or its count runs past what the lines can use: the lines are what zlib
  // decodes from the strip's own bytes. libtiff's decoder, which takes a
  // stream running on as whole, also leaves unwritten the last match or
  // stored block that would overrun them.
  const uint64_t followed = std::min(whole, length + kFollowed);
  const int64_t got = inflate_start({t, offset, followed, kFirstPiece}, followed == whole, into, size);
  from_coded(*t, into, got);
  return got;
}

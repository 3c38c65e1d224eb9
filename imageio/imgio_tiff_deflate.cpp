// Deflate strips read and checked against the zlib stream they hold.
// libtiff decodes a strip whose byte count stops inside the stream's last
// bytes as though the missing ones were zeros and, when that yields as many
// bytes as the strip holds, reports success with the last pixels wrong; the
// Adler-32 that ends the stream tells them apart. The coded bytes are read
// here and handed to libtiff's decoder, so that the trailer comes with them
// at no cost.
#include "imgio_tiff_deflate.h"

#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "q4_memory.h"

namespace {

bool read_at(int fd, uint8_t* into, uint64_t length, uint64_t offset) {
  uint64_t got = 0;
  while (got < length) {
    const ssize_t n = pread(fd, into + got, static_cast<size_t>(length - got), static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<uint64_t>(n);
  }
  return true;
}

// The slow answer, for a strip whose trailer is not the checksum of what
// libtiff gave (its stream may run on past the strip's lines, or padding
// may follow it): inflated to its end, where zlib checks the checksum
// against all it made.
bool whole_stream(uint8_t* coded, uint64_t length) {
  z_stream stream;
  memset(&stream, 0, sizeof stream);
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = coded;
  stream.avail_in = static_cast<uInt>(length);
  uint8_t sink[1 << 14];
  int status;
  do {
    stream.next_out = sink;
    stream.avail_out = sizeof sink;
    status = inflate(&stream, Z_NO_FLUSH);
  } while (status == Z_OK);
  inflateEnd(&stream);
  return status == Z_STREAM_END;
}

// The bytes of a strip as the predictor's differencing left them for the
// coder: each sample less the one a pixel before it in its row, 16-bit
// samples in the file's byte order.
const uint8_t* differenced(const TiffRecord& t, const uint8_t* decoded, int64_t size) {
  const int64_t stride = t.planes > 1 ? 1 : t.samples;
  const int64_t row = t.scanline_size;
  uint8_t* out = t.check_plane;
  if (t.bits == 8) {
    for (int64_t start = 0; start < size; start += row)
      for (int64_t i = start; i < std::min(start + row, size); ++i)
        out[i] = static_cast<uint8_t>(decoded[i] - (i - start >= stride ? decoded[i - stride] : 0));
    return out;
  }
  const bool swap = TIFFIsByteSwapped(t.tif) != 0;
  for (int64_t start = 0; start < size; start += row)
    for (int64_t i = start; i + 1 < std::min(start + row, size); i += 2) {
      uint16_t v, before = 0;
      memcpy(&v, decoded + i, 2);
      if (i - start >= 2 * stride) memcpy(&before, decoded + i - 2 * stride, 2);
      v = static_cast<uint16_t>(v - before);
      if (swap) v = static_cast<uint16_t>(v << 8 | v >> 8);
      memcpy(out + i, &v, 2);
    }
  return out;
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
         read_at(t->fd, t->window, length, offset);
}

TiffStream tiff_deflate_read(TiffRecord* t, uint32_t number, uint8_t* into, int64_t size) {
  uint64_t length = 0;
  // Two bytes of header and four of checksum at the least.
  if (!tiff_coded_bytes(t, number, 0, length) || length < 6 ||
      !TIFFReadFromUserBuffer(t->tif, number, t->window, static_cast<tmsize_t>(length), into, size))
    return TiffStream::cut;
  // libtiff decodes them in its bit order, and leaves them in the file's.
  if (t->reverse_bits) TIFFReverseBits(t->window, static_cast<tmsize_t>(length));
  const uint8_t* trailer = t->window + length - 4;
  const uint32_t stored = uint32_t(trailer[0]) << 24 | uint32_t(trailer[1]) << 16 | uint32_t(trailer[2]) << 8 | trailer[3];
  const uint8_t* coded = t->predicted ? differenced(*t, into, size) : into;
  // libdeflate's sum runs several times as fast as zlib's, which would cost
  // as much as the decoding.
  if (libdeflate_adler32(1, coded, static_cast<size_t>(size)) == stored) return TiffStream::decoded_whole;
  return whole_stream(t->window, length) ? TiffStream::whole : TiffStream::cut;
}

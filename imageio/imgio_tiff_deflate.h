#ifndef IMGIO_TIFF_DEFLATE_H
#define IMGIO_TIFF_DEFLATE_H

// Deflate strips decoded by libtiff from their coded bytes, and checked
// against the zlib stream those hold.

#include <cstdint>

#include "imgio_tiff_record.h"

// Reads the coded bytes of strip number into t's window, with room for
// room_after bytes after them; length is their count. False when the file
// does not hold them or there is no room.
bool tiff_coded_bytes(TiffRecord* t, uint32_t number, uint64_t room_after, uint64_t& length);

enum class TiffStream {
  decoded_whole,  // its checksum is that of the size bytes decoded: every one came from the stream
  whole,          // it is whole, but its checksum covers other bytes too
  cut,            // it stops before its end, or its bytes cannot be read
};

// Decodes strip number into the size bytes at decoded (after any
// predictor) from its coded bytes, read into t's window, and checks its
// stream; cut too when the bytes cannot be read or libtiff fails them. For
// a predicted strip, t->check_plane holds one plane.
TiffStream tiff_deflate_read(TiffRecord* t, uint32_t number, uint8_t* decoded, int64_t size);

#endif

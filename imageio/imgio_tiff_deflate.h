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

// Decodes strip number into the size bytes at decoded (after any
// predictor) from its coded bytes, read into t's window, and checks them
// against its stream: the count of bytes at their start that came from the
// strip's own coded bytes, 0 when those cannot be read or libtiff fails
// them. t->check_plane holds one plane when a predictor differenced the
// strip or its 16-bit samples are in the other byte order.
int64_t tiff_deflate_read(TiffRecord* t, uint32_t number, uint8_t* decoded, int64_t size);

#endif

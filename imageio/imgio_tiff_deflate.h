#ifndef IMGIO_TIFF_DEFLATE_H
#define IMGIO_TIFF_DEFLATE_H

// Deflate strips decoded by libtiff from their coded bytes, and checked
// against the zlib stream those hold.

#include <cstdint>

#include "imgio_tiff_record.h"

// Decodes strip number into the size bytes at decoded (after any
// predictor) from its coded bytes, read into t's window, and checks them
// against its stream: the count of bytes at their start that came from the
// strip's own coded bytes, 0 when those cannot be read or libtiff fails
// them, -1 when there is no room to check them.
int64_t tiff_deflate_read(TiffRecord* t, uint32_t number, uint8_t* decoded, int64_t size);

#endif

#ifndef IMGIO_TIFF_DEFLATE_H
#define IMGIO_TIFF_DEFLATE_H

// The check of a deflate strip's zlib stream against what libtiff decoded.

#include <cstdint>

#include "imgio_tiff_record.h"

enum class TiffStream {
  decoded_whole,  // its checksum is that of the size bytes decoded: every one came from the stream
  whole,          // it is whole, but its checksum covers other bytes too
  cut,            // it stops before its end, or its bytes cannot be read
};

// Strip number's stream, decoded into the size bytes at decoded (after any
// predictor); for a predicted strip, t->check_plane holds one plane. The
// trailer is read through t's window.
TiffStream tiff_deflate_check(TiffRecord* t, uint32_t number, const uint8_t* decoded, int64_t size);

#endif

#ifndef IMGIO_TIFF_STRIPS_H
#define IMGIO_TIFF_STRIPS_H

// What a strip's bytes can hold: the values the file's directory stores
// where libtiff puts its own in their place, the byte count each strip is
// held to, and the most its coded bytes can decode to.

#include <tiffio.h>

#include <cstdint>

#include "imgio_tiff_record.h"

// Reads length bytes of the file at offset; false when it does not hold them.
bool tiff_read_at(int fd, uint8_t* into, uint64_t length, uint64_t offset);

// CCITT RLE, Group 3 or Group 4.
bool tiff_fax_coded(uint16_t compression);

// A strip whose byte count is not known: it is held to the file's end.
const uint64_t kTiffUnknownCount = UINT64_MAX;

// The PhotometricInterpretation the directory holds; -1 when it holds none
// or cannot be read. libtiff turns a palette file whose colour map it could
// not read into grey or RGB, with only a warning.
int tiff_stored_photometric(TIFF* tif);

// The StripByteCounts of an uncompressed file as the directory stores
// them, into t; false, with the message, when there is no room for them.
bool tiff_read_stored_counts(TiffRecord* t);

// The byte count strip number is held to: the stored one for uncompressed
// strips, libtiff's for coded ones (which its decoders read).
uint64_t tiff_strip_count(const TiffRecord* t, uint32_t number);

// The most the coded bytes of strip number can decode to, in whole lines of
// one plane and at most its rows_per_strip lines; never less than a line.
int64_t tiff_strip_capacity(const TiffRecord* t, uint32_t number);

#endif

#ifndef IMGIO_TIFF_STRIPS_H
#define IMGIO_TIFF_STRIPS_H

// What a strip's bytes can hold: the values the file's directory stores
// where libtiff puts its own in their place, the byte count each strip is
// held to, the coded bytes its lines can use, and the most those can
// decode to.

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

// The lines of one plane of strip number: fewer in the last strip.
int64_t tiff_strip_rows(const TiffRecord* t, uint32_t number);

// Where strip number's coded bytes lie, and how many of them its lines can
// use: its count held to the file and to what its coder can spend on its
// rows; past that a count holds other data (a stream that runs on, one that
// several strips share), which is never read. False when the file does not
// place the strip.
bool tiff_strip_span(const TiffRecord* t, uint32_t number, uint64_t& offset, uint64_t& length);

// Room for bytes in *block, of *capacity bytes: allocated anew, its bytes
// not kept, when it holds fewer. False when there is no room.
bool tiff_hold(uint8_t** block, int64_t* capacity, int64_t bytes);

// Reads the coded bytes of strip number its lines can use into t's window,
// with room for room_after bytes after them; length is their count. False
// when the file does not hold them or there is no room.
bool tiff_coded_bytes(TiffRecord* t, uint32_t number, uint64_t room_after, uint64_t& length);

// The bytes of one plane of strip number to decode first, in whole lines
// (never less than one) and at most its own: all that its coded bytes can
// decode to, or, for coders with no such bound, what a deflate stream of
// as many bytes could give. *bounded says which.
int64_t tiff_strip_capacity(const TiffRecord* t, uint32_t number, bool* bounded = nullptr);

#endif

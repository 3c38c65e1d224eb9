// The TIFF driver's record, closing, whole images, the header and its
// entry's operation record.
#include "imgio_tiff.h"

#include "imgio_messages.h"
#include "imgio_tiff_record.h"
#include "imgio_whole_lines.h"
#include "q4_memory.h"

// The entry points a handle calls through; the same table is handed to imgrunby in TiffGetCsp and
// to the whole-image helpers below.
const imgio_driver tiff_driver = {TiffOpenf,   TiffCreatef, TiffReadl,    TiffWritel,  TiffReadl16,
                                  TiffWritel16, TiffClosef, TiffReadb,    TiffWriteb,  TiffReadb16,
                                  TiffWriteb16, TiffSheader, TiffMakeSeek, TiffSeekTo};

namespace {

// Null blocks are skipped, so a record whose buffers were never held can be released.
void free_block(void* block) {
  if (block) q4_free_c(block, __FILE__, __LINE__);
}

// Names for the compression values TiffSheader prints; null for any other, which is then printed
// by number.
const char* compression_name(int compression) {
  switch (compression) {
    case 1: return "None";
    case 2: return "CCITT modified Huffman RLE";
    case 3: return "CCITT Group 3 fax encoding";
    case 4: return "CCITT Group 4 fax encoding";
    case 5: return "Lempel-Ziv & Welch";
    case 32766: return "NeXT 2-bit RLE";
    case 32771: return "CCITT modified Huffman RLE word aligned";
    case 32773: return "Macintosh RLE";
    case 32809: return "ThunderScan RLE";
    case 32900: return "1986ish Pixar picio RLE";
    case 32901: return "Silicon Graphics RLE";
    default: return nullptr;
  }
}

// Where the first pixel of the file lies in the picture, by Orientation.
const char* const first_pixel[8] = {
    "top left of image",     "top right of image",     "bottom right of image",     "bottom left of image",
    "top left, transposed", "top right, transposed", "bottom right, transposed", "bottom left, transposed"};

// Meanings for the photometric values TiffSheader prints; null for any other, and then no line is
// printed.
const char* photometric_meaning(int photometric) {
  switch (photometric) {
    case 0: return "Minimum value is white";
    case 1: return "Minimum value is black";
    case 2: return "RGB colour";
    case 3: return "Colour map is indexed";
    case 4: return "Holdout mask";
    case 5: return "Colour separations (CMYK)";
    case 6: return "Luminance and chrominance (YCbCr)";
    case 8: return "CIE L*a*b*";
    case 32768: return "Depth information";
    default: return nullptr;
  }
}

}  // namespace

// The record comes zeroed, so every buffer pointer starts null; a strip_index of -1 matches no
// strip, so the first line read always fetches its strip.
TiffRecord* tiff_new_record() {
  TiffRecord* t = static_cast<TiffRecord*>(q4_calloc_c(1, sizeof(TiffRecord), __FILE__, __LINE__));
  if (t) t->strip_index = -1;
  return t;
}

// Also used when an open fails part-way, so every field it frees may still be null; the libtiff
// handle is closed before the buffers go.
void tiff_release(TiffRecord* t) {
  if (!t) return;
  if (t->tif) TIFFClose(t->tif);
  tiff_output_release(&t->output);
  free_block(t->window);
  free_block(t->scanline);
  free_block(t->strip);
  free_block(t->check_plane);
  free_block(t->stored_counts);
  free_block(t);
}

// 0 without a record; a written handle gives 1 only when the pending data, libtiff's flush and the
// output's flush all succeed, tried in that order and stopping at the first failure.
int TiffClosef(imginfo* h) {
  TiffRecord* t = tiff_record(h);
  if (!t) return 0;
  // Cleared first so the handle never points at the record freed below, whatever the flush gives.
  h->driver = nullptr;
  // TIFFClose reports nothing: a strip or directory that cannot be written
  // shows only here.
  const bool flushed =
      h->mode != IMGIO_WRITE || !t->tif ||
      (tiff_write_pending(t) && TIFFFlush(t->tif) == 1 && tiff_output_flush(&t->output));
  tiff_release(t);
  return flushed ? 1 : 0;
}

// Whole images go through the shared helpers with this driver's line functions; the flag chooses
// 16-bit lines.
int TiffReadb(imginfo* h) { return imgio_whole_read(h, tiff_driver, false); }
int TiffReadb16(imginfo* h) { return imgio_whole_read(h, tiff_driver, true); }
int TiffWriteb(imginfo* h) { return imgio_whole_write(h, tiff_driver, false); }
int TiffWriteb16(imginfo* h) { return imgio_whole_write(h, tiff_driver, true); }

int TiffSheader(imginfo* h) {
  const TiffRecord* t = tiff_record(h);
  if (!t) return 0;
  messprintf(IMSSYS_INFO, "\nTIFF Specific Image Information.\n");
  messprintf(IMSSYS_INFO, "================================\n");
  messprintf(IMSSYS_INFO, "         Bits: %d\n", t->bits);
  messprintf(IMSSYS_INFO, "     Channels: %d\n", t->samples);
  messprintf(IMSSYS_INFO, t->planar == PLANARCONFIG_SEPARATE ? "   Interleave: by band.\n"
                                                              : "   Interleave: by pixel.\n");
  if (const char* name = compression_name(t->compression))
    messprintf(IMSSYS_INFO, "  Compression: %s.\n", name);
  else
    messprintf(IMSSYS_INFO, "  Compression: scheme %d.\n", t->compression);
  // Orientation 1..8 indexes first_pixel, so 4 prints "bottom left of image"; any other value
  // prints no orientation line.
  if (t->orientation >= 1 && t->orientation <= 8)
    messprintf(IMSSYS_INFO, "  Orientation: 1st. pixel = %s.\n", first_pixel[t->orientation - 1]);
  if (const char* meaning = photometric_meaning(t->photometric))
    messprintf(IMSSYS_INFO, "  Value meaning: %s.\n", meaning);
  return 1;
}

// Lines are read at the handle's line whatever came before: nothing to
// prepare, nowhere to move.
int TiffMakeSeek(imginfo*) { return 1; }
int TiffSeekTo(imginfo*) { return 1; }

// 0 when imgrunby rejects the handle or it has no record; otherwise 2 for separated (CMYK) files
// and 1 for every other photometric.
int TiffGetCsp(imginfo* h) {
  const TiffRecord* t = imgrunby(h, tiff_driver) ? tiff_record(h) : nullptr;
  if (!t) return 0;
  return t->photometric == PHOTOMETRIC_SEPARATED ? 2 : 1;
}

// RLA image files.
#include "imgio_rla.h"

#include <cstdint>
#include <cstring>
#include <ctime>

#include "imgio_fields.h"
#include "imgio_messages.h"
#include "imgio_runs.h"
#include "imgio_stamp.h"

namespace {

// Size of the fixed header; RlaOpenf reads it whole, RlaCreatef writes it whole, and the table of
// row offsets starts at this byte.
const int kHeader = 740;
const int kMaxRecord = 65535;  // a record's length is a 16-bit number
enum { CHANNELS = 4 };

// Text fields: offset and size.
struct text_field {
  int at;
  int size;
};
const text_field kGamma = {28, 16}, kRed = {44, 24}, kGreen = {68, 24}, kBlue = {92, 24}, kWhite = {116, 24},
                 kName = {144, 128}, kDescription = {272, 128}, kCreator = {400, 64}, kMachine = {464, 32},
                 kUser = {496, 32}, kDate = {528, 20}, kAspect = {548, 24}, kRatio = {572, 8},
                 kChannels = {580, 32}, kFilter = {626, 32}, kAuxDescription = {668, 32};

// Per-file state kept in h->driver from open or create until RlaClosef or fail frees it through
// release.
struct rla_record {
  FILE* file;
  unsigned char header[kHeader];
  // The window's lower-left corner as signed header values; read_channels and active_column add
  // them to line and column positions to get window coordinates.
  int window_left, window_bottom;
  // Active bounds are inclusive, so a width is right - left + 1.
  int active_left, active_right, active_bottom, active_top;
  int active_width, active_height;
  int bytes;  // a value: 1 or 2
  // One big-endian 32-bit file offset per active row, indexed from active_bottom; 0 marks a row
  // that is not stored.
  uint32_t* table;
  // Holds one channel record's code; sized at twice the decoded values, and read_channels refuses
  // any record larger than coding_size.
  unsigned char* coding;
  size_t coding_size;
  // Each holds active_width * bytes values; with 2 bytes the high bytes fill the first half and
  // the low bytes the second.
  unsigned char* channel[CHANNELS];  // red, green, blue, matte
};

rla_record* record_of(imginfo* h) { return static_cast<rla_record*>(h->driver); }

// Signed big-endian 16-bit header value at byte offset at, so bytes FF FE give -2.
int field(const rla_record* r, int at) { return static_cast<int16_t>(imgio_be16(r->header + at)); }

// Cut to fit its field with the terminator.
void put_text(rla_record* r, text_field f, const char* text) {
  // At most size - 1 bytes are copied so the terminator always fits: for a field of 8, "1.33"
  // stays whole and a 10-character text keeps 7.
  const size_t length = strnlen(text, size_t(f.size) - 1);
  memcpy(r->header + f.at, text, length);
  r->header[f.at + length] = 0;
}

// A text field for printing: it need not hold its terminator.
int text_length(const rla_record* r, text_field f) {
  // Counts at most f.size bytes, so a field filled to its end without a terminator prints in
  // bounds through %.*s.
  return static_cast<int>(strnlen(reinterpret_cast<const char*>(r->header + f.at), f.size));
}
const char* text_of(const rla_record* r, text_field f) { return reinterpret_cast<const char*>(r->header + f.at); }

void release(rla_record* r) {
  if (!r) return;
  if (r->file) fclose(r->file);
  imgio_free(r->table);
  imgio_free(r->coding);
  for (unsigned char* c : r->channel) imgio_free(c);
  imgio_free(r);
}

// Clearing h->driver keeps a later RlaClosef or RlaSheader from using the freed record.
int fail(imginfo* h, rla_record* r) {
  release(r);
  h->driver = nullptr;
  return 0;
}

bool allocate_buffers(rla_record* r) {
  // Computed in 64 bits so a wide active area times 2 bytes cannot overflow int.
  const int64_t values = int64_t(r->active_width) * r->bytes;
  r->coding_size = static_cast<size_t>(2 * values);
  r->coding = static_cast<unsigned char*>(imgio_zalloc(2 * values, 1));
  bool ok = r->coding != nullptr;
  // The allocation runs before the && test, so every channel gets a buffer or null even after an
  // earlier failure, and release frees whatever was set.
  for (unsigned char*& c : r->channel) ok = (c = static_cast<unsigned char*>(imgio_zalloc(values, 1))) && ok;
  return ok;
}

// The channels of line current_line; false on a bad record. *stored is
// false for a row outside the active rows or not stored.
bool read_channels(imginfo* h, bool* stored) {
  rla_record* r = record_of(h);
  const int row = h->current_line + r->window_bottom;
  *stored = false;
  // Rows outside the active area are not an error; the callers fill them with zero pixels.
  if (row < r->active_bottom || row > r->active_top) return true;
  const uint32_t offset = r->table[row - r->active_bottom];
  // An offset of 0 is a row the writer never stored.
  if (offset == 0) return true;
  if (fseek(r->file, static_cast<long>(offset), SEEK_SET) != 0) return false;
  const size_t values = size_t(r->active_width) * r->bytes;
  for (unsigned char* channel : r->channel) {
    unsigned char length[2];
    // Each of the four channels is a 2-byte big-endian length followed by that many bytes of code.
    if (!imgio_read_exact(r->file, length, 2)) return false;
    const size_t size = imgio_be16(length);
    // A record coding fewer values than the active width lost some.
    if (size > r->coding_size || !imgio_read_exact(r->file, r->coding, size) ||
        rla_decode(r->coding, size, channel, values) != long(values))
      return false;
  }
  *stored = true;
  return true;
}

// Active column of line position x, or -1.
int active_column(const rla_record* r, int x) {
  const int column = x + r->window_left;
  // With window_left 0 and active columns 10 to 19, x = 10 gives 0 and x = 5 gives -1.
  return column >= r->active_left && column <= r->active_right ? column - r->active_left : -1;
}

bool write_channel(rla_record* r, const unsigned char* values, int width) {
  size_t size = 0;
  // For 2 bytes the high-byte half and then the low-byte half are coded back to back under a
  // single length.
  for (int half = 0; half < r->bytes; ++half) size += rla_encode(values + half * width, width, r->coding + size);
  unsigned char length[2];
  // RlaCreatef refused widths where bytes times imgio_pack_bytes_worst exceeds kMaxRecord, which
  // bounds this value to 16 bits.
  imgio_put_be16(length, static_cast<unsigned>(size));
  return imgio_write_exact(r->file, length, 2) && imgio_write_exact(r->file, r->coding, size);
}

bool write_channels(imginfo* h) {
  rla_record* r = record_of(h);
  const long here = ftell(r->file);
  // 0 is reserved for unstored rows, and offsets past UINT32_MAX do not fit a table entry.
  if (here <= 0 || static_cast<uint64_t>(here) > UINT32_MAX) return false;
  // Written files have the active area equal to the whole image, so the row index is the line
  // itself.
  r->table[h->current_line] = static_cast<uint32_t>(here);
  for (unsigned char* channel : r->channel)
    if (!write_channel(r, channel, h->file_width)) return false;
  return true;
}

// Worst case of a channel's code: every byte a literal.

}  // namespace

// A control byte c below 128 is a run of c + 1 copies of the next byte; otherwise 256 - c literal
// bytes follow. 02 41 gives three 0x41; FE 61 62 gives 61 62. Returns -1 when the code is cut
// short or would overflow out.
long rla_decode(const unsigned char* code, size_t size, unsigned char* out, size_t out_size) {
  size_t in = 0, done = 0;
  while (in < size) {
    const int c = code[in++];
    if (c < 128) {
      const size_t n = size_t(c) + 1;
      // in >= size is a run count with no value byte after it.
      if (in >= size || n > out_size - done) return -1;
      memset(out + done, code[in++], n);
      done += n;
    } else {
      const size_t n = 256 - size_t(c);
      if (n > size - in || n > out_size - done) return -1;
      memcpy(out + done, code + in, n);
      in += n;
      done += n;
    }
  }
  // The rest of out is zeroed, but the return value counts only decoded bytes, so read_channels
  // still sees a short record.
  memset(out + done, 0, out_size - done);
  return static_cast<long>(done);
}

size_t rla_encode(const unsigned char* in, int n, unsigned char* out) {
  return imgio_pack_bytes(in, n, 2, out);
}

int RlaOpenf(imginfo* h) {
  // The record goes into h->driver before any check so that fail can clear it on every path.
  rla_record* r = static_cast<rla_record*>(imgio_zalloc(1, sizeof(rla_record)));
  if (!r) return 0;
  h->driver = r;
  r->file = fopen(h->file_name, "r");
  if (!r->file || !imgio_read_exact(r->file, r->header, kHeader)) return fail(h, r);
  r->window_left = field(r, 0);
  r->window_bottom = field(r, 4);
  // Offsets 0, 2, 4 and 6 hold left, right, bottom and top; left 0 and right 639 give a width of
  // 640.
  const int width = field(r, 2) - r->window_left + 1, height = field(r, 6) - r->window_bottom + 1;
  r->active_left = field(r, 8);
  r->active_right = field(r, 10);
  r->active_bottom = field(r, 12);
  r->active_top = field(r, 14);
  r->active_width = r->active_right - r->active_left + 1;
  r->active_height = r->active_top - r->active_bottom + 1;
  const int bits = field(r, 658);
  // Bits 0 count as 8; RlaSheader reports such a file as old format.
  r->bytes = bits == 16 ? 2 : 1;
  const int64_t file_size = imgio_file_size(r->file);
  const char* why = nullptr;
  // Checks run in order and only the first failure is reported.
  if (!imgsizeok(width, height))
    why = "window size out of range";
  else if (r->active_left < r->window_left || r->active_right > field(r, 2) || r->active_bottom < r->window_bottom ||
           r->active_top > field(r, 6) || r->active_width < 1 || r->active_height < 1)
    why = "active window outside the window";
  else if (field(r, 20) != 3 || field(r, 22) != 1)
    why = "channels other than 3 colours and 1 matte";
  else if (bits != 0 && bits != 8 && bits != 16)
    why = "bits per channel not 8 or 16";
  else if (int64_t(kHeader) + 4 * int64_t(r->active_height) > file_size)
    why = "offset table past the end of the file";
  if (why) {
    imgio_refuse(h->file_name, "RLA", "%s", why);
    return fail(h, r);
  }
  r->table = static_cast<uint32_t*>(imgio_zalloc(r->active_height, sizeof(uint32_t)));
  unsigned char* raw = static_cast<unsigned char*>(imgio_zalloc(r->active_height, 4));
  // The chain stops at its first failure, so buffers are allocated only after the whole table has
  // been read.
  bool ok = r->table && raw && imgio_read_exact(r->file, raw, size_t(r->active_height) * 4) && allocate_buffers(r);
  for (int i = 0; ok && i < r->active_height; ++i) r->table[i] = imgio_be32(raw + 4 * i);
  imgio_free(raw);
  if (!ok) return fail(h, r);
  // The reported size is the full window, not the active area.
  h->file_width = width;
  h->file_height = height;
  h->bits16 = r->bytes == 2;
  return 1;
}

int RlaReadl(imginfo* h) {
  bool stored = false;
  if (!read_channels(h, &stored)) return 0;
  const rla_record* r = record_of(h);
  for (int x = 0; x < h->file_width; ++x) {
    const int i = stored ? active_column(r, x) : -1;
    uint32_t pixel = 0;
    // Channel c goes to byte c of the pixel: red in bits 0-7 up to matte in bits 24-31. A 16-bit
    // file gives only its high bytes here.
    for (int c = 0; i >= 0 && c < CHANNELS; ++c) pixel |= uint32_t(r->channel[c][i]) << (8 * c);
    h->line[x] = pixel;
  }
  return 1;
}

int RlaReadl16(imginfo* h) {
  bool stored = false;
  if (!read_channels(h, &stored)) return 0;
  const rla_record* r = record_of(h);
  for (int x = 0; x < h->file_width; ++x) {
    const int i = stored ? active_column(r, x) : -1;
    for (int c = 0; c < CHANNELS; ++c) {
      unsigned v = 0;
      // 8-bit values move to the high byte, so 0xAB becomes 0xAB00; 16-bit values join the high
      // half with the low half stored active_width further on.
      if (i >= 0) v = r->bytes == 2 ? unsigned(r->channel[c][i]) << 8 | r->channel[c][r->active_width + i]
                                    : unsigned(r->channel[c][i]) << 8;
      h->line16[4 * x + c] = static_cast<unsigned short>(v);
    }
  }
  return 1;
}

int RlaCreatef(imginfo* h) {
  const int bytes = h->bits16 ? 2 : 1;
  // 32768 - 1 is the largest corner that fits a signed 16-bit field.
  if (h->file_width > 32768 || h->file_height > 32768 || bytes * imgio_pack_bytes_worst(h->file_width) > kMaxRecord)
    return imgio_refuse(h->file_name, "RLA", "size %dx%d beyond the window or record fields", h->file_width, h->file_height);
  rla_record* r = static_cast<rla_record*>(imgio_zalloc(1, sizeof(rla_record)));
  if (!r) return 0;
  h->driver = r;
  r->bytes = bytes;
  r->active_width = h->file_width;
  r->active_height = h->file_height;
  unsigned char* p = r->header;
  // Left and bottom stay 0 from the zeroed record, so both the window and the active area span the
  // whole image.
  imgio_put_be16(p + 2, h->file_width - 1);
  imgio_put_be16(p + 6, h->file_height - 1);
  imgio_put_be16(p + 10, h->file_width - 1);
  imgio_put_be16(p + 14, h->file_height - 1);
  imgio_put_be16(p + 16, static_cast<unsigned>(h->frame) & 0xFFFF);
  // Three colour channels and one matte, as RlaOpenf requires.
  imgio_put_be16(p + 20, 3);
  imgio_put_be16(p + 22, 1);
  imgio_put_be16(p + 26, 0xFFFE);
  char text[64];
  snprintf(text, sizeof text, "%7.4f", 1.7);
  put_text(r, kGamma, text);
  const double primaries[4][2] = {{0.625, 0.34}, {0.28, 0.595}, {0.155, 0.07}, {0.283, 0.298}};
  const text_field chromatic[4] = {kRed, kGreen, kBlue, kWhite};
  for (int i = 0; i < 4; ++i) {
    snprintf(text, sizeof text, "%7.4f %7.4f", primaries[i][0], primaries[i][1]);
    put_text(r, chromatic[i], text);
  }
  const char* slash = strrchr(h->file_name, '/');
  // Only the part after the last slash is kept, cut to 29 characters plus the terminator.
  put_text(r, text_field{kName.at, 30}, slash ? slash + 1 : h->file_name);
  put_text(r, kDescription, "Written by imgio");
  put_text(r, kCreator, "imgio library");
  const imgio_stamp stamp = imgio_current_stamp();
  put_text(r, kMachine, stamp.host);
  const char* user = getkeyval("IMGIO_USER");
  put_text(r, kUser, user ? user : "daemon");
  const char* now = ctime(&stamp.when);
  // The standard ctime text has the month at offset 4 and the year at 20; 24 characters make both
  // slices lie within it.
  if (now && strlen(now) >= 24) {
    // Month, day and time to the minute, then the year.
    snprintf(text, sizeof text, "%.12s%.5s", now + 4, now + 19);
    put_text(r, kDate, text);
  }
  put_text(r, kAspect, "user defined");
  // Wide pictures give more digits than the field holds: they are cut.
  if (snprintf(text, sizeof text, "%3.2f", double(h->file_width) / h->file_height) < 0) return fail(h, r);
  put_text(r, kRatio, text);
  put_text(r, kChannels, "rgb");
  put_text(r, kFilter, "unknown");
  // Offset 658 is the bits value RlaOpenf reads back.
  imgio_put_be16(p + 658, bytes * 8);
  imgio_put_be16(p + 662, bytes * 8);
  put_text(r, kAuxDescription, "unknown");
  // A zeroed table leaves rows that are never written marked as unstored.
  r->table = static_cast<uint32_t*>(imgio_zalloc(h->file_height, sizeof(uint32_t)));
  unsigned char* zeros = static_cast<unsigned char*>(imgio_zalloc(h->file_height, 4));
  r->file = fopen(h->file_name, "w+");
  // A zero table stands after the header until RlaClosef overwrites it; each line's records are
  // appended after it.
  const bool ok = r->table && zeros && r->file && imgio_write_exact(r->file, p, kHeader) &&
                  imgio_write_exact(r->file, zeros, size_t(h->file_height) * 4) && allocate_buffers(r);
  imgio_free(zeros);
  return ok ? 1 : fail(h, r);
}

int RlaWritel(imginfo* h) {
  rla_record* r = record_of(h);
  for (int x = 0; x < h->file_width; ++x)
    for (int c = 0; c < CHANNELS; ++c) r->channel[c][x] = static_cast<unsigned char>(h->line[x] >> (8 * c));
  return write_channels(h) ? 1 : 0;
}

int RlaWritel16(imginfo* h) {
  rla_record* r = record_of(h);
  const int width = h->file_width;
  for (int x = 0; x < width; ++x)
    for (int c = 0; c < CHANNELS; ++c) {
      const unsigned v = h->line16[4 * x + c];
      r->channel[c][x] = static_cast<unsigned char>(v >> 8);
      // High bytes fill the first half of each channel and low bytes the second, the layout
      // write_channel codes.
      r->channel[c][width + x] = static_cast<unsigned char>(v);
    }
  return write_channels(h) ? 1 : 0;
}

int RlaClosef(imginfo* h) {
  rla_record* r = record_of(h);
  if (!r) return 0;
  bool ok = true;
  // Only a written file has offsets to store: they go back over the zero table at kHeader.
  if (h->mode == IMGIO_WRITE) {
    unsigned char* raw = static_cast<unsigned char*>(imgio_zalloc(h->file_height, 4));
    ok = raw != nullptr;
    for (int i = 0; ok && i < h->file_height; ++i) imgio_put_be32(raw + 4 * i, r->table[i]);
    ok = ok && fseek(r->file, kHeader, SEEK_SET) == 0 && imgio_write_exact(r->file, raw, size_t(h->file_height) * 4);
    imgio_free(raw);
  }
  ok = imgio_close_stream(r->file, ok);
  // Cleared so that release does not close the stream a second time.
  r->file = nullptr;
  release(r);
  h->driver = nullptr;
  return ok ? 1 : 0;
}

// Whole-image transfers go through shared helpers that drive rla_driver's line functions; the flag
// selects 16-bit lines.
int RlaReadb(imginfo* h) { return imgio_read_whole(h, rla_driver, false); }
int RlaReadb16(imginfo* h) { return imgio_read_whole(h, rla_driver, true); }
int RlaWriteb(imginfo* h) { return imgio_write_whole(h, rla_driver, false); }
int RlaWriteb16(imginfo* h) { return imgio_write_whole(h, rla_driver, true); }

int RlaSheader(imginfo* h) {
  const rla_record* r = record_of(h);
  if (!r) return 0;
  const auto show = [r](const char* label, text_field f) {
    messprintf(IMSSYS_INFO, "%s%.*s\n", label, text_length(r, f), text_of(r, f));
  };
  messprintf(IMSSYS_INFO, "\nRLA Specific Image Information.\n");
  messprintf(IMSSYS_INFO, "===============================\n");
  messprintf(IMSSYS_INFO, "  Active window: %d -> %d x %d -> %d\n", r->active_left, r->active_right,
             r->active_bottom, r->active_top);
  const int bits = field(r, 658);
  // A value of 0 is shown as 8 bits.
  if (bits == 0)
    messprintf(IMSSYS_INFO, "           Bits: 8 (old format rla file)\n");
  else
    messprintf(IMSSYS_INFO, "           Bits: %d\n", bits);
  show("           User: ", kUser);
  show("        Machine: ", kMachine);
  show("     Created on: ", kDate);
  show("     Created by: ", kCreator);
  messprintf(IMSSYS_INFO, "   Aspect ratio: %.*s (%.*s)\n", text_length(r, kRatio), text_of(r, kRatio),
             text_length(r, kAspect), text_of(r, kAspect));
  show("          Gamma: ", kGamma);
  show("    White point: ", kWhite);
  show("    Red primary: ", kRed);
  show("  Green primary: ", kGreen);
  show("   Blue primary: ", kBlue);
  return 1;
}

// Nothing to prepare: every line is found through the offset table on each read.
int RlaMakeSeek(imginfo*) { return 1; }
int RlaSeekTo(imginfo*) { return 1; }

// Entries must follow the order of imgio_driver's members.
const imgio_driver rla_driver = {RlaOpenf,  RlaCreatef, RlaReadl,     RlaWritel,   RlaReadl16,
                                 RlaWritel16, RlaClosef, RlaReadb,    RlaWriteb,   RlaReadb16,
                                 RlaWriteb16, RlaSheader, RlaMakeSeek, RlaSeekTo};

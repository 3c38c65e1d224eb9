// Symbolics colour image dumps.
#include "imgio_symbolics.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "imgio_fields.h"
#include "imgio_held.h"
#include "imgio_messages.h"
#include "imgio_stamp.h"
#include "q4_memory.h"

namespace {

// Block kinds as stored in the second 32-bit field of each block header. Kinds 2 to 5 are only
// skipped on reading, and kind 1 carries one separation.
enum { KIND_ARRAY = 1, KIND_SYMBOL = 2, KIND_STRING = 3, KIND_PAINT = 4, KIND_INTEGER = 5 };
// An array header is the length and kind fields, then six 32-bit fields: element bits, a 1, a size
// field, pixel bits, width and height. The length field counts every byte after itself, so an
// array's code takes length minus 28 bytes.
const int kArrayHeader = 32;
// A repeat count beyond any picture: nested repeats saturate here.
const uint64_t kCountCeiling = uint64_t(1) << 40;

// 32-bit values are two little-endian 16-bit words, the high word first.
uint32_t get32(const unsigned char* p) { return uint32_t(imgio_le16(p)) << 16 | imgio_le16(p + 2); }
// Inverse of get32: 0x00010002 goes out as word 1 then word 2, each little-endian.
void put32(unsigned char* p, uint32_t v) {
  imgio_put_le16(p, v >> 16);
  imgio_put_le16(p + 2, v & 0xFFFF);
}

// Reads a code as a stream of bits, taken most significant first from each little-endian 16-bit
// word. words counts whole words only, so an odd last byte is never read.
struct bit_reader {
  const unsigned char* code;
  size_t words;
  size_t next;  // next word to load
  unsigned word;
  int left;  // bits of word not yet taken
  // Takes n bits into value, first bit highest. Returns false once the words run out, leaving
  // value with the bits already taken; the decoder then stops.
  bool get(int n, unsigned* value) {
    *value = 0;
    for (int i = 0; i < n; ++i) {
      if (left == 0) {
        if (next >= words) return false;
        word = imgio_le16(code + 2 * next++);
        left = 16;
      }
      *value = *value << 1 | (word >> --left & 1u);
    }
    return true;
  }
};

// Packs bits most significant first into 16-bit little-endian words written at out plus size. size
// counts the bytes written so far, and out must have room for every word.
struct bit_writer {
  unsigned char* out;
  size_t size;
  unsigned word;
  int used;
  // Writes the low n bits of value, highest first, and emits a word each time 16 bits are
  // gathered.
  void put(int n, unsigned value) {
    for (int i = n - 1; i >= 0; --i) {
      word = word << 1 | (value >> i & 1u);
      if (++used == 16) flush();
    }
  }
  // Emits a partial word with its bits moved to the top and zeros below, so a code always ends on
  // a whole word. Does nothing when no bits wait.
  void flush() {
    if (used == 0) return;
    imgio_put_le16(out + size, (word << (16 - used)) & 0xFFFF);
    size += 2;
    word = 0;
    used = 0;
  }
};

// Indexed by block kind; only kinds 2 to 5 are ever skipped, so the first two entries are never
// read.
const char* const kSkipMessage[] = {
    nullptr, nullptr, "SYMBOLICS DECODE ERROR: Skip of symbol block failed.\n",
    "SYMBOLICS DECODE ERROR: Skip of string block failed.\n", "SYMBOLICS DECODE ERROR: Skip of paint data block failed.\n",
    "SYMBOLICS DECODE ERROR: Skip of integer data block failed.\n"};
// Indexed by the failure status from sym_decode_values; read_array never looks it up for OK or
// TOO_LONG.
const char* const kDecodeMessage[] = {
    nullptr, "SYMBOLICS DECODE ERROR: Repeat op-code with invalid second part.\n",
    "SYMBOLICS DECODE ERROR: Repeat expecting constant. Didn't get it!\n",
    "SYMBOLICS DECODE ERROR: Repeat/repeat invalid second part.\n"};

// Seeks only to a position inside the file, its end included; a negative or past-the-end target
// fails without moving.
bool skip_to(FILE* file, int64_t target, int64_t file_size) {
  return target >= 0 && target <= file_size && fseek(file, static_cast<long>(target), SEEK_SET) == 0;
}

// State carried across the array blocks of one dump: the merged pixels and their size from the
// first accepted array, and how many separations were merged. It also holds the decoder's last
// value, passed from one separation to the next, and whether the too-many warning was given.
struct dump_reader {
  FILE* file;
  int64_t file_size;
  unsigned int* pixels;
  int width, height;
  int separations;
  int reference;
  bool warned;
};

// One image array whose 8-byte header was read: 1 when read, 0 when it
// failed, -1 when it was refused with its reason.
int read_array(dump_reader* d, uint32_t length) {
  // The 24 bytes after length and kind: element bits at offset 0, pixel bits at 12, width at 16
  // and height at 20.
  unsigned char fields[24];
  const long here = ftell(d->file);
  // For example, a length of 60 leaves 32 bytes of code after the 24 field bytes.
  const int64_t code_bytes = int64_t(length) - (kArrayHeader - 4);
  if (!imgio_read_exact(d->file, fields, sizeof fields)) return 0;
  const int element_bits = static_cast<int>(get32(fields));
  const int pixel_bits = static_cast<int>(get32(fields + 12));
  // Read as signed, so a field with its top bit set becomes negative before imgsizeok sees it.
  const int64_t width = static_cast<int32_t>(get32(fields + 16)), height = static_cast<int32_t>(get32(fields + 20));
  if (element_bits != 16) {
    messprintf(IMSSYS_INFO, "SYMBOLICS DECODE ERROR: bits-per-element in image array expected to be 16, not %d\n",
               element_bits);
    return 0;
  }
  if (pixel_bits != 8) {
    messprintf(IMSSYS_INFO, "SYMBOLICS DECODE ERROR: bits-per-pixel expected to be 8, not %d\n", pixel_bits);
    return 0;
  }
  // here is where the fields start, so the fields and all the code must end within the file before
  // anything is allocated for them.
  if (code_bytes < 0 || here < 0 || here + 24 + code_bytes > d->file_size) {
    messprintf(IMSSYS_INFO, "SYMBOLICS DECODE ERROR: image array longer than the file.\n");
    return 0;
  }
  // Only four separations fit the four bytes of a pixel. Any more are skipped unread with a single
  // warning, and the block still counts as read.
  if (d->separations >= 4) {
    if (!d->warned)
      messprintf(IMSSYS_INFO, "SYMBOLICS DECODE WARNING: Seems to be more than 4 seperations in this file!\n");
    d->warned = true;
    return fseek(d->file, static_cast<long>(code_bytes), SEEK_CUR) == 0 ? 1 : 0;
  }
  // Every separation fills the same pixels.
  if (!imgsizeok(width, height) || (d->pixels && (width != d->width || height != d->height))) {
    messprintf(IMSSYS_INFO, "SYMBOLICS DECODE ERROR: image array of %lldx%lld refused.\n",
               static_cast<long long>(width), static_cast<long long>(height));
    return 0;
  }
  const size_t count = size_t(width) * size_t(height);
  // The spare byte keeps the allocation non-empty when the code is zero bytes long.
  unsigned char* code = static_cast<unsigned char*>(imgio_zalloc(code_bytes + 1, 1));
  if (!code) {
    messprintf(IMSSYS_INFO, "SYMBOLICS DECODE ERROR: Cannot allocate seperation buffer.\n");
    return 0;
  }
  unsigned char* separation = nullptr;
  bool ok = imgio_read_exact(d->file, code, size_t(code_bytes));
  bool refused = false;
  if (ok) {
    // A value takes 3 bits at least, but a repeat codes any number in a
    // few: a code too short to hold count values one by one is counted
    // before they get room, so a dump of a few bytes claiming a large
    // picture takes none for it.
    size_t stored = 0;
    int status = SYM_DECODE_OK, reference = d->reference;
    // For example, 10 code bytes hold 80 bits, room for 26 values one by one, so a 1000x1000 array
    // is first decoded with no output. The dry run uses a copy of the reference, so the real pass
    // starts from the same value.
    const bool counted = count > size_t(code_bytes) * 8 / 3;
    if (counted) status = sym_decode_values(code, size_t(code_bytes), nullptr, count, &reference, &stored);
    if (!counted || (stored == count && status == SYM_DECODE_OK)) {
      // Reached either with no dry run, or after one that produced exactly count values without
      // error.
      separation = static_cast<unsigned char*>(q4_image_malloc_c(unsigned(count), __FILE__, __LINE__));
      if (!separation) {
        messprintf(IMSSYS_INFO, "SYMBOLICS DECODE ERROR: Cannot allocate seperation buffer.\n");
        imgio_free(code);
        return 0;
      }
      status = sym_decode_values(code, size_t(code_bytes), separation, count, &d->reference, &stored);
    }
    // Failure statuses other than TOO_LONG arise only before count values are stored, so each of
    // them is also refused below.
    if (status != SYM_DECODE_OK && status != SYM_DECODE_TOO_LONG) {
      messprintf(IMSSYS_INFO, "%s", kDecodeMessage[status]);
      messprintf(IMSSYS_INFO, "SYMBOLICS DECODE WARNING: Decode_stream() notified a problem.\n");
    }
    // The header's size is the picture's only when its code holds exactly
    // that many values: rows missing or lines sheared otherwise.
    if (status == SYM_DECODE_TOO_LONG || stored < count) {
      messprintf(IMSSYS_INFO, "SYMBOLICS DECODE ERROR: An image array of %lldx%lld codes %s values.\n",
                 static_cast<long long>(width), static_cast<long long>(height), stored < count ? "fewer" : "more");
      ok = false;
      refused = true;
    }
  }
  // The first accepted array fixes the output size and creates the buffer; later arrays were
  // checked against this size above.
  if (ok && !d->pixels) {
    d->width = static_cast<int>(width);
    d->height = static_cast<int>(height);
    d->pixels = createbuffer(d->width, d->height);
    if (!d->pixels) {
      messprintf(IMSSYS_FATAL, "SYMBOLICS DECODE ERROR: Cannot allocate output buffer.\n");
      ok = false;
    }
  }
  if (ok) {
    // Each separation fills the next byte of every pixel, the first in bits 0 to 7. Separation
    // rows run bottom-up, so row r lands in pixel row height-1-r.
    const int shift = 8 * d->separations++;
    for (int r = 0; r < d->height; ++r) {
      unsigned int* row = d->pixels + size_t(d->height - 1 - r) * d->width;
      const unsigned char* values = separation + size_t(r) * d->width;
      for (int x = 0; x < d->width; ++x) row[x] |= unsigned(values[x]) << shift;
    }
  }
  if (separation) q4_image_free_c(separation, __FILE__, __LINE__);
  imgio_free(code);
  // Returns -1 when the array was refused with its own message, so the caller adds no second one.
  return ok ? 1 : refused ? -1 : 0;
}

// toupper takes the char as unsigned char, since a negative value other than EOF is undefined for
// it.
void upper_case(char* text) {
  for (; *text; ++text) *text = static_cast<char>(toupper(static_cast<unsigned char>(*text)));
}

// The descriptor's name: the dump's with the extension of its last
// component replaced by ".image".
bool descriptor_name(const char* path, char* out, size_t size) {
  // For example, "pics/v1.2/cat.dump" gives "pics/v1.2/cat.image": the dot is sought only after
  // the last slash, and a name with no dot just gets ".image" added. Returns false when the result
  // does not fit in size.
  const char* slash = strrchr(path, '/');
  const char* dot = strrchr(slash ? slash : path, '.');
  const size_t stem = dot ? size_t(dot - path) : strlen(path);
  return snprintf(out, size, "%.*s.image", static_cast<int>(stem), path) < static_cast<int>(size);
}

// Writes a separate text descriptor beside the dump. It names the image by its base name without
// extension and gives the stamp's login, the local time, the size and the binary layout. tm_mon
// counts from zero, hence the +1, and the year prints as its last two digits.
bool write_descriptor(const char* path, int width, int height, const imgio_stamp& stamp, const tm& when) {
  char name[4096];
  if (!descriptor_name(path, name, sizeof name)) return false;
  const char* slash = strrchr(path, '/');
  const char* base = slash ? slash + 1 : path;
  const char* dot = strrchr(base, '.');
  const int base_length = static_cast<int>(dot ? size_t(dot - base) : strlen(base));
  FILE* file = fopen(name, "w");
  if (!file) return false;
  // ok turns false at the first failed print, and the prints after it are not attempted.
  const bool ok =
      fprintf(file, "(color:make-image 'color:32b-image\n") >= 0 &&
      fprintf(file, "                  :name '\"%.*s\"\n", base_length, base) >= 0 &&
      fprintf(file, "                  :properties '(:author \"%s\"\n", stamp.login) >= 0 &&
      fprintf(file, "                                :date \"%d/%d/%2.2d %2.2d:%2.2d:%2.2d\")\n", when.tm_mon + 1,
              when.tm_mday, when.tm_year % 100, when.tm_hour, when.tm_min, when.tm_sec) >= 0 &&
      fprintf(file, "                  :width %d\n", width) >= 0 &&
      fprintf(file, "                  :height %d\n", height) >= 0 &&
      fprintf(file, "                  :rle '(color:rle-array-1 color:rld-array-1)\n") >= 0 &&
      fprintf(file, "                  :binary-info '(:rle :rld :red :green :blue :alpha))\n") >= 0;
  return imgio_close_stream(file, ok);
}

// Writes a unique-id symbol and string, the :RLD symbol and the array-type symbol. Then, for each
// of four channels, it writes a symbol block naming the channel followed by its array. separation
// is scratch for one channel of width*height bytes.
bool write_dump(FILE* file, const unsigned int* pixels, int width, int height, const imgio_stamp& stamp,
                const tm& when, unsigned char* separation) {
  char host[160];
  snprintf(host, sizeof host, "%s", stamp.host);
  upper_case(host);
  char id[256];
  // The id is the upper-cased host cut to 159 chars, the local time and the process number mod
  // 999; process 12345 gives #357.
  snprintf(id, sizeof id, "%s:%d/%d/%2.2d %2.2d:%2.2d:%2.2d #%d", host, when.tm_mon + 1, when.tm_mday,
           when.tm_year % 100, when.tm_hour, when.tm_min, when.tm_sec, stamp.process % 999);
  long counter = 0;
  if (!sym_write_ssb(file, ":BINARY-UNIQUE-ID", &counter, KIND_SYMBOL) ||
      !sym_write_ssb(file, id, &counter, KIND_STRING) || !sym_write_ssb(file, ":RLD", &counter, KIND_SYMBOL) ||
      !sym_write_ssb(file, "COLOR:RLD-ARRAY-2", &counter, KIND_SYMBOL)) {
    messprintf(IMSSYS_INFO, "SYMBOLICS ENCODE ERROR: Symbol/string block write failed.\n");
    return false;
  }
  const char* const symbols[4] = {":RED", ":GREEN", ":BLUE", ":ALPHA"};
  const char* const names[4] = {"RED", "GREEN", "BLUE", "ALPHA"};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < height; ++r) {
      const unsigned int* row = pixels + size_t(height - 1 - r) * width;
      unsigned char* values = separation + size_t(r) * width;
      // Channel c is byte c of each pixel, so RED is the low byte, matching the order
      // read_symbolics merges separations; rows are stored bottom-up as the reader expects.
      for (int x = 0; x < width; ++x) values[x] = static_cast<unsigned char>(row[x] >> (8 * c));
    }
    if (!sym_write_ssb(file, symbols[c], &counter, KIND_SYMBOL)) {
      messprintf(IMSSYS_INFO, "SYMBOLICS ENCODE ERROR: Symbol/string block write failed.\n");
      return false;
    }
    if (!sym_encode_sep(file, separation, width, height)) {
      messprintf(IMSSYS_INFO, "SYMBOLICS ENCODE ERROR: %s encode/write failed.\n", names[c]);
      return false;
    }
  }
  return true;
}

}  // namespace

// Decodes up to count values; a null out only counts them. The codes are: 1 plus 8 bits sets a
// literal, 0 00 xx adds x+1 to the last value, 0 01 xx subtracts x+1, 0 10 repeats it, and 0 11 10
// starts a repeat. *reference holds the last value before and after the call. For example, 1
// 01000000 then 0 00 01 gives 64, 66.
int sym_decode_values(const unsigned char* code, size_t size, unsigned char* out, size_t count, int* reference,
                      size_t* stored) {
  bit_reader in{code, size / 2, 0, 0, 0};
  unsigned r = static_cast<unsigned>(*reference) & 255u;
  size_t done = 0;
  int status = SYM_DECODE_OK;
  // An operation of the delta family after its 0 bit: the value, or false
  // when the code ends. op 3 is the caller's.
  const auto delta = [&in, &r](unsigned op, unsigned* value) {
    unsigned x = 0;
    if (op == 2) {
      *value = r;
      return true;
    }
    // Steps of 1 to 4 either way wrap mod 256, so 255 followed by 0 00 00 gives 0.
    if (!in.get(2, &x)) return false;
    *value = (op == 0 ? r + x + 1 : r - x - 1) & 255u;
    return true;
  };
  // Stops at count values, at a malformed repeat, or when the bits run out. A short code is no
  // error here, only a smaller *stored.
  while (done < count && status == SYM_DECODE_OK) {
    unsigned bit = 0, value = 0, op = 0, second = 0;
    if (!in.get(1, &bit)) break;
    if (bit) {
      if (!in.get(8, &value)) break;
      r = value;
      if (out) out[done] = static_cast<unsigned char>(r);
      ++done;
      continue;
    }
    if (!in.get(2, &op)) break;
    if (op != 3) {
      if (!delta(op, &value)) break;
      r = value;
      if (out) out[done] = static_cast<unsigned char>(r);
      ++done;
      continue;
    }
    if (!in.get(2, &second)) break;
    if (second != 2) {
      status = SYM_DECODE_BAD_REPEAT;
      break;
    }
    // A repeat is a 1 marker and an 8-bit count, then the value to repeat as any other code. If
    // that code is another 0 11 10, the count so far moves up 8 bits and the next count is added;
    // counts 2 then 3 give 2*256+3 = 515 copies.
    uint64_t high = 0, repeat = 0;
    bool complete = false;
    for (;;) {
      unsigned marker = 0, constant = 0;
      if (!in.get(1, &marker)) break;
      if (marker != 1) {
        status = SYM_DECODE_NO_CONSTANT;
        break;
      }
      if (!in.get(8, &constant)) break;
      repeat = constant + high;
      if (!in.get(1, &bit)) break;
      if (bit) {
        if (!in.get(8, &value)) break;
        complete = true;
        break;
      }
      if (!in.get(2, &op)) break;
      if (op != 3) {
        // A delta inside a repeat is taken from the value before the repeat, since r changes only
        // after the loop.
        complete = delta(op, &value);
        break;
      }
      if (!in.get(2, &second)) break;
      if (second != 2) {
        status = SYM_DECODE_BAD_NESTING;
        break;
      }
      // Past 2^40 the shifted count stays at the ceiling, so many nested repeats cannot overflow
      // 64 bits.
      high = repeat < kCountCeiling ? repeat * 256 : kCountCeiling;
    }
    if (!complete) break;
    r = value;
    // No more than the values left.
    const size_t copies = repeat < count - done ? size_t(repeat) : count - done;
    // More copies than values left gives TOO_LONG; the values up to count are still stored.
    if (copies < repeat) status = SYM_DECODE_TOO_LONG;
    if (out) memset(out + done, static_cast<int>(r), copies);
    done += copies;
  }
  // Whole words left unread once count values are decoded also make the code too long; spare bits
  // in the last loaded word are padding.
  if (done == count && in.next < in.words) status = SYM_DECODE_TOO_LONG;
  *reference = static_cast<int>(r);
  *stored = done;
  return status;
}

// Encodes values in the code sym_decode_values reads, with no repeats. The first value is a
// literal; an unchanged value takes 3 bits, a change of 1 to 4 either way 5 bits, and any other 9.
// Returns the even byte count written; for example, 10, 12, 12 takes 9+5+3 = 17 bits, two words, 4
// bytes.
size_t sym_encode_values(const unsigned char* values, size_t count, unsigned char* out) {
  bit_writer code{out, 0, 0, 0};
  for (size_t i = 0; i < count; ++i) {
    const int v = values[i];
    // 256 lies outside every delta range, which forces the literal branch for the first value.
    const int d = i == 0 ? 256 : v - values[i - 1];
    if (d == 0) {
      code.put(3, 2);  // 0 10
    } else if (d >= 1 && d <= 4) {
      code.put(3, 0);  // 0 00 x
      code.put(2, static_cast<unsigned>(d - 1));
    } else if (d >= -4 && d <= -1) {
      code.put(3, 1);  // 0 01 x
      code.put(2, static_cast<unsigned>(-d - 1));
    } else {
      code.put(1, 1);
      code.put(8, static_cast<unsigned>(v));
    }
  }
  code.flush();
  return code.size;
}

// Writes a symbol or string block: a 20-byte header of length, kind, 8, 1 and the text's length,
// then the text padded to even length with a zero byte. The length field counts the 16 header
// bytes after it plus the padded text. For example, ":RED" writes a length of 20 and 24 bytes in
// all, which are added to *counter when one is given.
int sym_write_ssb(FILE* file, const char* text, long* counter, int kind) {
  const size_t length = strlen(text);
  const size_t padded = (length + 1) / 2 * 2;
  unsigned char head[20];
  put32(head, static_cast<uint32_t>(padded + 16));
  put32(head + 4, static_cast<uint32_t>(kind));
  put32(head + 8, 8);
  put32(head + 12, 1);
  put32(head + 16, static_cast<uint32_t>(length));
  const unsigned char pad = 0;
  if (!imgio_write_exact(file, head, sizeof head) || !imgio_write_exact(file, text, length) ||
      (padded > length && !imgio_write_exact(file, &pad, 1)))
    return 0;
  if (counter) *counter += static_cast<long>(sizeof head + padded);
  return 1;
}

// Writes one separation as an array block. Its code buffer is sized for the encoder's worst case
// of 9 bits a value, rounded up to whole words; 3 values give (27+15)/16 = 2 words, 4 bytes. The
// header carries what read_array checks: 16 element bits, 8 pixel bits, width and height.
int sym_encode_sep(FILE* file, const unsigned char* separation, int width, int height) {
  const size_t count = size_t(width) * size_t(height);
  const uint64_t room = (9 * uint64_t(count) + 15) / 16 * 2;
  unsigned char* code = static_cast<unsigned char*>(imgio_zalloc(int64_t(room), 1));
  if (!code) return 0;
  const size_t bytes = sym_encode_values(separation, count, code);
  unsigned char head[kArrayHeader];
  const uint64_t length = kArrayHeader - 4 + uint64_t(bytes);
  put32(head, static_cast<uint32_t>(length));
  put32(head + 4, KIND_ARRAY);
  put32(head + 8, 16);
  put32(head + 12, 1);
  put32(head + 16, static_cast<uint32_t>((length - 12) / 2));
  put32(head + 20, 8);
  put32(head + 24, static_cast<uint32_t>(width));
  put32(head + 28, static_cast<uint32_t>(height));
  // A length too large for the 32-bit field writes nothing and fails.
  const bool ok = length <= UINT32_MAX && imgio_write_exact(file, head, sizeof head) &&
                  imgio_write_exact(file, code, bytes);
  imgio_free(code);
  return ok ? 1 : 0;
}

// Reads the dump block by block until the position reaches the file size. Symbol, string, paint
// and integer blocks are skipped, each array is merged as one separation, and any other kind moves
// past only its 8-byte header. A cut header, a skip leaving the file, or a failed or refused array
// releases any pixels and returns null. So does merging fewer than three separations.
unsigned int* read_symbolics(const char* path, int* width, int* height) {
  FILE* file = fopen(path, "r");
  if (!file) return nullptr;
  dump_reader d{file, imgio_file_size(file), nullptr, 0, 0, 0, 0, false};
  bool ok = d.file_size >= 0;
  while (ok && ftell(file) != d.file_size) {
    unsigned char head[8];
    if (!imgio_read_exact(file, head, sizeof head)) {
      messprintf(IMSSYS_INFO, "SYMBOLICS DECODE ERROR: The dump ends inside a block header.\n");
      ok = false;
      break;
    }
    const uint32_t length = get32(head);
    const uint32_t kind = get32(head + 4);
    if (kind >= KIND_SYMBOL && kind <= KIND_INTEGER) {
      const long here = ftell(file);
      // The length counts the kind field already read, hence the 4 taken off; a length below 4
      // would move backwards.
      if (length < 4 || here < 0 || !skip_to(file, here + int64_t(length) - 4, d.file_size)) {
        messprintf(IMSSYS_INFO, "%s", kSkipMessage[kind]);
        ok = false;
      }
    } else if (kind == KIND_ARRAY) {
      const int array = read_array(&d, length);
      if (array == 0) messprintf(IMSSYS_INFO, "SYMBOLICS DECODE ERROR: Array block decode failed!\n");
      ok = array > 0;
    }
  }
  fclose(file);
  // A dump cut at a block's end reads on without the separations after it.
  if (ok && d.pixels && d.separations < 3) {
    messprintf(IMSSYS_INFO, "SYMBOLICS DECODE ERROR: The dump ends before its red, green and blue separations.\n");
    ok = false;
  }
  if (!ok) {
    destroybuffer(d.pixels);
    return nullptr;
  }
  *width = d.width;
  *height = d.height;
  return d.pixels;
}

// Writes the .image descriptor first, then the binary dump to path. The scratch buffer is refused
// above UINT32_MAX bytes because the allocator takes an unsigned count. Returns 1 on success and 0
// otherwise.
int write_symbolics(const char* path, const unsigned int* pixels, int width, int height) {
  FILE* file = fopen(path, "w+");
  if (!file) {
    messprintf(IMSSYS_INFO, "SYMBOLICS ENCODE ERROR: Cannot open output file.\n");
    return 0;
  }
  const imgio_stamp stamp = imgio_current_stamp();
  tm when{};
  // The descriptor's date and the dump's id both print this same moment.
  localtime_r(&stamp.when, &when);
  if (!write_descriptor(path, width, height, stamp, when)) {
    messprintf(IMSSYS_INFO, "SYMBOLICS ENCODE ERROR: Cannot write .image file.\n");
    fclose(file);
    return 0;
  }
  const size_t count = size_t(width) * size_t(height);
  unsigned char* separation =
      count <= UINT32_MAX ? static_cast<unsigned char*>(q4_image_malloc_c(unsigned(count), __FILE__, __LINE__))
                          : nullptr;
  if (!separation) {
    messprintf(IMSSYS_FATAL, "SYMBOLICS ENCODE ERROR: Cannot allocate separation buffer.\n");
    fclose(file);
    return 0;
  }
  const bool written = write_dump(file, pixels, width, height, stamp, when, separation);
  q4_image_free_c(separation, __FILE__, __LINE__);
  return imgio_close_stream(file, written) ? 1 : 0;
}

// Row-by-row access goes through imgio_held: opening reads the whole dump with read_symbolics, and
// the line calls work on the held picture.
int SymOpenf(imginfo* h) { return imgio_held_open(h, read_symbolics); }
int SymCreatef(imginfo* h) { return imgio_held_create(h); }
int SymReadl(imginfo* h) { return imgio_held_readl(h); }
int SymReadl16(imginfo* h) { return imgio_held_readl16(h); }
int SymWritel(imginfo* h) { return imgio_held_writel(h); }
int SymWritel16(imginfo* h) { return imgio_held_writel16(h); }

// Hands write_symbolics to imgio_held_close through a lambda that turns its 1 or 0 into a bool.
int SymClosef(imginfo* h) {
  return imgio_held_close(h, [](const char* path, const unsigned int* pixels, int width, int height) {
    return write_symbolics(path, pixels, width, height) != 0;
  });
}

// Whole-picture calls use imgio_read_whole and imgio_write_whole with this driver; the flag is
// true for the 16-bit variants.
int SymReadb(imginfo* h) { return imgio_read_whole(h, symbolics_driver, false); }
int SymReadb16(imginfo* h) { return imgio_read_whole(h, symbolics_driver, true); }
int SymWriteb(imginfo* h) { return imgio_write_whole(h, symbolics_driver, false); }
int SymWriteb16(imginfo* h) { return imgio_write_whole(h, symbolics_driver, true); }
// Both seek entries return success without doing any work.
int SymMakeSeek(imginfo*) { return 1; }
int SymSeekTo(imginfo*) { return 1; }

// Initialised by position, so the entries must follow imgio_driver's member order; the twelfth
// entry is left null.
const imgio_driver symbolics_driver = {SymOpenf,   SymCreatef, SymReadl,   SymWritel,   SymReadl16,
                                       SymWritel16, SymClosef, SymReadb,   SymWriteb,   SymReadb16,
                                       SymWriteb16, nullptr,   SymMakeSeek, SymSeekTo};

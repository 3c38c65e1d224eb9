// PPM and PNG frame files behind one table of extensions, every format of
// the image-file library, and the writing of frames whole or not at all.
#include "standin_image_files.h"

#include <png.h>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <limits.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "standin_library_files.h"
#include "standin_png_layout.h"

namespace {

std::string system_reason() { return std::strerror(errno); }

// The size rule of our own readers is the image-file library's alone (at
// most "IMGIO_MAX_PIXELS" pixels, whatever their sides), asked before
// anything is allocated: a picture it may not hold is refused, naming its
// size, as the library's readers refuse it.
bool read_size_ok(const char* format, int64_t width, int64_t height, std::string& error) {
  if (library_size_ok(width, height)) return true;
  error = std::string(format) + ": Image size " + std::to_string(width) + "x" + std::to_string(height) +
          " is out of range.";
  return false;
}

size_t sample_count(const FrameImage& image) {
  return static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3;
}

}  // namespace

bool frame_image_allocate(FrameImage& image, std::string& error) {
  const size_t count = image.width > 0 && image.height > 0 ? sample_count(image) : 0;
  if (image.samples.Allocate(count)) return true;
  error = "not enough memory for a " + std::to_string(image.width) + "x" + std::to_string(image.height) +
          " picture (" + standin_size_text(static_cast<double>(count) * sizeof(uint16_t)) + ")";
  return false;
}

namespace {

// --- PPM ----------------------------------------------------------------

// One header number after blanks and "#" comments.
bool ppm_number(FILE* file, long& value) {
  int c = std::fgetc(file);
  for (;;) {
    while (c != EOF && std::isspace(c)) c = std::fgetc(file);
    if (c != '#') break;
    while (c != EOF && c != '\n') c = std::fgetc(file);
  }
  if (c == EOF || !std::isdigit(c)) return false;
  value = 0;
  for (; c != EOF && std::isdigit(c); c = std::fgetc(file))
    if ((value = value * 10 + (c - '0')) > 1L << 30) return false;
  // The one white-space character that ends the header is consumed here.
  return c != EOF && std::isspace(c);
}

// The samples as the file holds them, 1 or 2 big-endian bytes each, are read
// into the start of the samples' own block and widened in place from the
// end: sample i is written at bytes 2i and 2i + 1, never before its own
// bytes are read, so the picture needs no second block.
bool read_ppm(FILE* file, FrameImage& image, std::string& error) {
  long width = 0, height = 0, maxval = 0;
  if (std::fgetc(file) != 'P' || std::fgetc(file) != '6') {
    error = "not a binary PPM (P6) file";
    return false;
  }
  if (!ppm_number(file, width) || !ppm_number(file, height) || !ppm_number(file, maxval) || maxval < 1 ||
      maxval > 65535) {
    error = "bad PPM header";
    return false;
  }
  if (!read_size_ok("PPM", width, height, error)) return false;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.maxval = static_cast<int>(maxval);
  image.found = ImageFileFound();
  int depth = 1;
  while (maxval >> depth) ++depth;
  image.found.depth = depth;
  if (!frame_image_allocate(image, error)) return false;
  const bool wide = maxval > 255;
  const size_t count = image.samples.size();
  unsigned char* raw = reinterpret_cast<unsigned char*>(image.samples.data());
  if (std::fread(raw, wide ? 2 : 1, count, file) != count) {
    error = "PPM file ends before its last pixel";
    return false;
  }
  bool above = false;
  for (size_t i = count; i-- > 0;) {
    const unsigned v = wide ? (raw[2 * i] << 8 | raw[2 * i + 1]) : raw[i];
    above = above || v > static_cast<unsigned>(maxval);
    image.samples[i] = static_cast<uint16_t>(v);
  }
  if (above) error = "PPM sample above its maxval";
  return !above;
}

// A working row of the writers; small beside the picture, but still asked
// for without throwing.
bool row_buffer(StandinArray<unsigned char>& row, size_t bytes, std::string& error) {
  if (row.Allocate(bytes)) return true;
  error = "not enough memory for a row of " + std::to_string(bytes) + " bytes";
  return false;
}

bool write_ppm(FILE* file, const FrameImage& image, std::string& error) {
  const bool wide = image.maxval > 255;
  const size_t count = static_cast<size_t>(image.width) * 3;
  StandinArray<unsigned char> row;
  if (!row_buffer(row, count * (wide ? 2 : 1), error)) return false;
  if (std::fprintf(file, "P6\n%d %d\n%d\n", image.width, image.height, image.maxval) < 0)
    return false;
  for (int y = 0; y < image.height; ++y) {
    const uint16_t* in = image.samples.data() + static_cast<size_t>(y) * count;
    unsigned char* out = row.data();
    for (size_t i = 0; i < count; ++i) {
      if (wide) *out++ = static_cast<unsigned char>(in[i] >> 8);
      *out++ = static_cast<unsigned char>(in[i] & 255);
    }
    if (std::fwrite(row.data(), 1, row.size(), file) != row.size()) return false;
  }
  return true;
}

// --- PNG ----------------------------------------------------------------

// libpng reports errors through this function, which must not return: it
// jumps back to the setjmp of the call in progress. The functions that set
// the jump point keep only plain data in their own frame.
struct PngErrors {
  jmp_buf jump;
  char message[200];
};

void png_failed(png_structp png, png_const_charp message) {
  PngErrors* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  std::snprintf(errors->message, sizeof errors->message, "%s", message);
  std::longjmp(errors->jump, 1);
}

// libpng checks the image data's Adler-32 only after the last row, and
// says a mismatch, as any fault of the data it meets then, as a warning:
// the rows then came from a damaged stream. Data that runs on past the
// rows, or follows the stream, is no fault of the rows.
void png_warned(png_structp png, png_const_charp message) {
  if (std::strncmp(message, "IDAT: ", 6) != 0) return;
  for (const char* after_rows : {"Too much image data", "Extra compressed data", "Too many IDATs found"})
    if (std::strcmp(message + 6, after_rows) == 0) return;
  png_error(png, message + 6);
}

// Reads the picture as 8- or 16-bit RGB rows straight into the samples'
// block (16-bit samples swapped to the machine's order); an 8-bit row fills
// the first half of its place and is widened in place from its end. The
// image and the reason for refusing a picture too large live in the
// caller's frame, beyond the jump.
bool png_read_rows(FILE* file, FrameImage& image, int& depth, PngErrors& errors, std::string& refusal) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, png_failed, png_warned);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(errors.message, sizeof errors.message, "out of memory");
    return false;
  }
  png_bytep* volatile rows = nullptr;
  if (setjmp(errors.jump)) {
    std::free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  if (!read_size_ok("PNG", png_get_image_width(png, info), png_get_image_height(png, info), refusal))
    png_error(png, "");
  image.width = static_cast<int>(png_get_image_width(png, info));
  image.height = static_cast<int>(png_get_image_height(png, info));
  image.found = ImageFileFound();
  // A palette's entries are 8-bit colours, whatever the bits of an index.
  const int colour_type = png_get_color_type(png, info);
  image.found.depth = colour_type == PNG_COLOR_TYPE_PALETTE ? 8 : png_get_bit_depth(png, info);
  if (!(colour_type & PNG_COLOR_MASK_COLOR)) image.found.colours = ImageFileFound::grey;
  // Every colour type arrives as 8- or 16-bit RGB without alpha.
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  png_set_strip_alpha(png);
  png_set_swap(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  depth = png_get_bit_depth(png, info);
  const size_t count = static_cast<size_t>(image.width) * 3;
  if (png_get_channels(png, info) != 3 || png_get_rowbytes(png, info) != count * (depth / 8))
    png_error(png, "unexpected PNG layout");
  if (!frame_image_allocate(image, refusal)) png_error(png, "");
  rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * static_cast<size_t>(image.height)));
  if (!rows) png_error(png, "out of memory");
  for (int y = 0; y < image.height; ++y)
    rows[y] = reinterpret_cast<png_bytep>(image.samples.data() + count * static_cast<size_t>(y));
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  for (int y = 0; depth == 8 && y < image.height; ++y) {
    uint16_t* row = image.samples.data() + count * static_cast<size_t>(y);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(row);
    for (size_t i = count; i-- > 0;) row[i] = bytes[i];
  }
  std::free(rows);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool read_png(FILE* file, FrameImage& image, std::string& error) {
  unsigned char signature[8];
  if (std::fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    error = "not a PNG file";
    return false;
  }
  std::rewind(file);
  PngErrors errors{};
  int depth = 8;
  std::string refusal;
  if (!png_read_rows(file, image, depth, errors, refusal)) {
    error = refusal.empty() ? std::string("bad PNG file: ") + errors.message : refusal;
    return false;
  }
  image.maxval = depth == 16 ? 65535 : 255;
  return true;
}

// Row y of the frame as the file holds it: big-endian samples of grey, RGB
// or RGBA with a solid matte, or palette indices packed from the high bits.
void png_row(const FrameImage& image, const PngLayout& layout, int y, unsigned char* out) {
  const unsigned from = static_cast<unsigned>(image.maxval), to = layout.depth == 16 ? 65535 : 255;
  const uint16_t* in = image.samples.data() + static_cast<size_t>(image.width) * 3 * static_cast<size_t>(y);
  if (layout.colour_type == PNG_COLOR_TYPE_PALETTE) {
    const int per_byte = 8 / layout.depth;
    std::memset(out, 0, static_cast<size_t>((image.width + per_byte - 1) / per_byte));
    for (int x = 0; x < image.width; ++x, in += 3) {
      const uint32_t colour = rescale_sample(in[0], from, 255) << 16 | rescale_sample(in[1], from, 255) << 8 |
                              rescale_sample(in[2], from, 255);
      out[x / per_byte] |= static_cast<unsigned char>(png_palette_index(layout, colour)
                                                      << (8 - layout.depth * (x % per_byte + 1)));
    }
    return;
  }
  const int channels = layout.colour_type == PNG_COLOR_TYPE_GRAY ? 1 : 3;
  const bool matte = layout.colour_type == PNG_COLOR_TYPE_RGB_ALPHA;
  for (int x = 0; x < image.width; ++x, in += 3) {
    for (int c = 0; c < channels; ++c) {
      const unsigned v = rescale_sample(in[c], from, to);
      if (to == 65535) *out++ = static_cast<unsigned char>(v >> 8);
      *out++ = static_cast<unsigned char>(v & 255);
    }
    for (int byte = 0; matte && byte < layout.depth / 8; ++byte) *out++ = 255;
  }
}

// zlib's level and strategy, and libpng's row filters.
struct PngCoding {
  int level;
  int strategy;
  int filters;
};

// Bands of 16 rows, 128 rows apart or three down a taller frame: a sample
// of the frame whose rows keep the rows above them, of about the same cost
// at any height.
bool png_sampled(int y, int height) { return y % std::max(128, height / 3) < 16; }

int png_sample_rows(int height) {
  int rows = 0;
  for (int y = 0; y < height; ++y) rows += png_sampled(y, height);
  return rows;
}

void png_count(png_structp png, png_bytep, size_t bytes) { *static_cast<size_t*>(png_get_io_ptr(png)) += bytes; }
void png_no_flush(png_structp) {}

// The frame's PNG into `file`, or, without one, the sample's bytes counted
// into `counted`. Rows go through `row`, which lives in the caller's frame.
bool png_write_rows(FILE* file, size_t* counted, const FrameImage& image, const PngLayout& layout,
                    const PngCoding& coding, unsigned char* row, PngErrors& errors) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, png_failed, png_warned);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(errors.message, sizeof errors.message, "out of memory");
    return false;
  }
  if (setjmp(errors.jump)) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  if (file)
    png_init_io(png, file);
  else
    png_set_write_fn(png, counted, png_count, png_no_flush);
  png_set_compression_level(png, coding.level);
  png_set_compression_strategy(png, coding.strategy);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, coding.filters);
  const int height = file ? image.height : png_sample_rows(image.height);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(height), layout.depth,
               layout.colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256];
  for (int i = 0; i < layout.colours; ++i)
    palette[i] = {static_cast<png_byte>(layout.palette[i] >> 16), static_cast<png_byte>(layout.palette[i] >> 8),
                  static_cast<png_byte>(layout.palette[i])};
  if (layout.colour_type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, layout.colours);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    if (!file && !png_sampled(y, image.height)) continue;
    png_row(image, layout, y, row);
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// A palette's indices go unfiltered, as libpng and the peer write them,
// through zlib's longest search: at the peer's level the search's luck
// with the first colours' indices varied a frame's size by a third, and a
// palette's rows are few bytes, searched fast.
// Samples: zlib's run-length coding of the filtered rows matches the
// peer's files of grainy photographs far faster than the peer's coding
// (figures in docs/performance.md), but misses what only the full search
// finds (a gradient's rows repeated a step along, a tile's columns, a
// clear sky, a rendered flow's smooth fields), where the search is quick.
// A sample of rows coded both ways, the search at a cheaper level, says
// which the frame is. The cheaper search finds less than the full one, so
// the full search is taken unless the sample finds it clearly larger, as
// it does on grain (figures in docs/performance.md).
bool png_choose_coding(const FrameImage& image, const PngLayout& layout, unsigned char* row, PngErrors& errors,
                       PngCoding& coding) {
  const PngCoding run_length = {6, Z_RLE, PNG_ALL_FILTERS}, estimate = {4, Z_FILTERED, PNG_ALL_FILTERS};
  coding = run_length;
  if (layout.colour_type == PNG_COLOR_TYPE_PALETTE) {
    coding = {9, Z_DEFAULT_STRATEGY, PNG_FILTER_NONE};
    return true;
  }
  size_t runs = 0, searched = 0;
  if (!png_write_rows(nullptr, &runs, image, layout, run_length, row, errors) ||
      !png_write_rows(nullptr, &searched, image, layout, estimate, row, errors))
    return false;
  if (searched * 100 < runs * 103) coding = {6, Z_FILTERED, PNG_ALL_FILTERS};
  return true;
}

bool write_png(FILE* file, const FrameImage& image, std::string& error) {
  PngLayout layout;
  png_choose_layout(image, image.maxval > 255 ? 16 : 8, layout);
  StandinArray<unsigned char> row;
  if (!row_buffer(row, static_cast<size_t>(image.width) * 4 * (layout.depth == 16 ? 2 : 1), error)) return false;
  PngErrors errors{};
  PngCoding coding;
  if (!png_choose_coding(image, layout, row.data(), errors, coding) ||
      !png_write_rows(file, nullptr, image, layout, coding, row.data(), errors)) {
    error = std::string("cannot encode PNG: ") + errors.message;
    return false;
  }
  return true;
}

// --- the table ----------------------------------------------------------

struct Format {
  const char* extension;
  bool (*read)(FILE*, FrameImage&, std::string&);
  bool (*write)(FILE*, const FrameImage&, std::string&);
};

const Format formats[] = {
    {".ppm", read_ppm, write_ppm},
    {".png", read_png, write_png},
};

std::string extension_of(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// Null for the image-file library's formats and for unknown ones.
const Format* format_of(const std::string& path) {
  const std::string extension = extension_of(path);
  for (const Format& format : formats)
    if (extension == format.extension) return &format;
  return nullptr;
}

}  // namespace

bool image_file_known(const std::string& path) {
  return format_of(path) != nullptr || library_format_known(path);
}

std::vector<std::string> image_file_companions(const std::string& path) {
  const std::string extension = extension_of(path);
  if (extension != ".dump") return {};
  return {path.substr(0, path.size() - extension.size()) + ".image"};
}

bool image_file_read(const std::string& path, FrameImage& image, std::string& error) {
  if (!image_file_known(path)) {
    error = path + ": unknown image file extension";
    return false;
  }
  // Each file is opened once, by its reader: the library opens its files
  // itself, and one missing or unreadable has the system's reason either way.
  std::string reason;
  bool ok = false;
  if (const Format* format = format_of(path)) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) reason = system_reason();
    ok = file && format->read(file, image, reason);
    if (file) std::fclose(file);
  } else if (access(path.c_str(), R_OK) != 0) {
    reason = system_reason();
  } else {
    ok = library_read(path, image, reason);
  }
  if (!ok) error = path + ": " + reason;
  return ok;
}

namespace {

// The frame file's folder (with its slash, "" for none) and name.
void split_path(const std::string& path, std::string& folder, std::string& name) {
  const size_t slash = path.rfind('/');
  folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporaries of the writes in flight on any thread, for a signal that
// ends the program mid-write. Slots are added as writes need them and never
// freed, so the handler walks the list without a lock and no write ever
// waits for a slot: there are as many as writes were ever in flight at once.
// A slot's path and names are whole before its state names the kind.
enum SlotState {
  slot_free,
  slot_making,            // its temporary being made, the name not yet known
  slot_making_signalled,  // the same, and an ending signal came meanwhile
  slot_file,
  slot_folder,
  slot_naming,    // a folder whose files are being moved to their names
  slot_removing,  // claimed by an ending signal, being removed
  slot_ended      // claimed by an ending signal, nothing of it left
};
struct TemporarySlot {
  std::atomic<int> state{slot_making};
  TemporarySlot* next = nullptr;
  char path[PATH_MAX];
  // While naming: the names the folder's files take beside it, each ended
  // by a NUL, the list by an empty name.
  char names[PATH_MAX];
};
std::atomic<TemporarySlot*> slots{nullptr};
std::atomic<int> ending_signal{0};

// Async-signal-safe: no allocation, the folder read through its descriptor.
// "." and ".." refuse to be unlinked. A writer on another thread may still
// add a file, so the folder is emptied until it can be removed.
void remove_temporary_folder(const char* path) {
  do {
    const int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    alignas(dirent64) char entries[4096];
    ssize_t size;
    while ((size = getdents64(folder, entries, sizeof entries)) > 0)
      for (ssize_t at = 0; at < size; at += reinterpret_cast<const dirent64*>(entries + at)->d_reclen)
        unlinkat(folder, reinterpret_cast<const dirent64*>(entries + at)->d_name, 0);
    close(folder);
  } while (rmdir(path) != 0 && errno == ENOTEMPTY);
}

// A temporary of `kind` and, while its files are being named, every name
// they take, old or new: a frame and its companions go together. The
// folder is emptied first, so that a file being moved on another thread is
// either removed there or already under its name. Async-signal-safe.
void remove_temporary(int kind, const TemporarySlot& slot) {
  if (kind == slot_file) unlink(slot.path);
  if (kind == slot_folder || kind == slot_naming) remove_temporary_folder(slot.path);
  if (kind != slot_naming) return;
  char named[PATH_MAX];
  const char* slash = std::strrchr(slot.path, '/');
  const size_t folder = slash ? static_cast<size_t>(slash - slot.path) + 1 : 0;
  std::memcpy(named, slot.path, folder);
  for (const char* name = slot.names; *name; name += std::strlen(name) + 1) {
    if (folder + std::strlen(name) >= sizeof named) continue;
    std::memcpy(named + folder, name, std::strlen(name) + 1);
    unlink(named);
  }
}

// An ending signal's claim: a free slot is ended, so that no temporary is
// begun in it; one being made is marked, for its maker to end the program
// once the name is known; a temporary is removed. A slot that another
// claim is removing is left to it.
void claim(TemporarySlot& slot) {
  int state = slot.state.load();
  for (;;) {
    const int next = state == slot_free                            ? slot_ended
                     : state == slot_making                        ? slot_making_signalled
                     : state >= slot_file && state <= slot_naming ? slot_removing
                                                                   : state;
    if (next == state) return;
    if (!slot.state.compare_exchange_weak(state, next)) continue;
    if (next != slot_removing) return;
    remove_temporary(state, slot);
    slot.state.store(slot_ended);
    return;
  }
}

// Whoever ends the last slot, after its own, ends the program: every claim
// stores its end before it looks, so one of them sees them all ended.
void end_when_all_ended() {
  for (const TemporarySlot* slot = slots.load(); slot; slot = slot->next)
    if (slot->state.load() != slot_ended) return;
  const int number = ending_signal.load();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigaction(number, &action, nullptr);
  // The caller may be a thread that holds the signal blocked.
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, number);
  pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
  raise(number);
}

// A thread whose temporary an ending signal has claimed waits for the
// program's end, which the last claim to finish brings.
[[noreturn]] void wait_for_the_end() {
  for (;;) pause();
}

// One write's temporary, known to the signal handler from before it is made
// until it is named or removed.
class Temporary {
 public:
  Temporary() = default;
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() {
    int state = kind_;
    if (slot_ && !slot_->state.compare_exchange_strong(state, slot_free)) wait_for_the_end();
  }

  // Makes the temporary through `make`, which turns the X's of `path` into
  // its name, and records it as `kind`. A signal that came while it was
  // being made found no name to remove: its maker ends the program.
  template <typename Maker>
  bool Make(std::string& path, SlotState kind, Maker make) {
    TemporarySlot* slot = Take();
    if (!slot) {
      errno = ENOMEM;
      return false;
    }
    const bool made = make(&path[0]);
    const bool recorded = made && path.size() < sizeof slot->path;
    if (recorded) {
      std::memcpy(slot->path, path.c_str(), path.size() + 1);
      slot_ = slot;
      kind_ = kind;
    }
    if (slot->state.exchange(recorded ? kind : slot_free) == slot_making_signalled) End();
    return made;
  }

  // Records the names the folder's files take beside it, before the first
  // is moved; false when they do not fit.
  bool Naming(const std::vector<std::string>& names) {
    size_t at = 0;
    for (const std::string& name : names) {
      if (at + name.size() + 2 > sizeof slot_->names) return false;
      std::memcpy(slot_->names + at, name.c_str(), name.size() + 1);
      at += name.size() + 1;
    }
    slot_->names[at] = '\0';
    int state = slot_folder;
    if (!slot_->state.compare_exchange_strong(state, slot_naming)) wait_for_the_end();
    kind_ = slot_naming;
    return true;
  }

  // The temporary, and every name its files took, removed after a failure.
  void Remove() const {
    if (slot_) remove_temporary(kind_, *slot_);
  }

 private:
  // A free slot, or null when no memory is left for one. Once an ending
  // signal has come, the slot is ended instead and the thread waits.
  static TemporarySlot* Take() {
    TemporarySlot* slot = slots.load();
    for (int state = slot_free; slot && !slot->state.compare_exchange_strong(state, slot_making);
         state = slot_free)
      slot = slot->next;
    if (!slot && (slot = new (std::nothrow) TemporarySlot)) {
      slot->next = slots.load();
      while (!slots.compare_exchange_weak(slot->next, slot)) {
      }
    }
    if (slot && ending_signal) {
      slot->state.store(slot_free);
      End();
    }
    return slot;
  }

  [[noreturn]] static void End() {
    image_file_end_by_signal(ending_signal);
    wait_for_the_end();
  }

  TemporarySlot* slot_ = nullptr;
  int kind_ = slot_free;
};

// mkstemps makes its file private; a frame's temporary is made as any new
// file of the user is (0666 through the umask and the folder's default ACL,
// which the kernel applies, the same on every thread), exclusively, its X's
// from a count of the process's temporaries.
int create_temporary(char* pattern, size_t suffix) {
  static std::atomic<unsigned long> count{0};
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  char* x = pattern + std::strlen(pattern) - suffix - 6;
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned long v = static_cast<unsigned long>(getpid()) * 7919 + count++;
    for (int i = 0; i < 6; ++i, v /= 36) x[i] = digits[v % 36];
    const int fd = open(pattern, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Our own formats: a temporary file beside the frame, renamed over it when
// whole. The temporary lies in the same folder, so the rename cannot cross
// file systems; its leading dot keeps it out of sequence listings, and it
// keeps the extension, which names the format.
bool write_own_format(const Format& format, const std::string& path, const FrameImage& image,
                      const std::function<bool()>& commit, std::string& reason) {
  std::string folder, name;
  split_path(path, folder, name);
  const std::string extension = name.substr(name.size() - extension_of(path).size());
  std::string temporary = folder + "." + name + ".XXXXXX" + extension;
  Temporary record;
  int fd = -1;
  record.Make(temporary, slot_file,
              [&](char* pattern) { return (fd = create_temporary(pattern, extension.size())) >= 0; });
  FILE* file = fd < 0 ? nullptr : fdopen(fd, "wb");
  if (!file) {
    reason = system_reason();
    if (fd >= 0) close(fd);
    record.Remove();
    return false;
  }
  bool ok = format.write(file, image, reason);
  // A write the stream refused has the system's reason (a full disk, a
  // file size limit); the writers' own reasons are about the picture.
  if (!ok && std::ferror(file)) reason = system_reason();
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    reason = system_reason();
  }
  if (ok && commit && !commit()) {
    ok = false;
    reason = "not committed";
  }
  if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    reason = system_reason();
  }
  if (!ok) record.Remove();
  return ok;
}

// The files the library wrote into the temporary folder: the companions
// named after the frame (a descriptor beside a dump), then the frame.
std::vector<std::string> written_files(const std::string& temporary, const std::string& name) {
  std::vector<std::string> entries;
  if (DIR* dir = opendir(temporary.c_str())) {
    while (const dirent* entry = readdir(dir))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0 && entry->d_name != name)
        entries.push_back(entry->d_name);
    closedir(dir);
  }
  entries.push_back(name);
  return entries;
}

// The library's formats: the frame is written under its own name inside a
// temporary folder beside it, since some formats write companion files
// named after it, each made by the library as any new file of the user.
// A frame alone takes its name in one rename, over the earlier frame, so
// the name holds the one or the other whole whatever ends the run there.
// Several files cannot take their names in one step: the earlier frame goes
// first and the new one comes last, so no listing shows a frame beside
// another's companions, and a failure or a signal while naming removes them
// all.
bool write_library_format(const std::string& path, const FrameImage& image, const std::function<bool()>& commit,
                          std::string& reason) {
  std::string folder, name;
  split_path(path, folder, name);
  std::string temporary = folder + "." + name + ".XXXXXX";
  Temporary record;
  if (!record.Make(temporary, slot_folder, [](char* pattern) { return mkdtemp(pattern) != nullptr; })) {
    reason = system_reason();
    return false;
  }
  bool ok = library_write(temporary + "/" + name, image, reason);
  const std::vector<std::string> entries = written_files(temporary, name);
  if (ok && commit && !commit()) {
    ok = false;
    reason = "not committed";
  }
  const bool companions = entries.size() > 1;
  if (ok && companions && !record.Naming(entries)) {
    ok = false;
    reason = "too many companion files";
  }
  if (ok && companions && unlink(path.c_str()) != 0 && errno != ENOENT) {
    ok = false;
    reason = system_reason();
  }
  for (size_t k = 0; ok && k < entries.size(); ++k)
    if (std::rename((temporary + "/" + entries[k]).c_str(), (folder + entries[k]).c_str()) != 0) {
      ok = false;
      reason = system_reason();
    }
  if (ok) rmdir(temporary.c_str());
  if (!ok) record.Remove();
  return ok;
}

}  // namespace

// Every slot is claimed in one pass; the program ends once none holds a
// temporary, here or on the thread that finishes last. The interrupted
// call may go on, so errno is kept.
void image_file_end_by_signal(int signal) {
  const int interrupted = errno;
  int first = 0;
  ending_signal.compare_exchange_strong(first, signal);
  for (TemporarySlot* slot = slots.load(); slot; slot = slot->next) claim(*slot);
  end_when_all_ended();
  errno = interrupted;
}

bool image_file_write(const std::string& path, const FrameImage& image, std::string& error) {
  return image_file_write(path, image, error, nullptr);
}

bool image_file_write(const std::string& path, const FrameImage& image, std::string& error,
                      const std::function<bool()>& commit) {
  if (!image_file_known(path)) {
    error = path + ": unknown image file extension";
    return false;
  }
  if (!library_size_ok(image.width, image.height) || image.maxval < 1 || image.maxval > 65535 ||
      image.samples.size() != sample_count(image)) {
    error = path + ": not a whole image";
    return false;
  }
  std::string reason;
  const Format* format = format_of(path);
  const bool ok = format ? write_own_format(*format, path, image, commit, reason)
                         : write_library_format(path, image, commit, reason);
  if (!ok) error = path + ": " + reason;
  return ok;
}

/*
 * Tests the imgio handle calls: open, create, line reads and writes at 8 and 16 bits, seeking,
 * whole-buffer reads and writes, and the messages each failure leaves. Most tests plug an
 * in-memory driver into one format entry and lay files into it with memory_file. They then check
 * return codes, the captured message text and level, and the driver's log of the lines it was
 * asked for. Fault switches on memory_driver() make single driver calls fail. Two tests run real
 * drivers through files in a temporary directory instead.
 */
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "driver_test_support.h"
#include "failing_heap.h"
#include "imgio.h"
#include "imgio_dpx.h"
#include "imgio_jpeg.h"
#include "imgio_memory_driver.h"
#include "imgio_message_capture.h"
#include "imgio_tiff.h"
#include "imgio_utils.h"
#include "q4_memory.h"

namespace {

// Entry the memory driver is plugged into; TiffSession selects it by the name "tiff", so handles
// report that format in messages.
const int kTiff = 9;

// A distinct value for every sample of a picture.
int sample8(int x, int y, int c) { return (x * 7 + y * 31 + c * 57 + 3) & 255; }
// Masked to 0..65535 with coefficients above 255, so the high byte also changes along x and y:
// sample16(0,0,0) is 11, sample16(1,0,0) is 988.
int sample16(int x, int y, int c) { return (x * 977 + y * 7919 + c * 15013 + 11) & 65535; }

// Builds the pixel readline delivers, with channel c in bits 8c to 8c+7: packed(0,0) holds 3, 60,
// 117 and 174 from the low byte up.
unsigned packed(int x, int y) {
  unsigned p = 0;
  for (int c = 0; c < 4; ++c) p |= static_cast<unsigned>(sample8(x, y, c)) << (8 * c);
  return p;
}

// Frees lines from createline and createline16 through q4_free_c, so a Line is released on every
// exit, including an ASSERT's early return.
struct LineDeleter {
  void operator()(void* line) const { q4_free_c(line, __FILE__, __LINE__); }
};
typedef std::unique_ptr<unsigned int, LineDeleter> Line;
typedef std::unique_ptr<unsigned short, LineDeleter> Line16;

// A format session with the memory driver in the "tiff" entry.
struct TiffSession {
  // Declared before session, so the driver is plugged before the session exists and unplugged only
  // after it is destroyed.
  PluggedMemoryDriver driver{kTiff};
  ImgioSession session;
  MessageCapture capture;
  TiffSession() { setimageformat("tiff"); }
};

}  // namespace

TEST(Handles, ReadsEveryLineThenZeros) {
  TiffSession s;
  memory_file("shot.tif", 5, 3, false, sample8);
  memory_file("deep.tif", 4, 2, true, sample16);

  // The name takes the format's extension.
  imginfo* h = openimg("shot.rgb");
  ASSERT_NE(h, nullptr);
  // openimg replaced the ".rgb" of the requested name with the format's extension.
  EXPECT_STREQ(h->file_name, "shot.tif");
  EXPECT_EQ(h->mode, IMGIO_READ);
  EXPECT_EQ(h->width, 5);
  EXPECT_EQ(h->height, 3);
  EXPECT_EQ(h->bits16, 0);
  EXPECT_EQ(h->current_line, -1);
  Line line(createline(5));
  for (int y = 0; y < 3; ++y) {
    ASSERT_EQ(readline(h, line.get()), 0);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(line.get()[x], packed(x, y)) << x << "," << y;
  }
  // Line h + 1 and any later one: success and zeros, no driver call.
  for (int extra = 0; extra < 2; ++extra) {
    ASSERT_EQ(readline(h, line.get()), 0);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(line.get()[x], 0u);
  }
  // The two reads past the last line never reached the driver; its log holds only the three real
  // lines.
  EXPECT_EQ(memory_driver().lines_read, std::vector<int>({0, 1, 2}));
  EXPECT_EQ(closeimg(h), 0);

  // 16-bit lines of an 8-bit file, and 8-bit lines of a 16-bit file, as the
  // driver widens and narrows them.
  h = openimg("shot");
  ASSERT_NE(h, nullptr);
  Line16 line16(createline16(5));
  // The driver widens each 8-bit sample by multiplying by 257, so 3 becomes 771 and 255 becomes
  // 65535.
  ASSERT_EQ(readline16(h, line16.get()), 0);
  for (int x = 0; x < 5; ++x)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(line16.get()[4 * x + c], sample8(x, 0, c) * 257);
  EXPECT_EQ(closeimg(h), 0);
  h = openimg("deep.tif");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->bits16, 1);
  ASSERT_EQ(readline(h, line.get()), 0);
  ASSERT_EQ(readline16(h, line16.get()), 0);
  for (int x = 0; x < 4; ++x)
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ((line.get()[x] >> (8 * c)) & 255u, static_cast<unsigned>(sample16(x, 0, c) >> 8));
      EXPECT_EQ(line16.get()[4 * x + c], sample16(x, 1, c));
    }
  ASSERT_EQ(readline16(h, line16.get()), 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(line16.get()[i], 0);
  EXPECT_EQ(closeimg(h), 0);
  EXPECT_TRUE(s.capture.messages.empty());
}

TEST(Handles, WritesLinesAndChecksModeAndDepth) {
  TiffSession s;
  // The frame number set here is copied into the created handle and on into the written file.
  setframenumber(42);
  EXPECT_EQ(createimg("out.tif", 3, 2, 12), nullptr);
  EXPECT_EQ(s.capture.last(), "ERROR: nbits must be 8 or 16 in [createimg()].\n");
  // A zero width is refused the same way; its message is not checked here.
  EXPECT_EQ(createimg("out.tif", 0, 2, 8), nullptr);

  // "out.x" is created as "out.tif", the name looked up after close.
  imginfo* h = createimg("out.x", 3, 2, 16);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->mode, IMGIO_WRITE);
  EXPECT_EQ(h->file_width, 3);
  EXPECT_EQ(h->height, 2);
  EXPECT_EQ(h->frame, 42);
  Line line(createline(3));
  Line16 line16(createline16(3));
  // The handle's depth is fixed at creation, so the 8-bit call fails with a message and writes
  // nothing.
  EXPECT_EQ(writeline(h, line.get()), 1);
  EXPECT_EQ(s.capture.last(), "ERROR: writeline(): File was created for 16 bit data.\n");
  EXPECT_EQ(readline16(h, line16.get()), 1);
  EXPECT_EQ(s.capture.last(), "ERROR: Attempt to read from file opened for write.\n");
  EXPECT_EQ(seekline(h, 0), 1);
  EXPECT_EQ(s.capture.last(), "ERROR: Attempt to seek in file opened for write.\n");
  for (int y = 0; y < 2; ++y) {
    // Each 16-bit line has 12 samples, 3 pixels of 4 channels; line y holds 1000*y + i.
    for (int i = 0; i < 12; ++i) line16.get()[i] = static_cast<unsigned short>(1000 * y + i);
    ASSERT_EQ(writeline16(h, line16.get()), 0);
  }
  // A line past the last fails without a message.
  const size_t messages = s.capture.messages.size();
  EXPECT_EQ(writeline16(h, line16.get()), 1);
  EXPECT_EQ(s.capture.messages.size(), messages);
  EXPECT_EQ(closeimg(h), 0);
  const MemoryImage& file = memory_driver().files.at("out.tif");
  EXPECT_EQ(file.frame, 42);
  EXPECT_TRUE(file.bits16);
  EXPECT_EQ(file.samples[12 + 5], 1005);

  h = createimg("small.tif", 3, 1, 8);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(writeline16(h, line16.get()), 1);
  EXPECT_EQ(s.capture.last(), "ERROR: writeline16(): File was created for 8 bit data.\n");
  EXPECT_EQ(closeimg(h), 0);

  memory_file("in.tif", 3, 1, false, sample8);
  h = openimg("in.tif");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(writeline(h, line.get()), 1);
  EXPECT_EQ(s.capture.last(), "ERROR: Attempt to write to file opened for read.\n");
  EXPECT_EQ(closeimg(h), 0);
}

TEST(Handles, FailuresReportWhatFailed) {
  // The capture outlives the inner session, so it also records that session's messages.
  MessageCapture capture;
  {
    ImgioSession session;
    EXPECT_EQ(openimg("a.tif"), nullptr);
    EXPECT_EQ(capture.last(), "ERROR: Image format not set at [openimg()]\n");
    EXPECT_EQ(openimgscaled("a.tif", 2, 2), nullptr);
    EXPECT_EQ(capture.last(), "ERROR: Image format not set at [openimgscaled()]\n");
    EXPECT_EQ(createimg("a.tif", 2, 2, 8), nullptr);
    EXPECT_EQ(capture.last(), "ERROR: Image format not set at [createimg()]\n");
    // A format whose driver provides no operation.
    PluggedMemoryDriver none(1, imgio_driver{});
    setimageformat("pixar");
    EXPECT_EQ(openimg("a"), nullptr);
    EXPECT_EQ(capture.last(), "UGH: No open file routine defined for format [pixar]!\n");
    // A missing driver routine is reported at fatal level, unlike the failed calls further down.
    EXPECT_EQ(capture.last_level(), IMSSYS_FATAL);
    EXPECT_EQ(createimg("a", 2, 2, 8), nullptr);
    EXPECT_EQ(capture.last(), "UGH: No create file routine defined for format [pixar]!\n");
  }
  TiffSession s;
  EXPECT_EQ(openimg("dir/missing.tga"), nullptr);
  // The extension is replaced even inside a directory path, and a missing file is only info level.
  EXPECT_EQ(s.capture.last(), "ERROR: Failed to open file [dir/missing.tif] format [tiff]\n");
  EXPECT_EQ(s.capture.last_level(), IMSSYS_INFO);
  memory_driver().fail_create = true;
  EXPECT_EQ(createimg("new", 2, 2, 8), nullptr);
  // A name without an extension gets ".tif" appended.
  EXPECT_EQ(s.capture.last(), "ERROR: Failed to create file [new.tif] format [tiff]\n");
  memory_driver().fail_create = false;

  memory_file("a.tif", 2, 4, false, sample8);
  memory_driver().fail_read_line = 2;
  imginfo* h = openimg("a.tif");
  ASSERT_NE(h, nullptr);
  Line line(createline(2));
  EXPECT_EQ(readline(h, line.get()), 0);
  EXPECT_EQ(readline(h, line.get()), 0);
  EXPECT_EQ(readline(h, line.get()), 1);
  EXPECT_EQ(s.capture.last(), "ERROR: Failed to read line 2 from [a.tif] format [tiff]\n");
  memory_driver().fail_close = true;
  // A failed driver close makes closeimg return 1.
  EXPECT_EQ(closeimg(h), 1);
  EXPECT_EQ(s.capture.last(), "ERROR: Failed to close file [a.tif] format [tiff]\n");
  memory_driver().fail_close = false;

  memory_driver().fail_write_line = 1;
  h = createimg("b.tif", 2, 3, 8);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(writeline(h, line.get()), 0);
  EXPECT_EQ(writeline(h, line.get()), 1);
  EXPECT_EQ(s.capture.last(), "ERROR: Failed to write line 1 to [b.tif] format [tiff]\n");
  // A failed line write does not stop the handle from closing with 0.
  EXPECT_EQ(closeimg(h), 0);
  // Null handles are refused with 1 by close, read and write alike.
  EXPECT_EQ(closeimg(nullptr), 1);
  EXPECT_EQ(readline(nullptr, line.get()), 1);
  EXPECT_EQ(writeline16(nullptr, nullptr), 1);
}

TEST(Handles, MissingOperationsAreReported) {
  // Only open and create are set; every other routine stays null.
  imgio_driver ops{};
  ops.Openf = memory_driver_ops::open;
  ops.Createf = memory_driver_ops::create;
  PluggedMemoryDriver driver(kTiff, ops);
  ImgioSession session;
  MessageCapture capture;
  setimageformat("tiff");
  memory_file("a.tif", 2, 2, false, sample8);
  imginfo* h = openimg("a.tif");
  ASSERT_NE(h, nullptr);
  Line line(createline(2));
  Line16 line16(createline16(2));
  EXPECT_EQ(readline(h, line.get()), 1);
  EXPECT_EQ(capture.last(), "UGH: No read line routine defined for format [tiff]!\n");
  EXPECT_EQ(capture.last_level(), IMSSYS_FATAL);
  EXPECT_EQ(readline16(h, line16.get()), 1);
  EXPECT_EQ(capture.last(), "UGH: No 16-bit read line routine defined for format [tiff]!\n");
  EXPECT_EQ(makeseekable(h), 1);
  EXPECT_EQ(capture.last(), "UGH: No make seekable routine defined for format [tiff]!\n");
  // Set by hand so seekline passes its seekable check and reaches the missing seek routine.
  h->seekable = 1;
  EXPECT_EQ(seekline(h, 1), 1);
  EXPECT_EQ(capture.last(), "UGH: No seek to line routine defined for format [tiff]!\n");
  // Without Closef the driver's record is the test's to release; the handle
  // itself is released by closeimg all the same (the sanitized build would
  // report it otherwise).
  delete memory_driver_ops::record(h);
  // Close reports the missing routine and returns 1; the test has already freed the driver record
  // itself.
  EXPECT_EQ(closeimg(h), 1);
  EXPECT_EQ(capture.last(), "UGH: No close file routine defined for format [tiff]!\n");
  EXPECT_EQ(capture.last_level(), IMSSYS_FATAL);

  // Created handles reach the write checks, and each missing write routine is reported in turn.
  h = createimg("w.tif", 2, 2, 8);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(writeline(h, line.get()), 1);
  EXPECT_EQ(capture.last(), "UGH: No write line routine defined for format [tiff]!\n");
  delete memory_driver_ops::record(h);
  EXPECT_EQ(closeimg(h), 1);
  h = createimg("w.tif", 2, 2, 16);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(writeline16(h, line16.get()), 1);
  EXPECT_EQ(capture.last(), "UGH: No 16-bit write line routine defined for format [tiff]!\n");
  delete memory_driver_ops::record(h);
  EXPECT_EQ(closeimg(h), 1);
}

TEST(Handles, SeeksRepositionAndOutOfRangeSeeksGiveZeros) {
  TiffSession s;
  memory_file("a.tif", 3, 5, false, sample8);
  imginfo* h = openimg("a.tif");
  ASSERT_NE(h, nullptr);
  Line line(createline(3));
  // Seeking needs makeseekable first; the refusal comes before any driver call.
  EXPECT_EQ(seekline(h, 2), 1);
  EXPECT_EQ(s.capture.last(), "ERROR: Attempt to seek in file not made seekable.\n");
  ASSERT_EQ(makeseekable(h), 0);
  EXPECT_EQ(h->seekable, 1);
  // Each step may seek, then reads one line and names the file line the read must deliver.
  struct Step {
    int seek;  // -100: no seek before the read
    int line;  // the line the read delivers, -1 for zeros
  } steps[] = {{3, 3}, {-100, 4}, {-100, -1}, {0, 0}, {-100, 1}, {5, -1}, {-100, -1},
               {-1, -1}, {-100, -1}, {-100, -1}, {4, 4}, {-100, -1}, {1, 1}};
  for (const Step& step : steps) {
    if (step.seek != -100) {
      ASSERT_EQ(seekline(h, step.seek), 0);
    }
    ASSERT_EQ(readline(h, line.get()), 0);
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(line.get()[x], step.line < 0 ? 0u : packed(x, step.line)) << step.seek;
  }
  // The driver was only ever asked for the line it stood at.
  EXPECT_EQ(memory_driver().lines_read, std::vector<int>({3, 4, 0, 1, 4, 1}));
  // A driver seek failure is reported with the target line and returns 1.
  memory_driver().fail_seek = true;
  EXPECT_EQ(seekline(h, 1), 1);
  EXPECT_EQ(s.capture.last(), "ERROR: Failed to seek to line [1] in file [a.tif] format [tiff]\n");
  EXPECT_EQ(closeimg(h), 0);

  memory_driver().fail_make_seek = true;
  h = openimg("a.tif");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(makeseekable(h), 1);
  EXPECT_EQ(s.capture.last(), "ERROR: Failed to make image [a.tif] seekable, format [tiff]\n");
  // A failed makeseekable leaves the flag clear.
  EXPECT_EQ(h->seekable, 0);
  EXPECT_EQ(closeimg(h), 0);

  h = createimg("w.tif", 2, 2, 8);
  ASSERT_NE(h, nullptr);
  // Write handles are refused by mode before the driver is asked.
  EXPECT_EQ(makeseekable(h), 1);
  EXPECT_EQ(s.capture.last(), "ERROR: Attempt to make seekable a file opened for write.\n");
  EXPECT_EQ(closeimg(h), 0);
}

// Lines appended as samples, 8-bit ones in the first half; false when a
// read failed.
bool read_rows(imginfo* h, int rows, bool deep, std::vector<unsigned short>* out) {
  // Sized for 16-bit lines, 4 samples per pixel; an 8-bit line of 4-byte pixels fills only the
  // first half.
  std::vector<unsigned short> line(4 * size_t(h->width));
  bool ok = true;
  for (int y = 0; y < rows; ++y) {
    // The read comes before "&& ok", so every row is still read after a failure and the result
    // stays false once any read fails.
    ok = (deep ? readline16(h, line.data()) : readline(h, reinterpret_cast<unsigned*>(line.data()))) == 0 && ok;
    out->insert(out->end(), line.begin(), line.end());
  }
  return ok;
}

TEST(Handles, MakeSeekableAfterReadsReadsOnInStep) {
  // Every format with a reader: K lines read, the table made, the rest read
  // give the lines of a straight read. Files cut short (".cut": a Pixar line
  // takes 2.4 kB, its blocks 8 kB): the table fails, reading goes on.
  for (const std::string format : {"pixar", "rla", "softimage", "alias", "sgirgb", "yuv", "vertigo", "targa2", "tiff",
                                   "sun", "art24", "symbolics", "gif", "cin", "sgisgi", "jpeg", "pixar.cut",
                                   "softimage.cut"}) {
    ImgioSession session;
    MessageCapture capture;
    TempDir dir;
    // The picture written below is 600x40; these keys give the yuv format that same size.
    setkeyval("IMGIO_YUV_LINESIZE", "600");
    setkeyval("IMGIO_YUV_LINES", "40");
    // Only the part before the first '.' names the format, so "softimage.cut" selects softimage.
    ASSERT_EQ(setimageformat(format.substr(0, format.find('.')).c_str()), 0);
    // Both names get the format's extension, so each file is read back by the same driver that
    // wrote it.
    const std::string whole = getformatextension((dir / "whole").c_str(), "?"),
                      path = getformatextension((dir / "seek").c_str(), "?");
    const bool cut = format.size() > 9;
    const int rows = cut ? 10 : 40;
    ASSERT_TRUE(write_picture(whole, pattern8(600, 40), false)) << format;
    // The seek copy is the whole file, or for a cut run only its first 5 * 8192 = 40960 bytes.
    write_text(path, read_text(whole).substr(0, cut ? 5 * 8192 : std::string::npos));
    for (bool deep : {false, true}) {
      std::vector<unsigned short> straight;
      imginfo* h = openimg(whole.c_str());
      ASSERT_TRUE(read_rows(h, rows, deep, &straight)) << format;
      EXPECT_EQ(closeimg(h), 0);
      // k = 0 builds the table before any read; k = 40 after every line of the 40-line picture;
      // std::min caps k at the rows read.
      for (int k : {0, 1, 2, 9, 39, 40}) {
        std::vector<unsigned short> lines;
        h = openimg(path.c_str());
        ASSERT_TRUE(h && read_rows(h, std::min(k, rows), deep, &lines)) << format;
        // Intact files must build the table; on a cut file it fails, yet the reads that follow
        // must still match.
        EXPECT_EQ(makeseekable(h), cut ? 1 : 0) << format << " " << k;
        EXPECT_TRUE(read_rows(h, rows - std::min(k, rows), deep, &lines)) << format << " " << k;
        // Lines read before and after makeseekable, joined, must equal a straight read of the same
        // rows.
        EXPECT_EQ(lines, straight) << format << " " << k << " " << deep;
        EXPECT_EQ(closeimg(h), 0);
      }
    }
  }
}

TEST(Handles, SizesNoPictureMayHaveAreRefused) {
  TiffSession s;
  memory_file("a.tif", 2, 2, false, sample8);
  // With a 1000-pixel cap, 1001x1 and 40x26 = 1040 exceed it, next to the zero and negative sizes.
  setkeyval("IMGIO_MAX_PIXELS", "1000");
  const int sizes[][2] = {{0, 2}, {2, 0}, {-1, 5}, {1001, 1}, {40, 26}};
  // Makes the driver's open report open_width and open_height instead of the file's own size.
  memory_driver().open_size = true;
  for (const auto& size : sizes) {
    memory_driver().open_width = size[0];
    memory_driver().open_height = size[1];
    const int closes = memory_driver().closes;
    EXPECT_EQ(openimg("a.tif"), nullptr) << size[0] << "x" << size[1];
    EXPECT_EQ(s.capture.last(), "ERROR: Image size " + std::to_string(size[0]) + "x" +
                                    std::to_string(size[1]) + " of [a.tif] is out of range.\n");
    // The driver's record was released through its close.
    EXPECT_EQ(memory_driver().closes, closes + 1);
  }
  memory_driver().open_size = false;
  // Scaled sizes are checked at the call itself, without the driver reporting any size.
  EXPECT_EQ(openimgscaled("a.tif", 0, 5), nullptr);
  EXPECT_EQ(s.capture.last(), "ERROR: Invalid scaled size 0x5 at [openimgscaled()]\n");
  EXPECT_EQ(openimgscaled("a.tif", 5, -2), nullptr);
  // 40x26 is refused by the same 1000-pixel cap, this time as a requested scaled size.
  EXPECT_EQ(openimgscaled("a.tif", 40, 26), nullptr);
}

TEST(Handles, FailedAllocationsReleaseEverything) {
  TiffSession s;
  memory_file("a.tif", 4, 3, true, sample16);
  // Each pass lets the heap grant a different number of allocations; any handle that does come
  // back must still close with 0.
  for (int grants = 0; grants < 12; ++grants) {
    FailingHeap heap(grants);
    imginfo* plain = openimg("a.tif");
    imginfo* scaled = openimgscaled("a.tif", 2, 2);
    imginfo* created = createimg("b.tif", 2, 2, 8);
    for (imginfo* h : {plain, scaled, created})
      if (h) {
        EXPECT_EQ(closeimg(h), 0);
      }
    // With no allocation granted, the plain open fails on its handle record at fatal level.
    if (grants == 0) {
      EXPECT_EQ(plain, nullptr);
      EXPECT_EQ(s.capture.last(), "ERROR: Couldn't allocate space for image info.\n");
      EXPECT_EQ(s.capture.last_level(), IMSSYS_FATAL);
    }
  }
}

TEST(Handles, LinesAndBuffersAreZeroedAndBounded) {
  // New lines and buffers start zeroed: 3 pixels are 3 unsigneds, or 12 shorts at 16 bits.
  Line line(createline(3));
  Line16 line16(createline16(3));
  ASSERT_TRUE(line && line16);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(line.get()[i], 0u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(line16.get()[i], 0);
  unsigned int* buffer = createbuffer(5, 4);
  unsigned short* buffer16 = createbuffer16(5, 4);
  ASSERT_TRUE(buffer && buffer16);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(buffer[i], 0u);
  for (int i = 0; i < 80; ++i) EXPECT_EQ(buffer16[i], 0);
  destroybuffer(buffer);
  destroybuffer16(buffer16);
  // A null buffer must be accepted by destroybuffer.
  destroybuffer(nullptr);
  // Zero and negative sizes give null, and each oversized request would need 2^32 bytes or more:
  // 2^29 pixels times 8 bytes, 2^32 pixels, or 2^30 pixels times 4 bytes.
  EXPECT_EQ(createline(0), nullptr);
  EXPECT_EQ(createline16(-3), nullptr);
  EXPECT_EQ(createline16(0x20000000), nullptr);
  EXPECT_EQ(createbuffer(0, 5), nullptr);
  EXPECT_EQ(createbuffer(-5, -5), nullptr);
  EXPECT_EQ(createbuffer16(65536, 65536), nullptr);
  EXPECT_EQ(createbuffer(65536, 16384), nullptr);
}

TEST(WholeBuffers, RowsFollowTheLineOrder) {
  TiffSession s;
  memory_file("a.tif", 3, 4, false, sample8);
  memory_file("d.tif", 2, 3, true, sample16);
  // The driver reports each line order in turn; readbuf and writebuf follow it.
  for (int order : {IMGIO_BOTTOM_FIRST, IMGIO_TOP_FIRST}) {
    memory_driver().line_order = order;
    int width = 0, height = 0;
    // "a.x" is read as "a.tif"; width and height come back through the pointers.
    unsigned int* buffer = readbuf("a.x", &width, &height);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 4);
    for (int row = 0; row < 4; ++row) {
      const int file_line = order == IMGIO_BOTTOM_FIRST ? row : 3 - row;
      for (int x = 0; x < 3; ++x) EXPECT_EQ(buffer[row * 3 + x], packed(x, file_line)) << order;
    }
    // Written back, the same buffer gives the same file lines.
    ASSERT_EQ(writebuf(buffer, 3, 4, "copy"), 0);
    const MemoryImage& copy = memory_driver().files.at("copy.tif");
    EXPECT_EQ(copy.samples, memory_driver().files.at("a.tif").samples);
    destroybuffer(buffer);

    unsigned short* buffer16 = readbuf16("d.tif", &width, &height);
    ASSERT_NE(buffer16, nullptr);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 3);
    for (int row = 0; row < 3; ++row) {
      const int file_line = order == IMGIO_BOTTOM_FIRST ? row : 2 - row;
      for (int x = 0; x < 2; ++x)
        for (int c = 0; c < 4; ++c)
          EXPECT_EQ(buffer16[(row * 2 + x) * 4 + c], sample16(x, file_line, c));
    }
    ASSERT_EQ(writebuf16(buffer16, 2, 3, "copy16"), 0);
    EXPECT_EQ(memory_driver().files.at("copy16.tif").samples, memory_driver().files.at("d.tif").samples);
    destroybuffer16(buffer16);
  }
  // Both sizes come from the arguments: a 2x6 write of a 12-pixel buffer.
  unsigned int* buffer = createbuffer(3, 4);
  ASSERT_EQ(writebuf(buffer, 2, 6, "wide"), 0);
  EXPECT_EQ(memory_driver().files.at("wide.tif").width, 2);
  EXPECT_EQ(memory_driver().files.at("wide.tif").height, 6);
  EXPECT_EQ(writebuf(buffer, 0, 6, "wide"), 1);
  EXPECT_EQ(s.capture.last(), "ERROR: Invalid image size 0x6 at [writebuf()]\n");
  destroybuffer(buffer);

  // Preset to 7 so the checks below can show that a failed read leaves the outputs untouched.
  int width = 7, height = 7;
  EXPECT_EQ(readbuf("none.tif", &width, &height), nullptr);
  EXPECT_EQ(s.capture.last(), "ERROR: Failed to read whole image from [none.tif] format [tiff]\n");
  EXPECT_EQ(readbuf16("none.tif", &width, &height), nullptr);
  EXPECT_EQ(s.capture.last(), "ERROR: Failed to read 16-bit whole image from [none.tif] format [tiff]\n");
  EXPECT_EQ(width, 7);
  // A failed create makes writebuf16 fail, reported with the name after its extension is added.
  memory_driver().fail_create = true;
  unsigned short* buffer16 = createbuffer16(1, 1);
  EXPECT_EQ(writebuf16(buffer16, 1, 1, "x"), 1);
  EXPECT_EQ(s.capture.last(), "ERROR: Failed to write 16-bit whole image from [x.tif] format [tiff]\n");
  destroybuffer16(buffer16);
}

TEST(WholeBuffers, MissingFormatOrOperations) {
  ImgioSession session;
  MessageCapture capture;
  int width = 0, height = 0;
  unsigned int pixel = 0;
  unsigned short pixel16[4] = {};
  // With no format selected, each whole-buffer call is refused before any driver is looked up.
  EXPECT_EQ(readbuf("a.tif", &width, &height), nullptr);
  EXPECT_EQ(capture.last(), "ERROR: Image format not set at [readbuf()]\n");
  EXPECT_EQ(readbuf16("a.tif", &width, &height), nullptr);
  EXPECT_EQ(capture.last(), "ERROR: Image format not set at [readbuf16()]\n");
  EXPECT_EQ(writebuf(&pixel, 1, 1, "a.tif"), 1);
  EXPECT_EQ(capture.last(), "ERROR: Image format not set at [writebuf()]\n");
  EXPECT_EQ(writebuf16(pixel16, 1, 1, "a.tif"), 1);
  EXPECT_EQ(capture.last(), "ERROR: Image format not set at [writebuf16()]\n");
  // A driver without whole-buffer operations.
  imgio_driver lines_only = memory_driver_ops::all;
  lines_only.Readb = lines_only.Readb16 = lines_only.Writeb = lines_only.Writeb16 = nullptr;
  PluggedMemoryDriver plugged(13, lines_only);
  setimageformat("gif");
  EXPECT_EQ(readbuf("a", &width, &height), nullptr);
  EXPECT_EQ(capture.last(), "UGH: No read whole buffer routine defined for format [gif]!\n");
  EXPECT_EQ(readbuf16("a", &width, &height), nullptr);
  EXPECT_EQ(capture.last(), "UGH: No 16-bit read whole buffer routine defined for format [gif]!\n");
  EXPECT_EQ(writebuf(&pixel, 1, 1, "a"), 1);
  EXPECT_EQ(capture.last(), "UGH: No write whole buffer routine defined for format [gif]!\n");
  EXPECT_EQ(writebuf16(pixel16, 1, 1, "a"), 1);
  EXPECT_EQ(capture.last(), "UGH: No 16-bit write whole buffer routine defined for format [gif]!\n");
  // The refused calls leave no file name in the shared buffer record of imgsystem.
  EXPECT_EQ(imgsystem.buffer.file_name, nullptr);
}

// A driver's queries read the handle's record as their own only when their
// driver serves the handle: here the memory driver serves the "tiff" entry
// and its record is no TIFF record, and every format the drivers' own
// files are in answers only its own driver's query.
TEST(Handles, DriverQueriesAnswerOnlyForHandlesTheirDriverServes) {
  {
    TiffSession s;
    memory_file("shot.tif", 5, 3, false, sample8);
    imginfo* h = openimg("shot.tif");
    ASSERT_NE(h, nullptr);
    // The handle's format is tiff, but the record belongs to the memory driver, so every query
    // answers 0.
    EXPECT_EQ(TiffGetCsp(h), 0);
    EXPECT_EQ(JpegGetCsp(h), 0);
    EXPECT_EQ(DpxGetBits(h), 0);
    EXPECT_EQ(closeimg(h), 0);
  }
  ImgioSession session;
  TempDir dir;
  const char* formats[] = {"tiff", "jpeg", "cin", "sgisgi"};
  for (const char* format : formats) {
    SCOPED_TRACE(format);
    const std::string name(format);
    setimageformat(format);
    const std::string path = dir / ("frame." + name);
    // Real drivers write a 6x4 picture for each format, so each handle holds its own driver's
    // record.
    ASSERT_TRUE(driver_test::write_picture(path, driver_test::pattern8(6, 4), false));
    imginfo* h = openimg(path.c_str());
    ASSERT_NE(h, nullptr);
    // RGB files: colour space 1 in TIFF and JPEG; Cineon's bits are never 0.
    EXPECT_EQ(TiffGetCsp(h), name == "tiff" ? 1 : 0);
    EXPECT_EQ(JpegGetCsp(h), name == "jpeg" ? 1 : 0);
    EXPECT_EQ(DpxGetBits(h) != 0, name == "cin");
    EXPECT_EQ(closeimg(h), 0);
  }
  // A zeroed handle whose format is IMGIO_FORMATS; the TIFF query must answer 0 for it.
  imginfo outside{};
  outside.format = IMGIO_FORMATS;
  EXPECT_EQ(TiffGetCsp(&outside), 0);
}

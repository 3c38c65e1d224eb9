// The renderer's parts: its command line, controls by name, sequences,
// frame files and the turn between files and host buffers.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"
#include "render_clips.h"
#include "render_controls.h"
#include "render_names.h"
#include "render_options.h"
#include "imagelib_fileio.h"
#include "standin_image_files.h"

namespace {

FrameImage frame_of(int width, int height, int maxval, const std::vector<uint16_t>& samples) {
  FrameImage image;
  image.width = width;
  image.height = height;
  image.maxval = maxval;
  std::string error;
  EXPECT_TRUE(frame_image_allocate(image, error)) << error;
  std::copy(samples.begin(), samples.end(), image.samples.begin());
  return image;
}

std::vector<uint16_t> values(const FrameImage& image) { return {image.samples.begin(), image.samples.end()}; }

bool parse(const std::vector<const char*>& words, RenderOptions& options, std::string& error) {
  std::vector<const char*> argv = {"tidewright_host"};
  argv.insert(argv.end(), words.begin(), words.end());
  options = RenderOptions();
  return parse_render_options(static_cast<int>(argv.size()), argv.data(), options, error);
}

}  // namespace

TEST(RenderOptions, AcceptsEveryOptionAndRefusesWhatCannotWork) {
  RenderOptions o;
  std::string error;
  ASSERT_TRUE(parse({"--input", "1=in/a.0001.png", "--input", "3=builtin", "--output", "out.0001.ppm",
                     "--viewer", "v.01.png", "--frames", "5-9", "--preroll", "2", "--set",
                     "Viscosity=0.5", "--key", "Swirl@7=0.25", "--key", "a@b@-3=x", "--res", "1/4",
                     "--depth", "64", "--size", "320x200", "--procs", "3", "--setup", "s.txt",
                     "--save-setup", "t.txt", "--log", "l.txt", "--list-controls", "my.so"},
                    o, error))
      << error;
  ASSERT_EQ(o.inputs.size(), 2u);
  EXPECT_EQ(o.inputs[1].clip, 3);
  EXPECT_EQ(o.inputs[1].name, "builtin");
  EXPECT_EQ(o.first, 5);
  EXPECT_EQ(o.last, 9);
  EXPECT_EQ(o.preroll, 2);
  ASSERT_EQ(o.keys.size(), 2u);
  EXPECT_EQ(o.keys[0].control, "Swirl");
  EXPECT_EQ(o.keys[0].frame, 7);
  EXPECT_EQ(o.keys[0].value, "0.25");
  EXPECT_EQ(o.keys[1].control, "a@b");  // the frame follows the last @
  EXPECT_EQ(o.keys[1].frame, -3);
  EXPECT_EQ(o.sets[0].control, "Viscosity");
  EXPECT_EQ(o.resolution, "1/4");
  EXPECT_EQ(o.depth, 64);
  EXPECT_EQ(o.width, 320);
  EXPECT_EQ(o.height, 200);
  EXPECT_EQ(o.processes, 3);
  EXPECT_TRUE(o.list_controls);
  EXPECT_EQ(o.plugin, "my.so");
  ASSERT_TRUE(parse({"--frames", "7", "--output", "still.png"}, o, error)) << error;
  EXPECT_EQ(o.first, 7);
  EXPECT_EQ(o.last, 7);
  ASSERT_TRUE(parse({"--frames", "2147483646-2147483647"}, o, error)) << error;
  EXPECT_EQ(o.last, 2147483647);

  const struct {
    std::vector<const char*> words;
    const char* reason;
  } refused[] = {
      {{"--frobnicate"}, "unknown option: --frobnicate"},
      {{"--frames"}, "--frames needs a value"},
      {{"--frames", "9-5"}, "--frames 9-5"},
      {{"--frames", "-3"}, "--frames -3"},
      {{"--frames", "2147483648"}, "--frames 2147483648"},
      {{"--frames", "1-2", "--frames", "3"}, "--frames given twice"},
      {{"--output", "a.png", "--output", "b.png"}, "--output given twice"},
      {{"--output", ""}, "--output needs a value"},
      {{"--res", ""}, "--res needs a value"},
      {{"--output", "out.png", "--frames", "1-2"}, "no frame number"},
      {{"--viewer", "v.png", "--frames", "1-2"}, "no frame number"},
      {{"--output", "out.0001.xyz"}, "not the name of an image file of a known format"},
      {{"--input", "7=a.0001.png"}, "K from 1 to 6"},
      {{"--input", "1=a.0001.png", "--input", "1=builtin"}, "clip 1 given twice"},
      {{"--input", "1=noextension"}, "not the name of an image file of a known format"},
      {{"--preroll", "6", "--frames", "5-6"}, "lies after the first frame"},
      {{"--set", "=3"}, "expected NAME=VALUE"},
      {{"--key", "Swirl=3"}, "expected NAME@FRAME=VALUE"},
      {{"--key", "Swirl@x=3"}, "expected NAME@FRAME=VALUE"},
      {{"--depth", "32"}, "expected 24, 48 or 64"},
      {{"--size", "0x5"}, "expected WxH"},
      {{"--procs", "0"}, "expected 1 to 1024"},
      {{"a.so", "b.so"}, "more than one plug-in"},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(parse(c.words, o, error)) << c.reason;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(RenderControls, NamesValuesAndListing) {
  SparkFloat viscosity = {0.01f, 0.00001f, 1.0f, 0.01f, 0, "Viscosity: %.3f", nullptr};
  SparkFloat left = {1.0f, 0.01f, 99.99f, 0.01f, 0, "Percent Left: %.2f", nullptr};
  SparkInt frames = {50, 2, 1000, 1, 0, "Dissipation Frames: %d", nullptr};
  SparkBoolean grid = {0, "Finer Grid   ", nullptr};
  SparkBoolean clear1 = {0, "Clear Overlay", nullptr};
  SparkBoolean clear2 = {0, "Clear Overlay", nullptr};
  SparkPup mode = {1, 3, nullptr, {"Buoyancy Mode: None  ", "Buoyancy Mode: Input Luma  ", "Buoyancy Mode: Alt Luma  "}};
  SparkPup res = {0, 3, nullptr, {"FULL", "1/2", "1/3"}};
  SparkPush restart = {"Restart   ", nullptr};
  SparkString clip = {"1: Flow Clip", "%s", 16, nullptr};
  const std::vector<StandinControlEntry> controls = {
      {7, standin_float, &viscosity}, {22, standin_float, &left},   {21, standin_int, &frames},
      {18, standin_boolean, &grid},   {28, standin_boolean, &clear1}, {57, standin_boolean, &clear2},
      {10, standin_pup, &mode},       {33, standin_pup, &res},       {6, standin_push, &restart},
      {0, standin_string, &clip}};
  EXPECT_EQ(control_name(controls[0]), "Viscosity");
  EXPECT_EQ(control_name(controls[3]), "Finer Grid");
  EXPECT_EQ(control_name(controls[6]), "Buoyancy Mode");
  EXPECT_EQ(control_name(controls[7]), "");
  EXPECT_EQ(control_name(controls[9]), "1: Flow Clip");

  const struct {
    const char* name;
    const char* value;
    int number;  // 0: refused
    double parsed;
    const char* reason;  // of a refusal, or the warning of a clamp
  } cases[] = {
      {"viscosity", "0.5", 7, 0.5f, ""},
      {"VISCOSITY  ", "0.00001", 7, 0.00001f, ""},  // the range's own limit, typed
      {"7", "1", 7, 1.0, ""},
      {"Percent Left", "99.99", 22, 99.99f, ""},
      {"Percent Left", "100", 22, 99.99f, "value 100 of control 22 (Percent Left) is out of its range 0.01 .. 99.99: clamped to 99.99"},
      {"Viscosity", "nan", 0, 0, "not a number"},
      {"Viscosity", "1e39", 7, 1, "value 1e39 of control 7 (Viscosity) is out of its range 1e-05 .. 1: clamped to 1"},
      {"Viscosity", "-1e300", 7, 0.00001f, "clamped to 1e-05"},
      {"Viscosity", "1e400", 0, 0, "not a number"},
      {"Viscosity", "0.5x", 0, 0, "not a number"},
      {"Dissipation Frames", "1000", 21, 1000, ""},
      {"Dissipation Frames", "1", 21, 2, "value 1 of control 21 (Dissipation Frames) is out of its range 2 .. 1000: clamped to 2"},
      {"Dissipation Frames", "1e40", 21, 1000, "clamped to 1000"},
      {"Dissipation Frames", "2.5", 0, 0, "not an integer"},
      {"Finer Grid", "ON", 18, 1, ""},
      {"finer grid", "off", 18, 0, ""},
      {"Finer Grid", "1", 0, 0, "neither on nor off"},
      {"Buoyancy Mode", "alt luma", 10, 2, ""},
      {"Buoyancy Mode", "Input Luma  ", 10, 1, ""},
      {"Buoyancy Mode", "Pressure", 0, 0, "unknown item Pressure of control 10 (Buoyancy Mode) (None, Input Luma, Alt Luma)"},
      {"33", "1/3", 33, 2, ""},
      {"Clear Overlay", "on", 0, 0, "ambiguous control name: Clear Overlay names controls 28 57"},
      {"57", "on", 57, 1, ""},
      {"Restart", "1", 0, 0, "is a button"},
      {"1: Flow Clip", "x", 0, 0, "unknown control"},
      {"0", "x", 0, 0, "unknown control"},
      {"Swirl", "1", 0, 0, "unknown control: Swirl"},
      {"99999999999", "1", 0, 0, "unknown control"},
  };
  for (const auto& c : cases) {
    StandinControlEntry found{};
    double value = -1;
    std::string error, warning;
    const bool ok = find_control(controls, c.name, found, error) &&
                    parse_control_value(found, c.value, value, error, warning);
    EXPECT_EQ(ok, c.number != 0) << c.name << " " << error;
    if (c.number) {
      EXPECT_EQ(found.number, c.number) << c.name;
      EXPECT_EQ(value, c.parsed) << c.name;
      EXPECT_EQ(warning.empty(), !*c.reason) << c.name << ": " << warning;
    }
    EXPECT_NE((c.number ? warning : error).find(c.reason), std::string::npos) << c.name << ": " << error;
  }
  set_control_value(controls[6], 2);
  set_control_value(controls[0], 0.5f);
  set_control_value(controls[3], 1);
  EXPECT_EQ(mode.value, 2);
  EXPECT_EQ(viscosity.value, 0.5f);
  EXPECT_EQ(grid.value, 1);

  const std::string path = home_file("listing.txt");
  FILE* out = std::fopen(path.c_str(), "w");
  list_controls(controls, out);
  std::fclose(out);
  const std::vector<unsigned char> bytes = read_file(path);
  const std::string listing(bytes.begin(), bytes.end());
  for (const char* line : {"     7  float      Viscosity                 0.5               1e-05 .. 1\n",
                           "    10  pup        Buoyancy Mode             Alt Luma          None, Input Luma, Alt Luma\n",
                           "    18  boolean    Finer Grid                on                on, off\n",
                           "    21  int        Dissipation Frames        50                2 .. 1000\n",
                           "     6  push       Restart                   (button)          \n",
                           "     0  string     1: Flow Clip              (clip name)       \n"})
    EXPECT_NE(listing.find(line), std::string::npos) << line << listing;
}

TEST(RenderClips, SequencesName) {
  const struct {
    const char* path;
    int frame;
    const char* file;
  } cases[] = {{"shots/take.0042.png", 7, "shots/take.0007.png"},
               {"/a/b/c_1.ppm", 12, "/a/b/c_12.ppm"},
               {"x0001.PNG", 123456, "x123456.PNG"},
               {"still.png", 5, "still.png"},
               {"1.2/v.001.png", 3, "1.2/v.003.png"},
               {"t.###.png", 7, "t.007.png"},
               {"t.%03d.png", 7, "t.007.png"},
               {"t.%3d.png", 7, "t.%3d.png"}};
  for (const auto& c : cases) {
    Sequence sequence;
    ASSERT_TRUE(parse_sequence(c.path, sequence)) << c.path;
    EXPECT_EQ(sequence_file(sequence, c.frame), c.file);
  }
  Sequence sequence;
  EXPECT_FALSE(parse_sequence("noextension", sequence));
  // Frame numbers of any length, as a file or written out.
  for (int digits = 1; digits <= 200; ++digits) {
    const std::string zeros(digits - 1, '0');
    for (const std::string& name : {"f/t." + zeros + "1.png", "f/t." + std::string(digits, '#') + ".png"}) {
      ASSERT_TRUE(parse_sequence(name, sequence));
      EXPECT_EQ(sequence_file(sequence, 7), "f/t." + zeros + "7.png");
    }
  }
}

// A file is a sequence's frame when spelled as the sequence spells it (at
// least its digits, no zero before more); two sequences meet where a frame
// of each range has one spelling, whatever their heads and digits, however
// long the ranges. Files meet as the run uses them: a read, or a write
// through a name, by every name its links pass and by inode; a frame,
// renamed over its name, by that name alone; a folder by its inode.
TEST(RenderNames, NamesMeetWhateverTheirPatternFolderOrLink) {
  const Sequence four{"f.", ".png", 4}, one{"f.", ".png", 1}, o1{"o1", ".ppm", 1}, o02{"o", ".ppm", 2};
  int frame = 0;
  EXPECT_TRUE(sequence_frame(four, 1, INT_MAX, "f.12345.png", frame) && frame == 12345);
  for (const char* name : {"f.42.png", "f.00042.png", "f.0000.png", "f.0042.tif", "f.99999999999.png"})
    EXPECT_FALSE(sequence_frame(four, 1, INT_MAX, name, frame)) << name;
  // b's first frame whose file a frame of a names, -1 for none.
  const struct {
    Sequence a;
    int a_first, a_last;
    Sequence b;
    int b_first, b_last, frame;
  } meets[] = {
      {four, 1, INT_MAX, one, 1, INT_MAX, 1000},  // f.1000.png: f.0999.png is not f.999.png
      {four, 1, 999, one, 1, INT_MAX, -1},        // f.0001-f.0999 and no f.0NNN
      {four, 1, 8, four, 9, 9, -1},
      {o1, 5, 15, o02, 5, 15, 15},  // o15.ppm: frame 5 of o1%d, 15 of o%02d
      {o02, 5, 15, o1, 5, 15, 5},
      {o1, 5, 9, o02, 5, 9, -1},  // o15-o19 and o05-o09
      {{"f.1", ".png", 3}, 0, INT_MAX, four, 0, INT_MAX, 1000},
      {four, 1003, 1003, {"f.1", ".png", 3}, 0, INT_MAX, 3},  // f.1003.png
      {four, 0, 999, {"f.1", ".png", 3}, 0, INT_MAX, -1},
      {{"f", ".png", 1}, 0, INT_MAX, {"f0", ".png", 1}, 0, INT_MAX, -1},  // f0 is frame 0, f0N none
      {{"f.", ".png", 12}, 0, INT_MAX, {"f.00", ".png", 1}, 0, INT_MAX, 1000000000},  // f.001000000000.png
      {{"f.", ".png", 12}, 0, INT_MAX, {"f.00", ".png", 1}, 0, 999999999, -1},
      {{"f.", ".png", 9999}, 0, INT_MAX, {"f." + std::string(9998, '0'), ".png", 1}, 0, INT_MAX, 0},
      {{"a", ".png", 1}, 0, INT_MAX, {"ab", ".png", 1}, 0, INT_MAX, -1},
      {{"o15.ppm", "", 0}, 0, 0, o02, 0, INT_MAX, 15},
  };
  for (const auto& m : meets) {
    const bool met = sequences_meet(m.a, m.a_first, m.a_last, m.b, m.b_first, m.b_last, frame);
    EXPECT_EQ(met ? frame : -1, m.frame) << m.a.head << m.a.digits << " " << m.b.head << m.b.digits;
  }

  // An input frame that dangles towards a frame the run writes; a snapshot
  // of frames by hard links read as the plate, a frame linked to it.
  const std::string at = home_file("meet") + "/", host = TIDEWRIGHT_HOST_PATH;
  int status = 0;
  run("mkdir -p " + at + "in " + at + "out " + at + "bound && cd " + at + " && touch in/i.0001.ppm in/i.0002.ppm && " +
          "ln -s ../out/f.0002.ppm in/i.0003.ppm",
      status);
  ASSERT_EQ(status, 0);
  const NamedFiles in{"", at + "in/i.0001.ppm", true, 1, 3}, plate{"", at + "plate/f.0001.ppm", true, 1, 2},
      out{"--output", at + "out/f.0001.ppm", true, 1, 3, true},
      linked{"--output", at + "out/g.0001.ppm", true, 1, 1, true};
  const std::string input = " would overwrite an input", over = " would overwrite an output of --output";
  std::string error;
  EXPECT_FALSE(names_apart({in}, {out}, error));
  EXPECT_EQ(error, "output " + at + "out/f.0002.ppm" + input);
  run("cd " + at + " && touch out/f.0001.ppm out/f.0002.ppm && cp -al out plate &&" +
          " ln -s ../plate/f.0001.ppm out/g.0001.ppm",
      status);
  ASSERT_EQ(status, 0);
  const struct {
    std::vector<NamedFiles> read, written;
    std::string error;
  } uses[] = {
      {{in}, {out}, "output " + at + "out/f.0002.ppm" + input},
      {{plate}, {out, linked}, ""},
      {{plate}, {{"--log", at + "out/f.0002.ppm"}}, "output " + at + "out/f.0002.ppm" + input},
      {{plate}, {{"--save-setup", at + "out/g.0001.ppm"}}, "output " + at + "out/g.0001.ppm" + input},
      {{}, {linked, {"--log", at + "out/g.0001.ppm"}}, "output " + at + "out/g.0001.ppm" + over},
      // A dump's descriptor is written beside its frame.
      {{}, {{"--output", at + "out/d.####.DUMP", true, 1, 3, true}, {"--log", at + "out/d.0003.image"}},
       "output " + at + "out/d.0003.image" + over},
  };
  for (const auto& use : uses) {
    error.clear();
    EXPECT_EQ(names_apart(use.read, use.written, error), use.error.empty()) << use.error;
    EXPECT_EQ(error, use.error);
  }

  // The built effect is read when no plug-in is named. A missing setup
  // stops a run that would pass before anything is written.
  const std::string summary = run(host + " --size 8x8 --frames 1-1 2>&1", status);
  const size_t through = summary.find(" through ") + 9;
  ASSERT_TRUE(status == 0 && through > 8) << summary;
  const std::string effect = summary.substr(through, summary.find('\n', through) - through);
  for (const char* option : {" --log ", " --save-setup "})
    EXPECT_EQ(run(host + " --setup " + at + "none.setup" + option + effect + " 2>&1", status),
              "tidewright_host: output " + effect + input + "\n");

  // One folder at two paths, as a bind mount in a mount namespace of its
  // own, for names that do not exist yet.
  const std::string bound = "unshare -m sh -c 'mount --make-rprivate / && mount --bind " + at + "in " + at + "bound";
  if (run(bound + "' 2>&1", status), status != 0) GTEST_SKIP() << "no bind mount here";
  for (const char* option : {" --log ", " --viewer "})
    EXPECT_EQ(run(bound + " && " + host + " --frames 2-2 --output " + at + "in/f.0002.ppm" + option + at +
                      "bound/f.0002.ppm " + STANDIN_TEST_PLUGIN_PATH + "' 2>&1",
                  status),
              "tidewright_host: output " + at + "bound/f.0002.ppm" + over + "\n");
}

// Files hold the top row first and host buffers the bottom row first; the
// samples scale between depths by rounding, so 8 and 12 bits come back
// exact through the 16-bit files.
TEST(RenderClips, HostBuffersTurnOverAndScale) {
  const FrameImage picture = frame_of(2, 3, 255,
                                      {0, 1, 2,     3, 4, 5,     // top row
                                       10, 20, 30,  40, 50, 60,  // middle
                                       128, 200, 255, 7, 8, 9});  // bottom
  std::vector<uint8_t> bytes(2 * 3 * 3, 0);
  frame_to_host(picture, bytes.data(), false);
  EXPECT_EQ(bytes[0], 128);  // host row 0 is the picture's bottom row
  EXPECT_EQ(bytes[5], 9);
  EXPECT_EQ(bytes[12], 0);
  FrameImage back;
  std::string error;
  ASSERT_TRUE(host_to_frame(bytes.data(), 2, 3, false, back, error)) << error;
  EXPECT_EQ(back.maxval, 255);
  EXPECT_EQ(values(back), values(picture));

  // 12-bit: the 8-bit value v becomes round(v * 4095 / 255) in the top
  // bits, the host's low four bits stay.
  std::vector<uint16_t> words(2 * 3 * 3, 0x000A);
  frame_to_host(picture, words.data(), true);
  EXPECT_EQ(words[0], (2056 << 4) | 0xA);  // 128 * 4095 / 255 = 2055.5 -> 2056
  EXPECT_EQ(words[2], (4095 << 4) | 0xA);
  EXPECT_EQ(words[12], 0xA);
  ASSERT_TRUE(host_to_frame(words.data(), 2, 3, true, back, error)) << error;
  EXPECT_EQ(back.maxval, 65535);
  // 128 -> 2056 of 4095 -> 32903.8; 200 -> 3211.8 -> 3212 -> 51403.8;
  // 255 -> 4095, full.
  EXPECT_EQ(back.samples[12], 32904);
  EXPECT_EQ(back.samples[13], 51404);
  EXPECT_EQ(back.samples[14], 65535);
  for (unsigned v = 0; v <= 4095; ++v)
    EXPECT_EQ(rescale_sample(rescale_sample(v, 4095, 65535), 65535, 4095), v);
  for (unsigned v = 0; v <= 255; ++v) EXPECT_EQ(rescale_sample(v, 255, 65535), v * 257);
}

// A peer decoder reads what we write, and we read what the peer writes.
TEST(ImageFiles, NetpbmPeersAgree) {
  const std::vector<uint16_t> samples = {0, 1, 65535, 256, 4660, 300, 9, 8, 7, 65534, 1000, 2, 77, 78, 79, 32768, 255, 511};
  const FrameImage image = frame_of(3, 2, 65535, samples);
  for (int maxval : {65535, 255}) {
    FrameImage written = frame_of(3, 2, maxval, samples);
    if (maxval == 255)
      for (uint16_t& s : written.samples) s = static_cast<uint16_t>(s & 255);
    // ".tq4" stands for every format of the image-file library.
    for (const char* name : {"peer.png", "peer.ppm", "peer.tq4"}) {
      std::string error;
      const std::string path = home_file(name);
      ASSERT_TRUE(image_file_write(path, written, error)) << error;
      // The peer decodes either file.
      const Plain plain = decode(path);
      EXPECT_EQ(plain.width, 3);
      EXPECT_EQ(plain.height, 2);
      EXPECT_EQ(plain.maxval, maxval);
      EXPECT_EQ(plain.samples, std::vector<int>(written.samples.begin(), written.samples.end())) << name;
      FrameImage read;
      ASSERT_TRUE(image_file_read(path, read, error)) << error;
      EXPECT_EQ(values(read), values(written));
      EXPECT_EQ(read.maxval, maxval);
      EXPECT_EQ(read.found.depth, maxval == 255 ? 8 : 16) << name;
      EXPECT_EQ(read.found.colours, ImageFileFound::rgb) << name;
    }
  }
  // The peer's grey and palette PNGs (two colours make a 1-bit palette)
  // arrive as RGB.
  int status = 0;
  const std::string gray = home_file("gray.png"), palette = home_file("palette.png");
  write_file(home_file("gray.pgm"), "P2\n2 1\n255\n7 200\n");
  run("/usr/bin/pnmtopng -force " + home_file("gray.pgm") + " > " + gray, status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(read_file(gray)[25], 0);  // colour type 0: grey
  write_file(home_file("two.ppm"), "P3\n2 1\n255\n255 0 0 0 0 255\n");
  run("/usr/bin/pnmtopng " + home_file("two.ppm") + " > " + palette, status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(read_file(palette)[25], 3);  // colour type 3: palette
  FrameImage read;
  std::string error;
  ASSERT_TRUE(image_file_read(gray, read, error)) << error;
  EXPECT_EQ(values(read), (std::vector<uint16_t>{7, 7, 7, 200, 200, 200}));
  EXPECT_EQ(read.found.colours, ImageFileFound::grey);
  ASSERT_TRUE(image_file_read(palette, read, error)) << error;
  EXPECT_EQ(values(read), (std::vector<uint16_t>{255, 0, 0, 0, 0, 255}));
  EXPECT_EQ(read.found.colours, ImageFileFound::rgb);
  EXPECT_EQ(read.found.depth, 8);  // a 1-bit index of 8-bit colours

  // What is not a whole image of its format is refused with the reason,
  // not with a note or warning given on the way.
  write_file(home_file("short.ppm"), "P6\n2 2\n255\nabc");
  write_file(home_file("text.png"), "not a png at all");
  // Sizes over the image-file library's cap, with next to no data: refused
  // before a sample is read or a block allocated.
  write_file(home_file("big.ppm"), "P6\n17000 17000\n255\nabc");
  run("/usr/bin/python3 -c \"import struct, sys, zlib; c = lambda t, d: struct.pack('>I', len(d)) + t + d + "
      "struct.pack('>I', zlib.crc32(t + d)); open(sys.argv[1], 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + c(b'IHDR', "
      "struct.pack('>IIBBBBB', 17000, 17000, 8, 2, 0, 0, 0)) + c(b'IDAT', zlib.compress(bytes(99))))\" " +
      home_file("big.png"), status);
  write_file(home_file("stray.gif"), std::string("GIF87a\1\0\1\0\0\0\0\7", 14));
  run("/usr/bin/pnmtotiff " + home_file("two.ppm") + " > " + home_file("tall.tif") + " && /usr/bin/tiffset -s 257 65535 " +
      home_file("tall.tif"), status);
  const struct {
    const char* name;
    const char* reason;
  } bad[] = {{"short.ppm", "ends before its last pixel"},
             {"text.png", "not a PNG file"},
             {"big.ppm", "PPM: Image size 17000x17000 is out of range"},
             {"big.png", "PNG: Image size 17000x17000 is out of range"},
             {"missing.png", "No such file"},
             {"stray.gif", "GIF: No image data -- EOF"},
             {"tall.tif", "TIFF: Line 0 is missing from the file"},
             {"gray.pgm", "unknown image file extension"}};
  for (const auto& c : bad) {
    EXPECT_FALSE(image_file_read(home_file(c.name), read, error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  // A picture of more than 65535 rows reads within the one size limit,
  // from its TIFF file as from its PPM twin.
  std::string tall = "P6\n3 65600\n255\n";
  for (int i = 0; i < 3 * 3 * 65600; ++i) tall += char(i * 7 % 251);
  write_file(home_file("tall.ppm"), tall);
  run("/usr/bin/pnmtotiff -truecolor " + home_file("tall.ppm") + " > " + home_file("taller.tif"), status);
  FrameImage twin;
  ASSERT_TRUE(image_file_read(home_file("tall.ppm"), twin, error)) << error;
  ASSERT_TRUE(image_file_read(home_file("taller.tif"), read, error)) << error;
  EXPECT_EQ(values(read), values(twin));
  // Our own writers take it whole; the library's say why they cannot.
  ASSERT_TRUE(image_file_write(home_file("tall.png"), twin, error)) << error;
  ASSERT_TRUE(image_file_read(home_file("tall.png"), read, error)) << error;
  EXPECT_EQ(values(read), values(twin));
  EXPECT_FALSE(image_file_write(home_file("tall.tif"), twin, error));
  EXPECT_EQ(error,
            home_file("tall.tif") + ": the image-file library writes pictures of up to 65535 pixels a side, not 3x65600");
  // A JPEG libjpeg warns about reads whole, its warning said once with the
  // file's name.
  run("/usr/bin/ppmtojpeg " + home_file("two.ppm") + " > " + home_file("two.jpg"), status);
  std::vector<unsigned char> jpeg = read_file(home_file("two.jpg"));
  const unsigned char table[] = {0xff, 0xc4};  // the first Huffman table's marker
  jpeg.insert(std::search(jpeg.begin(), jpeg.end(), table, table + 2), {7, 7, 7});
  write_file(home_file("warned.jpg"), std::string(jpeg.begin(), jpeg.end()));
  testing::internal::CaptureStderr();
  EXPECT_TRUE(image_file_read(home_file("warned.jpg"), read, error)) << error;
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            home_file("warned.jpg") + ": JPEG: Warning, Corrupt JPEG data: 3 extraneous bytes before marker 0xc4\n");
  // A write that cannot happen leaves no file and no temporary behind.
  FrameImage empty = frame_of(3, 2, 65535, samples);
  empty.width = 0;
  EXPECT_FALSE(image_file_write(home_file("empty.png"), empty, error));
  EXPECT_FALSE(image_file_write(home_file("nofolder/x.png"), image, error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  // A format that writes a descriptor beside its frame: both arrive under
  // the frame's name, the descriptor naming the frame, and read back.
  ASSERT_TRUE(image_file_write(home_file("dump.0007.dump"), image, error)) << error;
  const std::vector<unsigned char> descriptor = read_file(home_file("dump.0007.image"));
  EXPECT_NE(std::string(descriptor.begin(), descriptor.end()).find(":name '\"dump.0007\""), std::string::npos);
  ASSERT_TRUE(image_file_read(home_file("dump.0007.dump"), read, error)) << error;
  EXPECT_EQ(read.width, 3);
  for (const auto& entry : std::filesystem::directory_iterator(std::getenv("Q4_HOME_DIR")))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// A Cineon file keeps its own scale: an 8-bit ramp of byte cells arrives
// as 0..255, white staying white on the host's 8 bits, and the 10-bit
// files the renderer writes come back exact, 1023 full on its 12 bits.
TEST(ImageFiles, CineonFilesKeepTheirOwnScale) {
  std::string ramp(1024 + 256, '\0');
  auto be32 = [&](size_t at, uint32_t v) {
    for (int j = 0; j < 4; ++j) ramp[at + j] = static_cast<char>(v >> (24 - 8 * j));
  };
  be32(0, 0x802A5FD7u);  // magic
  be32(4, 1024);         // the pixels' offset: a generic header alone
  be32(8, 1024);
  ramp[193] = 1;  // one channel, grey
  ramp[198] = 8;  // its bits
  be32(200, 256);
  be32(204, 1);
  ramp[681] = 1;  // byte cells
  for (int v = 0; v < 256; ++v) ramp[1024 + v] = static_cast<char>(v);
  write_file(home_file("ramp.cin"), ramp);
  FrameImage read;
  std::string error;
  ASSERT_TRUE(image_file_read(home_file("ramp.cin"), read, error)) << error;
  EXPECT_EQ(read.maxval, 255);
  EXPECT_EQ(read.found.depth, 8);
  std::vector<uint8_t> bytes(256 * 3);
  frame_to_host(read, bytes.data(), false);
  for (int i = 0; i < 256 * 3; ++i) ASSERT_EQ(bytes[i], i / 3) << i;

  const FrameImage ten = frame_of(2, 1, 1023, {0, 1, 511, 1023, 1022, 512});
  ASSERT_TRUE(image_file_write(home_file("ten.cin"), ten, error)) << error;
  ASSERT_TRUE(image_file_read(home_file("ten.cin"), read, error)) << error;
  EXPECT_EQ(read.maxval, 1023);
  EXPECT_EQ(read.found.depth, 10);
  EXPECT_EQ(values(read), values(ten));
  std::vector<uint16_t> words(2 * 3, 0);
  frame_to_host(read, words.data(), true);
  EXPECT_EQ(words[3], 4095 << 4);
}

// CMYK files arrive in colour as the peers turn them to RGB: libtiff's
// RGBA reading exactly, ImageMagick and Pillow within their rounding.
// ImageMagick's inks share out black; its JPEG files are YCCK.
TEST(ImageFiles, CmykFilesArriveInColour) {
  int status = 0;
  const std::string source = home_file("inks.ppm"), magick = "/usr/bin/convert " + source + " -colorspace CMYK ";
  run("/usr/bin/ppmpat -g3 -color rgb:dc/e0/d1,rgb:20/80/c0,rgb:f0/30/10 16 12 > " + source, status);
  const std::string pillow = "/usr/bin/python3 -c \"import sys; from PIL import Image; Image.open(sys.argv[1])";
  // make and to_rgb are each followed by the file's name, to_rgb then by out's.
  const struct { const char *name, *out; std::string make, to_rgb; int tolerance; } cases[] = {
      {"magick8.tif", "rgba.tif", magick + "-depth 8", "/usr/bin/tiff2rgba -c none", 0},
      {"magick16.tif", "rgb.ppm", magick + "-depth 16", "/usr/bin/convert -depth 16", 1},
      {"magick.jpg", "rgb.ppm", magick, pillow + ".convert('RGB').save(sys.argv[2])\"", 1},
  };
  for (const auto& c : cases) {
    const std::string path = home_file(c.name);
    run(c.make + " " + path + " && " + c.to_rgb + " " + path + " " + home_file(c.out), status);
    const Plain want = decode(home_file(c.out));
    FrameImage got;
    std::string error;
    ASSERT_TRUE(image_file_read(path, got, error)) << error;
    EXPECT_EQ(got.found.colours, ImageFileFound::cmyk) << c.name;
    EXPECT_EQ(got.found.inverted, std::string(c.name) == "magick.jpg") << c.name;
    ASSERT_EQ(got.samples.size(), want.samples.size()) << c.name;
    for (size_t i = 0; i < want.samples.size(); ++i)
      ASSERT_NEAR(got.samples[i], want.samples[i], c.tolerance) << c.name << " sample " << i;
  }
}

// A PNG frame is as small as pnmtopng's file of the same pixels, whatever
// they show, and pngtopnm and our reader find those pixels in it: netpbm's
// pictures, 12-bit ones, which pnmtopng keeps at 16 bits as a sequence of
// such frames is kept, and the first frames of the effect's demo and busy
// setups, the flow's smooth fields barely begun.
TEST(ImageFiles, PngSizeByContentBesidePnmtopng) {
  const std::string size = " 480 270", forge = "/usr/bin/ppmforge -width 480 -height 270 -seed ";
  const struct { const char *name, *make, *after = ""; } cases[] = {
      {"photograph", "7 -clouds | /usr/bin/pamaddnoise -type gaussian -seed 1 -sigma1 6"},
      {"planet", "3"},
      {"gradient", "/usr/bin/pamgradient red green blue white"},
      {"16-bit gradient", "/usr/bin/pamgradient -maxval 65535 red green blue white"},
      {"grey ramp", "/usr/bin/pgmramp -diagonal"},
      {"checkerboard", "/usr/bin/pbmmake -g"},
      {"gingham", "/usr/bin/ppmpat -randomseed 1 -g2"},
      {"tartan", "/usr/bin/ppmpat -randomseed 1 -tartan"},
      {"squiggles", "/usr/bin/ppmpat -randomseed 1 -squig"},
      {"poles", "/usr/bin/ppmpat -randomseed 1 -poles"},
      {"12-bit poles", "/usr/bin/ppmpat -randomseed 1 -poles", " | /usr/bin/pamdepth 4095"},
      {"7x13 tile", "/usr/bin/ppmforge -seed 1 -width 7 -height 13 | /usr/bin/pnmtile"},
      {"12-bit tile", "/usr/bin/ppmforge -seed 1 -width 7 -height 13 | /usr/bin/pamdepth 4095 | /usr/bin/pnmtile"},
      // Bars and boxes whose palette order once made zlib's search miss.
      {"HD bars", "/usr/bin/python3 -c \"import sys; c = [bytes(v) for v in ((230, 220, 20), (20, 180, 40), "
                  "(210, 30, 30), (30, 40, 190), (16, 16, 16))]; row = lambda s: b''.join(c[4] * 4 + c[i % 4] * 77 "
                  "+ c[(i + s) % 4] * 159 + c[i % 4] * 80 for i in range(6)); sys.stdout.buffer.write(b'P6 1920 1080 "
                  "255\\n' + b''.join(c[4] * 1920 if y % 270 < 4 else row(2 * (y > 540)) for y in range(1080)))\""},
  };
  std::vector<std::string> pictures;
  for (const auto& c : cases) {
    pictures.push_back(home_file("picture" + std::to_string(pictures.size()) + ".ppm"));
    const std::string make = std::isdigit(c.make[0]) ? forge + c.make : c.make + size;
    int status = 0;
    run("(" + make + ") 2>/dev/null | /usr/bin/pamtopnm | /usr/bin/ppmtoppm" + c.after + " > " + pictures.back(), status);
    ASSERT_EQ(status, 0) << c.name;
  }
  for (const std::string frames : {"demo 320x180", "demo 640x360", "busy 320x180", "busy 640x360"}) {
    const std::string stem = home_file(frames.substr(0, 4) + frames.substr(5) + ".000");
    int status = 0;
    run(std::string(TIDEWRIGHT_HOST_PATH) + " --size " + frames.substr(5) + " --frames 1-8 --setup " +
            TIDEWRIGHT_SETUPS + "/" + frames.substr(0, 4) + ".setup --output " + stem + "1.ppm 2>/dev/null",
        status);
    ASSERT_EQ(status, 0) << frames;
    for (int frame = 1; frame <= 8; ++frame) pictures.push_back(stem + std::to_string(frame) + ".ppm");
  }
  for (size_t k = 0; k < pictures.size(); ++k) {
    const std::string& ppm = pictures[k];
    const std::string peer = home_file("peer.png"), ours = home_file("ours.png");
    int status = 0;
    run("/usr/bin/pnmtopng " + ppm + " > " + peer + " 2>/dev/null", status);
    FrameImage image, back;
    std::string error;
    ASSERT_TRUE(status == 0 && image_file_read(ppm, image, error) && image_file_write(ours, image, error)) << ppm << error;
    const double ratio = static_cast<double>(std::filesystem::file_size(ours)) / std::filesystem::file_size(peer);
    EXPECT_LE(ratio, 1.15) << ppm;
    // netpbm's reading of the pictures netpbm made.
    if (k < std::size(cases)) {
      const Plain want = decode(ppm);
      EXPECT_EQ(decode(ours, " | /usr/bin/pamdepth " + std::to_string(want.maxval)).samples, want.samples) << ppm;
    }
    ASSERT_TRUE(image_file_read(ours, back, error)) << error;
    // 12 bits travel as 16.
    for (uint16_t& v : back.samples) v = static_cast<uint16_t>(rescale_sample(v, back.maxval, image.maxval));
    EXPECT_EQ(values(back), values(image)) << ppm;
  }
}

// Frames carry no matte the render did not make, at every depth: TIFF and
// Targa frames read back opaque by libtiff's RGBA reading, ImageMagick and
// Pillow; RLA frames, which no peer here reads, hold a full matte, as the
// others do, by the image-file library's reading.
TEST(ImageFiles, WrittenFramesAreOpaque) {
  struct Peer {
    std::string command, want;
  };
  const std::string pillow = "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                             "print(Image.open(sys.argv[1]).convert('RGBA').getextrema()[3])\" ";
  const Peer magick = {"/usr/bin/convert {} -format '%[opaque]\\n' info:", "true"}, pil = {pillow + "{}", "(255, 255)"};
  const struct { const char* extension; std::vector<Peer> peers; } cases[] = {
      {".tif", {magick, pil, {"/usr/bin/tiff2rgba {} {}.tif && " + pillow + "{}.tif", "(255, 255)"}}},
      {".tga", {magick, pil}},
      {".rla", {}},
  };
  for (const auto& c : cases) {
    for (int depth : {24, 48, 64}) {
      // Blue, which became the matte, runs from none to full.
      FrameImage image = frame_of(4, 2, depth == 24 ? 255 : 65535, std::vector<uint16_t>(24));
      image.matte = depth == 64;
      for (size_t i = 0; i < 24; ++i) image.samples[i] = static_cast<uint16_t>(i % 3 == 2 ? i / 3 * image.maxval / 7 : 99);
      const std::string path = home_file(std::string("opaque") + c.extension);
      std::string error;
      ASSERT_TRUE(image_file_write(path, image, error)) << error;
      image_data* read = image_read_file(path.c_str());
      ASSERT_TRUE(read && read->channels == 4) << path;
      const bool wide = read->pixel_type == IMAGE_PIXEL_WORD;
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
          EXPECT_EQ(wide ? reinterpret_cast<uint16_t*>(image_row(read, y))[4 * x + 3] : image_row(read, y)[4 * x + 3],
                    wide ? 65535 : 255)
              << path << " at depth " << depth;
      image_data_delete(read);
      for (Peer peer : c.peers) {
        for (size_t at; (at = peer.command.find("{}")) != std::string::npos;) peer.command.replace(at, 2, path);
        int status = 0;
        EXPECT_EQ(run(peer.command + " 2>/dev/null", status), peer.want + "\n") << peer.command << " at " << depth;
      }
    }
  }
}

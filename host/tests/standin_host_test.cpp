#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"
#include "standin_host.h"

namespace {

class StandinTest : public ::testing::Test {
 protected:
  // The recorders below are local to this file, so standin_reset cannot reach them; tests that
  // read seen_indices, seen_threads, args_seen or chosen clear them first.
  void SetUp() override { standin_reset(); }
};

// Guards seen_indices and seen_threads, which every worker of one fork inserts into at the same
// time.
std::mutex seen_mutex;
std::set<unsigned long> seen_indices;
std::set<std::thread::id> seen_threads;
std::atomic<int> returned{0};

// Records the quotient a / b from sparkMpInfo as this worker's index, plus its thread id, then
// bumps the std::atomic<int> passed as tag, all while holding the lock.
void note_worker(void* tag) {
  unsigned long a = 0, b = 0;
  sparkMpInfo(&a, &b);
  std::lock_guard<std::mutex> lock(seen_mutex);
  seen_indices.insert(a / b);
  seen_threads.insert(std::this_thread::get_id());
  ++*static_cast<std::atomic<int>*>(tag);
}

// A nested one-argument fork: under 3 processes each of the 3 outer workers runs 3 inner
// note_worker calls on the same counter, so it reaches 9.
void fork_inside(void* counter) {
  sparkMpFork(reinterpret_cast<SparkMpRoutine>(&note_worker), 1, counter);
}

void* args_seen[6];
// Only the worker with index 0 copies its arguments into args_seen, so a fork of several workers
// writes the array once and without a race.
void six_args(void* a, void* b, void* c, void* d, void* e, void* f) {
  // The starting 0 and 1 keep i / n defined, and equal to 0, should sparkMpInfo leave them as they
  // are.
  unsigned long i = 0, n = 1;
  sparkMpInfo(&i, &n);
  if (i / n != 0) return;
  void* all[6] = {a, b, c, d, e, f};
  std::memcpy(args_seen, all, sizeof all);
}

std::string chosen;
// Browser callback: keeps a copy of the chosen path so tests can see whether, and with what, it
// ran.
void remember_path(const char* path) { chosen = path; }

}  // namespace

TEST_F(StandinTest, ForkRunsConcurrentWorkersWithDistinctIndices) {
  // For each count the fork returns the number of workers it ran, and every worker has returned by
  // then.
  for (int workers : {1, 3, 8}) {
    standin_set_processes(workers);
    seen_indices.clear();
    seen_threads.clear();
    std::atomic<int> count{0};
    EXPECT_EQ(sparkMpFork(reinterpret_cast<SparkMpRoutine>(&note_worker), 1, static_cast<void*>(&count)),
              workers);
    EXPECT_EQ(count.load(), workers);  // all returned before the fork did
    EXPECT_EQ(seen_indices.size(), static_cast<size_t>(workers));
    // With as many distinct indices as workers and the largest at workers - 1, the set is exactly
    // 0 .. workers - 1; for 3 that is {0, 1, 2}.
    EXPECT_EQ(*seen_indices.rbegin(), static_cast<unsigned long>(workers - 1));
    // Whichever threads run claim the indices: one may run several.
    EXPECT_LE(seen_threads.size(), static_cast<size_t>(workers));
  }
  // A worker may fork again: the inner fork runs its workers on that thread.
  standin_set_processes(3);
  std::atomic<int> inner{0};
  sparkMpFork(reinterpret_cast<SparkMpRoutine>(&fork_inside), 1, static_cast<void*>(&inner));
  EXPECT_EQ(inner.load(), 9);
  // Six pointer arguments pass through unchanged and in order; worker 0 records them for
  // comparison with the addresses given.
  int values[6];
  sparkMpFork(reinterpret_cast<SparkMpRoutine>(&six_args), 6, &values[0], &values[1], &values[2],
              &values[3], &values[4], &values[5]);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(args_seen[i], &values[i]);
  // A null routine and an argument count of 7 are both refused with 0 and run nothing.
  EXPECT_EQ(sparkMpFork(nullptr, 1, nullptr), 0);
  EXPECT_EQ(sparkMpFork(reinterpret_cast<SparkMpRoutine>(&note_worker), 7, nullptr), 0);
  // Preset to 9 so an untouched pair would give 9 / 9 = 1; reading 0 shows the call wrote them.
  unsigned long a = 9, b = 9;
  sparkMpInfo(&a, &b);  // outside a worker: index 0
  EXPECT_EQ(a / b, 0u);
  // A count of 0 is raised to 1 worker.
  standin_set_processes(0);
  EXPECT_EQ(standin_processes(), 1);
}

TEST_F(StandinTest, BuffersForClipsAndTemporaries) {
  SparkMemBuf buffer;
  // Before standin_set_frame no buffer exists, so the call fails with 0.
  EXPECT_EQ(sparkMemGetBuffer(1, &buffer), 0);  // no frame yet
  standin_set_frame(5, 3, 24);
  // Ids 1 through 7 answer with pixels owned by the host, and 8 is refused below. At 5 x 3 and
  // depth 24 a pixel is 3 bytes: size 45, stride 5 * 3 = 15.
  for (int id = 1; id <= 7; ++id) {
    ASSERT_EQ(sparkMemGetBuffer(id, &buffer), 1);
    EXPECT_EQ(buffer.buffer, standin_buffer_pixels(id));
    EXPECT_EQ(buffer.size, 5u * 3u * 3u);
    EXPECT_EQ(buffer.stride, 15);
  }
  // A registered temporary id behaves like a clip buffer and follows later frame changes.
  const int temp = sparkMemRegisterBuffer();
  EXPECT_EQ(sparkMemGetBuffer(temp, &buffer), 1);
  // Withholding makes the call fail until released; that failure is logged once as
  // "sparkMemGetBuffer(6) = 0".
  standin_withhold_buffer(6, true);
  EXPECT_EQ(sparkMemGetBuffer(6, &buffer), 0);
  standin_withhold_buffer(6, false);
  EXPECT_EQ(sparkMemGetBuffer(6, &buffer), 1);
  // Null pixels still succeed with 1 but hand back a null buffer pointer.
  standin_null_buffer_pixels(6, true);
  EXPECT_EQ(sparkMemGetBuffer(6, &buffer), 1);
  EXPECT_EQ(buffer.buffer, nullptr);
  standin_null_buffer_pixels(6, false);
  EXPECT_EQ(sparkMemGetBuffer(8, &buffer), 0);
  standin_set_frame(5, 3, 48);  // 12-bit: three 16-bit words a pixel
  ASSERT_EQ(sparkMemGetBuffer(temp, &buffer), 1);
  EXPECT_EQ(buffer.size, 5u * 3u * 6u);
  EXPECT_EQ(buffer.depth, 48);
  // 16-bit words need the pixels aligned to 2 bytes.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.buffer) % 2, 0u);
  EXPECT_EQ(standin_log_count("sparkMemGetBuffer(6) = 0"), 1);

  // Host info follows the frame set last; num_procs is 1 after reset.
  SparkHostInfo info = standin_info();
  EXPECT_EQ(info.frame_width, 5);
  EXPECT_EQ(info.frame_height, 3);
  EXPECT_EQ(info.frame_depth, 48);
  EXPECT_EQ(info.num_procs, 1);
  SparkGraphInfo graph;
  // The scripted pixel aspect reaches sparkGraphSetup.
  standin_set_pixel_aspect(1.5f);
  sparkGraphSetup(&graph);
  EXPECT_EQ(graph.pixel_aspect, 1.5f);
}

TEST_F(StandinTest, FramesComeFromTheSource) {
  standin_set_frame(4, 2, 24);
  std::vector<uint8_t> frame(4 * 2 * 3);
  EXPECT_EQ(sparkGetFrame(2, 9, frame.data()), 1);
  // Pixels are interleaved by row, (y * width + x) * 3 + channel, here (1 * 4 + 3) * 3 + 1 = 22;
  // standin_pattern_value takes clip, frame, x, y, channel and the 12-bit flag.
  EXPECT_EQ(frame[(1 * 4 + 3) * 3 + 1], standin_pattern_value(2, 9, 3, 1, 1, false));
  EXPECT_EQ(standin_log_count("sparkGetFrame(2, 9)"), 1);
  standin_set_frame(4, 2, 48);
  std::vector<uint16_t> deep(4 * 2 * 3);
  sparkGetFrame(0, 1, deep.data());
  // At depth 48 the same layout counts 16-bit words: x 1, y 0, channel 2 is word 5.
  EXPECT_EQ(deep[5], standin_pattern_value(0, 1, 1, 0, 2, true));
  // A null destination is refused.
  EXPECT_EQ(sparkGetFrame(0, 1, nullptr), 0);
  // standin_fill_buffer(id, clip, frame) writes the pattern of clip 1, frame 4 into buffer 3, read
  // back as words at depth 48.
  ASSERT_TRUE(standin_fill_buffer(3, 1, 4));
  EXPECT_EQ(static_cast<uint16_t*>(standin_buffer_pixels(3))[0], standin_pattern_value(1, 4, 0, 0, 0, true));
}

// Depth 64 is 12-bit as much as 48: three 16-bit words a pixel in every
// buffer, its descriptor and the frames loaded into it.
TEST_F(StandinTest, DepthSixtyFourIsTwelveBit) {
  // Depth 64 is accepted and switches to 12-bit storage: 5 x 3 pixels of 6 bytes is 90.
  ASSERT_TRUE(standin_set_frame(5, 3, 64));
  EXPECT_TRUE(standin_deep12());
  EXPECT_EQ(standin_frame_bytes(), 5u * 3u * 6u);
  const int temp = sparkMemRegisterBuffer();
  for (int id : {1, 7, temp}) {
    SparkMemBuf buffer;
    ASSERT_EQ(sparkMemGetBuffer(id, &buffer), 1) << id;
    // Buffers report depth 48 and 6 bytes a pixel even at scripted depth 64; stride is 5 * 6 = 30.
    EXPECT_EQ(buffer.depth, 48);
    EXPECT_EQ(buffer.bytes_per_pixel, 6);
    EXPECT_EQ(buffer.stride, 30);
    EXPECT_EQ(buffer.size, 90u);
  }
  // Host info keeps the depth as scripted, 64, not the 48 the buffers report.
  EXPECT_EQ(standin_info().frame_depth, 64);

  // The last pixel's words lie beyond what an 8-bit layout would hold.
  ASSERT_TRUE(standin_fill_buffer(4, 2, 6));
  // The last pixel (4, 2) starts at word (2 * 5 + 4) * 3 = 42, byte 84, past the 45 bytes of a
  // 24-bit frame.
  const uint16_t* words = static_cast<const uint16_t*>(standin_buffer_pixels(4));
  for (int c = 0; c < 3; ++c)
    EXPECT_EQ(words[(2 * 5 + 4) * 3 + c], standin_pattern_value(2, 6, 4, 2, c, true)) << c;
  bool source_deep12 = false;
  // A scripted frame source replaces the pattern and is told through its last parameter that the
  // frame is 12-bit.
  standin_set_frame_source([&](int, int, void*, int, int, bool deep12) { source_deep12 = deep12; });
  std::vector<uint16_t> frame(5 * 3 * 3);
  EXPECT_EQ(sparkGetFrame(0, 0, frame.data()), 1);
  EXPECT_TRUE(source_deep12);

  ASSERT_TRUE(standin_set_frame(5, 3, 24));  // and back to 8-bit
  EXPECT_FALSE(standin_deep12());
  EXPECT_EQ(standin_frame_bytes(), 5u * 3u * 3u);
}

TEST_F(StandinTest, OtherDepthsAreRefused) {
  ASSERT_TRUE(standin_set_frame(4, 2, 48));
  // Each depth here is refused, the negative of 48 included, and the frame set before stays whole:
  // size, depth and buffer size.
  for (int depth : {0, 8, 16, 32, 36, 47, 63, -48}) {
    EXPECT_FALSE(standin_set_frame(9, 9, depth)) << depth;
    // Nothing changed: still the 4 x 2 12-bit frame.
    EXPECT_EQ(standin_frame_width(), 4);
    EXPECT_EQ(standin_frame_height(), 2);
    EXPECT_TRUE(standin_deep12());
    EXPECT_EQ(standin_info().frame_depth, 48);
    SparkMemBuf buffer;
    ASSERT_EQ(sparkMemGetBuffer(1, &buffer), 1);
    EXPECT_EQ(buffer.size, 4u * 2u * 6u);
  }
}

// The process byte at 4148 can be scripted apart from the workers: the
// host may present 0, a negative count or a wrapped one.
TEST_F(StandinTest, ScriptedProcessByte) {
  // Without a scripted byte, num_procs mirrors the worker count, and 500 is capped at 127.
  standin_set_processes(3);
  EXPECT_EQ(standin_info().num_procs, 3);
  standin_set_processes(500);
  EXPECT_EQ(standin_info().num_procs, 127);  // the unscripted byte is capped
  standin_set_processes(3);
  const struct {
    int raw;
    int8_t byte;
  } cases[] = {{0, 0}, {-5, -5}, {-128, -128}, {200, -56}, {259, 3}, {255, -1}, {127, 127}};
  for (const auto& c : cases) {
    standin_set_info_procs_byte(c.raw);
    const SparkHostInfo info = standin_info();
    // The byte is read at its raw offset in a copy of the struct rather than through num_procs.
    unsigned char bytes[sizeof info];
    std::memcpy(bytes, &info, sizeof info);
    EXPECT_EQ(static_cast<int8_t>(bytes[4148]), c.byte) << c.raw;
    // Scripting the byte leaves the fork's worker count at 3.
    EXPECT_EQ(standin_processes(), 3);  // the workers stay as they were
    std::atomic<int> count{0};
    EXPECT_EQ(sparkMpFork(reinterpret_cast<SparkMpRoutine>(&note_worker), 1, static_cast<void*>(&count)),
              3);
    EXPECT_EQ(count.load(), 3);
  }
  // The last case scripted 127, and a new worker count of 5 does not replace it; standin_reset
  // does, back to 1.
  standin_set_processes(5);  // a scripted byte outlives a new worker count
  EXPECT_EQ(standin_info().num_procs, 127);
  standin_reset();
  EXPECT_EQ(standin_info().num_procs, 1);
}

TEST_F(StandinTest, CurvesInterpolateBetweenKeys) {
  // A float control with no keys yields its record value; an unknown id yields 0.
  SparkFloat record = {0.75f, 0.0f, 1.0f, 0.1f, 0, "X: %f", nullptr};
  standin_register_control(12, standin_float, &record);
  EXPECT_FLOAT_EQ(sparkGetCurveValuef(1, 12, 3.0f), 0.75f);  // no keys: the value
  EXPECT_FLOAT_EQ(sparkGetCurveValuef(1, 99, 3.0f), 0.0f);
  // Keys (0, 0), (10, 5), (20, 1) interpolate linearly: frame 4 gives 5 * 4 / 10 = 2, frame 12.5
  // gives 5 - 4 * 2.5 / 10 = 4. Frames outside the keys hold the nearest end value.
  sparkSetCurveKey(0, 12, 0, 0.0f);
  sparkSetCurveKey(0, 12, 10, 5.0f);
  sparkSetCurveKey(0, 12, 20, 1.0f);
  EXPECT_FLOAT_EQ(sparkGetCurveValuef(1, 12, 4.0f), 2.0f);
  EXPECT_FLOAT_EQ(sparkGetCurveValuef(1, 12, 10.0f), 5.0f);
  EXPECT_FLOAT_EQ(sparkGetCurveValuef(1, 12, 12.5f), 4.0f);
  EXPECT_FLOAT_EQ(sparkGetCurveValuef(1, 12, -3.0f), 0.0f);
  EXPECT_FLOAT_EQ(sparkGetCurveValuef(1, 12, 50.0f), 1.0f);
  EXPECT_EQ(standin_curve_keys(12).size(), 3u);
}

TEST_F(StandinTest, SetupFileRoundTrip) {
  SparkFloat f = {0.125f, 0, 1, 0.1f, 0, "F", nullptr};
  SparkInt i = {42, 0, 100, 1, 0, "I", nullptr};
  SparkBoolean b = {1, "B", nullptr};
  SparkPup p = {3, 5, nullptr, {"a", "b", "c", "d", "e"}};
  standin_register_control(7, standin_float, &f);
  standin_register_control(21, standin_int, &i);
  standin_register_control(23, standin_boolean, &b);
  standin_register_control(10, standin_pup, &p);
  // This key is saved with the controls; the later key at frame 8 is gone after the load.
  sparkSetCurveKey(0, 7, 4, 0.5f);
  // Saving fails with 0 until setup paths are set.
  EXPECT_EQ(sparkSaveSetup(nullptr), 0);  // no setup file chosen
  const std::string path = home_file("standin.setup");
  // The first path is the one sparkLoadSetup reads; here the save goes to the same file.
  standin_set_setup_paths(path, path);
  SparkHostInfo info = standin_info();
  ASSERT_EQ(sparkSaveSetup(&info), 1);
  f.value = 0.9f;
  i.value = 1;
  b.value = 0;
  p.value = 0;
  sparkSetCurveKey(0, 7, 8, 0.25f);
  // Loading restores every record kind and replaces the curve's keys with the saved ones.
  ASSERT_EQ(sparkLoadSetup(&info), 1);
  EXPECT_EQ(f.value, 0.125f);
  EXPECT_EQ(i.value, 42);
  EXPECT_EQ(b.value, 1);
  EXPECT_EQ(p.value, 3);
  EXPECT_EQ(standin_curve_keys(7), (std::vector<std::pair<int, float>>{{4, 0.5f}}));
  // A load from a missing file fails and names the path in standin_setup_error.
  standin_set_setup_paths(path + ".missing", "");
  EXPECT_EQ(sparkLoadSetup(&info), 0);
  EXPECT_NE(standin_setup_error().find(".missing"), std::string::npos);
}

TEST_F(StandinTest, ScriptedAnswersAndDialogue) {
  // Version 4.0 until a version is scripted.
  EXPECT_EQ(sparkAPIVersionInfo(), 4.0);
  standin_set_api_version(3.9);
  EXPECT_EQ(sparkAPIVersionInfo(), 3.9);
  standin_set_free_buffers(1);
  EXPECT_EQ(sparkMemGetFreeMemory(), 1);
  standin_set_viewer_ratio(0.5f);
  EXPECT_EQ(sparkGetViewerRatio(), 0.5f);
  // Answers are used in the order pushed, one per confirm call.
  standin_push_confirm_answer(1);
  standin_push_confirm_answer(0);
  EXPECT_EQ(sparkMessageConfirm("Sure?"), 1);
  EXPECT_EQ(sparkMessageConfirm("Sure?"), 0);
  EXPECT_TRUE(standin_take_dialogue_warnings().empty());  // both answers were scripted
  EXPECT_EQ(sparkMessageConfirm("Sure?"), 0);  // nothing queued: no, with a warning
  EXPECT_EQ(standin_take_dialogue_warnings(),
            std::vector<std::string>{"no answer scripted for \"Sure?\": answered no"});
  EXPECT_TRUE(standin_take_dialogue_warnings().empty());
  sparkError("bad");
  sparkMessage("hello");
  // Disabling and enabling a parameter toggles whether the control reads as hidden.
  sparkDisableParameter(1, 40);
  EXPECT_TRUE(standin_control_hidden(40));
  sparkEnableParameter(1, 40);
  EXPECT_FALSE(standin_control_hidden(40));
  // A busy cursor reads as 0; a viewing cursor keeps the number given.
  sparkCursorBusy();
  EXPECT_EQ(standin_cursor(), 0);
  sparkViewingCursor(14);
  EXPECT_EQ(standin_cursor(), 14);
  // A redraw is only marked for the host to do once the plug-in returns.
  EXPECT_FALSE(standin_take_viewer_mark());
  // Two draws leave a single mark, and taking it clears it.
  sparkViewingDraw();
  sparkViewingDraw();
  EXPECT_TRUE(standin_take_viewer_mark());
  EXPECT_FALSE(standin_take_viewer_mark());
  EXPECT_EQ(standin_info().interactive, 1);
  standin_set_interactive(0);
  EXPECT_EQ(standin_info().interactive, 0);
  sparkControlTitle(3, "Import AIFF");
  sparkClipControlTitle(0, "Input");
  sparkSetControlName(1, 7, "Viscosity");
  sparkCeAddFolder(1, "Swirl");
  sparkCeAddControl(2, 1, 8);
  sparkControlUpdate(8);
  // The last six log entries are these calls in call order, each argument written inside the
  // parentheses.
  const std::vector<std::string> log = standin_log();
  const std::vector<std::string> tail(log.end() - 6, log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"sparkControlTitle(3, Import AIFF)",
                                            "sparkClipControlTitle(0, Input)",
                                            "sparkSetControlName(1, 7, Viscosity)",
                                            "sparkCeAddFolder(1, Swirl)",
                                            "sparkCeAddControl(2, 1, 8)",
                                            "sparkControlUpdate(8)"}));
  EXPECT_EQ(standin_log_count("sparkError(bad)"), 1);
  // The scripted no and the unscripted no both log the same entry.
  EXPECT_EQ(standin_log_count("sparkMessageConfirm(Sure?) = 0"), 2);
  // A 600-character message is logged whole, not cut.
  sparkMessage(std::string(600, 'm').c_str());
  EXPECT_EQ(standin_log().back(), "sparkMessage(" + std::string(600, 'm') + ")");
  standin_clear_log();
  // With logging off, calls add nothing to the log.
  standin_set_logging(false);
  sparkMessage("quiet");
  EXPECT_TRUE(standin_log().empty());
}

TEST_F(StandinTest, WorkingDirAndFileBrowser) {
  char path[SPARK_PATH_MAX];
  standin_set_working_dir("/tmp/shots");
  sparkWorkingDir(path);
  EXPECT_STREQ(path, "/tmp/shots");
  standin_set_working_dir(std::string(400, 'x'));  // cut to fit the 260 characters
  // Filling with 'q' means the terminator strlen stops at must have been written by
  // sparkWorkingDir.
  std::memset(path, 'q', sizeof path);
  sparkWorkingDir(path);
  EXPECT_EQ(std::strlen(path), static_cast<size_t>(SPARK_PATH_MAX - 1));
  chosen.clear();
  // With no choice queued the browser cancels with 0, never calls back and leaves one warning.
  EXPECT_EQ(sparkFileBrowserDisplay("/tmp", "", &remember_path), 0);  // cancelled
  EXPECT_TRUE(chosen.empty());
  EXPECT_EQ(standin_take_dialogue_warnings(),
            std::vector<std::string>{"no file scripted for the file browser: cancelled"});
  // A queued choice is passed to the callback and the call returns 1 without a warning.
  standin_push_browser_choice("/tmp/amp.txt");
  EXPECT_EQ(sparkFileBrowserDisplay("/tmp", "", &remember_path), 1);
  EXPECT_EQ(chosen, "/tmp/amp.txt");
  EXPECT_TRUE(standin_take_dialogue_warnings().empty());
  // The choice serves one browser only.
  chosen.clear();
  EXPECT_EQ(sparkFileBrowserDisplay("/tmp", "", &remember_path), 0);
  EXPECT_TRUE(chosen.empty());
}


// Setup values are checked before any conversion: a value that is not a
// finite number (or a line that does not parse) refuses the whole file with
// its path and line; a finite value out of range is clamped with a warning.
TEST_F(StandinTest, SetupValuesAreCheckedBeforeConversion) {
  // Controls of four kinds, so each case can show which records a file changes.
  SparkFloat f = {0.25f, 0, 1, 0.1f, 0, "F", nullptr};
  SparkInt i = {42, 2, 1000, 1, 0, "I", nullptr};
  SparkBoolean b = {0, "B", nullptr};
  SparkPup p = {1, 5, nullptr, {"a", "b", "c", "d", "e"}};
  standin_register_control(7, standin_float, &f);
  standin_register_control(21, standin_int, &i);
  standin_register_control(23, standin_boolean, &b);
  standin_register_control(10, standin_pup, &p);
  // Each case gives a file, the line expected to be refused (0 if it loads), the values afterwards
  // and the warning count. Clamping: 1e10 to 1000, -1e300 to 2, boolean 5 to 1, pup 7 to item 4 of
  // 5, and 1e39, finite as a double, to the float maximum 1; 7.6 rounds to 8 with no warning.
  const struct {
    const char* text;
    int bad_line;  // 0: loads
    float f;
    int i, b, p;
    int warnings;
  } cases[] = {
      {"int 21 1e10\n", 0, 0.25f, 1000, 0, 1, 1},
      {"int 21 -1e300\n", 0, 0.25f, 2, 0, 1, 1},
      {"int 21 7.6\n", 0, 0.25f, 8, 0, 1, 0},
      {"boolean 23 5\npup 10 7\n", 0, 0.25f, 42, 1, 4, 2},
      {"pup 10 -3\n", 0, 0.25f, 42, 0, 0, 1},
      {"float 7 1e39\n", 0, 1.0f, 42, 0, 1, 1},
      {"# a comment\n\n  float 7 0.5 \n", 0, 0.5f, 42, 0, 1, 0},
      {"float 99 1\nint 7 3\n", 0, 0.25f, 42, 0, 1, 2},  // no such control; a float, not an int
      {"int 21 nan\n", 1, 0.25f, 42, 0, 1, 0},
      {"float 7 0.5\nboolean 23 inf\n", 2, 0.25f, 42, 0, 1, 0},  // nothing of line 1 either
      {"pup 10 -nan\n", 1, 0.25f, 42, 0, 1, 0},
      {"int 21 1e400\n", 1, 0.25f, 42, 0, 1, 0},  // beyond double: not finite
      {"int 21 5 6\n", 1, 0.25f, 42, 0, 1, 0},
      {"int 99999999999 5\n", 1, 0.25f, 42, 0, 1, 0},
      {"key 7 99999999999 1\n", 1, 0.25f, 42, 0, 1, 0},
      {"key 7 3 nan\n", 1, 0.25f, 42, 0, 1, 0},
      {"bogus 7 1\n", 1, 0.25f, 42, 0, 1, 0},
      {"push 7 1\n", 1, 0.25f, 42, 0, 1, 0},
      {"int 21\n", 1, 0.25f, 42, 0, 1, 0},
  };
  const std::string path = home_file("checked.setup");
  standin_set_setup_paths(path, "");
  // Values are reset before each case, so a refused file must leave the reset values, with none of
  // its earlier lines applied.
  for (const auto& c : cases) {
    f.value = 0.25f;
    i.value = 42;
    b.value = 0;
    p.value = 1;
    write_file(path, c.text);
    SparkHostInfo info = standin_info();
    // Loading returns 0 for a refused file and 1 otherwise, warnings or not.
    EXPECT_EQ(sparkLoadSetup(&info), c.bad_line ? 0 : 1) << c.text;
    const std::string error = standin_setup_error();
    if (c.bad_line)
      EXPECT_EQ(error.find(path + ":" + std::to_string(c.bad_line) + ": malformed setup line"), 0u)
          << c.text << error;
    else
      EXPECT_EQ(error, "") << c.text;
    EXPECT_EQ(f.value, c.f) << c.text;
    EXPECT_EQ(i.value, c.i) << c.text;
    EXPECT_EQ(b.value, c.b) << c.text;
    EXPECT_EQ(p.value, c.p) << c.text;
    EXPECT_EQ(standin_setup_warnings().size(), static_cast<size_t>(c.warnings)) << c.text;
  }
  // A clamping file is loaded once more to check the warning's full wording.
  write_file(path, "int 21 1e10\n");
  SparkHostInfo info = standin_info();
  sparkLoadSetup(&info);
  ASSERT_EQ(standin_setup_warnings().size(), 1u);
  EXPECT_EQ(standin_setup_warnings()[0], path + ":1: int 21 value 1e+10 is out of its range 2 .. 1000: clamped to 1000");
  // A key out of its control's range is clamped like a value.
  write_file(path, "key 7 5 2\nkey 7 9 -0.5\n");
  ASSERT_EQ(sparkLoadSetup(&info), 1);
  EXPECT_EQ(standin_curve_keys(7), (std::vector<std::pair<int, float>>{{5, 1.0f}, {9, 0.0f}}));
}

// Every record kind travels through a setup, strings with every byte.
TEST_F(StandinTest, SetupsHoldStringsAndUserFloats) {
  // A string record and a user float, the kinds the earlier setup tests left out.
  SparkString s = {"1: Flow Clip", "%s", 16, nullptr};
  SparkUserFloat u = {-12.5f, -1000, 1000, 0.001f, 0, "U", nullptr};
  standin_register_control(0, standin_string, &s);
  standin_register_control(93, standin_user_float, &u);
  // Backslash, newline, tab, DEL and a trailing space all have to survive the file.
  const char odd[] = "back\\slash\nline\ttab \x7f end ";
  std::memcpy(s.text, odd, sizeof odd);
  const std::string path = home_file("strings.setup");
  standin_set_setup_paths(path, path);
  SparkHostInfo info = standin_info();
  ASSERT_EQ(sparkSaveSetup(&info), 1);
  const std::vector<unsigned char> saved = read_file(path);
  const std::string text(saved.begin(), saved.end());
  EXPECT_NE(text.find("userfloat 93 -12.5\n"), std::string::npos) << text;
  // Backslashes are doubled and newline, tab and DEL written as \x with two lowercase hex digits;
  // the trailing space stays before the line end.
  EXPECT_NE(text.find("string 0 back\\\\slash\\x0aline\\x09tab \\x7f end \n"), std::string::npos) << text;
  std::strcpy(s.text, "changed");
  u.value = 3.0f;
  ASSERT_EQ(sparkLoadSetup(&info), 1);
  EXPECT_STREQ(s.text, odd);
  EXPECT_EQ(u.value, -12.5f);
  // A text the record cannot hold, or a broken escape, is a malformed line.
  for (const std::string& line : {"string 0 " + std::string(SPARK_STRING_LEN, 'x'),
                                  std::string("string 0 bad\\q"), std::string("string 0 \\x00")}) {
    write_file(path, line + "\n");
    EXPECT_EQ(sparkLoadSetup(&info), 0) << line;
    EXPECT_STREQ(s.text, odd);
  }
  write_file(path, "string 0\n");  // an empty text
  ASSERT_EQ(sparkLoadSetup(&info), 1);
  EXPECT_STREQ(s.text, "");
  // The longest line the writer writes: 199 bytes escaped as \x01 for the
  // lowest number, 19 + 796 bytes; it loads with a CR, and a byte more is
  // refused once read, as are endless zeros and zeros without a line end.
  standin_register_control(0, standin_string, nullptr);
  standin_register_control(93, standin_user_float, nullptr);
  standin_register_control(INT_MIN, standin_string, &s);
  std::memset(s.text, 1, SPARK_STRING_LEN - 1);
  ASSERT_EQ(sparkSaveSetup(&info), 1);
  const std::vector<unsigned char> written = read_file(path);
  // Dropping the final newline and adding a CR gives the 816 bytes that still load.
  const std::string longest = std::string(written.begin(), written.end() - 1) + "\r";
  ASSERT_EQ(longest.size(), 816u);
  // With no extra byte the line loads and the text starts with byte 1; one space more makes 817
  // bytes and the load fails, leaving 'c'.
  for (const char* extra : {"", " "}) {
    write_file(path, "#\n" + longest + extra + "\n");
    s.text[0] = 'c';
    EXPECT_EQ(sparkLoadSetup(&info), *extra ? 0 : 1);
    EXPECT_EQ(s.text[0], *extra ? 'c' : 1);
  }
  write_file(path + ".zeros", "#\n\n" + std::string(1 << 20, '\0'));
  for (const auto& endless : {std::make_pair(path, 2), std::make_pair(std::string("/dev/zero"), 1),
                              std::make_pair(path + ".zeros", 3)}) {
    standin_set_setup_paths(endless.first, "");
    EXPECT_EQ(sparkLoadSetup(&info), 0);
    EXPECT_EQ(standin_setup_error(), endless.first + ":" + std::to_string(endless.second) +
                                         ": a line of more than 816 bytes, longer than any setup line");
  }
}

// Frames of any float reach the curves: NaN counts as 0, huge frames are
// held to the int range, and keys INT_MAX apart interpolate in 64 bits.
// Lists and checkboxes step; integers round.
TEST_F(StandinTest, CurvesTakeAnyFrameAndKeysFarApart) {
  SparkFloat f = {0.0f, 0, 1, 0.1f, 0, "F", nullptr};
  SparkInt i = {0, 0, 100, 1, 0, "I", nullptr};
  SparkPup p = {0, 3, nullptr, {"a", "b", "c"}};
  SparkBoolean b = {0, "B", nullptr};
  standin_register_control(7, standin_float, &f);
  standin_register_control(21, standin_int, &i);
  standin_register_control(10, standin_pup, &p);
  standin_register_control(23, standin_boolean, &b);
  // Keys at the two ends of the int range are 2^32 - 1 frames apart, more than an int holds.
  ASSERT_EQ(sparkSetCurveKey(0, 7, INT_MIN, 0.0f), 1);
  ASSERT_EQ(sparkSetCurveKey(0, 7, INT_MAX, 1.0f), 1);
  // Halfway: (0 - INT_MIN) / (INT_MAX - INT_MIN) = 2^31 / (2^32 - 1).
  const struct {
    float frame;
    float value;
  } frames[] = {{0.0f, 0.5f},
                {std::nanf(""), 0.5f},
                {1e30f, 1.0f},
                {-1e30f, 0.0f},
                {std::numeric_limits<float>::infinity(), 1.0f},
                {-std::numeric_limits<float>::infinity(), 0.0f},
                {-1073741824.0f, 0.25f}};
  // Frame -2^30 lies 2^30 past INT_MIN, a quarter of the span; NaN is taken as frame 0, while
  // infinities and ±1e30 land on the range ends.
  for (const auto& c : frames) EXPECT_FLOAT_EQ(sparkGetCurveValuef(1, 7, c.frame), c.value) << c.frame;
  EXPECT_EQ(sparkSetCurveKey(0, 7, 3, std::nanf("")), 0);  // refused, nothing stored
  EXPECT_EQ(standin_curve_keys(7).size(), 2u);

  // A list control steps: it holds 0 until frame 10, then 2.
  sparkSetCurveKey(0, 10, 0, 0.0f);
  sparkSetCurveKey(0, 10, 10, 2.0f);
  EXPECT_EQ(sparkGetCurveValuef(1, 10, 9.5f), 0.0f);
  EXPECT_EQ(sparkGetCurveValuef(1, 10, 10.0f), 2.0f);
  // Integer keys (0, 2), (2, 3) and checkbox keys (0, 0), (4, 1).
  sparkSetCurveKey(0, 21, 0, 2.0f);
  sparkSetCurveKey(0, 21, 2, 3.0f);
  sparkSetCurveKey(0, 23, 0, 0.0f);
  sparkSetCurveKey(0, 23, 4, 1.0f);
  // standin_apply_curves writes each curve's value at the frame into its record. At -5 all hold
  // their first keys; checkbox and list keep the earlier key until the next is reached, at 4 and
  // 10, so frame 12 gives item 2.
  const struct {
    int frame;
    int integer, item, box;
  } applied[] = {{-5, 2, 0, 0}, {1, 3, 0, 0}, {3, 3, 0, 0}, {4, 3, 0, 1}, {12, 3, 2, 1}};
  for (const auto& c : applied) {
    standin_apply_curves(c.frame);
    EXPECT_EQ(i.value, c.integer) << c.frame;  // 2.5 rounds to 3
    EXPECT_EQ(p.value, c.item) << c.frame;
    EXPECT_EQ(b.value, c.box) << c.frame;
  }
  // INT_MIN lands on the first float key, 0.
  standin_apply_curves(INT_MIN);
  EXPECT_EQ(f.value, 0.0f);
  // Clearing a curve drops all its keys.
  standin_clear_curve(7);
  EXPECT_TRUE(standin_curve_keys(7).empty());
}

// The test pattern takes any frame number: worked out by hand for
// INT_MAX (7 * INT_MAX = 1785 = 249 mod 256) and INT_MIN (0 mod 256).
TEST_F(StandinTest, PatternTakesAnyFrame) {
  // x 3, y 1, clip 2, channel 1: 9 + 5 + 80 + 85 = 179.
  EXPECT_EQ(standin_pattern_value(2, 4, 3, 1, 1, false), (179u + 28u) % 256u);
  EXPECT_EQ(standin_pattern_value(2, INT_MAX, 3, 1, 1, false), (179u + 249u) % 256u);
  // INT_MIN adds 0 mod 256, leaving the frame-free 179.
  EXPECT_EQ(standin_pattern_value(2, INT_MIN, 3, 1, 1, false), 179u);
  // The 12-bit word for the same pixel at INT_MAX is pinned to a constant worked out by hand.
  EXPECT_EQ(standin_pattern_value(2, INT_MAX, 3, 1, 1, true), (2236u << 4) | 5u);
}

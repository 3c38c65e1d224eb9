/*
 * Turns an event script into RenderEvents and hands them out frame by frame. read_events reads
 * bounded lines, splits each into words, and checks the frame and the event word against the
 * syntaxes table, whose argument counts and usage strings drive both checking and messages.
 * resolve_events then binds each set and push to a control and stable-sorts by frame, which
 * frame_events needs for its binary search. For each frame, queue_answers must run before its
 * events play and drop_answers after, so that confirm and pick answers reach that frame's
 * dialogues and leftovers are reported.
 */
#include "render_events.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "q4_strings.h"
#include "render_controls.h"
#include "standin_image_files.h"
#include "standin_text_lines.h"

namespace {

// The longest line an event needs: the largest frame, `set` and two words
// each as long as a path in quotes (a file's path is the longest word any
// event takes; a control's name or value is held to the same), single
// blanks between them and a CR before the line end.
const size_t longest_event_line = sizeof "2147483647 set " - 1 + (PATH_MAX + 1) + 1 + (PATH_MAX + 1) + 1;

// The words of a line; false for a quote left open.
bool split_words(const std::string& line, std::vector<std::string>& words) {
  // The vector is reused across lines, so the words of the previous line go first.
  words.clear();
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      // `""` yields an empty word; the words are the characters between the two quotes.
      const size_t end = line.find('"', i + 1);
      if (end == std::string::npos) return false;
      words.push_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      // An unquoted word also ends at a quote or '#', so `a"b c"` gives a and b c.
      const size_t end = line.find_first_of(" \t\r\"#", i);
      words.push_back(line.substr(i, end == std::string::npos ? std::string::npos : end - i));
      i = end == std::string::npos ? line.size() : end;
    }
  }
  return true;
}

bool number(const std::string& text, double low, double high, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // errno is cleared because strtod sets it only on failure; "1e999" gives ERANGE and is refused.
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // A nonzero *end means trailing text, as in "12px". isfinite refuses "inf" and "nan", which
  // strtod accepts and which the range tests alone would let through for nan.
  if (*end || errno || !std::isfinite(v) || v < low || v > high) return false;
  value = v;
  return true;
}

bool whole(const std::string& text, long low, long high, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  // Base 10 only: "0x10" stops at 'x' and is refused by the *end test.
  const long v = std::strtol(text.c_str(), &end, 10);
  if (*end || errno || v < low || v > high) return false;
  value = static_cast<double>(v);
  return true;
}

struct Syntax {
  const char* word;
  RenderEvent::Kind kind;
  int arguments;
  const char* usage;
};

// Each entry's argument count is checked against the words after FRAME and EVENT; usage is quoted
// verbatim in the error.
const Syntax syntaxes[] = {
    {"set", RenderEvent::set, 2, "set NAME VALUE"},
    {"push", RenderEvent::push, 1, "push NAME"},
    {"confirm", RenderEvent::confirm, 1, "confirm yes|no"},
    {"pick", RenderEvent::pick, 1, "pick FILE"},
    {"press", RenderEvent::press, 2, "press X Y"},
    {"drag", RenderEvent::drag, 2, "drag X Y"},
    {"release", RenderEvent::release, 2, "release X Y"},
    {"hover", RenderEvent::hover, 2, "hover X Y"},
    {"zoom", RenderEvent::zoom, 1, "zoom Z with Z from 0 to 64"},
    {"pan", RenderEvent::pan, 2, "pan X Y in whole pixels"},
    {"ratio", RenderEvent::ratio, 1, "ratio R with R above 0, up to 16"},
    {"aspect", RenderEvent::aspect, 1, "aspect G with G above 0, up to 16"},
    {"interactive", RenderEvent::interactive, 1, "interactive 0|1"},
    {"viewer", RenderEvent::viewer, 1, "viewer FILE"},
};

// The arguments of an event of a known kind; false when they do not fit.
bool parse_arguments(const std::vector<std::string>& words, RenderEvent& event) {
  // The size check at the caller runs first, so words[2] exists. b falls back to a for
  // one-argument kinds and is read only by two-argument ones.
  const std::string& a = words[2];
  const std::string& b = words.size() > 3 ? words[3] : a;
  // A pen far beyond any frame is still a pen; only numbers are asked for.
  const double far = 1e9;
  switch (event.kind) {
    case RenderEvent::set:
      event.name = a;
      event.word = b;
      return true;
    case RenderEvent::push: event.name = a; return true;
    case RenderEvent::confirm:
      event.x = a == "yes" ? 1.0 : 0.0;
      return a == "yes" || a == "no";
    case RenderEvent::pick: event.word = a; return true;
    case RenderEvent::viewer: event.word = a; return image_file_known(a);
    case RenderEvent::press:
    case RenderEvent::drag:
    case RenderEvent::release:
    case RenderEvent::hover: return number(a, -far, far, event.x) && number(b, -far, far, event.y);
    case RenderEvent::zoom: return number(a, 0.0, 64.0, event.x);
    case RenderEvent::pan: return whole(a, -1000000, 1000000, event.x) && whole(b, -1000000, 1000000, event.y);
    case RenderEvent::ratio:
    // number accepts 0, so the extra test keeps zero out: "ratio 0" fails, "ratio 0.001" passes.
    case RenderEvent::aspect: return number(a, 0.0, 16.0, event.x) && event.x > 0.0;
    case RenderEvent::interactive: return whole(a, 0, 1, event.x);
  }
  return false;
}

// The answer list an event's answer joins: 0 for a confirmation's, 1 for
// a file browser's, -1 for an event that answers nothing.
int answer_kind(const RenderEvent& event) {
  // The result indexes the left and taken arrays of drop_answers.
  return event.kind == RenderEvent::confirm ? 0 : event.kind == RenderEvent::pick ? 1 : -1;
}

std::string at_line(const std::string& path, long long line) { return path + ":" + std::to_string(line) + ": "; }

}  // namespace

bool read_events(const std::string& path, int first, int last, std::vector<RenderEvent>& events,
                 std::string& error) {
  // Lines are capped at longest_event_line, so an oversized line is reported as too_long rather
  // than read whole.
  TextLines lines(path, longest_event_line);
  if (!lines.opened()) {
    error = "--events " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  std::vector<std::string> words;
  // Every line is counted, blank and comment lines too, so line numbers in messages match the
  // file.
  for (long long line = 1;; ++line) {
    const TextLines::Result result = lines.Next(text);
    if (result == TextLines::end) return true;
    if (result == TextLines::failed) {
      error = "--events " + path + ": " + std::strerror(errno);
      return false;
    }
    if (result == TextLines::too_long) {
      error = at_line(path, line) + lines.TooLong("event");
      return false;
    }
    if (!split_words(text, words)) {
      error = at_line(path, line) + "a quote is left open";
      return false;
    }
    if (words.empty()) continue;
    const std::string at = at_line(path, line);
    RenderEvent event;
    event.line = line;
    event.text = text;
    // The frame passes through x because whole writes a double; 2147483647 is INT_MAX, so the cast
    // cannot overflow. x is then reset so it starts at 0 for the arguments.
    if (!whole(words[0], 0, 2147483647, event.x)) {
      error = at + "expected FRAME EVENT ARGS, with FRAME a frame number: " + printable_bytes(text);
      return false;
    }
    event.frame = static_cast<int>(event.x);
    event.x = 0.0;
    // The range is checked before the event word, so an out-of-range frame is reported even when
    // its event is unknown.
    if (event.frame < first || event.frame > last) {
      error = at + "frame " + printable_bytes(words[0]) + " lies outside the frames rendered, " + std::to_string(first) +
              "-" + std::to_string(last);
      return false;
    }
    if (words.size() < 2) {
      error = at + "no event after the frame number";
      return false;
    }
    const Syntax* syntax = nullptr;
    for (const Syntax& known : syntaxes)
      if (words[1] == known.word) syntax = &known;
    if (!syntax) {
      error = at + "unknown event " + printable_bytes(words[1]) +
              " (set, push, confirm, pick, press, drag, release, hover, zoom, pan, ratio, aspect, "
              "interactive, viewer)";
      return false;
    }
    event.kind = syntax->kind;
    // Short-circuit order matters: parse_arguments runs only with the exact word count.
    if (static_cast<int>(words.size()) != 2 + syntax->arguments || !parse_arguments(words, event)) {
      error = at + "expected FRAME " + syntax->usage + ": " + printable_bytes(text);
      return false;
    }
    // Events stay in file order here; resolve_events orders them by frame.
    events.push_back(std::move(event));
  }
}

EventRun frame_events(const std::vector<RenderEvent>& events, int frame) {
  struct ByFrame {
    bool operator()(const RenderEvent& event, int frame) const { return event.frame < frame; }
    bool operator()(int frame, const RenderEvent& event) const { return frame < event.frame; }
  };
  // equal_range needs the events sorted by frame, as resolve_events leaves them. ByFrame compares
  // both ways because the value sought is an int, not an event. A frame with no events gives an
  // empty run.
  const auto run = std::equal_range(events.begin(), events.end(), frame, ByFrame());
  // The pointers stay valid only while the vector is not changed.
  return {events.data() + (run.first - events.begin()), events.data() + (run.second - events.begin())};
}

void queue_answers(EventRun events) {
  for (const RenderEvent& event : events) {
    if (event.kind == RenderEvent::confirm) standin_push_confirm_answer(event.x != 0.0 ? 1 : 0);
    if (event.kind == RenderEvent::pick) standin_push_browser_choice(event.word);
  }
}

std::vector<std::string> drop_answers(EventRun events, const std::string& path, int frame) {
  size_t left[2] = {0, 0};
  // left receives, per kind (0 confirm, 1 pick), how many queued answers no dialogue took.
  standin_drop_answers(left[0], left[1]);
  // Dialogues take each kind's answers first in first out: those left are
  // its last ones, and the first ones of the frame were taken.
  size_t taken[2] = {0, 0};
  for (const RenderEvent& event : events)
    if (answer_kind(event) >= 0) ++taken[answer_kind(event)];
  // With 3 confirms in the frame and 1 left, taken becomes 2: the first two confirm events pass
  // and the third is warned about. min keeps the unsigned subtraction from wrapping.
  for (int kind : {0, 1}) taken[kind] -= std::min(taken[kind], left[kind]);
  std::vector<std::string> warnings;
  for (const RenderEvent& event : events) {
    const int kind = answer_kind(event);
    if (kind < 0) continue;
    if (taken[kind] > 0) {
      --taken[kind];
    } else {
      warnings.push_back(at_line(path, event.line) + "no dialogue of frame " + std::to_string(frame) +
                         " took this answer: dropped");
    }
  }
  return warnings;
}

bool resolve_events(const std::vector<StandinControlEntry>& controls, const std::string& path,
                    std::vector<RenderEvent>& events, std::vector<std::string>& warnings,
                    std::string& error) {
  for (RenderEvent& event : events) {
    // Only set and push name a control; other events pass through unchanged.
    if (event.kind != RenderEvent::set && event.kind != RenderEvent::push) continue;
    const bool button = event.kind == RenderEvent::push;
    std::string warning;
    if (!find_control(controls, event.name, event.control, error, button) ||
        (!button && !parse_control_value(event.control, event.word, event.value, error, warning))) {
      error = at_line(path, event.line) + error;
      return false;
    }
    if (!warning.empty()) warnings.push_back(at_line(path, event.line) + warning);
  }
  // stable_sort keeps file order within a frame, so events play, and answers queue, in the order
  // written.
  std::stable_sort(events.begin(), events.end(),
                   [](const RenderEvent& a, const RenderEvent& b) { return a.frame < b.frame; });
  return true;
}

/*
 * Parses a render command line into RenderOptions. Each word that starts with a dash is looked up
 * in a table that pairs the option's name with what it takes and a rule function. The rule gets a
 * Given holding the option, its value, the options and the error string, and either stores the
 * value or writes the error. A word without a dash is the plug-in path, allowed once. Once every
 * word is read, options_agree checks what depends on several options together.
 */
#include "render_options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>

#include "render_clips.h"
#include "standin_image_files.h"

namespace {

// Reads the whole text as one base-10 number in low..high. Empty text, trailing characters ("12x"
// leaves end on 'x'), overflow and values out of range are refused; strtol skips leading spaces
// and takes a sign, so " +5" passes. The cast to int holds because every caller here passes bounds
// inside int.
bool whole_number(const std::string& text, long low, long high, int& value) {
  if (text.empty()) return false;
  // strtol sets errno only when it fails, so a stale value must be cleared first.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno || *end || v < low || v > high) return false;
  value = static_cast<int>(v);
  return true;
}

// A frame file name: a known image format; numbered unless it is a still.
bool frame_file_name(const std::string& name, bool numbered, std::string& error,
                     const char* option) {
  // The name must pass both the format check and parse_sequence; the digit count that
  // parse_sequence finds decides whether the name is numbered.
  Sequence sequence;
  if (!image_file_known(name) || !parse_sequence(name, sequence)) {
    error = std::string(option) + ": " + name + " is not the name of an image file of a known format";
    return false;
  }
  if (numbered && sequence.digits < 1) {
    error = std::string(option) + ": " + name +
            " has no frame number before its extension (as in shot.0001.png), so it cannot "
            "hold a range of frames";
    return false;
  }
  return true;
}

// Splits at the first separator. A separator in first place is refused, so left is never empty,
// but right may be: "5-" gives an empty right that whole_number then refuses.
bool split(const std::string& text, char separator, std::string& left, std::string& right) {
  const size_t at = text.find(separator);
  if (at == std::string::npos || at == 0) return false;
  left = text.substr(0, at);
  right = text.substr(at + 1);
  return true;
}

// An option's value on its way into the options: its rule stores it, or
// refuses it with what was expected.
struct Given {
  const char* option;
  // Copied, unlike the options and error, which are written through to the caller's.
  const std::string value;
  RenderOptions& options;
  std::string& error;

  bool refuse(const char* expected) {
    error = std::string(option) + " " + value + ": expected " + expected;
    return false;
  }
};

typedef bool (*Rule)(Given& given);

// One instantiation per bool member, so each flag option is a plain Rule in the table.
template <bool RenderOptions::*Flag>
bool flag(Given& g) {
  g.options.*Flag = true;
  return true;
}

// A value kept as given: file names are checked once the whole line is read
// or when they are opened, a resolution against the plug-in's own list.
template <std::string RenderOptions::*Text>
bool text(Given& g) {
  g.options.*Text = g.value;
  return true;
}

bool input(Given& g) {
  std::string left, right;
  int clip = 0;
  // "2=shot.0001.png" gives clip 2; a clip number outside 1..6 or a missing '=' is refused.
  if (!split(g.value, '=', left, right) || !whole_number(left, 1, 6, clip))
    return g.refuse("K=SEQ with K from 1 to 6");
  for (const RenderOptions::Input& earlier : g.options.inputs) {
    if (earlier.clip == clip) {
      g.error = std::string(g.option) + ": clip " + left + " given twice";
      return false;
    }
  }
  // A still is accepted here because numbered is false; whether the name must be numbered is not
  // checked for inputs.
  if (right != "builtin" && !frame_file_name(right, false, g.error, g.option)) return false;
  g.options.inputs.push_back({clip, right});
  return true;
}

bool frames(Given& g) {
  RenderOptions& o = g.options;
  // Set before the value is checked, so it is true even when the value is refused.
  o.frames_given = true;
  std::string left, right;
  // "3-7" gives first 3 and last 7, and B is bounded below by A, so "7-3" fails. "4" gives 4 for
  // both. "-5" fails the split because the dash comes first, then fails whole_number's lower bound
  // of 0.
  const bool ok = split(g.value, '-', left, right)
                      ? whole_number(left, 0, INT_MAX, o.first) && whole_number(right, o.first, INT_MAX, o.last)
                      : whole_number(g.value, 0, INT_MAX, o.first) && whole_number(g.value, 0, INT_MAX, o.last);
  return ok || g.refuse("A-B with 0 <= A <= B");
}

bool preroll(Given& g) {
  return whole_number(g.value, 0, INT_MAX, g.options.preroll) || g.refuse("a frame number");
}

bool set(Given& g) {
  std::string left, right;
  if (!split(g.value, '=', left, right)) return g.refuse("NAME=VALUE");
  g.options.sets.push_back({left, 0, right});
  return true;
}

// The frame follows the last @, so that a name may hold one.
bool key(Given& g) {
  // The value is everything after the first '=', so it may itself hold '='.
  const size_t sign = g.value.find('=');
  const std::string target = sign == std::string::npos ? "" : g.value.substr(0, sign);
  const size_t mark = target.rfind('@');
  int at = 0;
  // "a@b@12=3" gives the name "a@b", frame 12 and value "3". An '@' in first place leaves no name
  // and is refused, and the frame may be negative.
  if (sign == std::string::npos || mark == std::string::npos || mark == 0 ||
      !whole_number(target.substr(mark + 1), INT_MIN, INT_MAX, at))
    return g.refuse("NAME@FRAME=VALUE");
  g.options.keys.push_back({target.substr(0, mark), at, g.value.substr(sign + 1)});
  return true;
}

bool depth(Given& g) {
  // Only these exact spellings pass, so "024" is refused, and atoi cannot fail on what is left.
  if (g.value != "24" && g.value != "48" && g.value != "64") return g.refuse("24, 48 or 64");
  g.options.depth = std::atoi(g.value.c_str());
  return true;
}

bool size(Given& g) {
  std::string left, right;
  // "1920x1080" splits at the first 'x' into width and height.
  return (split(g.value, 'x', left, right) && whole_number(left, 1, 65536, g.options.width) &&
          whole_number(right, 1, 65536, g.options.height)) ||
         g.refuse("WxH, each 1 to 65536");
}

bool procs(Given& g) {
  return whole_number(g.value, 1, 1024, g.options.processes) || g.refuse("1 to 1024");
}

enum Takes { nothing, one_value, values };

// One table row: the spelling matched, how many values it takes, and the rule that stores them.
struct Option {
  const char* name;
  Takes takes;  // a flag takes nothing; a value given twice would leave one unused
  Rule rule;
};

// Every option, help first, then in the order of the usage text.
const Option kOptions[] = {
    {"--help", nothing, flag<&RenderOptions::help>},
    {"-h", nothing, flag<&RenderOptions::help>},
    {"--input", values, input},
    {"--output", one_value, text<&RenderOptions::output>},
    {"--viewer", one_value, text<&RenderOptions::viewer>},
    {"--frames", one_value, frames},
    {"--preroll", one_value, preroll},
    {"--set", values, set},
    {"--key", values, key},
    {"--res", one_value, text<&RenderOptions::resolution>},
    {"--depth", one_value, depth},
    {"--size", one_value, size},
    {"--procs", one_value, procs},
    {"--setup", one_value, text<&RenderOptions::setup>},
    {"--save-setup", one_value, text<&RenderOptions::save_setup>},
    {"--list-controls", nothing, flag<&RenderOptions::list_controls>},
    {"--list-clips", nothing, flag<&RenderOptions::list_clips>},
    {"--log", one_value, text<&RenderOptions::log>},
    {"--events", one_value, text<&RenderOptions::events>},
    {"--panel", nothing, flag<&RenderOptions::panel>},
};

// Matches whole words only, so "--frames=3" is an unknown option.
const Option* find_option(const std::string& name) {
  for (const Option& option : kOptions)
    if (name == option.name) return &option;
  return nullptr;
}

// What only the whole command line shows: a range of frames needs numbered
// files, and the preroll starts no later than the first frame.
bool options_agree(const RenderOptions& options, std::string& error) {
  // A range of more than one frame needs numbered names, while a single frame may be written to a
  // still.
  const bool range = options.last > options.first;
  if (!options.output.empty() && !frame_file_name(options.output, range, error, "--output"))
    return false;
  if (!options.viewer.empty() && !frame_file_name(options.viewer, range, error, "--viewer"))
    return false;
  // The preroll starts no later than the first frame, and equal values pass.
  if (options.preroll > options.first) {
    error = "--preroll " + std::to_string(options.preroll) + " lies after the first frame " +
            std::to_string(options.first);
    return false;
  }
  return true;
}

}  // namespace

const char* render_usage() {
  return "usage: tidewright_host [options] [PLUGIN.so]\n"
         "  --input K=SEQ        clip K (1-6) from a numbered file sequence (shot.0001.png),\n"
         "                       a still file, or 'builtin'; clips not given are black\n"
         "                       (no --input at all: clip 1 is the built-in clip)\n"
         "  --output SEQ         write the frames as SEQ numbered (.png, .ppm, or any\n"
         "                       format of the image-file library: .tif .jpg .rla ...)\n"
         "  --viewer SEQ         write what the viewer shows, overlay included\n"
         "  --frames A-B         frames to write (default 1-1)\n"
         "  --preroll P          process frames P..A-1 first, unwritten\n"
         "  --set NAME=VALUE     set a control by number or name (lists by item, on/off)\n"
         "  --key NAME@F=VALUE   a key at frame F (linear; lists and checkboxes step)\n"
         "  --res ITEM           resolution: FULL 1/2 1/3 1/4 1/6 1/8 1/12 1/16 1/32\n"
         "  --depth 24|48|64     host frame depth: 8-bit, 12-bit, 12-bit with matte\n"
         "  --size WxH           frame size for the built-in clip\n"
         "  --procs N            most host worker processes (default: one per processor)\n"
         "  --setup FILE         setup the plug-in loads at start-up\n"
         "  --save-setup FILE    where the plug-in saves its setup at the end\n"
         "  --list-controls      list the plug-in's controls and stop\n"
         "  --list-clips         print what each clip reads and stop, a line each:\n"
         "                       K still|sequence|builtin FRAMES NAME, FRAMES A-B or -\n"
         "                       (without --frames a sequence's own, from the file\n"
         "                       named to its last), NAME absolute through links\n"
         "  --log FILE           write every host service call to FILE\n"
         "  --events FILE        play an artist's actions: one a line, FRAME EVENT ARGS,\n"
         "                       before that frame renders (set, push, confirm, pick,\n"
         "                       press, drag, release, hover, zoom, pan, ratio, aspect,\n"
         "                       interactive, viewer)\n"
         "  --panel              print the panel after each event\n"
         "Without PLUGIN.so the built 4-Tidewright effect is loaded.\n";
}

bool parse_render_options(int argc, const char* const* argv, RenderOptions& options,
                          std::string& error) {
  // Holds only one_value options, so flags and options that take values (--input, --set, --key)
  // may repeat.
  std::set<const Option*> given;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // A lone "-" is looked up like any option and is unknown.
    if (word.compare(0, 1, "-") != 0) {
      if (!options.plugin.empty()) {
        error = "more than one plug-in given: " + options.plugin + " and " + word;
        return false;
      }
      options.plugin = word;
      continue;
    }
    const Option* option = find_option(word);
    if (!option) {
      error = "unknown option: " + word;
      return false;
    }
    // An empty value names no file and no item; it is no value.
    if (option->takes != nothing && (i + 1 >= argc || !*argv[i + 1])) {
      error = word + " needs a value";
      return false;
    }
    if (option->takes == one_value && !given.insert(option).second) {
      error = word + " given twice";
      return false;
    }
    // Moves i past the value so the value word is not read as an option.
    Given value{option->name, option->takes != nothing ? argv[++i] : "", options, error};
    if (!option->rule(value)) return false;
  }
  // Runs only after the whole line, so --frames may come before or after --output and --viewer.
  return options_agree(options, error);
}

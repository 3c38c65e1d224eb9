// The command-line renderer: loads a plug-in as a host does, feeds its
// clips from files or the built-in clip, animates its controls, runs it
// frame by frame and writes the frames it returns.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "q4_sysinfo.h"
#include "render_clips.h"
#include "render_controls.h"
#include "render_events.h"
#include "render_frame_writer.h"
#include "render_names.h"
#include "render_options.h"
#include "standin_host.h"
#include "standin_image_files.h"
#include "standin_viewer.h"

namespace {

const int default_width = 960;
const int default_height = 540;

typedef std::chrono::steady_clock Clock;

void warn(const std::string& text) { std::fprintf(stderr, "tidewright_host: warning: %s\n", text.c_str()); }

// The frame buffers the host gives every plug-in: the output and six clips.
const int host_buffers = standin_last_clip - standin_first_clip + 1;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The host finds a plug-in's control records by name.
void register_controls(void* library) {
  static const struct {
    const char* prefix;
    StandinControlKind kind;
  } kinds[] = {{"SparkFloat", standin_float}, {"SparkUserFloat", standin_user_float},
               {"SparkInt", standin_int},     {"SparkBoolean", standin_boolean},
               {"SparkPup", standin_pup},     {"SparkPush", standin_push},
               {"SparkString", standin_string}};
  for (int number = 0; number < 256; ++number) {
    for (const auto& kind : kinds) {
      char name[32];
      std::snprintf(name, sizeof name, "%s%d", kind.prefix, number);
      if (void* record = dlsym(library, name)) standin_register_control(number, kind.kind, record);
    }
  }
}

template <typename Fn>
Fn entry(void* library, const char* name) {
  return reinterpret_cast<Fn>(dlsym(library, name));
}

// The files the run writes, each with the option that names it: the
// frames of the range, the setup, the log, the viewer's events. A later
// write over an earlier file (a log over a frame) would be told a success.
// Frames are renamed over their names; the setup and the log are written
// through theirs.
std::vector<NamedFiles> files_written(const RenderOptions& options, const std::vector<RenderEvent>& events) {
  std::vector<NamedFiles> written;
  if (!options.output.empty())
    written.push_back({"--output", options.output, true, options.first, options.last, true});
  if (!options.viewer.empty())
    written.push_back({"--viewer", options.viewer, true, options.first, options.last, true});
  if (!options.save_setup.empty()) written.push_back({"--save-setup", options.save_setup});
  if (!options.log.empty()) written.push_back({"--log", options.log});
  for (const RenderEvent& event : events)
    if (event.kind == RenderEvent::viewer) written.push_back({"--events", event.word, false, 0, 0, true});
  return written;
}

// The files it reads: the clips' files over every frame it renders, the
// setup, the plug-in it loads (named or the built effect) and the events.
std::vector<NamedFiles> files_read(const RenderOptions& options, const ClipInputs& inputs, int start,
                                   const std::string& plugin) {
  std::vector<NamedFiles> read;
  for (int clip = 1; clip <= 6; ++clip)
    if (!inputs.File(clip, start).empty())
      read.push_back({"", inputs.File(clip, start), inputs.kind(clip) == ClipInputs::sequence, start, options.last});
  for (const std::string& file : {options.setup, plugin, options.events})
    if (!file.empty()) read.push_back({"", file});
  return read;
}

// A folder missing or closed to the run would fail its writes only once
// frames have been rendered for them; it is told before. The log is the
// one file the run goes on without (a warning when it is written). Frames
// are renamed in beside their own names; the setup is opened through any
// link, and a folder in its place is no file to save it in.
bool folders_ready(const std::vector<NamedFiles>& written, std::string& error) {
  std::set<std::string> checked;
  for (const NamedFiles& output : written) {
    const bool opened = output.option == "--save-setup";
    std::error_code ignored;
    const std::string file =
        opened && std::filesystem::is_symlink(output.name, ignored) ? reached_path(output.name) : output.name;
    const std::string folder = std::filesystem::path(file).parent_path().string();
    struct stat status;
    if (opened && stat(file.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      error = output.option + " " + output.name + ": " + std::strerror(EISDIR);
      return false;
    }
    if (output.option == "--log" || !checked.insert(folder).second) continue;
    const char* path = folder.empty() ? "." : folder.c_str();
    int reason = 0;
    if (stat(path, &status) != 0)
      reason = errno;
    else if (!S_ISDIR(status.st_mode))
      reason = ENOTDIR;
    else if (access(path, W_OK | X_OK) != 0)
      reason = errno;
    if (reason) {
      error = output.option + " " + output.name + ": folder " + path + ": " + std::strerror(reason);
      return false;
    }
  }
  return true;
}

// Frames whose host buffers alone exceed the machine's memory and swap could
// only end with the kernel stopping the run once they are written: they are
// refused before anything is allocated.
bool fits_the_machine(int width, int height, int depth, std::string& error) {
  const double need = static_cast<double>(host_buffers) * width * height * 3 * (depth == 24 ? 1 : 2);
  unsigned total = 0, free = 0;
  q4mp_get_meminfo(&total, &free, 1);
  if (total == 0 || need <= total * 1024.0) return true;
  error = "frames of " + std::to_string(width) + "x" + std::to_string(height) + " at depth " +
          std::to_string(depth) + " need " + standin_size_text(need) + " for the host's " +
          std::to_string(host_buffers) + " frame buffers alone, more than the " +
          standin_size_text(total * 1024.0) + " of memory here";
  return false;
}

// Why the plug-in may have refused a frame: the resolution list of page 0
// takes every Nth pixel of every Nth row, and a frame under N pixels on a
// side holds no whole preview pixel there (": at resolution 1/32 the 36x30
// frame holds 1x0 preview pixels"); else empty.
std::string preview_too_small(int width, int height) {
  StandinControlEntry list;
  std::string ignored;
  if (!find_control(standin_controls(), "33", list, ignored) || list.kind != standin_pup) return "";
  const SparkPup* pup = static_cast<const SparkPup*>(list.record);
  const int index = pup->value;
  int scale = 0;
  if (index < 0 || index >= pup->count || index >= SPARK_PUP_ITEMS || !pup->items[index] ||
      std::sscanf(pup->items[index], "1/%d", &scale) != 1 || scale < 1 || (width >= scale && height >= scale))
    return "";
  return std::string(": at resolution ") + pup->items[index] + " the " + std::to_string(width) + "x" +
         std::to_string(height) + " frame holds " + std::to_string(width / scale) + "x" +
         std::to_string(height / scale) + " preview pixels";
}

class Renderer {
 public:
  // Listings (--list-controls, --panel) go to `listing`.
  Renderer(const RenderOptions& options, FILE* listing)
      : options_(options),
        listing_(listing),
        writer_([this](int frame, double effect) { Progress(frame, effect); }),
        start_(options.preroll >= 0 ? options.preroll : options.first) {}
  ~Renderer() {
    if (library_) dlclose(library_);
  }
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // 0 when every frame was written; otherwise error holds the reason.
  int Run(std::string& error);

 private:
  // The clips the run reads: those given, else the built-in clip as clip 1.
  std::vector<RenderOptions::Input> Clips() const;
  // --list-clips: what each clip reads, a line each for scripts.
  bool ListClips(std::string& error);
  bool Prepare(std::string& error);
  int Workers() const { return options_.processes > 0 ? options_.processes : q4mp_get_raw_cpu_count(); }
  bool Load(std::string& error);
  bool Initialise(std::string& error);
  bool ApplyControls(std::string& error);
  bool StartProcessing(std::string& error);
  // Every frame rendered and handed to the writers, then all written.
  bool RenderFrames(std::string& error);
  bool Uninitialise(std::string& error);
  void PrintSummary() const;
  bool RenderFrame(int frame, double& effect_seconds, std::string& error);
  // The progress line of a frame done: rendered, and written if it is.
  void Progress(int frame, double effect_seconds) const;
  bool PlayEvents(int frame, std::string& error);
  bool Play(const RenderEvent& event, void*& returned, bool& redraw, std::string& error);
  // The viewer shows a frame buffer the plug-in returned.
  void Show(const void* frame);
  // Redraws the viewer (frame, then the plug-in's overlay) and, with
  // --viewer, writes it as the current frame's file.
  bool Redraw(std::string& error);
  void WriteLog();

  const RenderOptions& options_;
  FILE* listing_;
  Clock::time_point wall_ = Clock::now();
  FrameWriter writer_;
  ClipInputs inputs_;
  int start_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool deep12_ = false;
  std::string plugin_;
  void* library_ = nullptr;
  SparkProcessFn process_ = nullptr;
  SparkOverlayFn overlay_ = nullptr;
  SparkInteractFn interact_ = nullptr;
  int clips_ = 0;
  Sequence output_;
  Sequence viewer_files_;
  StandinViewer viewer_;
  bool viewing_ = false;
  int pan_x_ = 0;
  int pan_y_ = 0;
  float zoom_ = 1.0f;
  StandinArray<unsigned char> shown_;  // the frame the viewer shows, once there is one
  bool showing_ = false;
  int frame_ = 0;                     // the frame being rendered
  std::vector<RenderEvent> events_;
  std::string source_error_;
  double effect_total_ = 0.0;  // seconds in the plug-in's process call
  bool log_written_ = false;
};

std::vector<RenderOptions::Input> Renderer::Clips() const {
  return options_.inputs.empty() ? std::vector<RenderOptions::Input>{{1, "builtin"}} : options_.inputs;
}

// The frames are those the run reads, or without --frames a sequence's own
// and "-" for the rest; the name is the one every frame's file comes from,
// so that two names of one clip print alike.
bool Renderer::ListClips(std::string& error) {
  static const char* const kinds[] = {"none", "builtin", "still", "sequence"};
  for (const RenderOptions::Input& input : Clips()) {
    int first = start_, last = options_.last;
    if (!options_.frames_given && !clip_frames(input.name, first, last, error)) {
      error = "--input " + std::to_string(input.clip) + "=" + input.name + ": " + error;
      return false;
    }
    inputs_.Set(input.clip, input.name, first, last);
    const ClipInputs::Kind kind = inputs_.kind(input.clip);
    const std::string frames = options_.frames_given || kind == ClipInputs::sequence
                                   ? std::to_string(first) + "-" + std::to_string(last)
                                   : "-";
    const std::string pattern = inputs_.Pattern(input.clip);
    std::fprintf(listing_, "%d %s %s %s\n", input.clip, kinds[kind], frames.c_str(),
                 pattern.empty() ? input.name.c_str() : reached_path(pattern).c_str());
  }
  return true;
}

bool Renderer::Prepare(std::string& error) {
  for (const RenderOptions::Input& input : Clips()) {
    const std::string warning = inputs_.Set(input.clip, input.name, start_, options_.last);
    if (!warning.empty()) warn(warning);
  }
  inputs_.SetWorkers(Workers());
  inputs_.SetLast(options_.last);
  plugin_ = options_.plugin.empty() ? TIDEWRIGHT_DEFAULT_PLUGIN : options_.plugin;
  if (!options_.events.empty() && !read_events(options_.events, start_, options_.last, events_, error))
    return false;
  const std::vector<NamedFiles> written = files_written(options_, events_);
  if (!names_apart(files_read(options_, inputs_, start_, plugin_), written, error) || !folders_ready(written, error))
    return false;
  if (!options_.setup.empty()) {
    FILE* setup = std::fopen(options_.setup.c_str(), "r");
    if (!setup) {
      error = "--setup " + options_.setup + ": " + std::strerror(errno);
      return false;
    }
    std::fclose(setup);
  }
  // The frame size: given, else that of the first file input's first frame.
  width_ = options_.width;
  height_ = options_.height;
  for (int clip = 1; clip <= 6 && width_ == 0; ++clip)
    if (!inputs_.File(clip, start_).empty() && !inputs_.Probe(clip, start_, width_, height_, error)) return false;
  if (width_ == 0) {
    width_ = default_width;
    height_ = default_height;
  }
  if (!fits_the_machine(width_, height_, options_.depth, error)) return false;
  parse_sequence(options_.output, output_);
  parse_sequence(options_.viewer, viewer_files_);
  // Events need the viewer: pen events act on the widgets it last drew.
  viewing_ = !options_.viewer.empty() || !options_.events.empty();
  std::string reason;
  if (viewing_ && !viewer_.Open(width_, height_, &reason)) {
    error = "cannot open the viewer: " + reason;
    return false;
  }
  return true;
}

bool Renderer::Load(std::string& error) {
  standin_reset();
  standin_set_logging(!options_.log.empty());
  standin_show_messages(plugin_.substr(plugin_.rfind('/') + 1));
  if (!standin_set_frame(width_, height_, options_.depth)) {
    error = "cannot allocate " + standin_short_of();
    return false;
  }
  deep12_ = standin_deep12();
  if (viewing_ && !shown_.Allocate(standin_frame_bytes())) {
    error = "cannot allocate the viewer's copy of the frame (" +
            standin_size_text(static_cast<double>(standin_frame_bytes())) + ")";
    return false;
  }
  standin_set_processes(Workers());
  standin_set_adapt_processes(true);
  standin_set_setup_paths(options_.setup, options_.save_setup);
  // Frames the plug-in fetches itself; a failure ends the run after the
  // frame that asked.
  standin_set_frame_source([this](int clip, int frame, void* buffer, int width, int height,
                                  bool deep12) {
    std::string error;
    if (!inputs_.Fill(clip + 1, frame, buffer, width, height, deep12, error) && source_error_.empty())
      source_error_ = error;
  });
  library_ = dlopen(plugin_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library_) {
    error = std::string("cannot load the plug-in: ") + dlerror();
    return false;
  }
  process_ = entry<SparkProcessFn>(library_, "SparkProcess");
  overlay_ = entry<SparkOverlayFn>(library_, "SparkOverlay");
  interact_ = entry<SparkInteractFn>(library_, "SparkInteract");
  if (!entry<SparkInitialiseFn>(library_, "SparkInitialise") || !process_) {
    error = plugin_ + " lacks SparkInitialise or SparkProcess";
    return false;
  }
  register_controls(library_);
  std::vector<std::string> warnings;
  if (!resolve_events(standin_controls(), options_.events, events_, warnings, error)) return false;
  for (const std::string& warning : warnings) warn(warning);
  return true;
}

// After start-up, which loaded the setup: --set, --key and --res, checked
// before any is applied. Keys win wherever they come from (the setup or
// --key): a set value holds only for a control without keys.
bool Renderer::ApplyControls(std::string& error) {
  const std::vector<StandinControlEntry> controls = standin_controls();
  struct Change {
    StandinControlEntry control;
    std::string option;  // as typed, for warnings
    const RenderOptions::Assignment* key;
    double value;
  };
  std::vector<Change> changes;
  std::vector<std::string> warnings;
  auto add = [&](const std::string& name, const std::string& value, const std::string& option,
                 const RenderOptions::Assignment* key) {
    Change change{{}, option, key, 0.0};
    std::string warning;
    if (!find_control(controls, name, change.control, error) ||
        !parse_control_value(change.control, value, change.value, error, warning))
      return false;
    if (!warning.empty()) warnings.push_back(option + ": " + warning);
    changes.push_back(change);
    return true;
  };
  for (const RenderOptions::Assignment& set : options_.sets)
    if (!add(set.control, set.value, "--set " + set.control + "=" + set.value, nullptr)) return false;
  for (const RenderOptions::Assignment& key : options_.keys)
    if (!add(key.control, key.value, "--key " + key.control + "@" + std::to_string(key.frame) + "=" + key.value, &key))
      return false;
  if (!options_.resolution.empty()) {
    for (const char* number : {"33", "62", "91"}) {
      StandinControlEntry list;
      if (!find_control(controls, number, list, error) || list.kind != standin_pup) {
        error = std::string("--res: the plug-in has no resolution list ") + number;
        return false;
      }
      if (!add(number, options_.resolution, "--res " + options_.resolution, nullptr)) return false;
    }
  }
  for (const Change& change : changes)
    if (change.key)
      standin_set_curve_key(change.control.number, change.key->frame, static_cast<float>(change.value));
  for (const Change& change : changes) {
    if (change.key) continue;
    set_control_value(change.control, change.value);
    if (!standin_curve_keys(change.control.number).empty())
      warnings.push_back(change.option + ": control " + std::to_string(change.control.number) +
                         " has keys, which set its value on every frame");
  }
  for (const std::string& warning : warnings) warn(warning);
  return true;
}

bool Renderer::RenderFrame(int frame, double& effect_seconds, std::string& error) {
  const std::string at = "frame " + std::to_string(frame) + ": ";
  standin_apply_curves(frame);
  standin_set_frame_number(static_cast<unsigned>(frame));
  for (int clip = 1; clip <= clips_; ++clip)
    if (!inputs_.Fill(clip, frame, standin_buffer_pixels(clip + 1), width_, height_, deep12_, error))
      return false;
  frame_ = frame;
  if (!PlayEvents(frame, error)) return false;
  const Clock::time_point begin = Clock::now();
  void* result = process_(standin_info());
  effect_seconds = seconds_since(begin);
  if (!source_error_.empty()) {
    error = source_error_;
    return false;
  }
  if (!result || result != standin_buffer_pixels(1)) {
    error = at + (result ? "the plug-in returned a buffer that is not its output"
                         : "the plug-in refused the frame" + preview_too_small(width_, height_));
    return false;
  }
  if (frame >= options_.first && !options_.output.empty()) {
    FrameImage image;
    image.matte = options_.depth == 64;
    if (!host_to_frame(result, width_, height_, deep12_, image, error)) {
      error = at + error;
      return false;
    }
    // A write that failed is told by the writer, in its place in order.
    if (!writer_.Write(frame, sequence_file(output_, frame), effect_seconds, std::move(image))) return false;
  } else {
    Progress(frame, effect_seconds);
  }
  // The host shows every frame it renders.
  if (viewing_) {
    Show(result);
    if (!Redraw(error)) {
      error = at + error;
      return false;
    }
  }
  return true;
}

void Renderer::Show(const void* frame) {
  std::memcpy(shown_.data(), frame, shown_.size());
  showing_ = true;
}

bool Renderer::Redraw(std::string& error) {
  viewer_.DrawFrame(showing_ ? shown_.data() : nullptr, width_, height_, deep12_);
  viewer_.DrawOverlay(overlay_, standin_info());
  // Asked for inside the overlay itself, a redraw is the one just made.
  standin_take_viewer_mark();
  if (options_.viewer.empty() || frame_ < options_.first) return true;
  return viewer_.Write(sequence_file(viewer_files_, frame_).c_str(), &error);
}

// One event, as the artist's action reaches the plug-in: `returned` is the
// frame a callback or pen event gave back, `redraw` whether the viewer
// changed.
bool Renderer::Play(const RenderEvent& event, void*& returned, bool& redraw, std::string& error) {
  const float x = static_cast<float>(event.x), y = static_cast<float>(event.y);
  switch (event.kind) {
    case RenderEvent::set:
      // As the panel writes it: any animation of the control gives way.
      standin_clear_curve(event.control.number);
      set_control_value(event.control, event.value);
      [[fallthrough]];  // then the record's callback, as for a button
    case RenderEvent::push:
      if (SparkCallback callback = control_callback(event.control)) returned = callback(1, standin_info());
      return true;
    case RenderEvent::confirm:
    case RenderEvent::pick: return true;  // queued for the frame's dialogues
    case RenderEvent::press:
    case RenderEvent::drag:
    case RenderEvent::release:
    case RenderEvent::hover: {
      const bool down = event.kind == RenderEvent::press || event.kind == RenderEvent::drag;
      if (interact_) returned = interact_(standin_info(), 0, 0, down ? 1.0f : 0.0f, x, y);
      return true;
    }
    case RenderEvent::zoom:
    case RenderEvent::pan:
      if (event.kind == RenderEvent::zoom) {
        zoom_ = x;
      } else {
        pan_x_ = static_cast<int>(event.x);
        pan_y_ = static_cast<int>(event.y);
      }
      viewer_.SetView(pan_x_, pan_y_, zoom_);
      redraw = true;
      return true;
    case RenderEvent::ratio:
      standin_set_viewer_ratio(x);
      redraw = true;
      return true;
    case RenderEvent::aspect:
      standin_set_pixel_aspect(x);
      redraw = true;
      return true;
    case RenderEvent::interactive: standin_set_interactive(event.x != 0.0 ? 1 : 0); return true;
    case RenderEvent::viewer: return viewer_.Write(event.word.c_str(), &error);
  }
  return true;
}

bool Renderer::PlayEvents(int frame, std::string& error) {
  const EventRun run = frame_events(events_, frame);
  queue_answers(run);
  for (const RenderEvent& event : run) {
    const std::string at = options_.events + ":" + std::to_string(event.line) + ": ";
    void* returned = nullptr;
    bool redraw = false;
    if (!Play(event, returned, redraw, error)) {
      error = at + error;
      return false;
    }
    for (const std::string& warning : standin_take_dialogue_warnings()) warn(at + warning);
    if (!source_error_.empty()) {
      error = source_error_;
      return false;
    }
    if (returned && returned != standin_buffer_pixels(1)) {
      error = at + "the plug-in returned a buffer that is not its output";
      return false;
    }
    // A frame given back is what the viewer shows; a redraw the plug-in
    // asked for is made once its call has returned.
    if (returned) Show(returned);
    redraw = standin_take_viewer_mark() || redraw || returned;
    if (redraw && !Redraw(error)) {
      error = at + error;
      return false;
    }
    if (options_.panel) {
      std::fprintf(listing_, "panel after %s:%lld (frame %d: %s)\n", options_.events.c_str(), event.line, frame,
                  event.text.substr(event.text.find_first_not_of("0123456789 \t")).c_str());
      print_panel(standin_controls(), listing_);
    }
  }
  for (const std::string& warning : drop_answers(run, options_.events, frame)) warn(warning);
  return true;
}

// A log that cannot be written is told, and the run goes on without it.
void Renderer::WriteLog() {
  if (options_.log.empty()) return;
  FILE* file = std::fopen(options_.log.c_str(), "w");
  if (!file) {
    warn("--log " + options_.log + ": " + std::strerror(errno));
    return;
  }
  for (const std::string& line : standin_log()) std::fprintf(file, "%s\n", line.c_str());
  log_written_ = std::fclose(file) == 0;
  if (!log_written_) warn("--log " + options_.log + ": " + std::strerror(errno));
}

void Renderer::Progress(int frame, double effect_seconds) const {
  const long long count = 1LL + options_.last - start_, done = 1LL + frame - start_;
  const double elapsed = seconds_since(wall_);
  std::fprintf(stderr, "frame %lld of %lld (%d%s): effect %.1f ms; wall %.1f ms a frame, %.1f fps, %.1f s left\n",
               done, count, frame, frame < options_.first ? ", preroll" : "", effect_seconds * 1000.0,
               elapsed * 1000.0 / done, done / elapsed, elapsed / done * (count - done));
}

// Start-up, which loads the setup, then the controls the command line sets.
bool Renderer::Initialise(std::string& error) {
  entry<SparkInitialiseFn>(library_, "SparkInitialise")(standin_info());
  if (!options_.setup.empty() && !standin_setup_error().empty()) {
    error = standin_setup_error();
    return false;
  }
  for (const std::string& warning : standin_setup_warnings()) warn(warning);
  return ApplyControls(error);
}

// The plug-in saves its setup as it is uninitialised.
bool Renderer::Uninitialise(std::string& error) {
  if (auto uninitialise = entry<SparkUnInitialiseFn>(library_, "SparkUnInitialise")) uninitialise(standin_info());
  if (!options_.save_setup.empty() && !standin_setup_error().empty()) {
    error = standin_setup_error();
    return false;
  }
  return true;
}

// What the plug-in asks of the host before its first frame: its clips, its
// buffers, its consent.
bool Renderer::StartProcessing(std::string& error) {
  auto clips_fn = entry<SparkCountFn>(library_, "SparkClips");
  clips_ = clips_fn ? clips_fn() : 1;
  clips_ = clips_ < 0 ? 0 : (clips_ > standin_last_clip - 1 ? standin_last_clip - 1 : clips_);
  for (const RenderOptions::Input& input : options_.inputs) {
    if (input.clip > clips_) {
      error = "--input " + std::to_string(input.clip) + ": the plug-in takes " + std::to_string(clips_) + " clips";
      return false;
    }
  }
  for (const char* name : {"SparkMemoryTempBuffers", "SparkChannelEditor"})
    if (auto call = entry<SparkCountFn>(library_, name)) call();
  if (!standin_short_of().empty()) {
    error = "cannot allocate " + standin_short_of();
    return false;
  }
  auto process_start = entry<SparkCountFn>(library_, "SparkProcessStart");
  if (process_start && process_start() == 0) {
    error = "the plug-in refused to start processing";
    return false;
  }
  // The viewer is up before the artist's first action.
  frame_ = start_;
  return events_.empty() || Redraw(error);
}

bool Renderer::RenderFrames(std::string& error) {
  // The last frame may be the largest int: the loop never counts past it.
  bool rendered = true;
  for (int frame = start_; rendered; ++frame) {
    double effect = 0.0;
    rendered = RenderFrame(frame, effect, error);
    effect_total_ += effect;
    if (frame == options_.last) break;
  }
  // The frames before a failure are written whole; a failed write comes
  // before any later failure of the render.
  std::string unwritten;
  if (!writer_.Finish(unwritten)) error = unwritten;
  return rendered && unwritten.empty();
}

void Renderer::PrintSummary() const {
  const long long written = 1LL + options_.last - options_.first;
  std::fprintf(stderr, "tidewright_host: %lld frame%s %d-%d of %dx%d at depth %d through %s\n", written,
               written == 1 ? "" : "s", options_.first, options_.last, width_, height_, options_.depth,
               plugin_.c_str());
  if (start_ < options_.first) std::fprintf(stderr, "  preroll: frames %d-%d\n", start_, options_.first - 1);
  for (int clip = 1; clip <= clips_; ++clip) {
    const std::string input = inputs_.Summary(clip, start_, options_.last);
    if (!input.empty()) std::fprintf(stderr, "  clip %d: %s\n", clip, input.c_str());
  }
  if (!options_.output.empty())
    std::fprintf(stderr, "  output: %s .. %s\n", sequence_file(output_, options_.first).c_str(),
                 sequence_file(output_, options_.last).c_str());
  if (!options_.viewer.empty())
    std::fprintf(stderr, "  viewer: %s .. %s\n", sequence_file(viewer_files_, options_.first).c_str(),
                 sequence_file(viewer_files_, options_.last).c_str());
  if (!options_.save_setup.empty()) std::fprintf(stderr, "  setup: %s\n", options_.save_setup.c_str());
  if (log_written_) std::fprintf(stderr, "  log: %s\n", options_.log.c_str());
  const long long count = 1LL + options_.last - start_;
  std::fprintf(stderr, "  effect %.3f s (%.1f ms a frame), wall %.3f s\n", effect_total_,
               effect_total_ * 1000.0 / count, seconds_since(wall_));
}

int Renderer::Run(std::string& error) {
  if (options_.list_clips) return ListClips(error) ? 0 : 1;
  if (!writer_.Start(Workers(), error) || !Prepare(error) || !Load(error)) return 1;
  bool done = Initialise(error);
  if (done && options_.list_controls)
    list_controls(standin_controls(), listing_);
  else
    done = done && StartProcessing(error) && RenderFrames(error);
  // A run that failed ends without the plug-in saving its setup.
  done = done && Uninitialise(error);
  WriteLog();
  if (done && !options_.list_controls) PrintSummary();
  return done ? 0 : 1;
}

// A file size limit fails the write, told in the run's one error line ("File
// too large"), where its signal would end the run without a word and leave
// the frame's temporary behind; a signal that ends the run removes it.
// One ignored by whoever started the run (nohup, a background job) stays so.
// The table of temporaries in flight is what keeps a signal from leaving
// one behind, whichever thread takes it. Only the frame writers take them
// (and, once they are joined, the main thread): every thread the program
// starts, the plug-in's and the libraries' among them, begins with them
// blocked, because the handler may return (while a temporary is being
// made, or removed on another thread) and a call it interrupted there may
// fail with EINTR, SA_RESTART notwithstanding (sleeps, polls, semaphore
// waits).
void handle_signals() {
  std::signal(SIGXFSZ, SIG_IGN);
  render_block_signals();
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    if (sigaction(number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action.sa_handler = image_file_end_by_signal;
    sigemptyset(&action.sa_mask);
    // The handler returns while a temporary is being made or removed on
    // another thread, and the call it interrupted goes on.
    action.sa_flags = SA_RESTART;
    sigaction(number, &action, nullptr);
  }
}

}  // namespace

#ifdef __SANITIZE_ADDRESS__
// Mesa's off-screen frontend never frees the framebuffers it creates for a
// context's colour buffer: the sanitized program carries that one
// suppression itself, so it runs clean without LSAN_OPTIONS and still
// reports every leak of its own.
extern "C" const char* __lsan_default_suppressions() { return "leak:libOSMesa.so\n"; }
#endif

int main(int argc, char** argv) {
  RenderOptions options;
  std::string error;
  if (!parse_render_options(argc, argv, options, error)) {
    std::fprintf(stderr, "tidewright_host: %s (--help lists the options)\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(render_usage(), stdout);
    return 0;
  }
  handle_signals();
  // The listings are the program's standard output; whatever the plug-in
  // prints there (a start-up banner) goes to the standard error, so that a
  // pipe receives the listing alone.
  const int own = dup(STDOUT_FILENO);
  FILE* listing = own >= 0 ? fdopen(own, "w") : nullptr;
  if (listing)
    dup2(STDERR_FILENO, STDOUT_FILENO);
  else if (own >= 0)
    close(own);
  Renderer renderer(options, listing ? listing : stdout);
  const int status = renderer.Run(error);
  std::fflush(stdout);
  if (listing) std::fclose(listing);
  if (status) std::fprintf(stderr, "tidewright_host: %s\n", error.c_str());
  return status;
}

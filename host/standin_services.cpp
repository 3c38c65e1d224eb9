// Dialogue, titles, the viewer and the other one-line host services.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "standin_state.h"

namespace {

// A host shows the plug-in's messages to the artist: here one line each on
// the standard error, named after the plug-in.
void show(const char* kind, const char* text) {
  // An empty name keeps every message unshown, so messages stay silent until standin_show_messages
  // names a plug-in.
  const std::string plugin = standin_read(&StandinState::message_plugin);
  if (plugin.empty()) return;
  // Line breaks become spaces and trailing spaces are trimmed, so "done\n" from a plug-in called
  // blur prints as "blur: done" on a single line.
  std::string line = text ? text : "";
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  while (!line.empty() && line.back() == ' ') line.pop_back();
  std::fprintf(stderr, "%s: %s%s\n", plugin.c_str(), kind, line.c_str());
}

}  // namespace

// Passing an empty name turns the shown messages off again.
void standin_show_messages(const std::string& plugin) { standin_write(&StandinState::message_plugin, plugin); }

// Each message is logged first, then shown only if a plug-in name has been set; sparkError's copy
// adds "error: " after the name.
extern "C" void sparkMessage(const char* text) {
  standin_logf("sparkMessage(%s)", text ? text : "");
  show("", text);
}

extern "C" void sparkError(const char* text) {
  standin_logf("sparkError(%s)", text ? text : "");
  show("error: ", text);
}

// Scripted answers are used in the order they were queued, one per call; with none left the answer
// is 0 (no) and a dialogue warning records the unanswered text.
extern "C" int sparkMessageConfirm(const char* text) {
  StandinState& state = standin_state();
  int answer = 0;
  {
    // The lock covers only the queue and the warnings, so the log call below runs outside it.
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.confirm_answers.empty()) {
      answer = state.confirm_answers.front();
      state.confirm_answers.pop_front();
    } else {
      state.dialogue_warnings.push_back(std::string("no answer scripted for \"") + (text ? text : "") +
                                        "\": answered no");
    }
  }
  standin_logf("sparkMessageConfirm(%s) = %d", text ? text : "", answer);
  return answer;
}

extern "C" double sparkAPIVersionInfo(void) {
  const double version = standin_read(&StandinState::api_version);
  standin_logf("sparkAPIVersionInfo() = %g", version);
  return version;
}

// The title, name and folder calls change nothing here: they are logged and always report success.
extern "C" int sparkControlTitle(int page, const char* title) {
  standin_logf("sparkControlTitle(%d, %s)", page, title ? title : "");
  return 1;
}

extern "C" int sparkClipControlTitle(int clip, const char* title) {
  standin_logf("sparkClipControlTitle(%d, %s)", clip, title ? title : "");
  return 1;
}

extern "C" int sparkSetControlName(int kind, int control, const char* name) {
  standin_logf("sparkSetControlName(%d, %d, %s)", kind, control, name ? name : "");
  return 1;
}

extern "C" int sparkCeAddFolder(int kind, const char* name) {
  standin_logf("sparkCeAddFolder(%d, %s)", kind, name ? name : "");
  return 1;
}

extern "C" int sparkCeAddControl(int kind, int flag, int control) {
  standin_logf("sparkCeAddControl(%d, %d, %d)", kind, flag, control);
  return 1;
}

extern "C" int sparkControlUpdate(int control) {
  standin_logf("sparkControlUpdate(%d)", control);
  return 1;
}

namespace {

// Hiding is tracked by control number alone; the kind only appears in the log line.
int set_hidden(const char* name, int kind, int control, bool hidden) {
  {
    StandinState& state = standin_state();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (hidden)
      state.hidden.insert(control);
    else
      state.hidden.erase(control);
  }
  standin_logf("%s(%d, %d)", name, kind, control);
  return 1;
}

}  // namespace

extern "C" int sparkEnableParameter(int kind, int control) {
  return set_hidden("sparkEnableParameter", kind, control, false);
}

extern "C" int sparkDisableParameter(int kind, int control) {
  return set_hidden("sparkDisableParameter", kind, control, true);
}

// This answers from the hidden entries that sparkDisableParameter adds and sparkEnableParameter
// removes.
bool standin_control_hidden(int number) {
  std::lock_guard<std::mutex> lock(standin_state().mutex);
  return standin_state().hidden.count(number) != 0;
}

// The busy cursor is stored as cursor 0, in the same field that sparkViewingCursor writes.
extern "C" void sparkCursorBusy(void) {
  standin_write(&StandinState::cursor, 0);
  standin_logf("sparkCursorBusy()");
}

extern "C" void sparkViewingCursor(int cursor) {
  standin_write(&StandinState::cursor, cursor);
  standin_logf("sparkViewingCursor(%d)", cursor);
}

extern "C" float sparkGetViewerRatio(void) {
  const float ratio = standin_read(&StandinState::viewer_ratio);
  standin_logf("sparkGetViewerRatio() = %g", ratio);
  return ratio;
}

// A draw only sets viewer_marked; nothing is drawn.
extern "C" void sparkViewingDraw(void) {
  standin_write(&StandinState::viewer_marked, true);
  standin_logf("sparkViewingDraw()");
}

// The scripted working directory is used when set, otherwise the process's current directory, or
// "/" if getcwd fails.
extern "C" int sparkWorkingDir(char* path) {
  std::string dir = standin_read(&StandinState::working_dir);
  if (dir.empty()) {
    char cwd[SPARK_PATH_MAX];
    dir = getcwd(cwd, sizeof cwd) ? cwd : "/";
  }
  standin_logf("sparkWorkingDir(%s)", dir.c_str());
  // A null buffer still gets the call logged but returns 0.
  if (!path) return 0;
  // At most SPARK_PATH_MAX - 1 bytes are copied before the terminator, so a longer directory is
  // cut short and the caller's buffer must hold SPARK_PATH_MAX bytes.
  const size_t n = dir.size() < SPARK_PATH_MAX - 1 ? dir.size() : SPARK_PATH_MAX - 1;
  std::memcpy(path, dir.data(), n);
  path[n] = '\0';
  return 1;
}

// Choices come from the scripted queue in order; start_dir and extension are only logged.
extern "C" int sparkFileBrowserDisplay(const char* start_dir, const char* extension,
                                       SparkFileCallback callback) {
  std::string choice;
  {
    StandinState& state = standin_state();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.browser_choices.empty()) {
      choice.swap(state.browser_choices.front());
      state.browser_choices.pop_front();
    } else {
      state.dialogue_warnings.push_back("no file scripted for the file browser: cancelled");
    }
  }
  standin_logf("sparkFileBrowserDisplay(%s, %s)", start_dir ? start_dir : "",
               extension ? extension : "");
  // An empty queue, an empty scripted choice or a null callback all count as a cancel: the
  // callback is not called and the result is 0.
  if (choice.empty() || !callback) return 0;
  callback(choice.c_str());
  return 1;
}

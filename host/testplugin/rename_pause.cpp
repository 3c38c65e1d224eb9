// For the renderer's signal test, preloaded: a rename onto a file whose
// name ends in RENAME_PAUSE_NAME says "rename paused" on the standard error
// and never returns, so the test's signal comes while that frame's
// temporary is certainly on disk, and the frames after it wait beside it.
// With TEMPORARIES_BEFORE_RENAME=n every rename first waits until n
// temporary folders have been made (a folder so slow that no frame is named
// before every writer holds a temporary); with REMOVAL_PAUSE_FD=fd, once a
// rename has paused, removing a folder says "removal paused" and waits until
// fd is closed, so that a second signal comes mid-removal.
#include <dlfcn.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex lock;
std::condition_variable made_one;
long made = 0;
// Looked up at load: the removal is called from a signal handler.
const auto real_rmdir = reinterpret_cast<int (*)(const char*)>(dlsym(RTLD_NEXT, "rmdir"));
const char* const removal_pause = std::getenv("REMOVAL_PAUSE_FD");
volatile sig_atomic_t armed = 0, released = 0;

}  // namespace

extern "C" char* mkdtemp(char* pattern) {
  static const auto real = reinterpret_cast<char* (*)(char*)>(dlsym(RTLD_NEXT, "mkdtemp"));
  char* folder = real(pattern);
  std::lock_guard<std::mutex> hold(lock);
  ++made;
  made_one.notify_all();
  return folder;
}

extern "C" int rename(const char* from, const char* to) {
  const char* wanted = std::getenv("TEMPORARIES_BEFORE_RENAME");
  std::unique_lock<std::mutex> hold(lock);
  made_one.wait(hold, [&] { return !wanted || made >= std::atol(wanted); });
  hold.unlock();
  const char* name = std::getenv("RENAME_PAUSE_NAME");
  const size_t length = name ? std::strlen(name) : 0, whole = std::strlen(to);
  if (length > 0 && whole >= length && std::strcmp(to + whole - length, name) == 0) {
    static const char line[] = "rename paused\n";
    armed = 1;
    if (write(STDERR_FILENO, line, sizeof line - 1) < 0) _exit(3);
    for (;;) pause();
  }
  typedef int (*Rename)(const char*, const char*);
  static const Rename next = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  return next(from, to);
}

// Once frames stop taking their names, only a signal's handler removes a
// folder, its files gone but the folder still there while it waits.
extern "C" int rmdir(const char* path) {
  static const char line[] = "removal paused\n";
  char byte;
  if (removal_pause && armed && !released && write(STDERR_FILENO, line, sizeof line - 1) > 0) {
    while (read(std::atoi(removal_pause), &byte, 1) != 0) {
    }
    released = 1;
  }
  return real_rmdir(path);
}

// For the renderer's signal tests, preloaded: a rename onto a file whose
// name ends in RENAME_PAUSE_NAME says "rename paused" on the standard error
// and never returns, so the test's signal comes while that frame's
// temporary is certainly on disk, and the frames after it wait beside it.
// With TEMPORARIES_BEFORE_RENAME=n every rename first waits until n
// temporary folders have been made: a folder so slow that no frame takes
// its name before every writer holds a temporary. With REMOVAL_PAUSE_FD=fd
// the removal of a file in a temporary folder says "removal paused" and
// waits until fd is closed, so that a second signal comes mid-removal.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

template <typename Call>
Call next(const char* name) {
  return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

void say(const char* line) {
  if (write(STDERR_FILENO, line, std::strlen(line)) < 0) _exit(3);
}

std::mutex lock;
std::condition_variable made_one;
long made = 0;

}  // namespace

extern "C" char* mkdtemp(char* pattern) {
  static const auto real = next<char* (*)(char*)>("mkdtemp");
  char* folder = real(pattern);
  std::lock_guard<std::mutex> hold(lock);
  ++made;
  made_one.notify_all();
  return folder;
}

extern "C" int rename(const char* from, const char* to) {
  if (const char* wanted = std::getenv("TEMPORARIES_BEFORE_RENAME")) {
    std::unique_lock<std::mutex> hold(lock);
    made_one.wait(hold, [&] { return made >= std::atol(wanted); });
  }
  const char* name = std::getenv("RENAME_PAUSE_NAME");
  const size_t length = name ? std::strlen(name) : 0, whole = std::strlen(to);
  if (length > 0 && whole >= length && std::strcmp(to + whole - length, name) == 0) {
    say("rename paused\n");
    for (;;) pause();
  }
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  return real(from, to);
}

namespace {

// Looked up at load, since the removal is called from a signal handler.
const auto real_unlinkat = next<int (*)(int, const char*, int)>("unlinkat");
const char* const removal_pause = std::getenv("REMOVAL_PAUSE_FD");
volatile sig_atomic_t released = 0;

}  // namespace

extern "C" int unlinkat(int folder, const char* name, int flags) {
  char byte;
  if (removal_pause && !released && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
    say("removal paused\n");
    for (ssize_t got; (got = read(std::atoi(removal_pause), &byte, 1)) != 0 && (got > 0 || errno == EINTR);) {
    }
    released = 1;
  }
  return real_unlinkat(folder, name, flags);
}

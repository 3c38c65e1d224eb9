/*
 * Thin wrappers over POSIX file calls: type, size and time queries, whole-file load and save,
 * copy, move and numbered backups. Every query goes through stat_path, so a null or missing path
 * yields false or 0 rather than an error code. file_time_to_string formats into one static buffer,
 * so each call overwrites the last result. file_move builds on same_file, file_exists and
 * file_copy, and file_copy survives partial writes through write_all. file_load and file_backup
 * allocate with q4_malloc and free with q4_free.
 */
#include "q4_fileops.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "q4_memory.h"

namespace {

// Indexed straight by tm_mon (0 for the first month through 11), and used only by the third time
// form.
const char* const month_words[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
// Returned by every file_time_to_string call, so a caller must copy one result before asking for
// the next.
char time_string[64];

// A null path counts as a failed stat, so each query below answers false or 0 for it.
bool stat_path(const char* path, struct stat* info) { return path && stat(path, info) == 0; }

// Both names reach one file: other spellings of a path, hard links, a
// symbolic link.
bool same_file(const char* a, const char* b) {
  // Two names reach one file exactly when device and inode both match, whatever their spelling.
  struct stat first, second;
  return stat_path(a, &first) && stat_path(b, &second) && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// A write may take fewer bytes than asked; the loop advances past them, so 100 bytes with 60
// written retries with the last 40. EINTR retries, and any other failure or a zero write gives
// false.
bool write_all(int fd, const char* data, ssize_t count) {
  while (count > 0) {
    const ssize_t written = write(fd, data, static_cast<size_t>(count));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    count -= written;
  }
  return true;
}

}  // namespace

// Only regular files count; a directory, a missing path or a null path gives false. stat follows
// symbolic links.
bool file_exists(const char* path) {
  struct stat info;
  return stat_path(path, &info) && S_ISREG(info.st_mode);
}

bool file_is_directory(const char* path) {
  struct stat info;
  return stat_path(path, &info) && S_ISDIR(info.st_mode);
}

// With write set, both read and write permission must hold; the type must also match dir.
bool file_is_accessible(const char* path, bool dir, bool write) {
  struct stat info;
  if (!stat_path(path, &info)) return false;
  if (dir ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) return false;
  return access(path, write ? (R_OK | W_OK) : R_OK) == 0;
}

bool file_set_access(const char* path, bool writable) {
  // Directories keep their execute bits so they stay searchable; a path that file_is_directory
  // rejects gets a file mode.
  const mode_t mode = file_is_directory(path) ? (writable ? 0777 : 0555) : (writable ? 0666 : 0444);
  return chmod(path, mode) == 0;
}

// Returns mkdir's 0 or -1; the 0777 mode is reduced by the process umask.
int file_create_directory(const char* path) { return mkdir(path, 0777); }

bool file_create_directory_bool(const char* path) { return file_create_directory(path) == 0; }

// Missing, non-regular and empty files all give 0, which file_load uses to refuse all three at
// once.
int64_t file_size(const char* path) {
  struct stat info;
  if (!stat_path(path, &info) || !S_ISREG(info.st_mode)) return 0;
  return static_cast<int64_t>(info.st_size);
}

// 0 on failure cannot be told apart from a time of exactly 0.
long file_mod_time(const char* path) {
  struct stat info;
  return stat_path(path, &info) ? static_cast<long>(info.st_mtime) : 0;
}

long file_status_change_time(const char* path) {
  struct stat info;
  return stat_path(path, &info) ? static_cast<long>(info.st_ctime) : 0;
}

// Form 1 gives YYYY/MM/DD hh:mm:ss, form 2 DD/MM/YYYY hh:mm:ss, any other DD-MON-YYYY hh:mm:ss
// with the month word; null when localtime_r fails.
char* file_time_to_string(long time, int form) {
  const time_t seconds = static_cast<time_t>(time);
  tm t;
  // A time beyond the calendar leaves t unset, and its month would index
  // the word table with garbage.
  if (!localtime_r(&seconds, &t)) return nullptr;
  // tm_year itself may be close to INT_MAX.
  const long long year = t.tm_year + 1900LL;
  // tm_mon counts from 0; the numeric forms show 1 to 12.
  const int month = t.tm_mon + 1;
  if (form == 1)
    snprintf(time_string, sizeof time_string, "%4.4lld/%2.2d/%2.2d %2.2d:%2.2d:%2.2d", year, month,
             t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  else if (form == 2)
    snprintf(time_string, sizeof time_string, "%2.2d/%2.2d/%4.4lld %2.2d:%2.2d:%2.2d", t.tm_mday,
             month, year, t.tm_hour, t.tm_min, t.tm_sec);
  else
    snprintf(time_string, sizeof time_string, "%2.2d-%s-%4.4lld %2.2d:%2.2d:%2.2d", t.tm_mday,
             month_words[t.tm_mon], year, t.tm_hour, t.tm_min, t.tm_sec);
  return time_string;
}

bool file_rename(const char* old_path, const char* new_path) { return rename(old_path, new_path) == 0; }

bool file_delete(const char* path) { return unlink(path) == 0; }

const char* get_temp_directory() { return "/tmp"; }
const char* get_system_directory() { return "/"; }
const char* round_get_mode() { return "unknown"; }

char* file_load(const char* path, int* count) {
  // A size of 0 from file_size covers missing, empty and non-regular paths alike.
  const int64_t size = file_size(path);
  // The count is an int and the block holds one more byte for the NUL.
  if (size <= 0 || size >= INT_MAX) return nullptr;
  // size is below INT_MAX, so n + 1 cannot overflow the unsigned allocation size.
  const unsigned n = static_cast<unsigned>(size);
  char* block = static_cast<char*>(q4_malloc(n + 1, __FILE__, __LINE__));
  if (!block) return nullptr;
  FILE* file = fopen(path, "rb");
  if (!file) {
    q4_free(block, __FILE__, __LINE__);
    return nullptr;
  }
  // count reports the bytes actually read, which may be fewer than n.
  const size_t read = fread(block, 1, n, file);
  fclose(file);
  *count = static_cast<int>(read);
  // The terminator sits one past the file's size, so the block reads as a C string; the caller
  // owns the block.
  block[n] = '\0';
  return block;
}

int file_save(const char* path, const void* data, int count) {
  // "w+" creates or truncates; a count of 0 or less leaves an empty file and returns 0, and -1
  // means it could not be opened.
  FILE* file = fopen(path, "w+");
  if (!file) return -1;
  const size_t written = count > 0 ? fwrite(data, 1, static_cast<size_t>(count), file) : 0;
  fclose(file);
  return static_cast<int>(written);
}

bool file_copy(const char* src, const char* dst, char* buffer, int size) {
  // A caller's buffer needs a positive size; a null buffer makes the copy allocate its own 64 KiB
  // block.
  if (buffer && size <= 0) return false;
  const int in = open(src, O_RDONLY);
  if (in < 0) return false;
  // O_TRUNC empties an existing destination; the source's permission bits are not copied.
  const int out = open(dst, O_WRONLY | O_CREAT | O_TRUNC, 0777);
  if (out < 0) {
    close(in);
    return false;
  }
  char* block = buffer;
  if (!block) {
    size = 65536;
    block = static_cast<char*>(q4_malloc(static_cast<unsigned>(size), __FILE__, __LINE__));
  }
  // If the allocation fails, the loop is skipped but both descriptors still close, leaving dst
  // created and empty.
  bool ok = block != nullptr;
  while (ok) {
    const ssize_t got = read(in, block, static_cast<size_t>(size));
    if (got < 0 && errno == EINTR) continue;
    // A zero read is end of file; EINTR above retries without ending the copy.
    if (got == 0) break;
    ok = got > 0 && write_all(out, block, got);
  }
  // close can report write errors that surfaced late, so its result counts toward success.
  if (close(out) != 0) ok = false;
  close(in);
  if (block && !buffer) q4_free(block, __FILE__, __LINE__);
  return ok;
}

bool file_move(const char* src, const char* dst, bool rename_it) {
  // Identical spellings return false, while different spellings of one file return true just
  // below.
  if (strcmp(src, dst) == 0) return false;
  // Removing the destination first would delete the only copy; the file is
  // where it is asked to be already.
  if (same_file(src, dst)) return true;
  if (file_exists(dst)) unlink(dst);
  // rename cannot cross file systems; with rename_it false the file is copied and the source
  // unlinked only after the copy succeeds.
  if (rename_it) return rename(src, dst) == 0;
  // The source stays when the copy failed: it is the only good copy.
  return file_copy(src, dst, nullptr, 0) && unlink(src) == 0;
}

// For "log.txt" and count 3: log.2.txt goes to log.3.txt (replacing it), log.1.txt to log.2.txt,
// log.txt to log.1.txt. Returns the number of files moved, or -1.
int file_backup(const char* path, int count) {
  const char* dot = strrchr(path, '.');
  // A name that starts with its only dot, such as ".profile", has no extension.
  if (dot == path) dot = nullptr;
  const size_t stem_length = dot ? static_cast<size_t>(dot - path) : strlen(path);
  const char* ext = dot ? dot : "";
  const int stem_width = static_cast<int>(stem_length);
  // Room for the longest name, the one numbered count; path is shorter.
  const int longest = snprintf(nullptr, 0, "%.*s.%d%s", stem_width, path, count, ext);
  if (longest < 0) return -1;
  const size_t size = static_cast<size_t>(longest) + 1;
  char* src = static_cast<char*>(q4_malloc(static_cast<unsigned>(size), __FILE__, __LINE__));
  char* dst = static_cast<char*>(q4_malloc(static_cast<unsigned>(size), __FILE__, __LINE__));
  int moved = 0;
  // Counting down frees each target before the next file moves into it; a missing source is
  // skipped.
  for (int i = count - 1; src && dst && i >= 0; --i) {
    if (i == 0)
      snprintf(src, size, "%s", path);
    else
      snprintf(src, size, "%.*s.%d%s", stem_width, path, i, ext);
    snprintf(dst, size, "%.*s.%d%s", stem_width, path, i + 1, ext);
    if (!file_exists(src)) continue;
    // The first failure stops with -1, and renames already done stay.
    if ((file_exists(dst) && unlink(dst) != 0) || rename(src, dst) != 0) {
      moved = -1;
      break;
    }
    ++moved;
  }
  // A failed allocation reports -1 even though nothing was moved.
  if (!src || !dst) moved = -1;
  if (src) q4_free(src, __FILE__, __LINE__);
  if (dst) q4_free(dst, __FILE__, __LINE__);
  return moved;
}

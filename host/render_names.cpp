#include "render_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

std::string reached_path(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path path = fs::absolute(name, error);
  // The canonical form stops at a link that dangles: it is followed here,
  // as far as the system would follow links.
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(path, error)); ++hops) {
    const fs::path target = fs::read_symlink(path, error);
    if (error) break;
    path = path.parent_path() / target;
  }
  const fs::path full = fs::weakly_canonical(path, error);
  return error || full.empty() ? path.lexically_normal().string() : full.string();
}

bool sequence_frame(const Sequence& sequence, int first, int last, const std::string& name, int& frame) {
  frame = first;
  if (sequence.digits < 1) return name == sequence.head + sequence.extension;
  const size_t head = sequence.head.size(), tail = sequence.extension.size(), least = sequence.digits;
  if (name.size() < head + least + tail || name.compare(0, head, sequence.head) != 0 ||
      name.compare(name.size() - tail, tail, sequence.extension) != 0)
    return false;
  const std::string digits = name.substr(head, name.size() - head - tail);
  if (digits.size() > least && digits[0] == '0') return false;
  // The value only grows digit by digit: past the last frame it is none.
  long long value = 0;
  for (const char c : digits)
    if (c < '0' || c > '9' || (value = value * 10 + (c - '0')) > last) return false;
  frame = static_cast<int>(value);
  return value >= first;
}

bool sequences_meet(const Sequence& a, int a_first, int a_last, const Sequence& b, int b_first, int b_last,
                    int& frame) {
  if (a.digits < 1) return sequence_frame(b, b_first, b_last, a.head + a.extension, frame);
  if (b.digits < 1) return sequence_frame(a, a_first, a_last, b.head + b.extension, frame);
  if (a.head != b.head || a.extension != b.extension) return false;
  long long low = std::max(a_first, b_first);
  const long long high = std::min(a_last, b_last);
  // Spelled with different counts of digits, a frame has one spelling in
  // both only once its own digits are as many as the larger count.
  long long spelled_alike = 1;
  for (int k = 1; k < std::max(a.digits, b.digits) && spelled_alike <= high; ++k) spelled_alike *= 10;
  if (a.digits != b.digits) low = std::max(low, spelled_alike);
  frame = static_cast<int>(std::min(low, high));
  return low <= high;
}

namespace {

typedef std::pair<dev_t, ino_t> Inode;

// An option's files as the system finds them: the pattern of the names
// they reach, and those that exist, by inode and spelled as given.
struct Reached {
  const NamedFiles* named;
  Sequence given;
  Sequence pattern;
  std::vector<std::pair<Inode, std::string>> existing;
  std::set<Inode> inodes;
};

void add_existing(Reached& files, const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return;
  files.existing.push_back({{status.st_dev, status.st_ino}, path});
  files.inodes.insert({status.st_dev, status.st_ino});
}

// A sequence's folder is listed once, for the files of its range that
// exist: only they can be links of other options' files.
Reached reach(const NamedFiles& named) {
  Reached files{&named, Sequence{named.name, "", 0}, Sequence{reached_path(named.name), "", 0}, {}, {}};
  if (!named.sequence || !parse_sequence(named.name, files.given) || files.given.digits < 1) {
    add_existing(files, named.name);
    return files;
  }
  const size_t slash = files.given.head.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : files.given.head.substr(0, slash + 1);
  const Sequence own{files.given.head.substr(folder.size()), files.given.extension, files.given.digits};
  const std::string reached_folder = reached_path(folder.empty() ? "." : folder);
  files.pattern = own;
  files.pattern.head = reached_folder + (reached_folder.back() == '/' ? "" : "/") + own.head;
  if (DIR* dir = opendir(folder.empty() ? "." : folder.c_str())) {
    int frame = 0;
    while (const dirent* entry = readdir(dir))
      if (sequence_frame(own, named.first, named.last, entry->d_name, frame))
        add_existing(files, folder + entry->d_name);
    closedir(dir);
  }
  return files;
}

// The file `b` names that `a` names too, as `b` spells it; empty for none.
std::string shared(const Reached& a, const Reached& b) {
  int frame = 0;
  if (sequences_meet(a.pattern, a.named->first, a.named->last, b.pattern, b.named->first, b.named->last, frame))
    return sequence_file(b.given, frame);
  for (const auto& [inode, spelled] : b.existing)
    if (a.inodes.count(inode)) return spelled;
  return "";
}

}  // namespace

bool names_apart(const std::vector<NamedFiles>& read, const std::vector<NamedFiles>& written, std::string& error) {
  std::vector<Reached> reads, writes;
  for (const NamedFiles& named : read) reads.push_back(reach(named));
  for (const NamedFiles& named : written) writes.push_back(reach(named));
  for (size_t k = 0; k < writes.size(); ++k) {
    std::string file, whose = "an input";
    for (size_t j = 0; j < reads.size() && file.empty(); ++j) file = shared(reads[j], writes[k]);
    for (size_t j = 0; j < k && file.empty(); ++j)
      if (writes[j].named->option != writes[k].named->option && !(file = shared(writes[j], writes[k])).empty())
        whose = "an output of " + writes[j].named->option;
    if (!file.empty()) {
      error = "output " + file + " would overwrite " + whose;
      return false;
    }
  }
  return true;
}

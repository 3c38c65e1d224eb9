#include "render_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <utility>

namespace {

// Every name a read or a write through `name` passes: the name, then each
// link's target in turn (one that dangles included), as far as the system
// would follow links.
std::vector<std::string> link_hops(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code error;
  std::vector<std::string> hops{name};
  fs::path path = name;
  for (int hop = 0; hop < 40 && fs::is_symlink(fs::symlink_status(path, error)); ++hop) {
    const fs::path target = fs::read_symlink(path, error);
    if (error) break;
    path = path.parent_path() / target;
    hops.push_back(path.string());
  }
  return hops;
}

}  // namespace

std::string reached_path(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code error;
  // The canonical form stops at a link that dangles: the hops go on.
  const fs::path path = fs::absolute(link_hops(name).back(), error);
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

namespace {

// No frame has more digits than 2147483647 without zeros before them.
const size_t most_digits = 10;

long long power_of_ten(size_t exponent) {
  long long power = 1;
  while (exponent-- > 0) power *= 10;
  return power;
}

// n / d rounded down, for d above 0.
long long floor_div(long long n, long long d) { return n >= 0 ? n / d : -((d - 1 - n) / d); }

// One sequence's frames first..last.
struct Range {
  const Sequence& files;
  int first;
  int last;
};

// With the digits free to both spellings of a name, name[free_at, free_end),
// standing for x (zeros in `name`), the frame of `range` spelled in
// name[at, at + count) is base + x * scale: x_low..x_high is narrowed to
// the x that make it a frame of the range, spelled as the range spells it.
bool narrow(const Range& range, const std::string& name, size_t at, size_t count, size_t free_at, size_t free_end,
            long long& x_low, long long& x_high, long long& base, long long& scale) {
  const size_t end = at + count, lead = std::min(name.find_first_not_of('0', at), end);
  if (end - lead > most_digits) return false;
  base = 0;
  for (size_t k = lead; k < end; ++k) base = base * 10 + (name[k] - '0');
  scale = free_at < free_end ? power_of_ten(end - free_end) : 1;
  // More digits than the sequence's own are spelled without a zero first.
  const bool longer = count > static_cast<size_t>(range.files.digits);
  const long long low = std::max<long long>(range.first, longer ? power_of_ten(count - 1) : 0);
  x_low = std::max(x_low, -floor_div(base - low, scale));
  x_high = std::min(x_high, floor_div(range.last - base, scale));
  return x_low <= x_high;
}

// b's first frame whose name, its number spelled in b_count digits, a frame
// of `a` spelled in a_count digits gives too; -1 for none. The two
// spellings laid over each other fix every character but the digits both
// leave free, and those of a frame number that are zeros before its last
// ten: each range is an interval of the number x that the free ones spell.
long long first_shared(const Range& a, size_t a_count, const Range& b, size_t b_count) {
  const size_t a_at = a.files.head.size(), b_at = b.files.head.size();
  const std::string a_name = a.files.head + std::string(a_count, '0') + a.files.extension;
  const std::string b_name = b.files.head + std::string(b_count, '0') + b.files.extension;
  std::string name(a_name.size(), '0');
  for (size_t k = 0; k < name.size(); ++k) {
    // Before a digit run, k - at wraps past any count.
    const bool in_a = k - a_at < a_count, in_b = k - b_at < b_count;
    name[k] = in_a ? b_name[k] : a_name[k];
    if (in_a || in_b ? !std::isdigit(static_cast<unsigned char>(name[k])) : name[k] != b_name[k]) return -1;
  }
  const size_t a_end = a_at + a_count, b_end = b_at + b_count, free_end = std::min(a_end, b_end);
  const size_t free_at =
      std::max({a_at, b_at, a_end - std::min(a_end, most_digits), b_end - std::min(b_end, most_digits)});
  long long x_low = 0, x_high = free_at < free_end ? power_of_ten(free_end - free_at) - 1 : 0, base = 0, scale = 1;
  if (!narrow(a, name, a_at, a_count, free_at, free_end, x_low, x_high, base, scale) ||
      !narrow(b, name, b_at, b_count, free_at, free_end, x_low, x_high, base, scale))
    return -1;
  return base + x_low * scale;
}

}  // namespace

bool sequences_meet(const Sequence& a, int a_first, int a_last, const Sequence& b, int b_first, int b_last,
                    int& frame) {
  int a_frame = 0;
  frame = b_first;
  if (a.digits < 1) return sequence_frame(b, b_first, b_last, a.head + a.extension, frame);
  if (b.digits < 1) return sequence_frame(a, a_first, a_last, b.head + b.extension, a_frame);
  // A frame takes its sequence's digits, or more up to ten; the count of
  // a's gives the length of the shared name, and so the count of b's.
  const size_t a_fixed = a.head.size() + a.extension.size(), b_fixed = b.head.size() + b.extension.size();
  const size_t a_least = a.digits, b_least = b.digits;
  long long first = -1;
  for (size_t a_count = a_least; a_count == a_least || a_count <= most_digits; ++a_count) {
    if (a_fixed + a_count < b_fixed + b_least) continue;
    const size_t b_count = a_fixed + a_count - b_fixed;
    if (b_count != b_least && b_count > most_digits) continue;
    const long long shared = first_shared({a, a_first, a_last}, a_count, {b, b_first, b_last}, b_count);
    if (shared >= 0 && (first < 0 || shared < first)) first = shared;
  }
  if (first >= 0) frame = static_cast<int>(first);
  return first >= 0;
}

namespace {

typedef std::pair<dev_t, ino_t> Inode;

// A folder by its device and inode, whatever path reaches it (a link, a
// bind mount); one that does not exist by its path.
typedef std::pair<Inode, std::string> Folder;

Folder folder_of(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) == 0) return {{status.st_dev, status.st_ino}, ""};
  return {{0, 0}, reached_path(path)};
}

// Names in one folder: the frames first..last of a pattern, or one name.
struct Place {
  Folder folder;
  Sequence own;      // the names within the folder
  Sequence spelled;  // as the option spells them
  int first;
  int last;
};

// The place of the names `pattern` gives, in the folder its head names.
Place place_of(const Sequence& pattern, const Sequence& spelled, int first, int last) {
  const size_t slash = pattern.head.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : slash == 0 ? "/" : pattern.head.substr(0, slash);
  Place place{folder_of(folder), pattern, spelled, first, last};
  place.own.head.erase(0, slash + 1);
  return place;
}

// An option's files as the system finds them: the places its reads or
// writes touch, and, for those that go through links, the inodes of the
// files that exist, spelled as given.
struct Reached {
  const NamedFiles* named;
  std::vector<Place> places;
  std::map<Inode, std::string> inodes;
};

// A read or a write through a name touches every name its links pass, and
// the file it reaches.
void add_reached(Reached& files, const std::string& name, bool with_name) {
  const std::vector<std::string> hops = link_hops(name);
  for (size_t k = with_name ? 0 : 1; k < hops.size(); ++k)
    files.places.push_back(place_of(Sequence{hops[k], "", 0}, Sequence{name, "", 0}, files.named->first,
                                    files.named->last));
  struct stat status;
  if (stat(name.c_str(), &status) == 0) files.inodes.emplace(Inode{status.st_dev, status.st_ino}, name);
}

// A frame replaces its own name, whatever file that was a link of. A
// sequence read is its pattern, and its folder is listed once for the
// frames of its range that exist: only they can be links.
Reached reach(const NamedFiles& named) {
  Reached files{&named, {}, {}};
  Sequence given{named.name, "", 0};
  if (!named.sequence || !parse_sequence(named.name, given) || given.digits < 1) given = Sequence{named.name, "", 0};
  if (!named.renamed && given.digits < 1) {
    add_reached(files, named.name, true);
    return files;
  }
  files.places.push_back(place_of(given, given, named.first, named.last));
  if (named.renamed) return files;
  const size_t slash = given.head.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : given.head.substr(0, slash + 1);
  const Sequence own = files.places.front().own;
  if (DIR* dir = opendir(folder.empty() ? "." : folder.c_str())) {
    int frame = 0;
    while (const dirent* entry = readdir(dir))
      if (sequence_frame(own, named.first, named.last, entry->d_name, frame))
        add_reached(files, folder + entry->d_name, false);
    closedir(dir);
  }
  return files;
}

// The file `b` names that `a` names too, as `b` spells it; empty for none.
std::string shared(const Reached& a, const Reached& b) {
  int frame = 0;
  for (const Place& p : a.places)
    for (const Place& q : b.places)
      if (p.folder == q.folder && sequences_meet(p.own, p.first, p.last, q.own, q.first, q.last, frame))
        return sequence_file(q.spelled, frame);
  for (const auto& [inode, spelled] : b.inodes)
    if (a.inodes.count(inode)) return spelled;
  return "";
}

}  // namespace

bool names_apart(const std::vector<NamedFiles>& read, const std::vector<NamedFiles>& written, std::string& error) {
  std::vector<Reached> reads, writes;
  for (const NamedFiles& named : read) reads.push_back(reach(named));
  // A frame's companions (a dump's descriptor) take their names beside it,
  // as writes of its option.
  std::vector<NamedFiles> files;
  for (const NamedFiles& named : written) {
    files.push_back(named);
    if (named.renamed)
      for (const std::string& name : image_file_companions(named.name))
        files.push_back({named.option, name, named.sequence, named.first, named.last, true});
  }
  // Writes of one option may name one file (a later viewer file of the
  // events replaces an earlier one), so each write is compared with the
  // earlier writes of the other options alone: events of many viewer files
  // cost what they hold, not their count squared.
  std::map<std::string, std::vector<size_t>> by_option;
  for (const NamedFiles& named : files) {
    by_option[named.option].push_back(writes.size());
    writes.push_back(reach(named));
  }
  for (size_t k = 0; k < writes.size(); ++k) {
    std::string file, whose = "an input";
    for (size_t j = 0; j < reads.size() && file.empty(); ++j) file = shared(reads[j], writes[k]);
    // The earliest write of another option that names a file this one does.
    size_t met = k;
    for (const auto& [option, indices] : by_option) {
      if (!file.empty() || option == writes[k].named->option) continue;
      for (size_t n = 0; n < indices.size() && indices[n] < met; ++n)
        if (!shared(writes[indices[n]], writes[k]).empty()) met = indices[n];
    }
    if (met < k) {
      file = shared(writes[met], writes[k]);
      whose = "an output of " + writes[met].named->option;
    }
    if (!file.empty()) {
      error = "output " + file + " would overwrite " + whose;
      return false;
    }
  }
  return true;
}

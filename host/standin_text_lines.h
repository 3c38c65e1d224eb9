#ifndef STANDIN_TEXT_LINES_H
#define STANDIN_TEXT_LINES_H

// The lines of a text file anyone may edit (setups, events), each held to
// the longest line its format can hold: a file of any size is read a line
// at a time, and a longer line (a device of endless zeros, a file with no
// line ends) is refused once that many bytes are read, not gathered whole.

#include <fstream>
#include <string>
#include <vector>

class TextLines {
 public:
  TextLines(const std::string& path, size_t longest);
  bool opened() const { return in_.is_open(); }
  enum Result { line, end, too_long, failed };
  // The next line without its line end; failed when the file cannot be
  // read (a folder opens as a file would and fails its first read).
  Result Next(std::string& text);
  // "a line of more than N bytes, longer than any WHAT", for too_long.
  std::string TooLong(const char* what) const;

 private:
  std::ifstream in_;
  std::vector<char> buffer_;  // the longest line and the getline's end
};

#endif

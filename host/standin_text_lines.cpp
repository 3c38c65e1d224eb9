#include "standin_text_lines.h"

TextLines::TextLines(const std::string& path, size_t longest) : in_(path, std::ios::binary), buffer_(longest + 1) {}

TextLines::Result TextLines::Next(std::string& text) {
  // Stops after the longest line's bytes; a line that long is whole when
  // its line end or the file's end comes next, and too long otherwise.
  in_.getline(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  const size_t count = static_cast<size_t>(in_.gcount());
  if (in_.bad()) return failed;
  if (in_.eof()) {
    if (count == 0) return end;
    text.assign(buffer_.data(), count);
    return line;
  }
  if (in_.fail()) return too_long;
  text.assign(buffer_.data(), count - 1);
  return line;
}

std::string TextLines::TooLong(const char* what) const {
  return "a line of more than " + std::to_string(buffer_.size() - 1) + " bytes, longer than any " + what;
}

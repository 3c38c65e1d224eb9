#ifndef TEST_GIF_MAKER_H
#define TEST_GIF_MAKER_H

// GIF87a files coded by the tests themselves, independent of the drivers'
// coder, for the readers' tests.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// Bits least significant first into sub-blocks of at most 255 bytes.
struct BitWriter {
  std::string bytes;
  uint32_t bits = 0;
  int count = 0;
  void put(int code, int width) {
    bits |= uint32_t(code) << count;
    count += width;
    while (count >= 8) {
      bytes += char(bits & 255);
      bits >>= 8;
      count -= 8;
    }
  }
  std::string blocks() {
    if (count) bytes += char(bits & 255);
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 255) {
      const size_t n = std::min<size_t>(255, bytes.size() - i);
      out += char(n) + bytes.substr(i, n);
    }
    return out;
  }
};

inline void le16(std::string& s, int v) {
  s += char(v & 255);
  s += char(v >> 8);
}

// A GIF87a file whose codes are the indices themselves, a clear before the
// table would widen them: a coding of the test's own.
struct GifSpec {
  int screen_w = 1, screen_h = 1, w = 1, h = 1, left = 0, top = 0;
  bool interlaced = false;
  int code_size = 2;
  int colours = 4;  // global table entries (a power of two)
  std::string before_image;
  std::string magic = "GIF87a";
  bool end = true;  // the stream's end code
  int background = 0;
};

inline std::string gif_file(const GifSpec& s, const std::vector<int>& indices, std::vector<int> codes = {}) {
  std::string f = s.magic;
  le16(f, s.screen_w);
  le16(f, s.screen_h);
  int size_code = 0;
  while ((2 << size_code) < s.colours) ++size_code;
  f += char(0x80 | size_code);
  f += std::string{char(s.background), '\0'};
  for (int i = 0; i < (2 << size_code); ++i) f += std::string{char(i * 40), char(i * 40 + 1), char(i * 40 + 2)};
  f += s.before_image + ",";
  le16(f, s.left);
  le16(f, s.top);
  le16(f, s.w);
  le16(f, s.h);
  f += char(s.interlaced ? 0x40 : 0);
  f += char(s.code_size);
  const int clear = 1 << s.code_size, width = s.code_size + 1;
  BitWriter out;
  if (codes.empty()) {
    codes.push_back(clear);
    int since = 0;
    for (int v : indices) {
      if (since == clear - 2) {
        codes.push_back(clear);
        since = 0;
      }
      codes.push_back(v);
      ++since;
    }
    if (s.end) codes.push_back(clear + 1);
  }
  for (int c : codes) out.put(c, width);
  return f + out.blocks() + std::string("\0;", 2);
}

#endif

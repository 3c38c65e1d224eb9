#ifndef TEST_BYTES_READ_H
#define TEST_BYTES_READ_H

// The bytes this process has read so far, as the kernel counts its read
// calls: what a read costs, counted rather than timed.

#include <fstream>
#include <string>

inline unsigned long long bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  unsigned long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

#endif

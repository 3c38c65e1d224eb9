#ifndef STANDIN_PNG_LAYOUT_H
#define STANDIN_PNG_LAYOUT_H

// How a frame is laid out in its PNG file, chosen from its pixels as
// pnmtopng chooses: a palette of as few bits as its colours need when it
// has 256 or fewer, grey when every pixel is grey, else RGB (RGBA with a
// solid matte for a frame that asks for one). Rendered graphics often have
// few colours; a palette holds them in a third of RGB's bytes and lets
// zlib find rows and tiles repeated within its window.

#include <cstdint>

#include "standin_image_files.h"

struct PngLayout {
  int colour_type = 2;  // PNG_COLOR_TYPE_RGB
  int depth = 8;        // bits of a sample, or of a palette index
  int colours = 0;      // palette entries
  uint32_t palette[256] = {};  // 0xRRGGBB, in the order the frame first shows them
  // Where each palette colour is found: open addressing on colour + 1.
  uint32_t keys[1024] = {};
  uint8_t indices[1024] = {};
};

// The layout of `image` at sample depth 8 or 16 (the file's for RGB).
void png_choose_layout(const FrameImage& image, int depth, PngLayout& layout);

// The palette index of an 8-bit colour the frame holds.
inline int png_palette_index(const PngLayout& layout, uint32_t colour) {
  uint32_t at = (colour * 2654435761u) >> 22;
  while (layout.keys[at] != colour + 1) at = (at + 1) & 1023;
  return layout.indices[at];
}

#endif

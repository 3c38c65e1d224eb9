#include "standin_png_layout.h"

#include <png.h>

namespace {

// Adds an 8-bit colour to the palette unless it is there; false once the
// frame has more colours than a palette holds.
bool add_colour(PngLayout& layout, uint32_t colour) {
  uint32_t at = (colour * 2654435761u) >> 22;
  for (; layout.keys[at] != 0; at = (at + 1) & 1023)
    if (layout.keys[at] == colour + 1) return true;
  if (layout.colours == 256) return false;
  layout.keys[at] = colour + 1;
  layout.indices[at] = static_cast<uint8_t>(layout.colours);
  layout.palette[layout.colours++] = colour;
  return true;
}

}  // namespace

void png_choose_layout(const FrameImage& image, int depth, PngLayout& layout) {
  layout = PngLayout();
  layout.depth = depth;
  layout.colour_type = image.matte ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
  if (image.matte) return;
  // A photograph shows its 257th colour and a coloured pixel within its
  // first rows, where the scan stops.
  const unsigned maxval = static_cast<unsigned>(image.maxval);
  const bool eight = maxval <= 255;
  bool grey = true, few = eight;
  const uint16_t* s = image.samples.data();
  for (size_t i = 0, n = image.samples.size(); i < n && (grey || few); i += 3) {
    grey = grey && s[i] == s[i + 1] && s[i] == s[i + 2];
    if (few)
      few = add_colour(layout, rescale_sample(s[i], maxval, 255) << 16 | rescale_sample(s[i + 1], maxval, 255) << 8 |
                                   rescale_sample(s[i + 2], maxval, 255));
  }
  // Few grey levels pack tighter as palette indices than as grey samples;
  // more of them compress better as grey rows through the row filters.
  if (few && (!grey || layout.colours <= 16)) {
    layout.colour_type = PNG_COLOR_TYPE_PALETTE;
    layout.depth = layout.colours <= 2 ? 1 : layout.colours <= 4 ? 2 : layout.colours <= 16 ? 4 : 8;
  } else if (grey) {
    layout.colour_type = PNG_COLOR_TYPE_GRAY;
  }
}

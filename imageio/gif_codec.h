#ifndef GIF_CODEC_H
#define GIF_CODEC_H

// The GIF codec of the GIF driver: single-image GIF87a files with the
// system's own LZW decoder and encoder. Whole images are width x height
// words R | G << 8 | B << 16 | A << 24 on the image heap, the picture's
// bottom row first. Each call keeps its decoder or encoder state to itself.

// The image rows a decoding holds: the first `decoded` of the `height`
// rows of the image at screen row `top`, in the order the file sends them
// (pass by pass when interlaced). The code stream may end, or fail, before
// the last.
struct GifRows {
  unsigned top;
  unsigned height;
  unsigned decoded;
  bool interlaced;
};

// Whether a screen row (from the top) holds what the file gives: an image
// row the decoding reached, or a row the image leaves 0.
bool gif_row_held(const GifRows& rows, unsigned screen_row);

// The first image of the file at its place on a buffer of the logical
// screen's size (what lies outside the screen is dropped, what the image
// leaves is the screen's background colour); decoded pixels and the
// background have alpha 255, what the code stream did not reach is 0.
// Null with a message on failure.
unsigned int* ReadGIF(const char* path, int* width, int* height, GifRows* rows);
// Quantises to at most 255 colours (median cut, dithered) and writes a
// GIF87a file of a 256-entry table and 8-bit codes; 0 on success.
int WriteGIF(const unsigned int* buffer, int width, int height, const char* path);

#endif

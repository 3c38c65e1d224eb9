#ifndef GIF_CODEC_H
#define GIF_CODEC_H

// The GIF codec of the GIF driver: single-image GIF87a files with the
// system's own LZW decoder and encoder. Each call keeps its decoder or
// encoder state to itself.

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
// row the decoding reached, or a row the image leaves.
bool gif_row_held(const GifRows& rows, unsigned screen_row);

// The first image of a file and the logical screen it lies on. Only the
// rows decoded are held, in the file's order: a screen or image that
// claims more than the data gives costs no memory for it.
struct GifImage {
  unsigned screen_width, screen_height;
  unsigned background;  // the screen's colour where the image does not lie
  unsigned left, width;  // the image's columns on the screen
  GifRows rows;
  unsigned int* pixels;  // rows.decoded rows of width words, on the image heap
};

// Reads the first image: true, or false with a message and nothing held.
// Pixels are R | G << 8 | B << 16 | A << 24, alpha 255.
bool ReadGIF(const char* path, GifImage* image);
// Screen row y (from the top) into line, screen_width words: the image's
// row at its place (what lies outside the screen is dropped) on the
// background. False for a row the code stream did not reach.
bool gif_screen_row(const GifImage& image, unsigned y, unsigned int* line);
void gif_release(GifImage* image);
// Quantises to at most 255 colours (median cut, dithered) and writes a
// GIF87a file of a 256-entry table and 8-bit codes; 0 on success. A
// whole image is width x height words, the picture's bottom row first.
int WriteGIF(const unsigned int* buffer, int width, int height, const char* path);

#endif

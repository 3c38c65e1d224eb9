#include "imgio_tiff_messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "imgio_messages.h"

namespace {

// One libtiff message into the channel. Returning 1 keeps libtiff's own
// handlers, which print on standard error, from reporting it again.
template <int Level>
int to_channel(TIFF*, void* data_ended, const char* module, const char* format, va_list args) {
  char text[IMSSYS_LINE_LENGTH];
  vsnprintf(text, sizeof text, format, args);
  // libjpeg's own words when a strip's coded data stops short (it then
  // fills the rest of the strip with grey), and anything the fax decoders
  // say (they finish a line whose codes end early or break): either way
  // libtiff reports the strip a success.
  static const char kJpegEnd[] = "Premature end of JPEG file";
  if (data_ended && module &&
      (strncmp(module, "Fax", 3) == 0 ||
       (strcmp(module, "JPEGLib") == 0 && strncmp(text, kJpegEnd, sizeof kJpegEnd - 1) == 0)))
    *static_cast<bool*>(data_ended) = true;
  const char* kind = Level == IMSSYS_ERROR ? "" : "Warning, ";
  if (module)
    messprintf(Level, "TIFF: %s%s: %s\n", kind, module, text);
  else
    messprintf(Level, "TIFF: %s%s\n", kind, text);
  return 1;
}

}  // namespace

TIFFOpenOptions* tiff_message_options(bool* data_ended) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) {
    messprintf(IMSSYS_FATAL, "TIFF: No space for the open options.\n");
    return nullptr;
  }
  TIFFOpenOptionsSetErrorHandlerExtR(options, to_channel<IMSSYS_ERROR>, data_ended);
  TIFFOpenOptionsSetWarningHandlerExtR(options, to_channel<IMSSYS_INFO>, data_ended);
  return options;
}

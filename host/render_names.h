#ifndef RENDER_NAMES_H
#define RENDER_NAMES_H

// Whether two options of a run name one file, however they spell it:
// through symbolic links (one that dangles names the file a write through
// it makes), through hard links, through two paths to one folder, or as
// frames of numbered sequences, reasoned about from the sequences' patterns
// and ranges, so that a range of any length costs no more than one frame.

#include <string>
#include <vector>

#include "render_clips.h"

// The files one option names: one file, or, for a sequence, the frames
// first..last of the pattern that `name` gives.
struct NamedFiles {
  std::string option;  // "--output", "--events" (its viewer events), ...
  std::string name;
  bool sequence = false;
  int first = 0;
  int last = 0;
  // Written to a temporary renamed over its name (a frame): the name is
  // replaced, never written through to a file it was a link of.
  bool renamed = false;
};

// The file a name reaches: absolute, its folders canonical, symbolic links
// followed, one that dangles to the name it points at.
std::string reached_path(const std::string& name);

// The frame of first..last that `name` is in `sequence` (spelled as the
// sequence spells its frames, at least its digits, no zero before more);
// a sequence without digits is the one file it names, for any frame.
bool sequence_frame(const Sequence& sequence, int first, int last, const std::string& name, int& frame);

// The first frame of b's range whose file a frame of a's range names too,
// whatever the two heads, extensions and counts of digits.
bool sequences_meet(const Sequence& a, int a_first, int a_last, const Sequence& b, int b_first, int b_last,
                    int& frame);

// No file written is one read, and no two options write one file: false
// with "output F would overwrite an input" or "... an output of --X", F
// as the later option spells it. Each is judged as it is used: a read, or
// a write through its name, touches every name its links pass and the
// file they reach; a frame renamed over its name touches that name alone.
// Only the folders of the sequences read are listed, for frames that
// exist as links to other files.
bool names_apart(const std::vector<NamedFiles>& read, const std::vector<NamedFiles>& written, std::string& error);

#endif

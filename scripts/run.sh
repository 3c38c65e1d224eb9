#!/usr/bin/env bash
# The main job: installs what the plug-in and the renderer need, builds those
# two alone, and renders a clip through the effect with the demo setup (a
# vortex, a wind and swirl) as PNG frames.
#   run.sh            the built-in clip at 960x540 into renders/demo/
#   run.sh SEQ [A-B]  a numbered sequence (shot.0001.png or shot.####.png,
#                     any readable format) or a still, named from any
#                     folder, read as the renderer reads it; frames A-B
#                     (default: the sequence's own, a still's 1-48) into
#                     renders/<its name>/ (renders/shot/)
set -euo pipefail
# The clip's name stays relative to the caller's folder: nothing here
# changes folder, every file of the tree is named from its root.
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" main
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DQ4_BUILD_TESTS=OFF \
  -DQ4_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$root/build/release" -j "$(nproc)" --target tidewright_host
host=$root/build/release/host/tidewright_host
frames=${2:-}
if [ $# -ge 1 ]; then
  clip=(--input "1=$1")
  # What the clip reads as is the renderer's to say, here as it will read
  # it: "1 still - FILE" or "1 sequence A-B PATTERN" (without a range, the
  # sequence's frames from the file named to its last), the name the same
  # for every name of the clip. A clip it refuses stops the script here.
  answer=$("$host" "${clip[@]}" ${frames:+--frames "$frames"} --list-clips)
  read -r _ _ range source <<<"$answer"
  [ "$range" = - ] || frames=$range
  # shot.0001.png -> shot
  file=$(basename -- "$1")
  name=$(sed -E 's/[._-]?([0-9]+|#+|%0[0-9]+d|%d)$//' <<<"${file%.*}")
  name=${name:-clip}
else
  clip=(--size 960x540)
  name=demo
  source=builtin
fi
frames=${frames:-1-48}
# A clip's frames never mix with another's: renders/shot/ is the clip its
# clip.txt names (or that of a folder without one), else renders/shot-2/,
# renders/shot-3/ and on.
out=$root/renders/$name
for ((count = 2; ; ++count)); do
  if [ ! -e "$out/clip.txt" ] || [ "$(cat "$out/clip.txt")" = "$source" ]; then break; fi
  out=$root/renders/$name-$count
done
# A refused run takes back what it made: the folder, else the clip.txt it
# gave a folder without one; a folder of the clip's earlier runs stays.
made=
[ -e "$out" ] || made=$out
[ -e "$out/clip.txt" ] || made=${made:-$out/clip.txt}
mkdir -p "$out"
echo "$source" >"$out/clip.txt"
"$host" "${clip[@]}" --frames "$frames" --setup "$root/effect/setups/demo.setup" \
  --output "$out/$name.0001.png" || {
  status=$?
  [ -z "$made" ] || rm -rf -- "$made"
  exit "$status"
}
echo "Frames $frames through 4-Tidewright: $out/$name.NNNN.png"

#!/usr/bin/env bash
# The main job: installs what the plug-in and the renderer need, builds those
# two alone, and renders a clip through the effect with the demo setup (a
# vortex, a wind and swirl) as PNG frames.
#   run.sh            the built-in clip at 960x540 into renders/demo/
#   run.sh SEQ [A-B]  a numbered sequence (shot.0001.png or shot.####.png,
#                     any readable format) or a still, named from any
#                     folder; frames A-B (default: the sequence's own, a
#                     still's 1-48) into renders/<its name>/ (renders/shot/)
set -euo pipefail
# The clip's name stays relative to the caller's folder: nothing here
# changes folder, every file of the tree is named from its root.
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" main
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DQ4_BUILD_TESTS=OFF \
  -DQ4_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$root/build/release" -j "$(nproc)" --target tidewright_host
frames=${2:-}
unpadded() { local n=${1#"${1%%[!0]*}"}; echo "${n:-0}"; }
if [ $# -ge 1 ]; then
  clip=(--input "1=$1")
  folder=$(dirname -- "$1")
  file=$(basename -- "$1")
  extension=.${file##*.}
  stem=${file%.*}
  # The head before the number, as the renderer reads it: shot.0001.png,
  # shot.####.png and shot.%04d.png all have the head "shot.".
  numbers=()
  if [[ $stem =~ ^(.*)(%0[0-9]+d|%d)$ || $stem =~ ^(.*[^#])?(#+)$ || $stem =~ ^(.*[^0-9])?([0-9]+)$ ]]; then
    head=${BASH_REMATCH[1]}
    own=${BASH_REMATCH[2]}
    # The numbers of the sequence's files, lowest first.
    mapfile -t numbers < <(for f in "$folder/$head"*"$extension"; do
      n=${f#"$folder/$head"}
      n=${n%"$extension"}
      if [[ $n =~ ^[0-9]+$ ]]; then echo "$n"; fi
    done | sort -n)
  fi
  if [ ${#numbers[@]} -gt 1 ] || { [ ${#numbers[@]} -eq 1 ] && [ ! -e "$1" ]; }; then
    # Without a range, the sequence's frames from the file named (its
    # first when the name writes the number out) to its last.
    [ -e "$1" ] || own=${numbers[0]}
    frames=${frames:-$(unpadded "$own")-$(unpadded "${numbers[-1]}")}
    source=$(realpath -m -- "$folder/$head")#$extension
  else
    source=$(realpath -m -- "$1")
  fi
  # shot.0001.png -> shot
  name=$(sed -E 's/[._-]?([0-9]+|#+|%0[0-9]+d|%d)$//' <<<"$stem")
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
mkdir -p "$out"
echo "$source" >"$out/clip.txt"
"$root/build/release/host/tidewright_host" "${clip[@]}" --frames "$frames" \
  --setup "$root/effect/setups/demo.setup" --output "$out/$name.0001.png"
echo "Frames $frames through 4-Tidewright: $out/$name.NNNN.png"

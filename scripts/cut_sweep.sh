#!/usr/bin/env bash
# cut_sweep.sh [SIZES] [BUILD]: the image-file cut sweep of the tests (every
# format the renderer reads, written by the peers and by our own writers,
# cut at every byte, TIFF strip byte counts lowered, headers claiming more
# than the data, streams cut or holed with the file laid out again, padded
# or running on) over more picture sizes than a test run takes: one line,
# one column, odd and even widths, several strips and pictures of more than
# 256 colours. SIZES is a comma-separated list of WxH; BUILD the build
# folder (build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=${1:-1x1,2x1,1x3,3x2,5x4,7x5,8x8,13x7,16x17,31x9,33x35,64x20}
build=${2:-build/release}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQ4_BUILD_TESTS=ON >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target sparkhost_tests
Q4_CUT_SWEEP_SIZES=$sizes "$build/host/sparkhost_tests" --gtest_filter='CutSweep.*'

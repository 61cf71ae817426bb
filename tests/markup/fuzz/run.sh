#!/usr/bin/env bash
# Builds the markup fuzz target with clang's libFuzzer (AddressSanitizer and UBSan) and runs it.
#   tests/markup/fuzz/run.sh [SECONDS]   (default 600)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../../.." && pwd)
out=${FUZZ_OUT:-$root/build-fuzz}
seconds=${1:-600}
mkdir -p "$out/corpus"
cp -n "$here"/corpus/* "$out/corpus/" 2>/dev/null || true

srcs=("$here/fuzz_markup.cpp" "$root"/src/markup/*.cpp "$root/src/platform/gui/TestDrawSurface.cpp"
    "$root/src/platform/gui/TImageList.cpp")
# shellcheck disable=SC2046
clang++ -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/src" $(pkg-config --cflags Qt6Gui Qt6Core) "${srcs[@]}" \
    $(pkg-config --libs Qt6Gui Qt6Core) -o "$out/fuzz_markup"
cd "$out"
./fuzz_markup -dict="$here/markup.dict" -max_len=2048 -timeout=10 -rss_limit_mb=2048 \
    -max_total_time="$seconds" -print_final_stats=1 corpus

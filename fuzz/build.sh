#!/usr/bin/env bash
# Builds the libFuzzer targets into build-fuzz/ with clang (ASan + UBSan),
# one compile job at a time by default (VASKEL_FUZZ_JOBS to change).
set -euo pipefail
cd "$(dirname "$0")/.."
CXX_BIN="${VASKEL_FUZZ_CXX:-}"
if [[ -z "$CXX_BIN" ]]; then
  # libstdc++'s <expected> needs the concepts of clang 16 or later.
  for candidate in clang++-19 clang++-18 clang++-17 clang++-16; do
    if command -v "$candidate" >/dev/null; then CXX_BIN="$candidate"; break; fi
  done
fi
if [[ -z "$CXX_BIN" ]]; then
  echo "no clang++ found: apt-get install -y clang-16 libclang-rt-16-dev" >&2
  exit 1
fi
cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER="$CXX_BIN"
echo "*" > build-fuzz/.gitignore  # keeps the build tree out of git status
nice -n 19 ninja -C build-fuzz -j "${VASKEL_FUZZ_JOBS:-1}" "$@"

#!/usr/bin/env bash
# Builds the libFuzzer targets into build-fuzz/ with clang (ASan + UBSan),
# one compile job at a time by default (VASKEL_FUZZ_JOBS to change).
set -euo pipefail
cd "$(dirname "$0")/.."
source fuzz/compiler.sh
CXX_BIN="$(fuzz_compiler)"
if [[ -z "$CXX_BIN" ]]; then
  echo "no clang++ found: apt-get install -y clang-19 libclang-rt-19-dev (or clang-16 libclang-rt-16-dev)" >&2
  exit 1
fi
cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER="$CXX_BIN" -DPython_EXECUTABLE="$(command -v python3)"
echo "*" > build-fuzz/.gitignore  # keeps the build tree out of git status
nice -n 19 ninja -C build-fuzz -j "${VASKEL_FUZZ_JOBS:-1}" "$@"

#!/usr/bin/env bash
# Builds every fuzz target (two compile jobs; VASKEL_FUZZ_JOBS to change) and
# runs each on its seeds for a few seconds (VASKEL_FUZZ_SMOKE_SECONDS, default
# 10), with a corpus that is thrown away afterwards. Fails when a target does
# not build or libFuzzer reports a finding, so the fuzzing commands of
# fuzz/README.md cannot break unnoticed. Installs clang with the libFuzzer
# runtime from Debian when no usable clang++ is there.
set -euo pipefail
cd "$(dirname "$0")/.."
source fuzz/compiler.sh

# Whether the compiler links a libFuzzer program (clang without its runtime
# package does not).
links_fuzzer() {
  local compiler="$1" probe
  [[ -n "$compiler" ]] || return 1
  probe="$(mktemp -d)"
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/probe.cpp"
  local status=0
  "$compiler" -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1 || status=1
  rm -rf "$probe"
  return "$status"
}

if ! links_fuzzer "$(fuzz_compiler)"; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q
  version=19
  apt-cache show "clang-$version" >/dev/null 2>&1 || version=16
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends \
    "clang-$version" "libclang-rt-$version-dev"
  export VASKEL_FUZZ_CXX="clang++-$version"
fi

VASKEL_FUZZ_JOBS="${VASKEL_FUZZ_JOBS:-2}" bash fuzz/build.sh

CACHE="$(mktemp -d)"
trap 'rm -rf "$CACHE"' EXIT
for source in fuzz/fuzz_*.cpp; do
  target="$(basename "$source" .cpp)"
  target="${target#fuzz_}"
  echo "fuzz smoke: $target"
  VASKEL_FUZZ_CACHE="$CACHE" bash fuzz/run.sh "$target" "${VASKEL_FUZZ_SMOKE_SECONDS:-10}" \
    >"$CACHE/$target.log" 2>&1 || { tail -n 60 "$CACHE/$target.log" >&2; exit 1; }
  grep -E '^(stat::number_of_executed_units|Done)' "$CACHE/$target.log" || true
done

# Sourced by fuzz/build.sh and fuzz/smoke.sh: the clang++ that builds the
# fuzz targets, VASKEL_FUZZ_CXX or the newest of the candidates installed.
# libstdc++'s <expected> needs the concepts of clang 16 or later.
VASKEL_FUZZ_CANDIDATES=(clang++-19 clang++-18 clang++-17 clang++-16)

fuzz_compiler() {
  if [[ -n "${VASKEL_FUZZ_CXX:-}" ]]; then
    echo "$VASKEL_FUZZ_CXX"
    return
  fi
  local candidate
  for candidate in "${VASKEL_FUZZ_CANDIDATES[@]}"; do
    if command -v "$candidate" >/dev/null; then
      echo "$candidate"
      return
    fi
  done
}

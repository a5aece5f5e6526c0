#!/usr/bin/env bash
# fuzz/run.sh TARGET SECONDS [libFuzzer options...]
# Runs one fuzz target (validate, raw_scan, reader, xmp, content, font, cmap) for SECONDS at the
# lowest priority. The working corpus lives in ~/.cache/vaskel-fuzz/TARGET,
# seeded from the test fixtures and fuzz/seeds/; crash, leak, timeout and
# out-of-memory inputs go to ~/.cache/vaskel-fuzz/artifacts/TARGET/.
set -euo pipefail
cd "$(dirname "$0")/.."
TARGET="${1:?target: validate | raw_scan | reader | xmp | content | font | cmap}"
SECONDS_TO_RUN="${2:?seconds}"
shift 2
BIN="build-fuzz/fuzz_$TARGET"
[[ -x "$BIN" ]] || bash fuzz/build.sh "fuzz_$TARGET"
CACHE="${VASKEL_FUZZ_CACHE:-$HOME/.cache/vaskel-fuzz}"
CORPUS="$CACHE/$TARGET"
ARTIFACTS="$CACHE/artifacts/$TARGET"
mkdir -p "$CORPUS" "$ARTIFACTS"
python3 fuzz/seed.py "$TARGET" "$CORPUS"
exec nice -n 19 "$BIN" "$CORPUS" \
  -max_total_time="$SECONDS_TO_RUN" -rss_limit_mb=2048 -timeout=10 \
  -max_len="${VASKEL_FUZZ_MAX_LEN:-262144}" -print_final_stats=1 \
  -artifact_prefix="$ARTIFACTS/" "$@"

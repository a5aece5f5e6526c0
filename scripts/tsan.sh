#!/usr/bin/env bash
# Builds vaskel-check with ThreadSanitizer (the tsan preset, into build-tsan/)
# and validates every test PDF and example four times over from 8 threads at
# once, full and lazy, under several profiles. Fails on any report.
# VASKEL_SANITIZER_JOBS sets the build's parallel jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
LOG_DIR="$(mktemp -d)"
trap 'rm -rf "$LOG_DIR"' EXIT

cmake --preset tsan >/dev/null
echo "*" > build-tsan/.gitignore  # keeps the build tree out of git status
cmake --build --preset tsan -j "${VASKEL_SANITIZER_JOBS:-$(nproc)}"

export TSAN_OPTIONS="halt_on_error=1:exitcode=86:log_path=$LOG_DIR/tsan"
mapfile -t FILES < <(find tests -name '*.pdf' -type f | sort; find examples -maxdepth 1 -name '*.pdf' -type f | sort)
ALL=("${FILES[@]}" "${FILES[@]}" "${FILES[@]}" "${FILES[@]}")
echo "vaskel-check --threads 8 over ${#ALL[@]} files"
status=0
for options in "" "--lazy" "--profile 1b" "--profile ua1 --lazy"; do
  rc=0
  # shellcheck disable=SC2086  # the options are words
  build-tsan/vaskel-check --threads 8 $options "${ALL[@]}" >/dev/null 2>"$LOG_DIR/stderr" || rc=$?
  # Statuses 0 to 3 are answers (compliant, failed, error, rules not checked).
  if (( rc > 3 )); then
    echo "vaskel-check --threads 8 $options failed with status $rc" >&2
    tail -n 40 "$LOG_DIR/stderr" >&2
    status=1
  fi
done
if compgen -G "$LOG_DIR/tsan*" >/dev/null; then
  echo "thread sanitizer reports:" >&2
  cat "$LOG_DIR"/tsan* >&2
  status=1
fi
if (( status == 0 )); then echo "thread sanitizer: no report"; fi
exit "$status"

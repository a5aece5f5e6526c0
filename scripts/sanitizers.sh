#!/usr/bin/env bash
# Builds the engine, the C++ tests and vaskel-check with AddressSanitizer and
# UndefinedBehaviorSanitizer (the asan-ubsan preset, into build-asan/), runs
# the C++ tests, then vaskel-check over every test PDF and example, full and
# lazy, under several profiles. Fails on any sanitizer report.
# VASKEL_SANITIZER_JOBS sets the build's parallel jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
LOG_DIR="$(mktemp -d)"
trap 'rm -rf "$LOG_DIR"' EXIT

cmake --preset asan-ubsan >/dev/null
echo "*" > build-asan/.gitignore  # keeps the build tree out of git status
cmake --build --preset asan-ubsan -j "${VASKEL_SANITIZER_JOBS:-$(nproc)}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:exitcode=86:log_path=$LOG_DIR/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=86:log_path=$LOG_DIR/ubsan"

# gtest_main keeps going after a failing test; a sanitizer report ends the run with status 86.
build-asan/vaskel_tests --gtest_brief=1

mapfile -t FILES < <(find tests -name '*.pdf' -type f | sort; find examples -maxdepth 1 -name '*.pdf' -type f | sort)
echo "vaskel-check over ${#FILES[@]} files"
status=0
run_check() {
  # 0 compliant, 1 not compliant, 2 validation error, 3 no failure but rules
  # not checked yet: all fine here; 86 and anything else (a signal) is a
  # sanitizer report or a crash.
  local rc=0
  build-asan/vaskel-check "$@" "${FILES[@]}" >/dev/null 2>"$LOG_DIR/stderr" || rc=$?
  if (( rc > 3 )); then
    echo "vaskel-check $* failed with status $rc" >&2
    tail -n 40 "$LOG_DIR/stderr" >&2
    status=1
  fi
}
run_check
run_check --lazy
run_check --json --threads 2
for profile in 1b 2a 3u ua1; do
  run_check --profile "$profile"
  run_check --profile "$profile" --lazy
done
run_check --unlimited

if compgen -G "$LOG_DIR/*san*" >/dev/null; then
  echo "sanitizer reports:" >&2
  cat "$LOG_DIR"/*san* >&2
  status=1
fi
if (( status == 0 )); then echo "sanitizers: no report"; fi
exit "$status"

#!/usr/bin/env bash
# Builds everything and runs every test: the C++ unit tests, then the
# Python tests against the freshly built extension.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
python3 scripts/check_layers.py
BUILD_DIR="${VASKEL_BUILD_DIR:-build}"
export VASKEL_BUILD_DIR="$PWD/$BUILD_DIR"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)"
# The type stubs: against the built extension, and in typed use.
python3 -m mypy.stubtest vaskel._vaskel vaskel._engine
python3 -m mypy --strict tests/python/typed_usage.py vaskel
python3 -m pytest tests/python -q

#!/usr/bin/env bash
# Installs what building and testing need, then builds the engine, the
# extension modules (copied into vaskel/), vaskel-check, the C++ tests and
# the benchmark programs.
#
#   bash scripts/setup.sh --minimal   only what validating needs: the build
#                                     tools and libraries, the extension
#                                     modules and vaskel-check
set -euo pipefail
cd "$(dirname "$0")/.."

minimal=0
case "${1:-}" in
  --minimal) minimal=1 ;;
  "") ;;
  *) echo "usage: bash scripts/setup.sh [--minimal]" >&2; exit 2 ;;
esac

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config python3-dev
  zlib1g-dev libssl-dev libpugixml-dev libutf8proc-dev libfreetype-dev
  nlohmann-json3-dev poppler-data
)
PIP_PACKAGES=(tqdm)
if [ "$minimal" -eq 0 ]; then
  APT_PACKAGES+=(libgtest-dev qpdf fonts-urw-base35 chromium chromium-driver)
  PIP_PACKAGES+=(pytest hypothesis pikepdf scikit-build-core fonttools mypy "dask[distributed]"
    fastapi uvicorn python-multipart httpx selenium)
fi

missing=()
for package in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi

python3 -m pip install -q "${PIP_PACKAGES[@]}"

BUILD_DIR="${VASKEL_BUILD_DIR:-build}"
if [ "$minimal" -eq 1 ]; then
  extras=OFF
  targets=(--target _vaskel _engine vaskel-check)
else
  extras=ON
  targets=()
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython_EXECUTABLE="$(command -v python3)" \
  -DVASKEL_BUILD_TESTS="$extras" -DVASKEL_BUILD_BENCH="$extras" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" "${targets[@]}"

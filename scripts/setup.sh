#!/usr/bin/env bash
# Installs what building and testing need, then builds the engine, the
# extension module (copied into vaskel/), vaskel-check and the C++ tests.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  zlib1g-dev libssl-dev libpugixml-dev libutf8proc-dev libfreetype-dev
  nlohmann-json3-dev libgtest-dev poppler-data qpdf fonts-urw-base35
  chromium chromium-driver
)
PIP_PACKAGES=(pytest hypothesis pikepdf scikit-build-core fonttools tqdm mypy "dask[distributed]"
  fastapi uvicorn python-multipart httpx selenium)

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
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython_EXECUTABLE="$(command -v python3)" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"

#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing), then configures and
# builds. Usage: scripts/setup.sh [build-dir] [extra cmake args...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
shift || true

packages=(
  cmake g++ make ninja-build pkg-config
  libsqlite3-dev sqlite3 zlib1g-dev libdeflate-dev libtiff-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev libfmt-dev nlohmann-json3-dev libqpdf-dev
  libtiff-tools netpbm groff-base qpdf poppler-utils
  postgresql libpq-dev
  clang libclang-rt-14-dev
  gnuplot-nox
  libcpp-httplib-dev libpng-dev
  chromium
)
# The browser test drives chromium with puppeteer-core from npm (installed by the test itself).
# A machine with its own Node.js keeps it; else Debian's.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${QEL_BUILD_TYPE:-RelWithDebInfo}" "$@"
cmake --build "$build" -j "$(nproc)"

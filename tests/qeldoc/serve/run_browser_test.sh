#!/usr/bin/env bash
# Runs browser_test.mjs: installs puppeteer-core from npm into NODE_DIR (once; never into the
# source tree), finds Debian's chromium, and exits 77 (a skip for ctest) only when chromium
# is not installed or cannot start at all.
# Usage: run_browser_test.sh QELDOC HOECNV NODE_DIR OUT_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
qeldoc=$1 hoecnv=$2 node_dir=$3 out_dir=$4

chromium=$(command -v chromium || true)
if [ -z "$chromium" ]; then
  echo "SKIP: Debian's chromium is not installed (scripts/setup.sh installs it)"
  exit 77
fi
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "browser test: node and npm are needed (scripts/setup.sh installs them)" >&2
  exit 1
fi

mkdir -p "$node_dir" "$out_dir"
if ! cmp -s "$here/package.json" "$node_dir/package.json" || [ ! -d "$node_dir/node_modules/puppeteer-core" ]; then
  cp "$here/package.json" "$node_dir/package.json"
  # Puppeteer must not download a browser of its own: the test uses the system's chromium.
  ( cd "$node_dir" && PUPPETEER_SKIP_DOWNLOAD=1 npm install --no-audit --no-fund --loglevel=error )
fi

# A start check apart from the test: a chromium that cannot start here is a skip, not a failure.
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
if ! timeout 60 "$chromium" --headless --disable-gpu --no-first-run --disable-background-networking \
     --disable-component-update --disable-sync --user-data-dir="$probe_dir/profile" "${sandbox[@]}" \
     --dump-dom about:blank >"$probe_dir/out" 2>"$probe_dir/err"; then
  echo "SKIP: chromium cannot start here:"
  tail -5 "$probe_dir/err"
  exit 77
fi

NODE_DIR="$node_dir" CHROMIUM="$chromium" QELDOC="$qeldoc" HOECNV="$hoecnv" OUT_DIR="$out_dir" \
  node "$here/browser_test.mjs"

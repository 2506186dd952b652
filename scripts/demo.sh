#!/usr/bin/env bash
# Sets everything up, builds, and runs the main job: the tools that exist so far, on a local
# folder. Usage: scripts/demo.sh [work-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build
work=${1:-$here/demo-env}
"$here/scripts/setup.sh" "$build"
mkdir -p "$work"
echo "demo: built tools in $build/bin:"
ls "$build/bin" 2>/dev/null || true
for step in "$here"/scripts/demo.d/*.sh; do
  [ -e "$step" ] || continue
  echo "== $(basename "$step")"
  QEL_BUILD="$build" QEL_WORK="$work" bash "$step"
done

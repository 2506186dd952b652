#!/usr/bin/env bash
# Demo step: two workstations sharing one folder on a PostgreSQL server of their own (a private
# cluster started and stopped by the step), every block compared (scripts/demo_shared_folder.sh).
# The steps before it stay on the embedded SQLite files.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
exec bash "$here/scripts/demo_shared_folder.sh" "$QEL_BUILD" "$QEL_WORK/shared-folder"

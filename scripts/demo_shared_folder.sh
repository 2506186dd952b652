#!/usr/bin/env bash
# Two workstations sharing one folder on a PostgreSQL server. Starts a private cluster
# (scripts/pg_cluster.sh), gives libpq a service file naming it "archive", and makes two
# environments with `qeldoc setup --folder-server`, standing for two machines: Ann's creates a
# folder and stores documents into it, Bob's lists the folders and the documents and retrieves
# every block, which is compared byte for byte with what Ann stored. Then Bob stores a reply
# and Ann retrieves it. Any difference, any failed command, or a folder database found as a
# file in either environment ends the script with a message and a non-zero status; the cluster
# is stopped on every exit.
#
#   scripts/demo_shared_folder.sh [BUILD-DIR [WORK-DIR]]
#
# BUILD-DIR defaults to $QEL_BUILD, else ./build; WORK-DIR to a new temporary folder (removed
# at the end unless given). Exit status 77: no PostgreSQL server is installed (setup.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-${QEL_BUILD:-$here/build}}" && pwd)
bin=$build/bin
for tool in qeldoc hoecnv; do
  [ -x "$bin/$tool" ] || { echo "demo_shared_folder: $bin/$tool is not built" >&2; exit 1; }
done
if ! ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1; then
  echo "demo_shared_folder: no PostgreSQL server installed (scripts/setup.sh installs it)" >&2
  exit 77
fi

work=${2:-}
keep_work=1
if [ -z "$work" ]; then
  work=$(mktemp -d /tmp/qel-shared-XXXXXX)
  keep_work=0
fi
cluster=
finish() {
  local status=$?
  [ -z "$cluster" ] || "$here/scripts/pg_cluster.sh" stop "$cluster"
  [ "$keep_work" -eq 1 ] || rm -rf "$work"
  if [ "$status" -ne 0 ]; then
    echo "demo_shared_folder: FAILED (status $status)" >&2
  fi
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

step() { printf '\n-- %s\n' "$*"; }
fail() { echo "demo_shared_folder: $*" >&2; exit 1; }
# qeldoc on one workstation; the library's console lines go to that workstation's log, shown
# when a command fails.
on() {
  local who=$1
  shift
  if ! "$bin/qeldoc" --home "$work/$who" "$@" 2>>"$work/$who.log"; then
    cat "$work/$who.log" >&2
    fail "qeldoc $* failed on $who's workstation"
  fi
}

mkdir -p "$work/in"
cd "$work"

step "1. A private PostgreSQL server, and a libpq service \"archive\" for it"
cluster=$("$here/scripts/pg_cluster.sh" start)
conninfo=$("$here/scripts/pg_cluster.sh" conninfo "$cluster")
psql "$conninfo" -qAtc "CREATE DATABASE archive"
# The service file holds where the server is; NOTES.INI only says service=archive. (This
# cluster trusts its socket; a real server would take the password from ~/.pgpass.)
{
  echo "[archive]"
  for kv in $conninfo; do
    case "$kv" in dbname=*) ;; *) echo "$kv" ;; esac
  done
  echo "dbname=archive"
} > "$work/pg_service.conf"
export PGSERVICEFILE=$work/pg_service.conf
cat "$PGSERVICEFILE"

step "2. Two workstations: Ann's makes the server's folders (everybody else: author), Bob's joins them"
server="CN=Archive/O=Qel"
on ann setup "$work/ann" --user "Ann Example/O=Qel" --default-access author \
  --folder-server "$server" service=archive
on bob setup "$work/bob" --user "Bob Example/O=Qel" --default-access reader \
  --folder-server "$server" service=archive
grep '^PostgresServer_' "$work/ann/NOTES.INI" "$work/bob/NOTES.INI"

step "3. Ann creates a folder and stores three documents into it"
folder=$(on ann --json folder create --owner "Ann Example/O=Qel" --title "Shared invoices" |
           grep -o '"folderId": [0-9]*' | grep -o '[0-9]*$')
[ -n "$folder" ] || fail "no folder ID from the folder creation"
echo "folder $folder"
{ printf 'P4\n1728 400\n'; head -c $((216 * 400)) /dev/urandom; } > in/page.pbm
"$bin/hoecnv" -q in/page.pbm in/fax.tif
printf 'Dear Bob,\nthe invoices of March are in the shared folder.\nAnn\n' > in/letter.txt
head -c $((3 * 1024 * 1024 + 17)) /dev/urandom > in/scan.pcx
printf 'Second page of notes\n' > in/notes.txt
declare -A files=(
  [1]="in/fax.tif in/letter.txt"
  [2]="in/scan.pcx"
  [3]="in/notes.txt in/fax.tif in/letter.txt"
)
declare -A notes=()
for doc in 1 2 3; do
  # shellcheck disable=SC2086
  out=$(on ann --json doc store "$folder" ${files[$doc]} --owner "Ann Example/O=Qel" \
          --comment "invoice $doc")
  notes[$doc]=$(printf '%s\n' "$out" | grep -o '"noteId": [0-9]*' | grep -o '[0-9]*$')
  [ -n "${notes[$doc]}" ] || fail "no note ID for document $doc"
  echo "document $doc stored as note ${notes[$doc]}: ${files[$doc]}"
done

step "4. Bob lists the server's folders and the shared folder's documents"
on bob folder list
echo
listing=$(on bob doc list "$folder")
printf '%s\n' "$listing"
for doc in 1 2 3; do
  printf '%s\n' "$listing" | grep -q "^ *${notes[$doc]} .*invoice $doc\$" ||
    fail "Bob's listing lacks document $doc (note ${notes[$doc]})"
done

# Compares the blocks retrieved into DIR (QELD001.*, QELD002.*, ... in order) with FILES.
compare_blocks() {
  local dir=$1 label=$2
  shift 2
  local n=0 file got
  for file in "$@"; do
    n=$((n + 1))
    got=$(ls "$dir"/QELD"$(printf '%03d' "$n")".* 2>/dev/null | head -n 1)
    [ -n "$got" ] || fail "$label: block $n ($file) was not retrieved"
    cmp -s "$file" "$got" || fail "MISMATCH: $label block $n ($got) differs from $file"
    echo "  $label block $n: $(basename "$got") is identical to $file ($(wc -c < "$file") bytes)"
  done
  local count
  count=$(ls "$dir" | wc -l)
  [ "$count" -eq "$n" ] || fail "$label: $count blocks retrieved, $n stored"
}

step "5. Bob retrieves every block, each compared with what Ann stored"
for doc in 1 2 3; do
  on bob doc get "$folder" "${notes[$doc]}" --out "bob-out/$doc" >/dev/null
  # shellcheck disable=SC2086
  compare_blocks "bob-out/$doc" "document $doc" ${files[$doc]}
done

step "6. Bob stores a reply; Ann retrieves it"
printf 'Thanks, Ann. All three arrived whole.\nBob\n' > in/reply.txt
reply=$(on bob --json doc store "$folder" in/reply.txt --owner "Bob Example/O=Qel" --comment reply |
          grep -o '"noteId": [0-9]*' | grep -o '[0-9]*$')
on ann doc get "$folder" "$reply" --out ann-out >/dev/null
compare_blocks ann-out "the reply" in/reply.txt

step "7. The folder lives on the server only"
stray=$(find "$work/ann" "$work/bob" -iname 'qel0*.nsf' -print)
[ -z "$stray" ] || fail "folder databases found as files: $stray"
psql "service=archive" -qAtc "SELECT path FROM qel_catalogue ORDER BY path" | sed 's/^/  on the server: /'

printf '\nshared folder demo: both workstations see the same folder, every block matches\n'

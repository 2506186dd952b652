#!/usr/bin/env bash
# Main-job step: make a small stand-in database with notesdb and look inside it.
set -euo pipefail
bin=$QEL_BUILD/bin
work=$QEL_WORK/notesdb
rm -rf "$work" && mkdir -p "$work/data"
printf 'Directory=%s\nUserName=Demo User\n' "$work/data" > "$work/NOTES.INI"
export PATH="$work:$PATH"
"$bin/notesdb" create demo.nsf --title "Demo database"
"$bin/notesdb" acl set demo.nsf "Demo User" manager
id=$("$bin/notesdb" note create demo.nsf --form Memo | grep -oE '[0-9]+' | tail -1)
"$bin/notesdb" item set demo.nsf "$id" Subject "Hello from the demo"
"$bin/notesdb" acl show demo.nsf
"$bin/notesdb" note list demo.nsf

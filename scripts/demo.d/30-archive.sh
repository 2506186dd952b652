#!/usr/bin/env bash
# Main-job step: the road of one document through the archive. Makes an environment with
# qeldoc, stores a fax page (TIFF), a picture (BMP) and a text as one document, lists folders
# and documents, retrieves every block and compares it with its original, and converts the
# fax page between MH and MMR with hoecnv. Exits non-zero on any mismatch.
set -euo pipefail
bin=$QEL_BUILD/bin
work=$QEL_WORK/archive
log=$work/library.log
# The library's own console lines (the user name at start-up, errors with their time) come on
# standard error; they are collected in library.log and shown when a command fails.
qeldoc() {
  if ! "$bin/qeldoc" --home "$work/env" "$@" 2>>"$log"; then
    cat "$log" >&2
    return 1
  fi
}
step() { printf '\n-- %s\n' "$*"; }

rm -rf "$work" && mkdir -p "$work/in"
cd "$work"

step "1. An archive environment in $work/env (qeldoc setup)"
qeldoc setup "$work/env" --user "Demo User/O=Qel"

step "2. The files of the document: a fax page, a picture and a letter"
pbmtext -builtin fixed "QEL archive demo" "fax page 1 of 1" "to: Ann, accounts" > in/text.pbm
pnmpad -white -width 1728 -height 400 in/text.pbm > in/fax.pbm
"$bin/hoecnv" -q in/fax.pbm in/fax.tif            # group 4 (MMR) TIFF
ppmpat -g2 160 120 | ppmtobmp > in/picture.bmp 2>/dev/null
printf 'Dear Ann,\nthe March invoice and the scan are attached.\nDemo\n' > in/letter.txt
ls -l in/fax.tif in/picture.bmp in/letter.txt

step "3. A folder for the document"
qeldoc folder create --owner "Demo User/O=Qel" --title "Invoices"

step "4. Store the three files as one document (one block per file)"
stored=$(qeldoc --json doc store 1 in/fax.tif in/picture.bmp in/letter.txt \
           --owner "Demo User/O=Qel" --comment "March invoice")
note=$(printf '%s\n' "$stored" | grep -o '"noteId": [0-9]*' | grep -o '[0-9]*$')
echo "stored as document $note of folder 1"

step "5. The folders and the folder's documents"
qeldoc folder list
echo
qeldoc doc list 1

step "6. Retrieve every block into $work/out and compare it with its original"
qeldoc doc get 1 "$note" --out out
status=0
for pair in "in/fax.tif out/QELD001.TIF" "in/picture.bmp out/QELD002.BMP" \
            "in/letter.txt out/QELD003.TXT"; do
  set -- $pair
  if cmp -s "$1" "$2"; then
    echo "  $2 is identical to $1 ($(wc -c < "$1") bytes)"
  else
    echo "  MISMATCH: $2 differs from $1" >&2
    status=1
  fi
done

step "7. The fax page between MH and MMR (hoecnv)"
"$bin/hoecnv" -q out/QELD001.TIF out/fax.mh --to mh
"$bin/hoecnv" -q out/fax.mh out/fax.mmr --from mh --width 1728
"$bin/hoecnv" -q out/fax.mmr out/fax.pbm --from mmr --width 1728
printf '  %-28s %8s bytes\n' "page as PBM (uncoded)" "$(wc -c < in/fax.pbm)" \
  "MH (one-dimensional)" "$(wc -c < out/fax.mh)" "MMR (two-dimensional)" "$(wc -c < out/fax.mmr)"
if cmp -s out/fax.pbm in/fax.pbm; then
  echo "  MH -> MMR -> PBM gives back the original page"
else
  echo "  MISMATCH: the page decoded from MMR differs from the original" >&2
  status=1
fi

[ "$status" -eq 0 ] && printf '\narchive demo: every block and the converted page match\n'
exit "$status"

#!/usr/bin/env bash
# Main-job step: convert a generated fax-like page between codings with hoecnv.
set -euo pipefail
bin=$QEL_BUILD/bin
work=$QEL_WORK/hoecnv
mkdir -p "$work"
# A 1728 x 400 page of horizontal bars and a checker band, as PBM (P4).
python3 - "$work/page.pbm" <<'PY'
import sys
w, h = 1728, 400
rows = []
for y in range(h):
    row = bytearray(w // 8)
    if (y // 20) % 2 == 0:
        for x in range(100, 1600):
            if (x // 8) % 3 == 0:
                row[x // 8] |= 0x80 >> (x % 8)
    if 180 <= y < 220:
        for i in range(len(row)):
            row[i] = 0xAA if y % 2 else 0x55
    rows.append(bytes(row))
with open(sys.argv[1], "wb") as f:
    f.write(b"P4\n%d %d\n" % (w, h))
    f.write(b"".join(rows))
PY
"$bin/hoecnv" "$work/page.pbm" "$work/page.mh" --to mh
"$bin/hoecnv" "$work/page.mh" "$work/page.mmr" --from mh --width 1728 --to mmr
"$bin/hoecnv" "$work/page.mmr" "$work/back.pbm" --from mmr --width 1728 --to pbm
cmp "$work/page.pbm" "$work/back.pbm" && echo "round trip PBM -> MH -> MMR -> PBM is exact"
ls -l "$work" | awk 'NR>1 {printf "  %-10s %8d bytes\n", $9, $5}'

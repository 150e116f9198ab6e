#!/bin/bash
# Tactical suites at a fixed time per position: counts the positions whose
# best move ("bm") the engine finds (and whose avoid move "am" it avoids).
#   bench/tactics.sh [ENGINE] [SECONDS] [THREADS]
cd "$(dirname "$0")/.."
ENGINE=$(realpath "${1:-build/quorlen}")
SECONDS_PER=${2:-5}
THREADS=${3:-1}
RUN=$(mktemp -d)
mkdir -p "$RUN/log"
echo "ht 128" > "$RUN/quorlen.ini"
for suite in bratko-kopec kaufman; do
  cp "tests/data/$suite.epd" "$RUN/"
  (cd "$RUN" && "$ENGINE" mt "$THREADS" book off st "$SECONDS_PER" runsearch "$suite.epd" quit < /dev/null > "$suite.out")
  # The last thinking line before each "********** n" marker holds the chosen move.
  awk -v epd="$RUN/$suite.epd" '
    BEGIN { n = 0; while ((getline line < epd) > 0) { n++; want[n] = line } }
    /^[0-9]+ -?[0-9]+ [0-9]+ [0-9]+  / { best = $5 }
    /^\*\*\*\*\*\*\*\*\*\* [0-9]+ \*/ {
      i = $2; line = want[i]; kind = (line ~ / am /) ? "am" : "bm"
      sub(/.* (bm|am) /, "", line); sub(/;.*/, "", line)
      # a SAN move and a long algebraic one agree on piece, destination and promotion
      ok = 0
      split(line, cands, " ")
      for (k in cands) {
        s = cands[k]; gsub(/[+#!?x]/, "", s)
        piece = (s ~ /^[KQRBN]/) ? substr(s, 1, 1) : ""
        promo = ""; if (s ~ /=/) { promo = substr(s, index(s, "=") + 1, 1); s = substr(s, 1, index(s, "=") - 1) }
        dest = substr(s, length(s) - 1, 2)
        b = best; bp = (b ~ /^[KQRBN]/) ? substr(b, 1, 1) : ""
        bpromo = ""; if (b ~ /=/) { bpromo = substr(b, index(b, "=") + 1, 1); b = substr(b, 1, index(b, "=") - 1) }
        bdest = substr(b, length(b) - 1, 2)
        if (piece == bp && dest == bdest && promo == bpromo) ok = 1
      }
      if (kind == "am") ok = !ok
      found += ok; total++
      printf "%-4s %3d %s %-10s engine %s\n", (ok ? "ok" : "miss"), i, kind, line, best
    }
    END { printf "%s found %d of %d\n", FILENAME, found, total }' "$RUN/$suite.out" | sed "s#$RUN/##"
done
rm -rf "$RUN"

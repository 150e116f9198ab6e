#!/bin/bash
# Runs the fuzz targets.
#
#   fuzz/run_fuzz.sh [SECONDS]        every target for SECONDS (default 600),
#                                     several at a time; prints per target the
#                                     executions, coverage and crashes found
#   fuzz/run_fuzz.sh --regression     every target over its corpus plus a
#                                     fixed number of new inputs (fixed seed);
#                                     fails when any input fails
# Options:
#   --build DIR     build folder of fuzz/CMakeLists.txt (default: $FUZZ_BUILD or
#                   /tmp/quorlen-fuzz-build, configured and built when missing;
#                   a folder given here is used as it is in --regression mode)
#   --only TARGET   this target only (fuzz_commands, fuzz_uci, fuzz_position, ...)
#   --parallel N    targets at a time when fuzzing (default 6)
#   --out DIR       work folder of a fuzzing run: grown corpora, artifacts and
#                   logs (default /tmp/quorlen-fuzz-run)
#   --no-fork       plain libFuzzer (stops a target at its first crash)
#   --report        only print the table of an earlier run in OUT
# Fuzzing runs in libFuzzer's fork mode, going on after a crash, leak or
# timeout; each leaves its input in OUT/TARGET/artifacts/. dict/TARGET.dict
# is used when present.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
seconds=600
mode=fuzz
build="${FUZZ_BUILD:-}"
only=""
parallel=6
out=/tmp/quorlen-fuzz-run
fork=1

while [ $# -gt 0 ]; do
  case "$1" in
    --regression) mode=regression ;;
    --build) build="$2"; shift ;;
    --only) only="$2"; shift ;;
    --parallel) parallel="$2"; shift ;;
    --out) out="$2"; shift ;;
    --no-fork) fork=0 ;;
    --report) mode=report ;;
    -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
    [0-9]*) seconds="$1" ;;
    *) echo "run_fuzz.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

targets="fuzz_commands fuzz_uci fuzz_position fuzz_notation fuzz_book_build fuzz_book_probe fuzz_polyglot fuzz_epd fuzz_egbb"
[ -n "$only" ] && targets="$only"

# Largest input, and new inputs of a regression run (the EPD target searches
# every line, so fewer of its inputs fit in the same time).
max_len() {
  case "$1" in
    fuzz_commands|fuzz_uci) echo 2048 ;; fuzz_position) echo 300 ;; fuzz_notation) echo 128 ;;
    fuzz_book_build) echo 4096 ;; fuzz_book_probe) echo 2048 ;; fuzz_polyglot) echo 2048 ;; fuzz_epd) echo 1200 ;; fuzz_egbb) echo 512 ;;
    *) echo 4096 ;;
  esac
}
regression_runs() {
  case "$1" in fuzz_epd) echo 600 ;; *) echo 2000 ;; esac
}

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:symbolize=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

build_given=0
[ -n "$build" ] && build_given=1
[ -z "$build" ] && build=/tmp/quorlen-fuzz-build
missing=0
for t in $targets; do [ -x "$build/$t" ] || missing=1; done
# A regression run in a given build folder (as CTest runs it) uses what is
# built there; otherwise the targets are brought up to date first.
if [ "$mode" != report ] && { [ "$mode" = fuzz ] || [ $build_given = 0 ] || [ $missing = 1 ]; }; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    gen=""
    command -v ninja >/dev/null && gen="-G Ninja"
    cmake -S "$here" -B "$build" $gen -DCMAKE_CXX_COMPILER=clang++ >/dev/null || exit 1
  fi
  cmake --build "$build" -j"$(nproc)" --target $targets >/dev/null || { echo "fuzz build failed" >&2; exit 1; }
fi

for t in $targets; do
  [ "$mode" = report ] && break
  [ -x "$build/$t" ] || { echo "run_fuzz.sh: $build/$t is missing" >&2; exit 1; }
  [ -d "$here/corpus/$t" ] || { echo "run_fuzz.sh: no corpus $here/corpus/$t" >&2; exit 1; }
done

report() {
  printf '%-16s %12s %8s %8s %6s %6s %8s %5s\n' target executions cov ft crash leak timeout oom
  for t in $targets; do
    dir="$out/$t"
    # The last status line of the run: "#N ... cov: C ft: F".
    line="$(grep -E '^#[0-9]+' "$dir/log" | grep 'cov:' | tail -1)"
    execs="$(echo "$line" | sed -E 's/^#([0-9]+).*/\1/')"
    units="$(grep -E 'stat::number_of_executed_units' "$dir/log" | tail -1 | awk '{print $2}')"
    [ -n "$units" ] && execs="$units"
    cov="$(echo "$line" | sed -nE 's/.*cov: ([0-9]+).*/\1/p')"
    ft="$(echo "$line" | sed -nE 's/.*ft: ([0-9]+).*/\1/p')"
    count() { find "$dir/artifacts" -maxdepth 1 -name "$1-*" | wc -l; }
    printf '%-16s %12s %8s %8s %6s %6s %8s %5s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" \
      "$(count crash)" "$(count leak)" "$(count timeout)" "$(count oom)"
  done
  echo "artifacts: $out/<target>/artifacts/, logs: $out/<target>/log"
}

if [ "$mode" = report ]; then
  report
  exit 0
fi

if [ "$mode" = regression ]; then
  status=0
  for t in $targets; do
    work="$(mktemp -d "${TMPDIR:-/tmp}/quorlen-fuzz-regress.XXXXXX")"
    mkdir -p "$work/new" "$work/artifacts"
    dict=""
    [ -f "$here/dict/$t.dict" ] && dict="-dict=$here/dict/$t.dict"
    # New inputs go to the empty first folder: the corpus stays as it is.
    (cd "$work" && "$build/$t" -runs="$(regression_runs "$t")" -seed=1 -max_len="$(max_len "$t")" -timeout=60 \
       -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/artifacts/" $dict \
       "$work/new" "$here/corpus/$t") >"$work/log" 2>&1
    rc=$?
    done_line="$(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/log" | tail -1)"
    if [ $rc -eq 0 ]; then
      echo "$t: ok ${done_line#*DONE}"
      rm -rf "$work"
    else
      echo "$t: FAILED (exit $rc); log and input kept in $work"
      grep -E 'ERROR|SUMMARY|fuzz check failed|runtime error' "$work/log" | head -5
      ls "$work/artifacts"
      status=1
    fi
  done
  exit $status
fi

mkdir -p "$out"
run_one() {
  local t="$1" dir="$out/$1"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp -n "$here/corpus/$t/"* "$dir/corpus/" 2>/dev/null
  local extra=""
  [ -f "$here/dict/$t.dict" ] && extra="-dict=$here/dict/$t.dict"
  [ "$fork" = 1 ] && extra="$extra -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1"
  (cd "$dir" && "$build/$t" -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=30 -rss_limit_mb=2048 \
     -print_final_stats=1 -print_funcs=0 -artifact_prefix="$dir/artifacts/" $extra "$dir/corpus") >"$dir/log" 2>&1
}

echo "fuzzing $(echo $targets | wc -w) targets for ${seconds}s each, $parallel at a time; work folder $out"
for t in $targets; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n; done
  run_one "$t" &
done
wait

report

#!/bin/bash
# Resident memory of the engine: after start-up with one thread, and after
# "mt N" for each thread count (the worker pool and the per-thread tables
# grow with the threads), each after a short search so that the threads'
# records are in use.
#   bench/memory.sh [ENGINE]
# Settings (environment): THREADS="1 8 16 64 256"  INI="" (the quorlen.ini)
cd "$(dirname "$0")/.."
ENGINE=$(realpath "${1:-build/quorlen}")
THREADS=${THREADS:-1 8 16 64 256}
RUN=$(mktemp -d)
trap 'rm -rf "$RUN"; [ -n "$PID" ] && kill "$PID" 2>/dev/null' EXIT
mkdir -p "$RUN/log"
printf '%s\n' "${INI:-}" > "$RUN/quorlen.ini"
mkfifo "$RUN/in"
(cd "$RUN" && exec "$ENGINE" < in > out.txt 2>&1) &
PID=$!
exec 3> "$RUN/in"
# the answer to "ping N" comes once every earlier command is done
wait_pong() {
  for _ in $(seq 600); do grep -q "^pong $1\$" "$RUN/out.txt" && return; sleep 0.1; done
  echo "no pong $1"; exit 1
}
rss() { awk '/^VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$PID/status"; }
echo "xboard" >&3; echo "protover 2" >&3; echo "ping 0" >&3; wait_pong 0
printf "%8s %10s\n" threads rss_mb
printf "%8s %10s\n" start-up "$(rss)"
k=1
for t in $THREADS; do
  echo "mt $t" >&3
  echo "sd 8" >&3; echo "go" >&3; echo "force" >&3; echo "new" >&3
  echo "ping $k" >&3; wait_pong $k
  printf "%8d %10s\n" "$t" "$(rss)"
  k=$((k + 1))
done
echo "quit" >&3
wait "$PID"
PID=

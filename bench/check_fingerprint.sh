#!/bin/bash
# Compares the functional fingerprint (depth 10) with the committed value in
# bench/fingerprint.expected: a change of search or evaluation that was not
# meant fails here until its new count is committed with it.
#   bench/check_fingerprint.sh [ENGINE]
cd "$(dirname "$0")/.."
expected=$(cat bench/fingerprint.expected)
got=$(bench/fingerprint.sh "${1:-build/quorlen}" 10 | sed -n 's/^Bench: //p')
if [ "$got" != "$expected" ]; then
    echo "fingerprint changed: Bench: $got, committed Bench: $expected (bench/fingerprint.expected)"
    exit 1
fi
echo "Bench: $got (as committed)"

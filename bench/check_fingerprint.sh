#!/bin/bash
# Compares the functional fingerprint (depth 10) with the committed value in
# bench/fingerprint.expected, and that of the learned evaluation with the
# shipped net (also depth 10) with bench/fingerprint_nnue.expected: a change of search or
# evaluation that was not meant fails here until its new count is committed
# with it.
#   bench/check_fingerprint.sh [ENGINE]
cd "$(dirname "$0")/.."
expected=$(cat bench/fingerprint.expected)
got=$(bench/fingerprint.sh "${1:-build/quorlen}" 10 | sed -n 's/^Bench: //p')
if [ "$got" != "$expected" ]; then
    echo "fingerprint changed: Bench: $got, committed Bench: $expected (bench/fingerprint.expected)"
    exit 1
fi
echo "Bench: $got (as committed)"
net=nnue/quorlen-nnue.qnn
expected_net=$(cat bench/fingerprint_nnue.expected)
got_net=$(bench/fingerprint.sh "${1:-build/quorlen}" 10 "$net" | sed -n 's/^Bench: //p')
if [ "$got_net" != "$expected_net" ]; then
    echo "fingerprint of the net changed: Bench: $got_net, committed Bench: $expected_net (bench/fingerprint_nnue.expected)"
    exit 1
fi
echo "Bench with the net: $got_net (as committed)"

#!/bin/bash
# The static ARM64 build under qemu-user against the native build: the
# fingerprint count of both (they must agree) and their speeds.
#   bench/arm64_speed.sh [ARM_ENGINE] [NATIVE_ENGINE] [DEPTH]
# (scripts/setup.sh --arm64 DIR builds build-arm64/quorlen; QEMU picks the emulator.)
cd "$(dirname "$0")/.."
ARM=$(realpath "${1:-build-arm64/quorlen}")
NATIVE=$(realpath "${2:-build/quorlen}")
DEPTH=${3:-10}
QEMU=${QEMU:-$(command -v qemu-aarch64-static || command -v qemu-aarch64)}
[ -x "$QEMU" ] || { echo "no qemu-aarch64 (apt-get install qemu-user-static)"; exit 1; }
# fingerprint.sh runs one program: a wrapper puts the emulator in front.
wrap=$(mktemp)
printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$QEMU" "$ARM" > "$wrap"
chmod +x "$wrap"
native=$(bench/fingerprint.sh "$NATIVE" "$DEPTH")
arm=$(bench/fingerprint.sh "$wrap" "$DEPTH")
rm -f "$wrap"
nps() { sed -n 's/^nps //p' <<<"$1"; }
count() { sed -n 's/^Bench: //p' <<<"$1"; }
echo "depth $DEPTH, one thread"
echo "native:             Bench: $(count "$native")  nps $(nps "$native")"
echo "aarch64 under qemu: Bench: $(count "$arm")  nps $(nps "$arm")"
awk -v a="$(nps "$arm")" -v n="$(nps "$native")" 'BEGIN { if (n > 0) printf "qemu speed: %.1f%% of native\n", 100 * a / n }'
[ "$(count "$native")" = "$(count "$arm")" ] && echo "counts equal" || { echo "COUNTS DIFFER"; exit 1; }

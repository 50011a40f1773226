#!/bin/sh
# The bandwidth sampler's daemon against sysstat's sadc sampling the
# network devices, both once a second for the same seconds in one device:
# CPU time per sampled second. Goal: the sampler at most sadc's CPU.
# Usage: bwc_cpu.sh [--smoke] <image root> <bwc_cpu program>
set -eu
samples=8
if [ "${1-}" = --smoke ]; then
	samples=2
	shift
fi
root=$(cd "${1:?give the staged image root}" && pwd)
cpu=$(readlink -f "${2:?give the bwc_cpu program}")
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "$(dirname "$root")/bench-bwc.XXXXXX")
trap 'rm -rf "$work"' EXIT

cat > "$work/inside.sh" <<SH
set -eu
export ASAN_OPTIONS=detect_leaks=0
cd "$work"
# the daemon runs its life time plus one passes
"$cpu" -d yuvo-bwc -t $((samples - 1)) -l > ours 2>/dev/null &
"$cpu" /usr/lib/sysstat/sadc -S A_NULL,A_NET_DEV 1 $samples sa.data > peer &
wait
echo "\$(cat ours) \$(cat peer) \$(ls /sys/class/net | wc -l) \$(cat /proc/sys/net/netfilter/nf_conntrack_buckets 2>/dev/null || echo none) \$(cat /proc/sys/net/netfilter/nf_conntrack_count 2>/dev/null || echo unknown)"
SH
# shellcheck disable=SC2046 # five words, split on purpose
set -- $("$top/sim/device" --root "$root" run -- /bin/sh "$work/inside.sh")
ours=$1 peer=$2 links=$3 buckets=$4 tracked=$5
echo "build: ${BENCH_BUILD:-unknown}"
echo "samples: $samples at 1 s, $links network devices"
# the sampler also counts the connection table, which the kernel walks bucket
# by bucket (sadc reads no such table); it is left unread while the device
# tracks no connection
echo "connections tracked in the device: $tracked (a walk of the table: $buckets buckets)"
awk -v o="$ours" -v p="$peer" -v n="$samples" 'BEGIN {
	printf "sadc -S A_NULL,A_NET_DEV: %.0f us CPU per sampled second\n", p / n
	printf "yuvo-bwc daemon: %.0f us CPU per sampled second\n", o / n
	printf "ratio yuvo-bwc/sadc: %.2f (goal: at most 1)\n", p ? o / p : 0
}'

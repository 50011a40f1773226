#!/bin/sh
# The bandwidth sampler's daemon against sysstat's sadc sampling the
# network devices, both once a second for the same seconds in one device:
# CPU time per sampled second. Goal: the sampler at most sadc's CPU.
#
# Each figure is a whole process: sadc from its exec to its exit, the
# daemon from the fork of the client that starts it to its exit (the
# client's own run is its caller's). Short runs of each in the same device
# split the figure into a start (with its end) and a steady cost per
# sample: a daemon that makes no pass, and sadc taking a single sample.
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
# the starts, three of each, after the long runs (the ring files exist, as
# they do for every daemon but the first); the clients ask for a file that
# does not exist, so that they print nothing
starts=0 ones=0
for i in 1 2 3; do
	rm -f /var/run/yuvo-bwc.pid
	starts=\$((starts + \$("$cpu" -d yuvo-bwc -t -1 -i bench-none 2>/dev/null)))
	ones=\$((ones + \$("$cpu" /usr/lib/sysstat/sadc -S A_NULL,A_NET_DEV 1 1 one.\$i)))
done
echo "\$(cat ours) \$(cat peer) \$((starts / 3)) \$((ones / 3)) \$(ls /sys/class/net | wc -l) \$(cat /proc/sys/net/netfilter/nf_conntrack_buckets 2>/dev/null || echo none) \$(cat /proc/sys/net/netfilter/nf_conntrack_count 2>/dev/null || echo unknown)"
SH
# shellcheck disable=SC2046 # seven words, split on purpose
set -- $("$top/sim/device" --root "$root" run -- /bin/sh "$work/inside.sh")
ours=$1 peer=$2 start=$3 one=$4 links=$5 buckets=$6 tracked=$7
echo "build: ${BENCH_BUILD:-unknown}"
echo "samples: $samples at 1 s, $links network devices"
# the sampler also counts the connection table, which the kernel walks bucket
# by bucket (sadc reads no such table); it is left unread while the device
# tracks no connection
echo "connections tracked in the device: $tracked (a walk of the table: $buckets buckets)"
awk -v o="$ours" -v p="$peer" -v n="$samples" -v s="$start" -v one="$one" 'BEGIN {
	# sadc takes its first sample at once and one more each second; the
	# daemon makes a pass at once, one each second, and ends a second after
	# its last
	ps = n > 1 ? (p - one) / (n - 1) : 0
	os = (o - s) / n
	printf "sadc -S A_NULL,A_NET_DEV: %.0f us CPU per sampled second", p / n
	printf " (start and end %.0f us, %.0f us a sample)\n", one - ps, ps
	printf "yuvo-bwc daemon: %.0f us CPU per sampled second", o / n
	printf " (start and end %.0f us, %.0f us a pass)\n", s, os
	printf "ratio yuvo-bwc/sadc: %.2f (goal: at most 1)\n", p ? o / p : 0
	if (ps > 0)
		printf "over a life of 60 samples, from these parts: %.2f\n", (s + 60 * os) / (one - ps + 60 * ps)
}'

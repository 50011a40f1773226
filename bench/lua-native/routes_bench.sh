#!/bin/sh
# Makes a network namespace with 10000 routes and runs routes_bench.lua in
# it; the namespace is removed on any exit.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
ns="yuvobench-$$-$(od -An -N4 -tx4 /dev/urandom | tr -d ' ')"
batch=$(mktemp)

cleanup() {
	ip netns del "$ns" 2>/dev/null || true
	rm -f "$batch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

ip netns add "$ns"
# No IPv6 on the pair: its link-local routes would appear while the bench
# runs and make the two dumps differ.
ip netns exec "$ns" sysctl -qw net.ipv6.conf.default.disable_ipv6=1
ip -n "$ns" link set lo up
ip -n "$ns" link add va type veth peer name vb
ip -n "$ns" link set va up
ip -n "$ns" link set vb up
ip -n "$ns" addr add 192.0.2.1/24 dev va
i=0
while [ "$i" -lt 10000 ]; do
	echo "route add 10.$((i / 256)).$((i % 256)).0/24 via 192.0.2.$((2 + i % 3)) dev va"
	i=$((i + 1))
done >"$batch"
ip -n "$ns" -batch "$batch"

ip netns exec "$ns" env LD_PRELOAD="${SANITIZE_PRELOAD:-}" ASAN_OPTIONS=detect_leaks=0 \
	lua5.1 "$here/routes_bench.lua"

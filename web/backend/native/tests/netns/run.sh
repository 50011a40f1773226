#!/bin/sh
# Runs the rtnetlink query tests inside a network namespace made here:
# veth pairs, a bridge, IPv4 and IPv6 addresses, routes in several tables
# and neighbours in several states. The namespace is removed on any exit.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
ns="yuvoip-$$-$(od -An -N4 -tx4 /dev/urandom | tr -d ' ')"

cleanup() {
	ip netns del "$ns" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

n() {
	ip -n "$ns" "$@"
}

ip netns add "$ns"
# Links made from here on skip duplicate address detection, so their
# link-local addresses and routes appear as soon as they are up.
ip netns exec "$ns" sysctl -q -w net.ipv6.conf.all.accept_dad=0 net.ipv6.conf.default.accept_dad=0
n link set lo up
n link add va type veth peer name vb
n link add br0 type bridge
n link set vb master br0
n link add vc type veth peer name vd
for dev in va vb br0 vc; do
	n link set "$dev" up
done
# Reachable neighbours stay reachable while the tests compare them.
for dev in va br0; do
	ip netns exec "$ns" sysctl -q -w "net.ipv4.neigh.$dev.base_reachable_time_ms=3600000" \
		"net.ipv6.neigh.$dev.base_reachable_time_ms=3600000"
done
n link set va mtu 1400
n link set vc txqueuelen 77

n addr add 192.0.2.1/24 dev va
n addr add 2001:db8:1::1/64 dev va nodad
n addr add 198.51.100.1/24 dev br0
n addr add 2001:db8:2::1/64 dev br0 nodad

n route add default via 192.0.2.254 dev va
n route add 203.0.113.0/25 via 192.0.2.2 dev va metric 10
n route add 203.0.113.0/25 via 192.0.2.3 dev va metric 20
n route add 203.0.113.128/26 via 198.51.100.2 table 100 proto static
n route add 203.0.113.160/27 dev br0 src 198.51.100.1 table 100 scope link
n route add blackhole 203.0.113.192/27 table 200
n route add unreachable 203.0.113.224/28
n -6 route add default via 2001:db8:1::fe dev va
n -6 route add 2001:db8:5::/64 via 2001:db8:1::2 dev va expires 600
n -6 route add 2001:db8:7::/64 from 2001:db8:8::/64 via 2001:db8:1::3 dev va
n -6 route add 2001:db8:9::/48 dev br0 table 100 metric 77
n -6 route add blackhole 2001:db8:a::/48 table 200

n neigh add 192.0.2.10 lladdr 02:00:00:00:00:0a dev va nud permanent
n neigh add 192.0.2.11 lladdr 02:00:00:00:00:0b dev va nud stale
n neigh add 192.0.2.12 lladdr 02:00:00:00:00:0c dev va nud reachable
n neigh add 192.0.2.13 lladdr 02:00:00:00:00:0d dev va nud noarp
n neigh add 198.51.100.20 lladdr 02:00:00:00:00:14 dev br0 nud stale
n neigh add 2001:db8:1::10 lladdr 02:00:00:00:01:0a dev va nud permanent router
n neigh add 2001:db8:2::20 lladdr 02:00:00:00:01:14 dev br0 nud reachable

# The kernel adds link-local and multicast routes as links come up; the
# tests compare dumps, so start once two in a row agree (bounded).
prev="" i=0
while [ "$i" -lt 200 ]; do
	cur=$(n -6 route show table all; n -4 route show table all; n -6 addr show tentative)
	[ -n "$prev" ] && [ "$cur" = "$prev" ] && [ -z "$(n -6 addr show tentative)" ] && break
	prev=$cur
	i=$((i + 1))
	sleep 0.2
done

ip netns exec "$ns" env LD_PRELOAD="${SANITIZE_PRELOAD:-}" ASAN_OPTIONS=detect_leaks=0 \
	NETNS="$ns" busted --lua=lua5.1 --pattern=_test --output=TAP "$here"

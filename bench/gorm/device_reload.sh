#!/bin/sh
# Runs inside the device sandbox: a firewall namespace between a client
# and a server namespace, a package giving <size> rules (half per family,
# beside the base rules). Times gorm reload
# against iptables-legacy-restore of the same tables, then counts the
# datagrams of a 2 ms flow through the firewall lost during a reload.
# Usage: device_reload.sh <timer> <work dir> <size>
set -eu
timer=$1
work=$2
size=$3
here=$(cd "$(dirname "$0")" && pwd)
py=/usr/bin/python3
mkdir -p /etc/config "$work"

{
	cat <<CONF
config defaults
	option input ACCEPT
	option output ACCEPT
	option forward REJECT

config zone
	option name lan
	list device vc
	option input ACCEPT
	option output ACCEPT
	option forward ACCEPT

config zone
	option name wan
	list device vs
	option input REJECT
	option output ACCEPT
	option forward REJECT

config forwarding
	option src lan
	option dest wan
CONF
	i=0
	# one rule per family for each section
	while [ "$i" -lt $((size / 2)) ]; do
		printf 'config rule\n\toption src wan\n\toption proto tcp\n\toption dest_port %d\n\toption target ACCEPT\n\n' $((10000 + i))
		i=$((i + 1))
	done
} > /etc/config/firewall
rm -f /var/run/gorm.state

for ns in fw c s; do ip netns del "gb$ns" 2>/dev/null || :; ip netns add "gb$ns"; done
ip link add vc netns gbfw type veth peer name eth0 netns gbc
ip link add vs netns gbfw type veth peer name eth0 netns gbs
ip -n gbfw addr add 192.0.2.1/24 dev vc
ip -n gbfw addr add 198.51.100.1/24 dev vs
ip -n gbc addr add 192.0.2.2/24 dev eth0
ip -n gbs addr add 198.51.100.2/24 dev eth0
for ns in fw c s; do
	ip -n "gb$ns" link set lo up
	for d in vc vs eth0; do ip -n "gb$ns" link set "$d" up 2>/dev/null || :; done
done
ip -n gbc route add default via 192.0.2.1
ip -n gbs route add default via 198.51.100.1
ip netns exec gbfw sysctl -qw net.ipv4.ip_forward=1

fw() { ip netns exec gbfw "$@"; }
fw /sbin/gorm -q start
fw "$timer" /sbin/gorm -q reload > "$work/reload.ns"
# the same tables, both families, as restore would load them
fw iptables-legacy-save > "$work/v4"
fw ip6tables-legacy-save > "$work/v6"
printf 'iptables-legacy-restore < %s/v4\nip6tables-legacy-restore < %s/v6\n' "$work" "$work" > "$work/restore.sh"
fw "$timer" sh -e "$work/restore.sh" > "$work/restore.ns"
rules=$(cat "$work/v4" "$work/v6" | grep -c '^-A')

# the flow: 2 ms apart for 2 s, one reload in the middle
ip netns exec gbs $py "$here/flow.py" recv 9000 2.6 > "$work/recv" &
sleep 0.2
ip netns exec gbc $py "$here/flow.py" send 198.51.100.2 9000 2 2 > "$work/sent" &
sleep 0.8
fw /sbin/gorm -q reload
wait
sent=$(cat "$work/sent")
recv=$(cat "$work/recv")
for ns in fw c s; do ip netns del "gb$ns"; done

awk -v rules="$rules" -v g="$(cat "$work/reload.ns")" -v r="$(cat "$work/restore.ns")" \
	-v sent="$sent" -v recv="$recv" 'BEGIN {
	printf "%5d rules: iptables-legacy-restore %8.1f ms, gorm reload %8.1f ms, ratio gorm/restore %.2f\n",
		rules, r / 1e6, g / 1e6, g / r
	printf "blackout: %d of %d datagrams (one per %.2f ms) lost during a reload, about %.0f ms\n",
		sent - recv, sent, 2000 / sent, (sent - recv) * 2000 / sent
}'

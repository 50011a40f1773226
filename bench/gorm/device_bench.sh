#!/bin/sh
# Runs inside the device sandbox: for each size, a firewall package whose
# tables hold about that many rules; gorm start in a fresh network
# namespace, then the saved result fed to iptables-legacy-restore and
# ip6tables-legacy-restore in another fresh one.
# Usage: device_bench.sh <timer> <work dir> <size>...
set -eu
timer=$1
work=$2
shift 2
mkdir -p /etc/config "$work"

# About 85 rules of the defaults and the upstream zone, and 14 per device
# of the zone lan in both families.
config() {
	n=$1
	cat <<CONF
config defaults
	option input REJECT
	option output ACCEPT
	option forward REJECT
	option syn_flood 1

config zone
	option name wan
	list device wan0
	option input REJECT
	option output ACCEPT
	option forward REJECT
	option masq 1
	option mtu_fix 1

config zone
	option name lan
	option input ACCEPT
	option output ACCEPT
	option forward ACCEPT
CONF
	i=0
	while [ "$i" -lt "$n" ]; do
		printf '\tlist device lan%d\n' "$i"
		i=$((i + 1))
	done
}

for size in "$@"; do
	n=$(((size - 85) / 14))
	[ "$n" -gt 0 ] || n=1
	config "$n" > /etc/config/firewall
	rm -f /var/run/gorm.state
	unshare -n sh -c "
		'$timer' /sbin/gorm -q start > '$work/gorm.ns'
		iptables-legacy-save > '$work/v4'
		ip6tables-legacy-save > '$work/v6'"
	printf 'iptables-legacy-restore < %s/v4\nip6tables-legacy-restore < %s/v6\n' "$work" "$work" > "$work/restore.sh"
	unshare -n sh -c "
		'$timer' sh -e '$work/restore.sh' > '$work/restore.ns'
		iptables-legacy-save > '$work/r4'
		ip6tables-legacy-save > '$work/r6'"
	rules=$(cat "$work/v4" "$work/v6" | grep -c '^-A')
	# tables in the order of their creation: compare them sorted
	strip() { sed -e '/^#/d' -e 's/ \[[0-9]*:[0-9]*\]$//' "$1" | sort; }
	if [ "$(strip "$work/v4")" != "$(strip "$work/r4")" ] ||
		[ "$(strip "$work/v6")" != "$(strip "$work/r6")" ]; then
		echo "the restored tables differ from gorm's" >&2
		exit 1
	fi
	g=$(cat "$work/gorm.ns")
	r=$(cat "$work/restore.ns")
	awk -v size="$size" -v rules="$rules" -v g="$g" -v r="$r" 'BEGIN {
		printf "%5d rules (asked %d): iptables-legacy-restore %8.1f ms, gorm start %8.1f ms, ratio gorm/restore %.2f\n",
			rules, size, r / 1e6, g / 1e6, g / r
	}'
done

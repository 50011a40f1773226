#!/bin/sh
# Inside a device: DHCPv6 leases per second (rapid-commit SOLICITs from
# distinct clients, 32 outstanding) from telsid, kea-dhcp6 with its memfile
# lease database and dnsmasq, each at 0, <fill> and twice <fill> existing
# bindings; the load generator runs on the LAN host.
# leases_rate.sh <load generator> <device-lib.sh> <build type> <measured> <fill> [telsid binary]
set -e
LOAD=$1
# shellcheck source=/dev/null
. "$2"
BUILD=$3
COUNT=$4
FILL=$5
TELSID=${6:-telsid}
mkdir -p "$T"

# rates <name>: the three rates of the server now running, bindings made
# in between by further clients.
rates() {
	local out n=0 level
	out=""
	for level in 0 "$FILL" $((FILL * 2)); do
		if [ "$level" -gt "$n" ]; then
			sim-host lan "$LOAD" eth0 $((1000000 + n)) $((level - n)) >/dev/null
			n=$level
		fi
		# shellcheck disable=SC2046
		set -- $(sim-host lan "$LOAD" eth0 $((1000000 + n)) "$COUNT")
		[ "$1" -gt 0 ] || { echo "$NAME: no lease at $level bindings ($*)" >&2; return 1; }
		out="$out $(awk -v b="$1" -v s="$3" 'BEGIN { printf "%.0f", b / s }')"
		n=$((n + COUNT))
	done
	echo "$out"
}

start_network
# shellcheck disable=SC2034 # read by write_dhcp
LOGLEVEL=4
write_dhcp "	option dhcpv6 'server'"
sed -i "/option maindhcp/a\\
	option leasefile '/tmp/hosts/telsid'" /etc/config/dhcp
"$TELSID" -l 4 >"$T/telsid.log" 2>&1 &
TELSID_PID=$!
sleep 2
NAME=telsid
ours=$(rates)
kill "$TELSID_PID"
wait "$TELSID_PID" 2>/dev/null || true

mkdir -p "$T/kea"
cat >"$T/kea.conf" <<CONF
{ "Dhcp6": {
	"interfaces-config": { "interfaces": [ "eth0" ] },
	"data-directory": "$T/kea",
	"lease-database": { "type": "memfile", "persist": true, "name": "$T/kea/leases6.csv", "lfc-interval": 0 },
	"preferred-lifetime": 43200, "valid-lifetime": 43200,
	"subnet6": [ { "id": 1, "subnet": "2001:db8:1::/64", "interface": "eth0", "rapid-commit": true,
		"pools": [ { "pool": "2001:db8:1::1:0-2001:db8:1::ffff:ffff" } ] } ],
	"loggers": [ { "name": "kea-dhcp6", "severity": "WARN",
		"output_options": [ { "output": "$T/kea.log" } ] } ]
} }
CONF
KEA_LOCKFILE_DIR="$T/kea" KEA_PIDFILE_DIR="$T/kea" kea-dhcp6 -c "$T/kea.conf" >"$T/kea.out" 2>&1 &
KEA=$!
sleep 2
NAME=kea
kea=$(rates) || { cat "$T/kea.out" "$T/kea.log" >&2; exit 1; }
kill "$KEA"
wait "$KEA" 2>/dev/null || true

dnsmasq --no-daemon --port=0 --conf-file=/dev/null --interface=eth0 --dhcp-rapid-commit \
	--dhcp-range=2001:db8:1::1:0,2001:db8:1::ffff:ffff,64,12h --dhcp-lease-max=100000 \
	--dhcp-leasefile="$T/dnsmasq.leases" >"$T/dnsmasq.log" 2>&1 &
DNSMASQ=$!
sleep 1
NAME=dnsmasq
dm=$(rates) || { cat "$T/dnsmasq.log" >&2; exit 1; }
kill "$DNSMASQ"

# shellcheck disable=SC2086
set -- $ours $kea $dm
echo "telsid DHCPv6 leases per second ($BUILD build; $COUNT rapid-commit clients, 32 outstanding)"
i=0
for level in 0 "$FILL" $((FILL * 2)); do
	i=$((i + 1))
	eval "o=\${$i} k=\${$((i + 3))} d=\${$((i + 6))}"
	# shellcheck disable=SC2154 # set by the eval
	awk -v l="$level" -v o="$o" -v k="$k" -v d="$d" 'BEGIN {
		printf "  %5d bindings: telsid %6d/s  kea %6d/s (x%.2f)  dnsmasq %6d/s (x%.2f)\n",
			l, o, k, o / k, d, o / d }'
done

#!/bin/sh
# Inside a device: the same LAN served in turn by telsid, radvd and dnsmasq;
# the probe on the LAN host solicits and times each answer.
# rs_latency.sh <probe> <device-lib.sh> <build type> <count> <seconds> [telsid binary]
set -e
PROBE=$1
# shellcheck source=/dev/null
. "$2"
BUILD=$3
COUNT=$4
SECS=$5
TELSID=${6:-telsid}
mkdir -p "$T"

rss() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }

start_network
# Logging every advertisement would be measured too: warnings only.
# shellcheck disable=SC2034 # read by write_dhcp
LOGLEVEL=4
write_dhcp
"$TELSID" -l 4 >"$T/telsid.log" 2>&1 &
TELSID_PID=$!
sleep 2
# shellcheck disable=SC2046
set -- $(sim-host lan "$PROBE" eth0 "$COUNT" "$SECS")
ours_p50=$3 ours_p99=$4 ours_n="$1/$2" ours_rss=$(rss "$TELSID_PID")
kill "$TELSID_PID"
wait "$TELSID_PID" 2>/dev/null || true

# The advertisement telsid sends on this LAN, option for option: the
# receiving host's work is charged to the sender on a veth pair.
cat >"$T/radvd.conf" <<'CONF'
interface eth0 {
	AdvSendAdvert on;
	MinRtrAdvInterval 200;
	MaxRtrAdvInterval 600;
	AdvOtherConfigFlag on;
	AdvDefaultLifetime 0;
	AdvLinkMTU 1500;
	AdvIntervalOpt on;
	prefix 2001:db8:1::/64 { };
	prefix fd00:db8:1::/64 { };
	RDNSS fd00:db8:1::1 { };
};
CONF
radvd -n -C "$T/radvd.conf" -p "$T/radvd.pid" >"$T/radvd.log" 2>&1 &
RADVD=$!
sleep 1
# shellcheck disable=SC2046
set -- $(sim-host lan "$PROBE" eth0 "$COUNT" "$SECS")
radvd_p50=$3 radvd_p99=$4 radvd_n="$1/$2" radvd_rss=$(rss "$RADVD")
kill "$RADVD"

dnsmasq --no-daemon --port=0 --conf-file=/dev/null --interface=eth0 --enable-ra \
	--dhcp-range=::,constructor:eth0,ra-only >"$T/dnsmasq.log" 2>&1 &
DNSMASQ=$!
sleep 1
# shellcheck disable=SC2046
set -- $(sim-host lan "$PROBE" eth0 "$COUNT" "$SECS")
dm_p50=$3 dm_p99=$4 dm_n="$1/$2"
kill "$DNSMASQ"

echo "build: $BUILD"
echo "RS->RA latency in us (answered/sent, p50, p99):"
echo "  radvd:   $radvd_n p50 $radvd_p50 p99 $radvd_p99 (RSS ${radvd_rss} kB)"
echo "  dnsmasq: $dm_n p50 $dm_p50 p99 $dm_p99"
echo "  telsid:  $ours_n p50 $ours_p50 p99 $ours_p99 (RSS ${ours_rss} kB)"
awk -v o="$ours_p50" -v r="$radvd_p50" -v d="$dm_p50" 'BEGIN {
	if (o > 0 && r > 0) printf "  ratio radvd/telsid p50: %.2f\n", r / o
	if (o > 0 && d > 0) printf "  ratio dnsmasq/telsid p50: %.2f\n", d / o
}'

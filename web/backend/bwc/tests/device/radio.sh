#!/bin/sh
# A simulated radio's station seen through the wireless library: bit rate
# (above 16 bits), signal as its low byte, and radio records for the
# interfaces listed after the first wireless one.
# shellcheck disable=SC2154 # ring comes from common.sh
set -eu
. "$(dirname "$0")/common.sh"
lib=$BUILD_DIR/sim/radio/libradiosim.so
pre=$(ldd "$lib" | awk '$1 ~ /^lib(asan|ubsan)\.so/ { printf "%s:", $3 }')$lib

sim-add-phy ac5g >/dev/null
iw phy phy1 interface add wlan1 type __ap
iw dev wlan1 set freq 5180 80 5210
# wired interfaces besides, some of them listed after wlan1
for n in x0 x1 x2 x3 zz0; do
	ip tuntap add dev "$n" mode tap
done
# 144.4 Mbit/s (in 100 kbit/s) at -60 dBm
echo "wlan1 02:00:5e:00:53:01 -60 1444 0" >> /tmp/sim-radio/stations

LD_PRELOAD=$pre yuvo-bwc -t 20 -r wlan1 >/dev/null 2>&1 || true
wait_for 15 rows_parse -r wlan1 || fail "no radio rows"
# shellcheck disable=SC2046 # the row's numbers
set -- $(last_row -r wlan1)
[ "$2 $3" = "144400 196" ] || fail "radio row: $*"
echo "ok wlan1 rate $2 rssi $3 noise $4"

seen=
# in the order the sampler reads the directory
find /sys/class/net -mindepth 1 -maxdepth 1 > order
while read -r d; do
	n=${d##*/}
	[ "$n" = lo ] && continue
	if [ -z "$seen" ]; then
		[ "$n" = wlan1 ] && { seen=1; continue; }
		[ ! -e "$ring/radio/$n" ] || fail "radio file for $n before wlan1"
	else
		wait_for 5 test -s "$ring/radio/$n" || fail "no radio file for $n"
		# shellcheck disable=SC2046
		set -- $(last_row -r "$n")
		[ "$2 $3 $4" = "0 0 0" ] || fail "radio row of $n: $*"
		echo "ok $n after wlan1: radio row of zeros"
	fi
done < order
[ -n "$seen" ] || fail "wlan1 not listed"
[ "$(tail -n 1 order)" != /sys/class/net/wlan1 ] || fail "no interface after wlan1"

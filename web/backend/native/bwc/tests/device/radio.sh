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
# wired interfaces besides, until one is listed after wlan1 (the
# directory's order is the kernel's own)
n=0
while [ "$n" -lt 4 ] || [ "$(find /sys/class/net -mindepth 1 -maxdepth 1 | tail -n 1)" = /sys/class/net/wlan1 ]; do
	[ "$n" -lt 40 ] || fail "wlan1 stays last"
	ip tuntap add dev "x$n" mode tap
	n=$((n + 1))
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
# The table found at wlan1 serves every interface read after it: in the
# first pass those listed after wlan1 get radio records, from the second
# pass on all of them.
first_time() {
	yuvo-bwc "$@" 2>/dev/null | head -n 1 | tr -d '[],' | awk '{ print $1 }'
}
two_rows() {
	[ "$(yuvo-bwc -r wlan1 2>/dev/null | wc -l)" -ge 2 ]
}
wait_for 15 two_rows || fail "no second pass"
start=$(first_time -r wlan1)
find /sys/class/net -mindepth 1 -maxdepth 1 > order
seen=
while read -r d; do
	n=${d##*/}
	case "$n" in
	lo) continue ;;
	wlan1) seen=1 && continue ;;
	esac
	wait_for 5 test -s "$ring/radio/$n" || fail "no radio file for $n"
	t=$(first_time -r "$n")
	if [ -n "$seen" ]; then
		[ "$t" = "$start" ] || fail "$n after wlan1: first radio row at $t, wlan1's at $start"
		where=after
	else
		[ "$t" -gt "$start" ] || fail "$n before wlan1: radio row in the first pass"
		where=before
	fi
	# shellcheck disable=SC2046
	set -- $(last_row -r "$n")
	[ "$2 $3 $4" = "0 0 0" ] || fail "radio row of $n: $*"
	echo "ok $n $where wlan1: radio rows of zeros"
done < order
[ -n "$seen" ] || fail "wlan1 not listed"

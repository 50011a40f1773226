#!/bin/sh
# In a booted device: the interface rows agree with the kernel's counters
# before and after 3 s of pings from the LAN host. A row sampled between
# two equal readings of the counters must hold exactly those counters.
set -eu
. "$(dirname "$0")/common.sh"

counters() {
	local s="/sys/class/net/$1/statistics"
	echo "$(cat "$s/rx_bytes") $(cat "$s/rx_packets") $(cat "$s/tx_bytes") $(cat "$s/tx_packets")"
}

newer_than() {
	# shellcheck disable=SC2046 # the row's numbers
	set -- "$1" $(last_row -i "$2")
	[ "${2:-0}" -gt "$1" ]
}

# Prints the counters of $1 once a row matched them in a quiet moment.
matched() {
	local try=0 s c1 c2 row
	while [ "$try" -lt 15 ]; do
		try=$((try + 1))
		s=$(date +%s)
		c1=$(counters "$1")
		wait_for 5 newer_than "$s" "$1" || fail "no new row for $1"
		row=$(last_row -i "$1")
		c2=$(counters "$1")
		[ "$c1" = "$c2" ] || continue
		[ "${row#* }" = "$c1" ] || fail "$1: row '$row', counters '$c1'"
		echo "$c1"
		return 0
	done
	fail "$1 never quiet"
}

yuvo-bwc -t 30 -i eth0 >/dev/null 2>&1 || true
wait_for 15 rows_parse -i eth0 || fail "no rows"
for d in /sys/class/net/*; do
	i=${d##*/}
	[ "$i" = lo ] || matched "$i" > "before.$i"
done
sim-host lan ping -q -c 15 -i 0.2 -s 1000 192.168.1.1 >/dev/null || fail "ping"
for d in /sys/class/net/*; do
	i=${d##*/}
	[ "$i" = lo ] && continue
	after=$(matched "$i")
	# shellcheck disable=SC2046,SC2086 # four numbers each
	set -- $(cat "before.$i") $after
	echo "ok $i: rx +$(($5 - $1)) bytes +$(($6 - $2)) packets, tx +$(($7 - $3)) bytes +$(($8 - $4)) packets"
	case "$i" in
	eth0 | br-lan)
		[ $(($6 - $2)) -ge 15 ] || fail "$i received no pings"
		[ $(($8 - $4)) -ge 15 ] || fail "$i sent no replies"
		[ $(($5 - $1)) -ge $((15 * 1028)) ] || fail "$i bytes"
		;;
	esac
done
echo "ok counters match"

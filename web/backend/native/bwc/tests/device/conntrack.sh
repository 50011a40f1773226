#!/bin/sh
# Connection counts from the kernel's own table in a fresh device: none while
# nothing is tracked, then entries inserted by the test, with TIME_WAIT and
# loopback ones left out of the counts.
# shellcheck disable=SC2154 # pidf comes from common.sh
set -eu
. "$(dirname "$0")/common.sh"

[ -r /proc/net/nf_conntrack ] || { echo "skip: no connection table"; exit 0; }
insert() {
	conntrack -I "$@" -t 600 >/dev/null 2>&1
}
if ! insert -p tcp -s 192.0.2.1 -d 198.51.100.1 --sport 1000 --dport 80 --state ESTABLISHED; then
	echo "skip: the kernel refuses conntrack -I"
	exit 0
fi
conntrack -F >/dev/null 2>&1 || fail "conntrack -F"

# the counts of the last row: "udp tcp other"
counts() {
	last_row -c | cut -d' ' -f2-
}
counts_are() {
	[ "$(counts)" = "$1" ]
}
tracked_are() {
	[ "$(cat /proc/sys/net/netfilter/nf_conntrack_count)" = "$1" ]
}
yuvo-bwc -c >/dev/null 2>&1 || true
wait_for 10 test -s "$pidf" || fail "no daemon"
wait_for 10 rows_parse -c || fail "no connection rows"
tracked_are 0 || fail "the fresh device tracks connections"
counts_are "0 0 0" || fail "an empty table counted '$(counts)'"
echo "ok nothing tracked"

insert -p tcp -s 192.0.2.1 -d 198.51.100.1 --sport 1000 --dport 80 --state ESTABLISHED
insert -p tcp -s 192.0.2.2 -d 198.51.100.1 --sport 1000 --dport 80 --state TIME_WAIT
insert -p udp -s 192.0.2.1 -d 198.51.100.1 --sport 1000 --dport 53
insert -p udp -s 127.0.0.1 -d 127.0.0.1 --sport 1000 --dport 53
insert -p icmp -s 192.0.2.1 -d 198.51.100.1 --icmp-type 8 --icmp-code 0 --icmp-id 7
tracked_are 5 || fail "the kernel tracks $(cat /proc/sys/net/netfilter/nf_conntrack_count)"
wait_for 5 counts_are "1 1 1" ||
	fail "counted '$(counts)' of $(cat /proc/net/nf_conntrack)"
echo "ok tracked connections counted"

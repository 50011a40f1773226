#!/bin/sh
# ipcalc.sh <address> <netmask or prefix length> [<start> <count>]
# Prints the address's network figures as NAME=value lines; with start and
# count also the range START..END inside the network: START is the network
# with the start's host bits (at least network + 1), END is START + count
# (at most broadcast - 1).

usage() {
	echo "Usage: ipcalc.sh <address> <netmask|prefix> [<start> <count>]" >&2
	exit 1
}

# ip2int <dotted quad>: the address as a number in ip2int_r
ip2int() {
	local IFS=. a b c d x
	case $1 in
	*[!0123456789.]* | *..* | .* | *.) return 1 ;;
	esac
	# shellcheck disable=SC2086
	set -- $1
	[ $# -eq 4 ] || return 1
	for x in "$@"; do
		[ ${#x} -le 3 ] && [ "$x" -le 255 ] || return 1
	done
	a=$1 b=$2 c=$3 d=$4
	ip2int_r=$(((a << 24) | (b << 16) | (c << 8) | d))
}

int2ip() {
	echo "$((($1 >> 24) & 255)).$((($1 >> 16) & 255)).$((($1 >> 8) & 255)).$(($1 & 255))"
}

number() {
	case $1 in
	'' | *[!0123456789]*) return 1 ;;
	esac
	[ ${#1} -le 10 ]
}

[ $# -eq 2 ] || [ $# -eq 4 ] || usage
ip2int "$1" || usage
if [ $# -eq 4 ] && { ! number "$3" || ! number "$4"; }; then
	usage
fi
ip=$ip2int_r
if number "$2" && [ "$2" -le 32 ]; then
	prefix=$2
	mask=$(((0xffffffff << (32 - prefix)) & 0xffffffff))
elif ip2int "$2"; then
	mask=$ip2int_r
	# only contiguous masks have a prefix length
	inv=$((~mask & 0xffffffff))
	[ $(((inv + 1) & inv)) -eq 0 ] || usage
	prefix=0
	m=$mask
	while [ $((m & 0x80000000)) -ne 0 ]; do
		prefix=$((prefix + 1))
		m=$(((m << 1) & 0xffffffff))
	done
else
	usage
fi
network=$((ip & mask))
broadcast=$((network | (~mask & 0xffffffff)))

echo "IP=$(int2ip "$ip")"
echo "NETMASK=$(int2ip "$mask")"
echo "BROADCAST=$(int2ip "$broadcast")"
echo "NETWORK=$(int2ip "$network")"
echo "PREFIX=$prefix"

[ $# -eq 4 ] || exit 0
start=$((network | ($3 & ~mask & 0xffffffff)))
[ "$start" -ge $((network + 1)) ] || start=$((network + 1))
end=$((start + $4))
[ "$end" -le $((broadcast - 1)) ] || end=$((broadcast - 1))
echo "START=$(int2ip "$start")"
echo "END=$(int2ip "$end")"

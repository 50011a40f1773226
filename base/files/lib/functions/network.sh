# shellcheck shell=sh
# Queries of the logical interfaces' status:
#   . /lib/functions/network.sh
#
# Each network_get_* function takes the receiving variable first and the
# interface name second, and fails (emptying the variable) when the
# interface is unknown or lacks the value. The status comes from one
# `network.interface dump` per script run; network_flush_cache forgets it.

. /usr/share/libsarn/brej.sh

_nw_loaded=

# _nw_select <interface>: selects the interface's status table
_nw_select() {
	local ns keys k name pos
	case $1 in
	'' | *[!ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-]*) return 1 ;;
	esac
	json_set_namespace _nw ns
	if [ -z "$_nw_loaded" ]; then
		_nw_loaded=1
		_nw_dump=$(vesk call network.interface dump 2>/dev/null) || _nw_dump=
		json_load "${_nw_dump:-{\}}" 2>/dev/null || json_init
	fi
	json_set_position 1
	if json_select interface 2>/dev/null; then
		json_get_keys keys
		for k in $keys; do
			json_select "$k" 2>/dev/null || continue
			json_get_var name interface
			if [ "$name" = "$1" ]; then
				json_get_position pos
				json_set_namespace "$ns"
				_nw_pos=$pos
				return 0
			fi
			json_select ..
		done
	fi
	json_set_namespace "$ns"
	return 1
}

# _nw_get <variable> <interface> <member>: a scalar member of the status
_nw_get() {
	local ns __nw_v=''
	if _nw_select "$2"; then
		json_set_namespace _nw ns
		json_set_position "$_nw_pos"
		json_get_var __nw_v "$3" 2>/dev/null
		json_set_namespace "$ns"
	fi
	eval "$1=\$__nw_v"
	[ -n "$__nw_v" ]
}

# _nw_list <variable> <interface> <array> <form> [<limit>]: the entries of an
# array of the status joined by blanks; form "value" for arrays of strings,
# "address" or "subnet" (address/mask) for arrays of address tables
_nw_list() {
	local ns __nw_out='' __nw_keys k a m n=0
	if _nw_select "$2"; then
		json_set_namespace _nw ns
		json_set_position "$_nw_pos"
		if json_select "$3" 2>/dev/null; then
			json_get_keys __nw_keys
			for k in $__nw_keys; do
				if [ "$4" = value ]; then
					json_get_var a "$k"
				else
					json_select "$k" 2>/dev/null || continue
					# an assigned prefix holds the interface's own
					# address in it
					[ "$3" = ipv6-prefix-assignment ] &&
						! json_select local-address 2>/dev/null &&
						json_select .. && continue
					json_get_var a address
					json_get_var m mask
					[ "$3" = ipv6-prefix-assignment ] && json_select ..
					json_select ..
					[ "$4" = subnet ] && [ -n "$a" ] && a="$a/$m"
				fi
				[ -n "$a" ] || continue
				__nw_out="${__nw_out:+$__nw_out }$a"
				n=$((n + 1))
				[ -n "${5:-}" ] && [ "$n" -ge "$5" ] && break
			done
		fi
		json_set_namespace "$ns"
	fi
	eval "$1=\$__nw_out"
	[ -n "$__nw_out" ]
}

network_flush_cache() {
	local ns
	json_set_namespace _nw ns
	json_cleanup
	json_set_namespace "$ns"
	_nw_loaded=
}

# the layer-3 device (present while the interface is up)
network_get_device() {
	_nw_get "$1" "$2" l3_device
}

# the device the interface was configured on
network_get_physdev() {
	_nw_get "$1" "$2" device
}

network_get_protocol() {
	_nw_get "$1" "$2" proto
}

network_get_ipaddr() {
	_nw_list "$1" "$2" ipv4-address address 1
}

network_get_ipaddrs() {
	_nw_list "$1" "$2" ipv4-address address
}

# the first IPv4 address with its prefix length
network_get_subnet() {
	_nw_list "$1" "$2" ipv4-address subnet 1
}

network_get_subnets() {
	_nw_list "$1" "$2" ipv4-address subnet
}

# _nw_v6 <variable> <interface> <form> [<limit>]: the IPv6 addresses, those
# of the interface's address list first, then those taken from prefixes
# assigned to it
_nw_v6() {
	local __nw_a __nw_p
	_nw_list __nw_a "$2" ipv6-address "$3" ${4:+"$4"}
	if [ -z "$__nw_a" ] || [ -z "${4:-}" ]; then
		_nw_list __nw_p "$2" ipv6-prefix-assignment "$3" ${4:+"$4"}
		__nw_a="$__nw_a${__nw_a:+${__nw_p:+ }}$__nw_p"
	fi
	eval "$1=\$__nw_a"
	[ -n "$__nw_a" ]
}

network_get_ipaddr6() {
	_nw_v6 "$1" "$2" address 1
}

network_get_ipaddrs6() {
	_nw_v6 "$1" "$2" address
}

network_get_subnet6() {
	_nw_v6 "$1" "$2" subnet 1
}

network_get_subnets6() {
	_nw_v6 "$1" "$2" subnet
}

network_get_prefixes6() {
	_nw_list "$1" "$2" ipv6-prefix subnet
}

# IPv4 and IPv6 addresses
network_get_ipaddrs_all() {
	local __nw_4 __nw_6
	_nw_list __nw_4 "$2" ipv4-address address
	_nw_v6 __nw_6 "$2" address
	eval "$1=\${__nw_4}\${__nw_4:+\${__nw_6:+ }}\$__nw_6"
	[ -n "$__nw_4$__nw_6" ]
}

network_get_dnsserver() {
	_nw_list "$1" "$2" dns-server value
}

network_get_dnssearch() {
	_nw_list "$1" "$2" dns-search value
}

# the next hop of the interface's IPv4 default route
network_get_gateway() {
	local ns __nw_gw='' __nw_keys k t m h
	if _nw_select "$2"; then
		json_set_namespace _nw ns
		json_set_position "$_nw_pos"
		if json_select route 2>/dev/null; then
			json_get_keys __nw_keys
			for k in $__nw_keys; do
				json_select "$k" 2>/dev/null || continue
				json_get_var t target
				json_get_var m mask
				json_get_var h nexthop
				json_select ..
				if [ "$t" = 0.0.0.0 ] && [ "$m" = 0 ] && [ -n "$h" ]; then
					__nw_gw=$h
					break
				fi
			done
		fi
		json_set_namespace "$ns"
	fi
	eval "$1=\$__nw_gw"
	[ -n "$__nw_gw" ]
}

# network_is_up <interface>
network_is_up() {
	local __nw_up
	_nw_get __nw_up "$1" up && [ "$__nw_up" = 1 ]
}

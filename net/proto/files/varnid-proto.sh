# shellcheck shell=sh
# The shell side of a protocol handler. varnid runs
#   /lib/varnid/proto/<proto>.sh '' dump
#   /lib/varnid/proto/<proto>.sh <proto> setup|teardown|renew <interface> '<json>' <device>
# each time as a new process. The handler sources this file, calls
# init_proto "$@", defines proto_<proto>_init_config and the hooks
# proto_<proto>_setup, _teardown and (optionally) _renew, each called with
# the interface and the device, and ends with add_protocol <proto>.
#
# Everything the handler reports is one notify_proto call on
# network.interface: {"action": 0..7, "interface": <interface>, ...}.

. /usr/share/libsarn/brej.sh
. /lib/varnid/utils.sh

proto_config_add_string() { config_add_string "$@"; }
proto_config_add_int() { config_add_int "$@"; }
proto_config_add_boolean() { config_add_boolean "$@"; }
proto_config_add_array() { config_add_array "$@"; }

init_proto() {
	proto="$1"
	cmd="$2"
	interface="$3"
	data="$4"
	ifname="$5"
	no_device=0
	no_proto_task=0
	available=1
	renew_handler=0
	force_link=0
}

_proto_notify() {
	local _p_iface="$1" _p_msg
	json_add_string interface "$_p_iface"
	_p_msg=$(json_dump) || return 1
	vesk call network.interface notify_proto "$_p_msg" >/dev/null
}

# ---- updates ----

# proto_init_update <ifname> <link-up> [<external>]: starts an update; "*"
# stands for the interface's own device.
proto_init_update() {
	local _p_ifname="$1" _p_up="$2" _p_external="$3"
	PROTO_KEEP=0
	PROTO_IPADDR=
	PROTO_IP6ADDR=
	PROTO_ROUTE=
	PROTO_ROUTE6=
	PROTO_PREFIX6=
	PROTO_DNS=
	PROTO_DNS_SEARCH=
	json_init
	json_add_int action 0
	[ -n "$_p_ifname" ] && [ "$_p_ifname" != "*" ] && json_add_string ifname "$_p_ifname"
	json_add_boolean link-up "${_p_up:-0}"
	[ -n "$_p_external" ] && json_add_boolean address-external "$_p_external"
}

proto_set_keep() {
	PROTO_KEEP="$1"
}

proto_add_dns_server() {
	append PROTO_DNS "$1"
}

proto_add_dns_search() {
	append PROTO_DNS_SEARCH "$1"
}

# proto_add_ipv4_address <address> <mask> [<broadcast>] [<peer>]
proto_add_ipv4_address() {
	append PROTO_IPADDR "$1/$2/$3/$4"
}

# proto_add_ipv6_address <address> <mask> [<preferred>] [<valid>] [<offlink>]
proto_add_ipv6_address() {
	append PROTO_IP6ADDR "$1/$2/$3/$4/$5"
}

# proto_add_ipv4_route <target> <mask> [<gateway>] [<source>] [<metric>]
proto_add_ipv4_route() {
	append PROTO_ROUTE "$1/$2/$3/$5//$4"
}

# proto_add_ipv6_route <target> <mask> [<gateway>] [<metric>] [<valid>] [<source>]
proto_add_ipv6_route() {
	append PROTO_ROUTE6 "$1/$2/$3/$4/$5/$6"
}

# proto_add_ipv6_prefix <prefix/length>[,<preferred>[,<valid>[,class=..][,excluded=..]]]
proto_add_ipv6_prefix() {
	append PROTO_PREFIX6 "$1"
}

_proto_push_addresses() {
	local _p_name="$1" _p_list="$2" _p_entry _p_a _p_m _p_b _p_c _p_d IFS=' '
	[ -n "$_p_list" ] || return 0
	json_add_array "$_p_name"
	for _p_entry in $_p_list; do
		IFS=/
		# shellcheck disable=SC2086
		set -- $_p_entry
		IFS=' '
		_p_a="$1" _p_m="$2" _p_b="$3" _p_c="$4" _p_d="${5-}"
		json_add_object ""
		json_add_string ipaddr "$_p_a"
		[ -n "$_p_m" ] && json_add_string mask "$_p_m"
		if [ "$_p_name" = ipaddr ]; then
			[ -n "$_p_b" ] && json_add_string broadcast "$_p_b"
			[ -n "$_p_c" ] && json_add_string ptp "$_p_c"
		else
			[ -n "$_p_b" ] && json_add_int preferred "$_p_b"
			[ -n "$_p_c" ] && json_add_int valid "$_p_c"
			[ -n "$_p_d" ] && json_add_boolean offlink "$_p_d"
		fi
		json_close_object
	done
	json_close_array
}

_proto_push_routes() {
	local _p_name="$1" _p_list="$2" _p_entry IFS=' '
	[ -n "$_p_list" ] || return 0
	json_add_array "$_p_name"
	for _p_entry in $_p_list; do
		IFS=/
		# shellcheck disable=SC2086
		set -- $_p_entry
		IFS=' '
		json_add_object ""
		json_add_string target "$1"
		json_add_string netmask "$2"
		[ -n "$3" ] && json_add_string gateway "$3"
		[ -n "$4" ] && json_add_int metric "$4"
		[ -n "$5" ] && json_add_int valid "$5"
		[ -n "${6-}" ] && json_add_string source "$6"
		json_close_object
	done
	json_close_array
}

_proto_push_prefixes() {
	local _p_entry _p_part _p_rest _p_n IFS=' '
	[ -n "$PROTO_PREFIX6" ] || return 0
	json_add_array ip6prefix
	for _p_entry in $PROTO_PREFIX6; do
		json_add_object ""
		json_add_string address "${_p_entry%%,*}"
		_p_rest=
		case $_p_entry in *,*) _p_rest="${_p_entry#*,}," ;; esac
		_p_n=0
		while [ -n "$_p_rest" ]; do
			_p_part="${_p_rest%%,*}"
			_p_rest="${_p_rest#*,}"
			_p_n=$((_p_n + 1))
			case $_p_part in
			class=*) json_add_string class "${_p_part#class=}" ;;
			excluded=*) json_add_string excluded "${_p_part#excluded=}" ;;
			'' | *[!0-9]*) ;;
			*)
				[ "$_p_n" = 1 ] && json_add_int preferred "$_p_part"
				[ "$_p_n" = 2 ] && json_add_int valid "$_p_part"
				;;
			esac
		done
		json_close_object
	done
	json_close_array
}

_proto_push_strings() {
	local _p_name="$1" _p_list="$2" _p_entry IFS=' '
	[ -n "$_p_list" ] || return 0
	json_add_array "$_p_name"
	for _p_entry in $_p_list; do
		json_add_string "" "$_p_entry"
	done
	json_close_array
}

# proto_add_data / proto_close_data: a table "data" of the update, filled
# with json_add_* in between.
proto_add_data() {
	json_add_object data
}

proto_close_data() {
	json_close_object
}

# proto_send_update <interface>
proto_send_update() {
	local _p_iface="$1"
	_proto_push_addresses ipaddr "$PROTO_IPADDR"
	_proto_push_addresses ip6addr "$PROTO_IP6ADDR"
	_proto_push_routes routes "$PROTO_ROUTE"
	_proto_push_routes routes6 "$PROTO_ROUTE6"
	_proto_push_prefixes
	_proto_push_strings dns "$PROTO_DNS"
	_proto_push_strings dns_search "$PROTO_DNS_SEARCH"
	[ "$PROTO_KEEP" = 1 ] && json_add_boolean keep 1
	_proto_notify "$_p_iface"
}

# ---- the protocol task ----

# proto_export <NAME=value>: environment of the next proto_run_command.
proto_export() {
	append PROTO_EXPORT "$1" "$N"
}

# proto_run_command <interface> <command> [<argument>...]: varnid runs and
# supervises it; each argument stays one argument, no shell sees it.
proto_run_command() {
	local _p_iface="$1" _p_arg _p_line
	shift
	json_init
	json_add_int action 1
	json_add_array command
	for _p_arg in "$@"; do
		json_add_string "" "$_p_arg"
	done
	json_close_array
	if [ -n "${PROTO_EXPORT-}" ]; then
		json_add_array env
		while IFS= read -r _p_line; do
			[ -n "$_p_line" ] && json_add_string "" "$_p_line"
		done <<PROTO_ENV
$PROTO_EXPORT
PROTO_ENV
		json_close_array
	fi
	_proto_notify "$_p_iface"
}

# proto_kill_command <interface> [<signal number>]
proto_kill_command() {
	json_init
	json_add_int action 2
	[ -n "$2" ] && json_add_int signal "$2"
	_proto_notify "$1"
}

# proto_notify_error <interface> <code>...
proto_notify_error() {
	local _p_iface="$1" _p_code
	shift
	json_init
	json_add_int action 3
	json_add_array error
	for _p_code in "$@"; do
		json_add_string "" "$_p_code"
	done
	json_close_array
	_proto_notify "$_p_iface"
}

proto_block_restart() {
	json_init
	json_add_int action 4
	_proto_notify "$1"
}

# proto_set_available <interface> <0|1>
proto_set_available() {
	json_init
	json_add_int action 5
	json_add_boolean available "$2"
	_proto_notify "$1"
}

# proto_add_host_dependency <interface> <host> [<ifname>]
proto_add_host_dependency() {
	json_init
	json_add_int action 6
	[ -n "$2" ] && json_add_string host "$2"
	[ -n "$3" ] && json_add_string ifname "$3"
	_proto_notify "$1"
}

proto_setup_failed() {
	json_init
	json_add_int action 7
	_proto_notify "$1"
}

# ---- running the requested command ----

add_protocol() {
	local _p_name="$1"
	case $cmd in
	dump)
		json_init
		json_add_string name "$_p_name"
		json_add_array config
		"proto_${_p_name}_init_config"
		json_close_array
		json_add_boolean no-device "$no_device"
		json_add_boolean no-proto-task "$no_proto_task"
		json_add_boolean available "$available"
		json_add_boolean renew-handler "$renew_handler"
		json_add_boolean force-link "$force_link"
		json_dump
		;;
	setup | teardown | renew)
		[ "$_p_name" = "$proto" ] || return 0
		case $cmd in
		renew) command -v "proto_${_p_name}_renew" >/dev/null 2>&1 || return 0 ;;
		esac
		json_load "$data" || return 1
		"proto_${_p_name}_${cmd}" "$interface" "$ifname"
		;;
	esac
}

# shellcheck shell=sh
# A recording stand-in of the protocol-handler API: every call becomes a
# line of $T/calls with each argument in brackets; the update's data table
# is built with brej as the real API does and recorded when it is sent.
. /usr/share/libsarn/brej.sh

_rec() {
	local line="$1" a
	shift
	for a in "$@"; do
		line="$line [$a]"
	done
	printf '%s\n' "$line" >> "$T/calls"
}

init_proto() { :; }
add_protocol() { :; }
proto_config_add_string() { _rec config_string "$@"; }
proto_config_add_int() { _rec config_int "$@"; }
proto_config_add_boolean() { _rec config_boolean "$@"; }
proto_config_add_array() { _rec config_array "$@"; }
proto_export() { _rec proto_export "$@"; }
proto_run_command() { _rec proto_run_command "$@"; }
proto_kill_command() { _rec proto_kill_command "$@"; }
proto_init_update() {
	json_init
	_rec proto_init_update "$@"
}
proto_add_dns_server() { _rec proto_add_dns_server "$@"; }
proto_add_dns_search() { _rec proto_add_dns_search "$@"; }
proto_add_ipv6_address() { _rec proto_add_ipv6_address "$@"; }
proto_add_ipv6_prefix() { _rec proto_add_ipv6_prefix "$@"; }
proto_add_ipv6_route() { _rec proto_add_ipv6_route "$@"; }
proto_add_data() { json_add_object data; }
proto_close_data() { json_close_object; }
proto_send_update() { _rec proto_send_update "$1" "$(json_dump)"; }

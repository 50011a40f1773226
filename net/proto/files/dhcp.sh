#!/bin/sh
# The dhcp protocol handler: varnid runs and supervises one udhcpc per
# interface, which reports through /lib/varnid/dhcp.script.

. /lib/varnid/varnid-proto.sh
init_proto "$@"

proto_dhcp_init_config() {
	# read by add_protocol: this handler answers renew requests
	# shellcheck disable=SC2034
	renew_handler=1

	proto_config_add_string 'ipaddr:ipaddr'
	proto_config_add_string 'hostname:hostname'
	proto_config_add_string clientid
	proto_config_add_string vendorid
	proto_config_add_boolean 'broadcast:bool'
	proto_config_add_boolean 'release:bool'
	proto_config_add_string 'reqopts:list(string)'
	proto_config_add_boolean 'defaultreqopts:bool'
	proto_config_add_array 'sendopts:list(string)'
	proto_config_add_boolean 'classlessroute:bool'
	proto_config_add_string zone
}

proto_dhcp_setup() {
	local config="$1" iface="$2"
	local ipaddr hostname clientid vendorid broadcast release reqopts
	local defaultreqopts classlessroute zone keys k v opt

	json_get_vars ipaddr hostname clientid vendorid broadcast release reqopts \
		defaultreqopts classlessroute zone

	# Every value is one argument of its own: no shell sees the configuration.
	set -- udhcpc -p "/var/run/udhcpc-$iface.pid" -s /lib/varnid/dhcp.script -f
	[ "$defaultreqopts" = 0 ] && set -- "$@" -o
	[ "$classlessroute" = 0 ] || set -- "$@" -O staticroutes -O msstaticroutes
	for opt in $reqopts; do
		set -- "$@" -O "$opt"
	done
	if json_get_keys keys sendopts && json_select sendopts; then
		for k in $keys; do
			json_get_var v "$k" && [ -n "$v" ] && set -- "$@" -x "$v"
		done
		json_select ..
	fi
	[ -n "$ipaddr" ] && set -- "$@" -r "$ipaddr"
	[ -n "$hostname" ] && set -- "$@" -x "hostname:$hostname"
	[ -n "$vendorid" ] && set -- "$@" -V "$vendorid"
	if [ -n "$clientid" ]; then
		set -- "$@" -x "0x3d:$clientid"
	fi
	[ "$broadcast" = 1 ] && set -- "$@" -B
	[ "$release" = 1 ] && set -- "$@" -R
	set -- "$@" -i "$iface"

	[ -n "$zone" ] && proto_export "ZONE=$zone"
	proto_run_command "$config" "$@"
}

proto_dhcp_renew() {
	proto_kill_command "$1" "$(kill -l USR1)"
}

proto_dhcp_teardown() {
	proto_kill_command "$1"
}

add_protocol dhcp

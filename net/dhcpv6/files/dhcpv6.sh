#!/bin/sh
# The dhcpv6 protocol handler: varnid supervises one pelkast per interface,
# which reports through /lib/varnid/dhcpv6.script.

. /lib/varnid/varnid-proto.sh
init_proto "$@"

proto_dhcpv6_init_config() {
	# read by init_proto: this handler answers renew requests
	# shellcheck disable=SC2034
	renew_handler=1

	proto_config_add_string 'reqaddress:or("try","force","none")'
	proto_config_add_string 'reqprefix:or("auto","no",range(0,64))'
	proto_config_add_string clientid
	proto_config_add_array 'reqopts:list(uinteger)'
	proto_config_add_boolean defaultreqopts
	proto_config_add_boolean noslaaconly
	proto_config_add_boolean forceprefix
	proto_config_add_boolean norelease
	proto_config_add_boolean noserverunicast
	proto_config_add_boolean noclientfqdn
	proto_config_add_boolean noacceptreconfig
	proto_config_add_string 'ifaceid:ip6addr'
	proto_config_add_string vendorclass
	proto_config_add_string userclass
	proto_config_add_boolean keep_ra_dnslifetime
	proto_config_add_int ra_holdoff
	proto_config_add_array 'sendopts:list(string)'
	proto_config_add_int soltimeout
	# read by the state script
	proto_config_add_string 'ip6prefix:cidr6'
	proto_config_add_string zone
	proto_config_add_string iface_dslite
	proto_config_add_string zone_dslite
	proto_config_add_string iface_map
	proto_config_add_string zone_map
	proto_config_add_string iface_464xlat
	proto_config_add_string zone_464xlat
}

proto_dhcpv6_setup() {
	local config="$1" iface="$2"
	local reqaddress reqprefix clientid defaultreqopts noslaaconly forceprefix
	local norelease noserverunicast noclientfqdn noacceptreconfig ifaceid
	local vendorclass userclass keep_ra_dnslifetime ra_holdoff soltimeout
	local ip6prefix zone iface_dslite zone_dslite iface_map zone_map
	local iface_464xlat zone_464xlat keys k v

	json_get_vars reqaddress reqprefix clientid defaultreqopts noslaaconly \
		forceprefix norelease noserverunicast noclientfqdn noacceptreconfig \
		ifaceid vendorclass userclass keep_ra_dnslifetime ra_holdoff \
		soltimeout ip6prefix zone iface_dslite zone_dslite iface_map \
		zone_map iface_464xlat zone_464xlat

	# every value is one argument of its own: nothing of the configuration
	# passes through a shell
	set -- /usr/sbin/pelkast -s /lib/varnid/dhcpv6.script
	[ -n "$reqaddress" ] && set -- "$@" -N "$reqaddress"
	[ "$reqprefix" = auto ] && reqprefix=0
	[ -n "$reqprefix" ] && [ "$reqprefix" != no ] && set -- "$@" -P "$reqprefix"
	[ -n "$clientid" ] && set -- "$@" -c "$clientid"
	[ "$defaultreqopts" = 0 ] && set -- "$@" -R
	[ "$noslaaconly" = 1 ] && set -- "$@" -S
	[ "$forceprefix" = 1 ] && set -- "$@" -F
	[ "$norelease" = 1 ] && set -- "$@" -k
	[ "$noserverunicast" = 1 ] && set -- "$@" -U
	[ "$noclientfqdn" = 1 ] && set -- "$@" -f
	[ "$noacceptreconfig" = 1 ] && set -- "$@" -a
	[ -n "$ifaceid" ] && set -- "$@" -i "$ifaceid"
	[ -n "$vendorclass" ] && set -- "$@" -V "$vendorclass"
	[ -n "$userclass" ] && set -- "$@" -u "$userclass"
	[ "$keep_ra_dnslifetime" = 1 ] && set -- "$@" -L
	[ -n "$ra_holdoff" ] && set -- "$@" -m "$ra_holdoff"
	if json_get_keys keys reqopts && json_select reqopts; then
		for k in $keys; do
			json_get_var v "$k" && [ -n "$v" ] && set -- "$@" -r "$v"
		done
		json_select ..
	fi
	if json_get_keys keys sendopts && json_select sendopts; then
		for k in $keys; do
			json_get_var v "$k" && [ -n "$v" ] && set -- "$@" -x "$v"
		done
		json_select ..
	fi
	set -- "$@" -t "${soltimeout:-120}" "$iface"

	proto_export "INTERFACE=$config"
	[ -n "$ip6prefix" ] && proto_export "USERPREFIX=$ip6prefix"
	[ -n "$zone" ] && proto_export "ZONE=$zone"
	[ -n "$iface_dslite" ] && proto_export "IFACE_DSLITE=$iface_dslite"
	[ -n "$zone_dslite" ] && proto_export "ZONE_DSLITE=$zone_dslite"
	[ -n "$iface_map" ] && proto_export "IFACE_MAP=$iface_map"
	[ -n "$zone_map" ] && proto_export "ZONE_MAP=$zone_map"
	[ -n "$iface_464xlat" ] && proto_export "IFACE_464XLAT=$iface_464xlat"
	[ -n "$zone_464xlat" ] && proto_export "ZONE_464XLAT=$zone_464xlat"

	proto_run_command "$config" "$@"
}

proto_dhcpv6_renew() {
	proto_kill_command "$1" "$(kill -l USR1)"
}

proto_dhcpv6_teardown() {
	proto_kill_command "$1"
}

add_protocol dhcpv6

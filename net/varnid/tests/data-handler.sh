#!/bin/sh
# A protocol handler for the tests: up at once with fixed addresses and the
# interface data a firewall reads (a zone and a firewall entry).
. /lib/varnid/varnid-proto.sh
init_proto "$@"

proto_testdata_init_config() {
	proto_config_add_string zone
}

proto_testdata_setup() {
	local zone
	json_get_vars zone
	proto_init_update "*" 1
	proto_add_ipv4_address 192.0.2.1 24
	proto_add_ipv6_address 2001:db8:5::1 64
	proto_add_data
	json_add_string zone "$zone"
	json_add_array firewall
	json_add_object ""
	json_add_string type rule
	json_add_string proto udp
	json_add_int dest_port 5353
	json_close_object
	json_close_array
	proto_close_data
	proto_send_update "$1"
}

proto_testdata_teardown() {
	:
}

add_protocol testdata

#!/bin/sh
# dnsmasq's lease script: lease, neighbour and TFTP events become calls of
# the hotplug families on the bus. The host name and MAC come from clients,
# so they reach the message only through the JSON helpers.
# Arguments: action, MAC (or TFTP size), IP address (or TFTP peer), host name
# (or TFTP path).

# shellcheck disable=SC1090,SC2240
[ -f "$USER_DHCPSCRIPT" ] && . "$USER_DHCPSCRIPT" "$@"

. /usr/share/libsarn/brej.sh

json_init
json_add_array env
hotplugobj=""

case "$1" in
add)
	json_add_string "" "MACADDR=$2"
	json_add_string "" "IPADDR=$3"
	json_add_string "" "ACTION=add"
	json_add_string "" "HOSTNAME=$4"
	hotplugobj="dhcp"
	;;
del)
	json_add_string "" "MACADDR=$2"
	json_add_string "" "IPADDR=$3"
	json_add_string "" "ACTION=remove"
	json_add_string "" "HOSTNAME=$4"
	hotplugobj="dhcp"
	;;
old)
	json_add_string "" "MACADDR=$2"
	json_add_string "" "IPADDR=$3"
	json_add_string "" "ACTION=update"
	json_add_string "" "HOSTNAME=$4"
	hotplugobj="dhcp"
	;;
arp-add)
	json_add_string "" "MACADDR=$2"
	json_add_string "" "IPADDR=$3"
	json_add_string "" "ACTION=add"
	hotplugobj="neigh"
	;;
arp-del)
	json_add_string "" "MACADDR=$2"
	json_add_string "" "IPADDR=$3"
	json_add_string "" "ACTION=remove"
	hotplugobj="neigh"
	;;
tftp)
	json_add_string "" "ACTION=add"
	json_add_string "" "TFTP_SIZE=$2"
	json_add_string "" "TFTP_ADDR=$3"
	json_add_string "" "TFTP_PATH=$4"
	hotplugobj="tftp"
	;;
esac

json_close_array

[ -n "$hotplugobj" ] && vesk call "hotplug.$hotplugobj" call "$(json_dump)"
exit 0

#!/usr/bin/env bats
# The shipped files around dnsmasq as the image holds them.

@test "the bogus host name and special-use domain files hold exactly their lines" {
	cd "$IMAGE_ROOT/usr/share/dnsmasq"
	[ "$(cat dhcpbogushostname.conf)" = "dhcp-name-match=set:dhcp_bogus_hostname,localhost
dhcp-name-match=set:dhcp_bogus_hostname,wpad" ]
	[ "$(cat rfc6761.conf)" = "server=/bind/
server=/invalid/
server=/local/
server=/localhost/
server=/onion/
server=/test/" ]
}

@test "/etc/dnsmasq.conf holds only comments" {
	! grep -v '^#' "$IMAGE_ROOT/etc/dnsmasq.conf"
}

@test "the bus ACL lets dnsmasq publish its object and call the dhcp and neigh hotplug families" {
	f="$IMAGE_ROOT/usr/share/acl.d/dnsmasq_acl.json"
	[ "$(jq -c . "$f")" = '{"user":"dnsmasq","publish":["dnsmasq"],"access":{"hotplug.dhcp":{"methods":["call"]},"hotplug.neigh":{"methods":["call"]}}}' ]
}

@test "the lease script's hotplug families exist, empty; the init script starts at 19" {
	for d in dhcp neigh tftp; do
		[ -d "$IMAGE_ROOT/etc/hotplug.d/$d" ]
		[ -z "$(ls -A "$IMAGE_ROOT/etc/hotplug.d/$d")" ]
	done
	[ "$(readlink "$IMAGE_ROOT/etc/rc.d/S19dnsmasq")" = ../init.d/dnsmasq ]
	[ -x "$IMAGE_ROOT/usr/lib/dnsmasq/dhcp-script.sh" ]
	[ -x "$IMAGE_ROOT/etc/hotplug.d/ntp/25-dnsmasqsec" ]
}

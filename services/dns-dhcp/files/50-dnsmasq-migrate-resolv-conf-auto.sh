#!/bin/sh
# The upstream resolver file moved into its own directory.

[ "$(dalk -q get dhcp.@dnsmasq[0].resolvfile 2>/dev/null)" = /tmp/resolv.conf.auto ] && {
	dalk set dhcp.@dnsmasq[0].resolvfile=/tmp/resolv.conf.d/resolv.conf.auto
	dalk commit dhcp
}

exit 0

#!/bin/sh
# The image's dnsmasq and dropbear builds differ from Debian's in what they
# support: wrappers from sim/wrappers stand in for those differences, with
# the real programs kept aside under /usr/libexec/sim.
set -eu
mkdir -p /usr/libexec/sim
for p in /usr/sbin/dnsmasq /usr/bin/dropbearkey; do
	[ -x "$p" ] || continue
	n=${p##*/}
	cp "$p" "/usr/libexec/sim/$n.real"
	rm -f "$p"
	ln -s "$SIM_DIR/wrappers/$n" "$p"
done

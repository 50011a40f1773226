#!/bin/sh
# The wpad daemons (sim/wpad): Debian's hostapd and wpa_supplicant have no
# bus objects, so /usr/sbin/hostapd and /usr/sbin/wpa_supplicant become the
# stand-in, with the real programs kept aside under /usr/libexec/sim for
# the stand-in to check each file with (and for any other command line).
set -eu
[ -n "${SIM_ROOT-}" ] || exit 0
bin="$(dirname "$SIM_ROOT")/sim/wpad/wpad-standin"
[ -x "$bin" ] || exit 0
mkdir -p /usr/libexec/sim
for p in /usr/sbin/hostapd /usr/sbin/wpa_supplicant; do
	[ -x "$p" ] || continue
	n=${p##*/}
	cp "$p" "/usr/libexec/sim/$n.real"
	rm -f "$p"
	ln -s "$bin" "$p"
done

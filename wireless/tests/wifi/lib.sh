# shellcheck shell=sh
# Helpers of the scripts that run inside a booted device.

. "$SIM_DIR/lib/checks.sh"

# drain: returns once every hotplug and button job queued before it has
# run: the service manager runs them one at a time, in order, so a button
# script queued last has seen them all end.
mkdir -p /etc/rc.button
# shellcheck disable=SC2016 # the button script's own variable
printf '#!/bin/sh\n[ "$ACTION" = pressed ] && touch /tmp/drained\nexit 0\n' > /etc/rc.button/drain
drain() {
	rm -f /tmp/drained
	sim-uevent ACTION=pressed SUBSYSTEM=button BUTTON=drain
	wait_for 60 test -e /tmp/drained || echo "hotplug queue did not drain"
}

# wrap <program>: every run of the program appends its arguments to
# /tmp/<program>.calls, one line each
wrap() {
	local p
	p=$(command -v "$1")
	mv "$p" "$p.real"
	printf '#!/bin/sh\nprintf "%%s\\n" "$*" >> /tmp/%s.calls\nexec %s.real "$@"\n' "$1" "$p" > "$p"
	chmod 0755 "$p"
}

# calls <program> <extended regular expression>: the recorded runs that
# match, and a fresh record
calls() {
	grep -E "$2" "/tmp/$1.calls" 2>/dev/null
	rm -f "/tmp/$1.calls"
}

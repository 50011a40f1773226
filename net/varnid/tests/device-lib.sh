# shellcheck shell=sh
# Inside a device: start the bus and varnid with a test configuration, and
# wait for things with bounded polling.

CFG=/tmp/varnid-test/config
HP_LOG=/tmp/varnid-test/hotplug.log

# wait_for <seconds> <command...>: polls every 0.2 s.
wait_for() {
	local n=$(($1 * 5))
	shift
	while [ "$n" -gt 0 ]; do
		"$@" >/dev/null 2>&1 && return 0
		sleep 0.2
		n=$((n - 1))
	done
	echo "timed out: $*" >&2
	return 1
}

start_network() {
	mkdir -p "$CFG"
	: >"$HP_LOG"
	# A recording hotplug handler in place of /sbin/hotplug-call.
	cat >/tmp/varnid-test/hotplug <<'HP'
#!/bin/sh
echo "$1 ACTION=$ACTION INTERFACE=$INTERFACE DEVICE=$DEVICE A=${IFUPDATE_ADDRESSES-} R=${IFUPDATE_ROUTES-} P=${IFUPDATE_PREFIXES-} D=${IFUPDATE_DATA-}" >>/tmp/varnid-test/hotplug.log
HP
	chmod +x /tmp/varnid-test/hotplug
	veskd >/tmp/varnid-test/veskd.log 2>&1 &
	wait_for 10 test -S /var/run/vesk/vesk.sock
	# Subscribers that must see every notification.
	if [ -n "${NOTIFY_LOG-}" ]; then
		"$SUBSCRIBE" network.interface >"$NOTIFY_LOG" 2>&1 &
	fi
	varnid -S -l 7 -c "$CFG" -h /tmp/varnid-test/hotplug >/tmp/varnid-test/varnid.log 2>&1 &
	wait_for 20 vesk call network.interface dump
	[ -z "${NOTIFY_LOG-}" ] || wait_for 20 grep -q subscribed "$NOTIFY_LOG"
}

iface_up() {
	vesk call "network.interface.$1" status | jsonfilter -e '@.up' | grep -qx true
}

# dnsmasq on the WAN host: start_dhcp_server <router> <dns> <lease time>
start_dhcp_server() {
	sim-host wan /usr/sbin/ip addr replace 198.51.100.1/24 dev eth0
	sim-host wan /usr/sbin/ip addr replace 198.51.100.2/24 dev eth0
	sim-host wan /usr/sbin/dnsmasq --no-daemon --port=0 --user=root --group=root \
		--interface=eth0 --bind-interfaces --dhcp-authoritative \
		--dhcp-range=198.51.100.100,198.51.100.150,255.255.255.0,"$3" \
		--dhcp-option=option:router,"$1" --dhcp-option=option:dns-server,"$2" \
		--dhcp-option=option:domain-name,example.org \
		--dhcp-leasefile="$TD/leases" --pid-file="$TD/dnsmasq.pid" \
		--conf-file=/dev/null >"$TD/dnsmasq.log" 2>&1 &
	DNSMASQ_PID=$!
	sleep 0.5
}

stop_dhcp_server() {
	kill "$DNSMASQ_PID" 2>/dev/null
	wait "$DNSMASQ_PID" 2>/dev/null
}

show_logs() {
	echo "--- varnid log"
	cat /tmp/varnid-test/varnid.log
	echo "--- hotplug log"
	cat "$HP_LOG"
}

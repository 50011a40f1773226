#!/usr/bin/env bats
# Kernel uevents through the rules of /etc/hotplug.json: the wireless and
# network families run their hotplug scripts through /sbin/hotplug-call.

setup_file() {
	[ "$(id -u)" = 0 ] || skip "needs root"
	ROOT=$(mktemp -d "$BUILD_DIR/tevad-uevent.XXXXXX")
	export ROOT
	cp -a "$IMAGE_ROOT/." "$ROOT/"
	rm -f "$ROOT"/etc/rc.d/*
	printf '::sysinit:/etc/init.d/rcS S boot\n' > "$ROOT/etc/inittab"
	install -m 0644 "$BATS_TEST_DIRNAME/fixture/lib.sh" -D "$ROOT/usr/share/tevad-test/lib.sh"
	local fam
	for fam in ieee80211 net; do
		mkdir -p "$ROOT/etc/hotplug.d/$fam"
		# shellcheck disable=SC2016
		printf 'echo "%s $ACTION $DEVPATH ${DEVICENAME:-} %s" >> /tmp/uevent.log\n' "$fam" 10 \
			> "$ROOT/etc/hotplug.d/$fam/10-first"
		# shellcheck disable=SC2016
		printf 'echo "%s $ACTION $DEVPATH ${DEVICENAME:-} %s" >> /tmp/uevent.log\n' "$fam" 20 \
			> "$ROOT/etc/hotplug.d/$fam/20-second"
	done
}

teardown_file() {
	[ -n "${ROOT:-}" ] && rm -rf "$ROOT"
}

@test "uevents: ieee80211 and net events run their family's scripts in name order with the event's variables" {
	run "$SOURCE_DIR/sim/device" --root "$ROOT" boot -- /bin/sh -c '
		. /usr/share/tevad-test/lib.sh
		sim-uevent ACTION=add SUBSYSTEM=ieee80211 DEVPATH=/devices/platform/ahb/18100000.wmac/ieee80211/phy0
		wait_until "[ \$(lines /tmp/uevent.log) -ge 2 ]"
		sim-uevent ACTION=remove SUBSYSTEM=net DEVPATH=/devices/virtual/net/wlan0 DEVICENAME=wlan0
		wait_until "[ \$(lines /tmp/uevent.log) -ge 4 ]"
		sim-uevent ACTION=add SUBSYSTEM=usb DEVPATH=/devices/usb1
		sleep 1
		cat /tmp/uevent.log'
	echo "$output"
	[ "$status" -eq 0 ]
	[ "$output" = "ieee80211 add /devices/platform/ahb/18100000.wmac/ieee80211/phy0  10
ieee80211 add /devices/platform/ahb/18100000.wmac/ieee80211/phy0  20
net remove /devices/virtual/net/wlan0 wlan0 10
net remove /devices/virtual/net/wlan0 wlan0 20" ]
}

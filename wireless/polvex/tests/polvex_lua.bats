#!/usr/bin/env bats
# The Lua module under lua5.1 with busted inside a device, against the
# simulated radios and the fixtures of the scan and station tests.

setup() {
	: "${IMAGE_ROOT:?staged image required}" "${SOURCE_DIR:?}" "${BUILD_DIR:?}"
	T=$(mktemp -d "$BUILD_DIR/polvex-lua.XXXXXX")
	F=$SOURCE_DIR/wireless/polvex/tests/fixtures
}

teardown() {
	rm -rf "$T"
}

@test "busted: every function of polvex.nl80211 with its values and failure forms" {
	cat > "$T/script.sh" <<SCRIPT
lib=$BUILD_DIR/sim/radio/libradiosim.so
pre=\$(ldd "\$lib" | awk '\$1 ~ /^lib(asan|ubsan)\\.so/ { printf "%s:", \$3 }')\$lib
iw phy phy0 interface add wlan0 type __ap
iw dev wlan0 set channel 6 HT20
iw phy phy0 interface add wlan1 type ibss
cp "$F/hostapd-phy0-crypto.conf" /var/run/hostapd-phy0.conf
sed -i 's/^bssid=.*//; s/^ssid=Vantrel$/ssid=Vantrel\nbssid=00:03:7f:12:34:56/' /var/run/hostapd-phy0.conf
mkdir -p /tmp/sim-radio
cp "$F/bss" /tmp/sim-radio/bss
printf 'wlan0 02:00:00:00:00:01 -55 540 120\nwlan0 02:00:00:00:00:02 -70 10 3000\n' > /tmp/sim-radio/stations
ip tuntap add wlan5 mode tap
echo 'wlan5 Corner 02:00:00:00:05:01 6' > /tmp/sim-radio/wext
sed -n 's/^wlan0 \(.*:0[1-3] .*\)/wlan5 \1/p' "$F/bss" >> /tmp/sim-radio/bss
cd "$T"
LD_PRELOAD="\$pre" ASAN_OPTIONS=detect_leaks=0 busted --lua=lua5.1 --pattern=_test \
	--output=plainTerminal "$SOURCE_DIR/wireless/polvex/tests/lua"
SCRIPT
	run "$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" run -- /bin/sh "$T/script.sh"
	echo "$output"
	[ "$status" -eq 0 ]
}

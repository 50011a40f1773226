#!/usr/bin/env bats
# Stations, encryption and scans inside a device against the simulated
# radios (stations and networks from their state files) and a stand-in
# supplicant control socket, with Debian's iw asked about the same radio.

setup() {
	: "${IMAGE_ROOT:?staged image required}" "${SOURCE_DIR:?}" "${BUILD_DIR:?}"
	T=$(mktemp -d "$BUILD_DIR/polvex-scan.XXXXXX")
	G=$SOURCE_DIR/wireless/polvex/tests/golden
	F=$SOURCE_DIR/wireless/polvex/tests/fixtures
}

teardown() {
	rm -rf "$T"
}

# Runs a script in a fresh device with the board's radio; `pv` is polvex
# and `c` the library call tool, both with the radio stand-in preloaded.
dev_sh() {
	cat > "$T/script.sh" <<SCRIPT
lib=$BUILD_DIR/sim/radio/libradiosim.so
pre=\$(ldd "\$lib" | awk '\$1 ~ /^lib(asan|ubsan)\\.so/ { printf "%s:", \$3 }')\$lib
pv() { LD_PRELOAD="\$pre" ASAN_OPTIONS=detect_leaks=0 polvex "\$@"; }
c() { LD_PRELOAD="\$pre" ASAN_OPTIONS=detect_leaks=0 $BUILD_DIR/wireless/polvex/tests/polvex-test-call "\$@"; }
mkdir -p /tmp/sim-radio
cd "$T"
$1
SCRIPT
	"$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" run -- /bin/sh "$T/script.sh"
}

@test "scan: every network kind of the fixture, as iw decodes the same results" {
	run dev_sh "
		iw phy phy0 interface add wlan0 type __ap
		cp '$F/bss' /tmp/sim-radio/bss
		pv wlan0 scan > scan; pv wlan0 sXYZ > scan2
		iw dev wlan0 scan dump > iw-scan"
	echo "$output"
	[ "$status" -eq 0 ]
	diff -u "$G/wlan0-scan" "$T/scan"
	diff -u "$G/wlan0-scan" "$T/scan2"
	# the same networks, addresses, SSIDs and signals in iw's decoding
	[ "$(grep -c '^BSS ' "$T/iw-scan")" -eq "$(grep -c '^Cell ' "$T/scan")" ]
	grep '^BSS ' "$T/iw-scan" | cut -c5-21 | tr a-f A-F > "$T/iw-macs"
	sed -n 's/^Cell .. - Address: //p' "$T/scan" | diff -u "$T/iw-macs" -
	sed -n 's/^	\(SSID\|MESH ID\): \(..*\)/"\2"/p' "$T/iw-scan" > "$T/iw-ssids"
	sed -n 's/^ *ESSID: \("..*"\)/\1/p' "$T/scan" | diff -u "$T/iw-ssids" -
	sed -n 's/^	signal: \(-[0-9]*\)\..*/\1/p' "$T/iw-scan" > "$T/iw-signal"
	sed -n 's/^ *Signal: \(-[0-9]*\) dBm.*/\1/p' "$T/scan" | diff -u "$T/iw-signal" -
	grep -q '^		 \* secondary channel offset: above$' "$T/iw-scan"
	grep -q 'Secondary Channel Offset: above$' "$T/scan"
	[ "$(grep -c 'Authentication suites: PSK SAE$' "$T/iw-scan")" -eq 1 ]
	grep -q 'mixed WPA2/WPA3 PSK/SAE (CCMP)$' "$T/scan"
	[ "$(grep -c 'Authentication suites: IEEE 802.1X$' "$T/iw-scan")" -eq 1 ]
	grep -q 'WPA2 802.1X (CCMP)$' "$T/scan"
	grep -q '^	WPA:	 \* Version: 1$' "$T/iw-scan"
	grep -q 'mixed WPA/WPA2 PSK (TKIP, CCMP)$' "$T/scan"
}

@test "scan: the list stops where the caller's buffer does (384 of 385 results); no results" {
	run dev_sh "
		iw phy phy0 interface add wlan0 type __ap
		i=0; while [ \$i -lt 385 ]; do
			printf 'wlan0 02:00:00:00:%02x:%02x 2412 -5000 0401 0003%06x\n' \$((i / 256)) \$((i % 256)) \$i
			i=\$((i + 1))
		done > /tmp/sim-radio/bss
		pv wlan0 scan > scan385; iw dev wlan0 scan dump > iw385
		head -384 /tmp/sim-radio/bss > b; mv b /tmp/sim-radio/bss; pv wlan0 scan > scan384
		: > /tmp/sim-radio/bss; pv wlan0 scan > none
		pv wlan9 scan; echo \"wlan9 \$?\""
	echo "$output"
	[ "$status" -eq 0 ]
	[ "$(grep -c '^BSS ' "$T/iw385")" -eq 385 ]
	[ "$(grep -c '^Cell ' "$T/scan385")" -eq 384 ]
	[ "$(grep -c '^Cell ' "$T/scan384")" -eq 384 ]
	grep -q '^Cell 384 - Address: 02:00:00:00:01:7F$' "$T/scan385"
	[ "$(cat "$T/none")" = "No scan results" ]
	[ "${lines[0]}" = "No such wireless device: wlan9" ]
}

@test "scan through the supplicant: busy answer and events skipped, escapes and flags" {
	run dev_sh "
		iw phy phy0 interface add wlan0 type managed
		$BUILD_DIR/wireless/polvex/tests/polvex-test-supplicant wlan0 '$F/supplicant-status' '$F/supplicant-scan' > ready &
		while ! grep -q ready ready; do sleep 0.1; done
		pv wlan0 scan > scan; pv wlan0 info > info
		ls /var/run | grep -c polvex- || true"
	echo "$output"
	[ "$status" -eq 0 ]
	diff -u "$G/wlan0-supplicant-scan" "$T/scan"
	grep -q 'Encryption: WPA2 PSK (CCMP)$' "$T/info"
	[ "${lines[-1]}" = 0 ]   # the local socket names are gone
}

@test "stations: the interface and its WDS stations, noise, and the 146-entry bound" {
	run dev_sh "
		iw phy phy0 interface add wlan0 type __ap
		iw phy phy0 interface add wlan0.sta1 type __ap
		iw phy phy0 interface add wlan0-1 type __ap
		printf 'wlan0 02:00:00:00:00:01 -55 540 120\nwlan0.sta1 02:00:00:00:00:02 -70 10 3000\nwlan0-1 02:00:00:00:00:03 -60 65 10\n' > /tmp/sim-radio/stations
		pv wlan0 assoclist > assoc; iw dev wlan0 station dump > iw-sta
		pv wlan0-1 assoclist > assoc1
		i=0; while [ \$i -lt 147 ]; do
			printf 'wlan0 02:00:00:00:%02x:%02x -50 10 0\n' \$((i / 256)) \$((i % 256))
			i=\$((i + 1))
		done > /tmp/sim-radio/stations
		pv wlan0 assoclist > assoc147; iw dev wlan0 station dump > iw147
		: > /tmp/sim-radio/stations; pv wlan0 assoclist > none"
	echo "$output"
	[ "$status" -eq 0 ]
	# the station interfaces come in directory order: compare whole blocks, sorted
	blocks() { awk 'BEGIN { RS = "" } { gsub("\n", "|"); print }' "$1" | sort; }
	[ "$(blocks "$G/wlan0-assoclist")" = "$(blocks "$T/assoc")" ]
	[ "$(wc -l < "$T/assoc")" -eq 10 ]
	grep -q '^Station 02:00:00:00:00:01 (on wlan0)$' "$T/iw-sta"
	grep -q '^	signal:  	-55 dBm$' "$T/iw-sta"
	grep -q '^	tx bitrate:	54.0 MBit/s$' "$T/iw-sta"
	grep -q '^	inactive time:	120 ms$' "$T/iw-sta"
	[ "$(grep -c ' ms ago$' "$T/assoc1")" -eq 1 ]
	grep -q '^02:00:00:00:00:03 ' "$T/assoc1"
	[ "$(grep -c '^Station ' "$T/iw147")" -eq 147 ]
	[ "$(grep -c ' ms ago$' "$T/assoc147")" -eq 146 ]
	[ "$(cat "$T/none")" = "No station connected" ]
}

@test "encryption of a served network from the generated hostapd file, and of a joined one" {
	run dev_sh "
		iw phy phy0 interface add wlan0 type __ap
		iw phy phy0 interface add wlan0-1 type __ap
		iw phy phy0 interface add wlan0-2 type __ap
		iw phy phy0 interface add wlan0-3 type __ap
		cp '$F/hostapd-phy0-crypto.conf' /var/run/hostapd-phy0.conf
		for i in wlan0 wlan0-1 wlan0-2 wlan0-3; do pv \$i info | sed -n \"s/^ *Encryption: /\$i /p\"; done
		iw phy phy0 interface add wlan1 type ibss
		pv wlan1 info | sed -n 's/^ *Encryption: /wlan1 /p'"
	echo "$output"
	[ "$status" -eq 0 ]
	[ "${lines[0]}" = "wlan0 WPA2 PSK (CCMP)" ]
	[ "${lines[1]}" = "wlan0-1 none" ]
	[ "${lines[2]}" = "wlan0-2 mixed WPA2/WPA3 PSK/SAE (CCMP)" ]
	[ "${lines[3]}" = "wlan0-3 WEP Open/Shared (WEP-104)" ]
	[ "${lines[4]}" = "wlan1 none" ]
}

@test "scan of a radio without interfaces: a temporary station interface, gone afterwards" {
	run dev_sh "
		cp '$SOURCE_DIR/wireless/polvex/tests/fixtures/wireless' /etc/config/wireless
		cp '$F/bss' /tmp/sim-radio/bss
		sed -i 's/^wlan0 /tmp.radio0 /' /tmp/sim-radio/bss
		pv radio0 scan > scan
		ip -o link show | grep -c 'tmp\\.' || true
		iw dev | grep -c Interface || true"
	echo "$output"
	[ "$status" -eq 0 ]
	diff -u "$G/wlan0-scan" "$T/scan"
	[ "${lines[0]}" = 0 ]
	[ "${lines[1]}" = 0 ]
}

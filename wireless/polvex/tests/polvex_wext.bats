#!/usr/bin/env bats
# The wireless-extensions backend inside a device: a tap interface the
# radio stand-in answers the ioctls for, decoded independently by Debian's
# iwconfig and iwlist.

setup() {
	: "${IMAGE_ROOT:?staged image required}" "${SOURCE_DIR:?}" "${BUILD_DIR:?}"
	T=$(mktemp -d "$BUILD_DIR/polvex-wext.XXXXXX")
	G=$SOURCE_DIR/wireless/polvex/tests/golden
	F=$SOURCE_DIR/wireless/polvex/tests/fixtures
}

teardown() {
	rm -rf "$T"
}

dev_sh() {
	cat > "$T/script.sh" <<SCRIPT
lib=$BUILD_DIR/sim/radio/libradiosim.so
pre=\$(ldd "\$lib" | awk '\$1 ~ /^lib(asan|ubsan)\\.so/ { printf "%s:", \$3 }')\$lib
pv() { LD_PRELOAD="\$pre" ASAN_OPTIONS=detect_leaks=0 polvex "\$@"; }
pre() { LD_PRELOAD="\$pre" ASAN_OPTIONS=detect_leaks=0 "\$@"; }
ip tuntap add wlan5 mode tap
mkdir -p /tmp/sim-radio
sed 's/^wlan0/wlan5/' "$F/bss" > /tmp/sim-radio/bss
cd "$T"
$1
SCRIPT
	"$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" run -- /bin/sh "$T/script.sh"
}

@test "wext: info block and scan, as iwconfig and iwlist decode the same ioctls" {
	run dev_sh "
		echo 'wlan5 Corner 02:00:00:00:05:01 6' > /tmp/sim-radio/wext
		pv wlan5 info > info; pv wlan5 scan > scan
		pre iwconfig wlan5 > iwconfig; pre iwlist wlan5 scan > iwlist
		pv wlan5 txpowerlist > txpower; pv wlan5 freqlist > freq
		echo 'wlan5 Corner 02:00:00:00:05:01 2437 relative' > /tmp/sim-radio/wext
		pv wlan5 info > info2; pv wlan5 txpowerlist > txpower2
		pv wext phyname radio0; pre iwlist wlan5 txpower > iwlist-power
		pv wlan5 assoclist; pv wlan5 countrylist; pv wlan5 htmodelist"
	echo "$output"
	[ "$status" -eq 0 ]
	diff -u "$G/wlan5-wext-info" "$T/info"
	diff -u "$G/wlan5-wext-scan" "$T/scan"
	# a frequency instead of the channel number: the same channel through the range
	diff -u "$G/wlan5-wext-info" "$T/info2"
	grep -q 'ESSID:"Corner"' "$T/iwconfig"
	grep -q 'Frequency:2.437 GHz  Access Point: 02:00:00:00:05:01' "$T/iwconfig"
	grep -q 'Link Quality=50/70  Signal level=-60 dBm  Noise level=-95 dBm' "$T/iwconfig"
	grep -q 'Bit Rate:54 Mb/s   Tx-Power:20 dBm' "$T/iwconfig"
	# the same cells, addresses, SSIDs, channels and qualities in iwlist's decoding
	[ "$(grep -c ' Cell ' "$T/iwlist")" -eq "$(grep -c '^Cell ' "$T/scan")" ]
	sed -n 's/.*Cell .. - Address: //p' "$T/iwlist" > "$T/a"; sed -n 's/^Cell .. - Address: //p' "$T/scan" | diff -u "$T/a" -
	sed -n 's/.*(Channel \([0-9]*\))$/\1/p' "$T/iwlist" > "$T/a"; sed -n 's/^ *Mode: .*Channel: \([0-9]*\)$/\1/p' "$T/scan" | diff -u "$T/a" -
	sed -n 's/.*Quality=\([0-9]*\/[0-9]*\)  Signal level=\(-[0-9]*\) dBm.*/\2 \1/p' "$T/iwlist" > "$T/a"
	sed -n 's/.*Signal: \(-[0-9]*\) dBm  Quality: \(.*\)$/\1 \2/p' "$T/scan" | diff -u "$T/a" -
	[ "$(grep -c 'Encryption key:on' "$T/iwlist")" -eq 9 ]
	[ "$(head -1 "$T/txpower")" = "   5 dBm (   3 mW)" ]
	[ "$(tail -1 "$T/txpower")" = "* 20 dBm ( 100 mW)" ]
	[ "$(cat "$T/txpower2")" = "No TX power information available" ]
	[ "$(wc -l < "$T/freq")" -eq 21 ]
	[ "$(head -1 "$T/freq")" = "  2.412 GHz (Channel 1)" ]
	grep -q '^\* 2.437 GHz (Channel 6)$' "$T/freq"
	[ "${lines[0]}" = "Not supported" ]
	[ "${lines[1]}" = "No information available" ]
	[ "${lines[2]}" = "No country code information available" ]
	[ "${lines[3]}" = "No HT mode information available" ]
}

@test "wext: a scan larger than the first buffer grows it; 384 of 385 results are kept" {
	run dev_sh "
		echo 'wlan5 Corner 02:00:00:00:05:01 6' > /tmp/sim-radio/wext
		i=0; while [ \$i -lt 385 ]; do
			printf 'wlan5 02:00:00:00:%02x:%02x 2412 -5000 0401 0003%06x\n' \$((i / 256)) \$((i % 256)) \$i
			i=\$((i + 1))
		done > /tmp/sim-radio/bss
		pv wlan5 scan > scan; pre iwlist wlan5 scan > iwlist
		: > /tmp/sim-radio/bss; pv wlan5 scan > none"
	echo "$output"
	[ "$status" -eq 0 ]
	[ "$(grep -c ' Cell ' "$T/iwlist")" -eq 385 ]
	[ "$(grep -c '^Cell ' "$T/scan")" -eq 384 ]
	[ "$(cat "$T/none")" = "No scan results" ]
}

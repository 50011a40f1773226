#!/usr/bin/env bats
# The hostapd file and its side files for a table of wireless packages,
# byte for byte, and Debian's hostapd reading every one of them.

load helper

setup() {
	common_setup
}

teardown() {
	common_teardown
}

@test "golden files: each case gives exactly its hostapd file and side files" {
	for c in "$TESTS"/cases/*/; do
		c=${c%/}
		name=${c##*/}
		run generate "$c" "$T/out/$name"
		[ "$status" -eq 0 ] || { echo "$name: $output"; false; }
		for f in "$c"/expected/*; do
			diff -u "$f" "$T/out/$name/${f##*/}" || { echo "case $name"; false; }
		done
		# nothing beyond the expected files
		[ "$(ls "$T/out/$name" | grep -vx refused)" = "$(ls "$c/expected")" ] || { ls "$T/out/$name"; false; }
	done
}

@test "Debian's hostapd reads every generated file without refusing a line" {
	for c in "$TESTS"/cases/*/; do
		c=${c%/}
		generate "$c" "$T/out/${c##*/}" >/dev/null
		[ ! -s "$T/out/${c##*/}/refused" ] || { echo "${c##*/}:"; cat "$T/out/${c##*/}/refused"; false; }
	done
}

@test "Debian's hostapd takes the station key file: each station line is read" {
	generate "$TESTS/cases/ft-psk-stations" "$T/out" >/dev/null
	psk="$T/out/hostapd-wlan0.psk"
	[ "$(wc -l < "$psk")" = 2 ]
	printf 'driver=none\ninterface=wlan0\nssid=t\nwpa=2\nwpa_key_mgmt=WPA-PSK\nwpa_pairwise=CCMP\nwpa_passphrase=roaming-passphrase\nwpa_psk_file=%s\n' \
		"$psk" > "$T/check.conf"
	# a line hostapd cannot read makes the access point fail: the check sees it
	printf 'xx:zz key\n' > "$T/bad.psk"
	sed "s|^wpa_psk_file=.*|wpa_psk_file=$T/bad.psk|" "$T/check.conf" > "$T/bad.conf"
	run dev sh -c "iw phy phy0 interface add wlan0 type __ap &&
		timeout 5 /usr/sbin/hostapd -d $T/check.conf | grep -E 'AP-ENABLED|Invalid'; echo --;
		timeout 5 /usr/sbin/hostapd -d $T/bad.conf | grep -E 'AP-ENABLED|Invalid'"
	[ "$output" = "wlan0: AP-ENABLED 
--
Invalid MAC address 'xx:zz' on line 1 in '$T/bad.psk'" ]
}

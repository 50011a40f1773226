#!/usr/bin/env bats
# Values that would change the shape of a generated file, keys hostapd
# would refuse, and names that reach paths: each fails only what it
# belongs to, and never shows a secret.

load helper

setup() {
	common_setup
}

teardown() {
	common_teardown
}

# case <name> <radio config> <interface config>...: a case directory with
# one access point per interface config, named wlan0, wlan0-1, ...
mkcase() {
	local name="$1" radio="$2" ifaces="" i=0 cfg
	shift 2
	for cfg in "$@"; do
		ifaces="$ifaces${ifaces:+,}\"ap$i\":{\"config\":{\"mode\":\"ap\",\"macaddr\":\"02:00:00:00:01:0$i\",$cfg}}"
		i=$((i + 1))
	done
	mkdir -p "$T/cases/$name"
	printf '{"config":{"channel":"1","hwmode":"11g","htmode":"HT20"%s},"interfaces":{%s}}\n' \
		"$radio" "$ifaces" > "$T/cases/$name/setup.json"
	echo "$T/cases/$name"
}

@test "bad keys and line breaks fail only their access point; no key in the output" {
	hexlike=0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdeg
	long=$(printf 'x%.0s' $(seq 1 70))
	# name|encryption and options of the failing access point|word
	while IFS='|' read -r what opts word; do
		c=$(mkcase "$what" "" "\"ifname\":\"wlan0\",\"ssid\":\"good\",\"encryption\":\"psk2\",\"key\":\"fine-passphrase\"" \
			"\"ifname\":\"wlan0-1\",$opts")
		run generate "$c" "$T/out/$what"
		[ "$status" -eq 0 ] || { echo "$what: $output"; false; }
		echo "$output" | grep -qx "Interface ap1 setup failed: $word" || { echo "$what: $output"; false; }
		case "$output" in *"$hexlike"* | *"$long"* | *s3cret*) echo "$what: key shown"; false ;; esac
		conf="$T/out/$what/hostapd-phy0.conf"
		grep -qx 'interface=wlan0' "$conf"
		! grep -q 'wlan0-1' "$conf" || { echo "$what: section written"; false; }
		[ "$(grep -c '^config_id=' "$conf")" = 1 ]
		[ ! -s "$T/out/$what/refused" ]
	done <<X
hex64|"ssid":"b","encryption":"psk2","key":"$hexlike"|INVALID_WPA_PSK
short|"ssid":"b","encryption":"psk2","key":"s3cret"|INVALID_WPA_PSK
long|"ssid":"b","encryption":"sae","key":"$long"|INVALID_WPA_PSK
nokey|"ssid":"b","encryption":"psk2"|INVALID_WPA_PSK
backhaul|"ssid":"b","encryption":"psk2","key":"fine-passphrase","wps_pushbutton":1,"multi_ap":2,"multi_ap_backhaul_ssid":"bh","multi_ap_backhaul_key":"$long"|INVALID_WPA_PSK
keylf|"ssid":"b","encryption":"psk2","key":"s3cret-passphrase\\nwpa=0"|INVALID_WPA_PSK
ssidlf|"ssid":"b\\nctrl_interface=/tmp","encryption":"none"|INVALID_VALUE
ssidcr|"ssid":"b\\r","encryption":"none"|INVALID_VALUE
secretlf|"ssid":"b","encryption":"wpa2","auth_server":"192.0.2.1","auth_secret":"s3cret\\nx=1"|INVALID_VALUE
listlf|"ssid":"b","encryption":"none","iw_enabled":1,"iw_venue_name":["eng:a\\nb"]|INVALID_VALUE
slash|"ssid":"b","encryption":"none","ifname":"../etc/x"|INVALID_VALUE
X
}

@test "a line break in a radio value fails the radio, raw options stay raw" {
	c=$(mkcase country ',"country":"US\nieee80211h=0"' '"ifname":"wlan0","ssid":"a","encryption":"none"')
	run generate "$c" "$T/out/country"
	[ "$status" -eq 1 ]
	echo "$output" | grep -qx "Device setup failed: INVALID_VALUE"
	echo "$output" | grep -q "country"
	grep -q '"retry": 0' "$T/calls"
	[ ! -e "$T/out/country/hostapd-phy0.conf" ]

	c=$(mkcase raw ',"hostapd_options":["ap_max_inactivity=600 max_num_sta=7"]' \
		'"ifname":"wlan0","ssid":"a","encryption":"none","hostapd_bss_options":["*","rrm_neighbor_report=1"]')
	run generate "$c" "$T/out/raw"
	[ "$status" -eq 0 ]
	conf="$T/out/raw/hostapd-phy0.conf"
	grep -A2 -x 'dtim_period=2' "$conf" | grep -qx 'max_num_sta=7'
	# a word that would glob is a line as it stands
	grep -B1 -x 'rrm_neighbor_report=1' "$conf" | grep -qx '\*'
}

@test "files with keys are private; the key-holder key of a PSK comes from the passphrase" {
	c=$(mkcase ft "" '"ifname":"wlan0","ssid":"ft","encryption":"psk2","key":"fine-passphrase","ieee80211r":1,"ft_psk_generate_local":0,"macfilter":"deny","maclist":["00:11:22:33:44:55"]' \
		'"ifname":"wlan0-1","ssid":"ft","encryption":"wpa2","ieee80211r":1,"eap_server":1')
	run generate "$c" "$T/out/ft"
	[ "$status" -eq 0 ]
	conf="$T/out/ft/hostapd-phy0.conf"
	md=$(printf 'ft\n' | md5sum | cut -c1-4)
	psk=$(printf '%s/%s' "$md" fine-passphrase | md5sum | cut -d' ' -f1)
	eap=$(printf '%s/' "$md" | md5sum | cut -d' ' -f1)
	[ "$(grep '^r0kh=' "$conf")" = "r0kh=ff:ff:ff:ff:ff:ff * $psk
r0kh=ff:ff:ff:ff:ff:ff * $eap" ]
	while read -r mode file; do
		[ "$mode" = 600 ] || { echo "$file $mode"; false; }
	done < "$T/out/ft/modes"
	grep -q 'hostapd-wlan0.maclist' "$T/out/ft/modes"
}

@test "only the BSS lines make config_id; the capability lines follow the hardware" {
	c=$(mkcase a "" '"ifname":"wlan0","ssid":"a","encryption":"none","dtim_period":1')
	d=$(mkcase b "" '"ifname":"wlan0","ssid":"a","encryption":"none","dtim_period":5')
	generate "$c" "$T/out/a"
	generate "$d" "$T/out/b"
	[ "$(grep '^config_id=' "$T/out/a/hostapd-phy0.conf")" = "$(grep '^config_id=' "$T/out/b/hostapd-phy0.conf")" ]
	! cmp -s "$T/out/a/hostapd-phy0.conf" "$T/out/b/hostapd-phy0.conf"
	# radio_config_id is the digest of everything before it
	head -n -1 "$T/out/a/hostapd-phy0.conf" | sed '/^radio_config_id=/,$d' | md5sum |
		grep -q "$(sed -n 's/^radio_config_id=//p' "$T/out/a/hostapd-phy0.conf")"
	# LDPC, greenfield and the 7935-byte A-MSDU are on by default, and this
	# radio has none of them
	grep -qx 'ht_capab=\[SHORT-GI-20\]\[SHORT-GI-40\]\[TX-STBC\]\[RX-STBC1\]\[DSSS_CCK-40\]' "$T/out/a/hostapd-phy0.conf"
	# a radio that reports nothing keeps only what needs no hardware
	printf 'Wiphy phy0\n' > "$T/iw-phy0.txt"
	fake_iw "$T"
	e=$(mkcase e ',"htmode":"HT40"' '"ifname":"wlan0","ssid":"a","encryption":"none"')
	generate "$e" "$T/out/e"
	grep -qx 'ht_capab=\[HT40+\]' "$T/out/e/hostapd-phy0.conf"
}

@test "a later setup rewrites its files in place, still private; what it no longer writes goes; a link is never followed" {
	c="$TESTS/cases/ft-psk-stations"
	o=$(mkcase open "" '"ifname":"wlan0","ssid":"a","encryption":"none"' \
		'"ifname":"wlan0-1","ssid":"b","encryption":"psk2","key":"fine-passphrase"')
	bad=$(mkcase bad ',"country":"US\nx=1"' '"ifname":"wlan0","ssid":"a","encryption":"none"')
	h="$TESTS/harness.sh"
	run dev sh -c "sh '$h' '$c' '$T/out/1' >/dev/null &&
		echo kept > /tmp/victim && rm /var/run/hostapd-wlan0.psk &&
		ln -s /tmp/victim /var/run/hostapd-wlan0.psk &&
		sh '$h' '$c' '$T/out/2' >/dev/null && cat /tmp/victim &&
		sh '$h' '$o' '$T/out/3' >/dev/null && ls /var/run | grep hostapd &&
		{ sh '$h' '$bad' '$T/out/4' >/dev/null; echo --; ls /var/run | grep hostapd; }"
	[ "$status" -eq 0 ] || { echo "$output"; false; }
	for f in "$c"/expected/*; do
		diff -u "$f" "$T/out/2/${f##*/}"
	done
	[ "$output" = "kept
hostapd-phy0.conf
hostapd-wlan0-1.psk
hostapd-wlan0-1.vlan
--
hostapd-wlan0-1.psk
hostapd-wlan0-1.vlan" ]
	# the stations of the first case are gone from the key file
	[ ! -s "$T/out/3/hostapd-wlan0-1.psk" ]
	[ "$(cut -d' ' -f1 "$T/out/3/modes" | sort -u)" = 600 ]
}

@test "many access points: every config_id and mobility domain is its own digest, also where md5sum cannot read descriptors" {
	set --
	for i in 0 1 2 3 4 5 6 7 8; do
		n=wlan0
		[ "$i" -eq 0 ] || n=wlan0-$i
		set -- "$@" "\"ifname\":\"$n\",\"ssid\":\"s$i\",\"encryption\":\"psk2\",\"key\":\"passphrase-$i\",\"ieee80211r\":1"
	done
	c=$(mkcase many "" "$@")
	generate "$c" "$T/out/many" >/dev/null
	conf="$T/out/many/hostapd-phy0.conf"
	[ "$(grep -c '^config_id=' "$conf")" = 9 ]
	# each section's lines up to config_id, folded
	awk '/^(interface|bss)=/ { s = ""; on = 1; next }
		/^config_id=/ { gsub(/[ \t]+/, " ", s); sub(/^ /, "", s); sub(/ $/, "", s)
			print substr($0, 11) "\t" s; on = 0; next }
		on { s = s " " $0 }' "$conf" > "$T/ids"
	[ "$(wc -l < "$T/ids")" = 9 ]
	while IFS="$(printf '\t')" read -r id text; do
		[ "$(printf '%s\n' "$text" | md5sum | cut -d' ' -f1)" = "$id" ] || { echo "$text"; false; }
	done < "$T/ids"
	i=0
	for md in $(sed -n 's/^mobility_domain=//p' "$conf"); do
		[ "$(printf 's%s\n' "$i" | md5sum | cut -c1-4)" = "$md" ] || { echo "s$i: $md"; false; }
		i=$((i + 1))
	done
	[ "$i" = 9 ]
	sed '/^radio_config_id=/,$d' "$conf" | md5sum | grep -q "^$(sed -n 's/^radio_config_id=//p' "$conf") "

	# an md5sum that cannot open /proc/self/fd: one process per digest
	cat > "$T/bin/md5sum" <<'SH'
#!/bin/sh
for a do
	case $a in /proc/*) exit 1 ;; esac
done
exec /usr/bin/md5sum "$@"
SH
	chmod 0755 "$T/bin/md5sum"
	generate "$c" "$T/out/slow" >/dev/null
	cmp "$conf" "$T/out/slow/hostapd-phy0.conf"
}

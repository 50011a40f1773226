#!/usr/bin/env bats
# The dalk command of the staged image, on a scratch store.

bats_require_minimum_version 1.5.0

setup() {
	T=$(mktemp -d)
	mkdir -p "$T/config"
	export PATH="$IMAGE_ROOT/sbin:$PATH"
	D="dalk -c $T/config -p $T/delta"
	cat > "$T/config/dhcp" <<'X'
config dnsmasq
	option domainneeded '1'
	option local '/lan/'
	list server '192.0.2.1'
	list server "192.0.2.2"

config dhcp 'lan'
	option interface 'lan'
	option start '100'

config dhcp 'wan'
	option interface 'wan'
	option ignore '1'
X
}

teardown() {
	rm -rf "$T"
}

@test "get prints values, list items joined by blanks, section types" {
	run $D get dhcp.lan.start
	[ "$status" -eq 0 ] && [ "$output" = "100" ]
	run $D get dhcp.@dnsmasq[0].server
	[ "$output" = "192.0.2.1 192.0.2.2" ]
	run $D get dhcp.@dhcp[-1].interface
	[ "$output" = "wan" ]
	run $D get dhcp.wan
	[ "$output" = "dhcp" ]
}

@test "a missing entry is an error on stderr with nothing on stdout" {
	for path in dhcp.lan.nothing dhcp.nothing dhcp.@dhcp[5] nothing.lan; do
		run --separate-stderr $D get "$path"
		[ "$status" -ne 0 ]
		[ -z "$output" ]
		[ "$stderr" = "dalk: Entry not found" ]
	done
	run --separate-stderr $D -q get dhcp.lan.nothing
	[ "$status" -ne 0 ] && [ -z "$stderr" ]
}

@test "package names cannot reach outside the configuration directory" {
	echo "config t x" > "$T/outside"
	for path in ../outside.x ..%2foutside.x /etc/passwd.x; do
		run --separate-stderr $D get "$path"
		[ "$status" -ne 0 ]
		[ "$stderr" = "dalk: Invalid argument" ]
	done
}

@test "show lists every entry with generated names for anonymous sections" {
	run $D show dhcp
	[ "$status" -eq 0 ]
	echo "$output" | head -1 | grep -Eq '^dhcp\.cfg00[0-9a-f]{4}=dnsmasq$'
	name=$(echo "$output" | head -1 | sed 's/^dhcp\.\([^=]*\)=.*/\1/')
	[ "$(echo "$output" | sed -n 4p)" = "dhcp.$name.server='192.0.2.1' '192.0.2.2'" ]
	[ "$(echo "$output" | sed -n 5,7p)" = "dhcp.lan=dhcp
dhcp.lan.interface='lan'
dhcp.lan.start='100'" ]
	# The generated name works as a section name.
	run $D get "dhcp.$name.local"
	[ "$output" = "/lan/" ]
	run $D show dhcp.lan.start
	[ "$output" = "dhcp.lan.start='100'" ]
}

@test "set stages, changes lists, commit writes, revert drops" {
	$D set dhcp.lan.start=50
	$D set dhcp.guest=dhcp
	$D set "dhcp.guest.interface=guest net"
	$D add_list dhcp.@dnsmasq[0].server=192.0.2.3
	$D del_list dhcp.@dnsmasq[0].server=192.0.2.1
	$D delete dhcp.wan.ignore
	grep -q "start '100'" "$T/config/dhcp"
	run $D changes dhcp
	[ "${lines[0]}" = "dhcp.lan.start='50'" ]
	[ "${lines[1]}" = "dhcp.guest='dhcp'" ]
	[ "${lines[2]}" = "dhcp.guest.interface='guest net'" ]
	echo "${lines[3]}" | grep -Eq "^dhcp\.cfg00[0-9a-f]{4}\.server\+='192.0.2.3'$"
	[ "${lines[5]}" = "-dhcp.wan.ignore" ]
	$D revert dhcp.guest
	run $D get dhcp.guest
	[ "$status" -ne 0 ]
	$D commit dhcp
	run $D changes
	[ -z "$output" ]
	[ ! -e "$T/delta/dhcp" ]
	run $D show dhcp
	echo "$output" | grep -q "server='192.0.2.2' '192.0.2.3'"
	echo "$output" | grep -q "dhcp.lan.start='50'"
	[[ "$output" != *ignore* ]]
	run grep -q guest "$T/config/dhcp"
	[ "$status" -ne 0 ]
}

@test "add prints the generated name; rename and reorder" {
	run $D add dhcp host
	[ "$status" -eq 0 ]
	echo "$output" | grep -Eq '^cfg03[0-9a-f]{4}$'
	name=$output
	$D set "dhcp.$name.ip=192.0.2.9"
	$D rename "dhcp.$name=printer"
	$D rename dhcp.printer.ip=addr
	$D reorder dhcp.printer=0
	$D commit dhcp
	head -2 "$T/config/dhcp" | tr '\n' '|' | grep -q "^config host 'printer'|	option addr '192.0.2.9'|$"
	run --separate-stderr $D reorder dhcp.printer=x
	[ "$status" -ne 0 ] && [ "$stderr" = "dalk: Invalid argument" ]
	run --separate-stderr $D rename dhcp.printer=lan
	[ "$status" -ne 0 ] && [ "$stderr" = "dalk: Duplicate entry" ]
}

@test "values are stored as given and printed safely quoted" {
	value='it'"'"'s $(touch '"$T"'/pwned) `x` "q" \ end'
	$D set "dhcp.lan.note=$value"
	$D commit dhcp
	[ "$($D get dhcp.lan.note)" = "$value" ]
	line=$($D show dhcp.lan.note)
	eval "shown=${line#dhcp.lan.note=}"
	[ "$shown" = "$value" ]
	# The file itself is valid shell words too.
	eval "set -- $(grep 'option note' "$T/config/dhcp")"
	[ "$3" = "$value" ]
	[ ! -e "$T/pwned" ]
}

@test "batch runs commands from standard input and from -f" {
	cat > "$T/batch" <<'X'
# comment
set dhcp.telsid=telsid
set dhcp.telsid.leasefile='/tmp/hosts/telsid'
set dhcp.telsid.loglevel="4"
add_list dhcp.lan.ra_flags=managed-config
add_list dhcp.lan.ra_flags='other-config'
get dhcp.lan.interface
commit dhcp
X
	run $D -q batch < "$T/batch"
	[ "$status" -eq 0 ] && [ "$output" = "lan" ]
	[ "$($D get dhcp.telsid.leasefile)" = "/tmp/hosts/telsid" ]
	[ "$($D get dhcp.lan.ra_flags)" = "managed-config other-config" ]
	[ ! -e "$T/delta/dhcp" ]
	# Each failed line names its line and command.
	printf 'set dhcp.x.y=1\nbogus\nset dhcp.lan.limit=150\n\nget dhcp.lan\nset dhcp.lan.a=1 b\n"a\nb" c\nbatch\nset dhcp.lan.z=1\n' > "$T/bad"
	run --separate-stderr $D -f "$T/bad" batch
	[ "$status" -ne 0 ]
	echo "$stderr"
	[ "$stderr" = "dalk: line 1: set: Entry not found
dalk: line 2: bogus: Invalid argument
dalk: line 6: set: Invalid argument
dalk: line 7: a?b: Invalid argument
dalk: line 9: batch: Invalid argument" ]
	[ "$output" = dhcp ]
	[ "$($D get dhcp.lan.limit)" = "150" ]
	[ "$($D get dhcp.lan.z)" = "1" ]
	# Outside a batch the error stands alone.
	run --separate-stderr $D set dhcp.x.y=1
	[ "$stderr" = "dalk: Entry not found" ]
}

@test "state values live only in the state directory" {
	cp "$T/config/dhcp" "$T/before"
	S="$D -q -P $T/state"
	$S set dhcp._phy0=phy
	$S set "dhcp._phy0.aplist=wlan0 "
	$S set "dhcp._phy0.md5=d41d8cd98f00b204e9800998ecf8427e  /var/run/hostapd-phy0.conf"
	[ "$($S get dhcp._phy0.aplist)" = "wlan0 " ]
	# A digest per supplicant interface, whose names carry a dash.
	$S set "dhcp._phy0.md5_wlan0-1=0cc175b9c0f1b6a831c399e269772661  /var/run/wpa_supplicant-wlan0-1.conf"
	[ "$($S get dhcp._phy0.md5_wlan0-1)" = "0cc175b9c0f1b6a831c399e269772661  /var/run/wpa_supplicant-wlan0-1.conf" ]
	run $S show dhcp._phy0
	[ "${lines[0]}" = "dhcp._phy0=phy" ]
	[ "${lines[1]}" = "dhcp._phy0.aplist='wlan0 '" ]
	run $D get dhcp._phy0
	[ "$status" -ne 0 ]
	[ ! -e "$T/delta/dhcp" ]
	cmp "$T/before" "$T/config/dhcp"
	$S revert dhcp._phy0
	run $S get dhcp._phy0
	[ "$status" -ne 0 ]
	[ ! -e "$T/state/dhcp" ]
	# Staged changes stay visible in the state view.
	$D set dhcp.lan.start=7
	[ "$($S get dhcp.lan.start)" = "7" ]
}

@test "export and import round trip" {
	$D export dhcp > "$T/exported"
	head -2 "$T/exported" | tr '\n' '|' | grep -q '^package dhcp||$'
	grep -Eq "^config dnsmasq 'cfg00[0-9a-f]{4}'$" "$T/exported"
	$D -N export dhcp > "$T/plain"
	grep -q '^config dnsmasq$' "$T/plain"
	mkdir "$T/other"
	dalk -c "$T/other" -p "$T/delta2" import < "$T/plain"
	dalk -c "$T/other" -p "$T/delta2" -N export dhcp | cmp - "$T/plain"
	# The named export keeps the names through import.
	dalk -c "$T/other" -p "$T/delta2" -f "$T/exported" import dhcp
	dalk -c "$T/other" -p "$T/delta2" export dhcp | cmp - "$T/exported"
	# Several packages in one stream, and all packages at once.
	printf 'package a\nconfig t x\npackage b\nconfig t y\n' | dalk -c "$T/other" -p "$T/delta2" import
	run dalk -c "$T/other" -p "$T/delta2" export
	echo "$output" | grep -q '^package a$'
	echo "$output" | grep -q '^package b$'
	echo "$output" | grep -q '^package dhcp$'
}

@test "parse errors name the line" {
	printf "config t x\n\toption a 'open\n" > "$T/config/broken"
	run --separate-stderr $D show broken
	[ "$status" -ne 0 ]
	[ "$stderr" = "dalk: Parse error (unterminated ') at line 2, byte 10" ]
	run $D -S show broken
	[ "$status" -eq 0 ] && [ "$output" = "broken.x=t" ]
}

@test "bad options and commands print the usage" {
	for args in "-z show" "" "frobnicate" "get" "get a b"; do
		run --separate-stderr dalk $args
		[ "$status" -ne 0 ]
		echo "$stderr" | grep -q '^Usage: dalk'
	done
}

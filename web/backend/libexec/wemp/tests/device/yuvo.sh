#!/bin/sh
# The bus object `yuvo` in a booted device: every method called through
# wemp with the vesk command, replies compared with fixtures. $1: this
# folder. Prints "ok <what>" per checked behaviour, "FAIL: ..." and exits 1
# on the first mismatch.
set -u
fx=$1
files=$fx/files

fail() {
	echo "FAIL: $*"
	exit 1
}

# ycall <method> [<members>]: the reply of a call in root's session,
# compact JSON
ycall() {
	vesk -S call yuvo "$1" "{\"vesk_rpc_session\":\"$sid\"${2:+,$2}}"
}

# same <what> <reply> <fixture file>: equal JSON values, key order aside
same() {
	got=$(printf '%s' "$2" | jq -S -c .) || fail "$1: no JSON: $2"
	want=$(jq -S -c . "$3") || fail "$1: bad fixture $3"
	[ "$got" = "$want" ] || fail "$1: got $got, want $want"
}

# is <what> <reply> <expected compact JSON>
is() {
	got=$(printf '%s' "$2" | jq -S -c .) || fail "$1: no JSON: $2"
	want=$(printf '%s' "$3" | jq -S -c .)
	[ "$got" = "$want" ] || fail "$1: got $got, want $want"
}

. "$fx/plugin.sh"
plugin_start "$fx"
sid=$(vesk -S call session login '{"username":"root","password":""}' | jsonfilter -e '@.vesk_rpc_session')
[ ${#sid} -eq 32 ] || fail "root login"

# --- signatures as wemp took them from the list run
sig=$(vesk -v list yuvo)
for line in '"getLocaltime":{"vesk_rpc_session":"String"}' \
	'"setLocaltime":{"localtime":"Integer","vesk_rpc_session":"String"}' \
	'"getRealtimeStats":{"device":"String","mode":"String","vesk_rpc_session":"String"}' \
	'"setPassword":{"username":"String","password":"String","vesk_rpc_session":"String"}'; do
	echo "$sig" | grep -qF "$line" || fail "signature $line not in: $sig"
done
[ "$(echo "$sig" | grep -c '^	"')" -eq 18 ] || fail "18 methods: $sig"
echo "ok signatures"

# --- arguments checked by the plug-in, relayed by wemp as the reply
is "string for an integer" "$(ycall setLocaltime '"localtime":"x"')" '{"error":"Invalid arguments"}'
is "unnamed argument" "$(ycall getLEDs '"x":1')" '{"error":"Invalid arguments"}'
echo "ok argument check"

# --- time: the clock commands are recorded, never run on the host's clock
cp "$files/recorder" /usr/sbin/date
cp "$files/recorder" /etc/init.d/sysfixtime
chmod 755 /usr/sbin/date /etc/init.d/sysfixtime
before=$(/bin/date +%s)
now=$(ycall getLocaltime | jsonfilter -e '@.result')
after=$(/bin/date +%s)
if [ "$now" -lt "$before" ] || [ "$now" -gt "$after" ]; then
	fail "getLocaltime $now not in $before..$after"
fi
is setLocaltime "$(ycall setLocaltime '"localtime":1700000000')" '{"result":1700000000}'
want=$(/bin/date -d @1700000000 '+%Y-%m-%d %H:%M:%S')
printf 'date -s %s\nsysfixtime restart\n' "$want" | cmp -s - /tmp/recorded || fail "clock commands: $(cat /tmp/recorded)"
rm /usr/sbin/date
echo "ok local time"

# --- time zones: the configured one is marked, none without a setting
dalk delete system.@system[0].zonename 2>/dev/null
dalk commit system
[ "$(ycall getTimezones | jq '[.[] | select(.active)] | length')" = 0 ] || fail "active zone without a setting"
dalk set system.@system[0].zonename='America/New York'
dalk commit system
tz=$(ycall getTimezones)
is "active zone" "$(echo "$tz" | jq -c '."America/New York"')" '{"tzstring":"EST5EDT,M3.2.0,M11.1.0","active":true}'
is "other zone" "$(echo "$tz" | jq -c '."Europe/Berlin"')" '{"tzstring":"CET-1CEST,M3.5.0,M10.5.0/3"}'
[ "$(echo "$tz" | jq '[.[] | select(.active)] | length')" = 1 ] || fail "one active zone"
[ "$(echo "$tz" | jq 'length')" = 451 ] || fail "451 zones"
dalk set system.@system[0].zonename='Etc/GMT-14'
dalk commit system
is "zone read back" "$(ycall getTimezones | jq -c '."Etc/GMT-14"')" '{"tzstring":"<+14>-14","active":true}'
echo "ok time zones"

# --- init scripts
cp "$files/yuvotest.init" /etc/init.d/yuvotest
chmod 755 /etc/init.d/yuvotest
is "one script" "$(ycall getInitList '"name":"yuvotest"')" '{"yuvotest":{"index":42,"enabled":false}}'
is "enable" "$(ycall setInitAction '"name":"yuvotest","action":"enable"')" '{"result":true}'
[ -e /etc/rc.d/S42yuvotest ] || fail "no start link"
is "enabled" "$(ycall getInitList '"name":"yuvotest"')" '{"yuvotest":{"index":42,"enabled":true}}'
is "start" "$(ycall setInitAction '"name":"yuvotest","action":"start"')" '{"result":true}'
[ "$(cat /tmp/yuvotest.mark)" = started ] || fail "start did not run"
is "index" "$(ycall setInitAction '"name":"yuvotest","action":"index"')" '{"result":42}'
ycall setInitAction '"name":"yuvotest","action":"names"' | jq -e '.result | index("yuvotest")' >/dev/null ||
	fail "names"
is "bad action" "$(ycall setInitAction '"name":"yuvotest","action":"dir"')" '{"error":"Invalid action"}'
is "missing script" "$(ycall getInitList '"name":"nosuchscript"')" '{"error":"No such init script"}'
all=$(ycall getInitList)
is "all scripts" "$(echo "$all" | jq -c '[.yuvotest, .wemp.index]')" '[{"index":42,"enabled":true},12]'
n=0
for f in /etc/init.d/*; do
	n=$((n + 1))
	[ "$(echo "$all" | jq "has(\"${f##*/}\")")" = true ] || fail "${f##*/} not in $all"
done
[ "$(echo "$all" | jq 'length')" = "$n" ] || fail "every script: $all"
echo "ok init scripts"

# --- LEDs and USB from fixture trees in the device's /sys
. "$SIM_DIR/lib/standin.sh"
is "no LEDs" "$(ycall getLEDs)" '{}'
leds=$(standin_sys_class leds)
mkdir -p "$leds/board:green:wlan" "$leds/board:red:status"
echo "none timer [phy0tpt] netdev" >"$leds/board:green:wlan/trigger"
echo 1 >"$leds/board:green:wlan/brightness"
printf ' 255 \n' >"$leds/board:green:wlan/max_brightness"
echo 0 >"$leds/board:red:status/brightness"
same getLEDs "$(ycall getLEDs)" "$fx/expected/leds.json"

is "no USB" "$(ycall getUSBDevices)" '{"devices":[],"ports":[]}'
# a writable /sys/bus with the kernel's buses bound back
mkdir -p /.sim/sysbus
mount --bind /sys/bus /.sim/sysbus
mount -t tmpfs -o mode=0755 sysbus /sys/bus
for e in /.sim/sysbus/*; do
	mkdir "/sys/bus/${e##*/}"
	mount --bind "$e" "/sys/bus/${e##*/}"
done
usb=/sys/bus/usb/devices
mkdir -p "$usb/1-1" "$usb/2-1" "$usb/3-1" "$usb/usb1/1-0:1.0/usb1-port1" "$usb/usb1/1-0:1.0/usb1-port2"
printf 'Realtek\n' >"$usb/1-1/manufacturer"
printf '802.11n NIC\n' >"$usb/1-1/product"
echo 0bda >"$usb/1-1/idVendor"
echo 8179 >"$usb/1-1/idProduct"
echo 480 >"$usb/1-1/speed"
printf '  Generic \n' >"$usb/2-1/manufacturer"
echo 05e3 >"$usb/2-1/idVendor"
echo 'USB Storage' >"$usb/2-1/product"
echo 'no manufacturer' >"$usb/3-1/product"
echo 'root hub' >"$usb/usb1/manufacturer"
ln -s ../../../1-1 "$usb/usb1/1-0:1.0/usb1-port1/device"
ln -s usb1/1-0:1.0 "$usb/1-0:1.0"
same getUSBDevices "$(ycall getUSBDevices)" "$fx/expected/usb.json"
echo "ok LEDs and USB"

# --- the simulated switch
same getTremlicFeatures "$(ycall getTremlicFeatures '"switch":"switch0"')" "$fx/expected/switch-features.json"
same getTremlicPortState "$(ycall getTremlicPortState '"switch":"switch0"')" "$fx/expected/switch-ports.json"
is "no switch name" "$(ycall getTremlicFeatures)" '{"error":"No such switch"}'
is "unknown switch" "$(ycall getTremlicPortState '"switch":"switch9"')" '{"error":"No such switch"}'
is "quoted name" "$(ycall getTremlicFeatures '"switch":"switch0; touch /tmp/owned"')" '{"error":"No such switch"}'
[ ! -e /tmp/owned ] || fail "switch name reached the shell"
echo "ok switch"

# --- features of the installed components
feat=$(ycall getFeatures)
is "present" "$(echo "$feat" | jq -c '[.firewall, .tremlic, .ipv6]')" '[true,true,true]'
is "absent" "$(echo "$feat" | jq -c '[has("br2684ctl"), has("relayd"), has("dsl"), has("offloading")]')" \
	'[false,false,false,false]'
same "dnsmasq options" "$(echo "$feat" | jq -c .dnsmasq)" "$fx/expected/dnsmasq.json"
# no ipset in the image: the table is there, empty
is "ipset" "$(echo "$feat" | jq -c .ipset)" '[]'
for d in hostapd:hostapd wpa_supplicant:wpasupplicant; do
	key=${d#*:}
	prog=/usr/sbin/${d%:*}
	if [ -x "$prog" ]; then
		[ "$(echo "$feat" | jq ".$key | length")" = 11 ] || fail "$key: $feat"
		if "$prog" -vsae >/dev/null 2>&1; then sae=true; else sae=false; fi
		[ "$(echo "$feat" | jq ".$key.sae")" = "$sae" ] || fail "$key sae: $feat"
	else
		[ "$(echo "$feat" | jq "has(\"$key\")")" = false ] || fail "$key without $prog"
	fi
done
rm -f /usr/sbin/hostapd /usr/sbin/dnsmasq
feat=$(ycall getFeatures)
[ "$(echo "$feat" | jq 'has("hostapd")')" = false ] || fail "hostapd without the daemon: $feat"
# the command starts through the shell, so the table stays, empty
is "dnsmasq table without dnsmasq" "$(echo "$feat" | jq -c .dnsmasq)" '[]'
echo "ok features"

# --- connection-tracking helpers from a fixture table
cp "$files/helpers.conf" /usr/share/gorm/helpers.conf
same getConntrackHelpers "$(ycall getConntrackHelpers)" "$fx/expected/helpers.json"
rm /usr/share/gorm/helpers.conf
is "no table" "$(ycall getConntrackHelpers)" '{"result":[]}'
echo "ok conntrack helpers"

# --- processes
sleep 1234 &
sleeper=$!
proc=$(ycall getProcessList | jq -c ".result[] | select(.PID == \"$sleeper\") | [.PPID, .USER, .COMMAND, .STAT]")
is "sleeper" "$proc" "[\"$$\",\"root\",\"sleep 1234\",\"S  \"]"
ycall getProcessList | jq -e '[.result[] | select(.COMMAND | test("top -bn1"))] | length == 0' >/dev/null ||
	fail "the monitor's own line"
kill "$sleeper"
echo "ok processes"

# --- mounts: escaped names decoded, empty pseudo file systems left out
mkdir -p "/tmp/yuvo mnt"
mount -t tmpfs -o size=1m yuvotmp "/tmp/yuvo mnt"
mounts=$(ycall getMountPoints)
is "tmpfs" "$(echo "$mounts" | jq -c '[.result[] | select(.device == "yuvotmp") | [.mount, .size, .free]]')" \
	'[["/tmp/yuvo mnt",1048576,1048576]]'
[ "$(echo "$mounts" | jq '[.result[] | select(.mount == "/proc")] | length')" = 0 ] || fail "proc listed"
umount "/tmp/yuvo mnt"
echo "ok mounts"

# --- block devices through a fixture block utility
echo 'config global' >/etc/config/fstab
is "no utility" "$(ycall getBlockDevices)" '{}'
is "detect without utility" "$(ycall setBlockDetect)" '{"result":false}'
[ "$(cat /etc/config/fstab)" = "config global" ] || fail "fstab changed by a failed detect"
cp "$files/block" /sbin/block
chmod 755 /sbin/block
blk=$(standin_sys_class block)
mkdir -p "$blk/vdz1"
echo 2048 >"$blk/vdz1/size"
same getBlockDevices "$(ycall getBlockDevices)" "$fx/expected/block.json"
echo fail >/tmp/block.mode
is "failing detect" "$(ycall setBlockDetect)" '{"result":false}'
[ "$(cat /etc/config/fstab)" = "config global" ] || fail "fstab replaced by a failing detect"
rm /tmp/block.mode
is "detect" "$(ycall setBlockDetect)" '{"result":true}'
/sbin/block detect | cmp -s - /etc/config/fstab || fail "fstab: $(cat /etc/config/fstab)"
for f in /etc/config/.fstab*; do
	[ ! -e "$f" ] || fail "temporary file left: $f"
done
echo "ok block devices"

# --- realtime statistics through a fixture sampler
cp "$files/yuvo-bwc" /usr/sbin/yuvo-bwc
chmod 755 /usr/sbin/yuvo-bwc
printf '[ 1700000000, 3, 250 ],\n[ 1700000001, 4, 300 ]\n' >/tmp/bwc.rows
out=$(ycall getRealtimeStats '"mode":"load"')
is "load rows" "$out" '{"result":[[1700000000,3,250],[1700000001,4,300]]}'
echo "$out" | grep -q ',3\.0,250\.0\]' || fail "rows not floating-point: $out"
[ "$(cat /tmp/bwc.args)" = "-l" ] || fail "load arguments $(cat /tmp/bwc.args)"
for m in "interface eth0 -i eth0" "wireless wlan0 -r wlan0"; do
	# shellcheck disable=SC2086 # mode, device and the two expected words
	set -- $m
	ycall getRealtimeStats "\"mode\":\"$1\",\"device\":\"$2\"" >/dev/null
	[ "$(cat /tmp/bwc.args)" = "$3 $4" ] || fail "$1 arguments $(cat /tmp/bwc.args)"
done
ycall getRealtimeStats '"mode":"conntrack"' >/dev/null
[ "$(cat /tmp/bwc.args)" = "-c" ] || fail "conntrack arguments $(cat /tmp/bwc.args)"
# shellcheck disable=SC2016 # the command text is the point
ycall getRealtimeStats '"mode":"interface","device":"$(touch /tmp/owned)"' >/dev/null
[ ! -e /tmp/owned ] || fail "device name reached the shell"
is "bad mode" "$(ycall getRealtimeStats '"mode":"disk"')" '{"error":"Invalid mode"}'
printf '[ 1 ]]\n[ 2 ]\n' >/tmp/bwc.rows
is "early end" "$(ycall getRealtimeStats '"mode":"load"')" '{"error":"Unexpected JSON data"}'
printf '[ 1, 2\n' >/tmp/bwc.rows
is "cut short" "$(ycall getRealtimeStats '"mode":"load"')" '{"error":"Incomplete JSON data"}'
: >/tmp/bwc.rows
is "no rows" "$(ycall getRealtimeStats '"mode":"load"')" '{"result":[]}'
# the image's own sampler, where the build has it: its rows parse
rm /usr/sbin/yuvo-bwc
if command -v yuvo-bwc >/dev/null; then
	ycall getRealtimeStats '"mode":"load"' | jq -e '.result | type == "array"' >/dev/null ||
		fail "rows of the image's sampler: $(ycall getRealtimeStats '"mode":"load"')"
fi
echo "ok realtime statistics"

# --- passwords: through passwd's input only, never with a line break
printf 'yuvouser:x:4242:4242::/tmp:/bin/false\n' >>/etc/passwd
printf 'yuvouser:!:19000:0:99999:7:::\n' >>/etc/shadow
hash_of() {
	awk -F: -v u=yuvouser '$1 == u { print $2 }' /etc/shadow
}
is "set" "$(ycall setPassword '"username":"yuvouser","password":"n3w pass"')" '{"result":true}'
h=$(hash_of)
salt=$(echo "$h" | cut -d'$' -f3)
algo=$(echo "$h" | cut -d'$' -f2)
[ "$(openssl passwd "-$algo" -salt "$salt" 'n3w pass')" = "$h" ] || fail "hash $h is not of the password"
for bad in 'a\nb' 'a\rb' 'a\u0000b' '\n'; do
	is "refused $bad" "$(ycall setPassword "\"username\":\"yuvouser\",\"password\":\"$bad\"")" '{"result":false}'
done
[ "$(hash_of)" = "$h" ] || fail "hash changed by a refused password"
is "no such user" "$(ycall setPassword '"username":"nosuchuser","password":"x"')" '{"result":false}'
echo "ok passwords"

# --- connections inserted into the device's table, where the kernel allows
ct_insert() {
	conntrack -I "$@" -t 100 -u SEEN_REPLY 2>>/tmp/ct.err >/dev/null
}
if ! command -v conntrack >/dev/null; then
	echo "skip conntrack: no conntrack command"
elif ! ct_insert -p tcp -s 192.0.2.1 -d 192.0.2.2 --sport 40000 --dport 80 --state ESTABLISHED ||
	! ct_insert -p tcp -s 192.0.2.1 -d 192.0.2.2 --sport 40001 --dport 80 --state TIME_WAIT; then
	echo "skip conntrack: the kernel refused an entry: $(tr '\n' ' ' </tmp/ct.err)"
elif [ ! -r /proc/net/nf_conntrack ]; then
	echo "skip conntrack: no readable /proc/net/nf_conntrack"
else
	list=$(ycall getConntrackList)
	is "tcp entry" "$(echo "$list" | jq -c '[.result[] | select(.src == "192.0.2.1") |
		[.layer3, .layer4, .dst, .sport, .dport, .bytes, .packets, (.timeout > 0 and .timeout <= 100)]]')" \
		'[["ipv4","tcp","192.0.2.2","40000","80",0,0,true]]'
	if ct_insert -f ipv6 -p udp -s 2001:db8:0:0:0:0:0:1 -d 2001:db8::2 --sport 5353 --dport 53; then
		is "udp entry" "$(ycall getConntrackList | jq -c '[.result[] | select(.layer3 == "ipv6" and .dport == "53") |
			[.layer4, .src, .dst, .sport]]')" '[["udp","2001:db8::1","2001:db8::2","5353"]]'
	fi
	echo "ok conntrack"
fi

echo "ok all"

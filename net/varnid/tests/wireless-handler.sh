#!/bin/sh
# A recording wireless handler for the tests: keeps every setup message,
# makes a tap device per interface and reports it, and can fail once or
# report a process on request (files in /tmp/wl).
W=/tmp/wl
mkdir -p "$W"
notify() {
	vesk call network.wireless notify "$1" >/dev/null
}
case "$2" in
dump)
	echo '{"name":"test","device":[["channel",3],["txpower",5],["noscan",7]],"iface":[["mode",3],["ssid",3],["key:wpakey",3]],"vlan":[["name",3],["vid",3],["iface",3]],"station":[["mac",3],["key",3],["vid",3],["iface",3]]}'
	;;
setup)
	n=$(($(cat "$W/count" 2>/dev/null || echo 0) + 1))
	echo "$n" >"$W/count"
	printf '%s\n' "$4" >"$W/setup-$n.json"
	if [ -e "$W/die-once" ]; then
		rm -f "$W/die-once"
		exit 1
	fi
	notify '{"command":1,"device":"'"$3"'","data":{"phy":"phy0"}}'
	/usr/sbin/ip tuntap add mode tap name wtest0 2>/dev/null
	notify '{"command":1,"device":"'"$3"'","interface":"ap0","data":{"ifname":"wtest0"}}'
	if [ -e "$W/with-process" ]; then
		sleep 1000 &
		notify '{"command":2,"device":"'"$3"'","data":{"pid":'$!',"exe":"/bin/sleep","required":true}}'
		echo $! >"$W/process"
	fi
	notify '{"command":0,"device":"'"$3"'"}'
	;;
teardown)
	echo teardown >>"$W/teardowns"
	;;
esac

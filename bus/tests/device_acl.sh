#!/bin/sh
# Runs inside the device sandbox: veskd on its default socket with the ACL
# files of /usr/share/acl.d, clients as the image's system users.
# Usage: device_acl.sh <test publisher>
set -eu
pub=$1
sock=/var/run/vesk/vesk.sock

cat > /usr/share/acl.d/zz-test.json <<'JSON'
{ "user": "dnsmasq", "access": { "hotplug.dhcp": { "methods": [ "call" ] } }, "publish": [ "dnsmasq" ],
  "listen": [ "ok.*", "vesk.object.*" ] }
JSON

wait_for_file() {
	local i=0
	while ! [ -e "$1" ] && [ "$i" -lt 200 ]; do
		sleep 0.05
		i=$((i + 1))
	done
}

as_user() {
	local user="$1"
	shift
	# util-linux setpriv: busybox has one without --reuid.
	/usr/bin/setpriv --reuid="$user" --regid=nogroup --clear-groups "$@"
}

failed=0
check() {
	local expect="$1" rc=0
	shift
	"$@" > /tmp/check.out 2> /tmp/check.err || rc=$?
	if [ "$rc" != "$expect" ]; then
		echo "expected $expect, got $rc: $*"
		cat /tmp/check.err
		failed=1
	fi
}

/sbin/veskd &
daemon=$!
wait_for_file "$sock"
"$pub" "$sock" hotplug.dhcp hotplug.ntp > /tmp/pub.out &
wait_for_file /tmp/pub.out
sleep 0.2

check 0 as_user dnsmasq vesk call hotplug.dhcp call '{"env":["ACTION=add"]}'
check 6 as_user dnsmasq vesk call hotplug.ntp call
check 6 as_user dnsmasq vesk call hotplug.dhcp echo
check 6 as_user nobody vesk call hotplug.dhcp call
check 0 vesk call hotplug.ntp call
# Publishing: the granted name, and a refused one (the publisher exits
# with the bus status).
as_user dnsmasq "$pub" "$sock" dnsmasq > /tmp/pub2.out &
wait_for_file /tmp/pub2.out
sleep 0.2
check 0 sh -c 'vesk list dnsmasq | grep -qx dnsmasq'
check 6 as_user dnsmasq "$pub" "$sock" system

# Events: each user hears what it may listen to, root everything; the
# others learn nothing of the rest, not even by an error.
vesk -t 5 listen > /tmp/root.out &
l1=$!
as_user dnsmasq vesk -t 5 listen > /tmp/dnsmasq.out &
l2=$!
as_user nobody vesk -t 5 listen '*' wps_credentials > /tmp/nobody.out &
l3=$!
as_user dnsmasq vesk -t 5 wait_for late > /tmp/wait.dnsmasq 2>&1 &
w1=$!
as_user nobody vesk -t 5 wait_for late > /tmp/wait.nobody 2>&1 &
w2=$!
# Every listener that may hear something has registered once it heard a
# probe (nobody hears nothing: a late start of its listener cannot fail).
heard_probe() {
	vesk send ok.probe '{}'
	grep -q '"ok.probe"' /tmp/root.out && grep -q '"ok.probe"' /tmp/dnsmasq.out
}
i=0
until heard_probe; do
	i=$((i + 1))
	[ "$i" -lt 100 ] || { echo "the listeners did not register"; failed=1; break; }
	sleep 0.05
done
vesk send wps_credentials '{"key":"secret"}'
vesk send ok.x '{"n":1}'
"$pub" "$sock" late > /tmp/pub3.out &
rc=0
wait "$w1" || rc=$?
[ "$rc" = 0 ] || { echo "wait_for as dnsmasq: $rc"; cat /tmp/wait.dnsmasq; failed=1; }
rc=0
wait "$w2" || rc=$?
[ "$rc" = 7 ] || { echo "wait_for as nobody: $rc"; cat /tmp/wait.nobody; failed=1; }
wait "$l1" "$l2" "$l3" || true
grep -q '"wps_credentials": {"key":"secret"}' /tmp/root.out || { echo "root missed an event"; failed=1; }
if grep -q wps_credentials /tmp/dnsmasq.out || ! grep -q '"ok.x"' /tmp/dnsmasq.out; then
	echo "dnsmasq heard:"
	cat /tmp/dnsmasq.out
	failed=1
fi
[ -s /tmp/nobody.out ] && { echo "nobody heard:"; cat /tmp/nobody.out; failed=1; }

kill "$daemon"
exit "$failed"

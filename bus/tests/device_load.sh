#!/bin/sh
# Runs inside a booted device: one unprivileged client floods a method of
# tevad with megabyte calls, sends frames that never end and holds as many
# connections as it is given, while root and tevad go on using the bus.
# Usage: device_load.sh <hostile client>
set -eu
hostile=$1
sock=/var/run/vesk/vesk.sock

as_nobody() {
	/usr/bin/setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"
}

# One harmless method for the user, granted by a reload of the ACL files.
cat > /usr/share/acl.d/zz-load.json <<'JSON'
{ "user": "nobody", "access": { "system": { "methods": [ "board" ] } } }
JSON
kill -HUP "$(pidof veskd)"
i=0
until as_nobody vesk call system board > /dev/null 2>&1; do
	i=$((i + 1))
	[ "$i" -lt 50 ] || { echo "the grant did not take effect"; exit 1; }
	sleep 0.1
done
before=$(vesk -v list service | head -n 1)

as_nobody "$hostile" "$sock" system board 6 > /tmp/hostile.out 2>&1 &
h=$!
sleep 1
failed=0
i=0
while [ "$i" -lt 16 ]; do
	rc=0
	vesk -t 5 call system board > /dev/null || rc=$?
	[ "$rc" = 0 ] || { echo "root: system board failed ($rc) in round $i"; failed=1; }
	rc=0
	vesk -t 5 call service list > /dev/null || rc=$?
	[ "$rc" = 0 ] || { echo "root: service list failed ($rc) in round $i"; failed=1; }
	sleep 0.25
	i=$((i + 1))
done
rc=0
wait "$h" || rc=$?
cat /tmp/hostile.out
[ "$rc" = 0 ] || { echo "the hostile client failed ($rc)"; failed=1; }
grep -q 'refused=[1-9]' /tmp/hostile.out || { echo "no call of it was refused"; failed=1; }
# tevad kept its connection: the same object id, and nothing dropped.
after=$(vesk -v list service | head -n 1)
[ "$before" = "$after" ] || { echo "service went from $before to $after"; failed=1; }
if logread | grep -E 'Dropping client|Connection to the bus lost'; then
	failed=1
fi
exit "$failed"

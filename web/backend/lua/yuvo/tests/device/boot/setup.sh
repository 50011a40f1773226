#!/bin/sh
# A booted device for the model's tests: an ACL group granting the test
# packages, which wemp reads when it starts.
set -eu
cp "$(dirname "$0")/yuvo-test-acl.json" /usr/share/wemp/acl.d/
printf "config probe 'main'\n\toption value 'one'\n\nconfig probe 'second'\n\nconfig probe 'third'\n" \
	>/etc/config/yuvoprobe
/etc/init.d/wemp stop
n=0
while vesk list | grep -qx session; do
	n=$((n + 1))
	[ $n -le 100 ] || exit 1
	sleep 0.1
done
/etc/init.d/wemp start
vesk -t 10 wait_for session dalk

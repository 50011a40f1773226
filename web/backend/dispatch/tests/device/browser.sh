#!/bin/sh
# Runs inside a booted device: headless chromium on the LAN host logs in.
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck disable=SC2034 # tests and T are read by setup.sh
tests=$(cd "$here/.." && pwd)
DEV=http://192.168.1.1
# shellcheck disable=SC2034
T=/tmp/yuvo-dispatch-test
fails=0
fail() {
	echo "FAIL $*"
	fails=$((fails + 1))
}
. "$here/setup.sh"
shot="${ARTIFACTS:-/tmp}/yuvo-browser-login.png"
if sim-host lan python3 "$here/browser.py" "$DEV/cgi-bin/yuvo/" "$shot"; then
	echo "screenshot $shot"
else
	fail "browser login"
fi
[ "$fails" -eq 0 ]

# shellcheck shell=sh
# Sourced by test scripts that run inside a device (as
# . "$SIM_DIR/lib/checks.sh"): one "ok ..." or "FAIL ..." line per check,
# the failures counted in $fails, which the script sets to 0 first.
ok() { echo "ok $*"; }
fail() {
	echo "FAIL $*"
	fails=$((fails + 1))
}
check() { # check <what> <expected> <actual>
	if [ "$2" = "$3" ]; then ok "$1"; else fail "$1: expected '$2', got '$3'"; fi
}

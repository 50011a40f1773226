# shellcheck shell=sh
# Sourced by test scripts that run inside a device (as
# . "$SIM_DIR/lib/checks.sh"): one "ok ..." or "FAIL ..." line per check,
# the failures counted in $fails, which the script sets to 0 first; and
# wait_for, to wait for what a check needs.
ok() { echo "ok $*"; }
fail() {
	echo "FAIL $*"
	fails=$((fails + 1))
}
check() { # check <what> <expected> <actual>
	if [ "$2" = "$3" ]; then ok "$1"; else fail "$1: expected '$2', got '$3'"; fi
}
# wait_for <seconds> <command...>: true once the command succeeds, tried
# every 0.2 s; false when it has not within the time.
wait_for() {
	local n=$(($1 * 5))
	shift
	while [ "$n" -gt 0 ]; do
		"$@" && return 0
		sleep 0.2
		n=$((n - 1))
	done
	return 1
}

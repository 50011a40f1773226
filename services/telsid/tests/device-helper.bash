# shellcheck shell=bash
# Bats side of the device tests: a work folder per test and a script run
# in a device sandbox after device-lib.sh.

# fresh_td PATH: $TD, empty, at PATH under the build tree.
fresh_td() {
	TD="$BUILD_DIR/$1"
	rm -rf "$TD"
	mkdir -p "$TD"
}

# Shell a test file shares inside the device; a file redefines it.
device_lib() {
	:
}

# device <script: runs it in a device after device-lib.sh and device_lib;
# $status and $output are the device's, and both show on a failure.
device() {
	{
		echo "TD='$TD'"
		echo "mkdir -p /tmp/telsid-test"
		echo ". '$BATS_TEST_DIRNAME/device-lib.sh'"
		device_lib
		cat
	} >"$TD/script.sh"
	run "$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" run -- /bin/sh -e "$TD/script.sh"
	# shellcheck disable=SC2154 # set by run
	echo "status $status"
	# shellcheck disable=SC2154
	echo "$output"
}

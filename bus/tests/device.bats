#!/usr/bin/env bats
# The bus ACL in the device sandbox, with the image's system users.

@test "system users get what the ACL files in /usr/share/acl.d grant" {
	run "$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" run -- \
		/bin/sh "$SOURCE_DIR/bus/tests/device_acl.sh" "$BUILD_DIR/bus/tests/vesk-test-publisher"
	echo "$output"
	[ "$status" -eq 0 ]
}

@test "one hostile user cannot keep root and tevad off the bus" {
	run "$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" boot -- \
		/bin/sh "$SOURCE_DIR/bus/tests/device_load.sh" "$BUILD_DIR/bus/tests/vesk-test-hostile"
	echo "$output"
	[ "$status" -eq 0 ]
}

#!/usr/bin/env bats
# wemp in the booted device sandbox, through the vesk command.

@test "sessions, staged changes, apply with rollback and exec plug-ins over the bus" {
	run "$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" boot -- \
		/bin/sh "$SOURCE_DIR/web/server/wemp/tests/device/wemp.sh" \
		"$SOURCE_DIR/web/server/wemp/tests/device"
	echo "$output"
	[ "$status" -eq 0 ]
}

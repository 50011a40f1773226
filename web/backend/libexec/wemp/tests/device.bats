#!/usr/bin/env bats
# The bus object `yuvo` through the real wemp in one booted device.

setup_file() {
	local status=0
	"$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" boot -- \
		env SANITIZE_PRELOAD="${SANITIZE_PRELOAD:-}" /bin/sh "$SOURCE_DIR/web/backend/libexec/wemp/tests/device/yuvo.sh" \
		"$SOURCE_DIR/web/backend/libexec/wemp/tests/device" >"$BATS_FILE_TMPDIR/out" 2>&1 || status=$?
	echo "$status" >"$BATS_FILE_TMPDIR/status"
}

@test "every method through wemp and the vesk command, replies compared with fixtures" {
	cat "$BATS_FILE_TMPDIR/out"
	[ "$(cat "$BATS_FILE_TMPDIR/status")" -eq 0 ]
	grep -q '^ok all$' "$BATS_FILE_TMPDIR/out"
}

@test "connections inserted with conntrack appear in getConntrackList" {
	if reason=$(grep '^skip conntrack: ' "$BATS_FILE_TMPDIR/out"); then
		skip "${reason#skip conntrack: }"
	fi
	grep -q '^ok conntrack$' "$BATS_FILE_TMPDIR/out"
}

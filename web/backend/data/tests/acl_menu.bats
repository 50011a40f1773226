#!/usr/bin/env bats
# The interface's ACL groups and menu entries: the installed files against
# their tables, and what logins limited to some groups see and reach
# through sorvex and wemp in a booted device.

here() {
	echo "$SOURCE_DIR/web/backend/data/tests"
}

boot() {
	"$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" --lan-addr 192.168.1.100/24 boot -- \
		env SANITIZE_PRELOAD="${SANITIZE_PRELOAD:-}" /bin/sh "$(here)/device/$1"
}

@test "the installed ACL groups are the table's" {
	run python3 "$(here)/tables.py" acl "$(here)/acl.table" "$IMAGE_ROOT/usr/share/wemp/acl.d"
	echo "$output"
	[ "$status" -eq 0 ]
}

@test "the installed menu entries are the table's" {
	run python3 "$(here)/tables.py" menu "$(here)/menu.table" "$IMAGE_ROOT/usr/share/yuvo/menu.d"
	echo "$output"
	[ "$status" -eq 0 ]
}

@test "the bus ACL and the upload directory" {
	run python3 -c 'import json, sys; print(json.dumps(json.load(open(sys.argv[1])), sort_keys=True))' \
		"$IMAGE_ROOT/usr/share/acl.d/yuvo-base.json"
	[ "$output" = '{"access": {"system": {"methods": ["board", "info"]}}, "user": "nobody"}' ]
	[ "$(ls -A "$IMAGE_ROOT/etc/yuvo-uploads")" = ".placeholder" ]
	[ ! -s "$IMAGE_ROOT/etc/yuvo-uploads/.placeholder" ]
}

@test "a login sees and reaches exactly the menu nodes its groups satisfy" {
	run boot menu.sh
	echo "$output"
	[ "$status" -eq 0 ]
	! echo "$output" | grep "^FAIL" || false
	echo "$output" | grep -q "^ok mounts never satisfied"
}

@test "translations and the bus fallback through sorvex, compared with /vesk" {
	run boot endpoints.sh
	echo "$output"
	[ "$status" -eq 0 ]
	! echo "$output" | grep "^FAIL" || false
	echo "$output" | grep -q "^ok body in pieces"
}

@test "apply with rollback confirmed and unconfirmed, apply unchecked and revert in a device" {
	run boot apply.sh
	echo "$output"
	[ "$status" -eq 0 ]
	! echo "$output" | grep "^FAIL" || false
	echo "$output" | grep -q "^ok old address back on"
}

#!/usr/bin/env bats
# Many devices starting at once all start: every one of 200 starts, 15 at a
# time, runs its command and reaches its test host through the host's view.

bats_require_minimum_version 1.5.0
load helper

@test "200 device starts, 15 at a time: every one starts and cleans up" {
	local dir="$BATS_TEST_TMPDIR" tag="st$$"
	# shellcheck disable=SC2016
	seq 200 | xargs -P 15 -I{} sh -c '
		# stderr is judged only with a failure: under heavy load the
		# host unshare may print a complaint while a device is torn down
		out=$("$1" --root "$2" --name "$3-$4" run -- sh -c "sim-host lan true && cat /.sim/name" 2>"$5/err-$4")
		st=$?
		[ "$st" -eq 0 ] && [ "$out" = "$3-$4" ] ||
			printf "%s: status %s: %s %s\n" "$4" "$st" "$out" "$(cat "$5/err-$4")" >> "$5/failed"
		:' sh "$SIM" "$ROOT" "$tag" {} "$dir"
	if [ -e "$dir/failed" ]; then
		cat "$dir/failed"
		false
	fi
	[ -z "$(ls /run/vsim | grep -- "^$tag-")" ]
	[ -z "$(ip netns list | grep -- "vsim-$tag-")" ]
}

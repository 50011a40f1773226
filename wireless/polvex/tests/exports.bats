#!/usr/bin/env bats
# The shared library as the image ships it: its file names, and only the
# names of its interface exported.

@test "libpolvex exports exactly its interface under its versioned name" {
	lib="$IMAGE_ROOT/usr/lib/libpolvex.so.20210430"
	[ -f "$lib" ]
	[ "$(readlink "$IMAGE_ROOT/usr/lib/libpolvex.so")" = libpolvex.so.20210430 ]
	[ -f "$IMAGE_ROOT/usr/include/polvex.h" ]
	[ -f "$IMAGE_ROOT/usr/share/libpolvex/devices.txt" ]
	nm -D --defined-only "$lib" | awk '$2 != "A" { print $3 }' | sort > "$BATS_TEST_TMPDIR/have"
	sed -n 's/^\t\t\([A-Za-z0-9_]*\);$/\1/p' "$SOURCE_DIR/wireless/polvex/src/libpolvex.map" |
		sort > "$BATS_TEST_TMPDIR/want"
	run diff "$BATS_TEST_TMPDIR/want" "$BATS_TEST_TMPDIR/have"
	echo "$output"
	[ "$status" -eq 0 ]
	[ "$(wc -l < "$BATS_TEST_TMPDIR/want")" -eq 27 ]
}

@test "libpolvex runs no code of its own when loaded" {
	lib="$IMAGE_ROOT/usr/lib/libpolvex.so.20210430"
	# the sanitizers add constructors of their own
	[ -z "$SANITIZE_PRELOAD" ] || skip "sanitized build"
	run sh -c "objdump -h '$lib' | awk '\$2 == \".init_array\" || \$2 == \".ctors\" { print \$3 }'"
	for size in $output; do
		# only the toolchain's frame_dummy entry
		[ $((0x$size)) -le 8 ]
	done
}

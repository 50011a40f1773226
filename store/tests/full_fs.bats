#!/usr/bin/env bats
# The store on a file system that runs out of room: a change or a commit
# that does not fit is refused whole, says why, and leaves everything as it
# was. Each case runs twice: with the directory on a 16 KiB tmpfs (in a
# private mount namespace) and with a file size limit, which gives the same
# short writes where a tmpfs size is not enforced.

bats_require_minimum_version 1.5.0

setup() {
	[ "$(id -u)" = 0 ] || skip "needs root for a private mount"
	T=$(mktemp -d)
	mkdir -p "$T/config" "$T/delta"
	export PATH="$IMAGE_ROOT/sbin:$PATH" T
	printf "config t 'keep'\n\toption a '1'\n\tlist l 'x'\n" > "$T/config/pkg"
	# A value larger than any room left.
	BIG=$(head -c 20000 /dev/zero | tr '\0' v)
	export BIG
}

teardown() {
	rm -rf "$T"
}

# in_full <dir> <mode> <script>: run script (sh) with <dir> full. Mode
# tmpfs: <dir> is a 16 KiB tmpfs, filled once the script has called
# `fill`; mode limit: `fill` does nothing and `limited` runs a command
# under a file size limit of $LIMIT bytes (8 KiB). Prints "untested" and
# exits 3 when no tmpfs can be mounted or it takes more than its size.
in_full() {
	unshare -m sh -c '
		dir=$1 mode=$2
		D="dalk -c $T/config -p $T/delta"
		if [ "$mode" = tmpfs ]; then
			keep=$(mktemp -d)
			cp -a "$dir/." "$keep/"
			mount -t tmpfs -o size=16k tmpfs "$dir" || { echo untested; exit 3; }
			cp -a "$keep/." "$dir/"
			rm -rf "$keep"
			fill() {
				dd if=/dev/zero of="$dir/.fill" bs=4096 count=64 2>/dev/null &&
					{ echo untested; exit 3; }
				return 0
			}
			unfill() { rm -f "$dir/.fill"; }
			limited() { "$@"; }
		else
			fill() { :; }
			unfill() { :; }
			# The signal ignored, the write fails with EFBIG.
			limited() { (trap "" XFSZ; exec prlimit --fsize="${LIMIT:-8192}" "$@"); }
		fi
		set -u
		eval "$3"
	' sh "$@"
}

# refused_for_room <mode>: the in_full script ran through and dalk said
# why its write did not fit, in the words of that mode's error.
refused_for_room() {
	[ "$status" -eq 0 ] || return 1
	case $1 in
	tmpfs) [ "$stderr" = "dalk: I/O error (No space left on device)" ] ;;
	limit) [ "$stderr" = "dalk: I/O error (File too large)" ] ;;
	esac
}

@test "a change that does not fit leaves the staged changes as they were" {
	for mode in tmpfs limit; do
		run --separate-stderr in_full "$T/delta" $mode '
			$D set pkg.keep.b=2 || exit 1
			fill
			limited $D set "pkg.keep.big=$BIG"
			echo "status $?"
			unfill
			$D set pkg.keep.z=3 || exit 1
			$D changes pkg
			$D commit pkg || exit 1
			$D get pkg.keep.b
			$D get pkg.keep.z
			$D -q get pkg.keep.big || echo "no big"
			ls -A "$T/delta"'
		echo "$mode: $status: $output / $stderr"
		[ "$output" = untested ] && continue
		refused_for_room "$mode"
		[ "$output" = "status 1
pkg.keep.b='2'
pkg.keep.z='3'
2
3
no big" ]
		rm -rf "$T/delta"/* "$T/delta"/.[!.]*
		printf "config t 'keep'\n\toption a '1'\n\tlist l 'x'\n" > "$T/config/pkg"
	done
}

@test "a commit onto a full file system names the cause and changes nothing" {
	for mode in tmpfs limit; do
		cp "$T/config/pkg" "$T/before"
		# Room for the new package once the space is freed.
		BIG=$(head -c 6000 /dev/zero | tr '\0' v) LIMIT=4096
		export BIG LIMIT
		run --separate-stderr in_full "$T/config" $mode '
			$D set "pkg.keep.big=$BIG" || exit 1
			fill
			limited $D commit pkg
			echo "status $?"
			cmp "$T/before" "$T/config/pkg" && echo unchanged
			ls -A "$T/config" | grep -v "^\.fill$"
			$D changes pkg | cut -c1-14
			unfill
			$D commit pkg || exit 1
			[ "$($D get pkg.keep.big)" = "$BIG" ] && echo committed
			ls -A "$T/config"'
		echo "$mode: $status: $output / $stderr"
		[ "$output" = untested ] && continue
		refused_for_room "$mode"
		[ "$output" = "status 1
unchanged
pkg
pkg.keep.big='
committed
pkg" ]
		rm -rf "$T/delta"
		cp "$T/before" "$T/config/pkg"
	done
}

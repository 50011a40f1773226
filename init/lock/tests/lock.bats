#!/usr/bin/env bats
# lock between processes: exclusive, shared, waiting, releasing; util-linux
# flock(1) serves as an independent peer that tests the lock state.

setup() {
	LOCK="$IMAGE_ROOT/bin/lock"
	T=$(mktemp -d)
	F="$T/test.lock"
}

teardown() {
	"$LOCK" -u "$F" 2>/dev/null || :
	[ -z "${bg:-}" ] || kill "$bg" 2>/dev/null || :
	rm -rf "$T"
}

# free <file>: nobody holds a lock on the file
free() {
	flock -n -x "$1" true
}

@test "lock holds the file after it returns, lock -u frees it" {
	run "$LOCK" "$F"
	[ "$status" -eq 0 ]
	! free "$F"
	pid=$(cat "$F")
	[ -d "/proc/$pid" ]
	run "$LOCK" -u "$F"
	[ "$status" -eq 0 ]
	# freed by the time lock -u returns
	free "$F"
}

@test "a second exclusive lock waits for the first to be released" {
	"$LOCK" "$F"
	( "$LOCK" "$F" && touch "$T/got" ) &
	bg=$!
	sleep 0.3
	[ ! -e "$T/got" ]
	"$LOCK" -u "$F"
	wait "$bg"
	bg=
	[ -e "$T/got" ]
	! free "$F"
}

@test "shared locks coexist and keep an exclusive lock out" {
	"$LOCK" -s "$F"
	"$LOCK" -s "$F"
	[ "$(wc -l < "$F")" -eq 2 ]
	flock -n -s "$F" true
	! free "$F"
	# waiting with -s does not wait for shared holders
	"$LOCK" -s -w "$F"
	( "$LOCK" -w "$F" && touch "$T/free" ) &
	bg=$!
	sleep 0.3
	[ ! -e "$T/free" ]
	"$LOCK" -u "$F"
	wait "$bg"
	bg=
	[ -e "$T/free" ]
	free "$F"
}

@test "lock -w waits without taking the lock" {
	run "$LOCK" -w "$F"
	[ "$status" -eq 0 ]
	[ ! -e "$F" ]
	"$LOCK" "$F"
	( "$LOCK" -w "$F" && touch "$T/free" ) &
	bg=$!
	sleep 0.3
	[ ! -e "$T/free" ]
	"$LOCK" -u "$F"
	wait "$bg"
	bg=
	[ -e "$T/free" ]
	free "$F"
}

@test "the holder keeps no descriptor of the caller open" {
	# command substitution ends only when every writer of the pipe is gone
	out=$(timeout 10 "$LOCK" "$F"; echo "rc=$?")
	[ "$out" = "rc=0" ]
	! free "$F"
}

@test "lock -u ends only processes that hold the file" {
	sleep 1000 &
	bg=$!
	echo "$bg" > "$F"
	run "$LOCK" -u "$F"
	[ "$status" -eq 0 ]
	kill -0 "$bg"
	# a real holder after a stale line is still found
	"$LOCK" "$F"
	holder=$(cat "$F")
	printf '%s\n%s\n' "$bg" "$holder" > "$F"
	"$LOCK" -u "$F"
	kill -0 "$bg"
	free "$F"
}

@test "ending the caller's process group ends its lock" {
	setsid sh -c '"$0" "$1"; sleep 1000' "$LOCK" "$F" &
	bg=$!
	while [ ! -s "$F" ]; do sleep 0.05; done
	! free "$F"
	kill -TERM -- "-$bg"
	wait "$bg" || :
	bg=
	flock -w 10 -x "$F" true
}

@test "bad usage and unusable files" {
	run "$LOCK"
	[ "$status" -eq 1 ]
	[[ "$output" == Usage:* ]]
	run "$LOCK" -x "$F"
	[ "$status" -eq 1 ]
	run "$LOCK" -u -w "$F"
	[ "$status" -eq 1 ]
	run "$LOCK" "$T/missing/dir/file"
	[ "$status" -eq 1 ]
	[[ "$output" == "lock: cannot open $T/missing/dir/file:"* ]]
	# nothing to release is no error
	run "$LOCK" -u "$T/none"
	[ "$status" -eq 0 ]
}

#!/usr/bin/env bats
# The vesk command against the staged veskd and a test publisher.

setup() {
	DIR=$(mktemp -d /tmp/vesk-cli.XXXXXX)
	chmod 755 "$DIR"
	SOCK="$DIR/vesk.sock"
	mkdir "$DIR/acl"
	cat > "$DIR/acl/nobody.json" <<-'EOF'
	{ "user": "nobody", "access": { "test": { "methods": [ "echo" ] } }, "send": [ "ok.*" ] }
	EOF
	VESK="$IMAGE_ROOT/bin/vesk"
	PUB="$BUILD_DIR/bus/tests/vesk-test-publisher"
	"$IMAGE_ROOT/sbin/veskd" -s "$SOCK" -A "$DIR/acl" 3>&- &
	DAEMON=$!
	for _ in $(seq 100); do [ -S "$SOCK" ] && break; sleep 0.05; done
	PUBLISHER=
}

start_publisher() {
	"$PUB" "$SOCK" "$@" > "$DIR/pub.out" 3>&- &
	PUBLISHER="$PUBLISHER $!"
	for _ in $(seq 100); do grep -q ready "$DIR/pub.out" 2>/dev/null && break; sleep 0.05; done
}

# own_child <pid>: still a child of this shell; a pid that ended earlier
# may by now be another test's process
own_child() {
	local s
	{ read -r s < "/proc/$1/stat"; } 2>/dev/null || return 1
	s=${s##*) }
	s=${s#* }
	[ "${s%% *}" = "$BASHPID" ]
}

teardown() {
	local p
	for p in $PUBLISHER $DAEMON; do
		if own_child "$p"; then kill "$p" 2>/dev/null || :; fi
	done
	wait 2>/dev/null || true
	rm -rf "$DIR"
}

vesk() {
	"$VESK" -s "$SOCK" "$@"
}

@test "call prints the reply as pretty JSON, or compact with -S" {
	start_publisher test
	run vesk call test echo '{"text":"hi","list":[1,true]}'
	[ "$status" -eq 0 ]
	[ "$output" = "$(printf '{\n\t"text": "hi",\n\t"list": [\n\t\t1,\n\t\ttrue\n\t]\n}')" ]
	run vesk -S call test echo '{"text":"hi","list":[1,true]}'
	[ "$status" -eq 0 ]
	[ "$output" = '{"text":"hi","list":[1,true]}' ]
	# Several reply messages print one after another; none prints nothing.
	run vesk -S call test multi
	[ "$output" = "$(printf '{"n":0}\n{"n":1}')" ]
	run vesk call test silent
	[ "$status" -eq 0 ]
	[ -z "$output" ]
}

@test "failures print nothing on stdout and exit with the bus status" {
	start_publisher test
	while IFS="|" read -r expect text obj method args; do
		out=$("$VESK" -s "$SOCK" call "$obj" "$method" "$args" 2>"$DIR/err") && rc=0 || rc=$?
		[ "$rc" -eq "$expect" ] || { echo "$obj $method: $rc"; false; }
		[ -z "$out" ]
		[ "$(cat "$DIR/err")" = "Command failed: $text" ] || { cat "$DIR/err"; false; }
	done <<-'EOF'
	4|Not found|nosuch|echo|{}
	3|Method not found|test|nosuch|{}
	2|Invalid argument|test|fail|{"code":2}
	8|Operation not supported|test|fail|{"code":8}
	EOF
	# A reply too deep to print is a failure, not an empty success.
	out=$("$VESK" -s "$SOCK" call test deep 2>"$DIR/err") && rc=0 || rc=$?
	[ "$rc" -eq 9 ]
	[ -z "$out" ]
	[ "$(cat "$DIR/err")" = "Failed to format the reply" ]
	run vesk call test echo '{not json'
	[ "$status" -eq 2 ]
	[ "$output" = "Failed to parse message data" ]
	run "$VESK" -s "$DIR/none.sock" call test echo
	[ "$status" -eq 10 ]
	[ "$output" = "Command failed: Connection failed" ]
}

@test "list prints object names, filtered by a pattern, and signatures with -v" {
	start_publisher test hostapd.wlan0 hostapd.wlan1
	run vesk list
	[ "$output" = "$(printf 'hostapd.wlan0\nhostapd.wlan1\ntest')" ]
	run vesk -S list 'hostapd.*'
	[ "$output" = "$(printf 'hostapd.wlan0\nhostapd.wlan1')" ]
	run vesk list 'none.*'
	[ "$status" -eq 0 ]
	[ -z "$output" ]
	run vesk -v list test
	[ "${lines[0]%% @*}" = "'test'" ]
	[ "${lines[1]}" = "$(printf '\t"echo":{"text":"String","flag":"Boolean"}')" ]
}

@test "wait_for returns once every object exists, or times out" {
	start_publisher test
	( sleep 0.5; "$PUB" "$SOCK" late.one > /dev/null 3>&- ) 3>&- &
	helper=$!
	run vesk -t 10 wait_for test late.one
	[ "$status" -eq 0 ]
	kill "$helper" 2>/dev/null || true
	pkill -P "$helper" 2>/dev/null || true
	run vesk -t 1 wait_for never.there
	[ "$status" -eq 7 ]
	[ "$output" = "Command failed: Request timed out" ]
}

@test "listen prints matching events as JSON lines until the time-out" {
	vesk -S -t 4 listen 'wps_*' > "$DIR/events" 3>&- &
	listener=$!
	# Probe until the listener is registered.
	for _ in $(seq 60); do
		vesk send wps_probe
		grep -q wps_probe "$DIR/events" && break
		sleep 0.05
	done
	vesk send other '{"x":1}'
	vesk send wps_credentials '{"wps_credentials":{"ssid":"net","key":"k"}}'
	vesk send wps_done
	wait "$listener"
	[ "$(grep -v wps_probe "$DIR/events")" = "$(printf '%s\n' \
		'{ "wps_credentials": {"wps_credentials":{"ssid":"net","key":"k"}} }' \
		'{ "wps_done": {} }')" ]
}

@test "a user other than root gets only what the ACL grants" {
	start_publisher test
	as_nobody() {
		setpriv --reuid=nobody --regid=nogroup --clear-groups "$VESK" -s "$SOCK" "$@"
	}
	run as_nobody -S call test echo '{"text":"ok"}'
	[ "$status" -eq 0 ]
	[ "$output" = '{"text":"ok"}' ]
	run as_nobody call test fail '{"code":0}'
	[ "$status" -eq 6 ]
	[ "$output" = "Command failed: Permission denied" ]
	run as_nobody send ok.go
	[ "$status" -eq 0 ]
	run as_nobody send config.change '{"package":"network"}'
	[ "$status" -eq 6 ]
	# Reading the object list needs no grant.
	run as_nobody list
	[ "$output" = "test" ]
}

@test "bad options print the usage and fail" {
	run "$VESK" -x list
	[ "$status" -eq 1 ]
	[[ "$output" == *"Usage: "* ]]
	run "$VESK"
	[ "$status" -eq 1 ]
	run "$VESK" call onlyone
	[ "$status" -eq 1 ]
	run "$VESK" -t abc list
	[ "$status" -eq 1 ]
}

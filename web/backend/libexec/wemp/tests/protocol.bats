#!/usr/bin/env bats
# The plug-in's call protocol, run as wemp runs it but without the daemon:
# the staged script under lua5.1 with the image's modules.

plugin() {
	LD_PRELOAD="${SANITIZE_PRELOAD:-}" ASAN_OPTIONS=detect_leaks=0 lua5.1 "$IMAGE_ROOT/usr/libexec/wemp/yuvo" "$@"
}

# call <method> <standard input>: sets output and status
call() {
	run sh -c 'printf "%s" "$2" | "$0" call "$1"' "$BATS_TEST_TMPDIR/plugin" "$1" "$2"
}

# replies <method> <standard input> <reply>: the call exits 0 with that reply
replies() {
	call "$1" "$2"
	[ "$status" -eq 0 ]
	[ "$output" = "$3" ]
}

setup() {
	cat >"$BATS_TEST_TMPDIR/plugin" <<EOF
#!/bin/sh
LD_PRELOAD="${SANITIZE_PRELOAD:-}" ASAN_OPTIONS=detect_leaks=0 exec lua5.1 "$IMAGE_ROOT/usr/libexec/wemp/yuvo" "\$@"
EOF
	chmod 755 "$BATS_TEST_TMPDIR/plugin"
}

@test "list: one line with every method, empty signatures as objects, localtime an integer example" {
	run plugin list
	[ "$status" -eq 0 ]
	[ "${#lines[@]}" -eq 1 ]
	[ "$(echo "$output" | jq -c 'keys')" = '["getBlockDevices","getConntrackHelpers","getConntrackList","getFeatures","getInitList","getLEDs","getLocaltime","getMountPoints","getProcessList","getRealtimeStats","getTimezones","getTremlicFeatures","getTremlicPortState","getUSBDevices","setBlockDetect","setInitAction","setLocaltime","setPassword"]' ]
	[[ "$output" == *'"getLocaltime":{}'* ]]
	[ "$(echo "$output" | jq -c '[.[] | type] | unique')" = '["object"]' ]
	[ "$(echo "$output" | jq -c '.setLocaltime')" = '{"localtime":0}' ]
	[ "$(echo "$output" | jq -c '[.getRealtimeStats.mode, .getTremlicFeatures.switch, .setPassword.username]')" = '["interface","switch0","root"]' ]
}

@test "protocol errors: a reply object and exit status 1" {
	while IFS='|' read -r method input reply; do
		call "$method" "$input"
		echo "$method '$input': $status $output"
		[ "$status" -eq 1 ]
		[ "$output" = "$reply" ]
	done <<'EOF'
getLocaltime||{"error":"Incomplete input"}
getLocaltime|{"vesk_rpc_session":"x"|{"error":"Incomplete input"}
getLocaltime|{]|{"error":"quoted object property name expected"}
noSuchMethod|{}|{"error":"Method not found"}
getLocaltime|[]|{"error":"Invalid arguments"}
getLocaltime|"text"|{"error":"Invalid arguments"}
getLocaltime|{"x":1}|{"error":"Invalid arguments"}
setLocaltime|{"localtime":"1"}|{"error":"Invalid arguments"}
setLocaltime|{"localtime":true}|{"error":"Invalid arguments"}
getInitList|{"name":1}|{"error":"Invalid arguments"}
getInitList|{"name":"x","other":"y"}|{"error":"Invalid arguments"}
EOF
}

@test "the session argument is removed everywhere; a method's own errors exit 0" {
	call getLocaltime '{"vesk_rpc_session":"00000000000000000000000000000000"}'
	[ "$status" -eq 0 ]
	[[ "$output" =~ ^\{\"result\":[0-9]+\}$ ]]
	replies getRealtimeStats '{"vesk_rpc_session":"x","mode":"disk"}' '{"error":"Invalid mode"}'
	replies setInitAction '{"vesk_rpc_session":"x","name":"x","action":"dir"}' '{"error":"Invalid action"}'
}

@test "input is read to its end: a value across 4096-byte chunks, data after it discarded" {
	long=$(head -c 9000 /dev/zero | tr '\0' 'a')
	replies setInitAction "{\"action\":\"nothing\",\"name\":\"$long\"}" '{"error":"Invalid action"}'
	replies getRealtimeStats "{\"mode\":\"disk\"} $long" '{"error":"Invalid mode"}'
}

@test "any other first argument prints nothing and exits 0" {
	run plugin
	[ "$status" -eq 0 ]
	[ -z "$output" ]
	run plugin other
	[ "$status" -eq 0 ]
	[ -z "$output" ]
}

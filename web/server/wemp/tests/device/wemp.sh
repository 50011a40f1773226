#!/bin/sh
# wemp in a booted device, used through the vesk command as the web
# server and the scripts use it. $1: the folder of the test fixtures.
set -u
fx=$1

fail() {
	echo "FAIL: $*"
	exit 1
}

# compact JSON on standard output, the bus status as exit status
call() {
	vesk -S call "$@"
}

status_of() {
	vesk call "$@" >/dev/null 2>&1
	echo $?
}

expect_status() {
	want=$1
	shift
	got=$(status_of "$@")
	[ "$got" = "$want" ] || fail "$* gave status $got, not $want"
}

expect_in() {
	case "$2" in
	*"$1"*) ;;
	*) fail "'$1' not in: $2" ;;
	esac
}

value_of() {
	call dalk get "{\"vesk_rpc_session\":\"$1\",\"config\":\"wempprobe\",\"section\":\"main\",\"option\":\"value\"}" |
		jsonfilter -e '@.value'
}

wait_lines() {
	n=0
	while [ "$(wc -l 2>/dev/null </tmp/wemp-changes || echo 0)" -lt "$1" ]; do
		n=$((n + 1))
		[ $n -le 300 ] || fail "no config.change number $1"
		sleep 0.1
	done
}

cp "$fx"/acl/*.json /usr/share/wemp/acl.d/
cp "$fx/../plugins/fixture" /usr/libexec/wemp/fixture
chmod 755 /usr/libexec/wemp/fixture
hash=$(openssl passwd -5 -salt wempdev look)
printf "\nconfig login\n\toption username 'viewer'\n\toption password '%s'\n\tlist read 'probe-admin'\n" \
	"$hash" >>/etc/config/wemp
printf "config probe 'main'\n\toption value 'one'\n" >/etc/config/wempprobe
# config.change of the probe package is seen through a trigger of a
# service of the test's own
vesk call service set '{"name":"wempprobe","triggers":[["config.change",["if",["eq","package","wempprobe"],["run_script","/bin/sh","-c","echo change >>/tmp/wemp-changes"]],100]]}' >/dev/null ||
	fail "cannot register the probe service"

# the plug-ins are listed at start, with a short time-out for the hang
/etc/init.d/wemp stop
/sbin/wemp -t 2 &
vesk -t 10 wait_for session dalk fixture || fail "wemp did not come back"

echo "# logins"
expect_status 6 session login '{"username":"root","password":"wrong"}'
expect_status 6 session login '{"username":"viewer","password":""}'
out=$(call session login '{"username":"root","password":""}') || fail "root login"
root=$(echo "$out" | jsonfilter -e '@.vesk_rpc_session')
[ ${#root} -eq 32 ] || fail "session id $root"
expect_in '"username":"root"' "$out"
expect_in '"timeout":300' "$out"
viewer=$(call session login '{"username":"viewer","password":"look","timeout":600}' |
	jsonfilter -e '@.vesk_rpc_session')
[ ${#viewer} -eq 32 ] || fail "viewer login"

echo "# access"
out=$(call session access "{\"vesk_rpc_session\":\"$root\"}")
expect_in '"probe-admin":["read","write"]' "$out"
expect_in '"wempprobe":["read","write"]' "$out"
out=$(call session access "{\"vesk_rpc_session\":\"$viewer\"}")
expect_in '"probe-admin":["read"]' "$out"
out=$(call session access "{\"vesk_rpc_session\":\"$viewer\",\"scope\":\"dalk\",\"object\":\"wempprobe\",\"function\":\"write\"}")
[ "$out" = '{"access":false}' ] || fail "viewer may write: $out"
out=$(call session access '{"vesk_rpc_session":"00000000000000000000000000000000","scope":"vesk","object":"session","function":"login"}')
[ "$out" = '{"access":true}' ] || fail "unauthenticated login: $out"

echo "# get, set, destroy"
call session set "{\"vesk_rpc_session\":\"$root\",\"values\":{\"token\":\"t1\"}}" >/dev/null || fail "set"
out=$(call session get "{\"vesk_rpc_session\":\"$root\",\"keys\":[\"token\"]}")
[ "$out" = '{"values":{"token":"t1"}}' ] || fail "get: $out"
expect_status 6 session destroy '{"vesk_rpc_session":"00000000000000000000000000000000"}'
other=$(call session login '{"username":"root","password":""}' | jsonfilter -e '@.vesk_rpc_session')
expect_status 0 session destroy "{\"vesk_rpc_session\":\"$other\"}"
expect_status 4 session get "{\"vesk_rpc_session\":\"$other\"}"

echo "# staging per session"
call dalk set "{\"vesk_rpc_session\":\"$root\",\"config\":\"wempprobe\",\"section\":\"main\",\"values\":{\"value\":\"two\"}}" >/dev/null ||
	fail "dalk set"
[ "$(value_of "$root")" = two ] || fail "root does not see its change"
[ "$(value_of "$viewer")" = one ] || fail "viewer sees root's change"
[ "$(dalk get wempprobe.main.value)" = one ] || fail "the change reached the store"
expect_status 6 dalk set "{\"vesk_rpc_session\":\"$viewer\",\"config\":\"wempprobe\",\"section\":\"main\",\"values\":{\"value\":\"x\"}}"
out=$(call dalk changes "{\"vesk_rpc_session\":\"$root\"}")
expect_in '"wempprobe":[["set","main","value","two"]]' "$out"

echo "# apply with rollback"
# A long time-out while the pending apply is checked, so that a loaded
# machine does not let it run out in between; the timer has its own case.
call dalk apply "{\"vesk_rpc_session\":\"$root\",\"rollback\":true,\"timeout\":120}" >/dev/null || fail "apply"
[ "$(dalk get wempprobe.main.value)" = two ] || fail "not applied"
expect_status 6 dalk apply "{\"vesk_rpc_session\":\"$viewer\",\"rollback\":true,\"timeout\":2}"
expect_status 6 dalk apply "{\"vesk_rpc_session\":\"$root\",\"rollback\":true,\"timeout\":2}"
expect_status 5 dalk rollback "{\"vesk_rpc_session\":\"$viewer\"}"
wait_lines 1
expect_status 0 dalk rollback "{\"vesk_rpc_session\":\"$root\"}"
wait_lines 2
[ "$(dalk get wempprobe.main.value)" = one ] || fail "not rolled back"
expect_status 5 dalk confirm "{\"vesk_rpc_session\":\"$root\"}"

echo "# apply confirmed"
call dalk set "{\"vesk_rpc_session\":\"$root\",\"config\":\"wempprobe\",\"section\":\"main\",\"values\":{\"value\":\"three\"}}" >/dev/null
call dalk apply "{\"vesk_rpc_session\":\"$root\",\"rollback\":true,\"timeout\":120}" >/dev/null || fail "apply"
expect_status 0 dalk confirm "{\"vesk_rpc_session\":\"$root\"}"
wait_lines 3
[ "$(dalk get wempprobe.main.value)" = three ] || fail "not applied"
# nothing is pending any more: an apply finds nothing staged
expect_status 5 dalk apply "{\"vesk_rpc_session\":\"$root\",\"rollback\":true,\"timeout\":2}"

echo "# rollback when the time runs out"
call dalk set "{\"vesk_rpc_session\":\"$root\",\"config\":\"wempprobe\",\"section\":\"main\",\"values\":{\"value\":\"four\"}}" >/dev/null
call dalk apply "{\"vesk_rpc_session\":\"$root\",\"rollback\":true,\"timeout\":1}" >/dev/null || fail "apply"
wait_lines 4
wait_lines 5
# back to the confirmed value, not to the one before it
[ "$(dalk get wempprobe.main.value)" = three ] || fail "not rolled back to the confirmed value"
expect_status 5 dalk confirm "{\"vesk_rpc_session\":\"$root\"}"

echo "# exec plug-in"
out=$(call fixture echo "{\"vesk_rpc_session\":\"$root\",\"s\":\"hi\",\"b\":true,\"n\":5,\"n8\":1,\"n16\":2,\"n64\":3,\"o\":{\"k\":\"v\"},\"a\":[\"x\"]}") ||
	fail "plug-in echo"
[ "$out" = "{\"s\":\"hi\",\"b\":true,\"n\":5,\"n8\":1,\"n16\":2,\"n64\":3,\"o\":{\"k\":\"v\"},\"a\":[\"x\"],\"vesk_rpc_session\":\"$root\"}" ] ||
	fail "echo: $out"
expect_status 2 fixture garbage "{\"vesk_rpc_session\":\"$root\"}"
expect_status 5 fixture silent "{\"vesk_rpc_session\":\"$root\"}"
expect_status 7 fixture hang "{\"vesk_rpc_session\":\"$root\"}"
pid=$(cat /usr/libexec/hang.pid)
# the kill is sent at the time-out; the child is gone (or a zombie) soon after
n=0
while kill -0 "$pid" 2>/dev/null && ! grep -q '^[^)]*) Z' "/proc/$pid/stat" 2>/dev/null; do
	n=$((n + 1))
	[ $n -le 100 ] || fail "the plug-in's child $pid outlived the time-out"
	sleep 0.1
done
expect_status 6 fixture echo '{}'
echo "all passed"

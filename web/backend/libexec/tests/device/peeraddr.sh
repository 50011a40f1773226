#!/bin/sh
# Runs inside a booted device: yuvo-peeraddr through the command runner,
# asked by curl from the LAN host, and with the CGI variables set by hand.
set -u

DEV=http://192.168.1.1
ZERO=00000000000000000000000000000000
P=/usr/libexec/yuvo-peeraddr
fails=0

. "$SIM_DIR/lib/checks.sh"
lan() { sim-host lan "$@"; }
rpc() { lan curl -s --max-time 30 -H 'Content-Type: application/json' --data-binary "$1" "$DEV/vesk"; }
exec_cmd() { # exec_cmd <session> <command line> [curl options]
	local sid="$1" cmd="$2"
	shift 2
	lan curl -s --max-time 30 -w '%{http_code}' "$@" --data-urlencode "sessionid=$sid" \
		--data-urlencode "command=$cmd" "$DEV/cgi-bin/cgi-exec"
}
can_login() {
	rpc "{\"jsonrpc\":\"2.0\",\"id\":0,\"method\":\"call\",\"params\":[\"$ZERO\",\"session\",\"access\",{\"scope\":\"vesk\",\"object\":\"session\",\"function\":\"login\"}]}" |
		grep -q '"access":true'
}
reply() { # reply <remote> <server> <devices> <interfaces>
	printf '{\n\t"remote_addr": "%s",\n\t"server_addr": "%s",\n\t"inbound_devices": [ %s ],\n\t"inbound_interfaces": [ %s ]\n}' \
		"$1" "$2" "$3" "$4"
}

# Test grants: login, and the command runner for the helper alone.
cat > /usr/share/wemp/acl.d/peeraddr-test.json <<'JSON'
{
	"unauthenticated": {
		"description": "login",
		"read": { "vesk": { "session": [ "access", "login" ] } }
	},
	"peeraddr-test": {
		"description": "test grants",
		"read": {
			"cgi-xfer": [ "exec" ],
			"file": { "/usr/libexec/yuvo-peeraddr": [ "exec" ] }
		}
	}
}
JSON
/etc/init.d/wemp restart
wait_for 20 can_login || {
	echo "FAIL the test ACL did not load"
	exit 1
}
login=$(rpc "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"call\",\"params\":[\"$ZERO\",\"session\",\"login\",{\"username\":\"root\",\"password\":\"\"}]}")
sid=$(echo "$login" | sed -n 's/.*"vesk_rpc_session":"\([0-9a-f]\{32\}\)".*/\1/p')
[ -n "$sid" ] || fail "login: $login"

check "the LAN host: the LAN bridge and lan" \
	"$(reply 192.168.1.100 192.168.1.1 '"br-lan"' '"lan"')
200" "$(exec_cmd "$sid" $P)"

# A peer behind a gateway on the LAN: the route lookup names the gateway
# before the device.
ip route add 203.0.113.0/24 via 192.168.1.100 dev br-lan
lan ip addr add 203.0.113.5/32 dev eth0
check "a peer behind a gateway" \
	"$(reply 203.0.113.5 192.168.1.1 '"br-lan"' '"lan"')
200" "$(exec_cmd "$sid" $P --interface 203.0.113.5)"

# A device that belongs to no interface, and an address without a route.
ip link add pa-test0 type veth peer name pa-test1
ip addr add 198.51.100.1/24 dev pa-test0
ip link set pa-test0 up
check "a device of no interface" "$(reply 198.51.100.9 '' '"pa-test0"' '')" \
	"$(env REMOTE_ADDR=198.51.100.9 SERVER_ADDR= $P)"

# The inbound interface's peeraddr names, through a stand-in resolver: each
# address adds its device and that device's interfaces, the lists sorted
# and without duplicates.
cat > /usr/bin/resolveip <<'EOS'
#!/bin/sh
[ "$1 $2" = "-t 1" ] || exit 1
case $3 in
peer.test) printf '198.51.100.9\n192.168.1.100\n' ;;
esac
EOS
chmod 755 /usr/bin/resolveip
dalk set network.lan.peeraddr='peer.test none.test'
check "peers of the interface" "$(reply 192.168.1.100 192.168.1.1 '"br-lan", "pa-test0"' '"lan"')" \
	"$(env REMOTE_ADDR=192.168.1.100 SERVER_ADDR=192.168.1.1 $P)"
dalk delete network.lan.peeraddr
rm /usr/bin/resolveip
ip link del pa-test0
check "no route" "$(reply 198.51.100.9 192.168.1.1 '' '')" \
	"$(env REMOTE_ADDR=198.51.100.9 SERVER_ADDR=192.168.1.1 $P)"

# What the helper puts into the JSON text is escaped; the text parses.
out=$(env REMOTE_ADDR='a"b\c' SERVER_ADDR="$(printf 'x\ty')" $P)
check "escaped values" "$(reply 'a\"b\\c' 'x\u0009y' '' '')" "$out"
check "valid JSON" 'a"b\c' "$(echo "$out" | jq -r .remote_addr)"

[ "$fails" -eq 0 ]

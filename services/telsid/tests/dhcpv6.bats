#!/usr/bin/env bats
# telsid's DHCPv6 service in a device sandbox: Debian's dhclient, dhcpcd and
# wide's dhcp6c on the LAN host get addresses and prefixes; the lease file,
# its trigger and the bus object dhcp follow; relaying to dnsmasq upstream;
# Reconfigure read by a scapy client.

load device-helper

setup() {
	fresh_td "telsid-dhcpv6-tests/$BATS_TEST_NUMBER"
}

device_lib() {
	cat <<'LIB'
# A failing step shows where the daemon was.
trap 'st=$?; [ "$st" = 0 ] || { echo "failed with $st"; show_logs; }' EXIT
# The server on lan with a lease file and a trigger that counts its runs.
dhcp_server() {
	cat >$T/trigger <<'TRIG'
#!/bin/sh
echo run >>/tmp/telsid-test/trigger.runs
TRIG
	chmod +x $T/trigger
	write_dhcp "	option dhcpv6 'server'" "	list domain 'lan'" "$@"
	sed -i "/option maindhcp/a\\
	option leasefile '/tmp/hosts/telsid'\\
	option leasetrigger '$T/trigger'" /etc/config/dhcp
}
# dhclient -6 on the LAN host, its files in $TD.
dhclient6() {
	timeout 30 sim-host lan /sbin/dhclient -6 -1 -v -cf "$TD/dhclient.conf" \
		-lf "$TD/${LF:-dhclient.leases}" -pf "$TD/dhclient.pid" -sf /bin/true "$@" eth0 \
		>>"$TD/dhclient.out" 2>&1
}
leases() {
	vesk call dhcp ipv6leases
}
# The client starts afresh but keeps its DUID.
forget_lease() {
	grep default-duid "$TD/dhclient.leases" >"$TD/duid.leases"
	mv "$TD/duid.leases" "$TD/dhclient.leases"
}
LIB
}

@test "dhclient -6: addresses and a prefix, host name, rapid commit, Confirm and Release" {
	device <<'EOS'
start_network
ip -6 addr add 2001:db8:2:10::1/60 dev eth0
dhcp_server
printf 'send fqdn.fqdn "pc1";\nsend dhcp6.rapid-commit;\n' >"$TD/dhclient.conf"
start_telsid || { show_logs; exit 1; }
OUT=$(leases)
expect '"leases": ['
dhclient6 -N -P || { cat "$TD/dhclient.out"; show_logs; exit 1; }
grep -q 'DHCPV6 SOLICIT IA_NA from .* on lan: ok 2001:db8:2:10::' $T/telsid.log || { cat "$TD/dhclient.out"; show_logs; exit 1; }
# Rapid commit: no REQUEST follows the SOLICIT.
! grep -q 'DHCPV6 REQUEST' $T/telsid.log
OUT=$(cat "$TD/dhclient.leases")
expect "iaprefix 2001:db8:2:14::/62"
na=$(sed -n 's/.*iaaddr \(2001:db8:2:10::[0-9a-f]*\) .*/\1/p' "$TD/dhclient.leases" | head -n 1)
[ -n "$na" ] || { echo "$OUT"; exit 1; }
OUT=$(cat /tmp/hosts/telsid)
expect "$(printf '%s\tpc1.lan\tpc1' "$na")"
expect " 4 62 2001:db8:2:14::/62"
expect " pc1 "
expect "/128 2001:db8:1::${na##*::}/128 fd00:db8:1::${na##*::}/128"
wait_for 10 test -s /tmp/telsid-test/trigger.runs
OUT=$(ip -6 route show 2001:db8:2:14::/62)
expect "via fe80::"
expect "metric 1024"
OUT=$(leases)
expect '"ipv6-addr": ['
expect '"ipv6-prefix": ['
expect '"prefix-length": 62'
expect '"hostname": "pc1"'
expect '"bound"'
# The same client restarted with only its address confirms it.
grep default-duid "$TD/dhclient.leases" >"$TD/na.leases"
LF=na.leases dhclient6 -N || { cat "$TD/dhclient.out"; show_logs; exit 1; }
: >$T/telsid.log
LF=na.leases dhclient6 -N || { cat "$TD/dhclient.out"; show_logs; exit 1; }
wait_for 10 grep -q 'DHCPV6 CONFIRM IA_NA' $T/telsid.log
grep -q "$na" "$TD/na.leases"
# Release: the binding leaves the listing and the lease file.
timeout 30 sim-host lan /sbin/dhclient -6 -r -v -cf "$TD/dhclient.conf" -lf "$TD/na.leases" \
	-pf "$TD/dhclient.pid" -sf /bin/true eth0 >>"$TD/dhclient.out" 2>&1
wait_for 10 grep -q 'DHCPV6 RELEASE IA_NA' $T/telsid.log || { cat "$TD/dhclient.out"; exit 1; }
OUT=$(leases)
refuse '"ipv6-addr"'
refuse "$na"
OUT=$(cat /tmp/hosts/telsid)
refuse "pc1.lan"
echo ALL-OK
EOS
	[[ "$output" == *ALL-OK* ]]
}

@test "dhcpcd -6 and dhcp6c get an address and a prefix; a /64 alone serves addresses and no prefix" {
	device <<'EOS'
start_network
ip -6 addr add 2001:db8:2:10::1/60 dev eth0
dhcp_server
start_telsid || { show_logs; exit 1; }
cat >"$TD/dhcpcd.conf" <<'CONF'
ipv6only
noipv6rs
ia_na 1
ia_pd 2 -
CONF
# Its lease and DUID files go to a directory of its own, not the host's.
timeout 30 sim-host lan unshare -m sh -c 'mount -t tmpfs none /var/lib/dhcpcd && mount -t tmpfs none /run &&
	exec /usr/sbin/dhcpcd -f "$1/dhcpcd.conf" -6 -1 -B -d -t 20 -c /bin/true eth0' sh "$TD" \
	>"$TD/dhcpcd.out" 2>&1 || true
grep -q 'DHCPV6 REQUEST IA_NA .* ok 2001:db8:2:10::' $T/telsid.log || { cat "$TD/dhcpcd.out"; show_logs; exit 1; }
grep -q 'DHCPV6 REQUEST IA_PD .* ok 2001:db8:2:14::/62' $T/telsid.log
grep -q 'delegated prefix 2001:db8:2:14::/62\|2001:db8:2:14::/62' "$TD/dhcpcd.out" || { cat "$TD/dhcpcd.out"; exit 1; }
cat >"$TD/dhcp6c.conf" <<'CONF'
interface eth0 {
	send ia-na 1;
	send ia-pd 1;
};
id-assoc na 1 { };
id-assoc pd 1 { };
CONF
mkdir -p "$TD/dhcp6c"
sim-host lan unshare -m sh -c 'mkdir -p /var/lib/dhcpv6 && mount --bind "$1/dhcp6c" /var/lib/dhcpv6 &&
	exec /usr/sbin/dhcp6c -f -D -c "$1/dhcp6c.conf" -p "$1/dhcp6c.pid" eth0' sh "$TD" >"$TD/dhcp6c.out" 2>&1 &
wait_for 30 grep -q 'DHCPV6 REQUEST IA_PD .* ok 2001:db8:2:18::/62' $T/telsid.log || { cat "$TD/dhcp6c.out"; show_logs; exit 1; }
grep -q 'DHCPV6 REQUEST IA_NA .* ok 2001:db8:2:10::' $T/telsid.log
wait_for 10 grep -q 'add an address 2001:db8:2:10::' "$TD/dhcp6c.out" || { cat "$TD/dhcp6c.out"; exit 1; }
OUT=$(cat /tmp/hosts/telsid)
expect " 8 62 2001:db8:2:18::/62"
# Stopping, dhcp6c releases: its lines keep no address.
kill "$(cat "$TD/dhcp6c.pid")"
wait_for 10 grep -q 'DHCPV6 RELEASE IA_PD' $T/telsid.log
OUT=$(cat /tmp/hosts/telsid)
refuse "2001:db8:2:18::/62"
# Without the /60 only /64s are left: addresses still, no prefix.
ip -6 addr del 2001:db8:2:10::1/60 dev eth0
: >"$TD/dhclient.conf"
dhclient6 -N -P || true
grep -q 'DHCPV6 .* IA_NA .* ok 2001:db8:1::' $T/telsid.log || { cat "$TD/dhclient.out"; show_logs; exit 1; }
grep -q 'DHCPV6 .* IA_PD .*: no prefix available' $T/telsid.log
echo ALL-OK
EOS
	[[ "$output" == *ALL-OK* ]]
}

@test "static hosts: the configured host id and name, and add_lease at run time until the next reload" {
	device <<'EOS'
start_network
mac=$(sim-host lan ip -o link show eth0 | sed -n 's/.*link\/ether \([0-9a-f:]*\) .*/\1/p')
dhcp_server "" "config host" "	option mac '$mac'" "	option hostid 'abc'" "	option name 'printer'"
: >"$TD/dhclient.conf"
start_telsid || { show_logs; exit 1; }
dhclient6 -D LLT -N || { cat "$TD/dhclient.out"; show_logs; exit 1; }
OUT=$(cat /tmp/hosts/telsid)
expect "$(printf '2001:db8:1::abc\tprinter.lan\tprinter')"
OUT=$(leases)
expect '"static"'
expect '"assigned": 2748'
duid=$(sed -n 's/.*"duid": "\([0-9a-f]*\)".*/\1/p' <<EOF
$OUT
EOF
)
# A host for the client's DUID added over the bus moves it at its next request.
! vesk call dhcp add_lease '{"duid":"zz","hostid":"1"}'
vesk call dhcp add_lease "{\"duid\":\"$duid\",\"hostid\":\"def\",\"name\":\"scanner\"}"
forget_lease
dhclient6 -N || { cat "$TD/dhclient.out"; show_logs; exit 1; }
OUT=$(cat /tmp/hosts/telsid)
expect "$(printf '2001:db8:1::def\tscanner.lan\tscanner')"
# The next reload drops the bus host: the client is back to its configured one.
reload_telsid
forget_lease
dhclient6 -N || { cat "$TD/dhclient.out"; show_logs; exit 1; }
OUT=$(cat /tmp/hosts/telsid)
expect "$(printf '2001:db8:1::abc\tprinter.lan\tprinter')"
refuse scanner
echo ALL-OK
EOS
	[[ "$output" == *ALL-OK* ]]
}

@test "relay: a client behind telsid gets its lease from dnsmasq upstream" {
	device <<'EOS'
start_network "" "config interface 'wan'" "	option device 'eth1'" "	option proto 'static'" \
	"	list ip6addr '2001:db8:77::2/64'"
sim-host wan ip -6 addr add 2001:db8:77::1/64 dev eth0
sim-host wan ip -6 route add 2001:db8:1::/64 via 2001:db8:77::2
sim-host wan /usr/sbin/dnsmasq -d -k -C /dev/null --port=0 --interface=eth0 \
	--dhcp-range=2001:db8:1::100,2001:db8:1::1ff,64,1h --dhcp-leasefile="$TD/dnsmasq.leases" \
	--pid-file="$TD/dnsmasq.pid" --log-dhcp >"$TD/dnsmasq.log" 2>&1 &
cat >/etc/config/dhcp <<'CFGEOF'
config telsid 'telsid'
	option loglevel '7'

config dhcp 'wan'
	option interface 'wan'
	option master '1'
	option dhcpv6 'relay'

config dhcp 'lan'
	option interface 'lan'
	option dhcpv6 'relay'
CFGEOF
telsid -l 7 >$T/telsid.log 2>&1 &
wait_for 20 sim-host wan sh -c 'ss -lun | grep -q ":547 "' || { cat "$TD/dnsmasq.log"; exit 1; }
wait_for 20 sh -c 'ss -lun | grep -q ":547 "'
: >"$TD/dhclient.conf"
dhclient6 -N || { cat "$TD/dhclient.out"; cat "$TD/dnsmasq.log"; show_logs; exit 1; }
grep -q 'iaaddr 2001:db8:1::1[0-9a-f][0-9a-f]' "$TD/dhclient.leases" || { cat "$TD/dhclient.out"; exit 1; }
grep -q 'Sending a DHCPv6-relay-forward on wan' $T/telsid.log
grep -q 'Sending a DHCPv6-reply on lan' $T/telsid.log
grep -q '2001:db8:1::1' "$TD/dnsmasq.leases"
echo ALL-OK
EOS
	[[ "$output" == *ALL-OK* ]]
}

@test "reconfigure: a client that accepts it gets a RENEW request authenticated with its key when the prefix changes" {
	cat >"$TD/reconf.py" <<'PY'
import hmac, os, sys, time
from scapy.all import *
td = sys.argv[1]
conf.iface = "eth0"
mac = get_if_hwaddr("eth0")
ll = [a[0] for a in in6_getifaddr() if a[2] == "eth0" and a[0].startswith("fe80")][0]
duid = DUID_LL(lladdr=mac)
got = []
sniff_all = AsyncSniffer(iface="eth0", store=False, prn=got.append,
	lfilter=lambda p: UDP in p and p[UDP].dport == 546)
sniff_all.start()
time.sleep(0.5)
base = Ether(src=mac, dst="33:33:00:01:00:02") / IPv6(src=ll, dst="ff02::1:2") / UDP(sport=546, dport=547)
req = base / DHCP6_Request(trid=0x4242) / DHCP6OptClientId(duid=duid) / DHCP6OptReconfAccept() / \
	DHCP6OptIA_PD(iaid=7)
sendp(req, verbose=False)
deadline = time.time() + 10
reply = None
while time.time() < deadline and reply is None:
	for p in list(got):
		if DHCP6_Reply in p:
			reply = p
	time.sleep(0.2)
if reply is None:
	print("no reply"); sys.exit(1)
def options(msg):
	pos, opts = 4, {}
	while pos + 4 <= len(msg):
		code, olen = int.from_bytes(msg[pos:pos+2], "big"), int.from_bytes(msg[pos+2:pos+4], "big")
		opts[code] = (pos + 4, msg[pos+4:pos+4+olen])
		pos += 4 + olen
	return opts
auth = options(bytes(reply[UDP].payload))[11][1]
assert len(auth) == 28 and auth[0] == 3 and auth[1] == 1 and auth[11] == 1, auth.hex()
key = auth[12:28]
open(td + "/ready", "w").write("x")
reconf = None
deadline = time.time() + 15
while time.time() < deadline and reconf is None:
	for p in list(got):
		if DHCP6_Reconf in p:
			reconf = p
	time.sleep(0.2)
sniff_all.stop()
if reconf is None:
	print("no reconfigure"); sys.exit(1)
msg = bytes(reconf[UDP].payload)
assert msg[0] == 10 and msg[1:4] == b"\0\0\0", msg.hex()
# Walk the options: the reconfigure message asks for RENEW, the client id
# is ours, and the HMAC is the key's over the message with the field zeroed.
opts = options(msg)
assert opts[19][1] == b"\x05", opts[19]
assert opts[1][1] == bytes(duid), opts[1]
at, a = opts[11]
assert a[0] == 3 and a[1] == 1 and a[2] == 0 and a[11] == 2, a.hex()
zeroed = msg[:at+12] + b"\0" * 16 + msg[at+28:]
want = hmac.new(key, zeroed, "md5").digest()
assert a[12:28] == want, (a[12:28].hex(), want.hex())
print("RECONF-OK")
PY
	device <<'EOS'
start_network
ip -6 addr add 2001:db8:2:10::1/60 dev eth0
dhcp_server
start_telsid || { show_logs; exit 1; }
sim-host lan /usr/bin/python3 "$TD/reconf.py" "$TD" >"$TD/reconf.out" 2>&1 &
PY=$!
wait_for 20 test -f "$TD/ready" || { cat "$TD/reconf.out"; show_logs; exit 1; }
ip -6 addr add 2001:db8:3:10::1/60 dev eth0
ip -6 addr del 2001:db8:2:10::1/60 dev eth0
wait "$PY" || { cat "$TD/reconf.out"; show_logs; exit 1; }
grep -q RECONF-OK "$TD/reconf.out"
echo ALL-OK
EOS
	[[ "$output" == *ALL-OK* ]]
}

@test "booted device: a client's host name reaches dnsmasq through the lease file and telsid-update" {
	printf 'send fqdn.fqdn "pc1";\n' >"$TD/dhclient.conf"
	echo ". '$BATS_TEST_DIRNAME/device-lib.sh'" >"$TD/boot.sh"
	cat >>"$TD/boot.sh" <<EOS
TD='$TD'
EOS
	cat >>"$TD/boot.sh" <<'EOS'
wait_for 30 pidof telsid || exit 1
wait_for 30 pidof dnsmasq || exit 1
wait_for 30 sh -c "ip -6 addr show dev br-lan scope link | grep -v tentative | grep -q fe80"
wait_for 30 linklocal_ready sim-host lan /usr/sbin/ip
timeout 30 sim-host lan /sbin/dhclient -6 -1 -v -cf "$TD/dhclient.conf" -lf "$TD/dhclient.leases" \
	-pf "$TD/dhclient.pid" -sf /bin/true -N eth0 >"$TD/dhclient.out" 2>&1 || { cat "$TD/dhclient.out"; logread | tail -20; exit 1; }
addr=$(sed -n 's/.*iaaddr \([0-9a-f:]*\) .*/\1/p' "$TD/dhclient.leases" | head -n 1)
[ -n "$addr" ] || { cat "$TD/dhclient.out"; exit 1; }
wait_for 10 grep -q "^$addr	.*pc1$" /tmp/hosts/telsid || { cat /tmp/hosts/telsid; exit 1; }
# dnsmasq reads its host files again only on SIGHUP, which the trigger asks for.
wait_for 10 sh -c "nslookup -type=AAAA pc1.lan 127.0.0.1 | grep -q '$addr'" || { nslookup -type=AAAA pc1.lan 127.0.0.1; logread | tail -20; exit 1; }
echo ALL-OK
EOS
	run "$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" boot -- /bin/sh "$TD/boot.sh"
	echo "$output"
	[[ "$output" == *ALL-OK* ]]
}

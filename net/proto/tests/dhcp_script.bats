#!/usr/bin/env bats
# The dhcp state script under busybox sh in a device, with udhcpc's
# environment, the image's protocol-handler API and a recording vesk: the
# exact notify_proto messages, and hostile lease values kept as data.

setup() {
	: "${IMAGE_ROOT:?staged image required}" "${SOURCE_DIR:?}" "${BUILD_DIR:?}"
	T=$(mktemp -d "$BUILD_DIR/netint-dhcp.XXXXXX")
	mkdir "$T/bin"
	# one line per bus call: the message in canonical form
	cat >"$T/bin/vesk" <<'SH'
#!/bin/sh
if [ "$1 $2 $3" = "call network.interface notify_proto" ] && [ $# -eq 4 ]; then
	printf '%s\n' "$4" | jq -cS . >>"$T/calls"
else
	echo "unexpected vesk $*" >>"$T/calls"
fi
SH
	chmod 0755 "$T/bin/vesk"
}

teardown() {
	rm -rf "$T"
}

# in_device <script>: the script under busybox sh in a fresh device; it
# calls "lease <name> <action> [VAR=value...]" once per case, which runs the
# state script from /etc (so that a glob would meet files) with only the
# given environment and records "<name>: <rc> <messages>" in $T/results.
in_device() {
	{
		cat <<'SH'
lease() {
	local name="$1" action="$2" rc msgs
	shift 2
	rm -f "$T/calls"
	rc=0
	(cd /etc && env -i PATH="$PATH" T="$T" INTERFACE=wan "$@" /lib/varnid/dhcp.script $action) \
		>"$T/out.$name" 2>&1 || rc=$?
	msgs=$(cat "$T/calls" 2>/dev/null | tr '\n' ' ')
	echo "$name: $rc${msgs:+ ${msgs% }}" >>"$T/results"
}
SH
		printf '%s\n' "$1"
	} >"$T/script.sh"
	"$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" run -- \
		env PATH="$T/bin:/usr/sbin:/usr/bin:/sbin:/bin" T="$T" /bin/sh "$T/script.sh"
}

result() {
	sed -n "s/^$1: //p" "$T/results"
}

@test "actions: bound and renew send the lease, deconfig drops the link, the rest send nothing" {
	in_device '
full="ip=192.0.2.10 subnet=255.255.255.0 broadcast=192.0.2.255 lease=3600 ntpsrv=203.0.113.123 ZONE=wan"
lease bound bound $full "router=192.0.2.1 192.0.2.2" "dns=198.51.100.53 198.51.100.54" \
	domain=example.org "search=lan.example corp.example"
lease renew renew ip=192.0.2.11
lease deconfig deconfig
lease leasefail leasefail
lease nak nak
lease unknown other
lease none ""
'
	cat "$T/results"
	[ "$(result bound)" = '0 {"action":0,"data":{"leasetime":3600,"ntpserver":"203.0.113.123","zone":"wan"},"dns":["198.51.100.53","198.51.100.54"],"dns_search":["example.org","lan.example","corp.example"],"interface":"wan","ipaddr":[{"broadcast":"192.0.2.255","ipaddr":"192.0.2.10","mask":"255.255.255.0"}],"link-up":true,"routes":[{"gateway":"192.0.2.1","netmask":"0","target":"0.0.0.0"},{"gateway":"192.0.2.2","netmask":"0","target":"0.0.0.0"}]}' ]
	[ "$(result renew)" = '0 {"action":0,"data":{},"interface":"wan","ipaddr":[{"ipaddr":"192.0.2.11","mask":"255.255.255.0"}],"link-up":true}' ]
	[ "$(result deconfig)" = '0 {"action":0,"interface":"wan","link-up":false}' ]
	[ "$(result leasefail)" = 0 ]
	[ "$(result nak)" = 0 ]
	[ "$(result unknown)" = 0 ]
	[ "$(result none)" = 1 ]
	grep -qx 'Error: should be run by udhcpc' "$T/out.none"
}

@test "classless routes: either option replaces the router, at most 128 from each" {
	in_device '
r=
m=
i=0
while [ $i -lt 130 ]; do
	r="$r 198.51.100.$i/32 192.0.2.1"
	m="$m 203.0.113.$i/32 192.0.2.2"
	i=$((i + 1))
done
lease both bound ip=192.0.2.10 router=192.0.2.9 "staticroutes=$r" "msstaticroutes=$m"
lease rfc bound ip=192.0.2.10 router=192.0.2.9 "staticroutes=0.0.0.0/0 192.0.2.1 198.51.100.0/24 192.0.2.254"
lease ms bound ip=192.0.2.10 router=192.0.2.9 "msstaticroutes=203.0.113.0/25 192.0.2.3"
'
	[ "$(result rfc | cut -d" " -f2- | jq -c .routes)" = '[{"gateway":"192.0.2.1","netmask":"0","target":"0.0.0.0"},{"gateway":"192.0.2.254","netmask":"24","target":"198.51.100.0"}]' ]
	[ "$(result ms | cut -d" " -f2- | jq -c .routes)" = '[{"gateway":"192.0.2.3","netmask":"25","target":"203.0.113.0"}]' ]
	local routes
	routes=$(result both | cut -d" " -f2- | jq -c '[.routes[] | .target + "/" + .netmask + " " + .gateway]')
	[ "$(jq length <<<"$routes")" = 256 ]
	[ "$(jq -r '.[0], .[127], .[128], .[255]' <<<"$routes" | tr '\n' ,)" = \
		"198.51.100.0/32 192.0.2.1,198.51.100.127/32 192.0.2.1,203.0.113.0/32 192.0.2.2,203.0.113.127/32 192.0.2.2," ]
}

@test "hostile values are never run or expanded, and malformed addresses stay out of the update" {
	in_device '
p="\$(touch /tmp/pwned)"
b="\`touch /tmp/pwned\`"
lease hostile bound "ip=192.0.2.10/8" "subnet=255.255.255.0/8" "broadcast=*" \
	"router=* 198.51.100.1/0/x 198.51.100.256 $p" \
	"dns=* $b 198.51.100.53;touch 198.51.100.53" \
	"domain=$p" "search=* a;b" "lease=12x" "ntpsrv=203.0.113.1;reboot *" "ZONE=$b"
lease hostile-classless bound ip=192.0.2.10 router=192.0.2.9 \
	"staticroutes=198.51.100.0/24/1 192.0.2.1 * 192.0.2.1 198.51.100.0/33 192.0.2.1 198.51.100.0/ 192.0.2.1 198.51.100.0/24 \$(reboot) 203.0.113.0/24 192.0.2.1"
if ls /tmp/pwned /etc/pwned 2>/dev/null; then echo "pwned: yes" >>"$T/results"; fi
'
	cat "$T/results"
	[ -z "$(result pwned)" ]
	[ "$(result hostile)" = '0 {"action":0,"data":{"zone":"`touch /tmp/pwned`"},"dns":["198.51.100.53"],"dns_search":["$(touch","/tmp/pwned)","*","a;b"],"interface":"wan","link-up":true}' ]
	[ "$(result hostile-classless | cut -d" " -f2- | jq -c .routes)" = '[{"gateway":"192.0.2.1","netmask":"24","target":"203.0.113.0"}]' ]
}

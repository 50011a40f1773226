#!/bin/sh
# Runs inside the device sandbox against real iptables-legacy tables, each
# case in a network namespace of its own.
# Usage: device.sh probe <out dir> <golden save>...
#        device.sh golden <out dir> <fixture>...
#        device.sh cases <out dir> <case table>
#        device.sh stop <out dir> <fixture>
#        device.sh bus <out dir> <fixture> <interfaces.json> <services.json> <bus fixture>
#        device.sh commands <out dir> <includes fixture> <shipped package> <router fixture> <ipset fixture>
set -eu
gorm=/sbin/gorm

# The saves without counters and comment lines, tables in a fixed order.
save() {
	for t in filter nat mangle raw; do
		"$1" -t "$t" 2>/dev/null | sed -e '/^#/d' -e 's/ \[[0-9]*:[0-9]*\]$//'
	done
}

case $1 in
save4)
	save iptables-legacy-save
	exit
	;;
save6)
	save ip6tables-legacy-save
	exit
	;;
esac

mode=$1
out=$2
shift 2
mkdir -p "$out" /etc/config /var/run
# The image has no ipset tool; one of the host would show through.
for d in /usr/sbin /usr/bin /sbin /bin; do
	rm -f "$d/ipset"
done

# The package, and the helper list shipped beside it (<fixture>.helpers).
use_config() {
	cp "$1" /etc/config/firewall
	rm -f /var/run/gorm.state /usr/share/gorm/helpers.conf
	if [ -e "$1.helpers" ]; then
		mkdir -p /usr/share/gorm
		cp "$1.helpers" /usr/share/gorm/helpers.conf
	fi
}

case $mode in
probe)
	# Which tables of the golden saves this kernel takes, each restored
	# alone into a fresh namespace ("IPv4 raw" lines in missing), and
	# whether it refuses a match in a chain the match cannot serve.
	: > "$out/missing"
	for f in "$@"; do
		case $f in
		*.v6) fam=IPv6 restore=ip6tables-legacy-restore ;;
		*) fam=IPv4 restore=iptables-legacy-restore ;;
		esac
		for t in filter nat mangle raw; do
			sed -n "/^\*$t\$/,/^COMMIT\$/p" "$f" > "$out/chunk"
			[ -s "$out/chunk" ] || continue
			if ! unshare -n "$restore" < "$out/chunk" > /dev/null 2>&1; then
				grep -qx "$fam $t" "$out/missing" || echo "$fam $t" >> "$out/missing"
			fi
		done
	done
	if unshare -n iptables-legacy -A OUTPUT -m mac --mac-source 00:11:22:33:44:55 -j ACCEPT \
		> /dev/null 2>&1; then
		echo accepted > "$out/mac_in_output"
	else
		echo refused > "$out/mac_in_output"
	fi
	;;
golden)
	for f in "$@"; do
		n=$(basename "$f" .conf)
		use_config "$f"
		# print first, in a namespace of its own, so that it sees empty tables
		unshare -n sh -c "$gorm -4 print > '$out/$n.p4'; $gorm -6 print > '$out/$n.p6'"
		rm -f /var/run/gorm.state
		unshare -n sh -c "rc=0; $gorm start 2> '$out/$n.err' || rc=\$?; echo \$rc > '$out/$n.rc'
			$0 save4 > '$out/$n.v4'; $0 save6 > '$out/$n.v6'; cp /var/run/gorm.state '$out/$n.state' || :"
		unshare -n sh -c "sh '$out/$n.p4' > '$out/$n.replay.err' 2>&1; sh '$out/$n.p6' >> '$out/$n.replay.err' 2>&1
			$0 save4 > '$out/$n.r4'; $0 save6 > '$out/$n.r6'"
	done
	;;
cases)
	# Blocks of "=== name", the configuration, "--- stderr", the lines
	# expected on standard error, and optionally "--- rc N".
	awk -v out="$out" '
		/^=== / { name = $2; part = "conf"; next }
		/^--- stderr/ { part = "err"; next }
		/^--- rc / { print $3 > (out "/" name ".want.rc"); next }
		name != "" { print > (out "/" name ".want." part) }
	' "$1"
	for f in "$out"/*.want.conf; do
		n=$(basename "$f" .want.conf)
		[ -e "$out/$n.want.err" ] || : > "$out/$n.want.err"
		use_config "$f"
		cmd=start
		case $n in print6*) cmd="-6 print" ;; esac
		# ipset cases get a stand-in tool, so that ipset support stays on
		rm -f /usr/sbin/ipset
		case $n in ipset*) printf '#!/bin/sh\nexit 0\n' > /usr/sbin/ipset && chmod +x /usr/sbin/ipset ;; esac
		unshare -n sh -c "rc=0; $gorm $cmd 2> '$out/$n.err' > '$out/$n.out' || rc=\$?; echo \$rc > '$out/$n.rc'"
	done
	;;
stop)
	use_config "$1"
	unshare -n sh -c "
		$gorm -q start
		rc=0; $gorm start 2> '$out/start2.err' || rc=\$?; echo \$rc > '$out/start2.rc'
		iptables-legacy -A INPUT -s 192.0.2.7 -j DROP
		iptables-legacy -t nat -A POSTROUTING -o eth9 -j MASQUERADE
		iptables-legacy -N foreign
		iptables-legacy -A foreign -m comment --comment 'not gorm' -j RETURN
		ip6tables-legacy -A FORWARD -s 2001:db8::7 -j DROP
		rc=0; $gorm stop 2> '$out/stop.err' || rc=\$?; echo \$rc > '$out/stop.rc'
		$0 save4 > '$out/stop.v4'; $0 save6 > '$out/stop.v6'
		[ -e /var/run/gorm.state ] && echo present > '$out/stop.state' || echo absent > '$out/stop.state'
		rc=0; $gorm stop 2> '$out/stop2.err' || rc=\$?; echo \$rc > '$out/stop2.rc'"
	;;
bus)
	use_config "$1"
	mkdir -p /var/run/vesk
	veskd > "$out/veskd.log" 2>&1 &
	i=0
	while ! [ -S /var/run/vesk/vesk.sock ] && [ "$i" -lt 200 ]; do
		sleep 0.05
		i=$((i + 1))
	done
	"$4" "$2" "$3" > "$out/bus.ready" &
	i=0
	while ! grep -q ready "$out/bus.ready" 2>/dev/null && [ "$i" -lt 200 ]; do
		sleep 0.05
		i=$((i + 1))
	done
	# an include published by a service runs only as an absolute file path
	echo 'echo bus include ran >> /tmp/gorm-bus-inc.out' > /tmp/gorm-bus-inc.sh
	# "firewall" hotplug events, recorded by a script of that family
	mkdir -p /etc/hotplug.d/firewall
	# shellcheck disable=SC2016
	printf '#!/bin/sh\necho "$ACTION $ZONE $INTERFACE $DEVICE $(pwd) $(env | grep -c .)" >> %s\n' \
		"$out/events" > /etc/hotplug.d/firewall/10-record
	chmod +x /etc/hotplug.d/firewall/10-record
	unshare -n sh -c "rc=0; $gorm start 2> '$out/bus.err' || rc=\$?; echo \$rc > '$out/bus.rc'
		$0 save4 > '$out/bus.v4'; $0 save6 > '$out/bus.v6'; cp /var/run/gorm.state '$out/bus.state'
		cp /tmp/gorm-bus-inc.out '$out/bus.inc' || :
		sleep 0.5; cp '$out/events' '$out/events.start'
		$gorm -q stop"
	sleep 0.5
	rm -f /etc/hotplug.d/firewall/10-record
	;;
commands)
	INC=$1 SHIPPED=$2 ROUTER=$3 IPSET=$4
	# Usage and queries (no lock, configuration only).
	use_config "$SHIPPED"
	n=0
	for args in "-h" "" "bogus" "network" "-q zone"; do
		n=$((n + 1))
		rc=0
		# shellcheck disable=SC2086
		$gorm $args > "$out/usage.$n.out" 2> "$out/usage.$n.err" || rc=$?
		echo "$rc" > "$out/usage.$n.rc"
	done
	q() {
		local name="$1" rc=0
		shift
		$gorm "$@" > "$out/q.$name.out" 2>/dev/null || rc=$?
		echo "$rc" >> "$out/q.$name.out"
	}
	q network-wan network wan
	q network-wan6 network wan6
	q network-none network guest
	use_config "$ROUTER"
	q device-eth1 device eth1
	q device-none device eth7
	q zone-lan zone lan
	q zone-wan-eth1 zone wan eth1
	q zone-wan-eth2 zone wan eth2
	q zone-none zone guest

	# Includes, restore files, TCP settings and the conntrack flush.
	use_config "$INC"
	mkdir -p /tmp/gorm-inc/"space dir"
	printf 'config zone lan\n' > /tmp/gorm-inc/calls-config.sh
	printf 'echo marker ran >> /tmp/gorm-inc/marker\n' > /tmp/gorm-inc/marker.sh
	printf 'echo spaced >> /tmp/gorm-inc/marker\n' > "/tmp/gorm-inc/space dir/x.sh"
	printf '*filter\n:restored - [0:0]\n-A INPUT -j restored\nCOMMIT\n' > /tmp/gorm-inc/both.rules
	export GORM_CONNTRACK_FILE=/tmp/gorm-inc/conntrack
	unshare -n sh -c "
		ip link add br-lan type veth peer name br-lan-p; ip link set br-lan-p up; ip link set br-lan up
		ip addr add 192.0.2.1/24 dev br-lan; ip addr add 2001:db8::1/64 dev br-lan nodad
		rc=0; $gorm start 2> '$out/inc.start.err' || rc=\$?; echo \$rc > '$out/inc.start.rc'
		cat /proc/sys/net/ipv4/tcp_ecn /proc/sys/net/ipv4/tcp_syncookies > '$out/inc.sysctl'
		cp \$GORM_CONNTRACK_FILE '$out/inc.conntrack.start'; rm -f \$GORM_CONNTRACK_FILE
		cp /var/run/gorm.state '$out/inc.state'
		$0 save4 > '$out/inc.v4'; $0 save6 > '$out/inc.v6'
		ip addr del 192.0.2.1/24 dev br-lan
		rc=0; $gorm reload 2> '$out/inc.reload.err' || rc=\$?; echo \$rc > '$out/inc.reload.rc'
		cp \$GORM_CONNTRACK_FILE '$out/inc.conntrack.reload' || :
		$0 save4 > '$out/inc.reload.v4'
		rc=0; $gorm -4 print > '$out/inc.print' 2>&1 || rc=\$?
		rm -f \$GORM_CONNTRACK_FILE
		rc=0; $gorm flush 2> '$out/inc.flush.err' || rc=\$?; echo \$rc > '$out/inc.flush.rc'
		cp \$GORM_CONNTRACK_FILE '$out/inc.conntrack.flush' || :
		[ -e /var/run/gorm.state ] && echo present > '$out/inc.flush.state' || echo absent > '$out/inc.flush.state'
		$0 save4 > '$out/inc.flush.v4'
		rc=0; $gorm flush 2> '$out/inc.flush2.err' || rc=\$?; echo \$rc > '$out/inc.flush2.rc'
		iptables-legacy -N empty1; iptables-legacy -N empty2; iptables-legacy -N full
		iptables-legacy -A full -j empty2
		rc=0; $gorm gc 2> '$out/gc.err' || rc=\$?; echo \$rc > '$out/gc.rc'
		$0 save4 > '$out/gc.v4'"
	cp /tmp/gorm-inc/marker "$out/inc.marker" || :

	# IP sets, fed to a stand-in tool that records its input.
	use_config "$IPSET"
	printf '#!/bin/sh\ncat >> %s/ipset.in\n' "$out" > /usr/sbin/ipset
	chmod +x /usr/sbin/ipset
	printf '# hosts\n192.0.2.11\n\n  \n192.0.2.12\n' > /tmp/gorm-inc/hosts.list
	unshare -n sh -c "
		$gorm start 2> '$out/ipset.start.err'; echo == >> '$out/ipset.in'
		$gorm stop 2> '$out/ipset.stop.err'"
	rm -f /usr/sbin/ipset

	# Start, reload, restart and stop in one namespace.
	use_config "$ROUTER"
	unshare -n sh -c "
		rc=0; $gorm reload 2> '$out/seq.reload0.err' || rc=\$?; echo \$rc > '$out/seq.reload0.rc'
		$0 save4 > '$out/seq.start.v4'; $0 save6 > '$out/seq.start.v6'
		iptables-legacy -A input_wan_rule -s 192.0.2.99 -j DROP
		rc=0; $gorm reload 2> '$out/seq.reload.err' || rc=\$?; echo \$rc > '$out/seq.reload.rc'
		$0 save4 > '$out/seq.reload.v4'; $0 save6 > '$out/seq.reload.v6'
		rc=0; $gorm restart 2> '$out/seq.restart.err' || rc=\$?; echo \$rc > '$out/seq.restart.rc'
		$0 save4 > '$out/seq.restart.v4'
		# two starts at once run one after the other
		$gorm flush 2>/dev/null
		$gorm start 2> '$out/seq.c1.err' & $gorm start 2> '$out/seq.c2.err'; wait
		$0 save4 > '$out/seq.conc.v4'
		rc=0; $gorm stop 2> '$out/seq.stop.err' || rc=\$?; echo \$rc > '$out/seq.stop.rc'
		$0 save4 > '$out/seq.stop.v4'; $0 save6 > '$out/seq.stop.v6'
		# a run killed at any moment leaves a whole state file or none
		$gorm -q start; cp /var/run/gorm.state '$out/seq.kill.want'
		: > '$out/seq.kill.bad'
		for i in 1 2 3 4 5 6 7 8 9 10 11 12; do
			$gorm -q reload & pid=\$!
			usleep \$((i * 4000)) 2>/dev/null || sleep 0.\$i
			kill -9 \$pid 2>/dev/null; wait \$pid 2>/dev/null
			cmp -s /var/run/gorm.state '$out/seq.kill.want' || echo \$i >> '$out/seq.kill.bad'
		done"
	;;
*)
	echo "device.sh: unknown mode $mode" >&2
	exit 2
	;;
esac

#!/bin/sh
# Runs inside the device sandbox against real iptables-legacy tables, each
# case in a network namespace of its own.
# Usage: device.sh probe <out dir> <golden save>...
#        device.sh golden <out dir> <fixture>...
#        device.sh cases <out dir> <case table>
#        device.sh stop <out dir> <fixture>
#        device.sh bus <out dir> <fixture> <interfaces.json> <services.json> <bus fixture>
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
	unshare -n sh -c "rc=0; $gorm start 2> '$out/bus.err' || rc=\$?; echo \$rc > '$out/bus.rc'
		$0 save4 > '$out/bus.v4'; $0 save6 > '$out/bus.v6'; cp /var/run/gorm.state '$out/bus.state'"
	;;
*)
	echo "device.sh: unknown mode $mode" >&2
	exit 2
	;;
esac

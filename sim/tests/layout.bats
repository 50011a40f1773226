#!/usr/bin/env bats
# What a command inside a device sees: file system layout, image files over
# the host's, host tools, accounts, environment and exit status.

bats_require_minimum_version 1.5.0
load helper

@test "file system layout of a device" {
	run "$SIM" --root "$ROOT" --name "lay$$" run -- sh -c '
		echo "var=$(readlink /var)"
		echo "varrun=$(cd /var/run && pwd -P) varlock=$(cd /var/lock && pwd -P) run=$(cd /run && pwd -P)"
		echo "sh=$(readlink -f /bin/sh)"
		/bin/sh --help 2>&1 | grep -q "^BusyBox" && echo sh-busybox
		echo "tmp=$(awk "\$2 == \"/tmp\" { print \$3 }" /proc/mounts) $(ls -A /tmp | tr "\n" " ")"
		echo "pid1=$(cat /proc/1/comm)"
		echo "net=$(ls /sys/class/net | tr "\n" " ")"
		echo "hostname=$(hostname)"
		echo "cwd=$(pwd) home=$HOME"
		echo "merged=$(readlink /bin) $(readlink /sbin) $(readlink /lib)"
		env | grep -E "^(LUA_PATH|LUA_CPATH|LD_LIBRARY_PATH|IMAGE_ROOT)=" || echo env-clean
	'
	echo "$output"
	[ "$status" -eq 0 ]
	[[ "$output" == *"var=tmp"* ]]
	[[ "$output" == *"varrun=/tmp/run varlock=/tmp/lock run=/tmp/run"* ]]
	[[ "$output" == *"sh=/usr/libexec/sim/busybox"* ]]
	[[ "$output" == *"sh-busybox"* ]]
	# a checkout or build below /tmp (a fresh clone in CI) is bound into the
	# device's /tmp
	local want p
	want=$(for p in "$(dirname "$SIM")" "${BUILD_DIR:-}" /tmp/lock /tmp/run; do
		case $p in /tmp/?*) p=${p#/tmp/}; echo "${p%%/*}" ;; esac
	done | LC_ALL=C sort -u | tr '\n' ' ')
	want=${want% }
	[[ "$output" == *"tmp=tmpfs $want "* ]]
	[[ "$output" == *"pid1=tini"* ]]
	[[ "$output" == *"net=eth0 eth1 lo "* ]]
	[[ "$output" == *"hostname=lay$$"* ]]
	[[ "$output" == *"cwd=/ home=/root"* ]]
	[[ "$output" == *"merged=usr/bin usr/sbin usr/lib"* ]]
	[[ "$output" == *"env-clean"* ]]
}

@test "image files sit at their paths over the host's, and writes stay in the device" {
	run "$SIM" --root "$ROOT" run -- sh -c '
		vt-probe && /usr/sbin/vt-tool && /sbin/vt-tool
		. /lib/functions/vt.sh && [ "$vt_lib" = 1 ] && echo lib-ok
		[ /usr/lib/functions/vt.sh -ef /lib/functions/vt.sh ] && echo merged-ok
		grep -q "option hostname" /etc/config/system && echo config-ok
		cat /etc/hostname /www/index.html
		cat /etc/debian_version >/dev/null && [ -x /usr/bin/dpkg ] && echo host-ok
		echo changed > /etc/config/system && echo new > /usr/bin/vt-new &&
			echo new > /www/vt-new && echo new > /etc/vt-new && echo writes-ok
	'
	echo "$output"
	[ "$status" -eq 0 ]
	for want in probe-ok sbin-ok lib-ok merged-ok config-ok image-hostname "<p>vt</p>" host-ok writes-ok; do
		[[ "$output" == *"$want"* ]] || { echo "missing: $want"; false; }
	done
	# neither the staged tree nor the host changed
	grep -q "option hostname" "$ROOT/etc/config/system"
	[ ! -e "$ROOT/usr/bin/vt-new" ] && [ ! -e "$ROOT/www/vt-new" ]
	[ ! -e /etc/vt-new ] && [ ! -e /usr/bin/vt-new ] && [ ! -e /www ]
}

@test "the board's busybox commands are applets; the image's programs and Debian's others stay" {
	local r="$BATS_TEST_TMPDIR/root"
	make_root "$r"
	printf '#!/bin/sh\necho image-logger\n' > "$r/usr/bin/logger"
	printf '#!/bin/sh\necho image-route\n' > "$r/sbin/route"
	chmod 0755 "$r/usr/bin/logger" "$r/sbin/route"
	run "$SIM" --root "$r" run -- sh -c '
		for c in awk sed grep sort xargs find ls date sleep ps mktemp md5sum sha256sum \
			ifconfig udhcpc crond passwd sh; do
			p=$(command -v "$c") && t=$(readlink -f "$p") || t=none
			echo "$c $p $t"
		done
		echo "logger $(logger) route $(route)"
		echo "flock $(readlink -f "$(command -v flock)")"
		echo "ip $(readlink -f "$(command -v ip)")"
		echo a | grep -P a >/dev/null 2>&1 || echo no-gnu-grep
		echo ab | sed -E "s/(a)b/\1/"
		printf "b\na\n" | sort | xargs echo
		find / -maxdepth 1 -name www
		date -d "1 day ago" >/dev/null 2>&1 || echo no-gnu-date
	'
	echo "$output"
	[ "$status" -eq 0 ]
	local c
	for c in awk sed grep sort xargs find ls date sleep ps mktemp md5sum sha256sum ifconfig udhcpc sh; do
		[[ "$output" == *$'\n'"$c "*" /usr/libexec/sim/busybox"* || "$output" == "$c "*" /usr/libexec/sim/busybox"* ]] ||
			{ echo "not an applet: $c"; false; }
	done
	# what the PATH-searching busybox lacks comes from busybox-static
	[[ "$output" == *"crond /usr/sbin/crond /usr/bin/busybox"* ]]
	[[ "$output" == *"passwd /usr/bin/passwd /usr/bin/busybox"* ]]
	[[ "$output" == *"logger image-logger route image-route"* ]]
	[[ "$output" == *"flock /usr/bin/flock"* ]]
	[[ "$output" == *"ip /usr/bin/ip"* ]]
	[[ "$output" == *$'\nno-gnu-grep\na\na b\n/www\nno-gnu-date'* ]]
	# outside the device the commands are still Debian's
	date -d "1 day ago" >/dev/null
}

@test "host tools work: iptables on the legacy backend, ip, lua5.1 with /usr/lib/lua" {
	run "$SIM" --root "$ROOT" run -- sh -c '
		for t in iptables ip6tables iptables-save iptables-restore ip6tables-save ip6tables-restore; do
			echo "$t: $($t -V 2>&1 | head -n 1)"
		done
		iptables -w -A INPUT -i eth0 -p tcp --dport 22 -j ACCEPT &&
			iptables-save -t filter | grep -q -- "-A INPUT -i eth0 -p tcp -m tcp --dport 22 -j ACCEPT" &&
			echo rule-ok
		/usr/sbin/ip -j link show eth0 | grep -q "\"ifname\":\"eth0\"" && echo ip-ok
		lua5.1 -e "print(\"mod=\" .. require(\"vtest.mod\").answer)"
		env -i /usr/bin/lua5.1 -e "print(\"pkg=\" .. require(\"vtest.pkg\").name)"
		env -i /usr/bin/lua5.1 -e "print(\"ltn12=\" .. type(require(\"ltn12\").sink))"
	'
	echo "$output"
	[ "$status" -eq 0 ]
	for t in iptables ip6tables iptables-save iptables-restore ip6tables-save ip6tables-restore; do
		[[ "$output" == *"$t: "*"(legacy)"* ]] || { echo "not legacy: $t"; false; }
	done
	[[ "$output" == *rule-ok* ]]
	[[ "$output" == *ip-ok* ]]
	[[ "$output" == *mod=42* ]]
	[[ "$output" == *pkg=pkg* ]]
	[[ "$output" == *ltn12=table* ]]
	# the rule went into the device's own tables
	! iptables-legacy -S INPUT 2>/dev/null | grep -q -- "--dport 22 -j ACCEPT"
}

@test "system accounts exist, completed from the host's files" {
	run "$SIM" --root "$ROOT" run -- sh -c '
		for u in root vesk logd dnsmasq network ntp nobody; do
			echo "user $u $(id -u "$u") $(id -gn "$u")"
		done
		for g in root vesk logd dnsmasq network ntp nogroup; do
			getent group "$g" >/dev/null && echo "group $g"
		done
		for u in vesk nobody; do grep -q "^$u:" /etc/shadow && echo "shadow $u"; done
		id -u _apt >/dev/null && echo host-user
	'
	echo "$output"
	[ "$status" -eq 0 ]
	for u in root vesk logd dnsmasq network ntp nobody; do
		[[ "$output" == *"user $u "[0-9]* ]] || { echo "no user $u"; false; }
	done
	[[ "$output" == *"user root 0 root"* ]]
	[[ "$output" == *"user vesk "[0-9]*" vesk"* ]]
	[[ "$output" == *"user nobody 65534 nogroup"* ]]
	for g in root vesk logd dnsmasq network ntp nogroup; do
		[[ "$output" == *"group $g"* ]] || { echo "no group $g"; false; }
	done
	[[ "$output" == *"shadow vesk"* && "$output" == *"shadow nobody"* ]]
	[[ "$output" == *host-user* ]]
}

@test "account files of the image win over the host's" {
	local r="$BATS_TEST_TMPDIR/root"
	make_root "$r"
	printf 'root:x:0:0:root:/root:/bin/ash\nvesk:x:77:77:vesk:/var/run/vesk:/bin/false\n' > "$r/etc/passwd"
	printf 'root:x:0:\nvesk:x:77:\n' > "$r/etc/group"
	printf 'root:$1$abc$def:18000:0:99999:7:::\n' > "$r/etc/shadow"
	run "$SIM" --root "$r" run -- sh -c '
		grep "^root:" /etc/passwd; grep "^root:" /etc/shadow
		echo "vesk $(id -u vesk) $(id -g vesk)"
		echo "logd $(id -u logd)"
		stat -c "%a" /etc/shadow
	'
	echo "$output"
	[ "$status" -eq 0 ]
	[[ "$output" == *"root:x:0:0:root:/root:/bin/ash"* ]]
	[[ "$output" == *'root:$1$abc$def:18000'* ]]
	[[ "$output" == *"vesk 77 77"* ]]
	[[ "$output" == *"logd "[0-9]* ]]
	[[ "$output" == *$'\n600'* ]]
}

@test "kernel settings: the device's network ones are writable, the host's are not" {
	run "$SIM" --root "$ROOT" run -- sh -c '
		echo 1 > /proc/sys/net/ipv4/ip_forward && echo "fwd=$(cat /proc/sys/net/ipv4/ip_forward)"
		hostname other && echo "uts=$(cat /proc/sys/kernel/hostname)"
		if echo 1 > /proc/sys/kernel/sysrq; then echo host-writable; else echo host-ro; fi
	'
	echo "$output"
	[[ "$output" == *"fwd=1"* ]]
	[[ "$output" == *"uts=other"* ]]
	[[ "$output" == *host-ro* ]]
	[ "$(hostname)" != other ]
}

@test "exit status and standard input pass through" {
	local cmd want
	while read -r want cmd; do
		run "-$want" "$SIM" --root "$ROOT" run -- sh -c "$cmd"
		[ "$status" -eq "$want" ] || { echo "'$cmd': $status, want $want"; false; }
	done <<-'CASES'
	0 true
	1 false
	42 exit 42
	143 kill -TERM $$
	127 vt-no-such-command
	CASES
	run -127 "$SIM" --root "$ROOT" run -- vt-no-such-command
	run bash -c "printf 'line one\nline two\n' | '$SIM' --root '$ROOT' run -- sh -c 'wc -l'"
	[ "$status" -eq 0 ]
	[ "$output" -eq 2 ]
}

@test "usage errors and a missing root are the sandbox's own failures" {
	run "$SIM" --root "$ROOT" run
	[ "$status" -eq 2 ]
	run "$SIM" --root "$ROOT" frobnicate -- true
	[ "$status" -eq 2 ]
	run "$SIM" --root "$BATS_TEST_TMPDIR/none" run -- true
	[ "$status" -eq 125 ]
	[[ "$output" == *"no staged root"* ]]
	run "$SIM" --root "$ROOT" --name 'bad/name' run -- true
	[ "$status" -eq 125 ]
}

@test "stand-in hooks run inside the device before the command" {
	SIM_STANDINS_DIR="$BATS_TEST_DIRNAME/standins" run "$SIM" --root "$ROOT" run -- sh -c '
		cat /sys/class/ieee80211/phy0/name
		[ -e /sys/class/net/eth0 ] && echo net-ok
		[ -L /sys/class/net/eth1 ] && echo real-class-ok
	'
	echo "$output"
	[ "$status" -eq 0 ]
	[[ "$output" == *"phy0 of d"[0-9]* ]]
	[[ "$output" == *net-ok* && "$output" == *real-class-ok* ]]
	[ ! -e /sys/class/ieee80211/phy0 ]

	SIM_STANDINS_DIR="$BATS_TEST_DIRNAME/standins-bad" run "$SIM" --root "$ROOT" run -- echo not-reached
	[ "$status" -eq 125 ]
	[[ "$output" == *"stand-in 10-fail.sh failed"* ]]
	[[ "$output" != *not-reached* ]]
}

@test "every file of the real staged image is at its path inside the device" {
	[ -n "${IMAGE_ROOT:-}" ] && [ -d "$IMAGE_ROOT" ] || skip "no staged image"
	local sums="$BATS_TEST_TMPDIR/sums"
	# /sbin/tremlic runs through the switch stand-in's wrapper (sim/switch);
	# the account files are completed inside the device: each of their
	# lines is checked instead
	local accounts='./etc/passwd ./etc/group ./etc/shadow ./etc/gshadow'
	(cd "$IMAGE_ROOT" && find . -type f ! -path './var/*' ! -path './tmp/*' ! -path './run/*' \
		! -path './dev/*' ! -path './proc/*' ! -path './sys/*' ! -path './sbin/tremlic' \
		! -path './etc/passwd' ! -path './etc/group' ! -path './etc/shadow' ! -path './etc/gshadow' \
		-print0 | sort -z | xargs -0r md5sum) > "$sums"
	[ -s "$sums" ] || skip "the staged image is empty"
	run "$SIM" run -- sh -c '/usr/bin/md5sum -c | grep -v ": OK$"; exit "$(( $? == 0 ))"' < "$sums"
	echo "$output"
	[ "$status" -eq 0 ]
	[ -z "$output" ]
	local f
	for f in $accounts; do
		[ -f "$IMAGE_ROOT/$f" ] || continue
		run "$SIM" run -- /bin/sh -c "grep -vxFf /${f#./} || :" < "$IMAGE_ROOT/$f"
		echo "$output"
		[ "$status" -eq 0 ]
		[ -z "$output" ] || { echo "lines of $f missing in the device"; false; }
	done
}

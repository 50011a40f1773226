# Shared fixture of the client tests: a server namespace with a bridge whose
# port is the veth peer of the client's wan0 (so unplugging is one `ip link
# set down` on the port), documentation addresses and DAD off.
PELKAST=${PELKAST:-$IMAGE_ROOT/usr/sbin/pelkast}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}

pk_up() {
	PK_S=pks$$
	PK_C=pkc$$
	PK_DIR=$(mktemp -d)
	chmod 0755 "$PK_DIR"
	ip netns add "$PK_S"
	ip netns add "$PK_C"
	for n in "$PK_S" "$PK_C"; do
		ip netns exec "$n" sysctl -qw net.ipv6.conf.all.accept_dad=0 net.ipv6.conf.default.accept_dad=0 \
			net.ipv6.conf.all.accept_ra=0 net.ipv6.conf.default.accept_ra=0
		ip -n "$n" link set lo up
	done
	ip -n "$PK_S" link add br0 type bridge
	ip link add vs0 netns "$PK_S" type veth peer name wan0 netns "$PK_C"
	ip -n "$PK_S" link set vs0 master br0
	ip -n "$PK_S" link set vs0 up
	ip -n "$PK_S" link set br0 up
	ip -n "$PK_C" link set wan0 address 02:00:00:00:00:01
	ip -n "$PK_C" link set wan0 up
	ip -n "$PK_S" addr add 2001:db8:1::1/64 dev br0 nodad
	# the bridge forwards after its ports settle; link-local addresses appear
	local i=0
	while [ $i -lt 50 ]; do
		ip -n "$PK_C" -6 addr show dev wan0 scope link -tentative | grep -q inet6 &&
			ip -n "$PK_S" -6 addr show dev br0 scope link -tentative | grep -q inet6 && break
		sleep 0.1
		i=$((i + 1))
	done
	cat > "$PK_DIR/rec.sh" <<'EOS'
#!/bin/sh
# records each report: the action, then the variables in a stable order
{
	echo "ACTION $2 $1"
	env | grep -E '^(SERVER|RDNSS|DOMAINS|ADDRESSES|PREFIXES|RA_[A-Z]*|PASSTHRU|OPTION_[0-9]*|AFTR|CER|SNTP_IP|NTP_IP|NTP_FQDN|SIP_IP|SIP_DOMAIN|MAPE|MAPT|LW4O6)=' | sort
	echo "END"
} >> "$(dirname "$0")/rec.log"
EOS
	chmod 0755 "$PK_DIR/rec.sh"
	export PK_S PK_C PK_DIR
}

# pk_same <pid file>: the pid still names the process that was started (pids
# wrap within seconds on a busy machine, and a reused one may be another
# test's process): the start time pk_bg recorded, else a pelkast of its own
pk_same() {
	local pid start
	pid=$(cat "$1" 2>/dev/null) || return 1
	[ -n "$pid" ] || return 1
	if [ -f "${1%.pid}.start" ]; then
		start=$(cat "${1%.pid}.start")
		[ "$(pk_start_time "$pid")" = "$start" ]
	else
		[ "$(cat "/proc/$pid/comm" 2>/dev/null)" = pelkast ]
	fi
}

# the start time of a process in clock ticks (field 22 of its stat line)
pk_start_time() { sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f20; }

pk_down() {
	local p
	for p in "$PK_DIR"/*.pid; do
		[ -f "$p" ] && pk_same "$p" && kill "$(cat "$p")" 2>/dev/null
	done
	sleep 0.2
	ip netns del "$PK_S" 2>/dev/null || :
	ip netns del "$PK_C" 2>/dev/null || :
	rm -rf "$PK_DIR"
}

# pk_bg <name> <ns> <command...>: runs a daemon in the background
pk_bg() {
	local name="$1" ns="$2"
	shift 2
	ip netns exec "$ns" "$@" > "$PK_DIR/$name.log" 2>&1 3>&- &
	echo $! > "$PK_DIR/$name.pid"
	pk_start_time $! > "$PK_DIR/$name.start"
}

pk_kill() {
	[ -f "$PK_DIR/$1.pid" ] || return 0
	pk_same "$PK_DIR/$1.pid" || return 0
	kill "${2:--TERM}" "$(cat "$PK_DIR/$1.pid")" 2>/dev/null || :
}

pk_stop() {
	local pid
	[ -f "$PK_DIR/$1.pid" ] || return 0
	pid=$(cat "$PK_DIR/$1.pid")
	pk_same "$PK_DIR/$1.pid" && kill "$pid" 2>/dev/null
	wait "$pid" 2>/dev/null
	PK_STATUS=$?
	rm -f "$PK_DIR/$1.pid" "$PK_DIR/$1.start"
}

# pk_wait <seconds> <command...>: polls until the command succeeds
pk_wait() {
	local n=$(($1 * 10))
	shift
	while [ $n -gt 0 ]; do
		"$@" && return 0
		sleep 0.1
		n=$((n - 1))
	done
	return 1
}

pk_count() {
	local n
	n=$(grep -c "^ACTION $1 " "$PK_DIR/rec.log" 2>/dev/null)
	echo "${n:-0}"
}
pk_seen() { [ "$(pk_count "$1")" -ge "${2:-1}" ]; }

# the variable of the last report with the given action
pk_var() {
	awk -v a="$1" -v v="$2" '
		$1 == "ACTION" { cur = ($2 == a); next }
		cur && index($0, v "=") == 1 { val = substr($0, length(v) + 2); found = 1 }
		END { if (found) print val; else exit 1 }' "$PK_DIR/rec.log"
}

pk_actions() { awk '$1 == "ACTION" { printf "%s ", $2 }' "$PK_DIR/rec.log"; }

pk_kea() {
	sed "s|@DIR@|$PK_DIR|g" "$BATS_TEST_DIRNAME/$1" > "$PK_DIR/kea.json"
	KEA_PIDFILE_DIR=$PK_DIR KEA_LOCKFILE_DIR=none pk_bg kea "$PK_S" kea-dhcp6 -c "$PK_DIR/kea.json"
	pk_wait 10 grep -q DHCP6_STARTED "$PK_DIR/kea.log"
}

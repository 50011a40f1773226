#!/bin/sh
# Carrier up -> first Reply and -> bound for pelkast and Debian's dhcpcd on
# the same link against the same kea-dhcp6 (address and /56 prefix), DAD
# off; medians of RUNS runs, then the resident size of each client once
# bound. Needs root (network namespaces).
#   bench/pelkast/carrier_to_bound.sh [build-dir]   (RUNS=20 by default)
set -eu
build=${1:-${BUILD_DIR:-$(dirname "$0")/../../build}}
pelkast=$build/services/dhcpv6-client/pelkast
runs=${RUNS:-20}
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)
san=$(sed -n 's/^SANITIZE:BOOL=//p' "$build/CMakeCache.txt" 2>/dev/null)
dir=$(mktemp -d)
S=pkbs$$
C=pkbc$$

cleanup() {
	for p in "$dir"/*.pid; do
		[ -f "$p" ] && kill "$(cat "$p")" 2>/dev/null
	done
	ip netns del "$S" 2>/dev/null || :
	ip netns del "$C" 2>/dev/null || :
	rm -rf "$dir"
}
trap cleanup EXIT

ip netns add "$S"
ip netns add "$C"
for n in "$S" "$C"; do
	ip netns exec "$n" sysctl -qw net.ipv6.conf.all.accept_dad=0 net.ipv6.conf.default.accept_dad=0 \
		net.ipv6.conf.all.accept_ra=0 net.ipv6.conf.default.accept_ra=0
	ip -n "$n" link set lo up
done
ip link add vs0 netns "$S" type veth peer name wan0 netns "$C"
ip -n "$C" link set wan0 up
ip -n "$S" link set vs0 up
ip -n "$S" addr add 2001:db8:1::1/64 dev vs0 nodad
sleep 1
cat > "$dir/kea.json" <<EOK
{"Dhcp6": {
 "interfaces-config": {"interfaces": ["vs0"], "re-detect": true,
   "service-sockets-max-retries": 100, "service-sockets-retry-wait-time": 200},
 "lease-database": {"type": "memfile", "persist": false},
 "server-id": {"type": "LL", "persist": false},
 "renew-timer": 1000, "rebind-timer": 2000, "preferred-lifetime": 3600, "valid-lifetime": 7200,
 "subnet6": [{"id": 1, "subnet": "2001:db8:1::/64", "interface": "vs0",
   "pools": [{"pool": "2001:db8:1::100-2001:db8:1::1ff"}],
   "pd-pools": [{"prefix": "2001:db8:100::", "prefix-len": 40, "delegated-len": 56}]}],
 "loggers": [{"name": "kea-dhcp6", "output_options": [{"output": "$dir/kea.log"}], "severity": "WARN"}]
}}
EOK
KEA_PIDFILE_DIR=$dir KEA_LOCKFILE_DIR=none ip netns exec "$S" kea-dhcp6 -c "$dir/kea.json" >/dev/null 2>&1 3>&- &
echo $! > "$dir/kea.pid"
sleep 1

cat > "$dir/pelkast.sh" <<'EOS'
#!/bin/sh
[ "$2" = bound ] && echo bound >> "$(dirname "$0")/state"
exit 0
EOS
cat > "$dir/dhcpcd.sh" <<'EOS'
#!/bin/sh
case "$reason" in BOUND6 | REBOOT6 | REBIND6 | RENEW6 | INFORM6) echo bound ;; esac >> "$(dirname "$0")/state"
exit 0
EOS
chmod 0755 "$dir/pelkast.sh" "$dir/dhcpcd.sh"
cat > "$dir/dhcpcd.conf" <<EOC
ipv6only
noipv6rs
nohook resolv.conf
script $dir/dhcpcd.sh
ia_na 1
ia_pd 2
EOC

ms() { date +%s%3N; }

# one run: <name> <reply pattern> <command...>; prints "reply_ms bound_ms rss_kb"
run_one() {
	name=$1 pattern=$2
	shift 2
	rm -f "$dir/state" "$dir/client.log"
	ip -n "$S" link set vs0 down
	ip netns exec "$C" "$@" > "$dir/client.log" 2>&1 3>&- &
	pid=$!
	echo $pid > "$dir/client.pid"
	sleep 0.5
	t0=$(ms)
	ip -n "$S" link set vs0 up
	reply='' bound=''
	while [ -z "$bound" ] && [ $(($(ms) - t0)) -lt 30000 ]; do
		[ -z "$reply" ] && grep -q "$pattern" "$dir/client.log" && reply=$(($(ms) - t0))
		[ -s "$dir/state" ] && bound=$(($(ms) - t0))
		sleep 0.01
	done
	[ -z "$bound" ] && [ -n "${BENCH_DEBUG:-}" ] && tail -5 "$dir/client.log" >&2
	rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
	pss=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
	kill "$pid" 2>/dev/null || :
	wait "$pid" 2>/dev/null || :
	rm -f "$dir/client.pid"
	ip netns exec "$C" ip -6 addr flush dev wan0 scope global 2>/dev/null || :
	echo "${reply:-30000} ${bound:-30000} $rss ${pss:-0}"
	[ "$name" ] # keep the name for callers' logs
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

measure() {
	label=$1
	shift
	: > "$dir/$label.runs"
	i=0
	while [ $i -lt "$runs" ]; do
		run_one "$label" "$@" >> "$dir/$label.runs"
		i=$((i + 1))
	done
	echo "$(cut -d' ' -f1 "$dir/$label.runs" | median) $(cut -d' ' -f2 "$dir/$label.runs" | median)" \
		"$(cut -d' ' -f3 "$dir/$label.runs" | median) $(cut -d' ' -f4 "$dir/$label.runs" | median)"
}

# pelkast reports "bound" after its synchronisation delay: -S1 makes it 1 s
read -r p_reply p_bound p_rss p_pss <<EOF2
$(measure pelkast 'Got a valid REPLY' "$pelkast" -e -v -P 56 -S1 -s "$dir/pelkast.sh" wan0)
EOF2
read -r d_reply d_bound d_rss d_pss <<EOF2
$(measure dhcpcd 'REPLY6 received' dhcpcd -6 -B -d -f "$dir/dhcpcd.conf" wan0)
EOF2

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
echo "build: ${type:-default}${san:+ SANITIZE=$san}, runs: $runs, medians"
echo "carrier up -> first Reply: dhcpcd ${d_reply} ms, pelkast ${p_reply} ms, ratio $(ratio "$p_reply" "$d_reply")"
echo "carrier up -> bound:       dhcpcd ${d_bound} ms, pelkast ${p_bound} ms, ratio $(ratio "$p_bound" "$d_bound") (pelkast includes its 1 s report delay)"
echo "resident size once bound:  dhcpcd ${d_rss} kB, pelkast ${p_rss} kB, ratio $(ratio "$p_rss" "$d_rss")"
echo "proportional size (PSS):   dhcpcd ${d_pss} kB, pelkast ${p_pss} kB, ratio $(ratio "$p_pss" "$d_pss") (main process; shared libraries split)"

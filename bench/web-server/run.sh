#!/bin/sh
# sorvex against lighttpd on the loopback, with the same files and script:
# a static file and a trivial CGI shell script, 1 and 3 concurrent clients
# on a new connection per request, and the file again on one kept
# connection. Both servers are asked by the same small client
# (http_client), which times every request; a sample is the median of its
# requests. Servers and client share one processor where taskset can pin
# them (the last one): a request then costs what the work of both sides
# costs, as on a device with one core, not the wake-up of an idle
# processor of this machine. The /vesk figure's bus and session daemon run
# there too. The rounds alternate which server goes first, after one round
# that is not counted (caches, first allocations), so that a busy machine
# slows both alike. Prints, per case, the median of each server's samples,
# the median of the rounds' ratios lighttpd/sorvex (above 1 means sorvex is
# faster) and the lowest and highest of those ratios; the resident memory of
# both servers afterwards; and session.access + dalk.get through /vesk
# against a private bus and session daemon beside the same two calls made
# by a native bus client (no HTTP peer answers /vesk).
# Usage: run.sh [--smoke] <sorvex> <veskd> <wemp_host> <http_client> [<build type>]
set -eu

static_n=800
cgi_n=80
vesk_n=300
rounds=7
if [ "${1-}" = --smoke ]; then
	static_n=50
	cgi_n=10
	vesk_n=20
	rounds=1
	shift
fi
sorvex=${1:?give the sorvex binary}
veskd=${2:?give the veskd binary}
wemp_host=${3:?give the wemp_host binary}
client=${4:?give the http_client binary}
build=${5:-unknown}
for tool in ab lighttpd curl; do
	command -v "$tool" > /dev/null || { echo "$tool is needed" >&2; exit 1; }
done

work=$(mktemp -d)
pids=""
cleanup() {
	for p in $pids; do kill "$p" 2> /dev/null || true; done
	rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www/cgi-bin"
head -c 4096 /dev/zero | tr '\0' 'x' > "$work/www/page.html"
cat > "$work/www/cgi-bin/hello" <<'SH'
#!/bin/sh
printf 'Content-Type: text/plain\r\n\r\nhello\n'
SH
chmod 0755 "$work/www/cgi-bin/hello"

# Free loopback ports, one for each server.
port() {
	python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
p_sorvex=$(port)
p_peer=$(port)

cat > "$work/lighttpd.conf" <<CONF
server.document-root = "$work/www"
server.port = $p_peer
server.bind = "127.0.0.1"
server.modules = ( "mod_cgi" )
server.max-keep-alive-requests = 100
mimetype.assign = ( ".html" => "text/html" )
\$HTTP["url"] =~ "^/cgi-bin/" { cgi.assign = ( "" => "" ) }
CONF

# The session daemon's files: one package and a grant for the
# unauthenticated session to read it.
w="$work/wemp"
mkdir -p "$w/config" "$w/save" "$w/state" "$w/acl" "$w/plugins" "$work/busacl"
printf "config system 'main'\n\toption hostname 'bench'\n\toption zonename 'UTC'\n" \
	> "$w/config/bench"
: > "$w/shadow"
cat > "$w/acl/bench.json" <<'JSON'
{ "unauthenticated": { "description": "bench",
  "read": { "vesk": { "dalk": [ "get" ] }, "dalk": [ "bench" ] } } }
JSON
# the processor everything runs on, when pinning works here
pin=""
cpu=$(($(nproc) - 1))
if command -v taskset > /dev/null && taskset -c "$cpu" true 2> /dev/null; then
	pin="taskset -c $cpu"
fi

bus="$work/bus.sock"
$pin "$veskd" -s "$bus" -A "$work/busacl" 2> "$work/veskd.log" &
pids="$pids $!"
i=0
until [ -S "$bus" ]; do
	i=$((i + 1))
	[ $i -lt 50 ] || { echo "veskd did not start" >&2; cat "$work/veskd.log" >&2; exit 1; }
	sleep 0.1
done
$pin "$wemp_host" serve "$w" "$bus" 2> "$work/wemp.log" &
pids="$pids $!"

$pin "$sorvex" -p "127.0.0.1:$p_sorvex" -h "$work/www" -S "$bus" 2> "$work/sorvex.log" &
pids="$pids $!"
pid_sorvex=$!
$pin lighttpd -D -f "$work/lighttpd.conf" 2> "$work/lighttpd.log" &
pids="$pids $!"
pid_peer=$!

up() { ab -q -n 1 "http://127.0.0.1:$1/page.html" > /dev/null 2>&1; }
i=0
until up "$p_sorvex" && up "$p_peer"; do
	i=$((i + 1))
	[ $i -lt 50 ] || { echo "servers did not start" >&2; cat "$work"/*.log >&2; exit 1; }
	sleep 0.1
done

# The median time of one sample's requests in microseconds.
sample_us() { # sample_us <port> <path> <requests> <concurrency> [keep]
	$pin "$client" "$@" | awk '$4 != 0 { print "failed: " $4 > "/dev/stderr" } { print $1 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print NR ? v[int((NR + 1) / 2)] : 0 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b ? a / b : 0 }'; }

cases="static.1 static.3 keep.1 cgi.1 cgi.3"
sample() { # sample <case> <port>
	case "$1" in
	static.*) sample_us "$2" /page.html "$static_n" "${1#*.}" ;;
	keep.*) sample_us "$2" /page.html "$static_n" "${1#*.}" keep ;;
	cgi.*) sample_us "$2" /cgi-bin/hello "$cgi_n" "${1#*.}" ;;
	esac
}

# round 0 is the warm-up, not counted
r=0
while [ $r -le $rounds ]; do
	for case in $cases; do
		# who goes first alternates from round to round
		if [ $((r % 2)) -eq 0 ]; then order="peer ours"; else order="ours peer"; fi
		for who in $order; do
			if [ "$who" = peer ]; then p=$p_peer; else p=$p_sorvex; fi
			v=$(sample "$case" "$p")
			[ $r -eq 0 ] || echo "$v" >> "$work/$case.$who"
		done
		[ $r -eq 0 ] || {
			ratio "$(tail -n 1 "$work/$case.peer")" "$(tail -n 1 "$work/$case.ours")"
			echo
		} >> "$work/$case.ratio"
	done
	r=$((r + 1))
done

echo "web-server bench (build: $build; $rounds alternating rounds after a warm-up;"
echo "a sample: the median of $static_n file or $cgi_n script requests;"
if [ -n "$pin" ]; then echo "everything on processor $cpu)"; else echo "not pinned: taskset cannot pin here)"; fi
printf '%-16s %4s %12s %12s %7s %12s\n' case conc "lighttpd us" "sorvex us" ratio "ratio range"
for case in $cases; do
	peer=$(median < "$work/$case.peer")
	ours=$(median < "$work/$case.ours")
	mid=$(median < "$work/$case.ratio")
	range=$(sort -n "$work/$case.ratio" | sed -n '1p;$p' | paste -sd- -)
	name=${case%.*}
	[ "$name" != keep ] || name="static kept"
	printf '%-16s %4s %12s %12s %7s %12s\n' "$name" "${case#*.}" "$peer" "$ours" "$mid" "$range"
done
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
r_peer=$(rss "$pid_peer")
r_ours=$(rss "$pid_sorvex")
printf '%-16s %4s %12s %12s %7s\n' "RSS KiB" - "$r_peer" "$r_ours" "$(ratio "$r_peer" "$r_ours")"

# /vesk: one JSON-RPC call per request, the all-zero session.
zero=00000000000000000000000000000000
printf '{"jsonrpc":"2.0","id":1,"method":"call","params":["%s","dalk","get",{"config":"bench","section":"main","option":"hostname"}]}' \
	"$zero" > "$work/vesk.json"
reply=$(curl -s --max-time 10 -H 'Content-Type: application/json' --data-binary "@$work/vesk.json" \
	"http://127.0.0.1:$p_sorvex/vesk")
case "$reply" in
*'"value":"bench"'*) ;;
*)
	echo "/vesk did not answer the call: $reply" >&2
	cat "$work/wemp.log" "$work/sorvex.log" >&2
	exit 1
	;;
esac
r=0
while [ $r -lt $rounds ]; do
	$pin ab -q -n "$vesk_n" -c 1 -p "$work/vesk.json" -T application/json \
		"http://127.0.0.1:$p_sorvex/vesk" 2> /dev/null |
		awk '/^Time per request:.*\(mean\)$/ { printf "%d\n", $4 * 1000; exit }
		     /^(Failed requests|Non-2xx responses):/ && $3 != 0 { print "failed" > "/dev/stderr" }' \
		>> "$work/vesk.ours"
	$pin "$wemp_host" floor "$bus" "$vesk_n" >> "$work/vesk.floor"
	r=$((r + 1))
done
v_ours=$(median < "$work/vesk.ours")
v_floor=$(median < "$work/vesk.floor")
printf '%-16s %4s %12s %12s %7s\n' "/vesk access+get" 1 "$v_floor" "$v_ours" "$(ratio "$v_floor" "$v_ours")"
echo "(/vesk: left column the same two calls by a native bus client, the floor; no HTTP peer)"

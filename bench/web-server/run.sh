#!/bin/sh
# sorvex against lighttpd on the loopback, with the same files and script:
# a static file and a trivial CGI shell script, 1 and 3 concurrent clients
# (ab, a new connection per request). Each figure is the median of a few
# rounds that alternate between the servers, so that a busy machine slows
# both alike. Prints the mean time per request of each, the ratio
# lighttpd/sorvex (above 1 means sorvex is faster), the resident memory of
# both servers afterwards, and session.access + dalk.get through /vesk
# against a private bus and session daemon beside the same two calls made
# by a native bus client (no HTTP peer answers /vesk).
# Usage: run.sh [--smoke] <sorvex> <veskd> <wemp_host> [<build type>]
set -eu

static_n=600
cgi_n=60
vesk_n=300
rounds=5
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
build=${4:-unknown}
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
bus="$work/bus.sock"
"$veskd" -s "$bus" -A "$work/busacl" 2> "$work/veskd.log" &
pids="$pids $!"
i=0
until [ -S "$bus" ]; do
	i=$((i + 1))
	[ $i -lt 50 ] || { echo "veskd did not start" >&2; cat "$work/veskd.log" >&2; exit 1; }
	sleep 0.1
done
"$wemp_host" serve "$w" "$bus" 2> "$work/wemp.log" &
pids="$pids $!"

"$sorvex" -p "127.0.0.1:$p_sorvex" -h "$work/www" -S "$bus" 2> "$work/sorvex.log" &
pids="$pids $!"
pid_sorvex=$!
lighttpd -D -f "$work/lighttpd.conf" 2> "$work/lighttpd.log" &
pids="$pids $!"
pid_peer=$!

up() { ab -q -n 1 "http://127.0.0.1:$1/page.html" > /dev/null 2>&1; }
i=0
until up "$p_sorvex" && up "$p_peer"; do
	i=$((i + 1))
	[ $i -lt 50 ] || { echo "servers did not start" >&2; cat "$work"/*.log >&2; exit 1; }
	sleep 0.1
done

# Mean time per request in microseconds.
mean_us() { # mean_us <port> <path> <requests> <concurrency>
	ab -q -n "$3" -c "$4" "http://127.0.0.1:$1$2" 2> /dev/null |
		awk '/^Time per request:.*\(mean\)$/ { printf "%d\n", $4 * 1000; exit }
		     /^Failed requests:/ && $3 != 0 { print "failed" > "/dev/stderr" }'
}

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print NR ? v[int((NR + 1) / 2)] : 0 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b ? a / b : 0 }'; }

r=0
while [ $r -lt $rounds ]; do
	for c in 1 3; do
		for case in static cgi; do
			if [ "$case" = static ]; then path=/page.html n=$static_n; else path=/cgi-bin/hello n=$cgi_n; fi
			# who goes first alternates from round to round
			if [ $((r % 2)) -eq 0 ]; then order="peer ours"; else order="ours peer"; fi
			for who in $order; do
				if [ "$who" = peer ]; then p=$p_peer; else p=$p_sorvex; fi
				mean_us "$p" "$path" "$n" "$c" >> "$work/$case.$c.$who"
			done
		done
	done
	r=$((r + 1))
done

echo "web-server bench (build: $build; medians of $rounds alternating rounds)"
printf '%-16s %4s %14s %14s %8s\n' case conc "lighttpd us" "sorvex us" ratio
for c in 1 3; do
	for case in static cgi; do
		peer=$(median "$work/$case.$c.peer")
		ours=$(median "$work/$case.$c.ours")
		printf '%-16s %4s %14s %14s %8s\n' "$case" "$c" "$peer" "$ours" "$(ratio "$peer" "$ours")"
	done
done
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
r_peer=$(rss "$pid_peer")
r_ours=$(rss "$pid_sorvex")
printf '%-16s %4s %14s %14s %8s\n' "RSS KiB" - "$r_peer" "$r_ours" "$(ratio "$r_peer" "$r_ours")"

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
	ab -q -n "$vesk_n" -c 1 -p "$work/vesk.json" -T application/json \
		"http://127.0.0.1:$p_sorvex/vesk" 2> /dev/null |
		awk '/^Time per request:.*\(mean\)$/ { printf "%d\n", $4 * 1000; exit }
		     /^(Failed requests|Non-2xx responses):/ && $3 != 0 { print "failed" > "/dev/stderr" }' \
		>> "$work/vesk.ours"
	"$wemp_host" floor "$bus" "$vesk_n" >> "$work/vesk.floor"
	r=$((r + 1))
done
v_ours=$(median "$work/vesk.ours")
v_floor=$(median "$work/vesk.floor")
printf '%-16s %4s %14s %14s %8s\n' "/vesk access+get" 1 "$v_floor" "$v_ours" "$(ratio "$v_floor" "$v_ours")"
echo "(/vesk: left column the same two calls by a native bus client, the floor; no HTTP peer)"

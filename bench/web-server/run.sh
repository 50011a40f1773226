#!/bin/sh
# sorvex against lighttpd on the loopback, with the same files and script:
# a static file and a trivial CGI shell script, 1 and 3 concurrent clients
# (ab, a new connection per request). Prints the mean time per request of
# each, the ratio lighttpd/sorvex (above 1 means sorvex is faster) and the
# resident memory of both servers afterwards.
# Usage: run.sh [--smoke] <sorvex binary> [<build type>]
set -eu

static_n=3000
cgi_n=200
if [ "${1-}" = --smoke ]; then
	static_n=50
	cgi_n=10
	shift
fi
sorvex=${1:?give the sorvex binary}
build=${2:-unknown}
for tool in ab lighttpd; do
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

"$sorvex" -p "127.0.0.1:$p_sorvex" -h "$work/www" -u '' 2> "$work/sorvex.log" &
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

echo "web-server bench (build: $build)"
printf '%-16s %4s %14s %14s %8s\n' case conc "lighttpd us" "sorvex us" ratio
for c in 1 3; do
	for case in static cgi; do
		if [ "$case" = static ]; then path=/page.html n=$static_n; else path=/cgi-bin/hello n=$cgi_n; fi
		peer=$(mean_us "$p_peer" "$path" "$n" "$c")
		ours=$(mean_us "$p_sorvex" "$path" "$n" "$c")
		ratio=$(awk -v a="$peer" -v b="$ours" 'BEGIN { printf "%.2f", b ? a / b : 0 }')
		printf '%-16s %4s %14s %14s %8s\n' "$case" "$c" "$peer" "$ours" "$ratio"
	done
done
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
r_peer=$(rss "$pid_peer")
r_ours=$(rss "$pid_sorvex")
printf '%-16s %4s %14s %14s %8s\n' "RSS KiB" - "$r_peer" "$r_ours" \
	"$(awk -v a="$r_peer" -v b="$r_ours" 'BEGIN { printf "%.2f", b ? a / b : 0 }')"
echo "session.access + dalk.get through /vesk: not measured here (needs the device's bus and wemp)"

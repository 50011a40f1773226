#!/bin/sh
# Runs inside a booted device (see pages_bench.sh): the login page and a
# logged-in frame page of the interface through sorvex, against a bare
# lua5.1 CGI printing a fixed page and a WSAPI hello world, asked from the
# LAN host in one run; then the bus calls one frame page makes.
set -u
src=$1
rounds=$2
build=$3
tests=$src/web/backend/dispatch/tests
here=$tests/device
DEV=http://192.168.1.1
T=/tmp/yuvo-pages-bench
fail() { echo "FAIL $*" >&2; exit 1; }
. "$here/setup.sh"

cat > /www/cgi-bin/bench-bare <<'EOS'
#!/usr/bin/lua5.1
io.write("Status: 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body><p>Hello</p></body></html>\n")
EOS
cat > /www/cgi-bin/bench-wsapi <<'EOS'
#!/usr/bin/lua5.1
local cgi = require "wsapi.cgi"
cgi.run(function()
	return 200, {["Content-Type"] = "text/html"}, coroutine.wrap(function()
		coroutine.yield("<html><body><p>Hello</p></body></html>\n")
	end)
end)
EOS
# The interface's Lua script (behind a wrapper under the sanitizers) once
# more, counting the bus calls of each request.
cat > "$T/count.lua" <<'EOS'
-- Counts the calls made over every bus connection of the process.
local vesk = require "vesk"
local connect, calls = vesk.connect, 0
vesk.connect = function(...)
	local conn = connect(...)
	if not conn then
		return conn
	end
	return setmetatable({}, {__index = function(_, key)
		local method = conn[key]
		if type(method) ~= "function" then
			return method
		end
		return function(_, ...)
			if key == "call" then
				-- written at once: the script exits without finalizers
				calls = calls + 1
				local f = io.open("/tmp/yuvo-pages-bench/calls", "w")
				f:write(calls, "\n")
				f:close()
			end
			return method(conn, ...)
		end
	end})
end
EOS
script=/www/cgi-bin/yuvo
[ -f /www/cgi-bin/yuvo.lua ] && script=/www/cgi-bin/yuvo.lua
cat > /www/cgi-bin/bench-count <<EOS
#!/bin/sh
export LD_PRELOAD="${SANITIZE_PRELOAD:-}" ASAN_OPTIONS=detect_leaks=0 LUA_INIT="@$T/count.lua"
exec lua5.1 $script
EOS
chmod 755 /www/cgi-bin/bench-bare /www/cgi-bin/bench-wsapi /www/cgi-bin/bench-count

sid=$(sim-host lan curl -s -i --max-time 30 -d yuvo_username=root -d yuvo_password=secret \
	"$DEV/cgi-bin/yuvo/admin/status/overview" | tr -d '\r' | sed -n 's/^Set-Cookie: sysauth=\([0-9a-f]*\);.*/\1/p')
[ -n "$sid" ] || fail "login"

# Microseconds per request: the four pages take turns in batches of 5
# sequential requests from the LAN host, so a change in the machine's load
# touches all of them alike; each figure is the median of its batches.
# shellcheck disable=SC2016 # the inner script expands its own arguments
sim-host lan sh -c '
	batches=$(( ($1 + 4) / 5 )); dev=$2; sid=$3
	b=0
	while [ $b -lt "$batches" ]; do
		for page in login frame bare wsapi; do
			case $page in
			login) set -- "$dev/cgi-bin/yuvo/" ;;
			frame) set -- -b "sysauth=$sid" "$dev/cgi-bin/yuvo/admin/status/overview" ;;
			bare) set -- "$dev/cgi-bin/bench-bare" ;;
			wsapi) set -- "$dev/cgi-bin/bench-wsapi" ;;
			esac
			start=$(date +%s%N)
			i=0
			while [ $i -lt 5 ]; do curl -s -o /dev/null --max-time 30 "$@" || exit 1; i=$((i + 1)); done
			end=$(date +%s%N)
			echo "$page $(( (end - start) / 5000 ))"
		done
		b=$((b + 1))
	done' sh "$rounds" "$DEV" "$sid" > "$T/batches" || fail "requests"
median() {
	awk -v p="$1" '$1 == p { print $2 }' "$T/batches" | sort -n |
		awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
login=$(median login)
frame=$(median frame)
bare=$(median bare)
wsapi=$(median wsapi)

sim-host lan curl -s -o /dev/null -b "sysauth=$sid" "$DEV/cgi-bin/bench-count/admin/status/overview"
sleep 0.2
calls=$(cat "$T/calls" 2>/dev/null || echo "?")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "build: $build, $rounds requests each in batches of 5 taking turns, median microseconds per request through sorvex"
echo "bare lua5.1 CGI:     $bare"
echo "WSAPI hello world:   $wsapi"
echo "login page (ours):   $login   ratio to bare $(ratio "$login" "$bare"), to WSAPI $(ratio "$login" "$wsapi")"
echo "frame page (ours):   $frame   ratio to bare $(ratio "$frame" "$bare"), to WSAPI $(ratio "$frame" "$wsapi")"
echo "bus calls per logged-in frame page: $calls"

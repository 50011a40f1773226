#!/bin/sh
# Runs inside a booted device: sorvex as the image starts it, asked by curl
# from the LAN host. Prints "ok ..." per check and fails at the first
# wrong answer.
set -u

DEV=http://192.168.1.1
TMPD=/tmp/sorvex-test
fails=0

. "$SIM_DIR/lib/checks.sh"
contains() { # contains <what> <needle> <file>
	if grep -qF -- "$2" "$3"; then ok "$1"; else
		fail "$1: no '$2' in"
		sed 's/^/    /' "$3"
	fi
}
absent() { # absent <what went wrong> <file>
	if [ -e "$2" ]; then fail "$1"; else ok "not: $1"; fi
}
lan() { sim-host lan "$@"; }
code() { lan curl -s -o /dev/null -w '%{http_code}' --max-time 30 "$@"; }

listening() { lan curl -s -o /dev/null --max-time 2 "$DEV/sorvex-test/"; }

mkdir -p "$TMPD" /www/sorvex-test /www/cgi-bin
printf '<p>hello</p>\n' > /www/sorvex-test/index.html
printf 'body { }\n' > /www/sorvex-test/style.css

cat > /www/cgi-bin/sorvex-env <<'EOF'
#!/bin/sh
printf 'Content-Type: text/plain\r\n\r\n'
env
echo "STDIN=$(cat)"
EOF
cat > /www/cgi-bin/sorvex-status <<'EOF'
#!/bin/sh
case "$QUERY_STRING" in
notfound) printf 'Status: 404 Not Here\r\nX-Test: passed-on\r\nContent-Type: text/plain\r\n\r\nmissing\n' ;;
split) printf 'X-Test: a\rInjected: yes\r\n\r\nbody\n' ;;
none) printf 'Content-Type: text/plain\r\n\r\n' ; i=0; while [ $i -lt 2000 ]; do echo "line $i"; i=$((i + 1)); done ;;
*) echo "no head at all" ;;
esac
EOF
cat > /www/cgi-bin/sorvex-slow <<'EOF'
#!/bin/sh
mkdir -p /tmp/sorvex-test/run
touch "/tmp/sorvex-test/run/$$"
echo "start $$ $(ls /tmp/sorvex-test/run | wc -l)" >> /tmp/sorvex-test/slow.log
i=0
while [ ! -e /tmp/sorvex-test/release ] && [ $i -lt 150 ]; do sleep 0.2; i=$((i + 1)); done
rm -f "/tmp/sorvex-test/run/$$"
printf 'Content-Type: text/plain\r\n\r\ndone\n'
EOF
cat > /www/cgi-bin/sorvex-hang <<'EOF'
#!/bin/sh
(sleep 6; touch /tmp/sorvex-test/survived) &
echo $! > /tmp/sorvex-test/hang.pid
echo $$ >> /tmp/sorvex-test/hang.pid
touch /tmp/sorvex-test/hang-started
sleep 100
EOF
cat > /www/cgi-bin/sorvex-marker <<'EOF'
#!/bin/sh
touch /tmp/sorvex-test/marker-ran
printf 'Content-Type: text/plain\r\n\r\nran\n'
EOF
chmod 0755 /www/cgi-bin/sorvex-*

# A short script time-out for the hanging script below.
sed -i "s/option script_timeout .*/option script_timeout '3'/" /etc/config/sorvex
/etc/init.d/sorvex restart
wait_for 20 listening || {
	echo "FAIL sorvex does not answer"
	logread | tail -30
	exit 1
}

# ---- static files ----
get() { # get <name> <curl arguments>: head in $TMPD/<name>.h, body in $TMPD/<name>
	local name="$1"
	shift
	lan curl -s -i --max-time 30 "$@" | tr -d '\r' > "$TMPD/$name.raw"
	sed '/^$/q' "$TMPD/$name.raw" > "$TMPD/h"
	sed '1,/^$/d' "$TMPD/$name.raw" > "$TMPD/b"
}
get index "$DEV/sorvex-test/"
contains "directory index served" '<p>hello</p>' "$TMPD/b"
contains "html type" 'Content-Type: text/html' "$TMPD/h"
get css "$DEV/sorvex-test/style.css"
contains "css type" 'Content-Type: text/css' "$TMPD/h"
etag=$(sed -n 's/^ETag: //p' "$TMPD/h")
check "etag matches: 304" 304 "$(code -H "If-None-Match: $etag" "$DEV/sorvex-test/style.css")"
lm=$(sed -n 's/^Last-Modified: //p' "$TMPD/h")
check "not modified since: 304" 304 "$(code -H "If-Modified-Since: $lm" "$DEV/sorvex-test/style.css")"
check "other etag: 200" 200 "$(code -H 'If-None-Match: "x"' "$DEV/sorvex-test/style.css")"
check "missing file: 404" 404 "$(code "$DEV/sorvex-test/none.html")"
check "directory without slash: 301" 301 "$(code "$DEV/sorvex-test")"
check "no Host on HTTP/1.1: 400" 400 "$(code -H 'Host:' "$DEV/sorvex-test/")"
check "escape out of the root: 400" 400 "$(code --path-as-is "$DEV/../etc/passwd")"
check "POST to a file: 405" 405 "$(code -d x "$DEV/sorvex-test/style.css")"
lan curl -sv "$DEV/sorvex-test/" "$DEV/sorvex-test/style.css" > /dev/null 2> "$TMPD/v"
contains "keep-alive: second request on the same connection" 'Re-using existing connection' "$TMPD/v"

# ---- a file changed after it was served: replaced, rewritten, removed ----
css=/www/sorvex-test/style.css
printf 'p { color: red }\n' > "$css.new"
mv "$css.new" "$css"
get css "$DEV/sorvex-test/style.css"
contains "replaced file: the new one" 'p { color: red }' "$TMPD/b"
printf 'q { }\n' > "$css"
get css "$DEV/sorvex-test/style.css"
check "file rewritten shorter: its new body" 'q { }' "$(cat "$TMPD/b")"
contains "file rewritten shorter: its new length" 'Content-Length: 6' "$TMPD/h"
rm "$css"
check "removed file: 404" 404 "$(code "$DEV/sorvex-test/style.css")"
printf 'body { }\n' > "$css"

# ---- requests that come with the connection, in pieces or in pairs ----
raw() { # raw <pause s> <piece>...: sends the pieces (\r\n escapes) apart, prints the answer
	lan python3 -c '
import socket, sys, time
s = socket.create_connection(("192.168.1.1", 80), timeout=20)
for i, piece in enumerate(sys.argv[2:]):
    if i:
        time.sleep(float(sys.argv[1]))
    s.sendall(piece.encode().decode("unicode_escape").encode("latin-1"))
out = b""
while True:
    d = s.recv(65536)
    if not d:
        break
    out += d
sys.stdout.write(out.decode("latin-1"))
' "$@" | tr -d '\r'
}
raw 0 'GET /sorvex-test/style.css HTTP/1.1\r\nHost: d\r\n\r\nGET /sorvex-test/ HTTP/1.1\r\nHost: d\r\nConnection: close\r\n\r\n' > "$TMPD/pair"
check "two requests sent with the connection: two replies" 2 "$(grep -c '^HTTP/1.1 200 OK$' "$TMPD/pair")"
contains "second reply's body" '<p>hello</p>' "$TMPD/pair"
raw 0.3 'GET /sorvex-test/style.css HTTP/1.0\r\nHost: d\r\n' '\r\n' > "$TMPD/split"
contains "head in two pieces: answered" 'HTTP/1.0 200 OK' "$TMPD/split"
contains "head in two pieces: body" 'body { }' "$TMPD/split"
head -c 300000 /dev/zero | tr '\0' y > /www/sorvex-test/big.txt
lan curl -s --max-time 30 "$DEV/sorvex-test/big.txt" > "$TMPD/big"
if cmp -s /www/sorvex-test/big.txt "$TMPD/big"; then ok "large file whole"; else fail "large file differs"; fi
lan curl -s --max-time 30 -H 'Connection: close' "$DEV/sorvex-test/big.txt" > "$TMPD/big"
if cmp -s /www/sorvex-test/big.txt "$TMPD/big"; then ok "large file whole, then closed"; else fail "large file differs before the close"; fi

# ---- CGI environment and body ----
lan curl -s -u admin:secret -H 'Cookie: sysauth=abc' -H 'Accept-Language: de' \
	-H 'Origin: http://x' -H 'Auth-User: forged' -H 'X_Under: forged' -A 'test-agent' \
	-e 'http://ref/' -d 'a=b' "$DEV/cgi-bin/sorvex-env/admin/status?x=1&y=2" > "$TMPD/env"
for want in GATEWAY_INTERFACE=CGI/1.1 SCRIPT_NAME=/cgi-bin/sorvex-env PATH_INFO=/admin/status \
	'QUERY_STRING=x=1&y=2' REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded \
	CONTENT_LENGTH=3 DOCUMENT_ROOT=/www REMOTE_ADDR=192.168.1.100 SERVER_ADDR=192.168.1.1 \
	SERVER_NAME=192.168.1.1 SERVER_PORT=80 HTTP_ACCEPT='*/*' HTTP_ACCEPT_LANGUAGE=de \
	HTTP_COOKIE=sysauth=abc HTTP_HOST=192.168.1.1 HTTP_ORIGIN=http://x HTTP_REFERER=http://ref/ \
	HTTP_USER_AGENT=test-agent HTTP_AUTH_USER=admin HTTP_AUTH_PASS=secret STDIN=a=b; do
	if grep -qxF -- "$want" "$TMPD/env"; then ok "CGI $want"; else fail "CGI lacks $want"; fi
done
if grep -q '^REMOTE_PORT=[0-9][0-9]*$' "$TMPD/env"; then ok "CGI REMOTE_PORT"; else fail "CGI REMOTE_PORT"; fi
lan curl -s --max-time 30 "$DEV/cgi-bin/sorvex-env" > "$TMPD/env.get"
contains "CGI without a body: the end of its input at once" 'REQUEST_METHOD=GET' "$TMPD/env.get"
if grep -qx 'STDIN=' "$TMPD/env.get"; then ok "CGI without a body: empty input"; else fail "CGI without a body: input not empty"; fi
for absent in HTTPS= HTTP_AUTH_USER=forged HTTP_X_UNDER HTTP_AUTHORIZATION SIM_NAME HOME=; do
	if grep -q "^$absent" "$TMPD/env"; then fail "CGI environment holds $absent"; else ok "CGI without $absent"; fi
done

# ---- the script's head ----
get notfound "$DEV/cgi-bin/sorvex-status?notfound"
contains "Status becomes the HTTP status" 'HTTP/1.1 404 Not Here' "$TMPD/h"
contains "other headers passed on" 'X-Test: passed-on' "$TMPD/h"
contains "body after the head" 'missing' "$TMPD/b"
check "header value with CR refused: 502" 502 "$(code "$DEV/cgi-bin/sorvex-status?split")"
check "no head: 502" 502 "$(code "$DEV/cgi-bin/sorvex-status?nohead")"
get none "$DEV/cgi-bin/sorvex-status?none"
contains "no Status: 200" 'HTTP/1.1 200 OK' "$TMPD/h"
contains "chunked reply" 'Transfer-Encoding: chunked' "$TMPD/h"
check "whole body relayed" 2000 "$(wc -l < "$TMPD/b" | tr -d ' ')"
check "script missing: 404" 404 "$(code "$DEV/cgi-bin/sorvex-none")"

# ---- a body too large is refused before the script runs ----
check "oversized body: 413" 413 "$(code -H 'Content-Length: 999999999999' -d x "$DEV/cgi-bin/sorvex-marker")"
check "chunked request body: 411" 411 "$(code -H 'Transfer-Encoding: chunked' -d x "$DEV/cgi-bin/sorvex-marker")"
absent "script ran for a refused body" "$TMPD/marker-ran"

# ---- at most three scripts at a time; the fourth waits ----
rm -rf "$TMPD/run" "$TMPD/release" "$TMPD/slow.log"
for i in 1 2 3 4; do
	code "$DEV/cgi-bin/sorvex-slow" > "$TMPD/slow.$i" &
done
count_running() { find "$TMPD/run" -type f 2> /dev/null | wc -l | tr -d ' '; }
running() { [ "$(count_running)" -ge 3 ]; }
if wait_for 20 running; then ok "three scripts run at once"; else fail "three scripts did not start"; fi
sleep 1
check "the fourth has not started" 3 "$(count_running)"
touch "$TMPD/release"
wait
for i in 1 2 3 4; do check "slow request $i answered" 200 "$(cat "$TMPD/slow.$i")"; done
max=$(awk '{ if ($3 > m) m = $3 } END { print m }' "$TMPD/slow.log")
check "never more than three at once" 3 "$max"
check "four scripts ran" 4 "$(wc -l < "$TMPD/slow.log" | tr -d ' ')"

# ---- the time-out ends the script's process group ----
check "hanging script: 504" 504 "$(code "$DEV/cgi-bin/sorvex-hang")"
if [ -e "$TMPD/hang-started" ]; then ok "hanging script started"; else fail "hanging script did not start"; fi
alive=0
while read -r pid; do kill -0 "$pid" 2> /dev/null && alive=$((alive + 1)); done < "$TMPD/hang.pid"
check "script and its child ended" 0 "$alive"
sleep 4
absent "the script's child survived" "$TMPD/survived"

# the server stays up after all that
check "still serving" 200 "$(code "$DEV/sorvex-test/")"
[ "$fails" -eq 0 ] || {
	logread | grep sorvex | tail -20
	exit 1
}

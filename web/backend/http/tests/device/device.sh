#!/bin/sh
# Runs inside a booted device: a Lua page over yuvo.http and the templates
# behind sorvex, asked by curl from the LAN host. Prints "ok ..." per check.
set -u
here=$(cd "$(dirname "$0")" && pwd)
DEV=http://192.168.1.1
T=/tmp/yuvo-http-test
fails=0

. "$SIM_DIR/lib/checks.sh"
lan() { sim-host lan "$@"; }

mkdir -p "$T/i18n" /www/cgi-bin
# The translation catalogue, made by the tests' own generator.
CATALOG="$T/i18n/base.de.ymo" LUA_PATH="$here/../../../template/tests/?.lua;;" \
	LD_PRELOAD="${SANITIZE_PRELOAD:-}" ASAN_OPTIONS=detect_leaks=0 lua5.1 -e '
	local make = require "make_catalog"
	make(os.getenv("CATALOG"), {{"Save", "Speichern"}, {"button\1Save", "Sichern"}})' ||
	fail "catalogue made"
cat > /www/cgi-bin/yuvo-http-test <<EOF
#!/bin/sh
export LD_PRELOAD="${SANITIZE_PRELOAD:-}" ASAN_OPTIONS=detect_leaks=0 YUVO_TEST_I18N="$T/i18n/"
exec lua5.1 "$here/page.lua"
EOF
chmod 755 /www/cgi-bin/yuvo-http-test

n=0
until lan curl -s -o /dev/null --max-time 2 "$DEV/"; do
	n=$((n + 1))
	[ "$n" -lt 50 ] || break
	sleep 0.2
done

# A multipart upload from curl: a field and a 200 KB file.
lan sh -c "mkdir -p $T && head -c 200000 /dev/zero | tr '\\0' 'u' > $T/upload.bin"
got=$(lan curl -s --max-time 30 -F note=hello -F "up=@$T/upload.bin;type=application/x-test" \
	"$DEV/cgi-bin/yuvo-http-test?view=upload")
check "multipart upload" "note=hello
file=upload.bin
size=200000
type=application/x-test
head=uuuuuuuu" "$got"

# A template rendered with a translation, and the reply's head.
lan curl -s -i --max-time 30 "$DEV/cgi-bin/yuvo-http-test?lang=de_DE" > "$T/reply"
check "translated template" "<p>Sichern Speichern &amp; x<y</p>" "$(tail -n 1 "$T/reply")"
for h in "X-Lang: de" "Content-Type: text/html; charset=utf-8" "Cache-Control: no-cache" "Expires: 0" \
	"X-Frame-Options: SAMEORIGIN" "X-XSS-Protection: 1; mode=block" "X-Content-Type-Options: nosniff"; do
	if tr -d '\r' < "$T/reply" | grep -qxF "$h"; then ok "header $h"; else fail "header $h"; fi
done
got=$(lan curl -s --max-time 30 "$DEV/cgi-bin/yuvo-http-test?lang=fr")
check "untranslated template" "<p>Save|button Save &amp; x<y</p>" "$got"

lan rm -rf "$T"
rm -rf "$T" /www/cgi-bin/yuvo-http-test
[ "$fails" -eq 0 ]

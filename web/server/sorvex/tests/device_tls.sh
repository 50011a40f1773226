#!/bin/sh
# Runs inside a booted device: HTTPS with the key pair the test made
# (certificate and key in directory $1), asked by curl from the LAN host.
set -u

DIR="$1"
fails=0
. "$SIM_DIR/lib/checks.sh"
lan() { sim-host lan "$@"; }
tls_up() { lan curl -s -o /dev/null --max-time 2 --cacert "$DIR/crt.pem" https://192.168.1.1/sorvex-tls/; }

mkdir -p /www/sorvex-tls /www/cgi-bin
printf 'secure\n' > /www/sorvex-tls/index.html
cat > /www/cgi-bin/sorvex-tls-env <<'EOS'
#!/bin/sh
printf 'Content-Type: text/plain\r\n\r\n'
env
EOS
chmod 0755 /www/cgi-bin/sorvex-tls-env

# without the key pair: no HTTPS at all
code=$(lan curl -s -o /dev/null -w '%{http_code}' --max-time 5 --cacert "$DIR/crt.pem" https://192.168.1.1/sorvex-tls/)
check "no key pair, no HTTPS" 000 "$code"

cp "$DIR/crt.pem" /etc/sorvex.crt
cp "$DIR/key.pem" /etc/sorvex.key
chmod 0600 /etc/sorvex.key
/etc/init.d/sorvex restart
n=100
while [ $n -gt 0 ] && ! tls_up; do
	sleep 0.2
	n=$((n - 1))
done

check "static file over HTTPS" secure "$(lan curl -s --max-time 10 --cacert "$DIR/crt.pem" https://192.168.1.1/sorvex-tls/)"
env=$(lan curl -s --max-time 10 --cacert "$DIR/crt.pem" https://192.168.1.1/cgi-bin/sorvex-tls-env)
case "$env" in
*HTTPS=on*) ok "HTTPS on for CGI" ;;
*) fail "HTTPS on for CGI: $env" ;;
esac
case "$env" in
*SERVER_PORT=443*) ok "SERVER_PORT 443" ;;
*) fail "SERVER_PORT 443" ;;
esac
plain=$(lan curl -s --max-time 10 http://192.168.1.1/cgi-bin/sorvex-tls-env)
case "$plain" in
*HTTPS=*) fail "HTTPS set on plain HTTP" ;;
*) ok "no HTTPS on plain HTTP" ;;
esac
code=$(lan curl -s -o /dev/null -w '%{http_code}' --max-time 10 https://192.168.1.1/sorvex-tls/)
check "unknown authority refused by the client" 000 "$code"
lan curl -sv --max-time 10 --cacert "$DIR/crt.pem" https://192.168.1.1/sorvex-tls/ \
	https://192.168.1.1/sorvex-tls/index.html > /dev/null 2> /tmp/tls.v
if grep -q 'Re-using existing connection' /tmp/tls.v; then ok "keep-alive over TLS"; else fail "keep-alive over TLS"; fi
[ "$fails" -eq 0 ] || {
	logread | grep sorvex | tail -20
	exit 1
}

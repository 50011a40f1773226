#!/bin/sh
# Sourced inside a booted device after the test's own set-up: the CGI
# behind the sanitizer runtimes when they are in use (otherwise the image's
# own script runs, started by the server itself), and a wait until sorvex
# and wemp answer. Needs $DEV.
if [ -n "${SANITIZE_PRELOAD:-}" ]; then
	mv /www/cgi-bin/yuvo /www/cgi-bin/yuvo.lua
	cat > /www/cgi-bin/yuvo <<EOS
#!/bin/sh
export LD_PRELOAD="$SANITIZE_PRELOAD" ASAN_OPTIONS=detect_leaks=0
exec lua5.1 /www/cgi-bin/yuvo.lua
EOS
	chmod 755 /www/cgi-bin/yuvo
fi

n=0
until sim-host lan curl -s -o /dev/null --max-time 2 "$DEV/"; do
	n=$((n + 1))
	[ "$n" -lt 50 ] || break
	sleep 0.2
done
vesk -t 10 wait_for session dalk

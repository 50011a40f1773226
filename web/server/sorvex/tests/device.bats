#!/usr/bin/env bats
# sorvex in the booted device, asked by curl from the LAN host.

@test "static files, CGI environment and replies, the script queue and time-out" {
	run "$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" --lan-addr 192.168.1.100/24 boot -- \
		/bin/sh "$SOURCE_DIR/web/server/sorvex/tests/device_http.sh"
	echo "$output"
	[ "$status" -eq 0 ]
}

@test "/vesk JSON-RPC and /cgi-bin/cgi-exec with and without a session" {
	run "$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" --lan-addr 192.168.1.100/24 boot -- \
		/bin/sh "$SOURCE_DIR/web/server/sorvex/tests/device_vesk.sh"
	echo "$output"
	[ "$status" -eq 0 ]
}

@test "HTTPS with the configured key pair, HTTPS on for scripts" {
	dir="$BUILD_DIR/web/server/sorvex/tests/tls.$$"
	mkdir -p "$dir"
	openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
		-keyout "$dir/key.pem" -out "$dir/crt.pem" -days 2 -subj /CN=192.168.1.1 \
		-addext subjectAltName=IP:192.168.1.1 2> /dev/null
	run "$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" --lan-addr 192.168.1.100/24 boot -- \
		/bin/sh "$SOURCE_DIR/web/server/sorvex/tests/device_tls.sh" "$dir"
	rm -rf "$dir"
	echo "$output"
	[ "$status" -eq 0 ]
}

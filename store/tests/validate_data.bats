#!/usr/bin/env bats
# validate_data: the one-value form and the section form whose output the
# init scripts evaluate.

bats_require_minimum_version 1.5.0

setup() {
	T=$(mktemp -d)
	mkdir -p "$T/config"
	export PATH="$IMAGE_ROOT/usr/bin:$IMAGE_ROOT/sbin:$PATH"
	V="validate_data -c $T/config -p $T/delta"
	cat > "$T/config/dropbear" <<'X'
config dropbear
	option PasswordAuth 'on'
	option RootPasswordAuth 'off'
	option Port '22'
	list keyfile '/etc/passwd'
	list keyfile '/etc/group'
	option IdleTimeout 'soon'
X
	cat > "$T/config/firewall" <<'X'
config redirect 'web'
	option proto 'tcp'
	option src_ip '192.0.2.0/24'
	option src_dport '8080-8081'
	option target 'DNAT'
	option dest_port 'x'
	option name 'it'"'"'s $(touch /tmp/validate-pwned-$$) `id`'

config rule 'traceroute'
	option src 'wan'
	option dest_port '33434:33689'
	option proto 'udp'
	option target 'REJECT'

config redirect 'host'
	option src 'wan'
	option src_dport '80'
	option dest_ip '192.168.1.10'
	option dest_port '8080'
	option target 'DNAT'
X
}

teardown() {
	rm -rf "$T"
}

@test "one value against a datatype" {
	while read -r type value want; do
		run validate_data "$type" "$value"
		[ "$status" -eq "$want" ] || { echo "$type $value: $status"; false; }
	done <<'X'
uinteger 42 0
uinteger -1 1
or(cidr4,ipmask4) 192.0.2.0/24 0
or(cidr4,ipmask4) 192.0.2.1/255.255.255.0 0
or(cidr4,ipmask4) 192.0.2.1/255.0.255.0 1
list(macaddr) 00:11:22:33:44:55 0
or("SNAT","DNAT") SNAT 0
or("SNAT","DNAT") ACCEPT 1
range(1,10) 11 1
wpakey short 1
nosuchtype x 2
maxlength(18446744073709551617) x 2
maxlength(18446744073709551615) x 0
X
	run --separate-stderr validate_data port 70000
	[ "$stderr" = "validate_data: '70000' is not a valid port" ]
}

@test "section form prints each option's value or default, booleans as 0 or 1" {
	sec=$(dalk -c "$T/config" -p "$T/delta" show dropbear | head -1 | sed 's/^dropbear\.\([^=]*\)=.*/\1/')
	run --separate-stderr $V dropbear dropbear "$sec" 'PasswordAuth:bool:1' 'enable:bool:1' \
		'RootPasswordAuth:bool:1' 'Interface:string' 'keyfile:list(file)' 'Port:port:22' \
		'SSHKeepAlive:uinteger:300' 'RecvWindowSize:uinteger:0'
	[ "$status" -eq 0 ]
	[ "$output" = "PasswordAuth='1';
enable='1';
RootPasswordAuth='0';
Interface='';
keyfile='/etc/passwd /etc/group';
Port='22';
SSHKeepAlive='300';
RecvWindowSize='0';" ]
	# The same section through the extended syntax.
	run $V dropbear dropbear '@dropbear[0]' 'Port:port:22'
	[ "$status" -eq 0 ] && [ "$output" = "Port='22';" ]
}

@test "a failing value is reported, takes the default and fails the run" {
	run --separate-stderr $V dropbear dropbear '@dropbear[0]' 'IdleTimeout:uinteger:0' 'Port:port:22'
	[ "$status" -eq 1 ]
	[ "$output" = "IdleTimeout='0';
Port='22';" ]
	[ "$stderr" = "dropbear.@dropbear[0].IdleTimeout=soon validation failed" ]
}

@test "firewall redirect rules; output is safe to evaluate under busybox sh" {
	run --separate-stderr $V firewall redirect web 'proto:or(uinteger, string)' 'src:string' \
		'src_ip:cidr' 'src_dport:or(port, portrange)' 'dest:string' 'dest_ip:cidr' \
		'dest_port:or(port, portrange)' 'target:or("SNAT", "DNAT")' 'name:string'
	[ "$status" -eq 1 ]
	[ "$stderr" = "firewall.web.dest_port=x validation failed" ]
	out=$output
	run busybox sh -c "eval \"\$1\"; printf '%s|%s|%s|%s' \"\$proto\" \"\$src_dport\" \"\$target\" \"\$name\"" sh "$out"
	[ "$output" = "tcp|8080-8081|DNAT|it's \$(touch /tmp/validate-pwned-\$\$) \`id\`" ]
	run ls /tmp/validate-pwned-*
	[ "$status" -ne 0 ]
}

@test "ports written low:high and single addresses pass the firewall checks" {
	run --separate-stderr $V firewall rule traceroute 'proto:or(uinteger, string)' 'src:string' \
		'dest:string' 'src_port:or(port, portrange)' 'dest_port:or(port, portrange)' 'target:string'
	[ "$status" -eq 0 ] && [ -z "$stderr" ]
	[ "${lines[4]}" = "dest_port='33434:33689';" ]
	run --separate-stderr $V firewall redirect host 'src_ip:cidr' 'dest_ip:cidr' \
		'src_dport:or(port, portrange)' 'target:or("SNAT", "DNAT")'
	[ "$status" -eq 0 ] && [ -z "$stderr" ]
	[ "${lines[1]}" = "dest_ip='192.168.1.10';" ]
}

@test "missing sections and type mismatches" {
	run --separate-stderr $V firewall redirect nothing 'proto:string:all'
	[ "$status" -eq 0 ] && [ "$output" = "proto='all';" ]
	run --separate-stderr $V firewall rule web 'proto:string:all'
	[ "$status" -eq 1 ] && [ "$output" = "proto='all';" ]
	[ "$stderr" = "validate_data: firewall.web is of type redirect, not rule" ]
}

@test "bad specifications print nothing to evaluate" {
	for spec in 'a;touch x:string' 'proto:nosuchtype' '$(id):string' ':string'; do
		run --separate-stderr $V firewall redirect web 'target:string' "$spec"
		[ "$status" -eq 2 ]
		[ -z "$output" ]
	done
	run $V
	[ "$status" -eq 2 ]
}

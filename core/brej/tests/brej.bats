#!/usr/bin/env bats
# brej.sh under busybox sh, checked against jq.

setup() {
	: "${IMAGE_ROOT:?staged image required}"
	LIB="$IMAGE_ROOT/usr/share/libsarn/brej.sh"
	export PATH="$IMAGE_ROOT/usr/bin:$PATH"
	export LIB
	cd "$BATS_TEST_TMPDIR" || return 1
}

# Runs the script on standard input in busybox sh with the library loaded.
bsh() {
	{ printf '. "%s"\n' "$LIB"; cat; } > script.sh
	busybox sh script.sh "$@"
}

canon() {
	jq -S -c .
}

@test "load then dump gives the same value as jq reads, for a table of documents" {
	cat > docs <<'JSON'
{}
[]
{"a":1}
{"a":"b","c":[1,2,3],"d":{"e":null,"f":true,"g":false}}
[1,"two",3.5,-4,1e3,null,true,[],{}]
{"nested":{"deeper":{"deepest":[[["x"]]]}}}
{"big":18446744073709551615,"neg":-9223372036854775808,"d":1.50,"e":-0.0}
{"k-ey":1,"k.ey":2,"k ey":3,"":4,"9":5,"_":6,"é":7}
{"q":"it's \"quoted\"","d":"$(touch pwned) `touch pwned` ${x}","n":"line1\nline2\n","b":"back\\slash","t":"\t"}
{"u":"\u00e9\u4e2d\ud83d\ude00","c":"\u0001\u001f","s":"/path/to"}
{"dup":1,"dup":2}
[{"a":[{"b":[{"c":1}]}]}]
{"order":{"z":1,"a":2,"m":3,"b":4}}
JSON
	while IFS= read -r doc; do
		got=$(bsh "$doc" <<'SH'
json_load "$1" || exit 9
json_dump
SH
)
		[ "$(printf '%s' "$got" | canon)" = "$(printf '%s' "$doc" | canon)" ] || {
			echo "doc: $doc"; echo "got: $got"; return 1; }
		# key order survives, not only the set of keys
		[ "$(printf '%s' "$got" | jq -c .)" = "$(printf '%s' "$doc" | jq -c .)" ]
	done < docs
	[ ! -e pwned ]
}

@test "invalid JSON fails and leaves an empty namespace" {
	for doc in '' ' ' '{' '{"a":}' '{"a":1,}' '{"a":1} x' '[1] [2]' 'nan' '"str"' '5' 'true' \
		'{"a":"\u0000"}' '{"a":tru}'; do
		run bsh "$doc" <<'SH'
json_load '{"old":1}'
if json_load "$1"; then echo loaded; exit 1; fi
json_dump
json_get_var v old || echo gone
SH
		[ "$status" -eq 0 ] || { echo "doc: $doc"; echo "$output"; return 1; }
		[ "$(printf '%s\n' "$output" | grep -v '^brej:' | head -n 1 | canon)" = "{}" ]
		printf '%s\n' "$output" | grep -qx gone
	done
}

@test "building a document matches the same document written for jq" {
	run bsh <<'SH'
json_init
json_add_string name "radio0"
json_add_int channel 36
json_add_double ratio 0.25
json_add_boolean on 1
json_add_boolean off 0
json_add_boolean word true
json_add_boolean junk maybe
json_add_null nothing
json_add_object config
json_add_string ssid "my net"
json_add_array list
json_add_string "" "a"
json_add_int ignored 2
json_add_object ""
json_add_string x y
json_close_object
json_add_array ""
json_close_array
json_close_array
json_close_object
json_add_fields f1=v1 f2:int=7 f3:boolean=1 "f4=a=b"
json_dump
SH
	[ "$status" -eq 0 ]
	[ "$(printf '%s' "$output" | canon)" = "$(canon <<'JSON'
{"name":"radio0","channel":36,"ratio":0.25,"on":true,"off":false,"word":true,"junk":false,
 "nothing":null,"config":{"ssid":"my net","list":["a",2,{"x":"y"},[]]},
 "f1":"v1","f2":7,"f3":true,"f4":"a=b"}
JSON
)" ]
}

@test "adding an existing key replaces the value in place" {
	run bsh <<'SH'
json_init
json_add_string a 1
json_add_object b
json_add_string inner x
json_close_object
json_add_string c 3
json_add_string b replaced
json_add_string "odd key" 1
json_add_int "odd key" 2
json_add_object a
json_close_object
json_dump
json_get_keys k
echo "$k"
SH
	[ "$status" -eq 0 ]
	[ "$(printf '%s\n' "$output" | head -n 1 | jq -c .)" = '{"a":{},"b":"replaced","c":"3","odd key":2}' ]
	[ "${lines[1]}" = "a b c odd key" ]
}

@test "nested selection, parents and the warning for members that are no containers" {
	run bsh <<'SH'
json_load '{"network":{"lan":{"protocol":"static","ports":["lan1","lan2"]}},"up":true,"list":[{"n":"first"},{"n":"second"}]}'
json_select network && json_select lan && json_get_var proto protocol && echo "proto=$proto"
json_select ports && json_get_var p 2 && echo "port=$p"
json_select .. && json_select .. && json_select .. && echo "back at root"
json_select .. || echo "no parent of root"
json_select list && json_select 2 && json_get_var n n && echo "n=$n"
json_select ..; json_select ..
json_select missing 2>err1 || echo "missing failed"
json_select up 2>err2 || echo "scalar failed"
json_get_var u up && echo "still at root u=$u"
cat err1 err2
SH
	[ "$status" -eq 0 ]
	[ "$output" = "proto=static
port=lan2
back at root
no parent of root
n=second
missing failed
scalar failed
still at root u=1
WARNING: Variable 'missing' does not exist or is not an array/object
WARNING: Variable 'up' does not exist or is not an array/object" ]
}

@test "json_get_var defaults, json_get_vars and types" {
	run bsh <<'SH'
json_load '{"a":"x","empty":"","n":0,"f":false,"o":{},"arr":[1]}'
json_get_var v a dflt; echo "1:$v"
json_get_var v empty dflt; echo "2:$v"
json_get_var v missing dflt; echo "3:$v:$?"
v=stale; json_get_var v missing; echo "4:$v:$?"
json_get_var v n dflt; echo "5:$v"
json_get_var v f; echo "6:$v"
json_get_vars a empty:fill missing:"with blank" n
echo "7:$a:$empty:$missing:$n"
json_get_type t o; echo "8:$t"
json_get_type t arr; echo "9:$t"
json_get_type t n; echo "10:$t"
json_is_a f boolean && echo "11:yes"
json_is_a f string || echo "12:no"
json_get_var 'bad name' a || echo "13:refused"
SH
	[ "$status" -eq 0 ]
	[ "$output" = "1:x
2:dflt
3:dflt:0
4::1
5:0
6:0
7:x:fill:with blank:0
8:object
9:array
10:int
11:yes
12:no
13:refused" ]
}

@test "keys, values and item iteration agree with jq" {
	doc='{"z":"last one","a":[1,"two words",null,{"x":1},3.5],"m":{"k-1":"v1","k 2":"v2","k3":true},"s":"scalar"}'
	run bsh "$doc" <<'SH'
show() { printf '[%s|%s|%s|%s]\n' "$1" "$2" "$3" "$4"; }
json_load "$1"
json_get_keys k; echo "$k"
json_get_keys k m; echo "$k"
json_get_keys k a; echo "$k"
json_get_values v a; echo "$v"
json_get_values v m; echo "$v"
json_select m; json_get_values v; echo "$v"; json_select ..
json_get_values v s || echo "no values of a scalar"
json_for_each_item show m extra1 extra2
json_for_each_item show a
json_for_each_item show s extra
json_for_each_item show missing || echo "no item"
SH
	[ "$status" -eq 0 ]
	[ "${lines[0]}" = "$(printf '%s' "$doc" | jq -r 'keys_unsorted | join(" ")')" ]
	[ "${lines[1]}" = "$(printf '%s' "$doc" | jq -r '.m | keys_unsorted | join(" ")')" ]
	[ "${lines[2]}" = "1 2 3 4 5" ]
	[ "${lines[3]}" = "1 two words  3.5" ]
	[ "${lines[4]}" = "v1 v2 1" ]
	[ "${lines[5]}" = "v1 v2 1" ]
	[ "${lines[6]}" = "no values of a scalar" ]
	[ "${lines[7]}" = "[v1|k-1|extra1|extra2]" ]
	[ "${lines[8]}" = "[v2|k 2|extra1|extra2]" ]
	[ "${lines[9]}" = "[1|k3|extra1|extra2]" ]
	[ "${lines[10]}" = "[1|1||]" ]
	[ "${lines[11]}" = "[two words|2||]" ]
	[ "${lines[12]}" = "[|3||]" ]
	[ "${lines[13]}" = "[|4||]" ]
	[ "${lines[14]}" = "[3.5|5||]" ]
	[ "${lines[15]}" = "[scalar||extra|]" ]
	[ "${lines[16]}" = "no item" ]
}

@test "keys and values with shell syntax round-trip as data" {
	run bsh <<'SH'
k1='a-b.c d'
k2="it's"
k3='$(touch pwned)'
k4='`touch pwned`'
k5='new
line'
k6='é中'
v='x'"'"'y"z $HOME $(touch pwned) `touch pwned` \n \\ ;|&<>
end'
json_init
for k in "$k1" "$k2" "$k3" "$k4" "$k5" "$k6"; do
	json_add_string "$k" "$k=$v"
done
json_add_object "$k3"
json_add_string "$k4" inner
json_close_object
ok=0
for k in "$k1" "$k2" "$k5" "$k6"; do
	json_get_var got "$k"
	[ "$got" = "$k=$v" ] && ok=$((ok + 1))
done
echo "direct reads: $ok"
json_select "$k3" && json_get_var got "$k4" && echo "nested: $got" && json_select ..
json_dump > dump.json
json_load "$(cat dump.json)"
json_get_var got "$k5"
[ "$got" = "$k5=$v" ] && echo "reloaded"
json_get_keys keys
printf '%s\n' "$keys" > keys.txt
SH
	[ "$status" -eq 0 ]
	[ ! -e pwned ]
	[ "${lines[0]}" = "direct reads: 4" ]
	[ "${lines[1]}" = "nested: inner" ]
	[ "${lines[2]}" = "reloaded" ]
	v='x'"'"'y"z $HOME $(touch pwned) `touch pwned` \n \\ ;|&<>
end'
	[ "$(jq -r '.["a-b.c d"]' dump.json)" = "a-b.c d=$v" ]
	[ "$(jq -r '.["new\nline"]' dump.json)" = "new
line=$v" ]
	[ "$(jq -r '.["é中"]' dump.json)" = "é中=$v" ]
	[ "$(jq -r '.["$(touch pwned)"] | type' dump.json)" = "object" ]
	[ "$(jq -r 'keys_unsorted | length' dump.json)" = 6 ]
}

@test "namespaces keep documents apart and nothing reaches child processes" {
	run bsh <<'SH'
json_init
json_add_string setup main
json_add_object config
json_set_namespace notify old
echo "old=[$old]"
json_init
json_add_int command 1
json_add_string device radio0
json_dump
env | grep -c '_bj_' || true
json_set_namespace "$old"
json_add_string inside config
json_close_object
json_dump
json_set_namespace notify
json_get_var c command; echo "c=$c"
json_set_namespace 'bad-ns' || echo "refused"
json_set_namespace '9x' || echo "refused"
json_set_namespace ""
json_cleanup
json_set_namespace notify
json_cleanup
set | grep -c '_bj_[DNPLcn0-9]' || true
SH
	[ "$status" -eq 0 ]
	[ "${lines[0]}" = "old=[]" ]
	[ "$(printf '%s' "${lines[1]}" | jq -c .)" = '{"command":1,"device":"radio0"}' ]
	[ "${lines[2]}" = 0 ]
	[ "$(printf '%s' "${lines[3]}" | jq -c .)" = '{"setup":"main","config":{"inside":"config"}}' ]
	[ "${lines[4]}" = "c=1" ]
	[ "${lines[5]}" = "refused" ]
	[ "${lines[6]}" = "refused" ]
	[ "${lines[7]}" = 0 ]
}

@test "indented dump, loading a file, positions and implicit init" {
	printf '{"network":{"lan":{"protocol":"static"}}}' > board.json
	run bsh <<'SH'
json_add_string early yes
json_dump
json_load_file board.json && echo loaded
json_select network
json_get_position pos
json_select lan
json_set_position "$pos"
json_get_keys k; echo "keys=$k"
json_set_position 999 || echo "bad position"
json_load_file missing.json || echo "no file"
json_load_file board.json
json_dump -i
SH
	[ "$status" -eq 0 ]
	[ "$(printf '%s' "${lines[0]}" | jq -c .)" = '{"early":"yes"}' ]
	[ "${lines[1]}" = loaded ]
	[ "${lines[2]}" = "keys=lan" ]
	[ "${lines[3]}" = "bad position" ]
	[ "${lines[4]}" = "no file" ]
	indented=$(printf '%s\n' "$output" | sed -n '6,$p')
	[ "$(printf '%s\n' "$indented" | wc -l)" -gt 3 ]
	[ "$(printf '%s' "$indented" | canon)" = "$(canon < board.json)" ]
}

@test "brej prints only quoted assignments and rejects bad use" {
	printf '{"a b":"x'"'"'y","c":[1]}' | brej load ns > out
	grep -qx "ns_bj_D2='sx'\\\\''y'" out
	! grep -v "^ns_bj_[A-Za-z0-9_]*=" out
	run brej load 'bad ns' < /dev/null
	[ "$status" -ne 0 ]
	run brej frob
	[ "$status" -ne 0 ]
	[[ "$output" == Usage:* ]]
	run brej
	[ "$status" -ne 0 ]
}

@test "a wireless setup message: walk interfaces, add data, report through a second namespace" {
	msg='{"config":{"channel":"36","hwmode":"11a","noscan":0,"basic_rate":["6000","12000"]},"interfaces":{"0":{"bridge":"br-lan","config":{"mode":"ap","ssid":"it'"'"'s mine","encryption":"psk2","key":"a $(b) c"}},"sta-1":{"config":{"mode":"sta","ssid":"up"}}},"data":{}}'
	run bsh "$msg" <<'SH'
notify() {
	local old
	json_set_namespace notify old
	json_init
	json_add_int command 1
	json_add_object data
	json_add_string ifname "$1"
	json_close_object
	json_dump
	json_set_namespace "$old"
}
json_load "$1"
json_select config
json_get_vars channel hwmode noscan:1 htmode:HT20
json_get_values rates basic_rate
json_select ..
echo "$channel $hwmode $noscan $htmode [$rates]"
json_get_keys ifaces interfaces
json_select interfaces
idx=0
for i in $ifaces; do
	json_select "$i"
	json_get_var bridge bridge
	json_select config
	json_get_vars mode ssid key
	printf '%s|%s|%s|%s|%s\n' "$i" "$mode" "$ssid" "$key" "$bridge"
	json_select ..
	json_add_object data
	json_add_string ifname "wlan$idx"
	json_close_object
	notify "wlan$idx"
	idx=$((idx + 1))
	json_select ..
done
json_select ..
json_dump > final.json
SH
	[ "$status" -eq 0 ]
	[ "${lines[0]}" = "36 11a 0 HT20 [6000 12000]" ]
	[ "${lines[1]}" = "0|ap|it's mine|a \$(b) c|br-lan" ]
	[ "$(printf '%s' "${lines[2]}" | jq -c .)" = '{"command":1,"data":{"ifname":"wlan0"}}' ]
	[ "${lines[3]}" = "sta-1|sta|up||" ]
	[ "$(printf '%s' "${lines[4]}" | jq -c .)" = '{"command":1,"data":{"ifname":"wlan1"}}' ]
	[ "$(jq -c '[.interfaces[].data.ifname]' final.json)" = '["wlan0","wlan1"]' ]
	[ "$(jq -c '.interfaces["0"].config' final.json)" = "$(printf '%s' "$msg" | jq -c '.interfaces["0"].config')" ]
}

@test "under set -u: nameless containers in arrays, as a handler's option dump builds them" {
	run bsh <<'SH'
set -u
json_init
json_add_string name mac80211
json_add_array device
for p in channel:3 noscan:7 ht_capab:1; do
	json_add_array
	json_add_string "" "${p%:*}"
	json_add_int "" "${p#*:}"
	json_close_array
done
json_close_array
json_add_array vlan
json_add_object
json_add_string name guest
json_close_object
json_close_array
json_dump
json_select device && json_select 2 && json_get_values v && echo "$v"
SH
	[ "$status" -eq 0 ]
	[ "$(printf '%s' "${lines[0]}" | jq -c .)" = \
		'{"name":"mac80211","device":[["channel",3],["noscan",7],["ht_capab",1]],"vlan":[{"name":"guest"}]}' ]
	[ "${lines[1]}" = "noscan 7" ]
}

@test "a caller's IFS and globbing settings do not change the results" {
	run bsh <<'SH'
show() { printf '[%s|%s]' "$1" "$2"; }
json_load '{"a":{"x":"1 2","y":"*"},"l":["p","q"]}'
IFS=,
json_get_keys k a; echo "$k"
json_get_values v l; echo "$v"
json_for_each_item show a; echo
json_select l && json_get_var e 2 && echo "$e" && json_select ..
json_add_string z "c,d"
json_cleanup
json_load '{"m":{"n":1}}'
json_dump
SH
	[ "$status" -eq 0 ]
	[ "${lines[0]}" = "x y" ]
	[ "${lines[1]}" = "p q" ]
	[ "${lines[2]}" = "[1 2|x][*|y]" ]
	[ "${lines[3]}" = "q" ]
	[ "$(printf '%s' "${lines[4]}" | jq -c .)" = '{"m":{"n":1}}' ]
}

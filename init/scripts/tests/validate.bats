#!/usr/bin/env bats
# dalk_validate_section and dalk_load_validate over the real validate_data,
# with a package written by the real dalk command.

setup() {
	W="$BATS_TEST_TMPDIR/w"
	K="$BATS_TEST_TMPDIR/k"
	mkdir -p "$W" "$K"
}

# dev <script>: runs the script in the image with the validation helpers and
# a package "demo" in /etc/config
dev() {
	cat > "$K/run" <<-EOF
		mkdir -p /etc/config
		: > /etc/config/demo
		dalk set demo.main=demo
		dalk set demo.main.enable=1
		dalk set demo.main.port=2222
		dalk set "demo.main.banner=it's \\\$(touch $K/executed) \\\`x\\\`"
		dalk add_list demo.main.key=/etc/a
		dalk add_list demo.main.key=/etc/b
		dalk set demo.bad=demo
		dalk set demo.bad.port=99999
		dalk set demo.bad.enable=perhaps
		dalk set demo.other=other
		dalk commit demo
		. /lib/functions/tevad.sh
		$1
	EOF
	"$BATS_TEST_DIRNAME/../../../base/tests/image-ns" "$W" "$K" sh -e "$K/run"
}

@test "a passing section sets every option, quietly" {
	run dev '
		dalk_validate_section demo demo main "enable:bool:0" "port:port:22" "banner:string" \
			"key:list(string)" "missing:uinteger:7" "empty:string"
		echo "rc=$? [$enable] [$port] [$banner] [$key] [$missing] [$empty]"'
	[ "$status" -eq 0 ]
	[ "$output" = "rc=0 [1] [2222] [it's \$(touch $K/executed) \`x\`] [/etc/a /etc/b] [7] []" ]
	[ ! -e "$K/executed" ]
}

@test "a failing section gets the defaults and prints its errors once" {
	run dev '
		rc=0
		dalk_validate_section demo demo bad "enable:bool:1" "port:port:22" "name:string:x" 2>err || rc=$?
		echo "rc=$rc [$enable] [$port] [$name]"
		cat err'
	[ "$status" -eq 0 ]
	diff -u - <(printf '%s\n' "${lines[@]}") <<-EOF
		rc=1 [1] [22] [x]
		demo.bad.enable=perhaps validation failed
		demo.bad.port=99999 validation failed
	EOF
}

@test "a missing section gives the defaults; a section of another type fails" {
	run dev '
		dalk_validate_section demo demo nosuch "port:port:22" "name:string"; echo "rc=$? [$port] [$name]"
		rc=0
		dalk_validate_section demo demo other "port:port:23" 2>/dev/null || rc=$?
		echo "rc=$rc [$port]"'
	[ "$status" -eq 0 ]
	[ "${lines[0]}" = "rc=0 [22] []" ]
	[ "${lines[1]}" = "rc=1 [23]" ]
}

@test "dalk_load_validate keeps the options local to the call" {
	run dev '
		port=outer
		check() { echo "section=$1 result=$2 port=$port enable=$enable"; }
		dalk_load_validate demo demo main check "port:port:22" "enable:bool:0"
		dalk_load_validate demo demo bad check "port:port:22" "enable:bool:0" 2>/dev/null
		echo "after: port=$port enable=${enable-unset}"'
	[ "$status" -eq 0 ]
	diff -u - <(printf '%s\n' "${lines[@]}") <<-EOF
		section=main result=0 port=2222 enable=1
		section=bad result=1 port=22 enable=0
		after: port=outer enable=unset
	EOF
}

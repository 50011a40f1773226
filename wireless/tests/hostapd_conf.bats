#!/usr/bin/env bats
# The hostapd file and its side files for a table of wireless packages,
# byte for byte, and Debian's hostapd reading every one of them.

load helper

setup() {
	common_setup
}

teardown() {
	common_teardown
}

@test "golden files: each case gives exactly its hostapd file and side files" {
	for c in "$TESTS"/cases/*/; do
		c=${c%/}
		name=${c##*/}
		run generate "$c" "$T/out/$name"
		[ "$status" -eq 0 ] || { echo "$name: $output"; false; }
		for f in "$c"/expected/*; do
			diff -u "$f" "$T/out/$name/${f##*/}" || { echo "case $name"; false; }
		done
		# nothing beyond the expected files
		[ "$(ls "$T/out/$name" | grep -vx refused)" = "$(ls "$c/expected")" ] || { ls "$T/out/$name"; false; }
	done
}

@test "Debian's hostapd reads every generated file without refusing a line" {
	for c in "$TESTS"/cases/*/; do
		c=${c%/}
		generate "$c" "$T/out/${c##*/}" >/dev/null
		[ ! -s "$T/out/${c##*/}/refused" ] || { echo "${c##*/}:"; cat "$T/out/${c##*/}/refused"; false; }
	done
}

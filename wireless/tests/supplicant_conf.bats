#!/usr/bin/env bats
# The wpa_supplicant files of a table of stations, mesh and ad-hoc
# interfaces, byte for byte, and Debian's wpa_supplicant reading each.

load helper

setup() {
	common_setup
}

teardown() {
	common_teardown
}

@test "golden files: each case gives exactly its wpa_supplicant files, readable by root only" {
	mkdir -p "$T/out"
	run dev /bin/sh "$TESTS/supplicant-harness.sh" "$TESTS/supplicant" "$T/out"
	[ "$status" -eq 0 ] || { echo "$output"; false; }
	for c in "$TESTS"/supplicant/*/; do
		c=${c%/}
		name=${c##*/}
		for f in "$c"/expected/*; do
			[ -e "$f" ] || continue
			diff -u "$f" "$T/out/$name/${f##*/}" || { echo "case $name"; cat "$T/out/$name.log"; false; }
		done
		[ "$(ls "$T/out/$name" | grep -vx refused)" = "$(ls "$c/expected" 2>/dev/null)" ] ||
			{ echo "case $name:"; ls "$T/out/$name"; cat "$T/out/$name.log"; false; }
		# the messages a case must print (refused values, bridges)
		if [ -f "$c/log" ]; then
			while IFS= read -r l; do
				grep -qxF "$l" "$T/out/$name.log" || { echo "case $name lacks: $l"; cat "$T/out/$name.log"; false; }
			done < "$c/log"
		fi
		# Debian's wpa_supplicant takes every line
		[ ! -s "$T/out/$name/refused" ] || { echo "case $name:"; cat "$T/out/$name/refused"; false; }
	done
}

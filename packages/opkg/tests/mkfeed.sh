#!/bin/sh
# Test packages and feeds, built on the host.
#
#   mkipk <ar|tar> <out.ipk> <control text> <data dir | data.tar.gz>
#   index_entry <ipk> <Filename>   a feed index stanza for a package file

mkipk() {
	local fmt="$1" out="$2" w
	w=$(mktemp -d)
	mkdir "$w/c"
	printf '%s\n' "$3" > "$w/c/control"
	tar --owner=0 --group=0 --numeric-owner -czf "$w/control.tar.gz" -C "$w/c" ./control
	if [ -f "$4" ]; then
		cp "$4" "$w/data.tar.gz"
	else
		tar --owner=0 --group=0 --numeric-owner -czf "$w/data.tar.gz" -C "$4" .
	fi
	echo 2.0 > "$w/debian-binary"
	rm -f "$out"
	case $fmt in
	ar) (cd "$w" && ar rc "$out" debian-binary control.tar.gz data.tar.gz) ;;
	tar) tar --owner=0 --group=0 --numeric-owner -czf "$out" -C "$w" ./debian-binary ./control.tar.gz ./data.tar.gz ;;
	esac
	rm -rf "$w"
}

index_entry() {
	tar -xzOf "$1" ./control.tar.gz 2> /dev/null | tar -xzO ./control 2> /dev/null ||
		ar p "$1" control.tar.gz | tar -xzO ./control
	echo "Filename: $2"
	echo "Size: $(wc -c < "$1")"
	echo "SHA256sum: $(sha256sum "$1" | cut -d ' ' -f 1)"
	echo
}

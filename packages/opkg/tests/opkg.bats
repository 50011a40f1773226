#!/usr/bin/env bats
# opkg in a fresh device, with packages and feeds the test builds.

setup_file() {
	: "${IMAGE_ROOT:?staged image required}" "${SOURCE_DIR:?}" "${BUILD_DIR:?}"
	T=$(mktemp -d "$BUILD_DIR/opkg-test.XXXXXX")
	export T
	. "$BATS_TEST_DIRNAME/mkfeed.sh"
	mkdir -p "$T/feed/sub" "$T/plain" "$T/d"

	mkdir -p "$T/d/bar/usr/bin" "$T/d/bar/usr/lib/bar"
	echo 'bar 1.0' > "$T/d/bar/usr/bin/bar-tool"
	echo data > "$T/d/bar/usr/lib/bar/data"
	mkipk ar "$T/feed/bar_1.0_all.ipk" "Package: bar
Version: 1.0
Architecture: all
Description: a dependency" "$T/d/bar"

	mkdir -p "$T/d/foo/usr/share/foo/sub"
	echo 'foo 1.0' > "$T/d/foo/usr/share/foo/hello"
	echo deep > "$T/d/foo/usr/share/foo/sub/deep"
	mkipk tar "$T/feed/sub/foo_1.0_all.ipk" "Package: foo
Version: 1.0
Depends: bar (>= 1.0)
Architecture: all" "$T/d/foo"

	mkdir -p "$T/d/foo2/usr/share/foo"
	echo 'foo 2.0' > "$T/d/foo2/usr/share/foo/hello"
	mkipk ar "$T/foo_2.0_all.ipk" "Package: foo
Version: 2.0
Depends: bar
Architecture: all" "$T/d/foo2"

	mkdir -p "$T/d/baz/usr/share/foo"
	echo baz > "$T/d/baz/usr/share/foo/hello"
	mkipk ar "$T/feed/baz_1.0_all.ipk" "Package: baz
Version: 1.0" "$T/d/baz"

	cp "$T/feed/baz_1.0_all.ipk" "$T/feed/qux_1.0_all.ipk"
	echo 'not a package' > "$T/broken.ipk"

	mkdir -p "$T/d/plain/usr/share"
	echo plain > "$T/d/plain/usr/share/plain"
	mkipk tar "$T/plain/plain_1.0_all.ipk" "Package: plain
Version: 1.0" "$T/d/plain"

	{
		index_entry "$T/feed/bar_1.0_all.ipk" bar_1.0_all.ipk
		index_entry "$T/feed/sub/foo_1.0_all.ipk" sub/foo_1.0_all.ipk
		index_entry "$T/feed/baz_1.0_all.ipk" baz_1.0_all.ipk
		index_entry "$T/feed/qux_1.0_all.ipk" qux_1.0_all.ipk |
			sed 's/^Package: baz/Package: qux/; s/^SHA256sum: ./SHA256sum: 0/'
		printf 'Package: far\nVersion: 1.0\nFilename: ../foo_2.0_all.ipk\n\n'
	} > "$T/Packages"
	gzip -c "$T/Packages" > "$T/feed/Packages.gz"
	echo 'untrusted comment: test' > "$T/feed/Packages.sig"
	index_entry "$T/plain/plain_1.0_all.ipk" plain_1.0_all.ipk > "$T/plain/Packages"
}

teardown_file() {
	rm -rf "$T"
}

# dev <script>: the script in a fresh device whose feeds are the test's
dev() {
	printf '%s\n' 'mkdir -p /etc/opkg
printf "src/gz test file://%s/feed\nsrc plain %s/plain\n" "$T" "$T" > /etc/opkg/test.conf
# Installed-Time is the clock; everything else of the status is compared.
status() { sed "s/^Installed-Time: [0-9][0-9]*$/Installed-Time: T/" /usr/lib/opkg/status; }
' "$1" > "$T/script.sh"
	"$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" run -- env T="$T" /bin/sh "$T/script.sh"
}

@test "update keeps each local feed's index gzip-compressed in lists_dir, with its signature" {
	run dev '
echo "src/gz far http://192.0.2.1/feed" >> /etc/opkg/test.conf
opkg update > /tmp/out 2> /tmp/err; echo "update $?"
cat /tmp/err
ls /var/opkg-lists
gzip -dc /var/opkg-lists/test | cmp - "$T/Packages" && echo "test index intact"
gzip -dc /var/opkg-lists/plain | cmp - "$T/plain/Packages" && echo "plain index compressed"
cmp /var/opkg-lists/test.sig "$T/feed/Packages.sig" && echo "signature kept"
grep -c "^Updated list" /tmp/out'
	echo "$output"
	[ "$output" = "update 1
Feed far: only local feeds (file:// or a directory) can be read, not http://192.0.2.1/feed.
plain
test
test.sig
test index intact
plain index compressed
signature kept
2" ]
}

@test "install pulls the dependency from the feed; remove refuses while it is needed; --autoremove takes it along" {
	run dev '
opkg update > /dev/null
opkg install foo; echo "install $?"
status
cat /usr/lib/opkg/info/foo.list /usr/lib/opkg/info/bar.list
cat /usr/share/foo/hello /usr/bin/bar-tool
opkg remove bar; echo "remove bar $?"
opkg --autoremove remove foo; echo "autoremove $?"
ls /usr/share/foo /usr/lib/bar /usr/bin/bar-tool 2>&1
[ -d /usr/bin ] && [ -d /usr/share ] && echo "directories of others stay"
wc -c < /usr/lib/opkg/status
ls /usr/lib/opkg/info | wc -l'
	echo "$output"
	[ "$output" = "Installing bar (1.0) to root...
Configuring bar.
Installing foo (1.0) to root...
Configuring foo.
install 0
Package: bar
Version: 1.0
Status: install ok installed
Architecture: all
Installed-Time: T
Auto-Installed: yes

Package: foo
Version: 1.0
Depends: bar (>= 1.0)
Status: install user installed
Architecture: all
Installed-Time: T

/usr/share/foo/
/usr/share/foo/hello
/usr/share/foo/sub/
/usr/share/foo/sub/deep
/usr/bin/bar-tool
/usr/lib/bar/
/usr/lib/bar/data
foo 1.0
bar 1.0
Package bar is needed by: foo.
Remove them too with --force-removal-of-dependent-packages.
No packages removed.
remove bar 1
Removing package foo from root...
Removing package bar from root...
autoremove 0
ls: /usr/share/foo: No such file or directory
ls: /usr/lib/bar: No such file or directory
ls: /usr/bin/bar-tool: No such file or directory
directories of others stay
0
0" ]
}

@test "--force-removal-of-dependent-packages removes the dependents; a plain remove keeps the dependency, which a named install makes the user's" {
	run dev '
opkg update > /dev/null
opkg install foo > /dev/null
opkg remove foo; echo "remove foo $?"
status | grep -E "^(Package|Status|Auto-Installed):"
opkg install bar
status | grep -E "^(Status|Auto-Installed):"
opkg install foo > /dev/null
opkg --force-removal-of-dependent-packages remove bar; echo "remove bar $?"
wc -c < /usr/lib/opkg/status
opkg remove bar; echo "again $?"'
	echo "$output"
	[ "$output" = "Removing package foo from root...
remove foo 0
Package: bar
Status: install ok installed
Auto-Installed: yes
Package bar (1.0) is installed and up to date.
Status: install user installed
Removing package foo from root...
Removing package bar from root...
remove bar 0
0
Package bar is not installed.
No packages removed.
again 0" ]
}

@test "--force-overwrite takes over a file of another package, which then keeps it" {
	run dev '
opkg update > /dev/null
opkg install foo > /dev/null
opkg install baz; echo "install baz $?"
cat /usr/share/foo/hello
grep -c "^Package: baz" /usr/lib/opkg/status
opkg --force-overwrite install baz; echo "forced $?"
cat /usr/share/foo/hello
grep -c hello /usr/lib/opkg/info/foo.list
opkg remove foo > /dev/null
cat /usr/share/foo/hello
opkg remove baz > /dev/null
ls -A /usr/share/foo | wc -l'
	echo "$output"
	[ "$output" = "Package baz: the file /usr/share/foo/hello belongs to package foo (--force-overwrite takes it over).
install baz 1
foo 1.0
0
Installing baz (1.0) to root...
Package baz takes over /usr/share/foo/hello from package foo.
Configuring baz.
forced 0
baz
0
baz
0" ]
}

@test "package files in both archive forms; an upgrade drops what the new version lacks; names after --" {
	run dev '
opkg update > /dev/null
opkg install "$T/feed/sub/foo_1.0_all.ipk" > /dev/null; echo "tar form $?"
opkg install -- "$T/foo_2.0_all.ipk"; echo "ar form $?"
cat /usr/share/foo/hello
ls /usr/share/foo
cat /usr/lib/opkg/info/foo.list
status | grep -A 2 "^Package: foo"
opkg install -- plain; echo "plain feed $?"
cat /usr/share/plain'
	echo "$output"
	[ "$output" = "tar form 0
Upgrading foo from 1.0 to 2.0...
Configuring foo.
ar form 0
foo 2.0
hello
/usr/share/foo/
/usr/share/foo/hello
Package: foo
Version: 2.0
Depends: bar
Installing plain (1.0) to root...
Configuring plain.
plain feed 0
plain" ]
}

@test "refused: unknown names, a sum that differs from the index, an index path outside its feed, broken files, a held lock" {
	run dev '
opkg update > /dev/null
opkg install nosuch; echo "unknown $?"
opkg install qux; echo "sum $?"
opkg install far; echo "outside $?"
opkg install "$T/broken.ipk"; echo "broken $?"
opkg install -- -x; echo "dash name $?"
opkg -x install foo; echo "option $?"
wc -c < /usr/lib/opkg/status
exec 8>> /var/lock/opkg.lock
flock -n 8
opkg update; echo "locked $?"' 2>&1
	echo "$output"
	[ "$(echo "$output" | grep -v '^	')" = "Unknown package 'nosuch'.
unknown 1
Package qux: the SHA256 sum of file://$T/feed/qux_1.0_all.ipk does not match the index.
sum 1
Package far: cannot read ../foo_2.0_all.ipk from file://$T/feed.
outside 1
Malformed package file $T/broken.ipk.
broken 1
Unknown package '-x'.
dash name 1
opkg: unknown option -x
usage: opkg [options...] sub-command [arguments...]
sub-commands:
options:
option 1
0
Could not lock /var/lock/opkg.lock: another package operation is running.
locked 1" ]
}

#!/usr/bin/env bats
# opkg-call in a fresh device, running the image's package manager against
# a local feed the test builds.

# pkg <out.ipk> <control text> <file> <content>: a package of one file
pkg() {
	local w
	w=$(mktemp -d "$T/pkg.XXXXXX")
	mkdir -p "$w/c" "$w/d/$(dirname "$3")"
	printf '%s\n' "$2" > "$w/c/control"
	printf '%s\n' "$4" > "$w/d/$3"
	echo 2.0 > "$w/debian-binary"
	tar --owner=0 --group=0 -czf "$w/control.tar.gz" -C "$w/c" ./control
	tar --owner=0 --group=0 -czf "$w/data.tar.gz" -C "$w/d" .
	tar -czf "$1" -C "$w" ./debian-binary ./control.tar.gz ./data.tar.gz
	printf '%s\nFilename: %s\n\n' "$2" "$(basename "$1")" >> "$T/feed/Packages"
	rm -rf "$w"
}

setup_file() {
	: "${IMAGE_ROOT:?staged image required}" "${SOURCE_DIR:?}" "${BUILD_DIR:?}"
	T=$(mktemp -d "$BUILD_DIR/opkg-call-test.XXXXXX")
	export T
	mkdir -p "$T/feed"
	pkg "$T/feed/lib_1.0_all.ipk" 'Package: lib
Version: 1.0' usr/share/lib/lib.txt lib
	pkg "$T/feed/app_1.0_all.ipk" 'Package: app
Version: 1.0
Depends: lib' usr/share/app/app.txt app
	gzip -c "$T/feed/Packages" > "$T/feed/Packages.gz"
}

teardown_file() {
	rm -rf "$T"
}

# dev <script>: the script in a fresh device that knows the test's feed
dev() {
	printf '%s\n' 'mkdir -p /etc/opkg
echo "src/gz test file://$T/feed" > /etc/opkg/test.conf
C=/usr/libexec/opkg-call
' "$1" > "$T/script.sh"
	"$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" run -- env T="$T" /bin/sh "$T/script.sh"
}

@test "any other action prints the usage and exits 1" {
	run dev '
for a in "" list list-foo "install-x"; do
	$C $a > /tmp/out 2>&1
	echo "$a $? $(wc -c < /tmp/out)"
done
$C list 2>&1'
	echo "$output"
	[ "$output" = " 1 129
list 1 129
list-foo 1 129
install-x 1 129
Usage: /usr/libexec/opkg-call {list-installed|list-available}
       /usr/libexec/opkg-call {install|update|remove} pkg[ pkg...]" ]
}

@test "list-installed is the status database; list-available the decompressed indexes of the last lists_dir" {
	run dev '
printf "Package: x\nVersion: 1\n Description: kept as is\n\nPackage: y\n" > /usr/lib/opkg/status
$C list-installed | cmp - /usr/lib/opkg/status && echo "status unchanged"
mkdir -p /tmp/a /tmp/b
echo "one" | gzip > /tmp/a/feed1
echo "two" | gzip > /tmp/a/feed2
echo "signature" > /tmp/a/feed1.sig
echo "other" | gzip > /tmp/b/feed
echo "lists_dir ext /tmp/b" > /etc/opkg/a.conf
echo "lists_dir ext /tmp/a" > /etc/opkg/b.conf
$C list-available
rm /etc/opkg/a.conf /etc/opkg/b.conf
mkdir -p /var/opkg-lists
echo "image opkg.conf" | gzip > /var/opkg-lists/feed
$C list-available
mkdir -p "/tmp/c\\d"
echo "backslash" | gzip > "/tmp/c\\d/feed"
printf "%s\\n" "lists_dir ext /tmp/c\\d" > /etc/opkg.conf
$C list-available
echo "option dummy 1" > /etc/opkg.conf
mkdir -p /usr/lib/opkg/lists
echo "default" | gzip > /usr/lib/opkg/lists/d
$C list-available'
	echo "$output"
	[ "$output" = "status unchanged
one
two
image opkg.conf
backslash
default" ]
}

@test "install, update and remove answer JSON; options are filtered; names are never options" {
	run dev '
$C update
$C install -x --autoremove app
ls /usr/share/app /usr/share/lib
$C install nosuch --force-overwrite
$C remove -y --autoremove app
ls /usr/share/app /usr/share/lib 2> /dev/null
$C remove app
ls /tmp | grep -c "^opkg\."'
	echo "$output"
	[ "$output" = "{ \"code\": 0, \"stdout\": \"Downloading file://$T/feed/Packages.gz.\\nUpdated list of available packages in /var/opkg-lists/test.\" }
{ \"code\": 0, \"stdout\": \"Installing lib (1.0) to root...\\nConfiguring lib.\\nInstalling app (1.0) to root...\\nConfiguring app.\" }
/usr/share/app:
app.txt

/usr/share/lib:
lib.txt
{ \"code\": 1, \"stderr\": \"Unknown package 'nosuch'.\\nUnknown package '--force-overwrite'.\" }
{ \"code\": 0, \"stdout\": \"Removing package app from root...\\nRemoving package lib from root...\" }
{ \"code\": 0, \"stdout\": \"Package app is not installed.\\nNo packages removed.\" }
0" ]
}

@test "runs wait for the lock and never overlap; a lock that cannot be taken answers 255" {
	# A first holder removes the lock file while it holds it, as a run that
	# ends does; a second locks the new file at once. The call waiting
	# meanwhile must wait for the second holder too.
	run dev '
flock -o /tmp/opkg.lock sh -c "
	touch /tmp/h1
	while [ ! -e /tmp/go ]; do sleep 0.1; done
	rm /tmp/opkg.lock
	flock -o /tmp/opkg.lock sh -c \"touch /tmp/h2; sleep 1; echo second holder >> /tmp/order\" &
	while [ ! -e /tmp/h2 ]; do sleep 0.1; done" &
while [ ! -e /tmp/h1 ]; do sleep 0.1; done
($C update > /tmp/first; echo call >> /tmp/order) &
sleep 0.5
touch /tmp/go
wait
while ! grep -q "second holder" /tmp/order; do sleep 0.1; done
cat /tmp/order
grep -c "\"code\": 0," /tmp/first
[ -e /tmp/opkg.lock ] || echo "lock file removed"
for i in 1 2 3 4 5 6; do $C update > /tmp/par.$i & done
wait
cat /tmp/par.* | grep -c "^{ \"code\": 0, "
mkdir /tmp/opkg.lock
$C install app
ls /usr/share/app 2>&1'
	echo "$output"
	[ "$output" = 'second holder
call
1
lock file removed
6
{ "code": 255, "stderr": "Failed to acquire lock" }
ls: /usr/share/app: No such file or directory' ]
}

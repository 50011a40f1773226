# shellcheck shell=sh
# Busybox applets the image calls as programs of their own (udhcpc for the
# dhcp handler, crond, ...): Debian installs them only as applets of
# /bin/busybox. Each one gets a link at the path busybox itself gives it,
# inside this device only, and only where the device has no program of that
# name already (the image's or Debian's own wins).
set -eu

wanted="udhcpc ntpd crond logger hwclock switch_root lock"

# This shell runs its own applets first, so `command -v` would always
# succeed: look for real files on the device's PATH instead.
have_program() {
	local d
	for d in /usr/local/sbin /usr/local/bin /usr/sbin /usr/bin /sbin /bin; do
		[ -e "$d/$1" ] && return 0
	done
	return 1
}

/bin/busybox --list-full | while IFS= read -r path; do
	name=${path##*/}
	case " $wanted " in *" $name "*) ;; *) continue ;; esac
	have_program "$name" && continue
	mkdir -p "/${path%/*}"
	ln -s /bin/busybox "/$path"
done

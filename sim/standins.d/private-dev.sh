# A /dev of the device's own: a tmpfs holding the host's device nodes and
# directories, bound one by one, so that sockets the image creates there
# (/dev/log of the log daemon) stay inside this device instead of replacing
# the host's or another device's.
set -eu
host=/.sim/hostdev
mkdir -p "$host"
mount --rbind /dev "$host"
mount -t tmpfs -o mode=0755 vsim-dev /dev
for e in "$host"/* "$host"/.[!.]*; do
	[ -e "$e" ] || [ -L "$e" ] || continue
	n=${e##*/}
	[ "$n" = log ] && continue
	if [ -L "$e" ]; then
		cp -a "$e" "/dev/$n"
	elif [ -d "$e" ]; then
		mkdir "/dev/$n"
		mount --rbind "$e" "/dev/$n"
	else
		: > "/dev/$n"
		mount --bind "$e" "/dev/$n"
	fi
done
umount -l "$host"
rmdir "$host"

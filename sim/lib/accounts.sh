# Account files of a device: the image's /etc/passwd, group, shadow and
# gshadow, completed with the host's entries the image lacks (Debian's tools
# and daemons that run inside the device expect their users), and with the
# system accounts the firmware relies on, so that they exist before the
# image carries account files of its own. Entries of the image always win;
# a host entry whose name or id the image already uses is left out.
#
# Sourced by the sandbox setup; runs on the host side before the device's
# root is entered.

# name, preferred id and primary group of the accounts the firmware uses
accounts_users="vesk:201:vesk logd:202:logd dnsmasq:203:dnsmasq network:204:network ntp:205:ntp nobody:65534:nogroup"
accounts_groups="root:0 vesk:201 logd:202 dnsmasq:203 network:204 ntp:205 nogroup:65534"

# _accounts_src <file>: the file when it exists, else /dev/null
_accounts_src() {
	if [ -f "$1" ]; then echo "$1"; else echo /dev/null; fi
}

# accounts_merge <image etc dir> <work dir>: rewrites the account files of
# the device's copy of the image's /etc
accounts_merge() {
	local img="$1" out="$2" f
	mkdir -p "$out"

	# group: image, then host, then the required groups on free ids
	awk -F: -v OFS=: -v req="$accounts_groups" '
		part == "img" || part == "host" {
			if ($1 == "" || ($1 in seen)) next
			if (part == "host" && ($3 in used)) next
			seen[$1]; used[$3]; print; next
		}
		END {
			n = split(req, r, " ")
			for (i = 1; i <= n; i++) {
				split(r[i], f, ":")
				if (f[1] in seen) continue
				id = f[2] + 0
				while (id in used) id++
				used[id]; print f[1], "x", id, ""
			}
		}' part=img "$(_accounts_src "$img/group")" part=host /etc/group \
		> "$out/group"

	# passwd: likewise; a required user's group id comes from the merged group
	awk -F: -v OFS=: -v req="$accounts_users" '
		part == "grp" { gid[$1] = $3; next }
		part == "img" || part == "host" {
			if ($1 == "" || ($1 in seen)) next
			if (part == "host" && ($3 in used)) next
			seen[$1]; used[$3]; print; next
		}
		END {
			n = split(req, r, " ")
			for (i = 1; i <= n; i++) {
				split(r[i], f, ":")
				if (f[1] in seen) continue
				id = f[2] + 0
				while (id in used) id++
				used[id]; print f[1], "x", id, gid[f[3]], f[1], "/var", "/bin/false"
			}
		}' part=grp "$out/group" part=img "$(_accounts_src "$img/passwd")" \
		part=host /etc/passwd > "$out/passwd"

	_accounts_shadow "$out/passwd" "$(_accounts_src "$img/shadow")" /etc/shadow \
		'*:0:0:99999:7:::' > "$out/shadow"
	_accounts_shadow "$out/group" "$(_accounts_src "$img/gshadow")" \
		"$(_accounts_src /etc/gshadow)" '*::' > "$out/gshadow"
	chmod 0600 "$out/shadow" "$out/gshadow"
	for f in passwd group shadow gshadow; do
		mv -f "$out/$f" "$img/$f"
	done
}

# _accounts_shadow <names file> <image file> <host file> <fields after the name>:
# one line per name of the first file, taken from the image's file, else the
# host's, else a locked entry
_accounts_shadow() {
	awk -F: -v OFS=: -v rest="$4" '
		part == "names" { if ($1 != "") { want[$1]; order[++n] = $1 } next }
		{ if (($1 in want) && !($1 in line)) line[$1] = $0 }
		END {
			for (i = 1; i <= n; i++)
				print (order[i] in line) ? line[order[i]] : order[i] ":" rest
		}' part=names "$1" part=img "$2" part=host "$3"
}

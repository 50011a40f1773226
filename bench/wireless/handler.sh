#!/bin/sh
# The handler's setup of a radio with four access points and a station:
# a full setup against an unchanged re-setup, in wall time without the
# pauses the handler must make (sleep is counted, not slept) and in
# processes forked. Goal: the unchanged re-setup under 0.2 times the full
# one, with no file handed to a daemon again. The bus is a stand-in that
# answers the daemons' calls and lists their objects.
# Usage: handler.sh [--smoke] [<image root>]   (default: $IMAGE_ROOT)
set -eu
[ "${1-}" = --smoke ] && shift
root=$(cd "${1:-${IMAGE_ROOT:?give the staged image root}}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=$(dirname "$root")
work=$(mktemp -d "$build/bench-handler.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cp "$top/wireless/tests/handler/answering-vesk" "$work/bin/vesk"
# shellcheck disable=SC2016 # expanded by the stand-in sleep
printf '#!/bin/sh\necho "$1" >> "$T/sleeps"\n' > "$work/bin/sleep"
chmod 0755 "$work/bin/vesk" "$work/bin/sleep"

cat > "$work/inside.sh" <<SH
set -eu
export PATH="$work/bin:\$PATH" T="$work" ASAN_OPTIONS=detect_leaks=0
mkdir -p /var/state; touch /etc/config/wireless
exec /usr/bin/python3 "$here/handler_runs.py" "$work" "$here/handler-setup.json"
SH
out=$("$top/sim/device" --root "$root" run -- /bin/sh "$work/inside.sh")
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[^=]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
sanitize=$(sed -n 's/^SANITIZE:[^=]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
echo "build type: ${BENCH_BUILD:-${type:-none}${sanitize:+, sanitizers $sanitize}}"
echo "$out" | awk '
	{ t[$1] = $2; f[$1] = $3
	  printf "%s setup: %d us, %d processes, pauses (s): %s, files handed over: %d\n", $1, $2, $3, $4, $5 }
	END { if (t["full"] > 0 && f["full"] > 0)
		printf "ratio unchanged/full: %.2f (time), %.2f (processes)\n", t["unchanged"] / t["full"], f["unchanged"] / f["full"] }'

#!/bin/sh
# brej.sh against jq: load a JSON document of about 100 KiB in a shell and
# read values out of it, as a handler script does. Prints the times and the
# ratios of jq to brej.sh (above 1 means brej.sh is faster):
#   - jq run once per read, as a script without brej.sh would do it;
#   - jq run once for all reads (the best case for jq).
# Usage: run.sh [--smoke] [<image root>]   (default: $IMAGE_ROOT)
# --smoke uses a tiny document and few reads, only to show the bench runs.
set -eu

size=102400
reads=100
if [ "${1-}" = --smoke ]; then
	size=2048
	reads=5
	shift
fi
root=${1:-${IMAGE_ROOT:?give the staged image root}}
PATH="$root/usr/bin:$PATH"
export PATH
lib="$root/usr/share/libsarn/brej.sh"
command -v jq > /dev/null || { echo "jq is needed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Objects of mixed members until the document reaches the size.
awk -v size="$size" 'BEGIN {
	printf "{\"items\":{"
	n = 0; len = 10
	while (len < size) {
		item = sprintf("%s\"item%d\":{\"name\":\"name %d\",\"value\":%d,\"ok\":%s,\"tags\":[\"a\",\"b-%d\"],\"conf\":{\"x-y\":\"v%d\"}}",
			n ? "," : "", n, n, n * 7, n % 2 ? "true" : "false", n, n)
		printf "%s", item
		len += length(item); n++
	}
	printf "},\"count\":%d}\n", n
}' > "$work/doc.json"
count=$(jq .count "$work/doc.json")
step=$((count / reads))
[ "$step" -gt 0 ] || step=1

now() {
	date +%s%N
}

# brej.sh: one load, then select and read each item.
cat > "$work/brej.sh" <<SH
. "$lib"
json_load "\$(cat "$work/doc.json")"
json_select items
i=0
n=0
while [ \$n -lt $reads ]; do
	json_select "item\$i"
	json_get_var name name
	json_get_var value value
	json_select ..
	echo "\$name \$value"
	i=\$((i + $step)); n=\$((n + 1))
done
SH

# jq once per read.
cat > "$work/jq_each.sh" <<SH
i=0
n=0
while [ \$n -lt $reads ]; do
	jq -r ".items.item\$i | \"\\(.name) \\(.value)\"" "$work/doc.json"
	i=\$((i + $step)); n=\$((n + 1))
done
SH

# jq once for every read.
keys=$(i=0 n=0; while [ $n -lt $reads ]; do printf '"item%d",' $i; i=$((i + step)); n=$((n + 1)); done)
cat > "$work/jq_once.sh" <<SH
jq -r '[${keys%,}] as \$k | \$k[] as \$key | .items[\$key] | "\\(.name) \\(.value)"' "$work/doc.json"
SH

t0=$(now)
busybox sh "$work/brej.sh" > "$work/out.brej"
t1=$(now)
busybox sh "$work/jq_each.sh" > "$work/out.each"
t2=$(now)
busybox sh "$work/jq_once.sh" > "$work/out.once"
t3=$(now)

cmp -s "$work/out.brej" "$work/out.each" || { echo "brej.sh and jq read different values" >&2; exit 1; }
cmp -s "$work/out.brej" "$work/out.once" || { echo "brej.sh and jq read different values" >&2; exit 1; }

brej_ms=$(((t1 - t0) / 1000000))
each_ms=$(((t2 - t1) / 1000000))
once_ms=$(((t3 - t2) / 1000000))
bytes=$(wc -c < "$work/doc.json")
echo "brej.sh against jq (a shell library: no build type; $(jq --version))"
echo "document: $bytes bytes, $count items, $reads reads"
echo "brej.sh load + reads:   $brej_ms ms"
echo "jq once per read:       $each_ms ms"
echo "jq once for all reads:  $once_ms ms"
awk -v b="$((t1 - t0))" -v e="$((t2 - t1))" -v o="$((t3 - t2))" 'BEGIN {
	printf "ratio jq per read / brej.sh: %.2f\n", e / b
	printf "ratio jq once / brej.sh:     %.2f\n", o / b
}'

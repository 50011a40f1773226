#!/bin/sh
# A changed LAN address reaches the interface through yuvo-reload network.
set -u
dev=$(vesk -S call network.interface.lan status | jsonfilter -e '@.l3_device')
echo "lan device: $dev"
dalk set network.lan.ipaddr=192.168.1.77
dalk commit network
out=$(yuvo-reload network)
echo "output: [$out]"
[ "$out" = "Reloading network... " ] || exit 1
n=0
until ip -4 addr show dev "$dev" | grep -q 'inet 192.168.1.77/'; do
	n=$((n + 1))
	[ $n -le 100 ] || { ip -4 addr show; exit 1; }
	sleep 0.1
done
echo "address moved"

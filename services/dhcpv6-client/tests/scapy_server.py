#!/usr/bin/python3
"""A small DHCPv6 server for what real servers do not send on demand:
Reconfigure with good and bad HMAC-MD5, NoBinding in a Renew reply and
malformed options. Prints one line per event."""
import hmac
import socket
import struct
import sys
import time

from scapy.layers.dhcp6 import DHCP6, DHCP6OptClientId  # noqa: F401 (parsing)
from scapy.layers.dhcp6 import dhcp6_cls_by_type

MODE = sys.argv[1]
IFNAME = sys.argv[2]
CLIENT_LL = sys.argv[3]
KEY = b"\x5a" * 16
SERVER_ID = bytes([0, 3, 0, 1, 2, 0, 0, 0, 0, 0x53])


def opt(code, data):
    return struct.pack(">HH", code, len(data)) + data


def log(*words):
    print(*words, flush=True)


def options(data):
    out = {}
    while len(data) >= 4:
        code, ln = struct.unpack(">HH", data[:4])
        out.setdefault(code, data[4:4 + ln])
        data = data[4 + ln:]
    return out


def ia_na(t1, t2, pref, valid, status=None):
    sub = opt(5, socket.inet_pton(socket.AF_INET6, "2001:db8:1::77") + struct.pack(">II", pref, valid))
    if status is not None:
        sub = opt(13, struct.pack(">H", status) + b"gone")
    return opt(3, struct.pack(">III", 1, t1, t2) + sub)


def auth(rtype, replay, value):
    return opt(11, bytes([3, 1, 0]) + struct.pack(">Q", replay) + bytes([rtype]) + value)


sock = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
sock.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, IFNAME.encode())
sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
index = socket.if_nametoindex(IFNAME)
sock.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_JOIN_GROUP,
                socket.inet_pton(socket.AF_INET6, "ff02::1:2") + struct.pack("@I", index))
sock.bind(("::", 547))
log("ready")

renews = 0
reconf_sent = False
while True:
    sock.settimeout(0.5)
    try:
        data, peer = sock.recvfrom(1500)
    except socket.timeout:
        continue
    msg = dhcp6_cls_by_type.get(data[0])
    name = msg if isinstance(msg, str) else getattr(msg, "__name__", str(data[0]))
    log("got", name)
    xid = data[1:4]
    opts = options(data[4:])
    cid = opt(1, opts.get(1, b""))
    head = cid + opt(2, SERVER_ID)
    if data[0] == 1:  # Solicit
        reply = bytes([2]) + xid + head + ia_na(1000, 1600, 3600, 7200) + opt(20, b"") + opt(7, b"\xff")
    elif data[0] == 3:  # Request
        t = (2, 3, 10, 20) if MODE == "nobinding" else (1000, 1600, 3600, 7200)
        extra = auth(1, 1, KEY) if MODE == "reconf" else b""
        reply = bytes([7]) + xid + head + ia_na(*t) + extra
        if MODE == "malformed" and not reconf_sent:
            # an option running past the end: the client must ignore it
            bad = bytes([7]) + xid + head + struct.pack(">HH", 23, 40) + b"\x20\x01"
            sock.sendto(bad, peer)
            log("sent malformed")
            reconf_sent = True
            time.sleep(0.3)
            continue
    elif data[0] == 5:  # Renew
        renews += 1
        if MODE == "nobinding" and renews == 1:
            reply = bytes([7]) + xid + head + ia_na(0, 0, 0, 0, status=3)
            log("sent nobinding")
        else:
            reply = bytes([7]) + xid + head + ia_na(1000, 1600, 3600, 7200)
    elif data[0] == 8:  # Release
        reply = bytes([7]) + xid + head
    else:
        continue
    sock.sendto(reply, peer)
    if MODE == "reconf" and data[0] == 3 and not reconf_sent:
        reconf_sent = True
        dst = (CLIENT_LL, 546, 0, index)
        msgopt = opt(19, bytes([5]))
        for label, replay, key in (("bad-hmac", 2, b"\x11" * 16), ("stale", 1, KEY), ("good", 3, KEY)):
            time.sleep(1.5)
            base = bytes([10, 0, 0, 0]) + cid + opt(2, SERVER_ID) + msgopt
            m = base + auth(2, replay, bytes(16))
            digest = hmac.new(key, m, "md5").digest()
            m = base + auth(2, replay, digest)
            log("sent reconfigure", label)
            sock.sendto(m, dst)

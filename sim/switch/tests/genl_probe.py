"""Talks generic netlink by hand through sendmsg and recvmsg, as any
process of the device could, and prints what comes back."""
import socket
import struct
import sys

NETLINK_GENERIC = 16
GENL_ID_CTRL = 0x10
CTRL_CMD_GETFAMILY = 3
CTRL_ATTR_FAMILY_ID = 1
CTRL_ATTR_FAMILY_NAME = 2
NLM_F_REQUEST, NLM_F_ACK, NLM_F_DUMP = 1, 4, 0x300
NLMSG_ERROR, NLMSG_DONE = 2, 3


def attr(t, payload):
    n = 4 + len(payload)
    return struct.pack("=HH", n, t) + payload + b"\0" * (-n % 4)


def message(mtype, flags, seq, cmd, attrs=b""):
    body = struct.pack("=BBH", cmd, 1, 0) + attrs
    return struct.pack("=IHHII", 16 + len(body), mtype, flags, seq, 0) + body


def attrs_of(payload):
    out, i = {}, 0
    while i + 4 <= len(payload):
        n, t = struct.unpack_from("=HH", payload, i)
        if n < 4:
            break
        out[t & 0x3FFF] = payload[i + 4:i + n]
        i += (n + 3) & ~3
    return out


def receive(s):
    """One datagram, peeked at first as libnl does."""
    peek = s.recvmsg(8, 0, socket.MSG_PEEK)[0]
    data, _, flags, _ = s.recvmsg(65536)
    assert data[:8] == peek and not flags & socket.MSG_TRUNC
    return data


def resolve(s, name, seq):
    s.sendmsg([message(GENL_ID_CTRL, NLM_F_REQUEST | NLM_F_ACK, seq, CTRL_CMD_GETFAMILY,
                       attr(CTRL_ATTR_FAMILY_NAME, name.encode() + b"\0"))])
    while True:
        data = receive(s)
        length, mtype, _, rseq, _ = struct.unpack_from("=IHHII", data)
        assert rseq == seq
        if mtype == NLMSG_ERROR:
            err = struct.unpack_from("=i", data, 16)[0]
            return None if err == 0 else err
        family = struct.unpack("=H", attrs_of(data[20:length])[CTRL_ATTR_FAMILY_ID][:2])[0]
        print(name, family)


def truncation(s, family, seq):
    # the switch list as a dump; read its first answer into 8 bytes
    s.sendmsg([message(family, NLM_F_REQUEST | NLM_F_DUMP, seq, 1)])
    data, _, flags, _ = s.recvmsg(8)
    print("short read", len(data), bool(flags & socket.MSG_TRUNC))
    data = receive(s)
    print("next", struct.unpack_from("=H", data, 4)[0] == NLMSG_DONE)


def main():
    s = socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, NETLINK_GENERIC)
    s.bind((0, 0))
    seq = 1
    for name in sys.argv[1:]:
        r = resolve(s, name, seq)
        if r is not None:
            print(name, "error", r)
        seq += 1
    truncation(s, 0x3FF0, seq)


main()

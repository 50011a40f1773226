#!/usr/bin/env python3
"""Writes a translation catalogue: the texts, then the index of
(key, value hash, offset, length) sorted by key, then the index offset,
all numbers big-endian. usage: make_catalog.py FILE KEY=TEXT..."""
import struct
import sys

texts, entries = b"", []
for arg in sys.argv[2:]:
    key, text = arg.split("=", 1)
    data = text.encode()
    entries.append((int(key, 16), 0, len(texts), len(data)))
    texts += data + b"\0" * (-len(data) % 4)
index = b"".join(struct.pack(">IIII", *e) for e in sorted(entries))
with open(sys.argv[1], "wb") as f:
    f.write(texts + index + struct.pack(">I", len(texts)))

#!/usr/bin/env python3
"""Reads an admin/menu reply on standard input.

shown: the titled nodes a navigation draws, one path a line with "ro" for
read-only ones: a titled node is drawn when it and every node above it are
satisfied, and, when it has children, a titled one of them is drawn.
acl: every node whose only dependency is on ACL groups, with its satisfied
flag.
node PATH: the node's satisfied flag."""
import json
import sys


def walk(node, path, out):
    drawn = []
    for name in sorted(node.get("children", {})):
        child = node["children"][name]
        if child.get("satisfied") is False:
            continue
        sub = walk(child, path + [name], out)
        if child.get("title") and (sub or not child.get("children")):
            drawn.append(name)
            out.append("/".join(path + [name]) + (" ro" if child.get("readonly") else ""))
    return drawn


def flags(node, path, out):
    for name, child in node.get("children", {}).items():
        depends = child.get("depends", {})
        if depends.get("acl") and not depends.get("fs") and not depends.get("dalk"):
            out.append("%s %s" % ("/".join(path + [name]), child.get("satisfied") is not False))
        flags(child, path + [name], out)


tree = json.load(sys.stdin)
out = []
if sys.argv[1] == "shown":
    walk(tree, [], out)
elif sys.argv[1] == "acl":
    flags(tree, [], out)
else:
    node = tree
    for seg in sys.argv[2].split("/"):
        node = node.get("children", {}).get(seg, {})
    out.append(str(node.get("satisfied") is not False))
print("\n".join(sorted(out)))

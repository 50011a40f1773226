#!/usr/bin/env python3
"""Turns the ACL group and menu tables (acl.table, menu.table) and the
installed JSON files into the same rows, one grant or node key a line, and
prints the rows only one side has. Exit status 1 when they differ.

usage: tables.py acl|menu TABLE DIR
       tables.py access TABLE < ACL table of a session holding every group
The last form compares what wemp grants a session holding every group
read and write (the reply of session.access) with the union of the
table's grants.
"""
import json
import os
import re
import sys

SCOPES = ("vesk", "file", "dalk", "cgi-xfer")


def words(text):
    return [w.strip() for w in text.split(",") if w.strip()]


def acl_clause(scope, clause, out):
    if scope in ("dalk", "cgi-xfer"):
        for name in words(clause):
            out.append((scope, name, ""))
        return
    if scope == "file":
        names, _, ops = clause.rpartition('": ')
        for path in re.findall(r'"([^"]*)', names + '"')[::2]:
            for op in words(ops):
                out.append((scope, path, op))
        return
    obj, _, fns = clause.partition(": ")
    for fn in words(fns):
        out.append((scope, obj.strip(), fn))


def acl_side(text):
    out, scope = [], None
    for clause in text.split("; "):
        head, _, rest = clause.partition(" ")
        if head in SCOPES and not head.endswith(":"):
            scope, clause = head, rest
        acl_clause(scope, clause, out)
    return out


def acl_table(path):
    rows = set()
    for line in open(path, encoding="utf-8"):
        if not line.startswith("|"):
            continue
        group, desc, grants = [c.strip() for c in line.strip().strip("|").split(" | ")]
        name, fname = re.match(r"(\S+) \[(\S+)\]", group).groups()
        rows.add((fname, name, "description", json.loads(desc)))
        for side in re.split(r"\. (?=w: )", grants):
            word = {"r": "read", "w": "write"}[side[0]]
            for grant in acl_side(side[3:]):
                rows.add((fname, name, word) + grant)
    return rows


def json_files(directory):
    """The installed files of a folder in name order, each with its JSON."""
    for fname in sorted(os.listdir(directory)):
        with open(os.path.join(directory, fname), encoding="utf-8") as f:
            yield fname, json.load(f)


def acl_files(directory):
    rows = set()
    for fname, data in json_files(directory):
        for name, group in data.items():
            for key, val in group.items():
                if key == "description":
                    rows.add((fname, name, key, val))
                    continue
                for scope, grants in val.items():
                    if isinstance(grants, list):
                        for g in grants:
                            rows.add((fname, name, key, scope, g, ""))
                    else:
                        for obj, fns in grants.items():
                            for fn in fns:
                                rows.add((fname, name, key, scope, obj, fn))
                if key not in ("read", "write"):
                    rows.add((fname, name, "unknown key", key))
    return rows


def menu_action(text):
    parts = words(text)
    kind, _, rest = parts[0].partition(" ")
    action = {"type": kind}
    if kind == "call":
        action["module"], action["function"] = rest.split(" ")
    elif rest:
        action["path"] = rest
    for extra in parts[1:]:
        key, _, val = extra.partition(" ")
        action[key] = json.loads(val) if val else True
    return action


def menu_other(text):
    node, depends = {}, {}
    for clause in [c.strip() for c in text.split("; ") if c.strip()]:
        key, _, rest = clause.partition(" ")
        if key == "cors":
            node["cors"] = True
        elif key == "auth":
            node["auth"] = {}
        elif key == "auth:":
            methods, login = re.match(r"methods (\[[^]]*\])(, login true)?$", rest).groups()
            node["auth"] = {"methods": json.loads(methods)}
            if login:
                node["auth"]["login"] = True
        elif key == "acl":
            depends["acl"] = words(rest)
        elif key == "fs":
            path, kind = rest.split(" ")
            depends.setdefault("fs", {})[path] = kind
        elif key == "dalk":
            pkg, cond = rest.split(" ", 1)
            depends.setdefault("dalk", {})[pkg] = json.loads(cond)
        else:
            raise ValueError("unknown clause: " + clause)
    if depends:
        node["depends"] = depends
    return node


def node_rows(fname, path, node):
    return {(fname, path, k, json.dumps(v, sort_keys=True)) for k, v in node.items()}


def menu_table(path):
    rows = set()
    for line in open(path, encoding="utf-8"):
        if not line.startswith("|"):
            continue
        cells = [c.strip() for c in line.strip()[1:-1].split("|")]
        fname, key, title, order, action, other = cells
        node = menu_other(other)
        if title:
            node["title"] = title
        if order:
            node["order"] = int(order)
        node["action"] = menu_action(action)
        rows |= node_rows(fname, key, node)
    return rows


def menu_files(directory):
    rows = set()
    for fname, data in json_files(directory):
        for key, node in data.items():
            rows |= node_rows(fname, key, node)
    return rows


def access_union(table):
    rows = set()
    for row in acl_table(table):
        if row[2] == "description":
            rows.add(("access-group", row[1], "read"))
            rows.add(("access-group", row[1], "write"))
            continue
        _, _, side, scope, name, fn = row
        # Package and transfer grants carry the side's word as function.
        rows.add((scope, name, fn or side))
    return rows


def access_reply(reply):
    rows = set()
    for scope, grants in reply.items():
        for name, fns in grants.items():
            for fn in fns:
                rows.add((scope, name, fn))
    return rows


def main():
    kind, table = sys.argv[1:3]
    directory = sys.argv[3] if len(sys.argv) > 3 else None
    if kind == "access":
        want, have = access_union(table), access_reply(json.load(sys.stdin))
    elif kind == "acl":
        want, have = acl_table(table), acl_files(directory)
    else:
        want, have = menu_table(table), menu_files(directory)
    for row in sorted(want - have):
        print("missing:", " | ".join(row))
    for row in sorted(have - want):
        print("extra:", " | ".join(row))
    print("%d rows" % len(want))
    return 1 if want != have else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Prints a JSON reply with sorted keys and sorted name lists, so that two
replies holding the same data compare equal as text."""
import json
import sys


def canon(v):
    if isinstance(v, dict):
        return {k: canon(x) for k, x in v.items()}
    if isinstance(v, list):
        items = [canon(x) for x in v]
        if items and all(isinstance(x, str) for x in items):
            return sorted(items)
        return items
    return v


print(json.dumps(canon(json.load(sys.stdin)), sort_keys=True))

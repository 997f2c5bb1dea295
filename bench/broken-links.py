#!/usr/bin/env python3
"""Counts the local links of a copied site: python3 broken-links.py FOLDER.

Prints "CHECKED BROKEN": every href and src of a saved page and every url() of a saved
style sheet that names a local file (no scheme, not only an anchor or a query) is
checked, and it is broken when no saved file or folder answers to it.
"""
import os
import re
import sys
import urllib.parse

root = sys.argv[1]
in_page = re.compile(rb'(?:href|src)\s*=\s*["\']?([^"\'\s>]+)', re.I)
in_style = re.compile(rb'url\(\s*["\']?([^"\')\s]+)', re.I)
checked = broken = 0
for folder, _, files in os.walk(root):
    for name in files:
        pattern = in_page if name.endswith((".html", ".htm")) else in_style if name.endswith(".css") else None
        if not pattern:
            continue
        for target in pattern.findall(open(os.path.join(folder, name), "rb").read()):
            target = target.decode("latin-1").replace("&amp;", "&")
            parts = urllib.parse.urlsplit(target)
            if parts.scheme or parts.netloc or not parts.path or target.startswith("javascript"):
                continue
            checked += 1
            path = urllib.parse.unquote(parts.path)
            local = os.path.join(root, path.lstrip("/")) if path.startswith("/") else os.path.join(folder, path)
            if not os.path.exists(os.path.normpath(local)):
                broken += 1
print(checked, broken)

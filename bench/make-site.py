#!/usr/bin/env python3
"""Writes the benchmarks' generated site: python3 make-site.py ROOT PAGES [BASE].

Page i links to pages i+1..i+10 and 5 pseudo-random others, shows 2 of 200 shared images
and takes the style sheet of its folder, which names a background image. The links are
relative ("../s3/p7.html"), absolute paths ("/s3/p7.html") and absolute addresses. BASE
is where ROOT is served: an address (http://127.0.0.1:8080/site/) or only its path
(/site/, the default "/"), which leaves absolute addresses out. Every 100th
page lies six folders deep. Every page is reachable through the i+1 chain from
ROOT/index.html. The seed is fixed so that every run copies the same site. Prints how many
files a whole copy holds: the pages, and the style sheets and images they use.
"""
import os
import random
import sys
import urllib.parse

root, pages = sys.argv[1], int(sys.argv[2])
base = sys.argv[3] if len(sys.argv) > 3 else "/"
address = base.rstrip("/") if "://" in base else ""
path = urllib.parse.urlsplit(base).path.rstrip("/")
random.seed(7)
os.makedirs(f"{root}/img", exist_ok=True)
gif = bytes.fromhex("47494638396101000100800000ffffff00000021f90401000000002c00000000010001000002024401003b")
for i in range(200):
    open(f"{root}/img/i{i}.gif", "wb").write(gif + bytes(i % 7))


def folder(i):
    """A page's folder below ROOT: s0..s49, and for every 100th page a deep one."""
    deep = "/d1/d2/d3/d4/d5" if i % 100 == 99 else ""
    return f"s{i % 50}{deep}"


def href(i, t, k):
    """Page i's k-th link, to page t: relative, root-relative or an absolute address."""
    target = f"{folder(t)}/p{t}.html"
    if k % 3 == 1:
        return f"{path}/{target}"
    if k % 3 == 2 and address:
        return f"{address}/{target}"
    return "../" * folder(i).count("/") + f"../{target}"


used = set()  # the style sheets and images some page uses
for s in range(50):
    os.makedirs(f"{root}/s{s}/d1/d2/d3/d4/d5", exist_ok=True)
    open(f"{root}/s{s}/style.css", "w").write(
        f"body {{ background: url(../img/i{s}.gif); margin: 2em }}\nh1 {{ color: #{s:03d} }}\n")
for i in range(pages):
    up = "../" * folder(i).count("/")
    targets = [(i + k) % pages for k in range(1, 11)] + random.sample(range(pages), 5)
    links = "".join(f'<li><a href="{href(i, t, k)}">page {t}</a></li>\n' for k, t in enumerate(targets))
    images = "".join(f'<img src="{up}../img/i{(i * 3 + k) % 200}.gif" alt="">' for k in range(2))
    used.update({f"s{i % 50}/style.css", f"img/i{i % 50}.gif"} | {f"img/i{(i * 3 + k) % 200}.gif" for k in range(2)})
    style = f'<link rel="stylesheet" href="{up}style.css">' if up else '<link rel="stylesheet" href="style.css">'
    open(f"{root}/{folder(i)}/p{i}.html", "w").write(
        f"<html><head><title>Page {i}</title>{style}</head><body><h1>Page {i}</h1>{images}<ul>\n"
        f"{links}</ul><p>" + "text " * 100 + "</p></body></html>\n")
open(f"{root}/index.html", "w").write('<html><body><a href="s0/p0.html">start</a></body></html>\n')
print(pages + 1 + len(used))

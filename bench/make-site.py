#!/usr/bin/env python3
"""Writes the benchmarks' generated site: python3 make-site.py ROOT PAGES.

Page i links to pages i+1..i+10 and 5 pseudo-random others, and shows 2 of 200 shared
images; every page is reachable through the i+1 chain from ROOT/index.html. The seed is
fixed so that every run copies the same site.
"""
import os
import random
import sys

root, pages = sys.argv[1], int(sys.argv[2])
random.seed(7)
os.makedirs(f"{root}/img", exist_ok=True)
gif = bytes.fromhex("47494638396101000100800000ffffff00000021f90401000000002c00000000010001000002024401003b")
for i in range(200):
    open(f"{root}/img/i{i}.gif", "wb").write(gif + bytes(i % 7))
for i in range(pages):
    folder = f"{root}/s{i % 50}"
    os.makedirs(folder, exist_ok=True)
    targets = [(i + k) % pages for k in range(1, 11)] + random.sample(range(pages), 5)
    links = "".join(f'<li><a href="../s{t % 50}/p{t}.html">page {t}</a></li>\n' for t in targets)
    images = "".join(f'<img src="../img/i{(i * 3 + k) % 200}.gif">' for k in range(2))
    open(f"{folder}/p{i}.html", "w").write(
        f"<html><head><title>Page {i}</title></head><body><h1>Page {i}</h1>{images}<ul>\n{links}</ul>"
        + "<p>" + "text " * 100 + "</p></body></html>\n")
open(f"{root}/index.html", "w").write('<html><body><a href="s0/p0.html">start</a></body></html>\n')

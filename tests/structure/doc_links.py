#!/usr/bin/env python3
"""Every relative link of the repository's Markdown files names a file or folder that exists, and
every #anchor a heading of the file it points into: a moved document or a renamed section shows
here instead of in a newcomer's browser."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1]).resolve()
skip = {".git"}
link = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")


def anchors(path):
    names = set()
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.startswith("#"):
            title = line.lstrip("#").strip().lower()
            title = re.sub(r"[^\w\- ]", "", title).replace(" ", "-")
            names.add(title)
    return names


faults = []
for md in sorted(root.rglob("*.md")):
    rel = md.relative_to(root)
    if rel.parts[0] in skip or rel.parts[0].startswith("build"):
        continue
    text = md.read_text(encoding="utf-8")
    # Links inside code spans and blocks are examples, not links.
    text = re.sub(r"```.*?```", "", text, flags=re.S)
    text = re.sub(r"`[^`]*`", "", text)
    for target in link.findall(text):
        if re.match(r"[a-z]+:", target):
            continue
        path, _, anchor = target.partition("#")
        dest = (md.parent / path).resolve() if path else md
        if not dest.exists():
            faults.append(f"{rel}: {target}: no such file")
        elif anchor and dest.is_file() and anchor not in anchors(dest):
            faults.append(f"{rel}: {target}: no such heading")
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)

#!/usr/bin/env python3
"""Fails when a library includes a header of a library above it, or links one.

The layers, bottom first: core/util; the rest of core and platform; model; the non-GUI services,
presentation, scripting and the encryptor; their GUI libraries (*/gui); app. A library may include its own
layer and the ones below. The script engine includes nothing of the program outside scripting/engine but
the standard-library-only formatting it shares with core/util. Tests, benchmarks and fuzz harnesses may
include anything.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCES = ("core", "platform", "model", "services", "presentation", "scripting", "encryptor", "app")
ENGINE_MAY = ("scripting/engine/", "core/util/delphifmt.h", "core/util/formatsettings.h")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer(path):
    """The layer of a repository path (a file or an included header), or None outside the libraries."""
    parts = pathlib.PurePosixPath(path).parts
    if not parts or parts[0] not in SOURCES:
        return None
    top = parts[0]
    if top == "core":
        return 0 if parts[1:2] == ("util",) else 1
    if top == "platform":
        return 1
    if top == "model":
        return 2
    if top == "app":
        return 5
    if len(parts) > 1 and parts[1] == "gui":
        return 4
    return 3


def link_failures():
    """Libraries whose CMake lines link a library of a higher layer."""
    folder_of = {}
    lists = []
    for top in SOURCES:
        for cm in sorted((ROOT / top).rglob("CMakeLists.txt")) if (ROOT / top).is_dir() else []:
            rel = cm.parent.relative_to(ROOT).as_posix()
            text = cm.read_text(encoding="utf-8")
            lists.append((rel, text))
            for name in re.findall(r"hx_add_library\(\s*(\w+)", text):
                folder_of[name] = rel
    out = []
    for rel, text in lists:
        own = layer(rel + "/x")
        for name in sorted(set(re.findall(r"\b(hx_\w+)\b", text))):
            if name in folder_of and own is not None and layer(folder_of[name] + "/x") > own:
                out.append(f"{rel}/CMakeLists.txt: links {name} ({folder_of[name]}), a layer above it")
    return out


def main():
    failures = link_failures()
    for top in SOURCES:
        base = ROOT / top
        if not base.is_dir():
            continue
        for f in sorted(base.rglob("*")):
            if f.suffix not in (".h", ".hpp", ".cpp", ".cc", ".c") or not f.is_file():
                continue
            rel = f.relative_to(ROOT).as_posix()
            if "/fuzz/" in rel:
                continue
            own = layer(rel)
            engine = rel.startswith("scripting/engine/")
            text = f.read_text(encoding="utf-8", errors="replace")
            for m in INCLUDE.finditer(text):
                inc = m.group(1)
                line = text.count("\n", 0, m.start()) + 1
                if engine and (ROOT / inc).exists() and not inc.startswith(ENGINE_MAY):
                    failures.append(f"{rel}:{line}: the script engine includes {inc}")
                    continue
                target = layer(inc)
                if target is not None and own is not None and target > own:
                    failures.append(f"{rel}:{line}: includes {inc}, a layer above it")
    for line in failures:
        print(line, file=sys.stderr)
    if failures:
        print(f"{len(failures)} upward include(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

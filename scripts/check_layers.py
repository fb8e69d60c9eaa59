#!/usr/bin/env python3
"""Fails when a library includes a header of a library above it or of one it does not link, or links upward.

The layers, bottom first: core/util; the rest of core and platform; model; the non-GUI services,
presentation, scripting and the encryptor; their GUI libraries (*/gui, and gui/ beneath them all); app. A
library may include its own layer and the ones below. Within that, a file may include only headers of its
own target and of the targets its CMake link line reaches (its direct links, and what those link PUBLIC):
a header that compiles only because the include paths are shared is a dependency the link graph does not
show. Every C++ file of the libraries belongs to a target's source list. No two libraries link each other, directly
or round a loop (CMake accepts such cycles between static libraries), and a library links only libraries whose
headers it includes. Within one library no two modules (a header and its source of one name) include each other,
directly or round a loop. The script engine includes
nothing of the program outside scripting/engine but the standard-library-only formatting it shares with
core/util. Tests, benchmarks and fuzz harnesses may include anything.
"""
import os
import pathlib
import re
import sys

# HX_LAYERS_ROOT checks another tree (the check's own test plants faults in a small one).
OWN_ROOT = pathlib.Path(__file__).resolve().parent.parent
ROOT = pathlib.Path(os.environ.get("HX_LAYERS_ROOT") or OWN_ROOT).resolve()
SOURCES = ("core", "platform", "model", "services", "presentation", "scripting", "encryptor", "gui", "app")
CXX = (".h", ".hpp", ".cpp", ".cc", ".c", ".def")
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
    if top == "gui":
        return 4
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


def cmake_commands(text):
    """The commands of a CMake file as (lower-case name, words); comments dropped, quotes kept in the words."""
    text = re.sub(r"#[^\n]*", "", text)
    for m in re.finditer(r"\b(\w+)\s*\(", text):
        depth, i = 1, m.end()
        while depth and i < len(text):
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        yield m.group(1).lower(), text[m.end():i - 1].split()


TARGET_COMMANDS = ("hx_add_library", "add_library", "add_executable", "target_sources", "target_link_libraries")
FLAGS = ("QT", "STATIC", "SHARED", "MODULE", "OBJECT")


def cmake_targets():
    """Every target the libraries' CMake files define: name -> its files (resolved paths) and its links (name ->
    whether the link is PUBLIC). Conditions are ignored: a link made under if(HX_GUI) counts. Variables set in
    the same file are expanded (every value any set() gives them); one into the binary folder drops out."""
    out = {}
    for top in SOURCES:
        for cm in sorted((ROOT / top).rglob("CMakeLists.txt")) if (ROOT / top).is_dir() else []:
            folder = cm.parent
            if "fuzz" in folder.relative_to(ROOT).parts:
                continue
            variables = {"PROJECT_SOURCE_DIR": [str(ROOT)], "CMAKE_SOURCE_DIR": [str(ROOT)],
                         "CMAKE_CURRENT_SOURCE_DIR": [str(folder)]}

            def expand(word, variables=variables):
                whole = re.fullmatch(r"\$\{(\w+)\}", word)
                if whole:
                    return variables.get(whole.group(1), [])
                word = re.sub(r"\$\{(\w+)\}", lambda v: (variables.get(v.group(1)) or ["$"])[0], word)
                return [] if "$" in word else [word]

            for name, args in cmake_commands(cm.read_text(encoding="utf-8")):
                if name == "set" and args:
                    variables.setdefault(args[0], []).extend(w for a in args[1:] for w in expand(a))
                    continue
                if name not in TARGET_COMMANDS or not args:
                    continue
                target = out.setdefault(args[0], {"files": set(), "links": {}})
                # hx_add_library lists SOURCES then DEPENDS (linked PUBLIC); the others take files or links only.
                mode = "PUBLIC" if name == "target_link_libraries" else "SOURCES"
                for a in args[1:]:
                    if a in FLAGS:
                        continue
                    if a in ("SOURCES", "DEPENDS", "PUBLIC", "PRIVATE", "INTERFACE"):
                        mode = a
                        continue
                    for w in expand(a):
                        if name == "target_link_libraries" or mode == "DEPENDS":
                            target["links"][w] = target["links"].get(w, False) or mode != "PRIVATE"
                        else:
                            target["files"].add((folder / w).resolve())
    return out


def link_reach(targets):
    """For each target, the targets whose headers it may include: itself, what it links, and what those link
    PUBLIC, transitively (the usage requirements CMake hands down)."""
    public = {}

    def down(name):
        if name not in public:
            public[name] = {name}
            for dep, is_public in targets.get(name, {"links": {}})["links"].items():
                if is_public:
                    public[name] |= down(dep)
        return public[name]

    return {name: {name}.union(*(down(dep) for dep in t["links"])) for name, t in targets.items()}


def file_owners(targets):
    """Resolved path -> the names of the targets whose source lists hold it."""
    owners = {}
    for name, t in targets.items():
        for f in t["files"]:
            owners.setdefault(f, set()).add(name)
    return owners


def project_includes(f, text):
    """(included path as written, resolved path, line) of each include of a file of this tree in a file's text."""
    for m in INCLUDE.finditer(text):
        inc = m.group(1)
        path = ROOT / inc if (ROOT / inc).is_file() else f.parent / inc
        if path.is_file():  # else a generated header or a system one
            yield inc, path.resolve(), text.count("\n", 0, m.start(1)) + 1


def library_failures(files, targets, owners):
    """Includes of a header whose target is not on the including file's link line; files in no target."""
    reach = link_reach(targets)
    out = []
    for f, rel, text in files:
        own = owners.get(f.resolve())
        if not own:
            out.append(f"{rel}: in the source list of no target")
            continue
        for inc, path, line in project_includes(f, text):
            theirs = owners.get(path)
            if not theirs:
                out.append(f"{rel}:{line}: includes {inc}, which is in the source list of no target")
            elif not any(theirs & reach[o] for o in own):
                out.append(f"{rel}:{line}: includes {inc} of {'/'.join(sorted(theirs))}, "
                           f"which {'/'.join(sorted(own))} does not link")
    return out


# Include loops that stay, each with the reason: frozenset of modules -> why.
LOOPS_ALLOWED = {
    frozenset({"app/gui/list/worklistdelegate", "app/gui/list/worklistmodel"}):
        "Qt's view and delegate pair: the list view installs its delegate, which paints from the view's state",
}


def module_of(path):
    """The module of a resolved path: the path without its extension, relative to the root. One module may span
    several files around an internal header: X_impl.h or X_internal.h beside X.h, and X_part.cpp beside X.h
    when X_part.h does not exist, belong to X (the files of one class split for size)."""
    stem = path.with_suffix("")
    name = stem.name
    for i in range(len(name) - 1, 0, -1):
        if name[i] != "_" or not (stem.parent / (name[:i] + ".h")).is_file():
            continue
        if path.suffix == ".h" and name[i + 1:] in ("impl", "internal"):
            return (stem.parent / name[:i]).relative_to(ROOT).as_posix()
        if path.suffix != ".h" and not stem.with_suffix(".h").is_file():
            return (stem.parent / name[:i]).relative_to(ROOT).as_posix()
    return stem.relative_to(ROOT).as_posix()


def strong_components(graph):
    """The strongly connected components of a graph (node -> set of nodes) with more than one node (Tarjan's
    algorithm, without recursion)."""
    index, low, stack, on_stack, out = {}, {}, [], set(), []
    for root in sorted(graph):
        if root in index:
            continue
        work = [(root, iter(sorted(graph.get(root, ()))))]
        index[root] = low[root] = len(index)
        stack.append(root)
        on_stack.add(root)
        while work:
            node, edges = work[-1]
            step = next(edges, None)
            if step is not None:
                if step not in index:
                    index[step] = low[step] = len(index)
                    stack.append(step)
                    on_stack.add(step)
                    work.append((step, iter(sorted(graph.get(step, ())))))
                elif step in on_stack:
                    low[node] = min(low[node], index[step])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    top = stack.pop()
                    on_stack.discard(top)
                    component.append(top)
                    if top == node:
                        break
                if len(component) > 1:
                    out.append(sorted(component))
    return out


def loop_failures(files, owners):
    """Modules of one library that include each other, directly or round a loop: each loop with the include
    lines that close it."""
    graphs, lines = {}, {}
    for f, rel, text in files:
        own = owners.get(f.resolve(), set())
        here = module_of(f.resolve())
        for inc, path, line in project_includes(f, text):
            there = module_of(path)
            if there == here:
                continue
            for target in own & owners.get(path, set()):
                graphs.setdefault(target, {}).setdefault(here, set()).add(there)
                lines.setdefault((target, here, there), []).append(f"{rel}:{line}: includes {inc}")
    out, seen = [], set()
    for target in sorted(graphs):
        for component in strong_components(graphs[target]):
            if frozenset(component) in LOOPS_ALLOWED:
                seen.add(frozenset(component))
                continue
            members = set(component)
            report = [f"{target}: include loop between {', '.join(component)}:"]
            for here in component:
                for there in sorted(graphs[target][here] & members):
                    report.extend("  " + text for text in lines[(target, here, there)])
            out.append("\n".join(report))
    # An allowance outlives its loop only by mistake: it would let the loop come back unnoticed.
    # (Only on this tree: the check's own test runs it on trees of its own.)
    if ROOT == OWN_ROOT:
        out.extend(f"no include loop between {', '.join(sorted(gone))} any more: drop it from LOOPS_ALLOWED"
                   for gone in LOOPS_ALLOWED.keys() - seen)
    return out


def link_cycle_failures(targets):
    """Libraries that link each other, directly or round a loop."""
    graph = {name: {dep for dep in t["links"] if dep in targets and dep != name} for name, t in targets.items()}
    return [f"link cycle between {', '.join(component)}: " +
            "; ".join(f"{a} links {b}" for a in component for b in sorted(graph[a] & set(component)))
            for component in strong_components(graph)]


def unused_link_failures(files, targets, owners):
    """Links of one library to another of this tree none of whose headers the first includes: a link line
    keeps a dependency alive (and can close a cycle) long after the code stopped needing it."""
    used = {}
    for f, rel, text in files:
        for own in owners.get(f.resolve(), ()):
            for inc, path, line in project_includes(f, text):
                used.setdefault(own, set()).update(owners.get(path, ()))
    return [f"{name} links {dep} but includes none of its headers"
            for name, t in sorted(targets.items()) if t["files"]
            for dep in sorted(t["links"]) if dep in targets and dep != name and dep not in used.get(name, set())]


def library_files():
    """(path, repository path, text) of every C++ file of the libraries, fuzz harnesses left out."""
    for top in SOURCES:
        base = ROOT / top
        for f in sorted(base.rglob("*")) if base.is_dir() else []:
            rel = f.relative_to(ROOT).as_posix()
            if f.suffix in CXX and f.is_file() and "/fuzz/" not in rel:
                yield f, rel, f.read_text(encoding="utf-8", errors="replace")


def main():
    failures = link_failures()
    files = list(library_files())
    for f, rel, text in files:
        own = layer(rel)
        engine = rel.startswith("scripting/engine/")
        for m in INCLUDE.finditer(text):
            inc = m.group(1)
            line = text.count("\n", 0, m.start(1)) + 1
            if engine and (ROOT / inc).exists() and not inc.startswith(ENGINE_MAY):
                failures.append(f"{rel}:{line}: the script engine includes {inc}")
                continue
            target = layer(inc)
            if target is not None and own is not None and target > own:
                failures.append(f"{rel}:{line}: includes {inc}, a layer above it")
    targets = cmake_targets()
    owners = file_owners(targets)
    failures += library_failures(files, targets, owners)
    failures += loop_failures(files, owners)
    failures += link_cycle_failures(targets)
    failures += unused_link_failures(files, targets, owners)
    for line in failures:
        print(line, file=sys.stderr)
    if failures:
        print(f"{len(failures)} layer fault(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The layer check on small trees, each with one fault planted: the check must name that fault, and only on the
planted tree. Run: check_layers_test.py PATH/TO/check_layers.py"""
import os
import pathlib
import subprocess
import sys
import tempfile

# A clean tree: util at the bottom, presentation over it, the script host over presentation (same layer).
CLEAN = {
    "core/util/CMakeLists.txt": "hx_add_library(hx_core_util SOURCES text.h text.cpp)\n",
    "core/util/text.h": "#pragma once\n",
    "core/util/text.cpp": '#include "core/util/text.h"\n',
    "presentation/CMakeLists.txt": "hx_add_library(hx_presentation SOURCES page.h page.cpp DEPENDS hx_core_util)\n",
    "presentation/page.h": "#pragma once\n",
    "presentation/page.cpp": '#include "presentation/page.h"\n#include "core/util/text.h"\n',
    "scripting/host/CMakeLists.txt":
        "hx_add_library(hx_script_host SOURCES host.h host.cpp DEPENDS hx_presentation)\n",
    "scripting/host/host.h": "#pragma once\n",
    "scripting/host/host.cpp": '#include "scripting/host/host.h"\n#include "presentation/page.h"\n',
}

# (what is planted, files changed from the clean tree, a text the check must print)
CASES = [
    ("an upward include", {"core/util/text.cpp": '#include "core/util/text.h"\n#include "presentation/page.h"\n'},
     "core/util/text.cpp:2: includes presentation/page.h, a layer above it"),
    ("an include without a link",
     {"core/util/CMakeLists.txt": "hx_add_library(hx_core_util SOURCES text.h text.cpp more.h more.cpp)\n",
      "core/util/more.h": "#pragma once\n", "core/util/more.cpp": '#include "core/util/more.h"\n',
      "presentation/CMakeLists.txt": "hx_add_library(hx_presentation SOURCES page.h page.cpp)\n"
                                     "hx_add_library(hx_presentation_two SOURCES two.h two.cpp)\n",
      "presentation/two.h": "#pragma once\n", "presentation/two.cpp": '#include "presentation/page.h"\n'},
     "presentation/two.cpp:1: includes presentation/page.h of hx_presentation, which hx_presentation_two does not"),
    ("a loop of modules in one library",
     {"presentation/CMakeLists.txt":
          "hx_add_library(hx_presentation SOURCES page.h page.cpp map.h map.cpp DEPENDS hx_core_util)\n",
      "presentation/map.h": '#pragma once\n#include "presentation/page.h"\n',
      "presentation/map.cpp": '#include "presentation/map.h"\n',
      "presentation/page.cpp": '#include "presentation/page.h"\n#include "core/util/text.h"\n'
                               '#include "presentation/map.h"\n',
      "presentation/page.h": '#pragma once\n#include "presentation/map.h"\n'},
     "hx_presentation: include loop between presentation/map, presentation/page"),
    ("a cycle of libraries",
     {"presentation/CMakeLists.txt":
          "hx_add_library(hx_presentation SOURCES page.h page.cpp DEPENDS hx_core_util hx_script_host)\n",
      "presentation/page.cpp": '#include "presentation/page.h"\n#include "core/util/text.h"\n'
                               '#include "scripting/host/host.h"\n'},
     "link cycle between hx_presentation, hx_script_host"),
    ("a link whose headers are never included",
     {"scripting/host/CMakeLists.txt":
          "hx_add_library(hx_script_host SOURCES host.h host.cpp DEPENDS hx_presentation hx_core_util)\n"},
     "hx_script_host links hx_core_util but includes none of its headers"),
]


def run(checker, files):
    with tempfile.TemporaryDirectory() as tmp:
        for rel, text in files.items():
            path = pathlib.Path(tmp, rel)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        done = subprocess.run([sys.executable, checker], env=dict(os.environ, HX_LAYERS_ROOT=tmp),
                              capture_output=True, text=True)
        return done.returncode, done.stderr


def main():
    checker = sys.argv[1]
    failures = []
    code, out = run(checker, CLEAN)
    if code != 0:
        failures.append(f"the clean tree fails:\n{out}")
    for what, changes, expected in CASES:
        code, out = run(checker, {**CLEAN, **changes})
        if code == 0 or expected not in out:
            failures.append(f"{what}: expected a failure naming\n  {expected}\ngot exit {code}:\n{out}")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Independent models of the character-reference decoder (entityoracle.py) and of the listing page
(listingoracle.py), a generator of inputs for each and a comparison with what the program answers through
small drivers. Every difference is printed with its seed, its case number and its input.

  htmloracle.py entities DRIVER [--seed N] [--count N]
  htmloracle.py listing DRIVER [--seed N] [--count N]
"""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import entityoracle  # noqa: E402


def oracle_hex(data):
    return data.hex() if data else "-"


def oracle_unhex(text):
    return b"" if text == "-" else bytes.fromhex(text)


def run_entities(driver, seed, count):
    cases = entityoracle.entity_cases(seed, count)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "cases.txt")
        with open(path, "w") as f:
            for c in cases:
                f.write(oracle_hex(c.encode("utf-8")) + "\n")
        out = subprocess.run([driver, path], capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        sys.exit("driver failed (%d): %s" % (out.returncode, out.stderr))
    answers = out.stdout.splitlines()
    if len(answers) != len(cases):
        sys.exit("driver gave %d answers for %d cases" % (len(answers), len(cases)))
    bad = 0
    for i, (text, ans) in enumerate(zip(cases, answers)):
        diff = entityoracle.entity_check(text, oracle_unhex(ans))
        if diff:
            bad += 1
            if bad <= 40:
                print("seed %d case %d input %r: %s" % (seed, i, text, diff))
    print("entities: %d cases, %d differences" % (len(cases), bad))
    return bad


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("mode", choices=["entities", "listing"])
    ap.add_argument("driver")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=2000)
    a = ap.parse_args()
    if a.mode == "entities":
        bad = run_entities(a.driver, a.seed, a.count)
    else:
        import listingoracle

        bad = listingoracle.run_listing(a.driver, a.seed, a.count)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Independent models of the character-reference decoder (entityoracle.py) and of the listing page
(listingoracle.py), a generator of inputs for each and a comparison with what the program answers through
small drivers. Every difference is printed with its seed, its case number and its input.

  htmloracle.py entities DRIVER [--seed N] [--count N]   the decoder through entity_oracle_driver
  htmloracle.py script HARLIX [--seed N] [--count N]     HtmlEntityDecode as a start-up script of the real
                                                         program sees it
  htmloracle.py listing DRIVER [--seed N] [--count N]    the page through listing_oracle_driver
  htmloracle.py images DRIVER [--seed N] [--count N]     the image-tag rewrite used under Wine, through
                                                         listing_oracle_driver
"""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))

import entityoracle  # noqa: E402
from harlixrun import script_answers  # noqa: E402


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


SCRIPT = r"""
function HexToStr(h: string): string;
var i: Integer;
begin
  Result := '';
  if h = '-' then Exit;
  i := 1;
  while i < Length(h) do
  begin
    Result := Result + Chr(StrToInt('$' + Copy(h, i, 4)));
    i := i + 4;
  end;
end;
function StrToHex(s: string): string;
var i: Integer;
begin
  Result := '';
  for i := 1 to Length(s) do
    Result := Result + IntToHex(Ord(s[i]), 4);
end;
function StartupRun: Boolean;
var all, line, outp: string; p: Integer;
begin
  all := FileToString(Harlix_DataDir + '/cases.txt');
  outp := '';
  while all <> '' do
  begin
    p := Pos(#10, all);
    line := Copy(all, 1, p - 1);
    all := Copy(all, p + 1, Length(all));
    outp := outp + StrToHex(UtfToAnsi(HtmlEntityDecode(AnsiToUtf(HexToStr(line))))) + #10;
  end;
  StringToFile(outp, Harlix_DataDir + '/answers.txt');
  Result := True;
end;
begin
end.
"""


def run_script(harlix, seed, count):
    """The texts go in as UTF-16 through AnsiToUtf and come back through UtfToAnsi, so a result that is not
    valid UTF-8 shows as replacement characters: only the model's exact results are compared."""
    cases = entityoracle.entity_cases(seed, count)
    lines = [c.encode("utf-16-be").hex() or "-" for c in cases]
    answers = script_answers(harlix, SCRIPT, lines, "htmloracle").decode("utf-8", "replace").split("\n")[:-1]
    if len(answers) != len(cases):
        sys.exit("the script answered %d lines for %d cases" % (len(answers), len(cases)))
    bad = 0
    for i, (text, ans) in enumerate(zip(cases, answers)):
        exact, _ = entityoracle.entity_expectation(text)
        if exact is None:
            continue
        got = bytes.fromhex(ans).decode("utf-16-be", "surrogatepass").encode("utf-8", "surrogatepass")
        if got != exact:
            bad += 1
            if bad <= 40:
                print("seed %d case %d input %r: model %r, script %r" % (seed, i, text, exact, got))
    print("entities by script: %d cases, %d differences" % (len(cases), bad))
    return bad


def run_images(driver, seed, count):
    import imageoracle

    cases = imageoracle.image_cases(seed, count)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "cases.txt")
        with open(path, "w") as f:
            for c in cases:
                f.write(oracle_hex(c.encode("utf-8")) + "\n")
        out = subprocess.run([driver, "--images", path], capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        sys.exit("driver failed (%d): %s" % (out.returncode, out.stderr))
    answers = out.stdout.splitlines()
    if len(answers) != len(cases):
        sys.exit("driver gave %d answers for %d cases" % (len(answers), len(cases)))
    bad = 0
    for i, (text, ans) in enumerate(zip(cases, answers)):
        diff = imageoracle.image_check(text, oracle_unhex(ans).decode("utf-8"))
        if diff:
            bad += 1
            if bad <= 25:
                print("seed %d case %d input %r: %s" % (seed, i, text, diff))
    print("images: %d cases, %d differences" % (len(cases), bad))
    return bad


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("mode", choices=["entities", "script", "listing", "images"])
    ap.add_argument("driver")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=2000)
    a = ap.parse_args()
    if a.mode == "entities":
        bad = run_entities(a.driver, a.seed, a.count)
    elif a.mode == "script":
        bad = run_script(a.driver, a.seed, a.count)
    elif a.mode == "images":
        bad = run_images(a.driver, a.seed, a.count)
    else:
        import listingoracle

        bad = listingoracle.run_listing(a.driver, a.seed, a.count)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()

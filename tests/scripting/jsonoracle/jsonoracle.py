#!/usr/bin/env python3
"""An independent model of the scripts' JSON path reader (TSimpleJSon), a generator of documents and paths, and a
comparison with what the real program answers to a start-up script.

Documents are random JSON texts (nesting, arrays, every number form, escapes and surrogate pairs, empty keys, keys
with points, repeated keys) and a few texts that are not JSON. Each is parsed by one reader object that the script
keeps, so every parse replaces the document before. Paths are existing ones, missing members, indexes out of range,
paths through scalars and malformed paths. A document is handed over in two forms: as the script's own text and in
the one-byte-per-character form of a UTF-8 download, where a character outside ASCII arrives as its UTF-8 bytes and
only an escape gives a character beyond a byte.

Where the reader's description leaves a choice open the model takes the program's: a null reads as an empty
text; points around names are separators only (".a", "a." and "a..b" read as "a" and "a.b"); repeated keys keep
the last value; half a surrogate pair escaped alone reads as U+FFFD; AsInteger truncates a float, reads 0 beyond
the 64-bit range and reads a string that is a whole decimal number; AsDouble reads a string that is a decimal
number; a number beyond the double range makes the text unreadable. Numbers that AsString writes and containers
it writes as JSON are judged by value (15 digits), not by their form.

  jsonoracle.py HARLIX [--seed N] [--count N]    run the real program (offscreen) with a start-up script
"""

import argparse
import json
import math
import os
import re
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from harlixrun import script_answers  # noqa: E402

INT64_MIN, INT64_MAX = -(2 ** 63), 2 ** 63 - 1

# ---------------------------------------------------------------------------------------------------------------
# The model. A value is one of:
#   ("obj", [(key_literal, value), ...])  members in text order, repeats kept (the last one counts)
#   ("arr", [value, ...])
#   ("str", literal)                      the body between the quotes, as written
#   ("num", text)                         the number as written
#   ("lit", "true" | "false" | "null")


def decode_literal(body):
    """A JSON string body (no quotes) to its characters. Half a surrogate pair alone becomes U+FFFD."""
    out, i = [], 0
    simple = {'"': '"', "\\": "\\", "/": "/", "b": "\b", "f": "\f", "n": "\n", "r": "\r", "t": "\t"}
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        e = body[i + 1]
        if e != "u":
            out.append(simple[e])
            i += 2
            continue
        u = int(body[i + 2:i + 6], 16)
        i += 6
        if 0xD800 <= u < 0xDC00 and body[i:i + 2] == "\\u" and 0xDC00 <= int(body[i + 2:i + 6], 16) < 0xE000:
            lo = int(body[i + 2:i + 6], 16)
            out.append(chr(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00)))
            i += 6
        elif 0xD800 <= u < 0xE000:
            out.append("\ufffd")
        else:
            out.append(chr(u))
    return "".join(out)


def num_value(text):
    """('int', n) for a whole number without point or exponent, else ('float', x)."""
    if all(c in "-0123456789" for c in text):
        return "int", int(text)
    return "float", float(text)


def members(obj):
    """An object's members as a dict of decoded keys, the last of repeated keys winning."""
    return {decode_literal(k): v for k, v in obj[1]}


def to_python(v):
    """The model value as Python's json module would hold it (for comparing serialised containers)."""
    kind = v[0]
    if kind == "obj":
        return {k: to_python(x) for k, x in members(v).items()}
    if kind == "arr":
        return [to_python(x) for x in v[1]]
    if kind == "str":
        return decode_literal(v[1])
    if kind == "num":
        return num_value(v[1])[1]
    return {"true": True, "false": False, "null": None}[v[1]]


def serialise(v, ws=None):
    """The JSON text of v; with ws (a random source) JSON's whitespace is strewn between the tokens."""
    def w():
        return "".join(ws.choice(" \t\r\n") for _ in range(ws.choice([0, 0, 0, 1, 2]))) if ws else ""
    kind = v[0]
    if kind == "obj":
        body = ",".join('%s"%s"%s:%s' % (w(), k, w(), serialise(x, ws)) for k, x in v[1])
        return w() + "{" + (body or w()) + "}" + w()
    if kind == "arr":
        return w() + "[" + (",".join(serialise(x, ws) for x in v[1]) or w()) + "]" + w()
    if kind == "str":
        return w() + '"%s"' % v[1] + w()
    return w() + v[1] + w()


def byte_form(v):
    """The value as it reads from the one-byte-per-character form of its UTF-8 text: every literal character
    outside ASCII becomes its UTF-8 bytes (escapes are ASCII and stay)."""
    def b(s):
        return s.encode("utf-8", "surrogatepass").decode("latin-1")
    kind = v[0]
    if kind == "obj":
        return ("obj", [(b(k), byte_form(x)) for k, x in v[1]])
    if kind == "arr":
        return ("arr", [byte_form(x) for x in v[1]])
    if kind == "str":
        return ("str", b(v[1]))
    return v


class Missing(Exception):
    pass


def parse_path(text):
    """Steps of a path text, or None when it is malformed. Points around names are separators only: a leading,
    trailing or doubled point names nothing of its own. An index is decimal digits in brackets."""
    steps, i = [], 0
    while i < len(text):
        c = text[i]
        if c == ".":
            i += 1
        elif c == "[":
            close = text.find("]", i)
            digits = text[i + 1:close] if close >= 0 else ""
            if not digits or not all("0" <= d <= "9" for d in digits):
                return None
            steps.append(("idx", int(digits)))
            i = close + 1
        else:
            end = min([j for j in (text.find(".", i), text.find("[", i)) if j >= 0] or [len(text)])
            steps.append(("key", text[i:end]))
            i = end
    return steps


def lookup(root, steps):
    """steps: [("key", name) | ("idx", n)]. Raises Missing when the path finds nothing."""
    v = root
    for kind, s in steps:
        if kind == "key":
            if v[0] != "obj":
                raise Missing()
            m = members(v)
            if s not in m:
                raise Missing()
            v = m[s]
        else:
            if v[0] != "arr" or not 0 <= s < len(v[1]):
                raise Missing()
            v = v[1][s]
    return v


def path_text(steps):
    out = ""
    for kind, s in steps:
        if kind == "key":
            out += ("." if out else "") + s
        else:
            out += "[%d]" % s
    return out


# ---------------------------------------------------------------------------------------------------------------
# Generator

PLAIN_KEYS = ["a", "b", "name", "items", "result", "x1", "_id", "Code", "caché", "ключ", "日本", "k😀"]
ODD_KEYS = ["", "a.b", "x[0]", " sp", "a\\\"q", "tab\\t", "\\u0041", "😀"]


def gen_char(rnd):
    r = rnd.random()
    if r < 0.6:
        return rnd.choice("abcxyz 019.,:{}[]'-")
    if r < 0.7:
        return rnd.choice(["é", "ß", "ñ", "€", "Ω", "中", "ü", "\u00a0", "\u0080", "\\u0000"])
    if r < 0.75:
        return rnd.choice(["😀", "𝄞", "\U0010FFFD"])
    if r < 0.9:
        return rnd.choice(['\\"', "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t"])
    if r < 0.97:
        c = rnd.choice([0x41, 0xE9, 0x20AC, 0x0001, 0x001F, 0x7F, 0xFFFF, 0x00FF, 0x0100])
        return "\\u%04x" % c if rnd.random() < 0.5 else "\\u%04X" % c
    if r < 0.99:
        c = rnd.choice([0x1F600, 0x1D11E, 0x10000, 0x10FFFF])
        c -= 0x10000
        return "\\u%04x\\u%04x" % (0xD800 + (c >> 10), 0xDC00 + (c & 0x3FF))
    return rnd.choice(["\\ud83d", "\\ude00", "\\udbff"])


def gen_string(rnd):
    n = rnd.choice([0, 1, 2, 3, 5, 8])
    return "".join(gen_char(rnd) for _ in range(n))


NUMBERS = ["0", "-0", "1", "-1", "42", "-17", "1000000", "2147483647", "2147483648", "-2147483649",
           "9223372036854775807", "-9223372036854775808", "4294967296", "1234567890123",
           "0.5", "-0.5", "2.5", "-2.5", "3.7", "-3.7", "0.1", "1.0", "-0.0", "100.25", "3.141592653589793",
           "1e2", "1E2", "1e+2", "1E-2", "-1.5e3", "2.5E-10", "6.02214076e23", "1e300", "-1e-300",
           "123456789012345678", "1.7976931348623157e308", "5e-324", "0e0", "1.23456789012345678",
           "0.000001", "1e15", "1e16", "123.456e-2", "18446744073709551615", "18446744073709551616",
           "-9223372036854775809", "9.21e18", "-9.2233720368547758e18", "9.2233720368547748e18",
           "9.2233720368547758e18", "1e-400"]


NUMERIC_STRINGS = ["123", "-5", "0", "2.5", "-0.25", "1e3", "9223372036854775807", "9223372036854775808",
                   " 7", "7 ", "+3", "0x10", "12abc", "", "-", "1.5E-3", ".5", "5."]


def gen_number(rnd):
    r = rnd.random()
    if r < 0.5:
        return rnd.choice(NUMBERS)
    if r < 0.7:
        return str(rnd.randint(-10 ** 6, 10 ** 6))
    if r < 0.8:
        return str(rnd.randint(INT64_MIN, INT64_MAX))
    x = rnd.uniform(-1e4, 1e4)
    return rnd.choice([repr(x), "%.3f" % x, "%.6e" % x, "%.2E" % x])


def gen_key(rnd):
    if rnd.random() < 0.85:
        return rnd.choice(PLAIN_KEYS)
    return rnd.choice(ODD_KEYS)


def gen_value(rnd, depth):
    r = rnd.random()
    if depth > 0 and r < 0.3:
        n = rnd.choice([0, 1, 2, 3, 4])
        keys = [gen_key(rnd) for _ in range(n)]
        if n and rnd.random() < 0.15:
            keys.append(keys[0])  # a repeated key: the last one counts
        return ("obj", [(k, gen_value(rnd, depth - 1)) for k in keys])
    if depth > 0 and r < 0.5:
        return ("arr", [gen_value(rnd, depth - 1) for _ in range(rnd.choice([0, 1, 2, 3, 5]))])
    if r < 0.65:
        return ("str", gen_string(rnd))
    if r < 0.7:
        return ("str", rnd.choice(NUMERIC_STRINGS))
    if r < 0.9:
        return ("num", gen_number(rnd))
    return ("lit", rnd.choice(["true", "false", "null"]))


def gen_document(rnd):
    if rnd.random() < 0.15:
        return ("arr", [gen_value(rnd, 3) for _ in range(rnd.randint(0, 4))])
    v = ("obj", [])
    while not v[1]:
        v = gen_value(rnd, 4)
        if v[0] != "obj":
            v = ("obj", [(gen_key(rnd), v)])
    return v


def walk_paths(v, prefix, out):
    """Every path the notation can name: through plain keys and indexes."""
    out.append(prefix)
    if v[0] == "obj":
        for k in members(v):
            if k in PLAIN_KEYS_DEC:
                walk_paths(members(v)[k], prefix + [("key", k)], out)
    elif v[0] == "arr":
        for i, x in enumerate(v[1]):
            walk_paths(x, prefix + [("idx", i)], out)


PLAIN_KEYS_DEC = set(PLAIN_KEYS) | {k.encode("utf-8").decode("latin-1") for k in PLAIN_KEYS}


def gen_paths(rnd, doc, n):
    """(path text, steps or None for a malformed path). The empty path is left out: what it names is not fixed."""
    real = [p for p in walk_paths_list(doc) if p]
    out = []
    for _ in range(n):
        r = rnd.random()
        p = list(rnd.choice(real)) if real else [("key", "a")]
        if r < 0.55:
            pass
        elif r < 0.7:
            p = p + [("key", rnd.choice(PLAIN_KEYS + ["zz", "missing"]))]
        elif r < 0.85:
            p = p + [("idx", rnd.choice([0, 1, 2, 3, 4, 5, 7, 100, 2 ** 31 - 1]))]
        else:
            base = path_text(p)
            odd = rnd.choice([base + ".", base + "[", base + "[x]", base + "[-1]", base + "[1", base + "..a",
                              base + "]", base + "[]", "." + base, base + "[+1]", base + "[ 0]", base + "[01]",
                              base + "[99999999999999999999]", base.replace(".", "..")])
            out.append((odd, parse_path(odd)))
            continue
        out.append((path_text(p), p))
    return out


def walk_paths_list(doc):
    out = []
    walk_paths(doc, [], out)
    return out


# Texts that are not JSON, and two that are but hold a number beyond the double range: the program refuses those
# (a number there has no value to read).
NOT_JSON = ["", " ", "{", "}", "[1,2", '{"a":}', '{"a" 1}', '"abc', "[1,,2]", "{]", "tru", "nul", "[1,]",
            '{"a":1,}', "{a:1}", "\f[1]", "[1]\v", "\u00a0[1]", "[1e400]", '{"a":-1E309}',
            "{'a':1}", "[01]", "[+1]", "[.5]", "[1.]", "[0x10]", "[NaN]", "[Infinity]",
            '{"a":1} x', "[1] [2]", "/*c*/ [1]", "[1] // c", '["a\tb"]', '["a\\x"]', '["\\u12"]', "[-]",
            "[1e]", '{"a":1 "b":2}', "\u00ff"]


# ---------------------------------------------------------------------------------------------------------------
# What each reader must give

def expect(doc, steps, reader):
    """The value the reader must answer, or a callable that judges the program's answer (True when right)."""
    try:
        v = lookup(doc, steps) if steps is not None else None
    except Missing:
        v = None
    if v is None:
        return {"S": "", "I": 0, "D": 0.0, "N": 0}[reader]
    kind = v[0]
    if reader == "N":
        return len(v[1]) if kind == "arr" else 0
    if reader == "S":
        if kind == "str":
            return decode_literal(v[1])
        if kind == "num":
            t, x = num_value(v[1])
            if t == "int" and INT64_MIN <= x <= INT64_MAX:
                return str(x)
            return lambda got: same_float(got, x, 15)
        if kind == "lit":
            return "" if v[1] == "null" else v[1]
        want = to_python(v)
        return lambda got: same_json(got, want)
    if reader == "I":
        if kind == "num":
            t, x = num_value(v[1])
            if t == "int":
                return x if INT64_MIN <= x <= INT64_MAX else 0
            # Truncated; 0 outside the 64-bit range, and at -2^63, the float an integer text just below the
            # range reads as.
            return math.trunc(x) if -(2 ** 63) < x < 2 ** 63 else 0
        if kind == "lit":
            return 1 if v[1] == "true" else 0
        if kind == "str":
            t = decode_literal(v[1])
            whole = t.lstrip("-").isdigit() and t.lstrip("-").isascii() and t.count("-") <= 1 and t[0] != "+"
            return int(t) if whole and INT64_MIN <= int(t) <= INT64_MAX else 0
        return 0
    if reader == "D":
        if kind == "num":
            return float(num_value(v[1])[1])
        if kind == "lit":
            return 1.0 if v[1] == "true" else 0.0
        if kind == "str":
            t = decode_literal(v[1])
            return float(t) if NUMBER_TEXT.fullmatch(t) else 0.0
        return 0.0
    raise ValueError(reader)


def same_float(got, x, digits):
    try:
        g = float(got)
    except ValueError:
        return False
    if x == 0:
        return g == 0
    return abs(g - x) <= abs(x) * 10 ** (1 - digits)


def same_json(got, want):
    try:
        g = json.loads(got)
    except ValueError:
        return False
    return close_json(g, want)


def close_json(a, b):
    if isinstance(b, bool) or b is None or isinstance(b, str):
        return a == b and type(a) is type(b)
    if isinstance(b, (int, float)):
        return isinstance(a, (int, float)) and not isinstance(a, bool) and (a == b or same_float(repr(a), b, 15))
    if isinstance(b, list):
        return isinstance(a, list) and len(a) == len(b) and all(close_json(x, y) for x, y in zip(a, b))
    return isinstance(a, dict) and a.keys() == b.keys() and all(close_json(a[k], b[k]) for k in b)


# ---------------------------------------------------------------------------------------------------------------
# The start-up script: one reader object for every case; texts cross as hexadecimal UTF-16 units.

SCRIPT = r"""program jsonoracle;
uses SimpleJSON;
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
  if Result = '' then Result := '-';
end;
function B(v: Boolean): string;
begin
  if v then Result := 'T' else Result := 'F';
end;
function SearchText(const r: TGCLSearch): string;
begin
  Result := FloatToStr(r.cx) + '|' + FloatToStr(r.cy) + '|' + FloatToStr(r.cr) + '|' + B(r.islite) + '|'
    + r.cachetypes + '|' + r.cachesizes + '|' + IntToStr(r.available) + '|' + IntToStr(r.archived) + '|'
    + IntToStr(r.pmo) + '|' + B(r.ignorelist) + '|' + r.notfoundby + '|' + r.hiddenby + '|' + r.nothiddenby
    + '|' + IntToStr(r.mode) + '|' + r.Country + '|' + r.State + '|' + r.foundbyuser + '|' + r.geocachename
    + '|' + B(r.hasNote) + '|' + B(r.hasCorrected);
end;
// A fresh search record, then one with every field set, read back field by field.
function SearchRecords: string;
var r: TGCLSearch;
begin
  Result := SearchText(r);
  r.cx := 1.5; r.cy := -2.25; r.cr := 3; r.islite := True; r.cachetypes := 'ty'; r.cachesizes := 'si';
  r.available := -1; r.archived := 2; r.pmo := 3; r.ignorelist := True; r.notfoundby := 'nf';
  r.hiddenby := 'hb'; r.nothiddenby := 'nh'; r.mode := 4; r.Country := 'Österreich'; r.State := 'st';
  r.foundbyuser := 'fu'; r.geocachename := 'gn'; r.hasNote := False; r.hasCorrected := True;
  Result := Result + '#' + SearchText(r);
end;
function StartupRun: Boolean;
var all, line, op, a, p: string; n: Integer; j: TSimpleJSon; outp: TStringList;
begin
  all := FileToString(Harlix_DataDir + '/cases.txt');
  outp := TStringList.Create;
  j := TSimpleJSon.create;
  while all <> '' do
  begin
    n := Pos(#10, all);
    line := Copy(all, 1, n - 1);
    all := Copy(all, n + 1, Length(all));
    op := Copy(line, 1, 1);
    p := HexToStr(Copy(line, 3, Length(line)));
    if op = 'P' then
    begin
      if j.ParseString(p) then a := '1' else a := '0';
    end
    else if op = 'F' then
    begin
      j.Free;
      j := TSimpleJSon.create;
      a := 'f';
    end
    else if op = 'R' then a := StrToHex(SearchRecords)
    else if op = 'S' then a := StrToHex(j.AsString(p))
    else if op = 'I' then a := IntToStr(j.AsInteger(p))
    else if op = 'D' then a := FloatToStrF(j.AsDouble(p), ffExponent, 18, 0)
    else a := IntToStr(j.AsArraySize(p));
    outp.Add(a);
  end;
  j.Free;
  outp.SaveToFile(Harlix_DataDir + '/answers.txt');
  outp.Free;
  Result := True;
end;
begin
end.
"""


def utf16_hex(text):
    return text.encode("utf-16-be", "surrogatepass").hex() or "-"


def make_cases(seed, count):
    """[(line, check(answer) -> None or a difference text)]"""
    rnd = random.Random(seed)
    cases = []

    def ask(reader, path, want, what):
        def check(ans):
            got = decode_answer(reader, ans)
            if callable(want):
                ok = want(got)
            elif want is None:
                ok = True  # not fixed for this kind of value
            elif reader == "D":
                ok = isinstance(got, float) and got == want
            else:
                ok = got == want
            if ok:
                return None
            return "%s %s(%r): model %r, program %r" % (what(), READERS[reader], path, "?" if callable(want)
                                                            else want, got)
        cases.append(("%s\t%s" % (reader, utf16_hex(path)), check))

    def parse(text, want, what):
        def check(ans):
            if ans == ("1" if want else "0"):
                return None
            return "%s ParseString: model %s, program %s" % (what(), want, ans == "1")
        cases.append(("P\t" + utf16_hex(text), check))

    # The search record: every field starts zero, false or empty, and each keeps what is set in it.
    want_rec = ("0|0|0|F|||0|0|0|F||||0|||||F|F#"
                "1.5|-2.25|3|T|ty|si|-1|2|3|T|nf|hb|nh|4|Österreich|st|fu|gn|F|T")
    cases.append(("R\t-", lambda a: None if decode_answer("S", a).replace(",", ".") == want_rec else
                  "search record: model %r, program %r" % (want_rec, decode_answer("S", a))))
    # A fresh reader has no document.
    cases.append(("F\t-", lambda a: None))
    for r in "SIDN":
        ask(r, "a", expect(("obj", []), [("key", "a")], r), lambda: "fresh reader")
    for i in range(count):
        doc = gen_document(rnd)
        form = "bytes" if i % 3 == 2 else "text"
        fed = byte_form(doc) if form == "bytes" else doc
        text = serialise(doc, rnd if i % 2 else None)
        if form == "bytes":
            text = text.encode("utf-8", "surrogatepass").decode("latin-1")
        what = (lambda s=seed, i=i, f=form, t=serialise(doc): "seed %d case %d (%s form) %s" % (s, i, f, t))
        parse(text, True, what)
        for path, steps in gen_paths(rnd, fed, 6):
            for r in "SIDN":
                ask(r, path, expect(fed, steps, r), what)
        if i % 7 == 6:
            bad = rnd.choice(NOT_JSON)
            bwhat = (lambda s=seed, i=i, t=bad: "seed %d case %d not JSON %r" % (s, i, t))
            parse(bad, False, bwhat)
            # The document before is gone.
            for path, steps in gen_paths(rnd, fed, 2):
                for r in "SIDN":
                    ask(r, path, expect(("obj", []), [("key", "a")], r), bwhat)
    return cases


NUMBER_TEXT = re.compile(r"-?[0-9]+(\.[0-9]*)?([eE][-+]?[0-9]+)?|-?\.[0-9]+([eE][-+]?[0-9]+)?")
READERS = {"S": "AsString", "I": "AsInteger", "D": "AsDouble", "N": "AsArraySize"}


def decode_answer(reader, ans):
    if reader == "S":
        return "" if ans == "-" else bytes.fromhex(ans).decode("utf-16-be", "surrogatepass")
    if reader == "D":
        return float(ans.replace(",", "."))
    return int(ans)


def run(harlix, seed, count):
    cases = make_cases(seed, count)
    answers = script_answers(harlix, SCRIPT, [line for line, _ in cases], "jsonoracle").decode("utf-8").splitlines()
    if len(answers) != len(cases):
        sys.exit("the script answered %d lines for %d cases" % (len(answers), len(cases)))
    diffs = [d for d in (check(a) for (_, check), a in zip(cases, answers)) if d]
    return len(cases), diffs


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("harlix")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=300)
    args = ap.parse_args()
    n, diffs = run(args.harlix, args.seed, args.count)
    for d in diffs:
        print(d)
    print("%d checks, %d differences" % (n, len(diffs)))
    return 1 if diffs else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The cache database's SQL functions (uncz, gdate, regexp, unzlib, dozlib) held against models in Python.

Random cases (NULLs, integers and reals at their limits, empty, blank and odd texts, coordinates at the poles and
the date line, invalid UTF-8, blobs with NUL bytes, zlib streams whole and cut short, regular expressions valid and
not) are stored in a SQLite file with their arguments as typed values. A start-up script of the real program runs
each case's expression on that file, half of them through a connection of its own that SQLiteRegisterUDF set up,
half through the open cache database (Harlix_DB, which the opening set up), and stores each result, or the error
message, beside the case. Python's sqlite3 runs the same expressions with the models registered; results are
compared as storage class and bytes.

Each model works on the argument's bytes (SQLite's own text of a number, nothing for NULL), so the models are
registered as m_<name> taking CAST(x AS BLOB) and their bytes are cast back to TEXT, as the program returns them.

References: uncz is Unicode's canonical decomposition (a letter with marks keeps its base letter when that is
ASCII, anything else outside ASCII becomes "?"); regexp is Python's re on the bytes taken one per character, as
the description has it, with patterns whose meaning PCRE shares (ASCII classes, as PCRE has without its Unicode
option); unzlib and dozlib are Python's zlib, the same library at the same default level, so the compressed
bytes must agree exactly.

Where the description leaves a choice the models follow the program's: signs and letters with a stroke or bar
that have a plain counterpart (PROGRAM_FITS); every byte that is not part of valid UTF-8 becomes one "?", and a
character beyond the basic plane one "?"; gdate counts and cuts bytes, not characters; bytes that are not a zlib
stream, a stream cut short and an invalid pattern make the statement fail.

  udforacle.py HARLIX [--seed N] [--count N]
"""

import argparse
import os
import random
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unicodedata
import zlib

sys.dont_write_bytecode = True  # no byte-code cache beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from harlixrun import harlix_env  # noqa: E402

# ---------------------------------------------------------------------------------------------------------------
# The models. Each takes the argument's bytes (None for NULL) and gives bytes, or an integer for regexp.


def udf_trim(b):
    """Trim as the functions do: every byte up to the blank at both ends."""
    i, j = 0, len(b)
    while i < j and b[i] <= 0x20:
        i += 1
    while j > i and b[j - 1] <= 0x20:
        j -= 1
    return b[i:j]


def udf_decode(b):
    """UTF-8 to characters; a byte that is not part of valid UTF-8 is kept as a character of its own
    (surrogateescape makes U+DC80 + byte)."""
    return b.decode("utf-8", "surrogateescape")


# Where the description names no rule the model takes the program's fits: signs and typographic forms with a
# plain counterpart, and the letters whose mark is part of the letter (stroke, bar, middle dot), which have no
# canonical decomposition but are letters with a diacritic all the same.
PROGRAM_FITS = {
    "\u00a0": " ", "\u00a1": "!", "\u00a2": "c", "\u00a5": "Y", "\u00a6": "|", "\u00a8": '"', "\u00a9": "c",
    "\u00aa": "a", "\u00ab": "<", "\u00ac": "-", "\u00ad": "-", "\u00ae": "R", "\u00b2": "2", "\u00b3": "3",
    "\u00b4": "'", "\u00b5": "u", "\u00b7": ".", "\u00b8": ",", "\u00b9": "1", "\u00ba": "o", "\u00bb": ">",
    "\u00d7": "x", "\u2018": "'", "\u2019": "'", "\u201c": '"', "\u201d": '"', "\u2013": "-", "\u2014": "-",
    "\u2026": ".", "\u2002": " ",
    "\u00d0": "D", "\u00d8": "O", "\u00f0": "d", "\u00f8": "o", "\u0110": "D", "\u0111": "d", "\u0126": "H",
    "\u0127": "h", "\u0131": "i", "\u013f": "L", "\u0140": "l", "\u0141": "L", "\u0142": "l", "\u014a": "N",
    "\u014b": "n", "\u0166": "T", "\u0167": "t",
}


def ascii_fit(ch):
    if ord(ch) < 0x80:
        return ch
    if ch in PROGRAM_FITS:
        return PROGRAM_FITS[ch]
    d = unicodedata.normalize("NFD", ch)
    if len(d) > 1 and ord(d[0]) < 0x80 and d[0].isalpha() and all(unicodedata.combining(c) for c in d[1:]):
        return d[0]
    return "?"


def m_uncz(v):
    s = udf_decode(udf_trim(v or b""))
    return "".join(ascii_fit(c) for c in s).encode("ascii")


def m_gdate(v):
    # Characters are counted and cut as bytes, one per character, as the stored 8-bit text has them.
    b = udf_trim(v or b"")
    if len(b) == 8:
        return b[0:4] + b"-" + b[4:6] + b"-" + b[6:8]
    return b


def m_regexp(pattern, subject):
    # One character per byte: a letter outside ASCII is its UTF-8 bytes to the pattern as to the subject.
    p = udf_trim(pattern or b"").decode("latin-1")
    s = udf_trim(subject or b"").decode("latin-1")
    try:
        rx = re.compile(p, re.ASCII)
    except re.error as e:
        raise ValueError("invalid pattern: %s" % e)
    return 1 if rx.search(s) else 0


def m_unzlib(v):
    if not v:
        return b""
    d = zlib.decompressobj()
    out = d.decompress(v) + d.flush()
    if not d.eof:
        raise ValueError("zlib stream cut short")
    return out


def m_dozlib(v):
    return zlib.compress(v or b"")


MODELS = {"uncz": (1, m_uncz), "gdate": (1, m_gdate), "regexp": (2, m_regexp), "unzlib": (1, m_unzlib),
          "dozlib": (1, m_dozlib)}

# ---------------------------------------------------------------------------------------------------------------
# Expressions: ("col", name) | ("udf", name, [args]) | ("sql", template, [args]) | ("rx", pattern, subject) for the
# operator form. Rendered once for the program and once for the model.


def render(e, model):
    kind = e[0]
    if kind == "col":
        return e[1]
    if kind == "udf":
        args = [render(a, model) for a in e[2]]
        if not model:
            return "%s(%s)" % (e[1], ", ".join(args))
        call = "m_%s(%s)" % (e[1], ", ".join("CAST(%s AS BLOB)" % a for a in args))
        return call if e[1] == "regexp" else "CAST(%s AS TEXT)" % call
    if kind == "rx":
        if not model:
            return "(%s REGEXP %s)" % (render(e[2], model), render(e[1], model))
        return render(("udf", "regexp", [e[1], e[2]]), True)
    return e[1] % tuple(render(a, model) for a in e[2])


# ---------------------------------------------------------------------------------------------------------------
# Generator

TEXTS = ["", " ", "\t\n", "café", "  Café Noir  ", "Ærø", "Łódź", "naïve", "São Paulo", "Ñandú", "straße",
         "œuvre",
         "Ω", "中文", "😀", "a\u0301", "\u00a0x\u00a0", "€5", "ﬁne", "\x01ctl\x7f", "20201231", " 20201231 ",
         "2020123", "abcdefgh", "éééééééé", "2020-12-31", "12345678 ", "\t19991231\r\n", "N 50° 05.123",
         "90", "-90.00000", "180", "-180", "179.99999", "-179.999999", "0.00001", "1e308", "-0", "'q'", '"dq"',
         "a%b_c", "line1\nline2", "Brașov", "Nguyễn Ơn", "ǎǐǒǔ", "Øresund", "«Ħ»", "–“x”…",
         "x" * 300]
NUMBERS = [0, 1, -1, 2 ** 63 - 1, -(2 ** 63), 20201231, 2020123, 90.0, -90.0, 180.0, -180.0, 179.99999, 0.1,
           -0.0, 1e308, -1e308, 5e-324, 2.5e-308, 123456789012345.6, 1.0e15, 45.5]
BLOBS = [b"", b"\x00", b"a\x00b", b"\xff\xfe", b"caf\xe9", b"\xc3", b"\xe2\x82", b"\xed\xa0\x80", b"\xf4\x90\x80\x80",
         b"\x80abc", b"  \x00  ", bytes(range(256))]


def rand_text(rnd):
    r = rnd.random()
    if r < 0.5:
        return rnd.choice(TEXTS)
    alphabet = "ab Z09.-_é€中😀\t\x00ǅ"
    return "".join(rnd.choice(alphabet) for _ in range(rnd.randint(0, 12)))


def rand_value(rnd):
    r = rnd.random()
    if r < 0.1:
        return None
    if r < 0.55:
        return rand_text(rnd)
    if r < 0.75:
        return rnd.choice(NUMBERS) if rnd.random() < 0.7 else rnd.choice([rnd.randint(-10 ** 9, 10 ** 9),
                                                                             rnd.uniform(-180, 180)])
    if r < 0.85:
        return rnd.choice(BLOBS)
    # zlib streams, whole or damaged
    raw = rand_text(rnd).encode("utf-8")
    z = zlib.compress(raw, rnd.choice([-1, 0, 9]))
    k = rnd.random()
    if k < 0.5:
        return z
    if k < 0.75:
        return z[:rnd.randint(0, len(z) - 1)]
    return z + b"tail" if k < 0.85 else b"\x78\x9c" + bytes(rnd.randint(0, 255) for _ in range(6))


RX_ATOMS = ["a", "b", "Z", "0", ".", "\\.", "[a-c]", "[^ab]", "\\d", "\\s", "\\w", "é", "(a|b)", "(?:ab)", " ",
            "\\$", "9", "-"]
RX_BAD = ["(", "[a", "*a", "a{2,1}", "\\", ")", "a**", "(?<", "[z-a]"]


def rand_pattern(rnd):
    if rnd.random() < 0.08:
        return rnd.choice(RX_BAD)
    parts = []
    if rnd.random() < 0.2:
        parts.append("^")
    for _ in range(rnd.randint(0, 4)):
        a = rnd.choice(RX_ATOMS)
        q = rnd.random()
        a += "*" if q < 0.15 else "+" if q < 0.25 else "?" if q < 0.3 else "{1,2}" if q < 0.35 else ""
        parts.append(a)
    if rnd.random() < 0.15:
        parts.insert(rnd.randint(0, len(parts)), "|")
    if rnd.random() < 0.2:
        parts.append("$")
    p = "".join(parts)
    if rnd.random() < 0.1:
        p = "  " + p + "\t"
    return p


def rand_subject(rnd):
    if rnd.random() < 0.1:
        return None
    alphabet = "abZ09. -é中\n$"
    s = "".join(rnd.choice(alphabet) for _ in range(rnd.randint(0, 10)))
    return s if rnd.random() < 0.9 else rnd.choice(BLOBS)


A, B, P, S = ("col", "a"), ("col", "b"), ("col", "p"), ("col", "s")


def udf(name, *args):
    return ("udf", name, list(args))


def rand_expr(rnd):
    forms = [
        lambda: udf("uncz", A), lambda: udf("gdate", A), lambda: udf("unzlib", A), lambda: udf("dozlib", A),
        lambda: udf("regexp", P, S), lambda: ("rx", P, S), lambda: udf("regexp", P, A),
        lambda: udf("unzlib", udf("dozlib", A)), lambda: udf("uncz", udf("unzlib", udf("dozlib", A))),
        lambda: udf("gdate", udf("uncz", A)), lambda: udf("dozlib", udf("dozlib", B)),
        lambda: ("sql", "length(%s)", [udf("dozlib", A)]), lambda: ("sql", "hex(%s)", [udf("uncz", B)]),
        lambda: udf("unzlib", udf("unzlib", udf("dozlib", udf("dozlib", B)))), lambda: udf("regexp", P, udf("uncz", S)),
        lambda: udf("gdate", B), lambda: udf("uncz", B), lambda: udf("unzlib", B),
        lambda: ("sql", "(%s = %s)", [udf("gdate", udf("gdate", A)), udf("gdate", A)]),
    ]
    return rnd.choice(forms)()


def make_cases(seed, count):
    rnd = random.Random(seed)
    cases = []
    for i in range(1, count + 1):
        row = (i, rand_value(rnd), rand_value(rnd), rand_pattern(rnd), rand_subject(rnd))
        cases.append((row, rand_expr(rnd)))
    return cases


# ---------------------------------------------------------------------------------------------------------------
# The start-up script: cases read first (the own connection then holds no lock while the cache database's
# connection writes), then each case through one of the two connections; an error is stored as its message.

SCRIPT = r"""program udforacle;
function StartupRun: Boolean;
var db, c: TSQLiteDatabase; t: TSQLiteTable; ids, exprs: TStringList; i: Integer; path, sql, u: string;
begin
  path := Harlix_DataDir + '/udf.db3';
  db := TSQLiteDatabase.Create(path);
  SQLiteRegisterUDF(db);
  Harlix_DB.ExecSQL('ATTACH DATABASE ''' + path + ''' AS u');
  ids := TStringList.Create;
  exprs := TStringList.Create;
  t := db.GetTable('SELECT id, e FROM cases ORDER BY id', False);
  while not t.EOF do
  begin
    ids.Add(IntToStr(t.FieldAsInteger(0)));
    exprs.Add(t.FieldByName['e']);
    t.Next;
  end;
  t.Free;
  for i := 0 to ids.Count - 1 do
  begin
    if Odd(i) then begin c := Harlix_DB; u := 'u.'; end else begin c := db; u := ''; end;
    sql := 'INSERT INTO ' + u + 'res(id, v) SELECT id, ' + exprs[i] + ' FROM ' + u + 'args WHERE id=' + ids[i];
    try
      c.ExecSQL(sql);
    except
      db.AddParamText(':e', GetExceptionMessage);
      db.ExecSQL('INSERT INTO res(id, err) VALUES (' + ids[i] + ', :e)');
    end;
  end;
  Harlix_DB.ExecSQL('DETACH DATABASE u');
  db.Free;
  ids.Free;
  exprs.Free;
  Result := True;
end;
begin
end.
"""


def build_file(path, cases, model):
    con = sqlite3.connect(path)
    con.execute("CREATE TABLE args(id INTEGER PRIMARY KEY, a, b, p, s)")
    con.execute("CREATE TABLE cases(id INTEGER PRIMARY KEY, e TEXT)")
    con.execute("CREATE TABLE res(id INTEGER, v, err TEXT)")
    for row, e in cases:
        con.execute("INSERT INTO args VALUES (?,?,?,?,?)", row)
        con.execute("INSERT INTO cases VALUES (?,?)", (row[0], render(e, model)))
    con.commit()
    con.close()


def read_results(path):
    con = sqlite3.connect(path)
    con.text_factory = bytes
    out = {}
    for i, t, v, err in con.execute("SELECT id, typeof(v), CAST(v AS BLOB), err FROM res ORDER BY rowid"):
        out[i] = ("error",) if err is not None else (t, v)
    con.close()
    return out


def model_results(cases):
    con = sqlite3.connect(":memory:")
    for name, (n, fn) in MODELS.items():
        con.create_function("m_" + name, n, fn, deterministic=True)
    con.execute("CREATE TABLE args(id INTEGER PRIMARY KEY, a, b, p, s)")
    con.execute("CREATE TABLE res(id INTEGER, v)")
    out = {}
    for row, e in cases:
        con.execute("INSERT INTO args VALUES (?,?,?,?,?)", row)
        try:
            con.execute("INSERT INTO res(id, v) SELECT id, %s FROM args WHERE id=?" % render(e, True), (row[0],))
            t, v = con.execute("SELECT typeof(v), CAST(v AS BLOB) FROM res WHERE id=?", (row[0],)).fetchone()
            out[row[0]] = (t.encode(), v)
        except sqlite3.Error:
            out[row[0]] = ("error",)
    return out


def run_program(harlix, cases):
    tmp = tempfile.mkdtemp(prefix="udforacle")
    data = os.path.join(tmp, "data")
    os.makedirs(data)
    build_file(os.path.join(data, "udf.db3"), cases, False)
    script = os.path.join(tmp, "udforacle.pas")
    with open(script, "w") as f:
        f.write(SCRIPT)
    run = subprocess.run([harlix, "-d=" + data + "/", "-s=" + script], env=harlix_env(os.path.join(tmp, "home")),
                         capture_output=True, text=True, timeout=150)
    if run.returncode != 0:
        sys.exit("harlix failed (%d): %s%s" % (run.returncode, run.stdout, run.stderr))
    res = read_results(os.path.join(data, "udf.db3"))
    shutil.rmtree(tmp)
    return res


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("harlix")
    ap.add_argument("--seed", type=int, action="append")
    ap.add_argument("--count", type=int, default=400)
    args = ap.parse_args()
    bad = 0
    total = 0
    for seed in args.seed or [1]:
        cases = make_cases(seed, args.count)
        got = run_program(args.harlix, cases)
        want = model_results(cases)
        for row, e in cases:
            total += 1
            g, w = got.get(row[0], ("missing",)), want[row[0]]
            if g != w:
                bad += 1
                print("seed %d case %d: %s  args a=%r b=%r p=%r s=%r\n  program %r\n  model   %r"
                      % (seed, row[0], render(e, False), row[1], row[2], row[3], row[4], g, w))
    print("%d passed, %d failed" % (total - bad, bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The scripts' INI file classes (TMemIniFile, TIniFile, and TRegistryIniFile as far as its store is an INI
file) against Free Pascal's IniFiles unit and a model of the description.

Random INI files (odd keys, repeated sections and keys, blanks, comments, quotes, lines without "=", text
before the first section, UTF-8, LF or CRLF, a byte-order mark, a missing file) are read and changed by one
generated Pascal program, compiled by fpc and run by the script engine through the driver. Each operation
prints one line; the file after the changes is read back whole with a fresh TMemIniFile on one line.

References:
- Free Pascal's TMemIniFile and TIniFile (its TIniFile strips quotes from values, as the Windows profile
  functions behind Delphi's do; its TMemIniFile leaves them), with ReadBool reckoned as Delphi's library does
  (ReadInteger(..., Ord(Default)) <> 0, so "2" is true), as the settings files are described.
- Where Free Pascal parts from the description, the model below (MemIni) written from it: the in-memory INI
  reader takes section lines in square brackets, the key as the text before the first "=" and the value as the
  text after it, both trimmed; it ignores lines that begin with ";" and everything before the first section; a
  line without "=" has an empty key; section and key names are matched without regard to case. A line of the
  program that agrees with the model where fpc differs counts as the description's, and is listed with
  --verbose.
- What neither settles is kept as the program answers (KEPT).

  inioracle.py DRIVER [--seed N]... [--count N] [--keep DIR] [--verbose]    (exit 77 when fpc is missing)
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

KEPT = """
- Repeated sections: Free Pascal keeps each as a section of its own and finds the first; the program joins the
  lines of a section named again to those of its first (so the model does).
- A section name with "]" in it (and a key name with "=", or beginning with ";" or "["): the program refuses to
  write it (EIniFileException), as what a line of the file cannot hold safely; the library writes it. Left out
  of the writes.
- A key written again in another case keeps the case it has in the file (as fpc's); Delphi's TMemIniFile would
  take the case of the ident written.
- A section name is what stands between the brackets, blanks included (as fpc's; Delphi's TMemIniFile trims
  it); a line without "=" is kept in ReadSectionValues and the file but is no key: ReadSection leaves it out and
  no name finds it (as fpc).
- SectionExists of a section without keys: Delphi's library, as the program, asks whether ReadSection gives any
  key (false); Free Pascal whether the section is there (true). The model takes Delphi's.
"""

SECTIONS = ["Main", "main", " Spaced ", "Ünïcode", "a b", "Empty", "x=y", "[nested]", "semi;colon"]
KEYS = ["k", "K", "key", " key ", "ü", "a b", "#hash", "k2", "Name", "name", "v", ""]
VALUES = ["v", " padded ", "", "1", "0", "2", "-5", "0x1F", "$10", "abc", "3000000000", "\"quoted\"",
          "'single'", "\" in \"", "a=b", "a;b", "ö ü", "1.5", "  ", "\"", "\"half"]


def gen_file(rnd):
    """(bytes, text lines) of a random INI file."""
    lines = []
    if rnd.random() < 0.3:
        lines.append(rnd.choice(["pre=1", "; lead comment", "stray"]))
    for _ in range(rnd.randint(0, 4)):
        sec = rnd.choice(SECTIONS)
        lines.append(rnd.choice(["[%s]", "[%s]", " [%s] ", "[%s]  ; c"]) % sec)
        for _ in range(rnd.randint(0, 5)):
            k = rnd.random()
            key, val = rnd.choice(KEYS), rnd.choice(VALUES)
            if k < 0.6:
                lines.append("%s=%s" % (key, val))
            elif k < 0.7:
                lines.append("  %s  =  %s  " % (key, val))
            elif k < 0.78:
                lines.append(rnd.choice(["; comment", "  ; indented", "# hash comment"]))
            elif k < 0.86:
                lines.append("")
            elif k < 0.93:
                lines.append(rnd.choice(["novalue", "=only", "k==v", "[notsection"]))
            else:
                lines.append("%s=%s" % (key.upper(), val))
    eol = rnd.choice(["\n", "\r\n"])
    text = eol.join(lines) + (eol if lines and rnd.random() < 0.8 else "")
    data = text.encode("utf-8")
    if rnd.random() < 0.15:
        data = b"\xef\xbb\xbf" + data
    return data


def pas_str(s):
    """A Pascal string expression for s (UTF-8 text, as the program's sources are)."""
    if s == "":
        return "''"
    return "'" + s.replace("'", "''") + "'"


PROGRAM_HEAD = r"""program inioracle;
{$IFDEF FPC}{$MODE DELPHI}{$H+} uses SysUtils, Classes, IniFiles;{$ENDIF}
var ini: TCustomIniFile; sl: TStringList; DIR: string;

procedure Ln_(const s: string); begin WriteLn(s); end;
function Bx(v: Boolean): string; begin if v then Result := 'T' else Result := 'F'; end;
function Q(const s: string): string; begin Result := '<' + s + '>'; end;
function L(sl: TStrings): string;
var i: Integer;
begin
  Result := IntToStr(sl.Count) + ':';
  for i := 0 to sl.Count - 1 do Result := Result + Q(sl[i]);
end;
{ Delphi's library reads a Boolean as ReadInteger(..., Ord(Default)) <> 0; Free Pascal only "1" as true }
function RB(ini: TCustomIniFile; const s, k: string; d: Boolean): Boolean;
begin
{$IFDEF FPC}
  if d then Result := ini.ReadInteger(s, k, 1) <> 0 else Result := ini.ReadInteger(s, k, 0) <> 0;
{$ELSE}
  Result := ini.ReadBool(s, k, d);
{$ENDIF}
end;
procedure Dump(const name: string);
var m: TMemIniFile; secs, vals: TStringList; i: Integer; r: string;
begin
  m := TMemIniFile.Create(name);
  secs := TStringList.Create; vals := TStringList.Create;
  m.ReadSections(secs);
  r := 'file ' + L(secs);
  for i := 0 to secs.Count - 1 do
  begin
    m.ReadSectionValues(secs[i], vals);
    r := r + ' [' + secs[i] + '] ' + L(vals);
  end;
  Ln_(r);
  vals.Free; secs.Free; m.Free;
end;
"""


def dtrim(s):
    """Delphi's Trim: every character up to the blank off both ends."""
    i, j = 0, len(s)
    while i < j and s[i] <= " ":
        i += 1
    while j > i and s[j - 1] <= " ":
        j -= 1
    return s[i:j]


def same_name(a, b):
    return a.lower() == b.lower()


class MemIni:
    """The in-memory INI file as described: sections in order, each a list of lines "key=value" (or a line
    without "="); a name is found without regard to case, the first of its kind."""

    def __init__(self, data):
        self.sections = []
        if data is None:
            return
        cur = None
        for line in data.decode("utf-8-sig").replace("\r\n", "\n").replace("\r", "\n").split("\n"):
            t = dtrim(line)
            if not t or t[0] == ";":
                continue
            if t[0] == "[" and t[-1] == "]":
                # A section named again goes on where its first lines stand; the name is what stands between
                # the brackets, blanks and all (KEPT)
                cur = self.section(t[1:-1])
                if cur is None:
                    cur = [t[1:-1], []]
                    self.sections.append(cur)
            elif cur is not None:
                j = t.find("=")
                cur[1].append(dtrim(t[:j]) + "=" + dtrim(t[j + 1:]) if j >= 0 else t)

    @staticmethod
    def name(line):
        """The key of a line; None for a line without "=", which no name finds (KEPT)."""
        j = line.find("=")
        return line[:j] if j >= 0 else None

    def section(self, sec):
        for sc in self.sections:
            if same_name(sc[0], sec):
                return sc
        return None

    def index(self, lines, key):
        for i, ln in enumerate(lines):
            if self.name(ln) is not None and same_name(self.name(ln), key):
                return i
        return -1

    def read_string(self, sec, key, default):
        sc = self.section(sec)
        if sc:
            i = self.index(sc[1], key)
            if i >= 0:
                return sc[1][i][len(key) + 1:]
        return default

    def read_integer(self, sec, key, default):
        t = self.read_string(sec, key, "")
        if len(t) > 2 and t[0] == "0" and t[1] in "xX":
            t = "$" + t[2:]
        neg = t.startswith("-")
        body = t[1:] if t[:1] in "+-" else t
        try:
            n = int(body[1:], 16) if body.startswith("$") else int(body, 10) if body.isdigit() else None
        except ValueError:
            n = None
        if n is None:
            return default
        n = -n if neg else n
        if body.startswith("$") and 2 ** 31 <= n < 2 ** 32:
            n -= 2 ** 32  # a hexadecimal Integer takes its 32 bits
        return n if -2 ** 31 <= n < 2 ** 31 else default

    def read_section(self, sec):
        sc = self.section(sec)
        return [self.name(ln) for ln in sc[1] if self.name(ln) is not None] if sc else []

    def read_section_values(self, sec):
        sc = self.section(sec)
        return list(sc[1]) if sc else []

    def write_string(self, sec, key, value):
        sc = self.section(sec)
        if sc is None:
            sc = [sec, []]
            self.sections.append(sc)
        i = self.index(sc[1], key)
        if i >= 0:
            sc[1][i] = self.name(sc[1][i]) + "=" + value  # the key keeps the case it has (KEPT)
        else:
            sc[1].append(key + "=" + value)

    def delete_key(self, sec, key):
        sc = self.section(sec)
        if sc:
            i = self.index(sc[1], key)
            if i >= 0:
                del sc[1][i]

    def erase_section(self, sec):
        for n, sc in enumerate(self.sections):
            if same_name(sc[0], sec):
                del self.sections[n]
                return

    def text(self):
        out = []
        for name, lines in self.sections:
            out += ["[" + name + "]"] + lines + [""]
        return "\n".join(out) + ("\n" if out else "")


def q(s):
    return "<" + s + ">"


def lst(items):
    return "%d:" % len(items) + "".join(q(x) for x in items)


def unquote(v):
    """The value as the profile functions behind TIniFile give it: a pair of like quotes around it taken off."""
    return v[1:-1] if len(v) > 1 and v[0] in "\"'" and v[-1] == v[0] else v


class FileIni(MemIni):
    """TIniFile: TMemIniFile's reading with quotes taken off the values it reads."""

    def read_string(self, sec, key, default):
        v = MemIni.read_string(self, sec, key, None)
        return default if v is None else unquote(v)


def model_run(ops, files, fname, cls):
    """The model's lines for a case: [line]; the files change as UpdateFile (TMemIniFile) or every change
    (TIniFile) writes them."""
    out, ini = [], None
    for op, a in ops:
        if op == "create":
            ini = (FileIni if cls == "TIniFile" else MemIni)(files.get(fname))
            out.append("ok")
        elif op == "ReadString":
            out.append(q(ini.read_string(a[0], a[1], "?")))
        elif op == "ReadInteger":
            out.append(str(ini.read_integer(a[0], a[1], -7)))
        elif op == "ReadBool":
            out.append("T" if ini.read_integer(a[0], a[1], 1 if a[2] else 0) != 0 else "F")
        elif op == "SectionExists":
            out.append("T" if ini.read_section(a[0]) else "F")
        elif op == "ValueExists":
            out.append("T" if any(same_name(n, a[1]) for n in ini.read_section(a[0])) else "F")
        elif op == "ReadSection":
            out.append(lst(ini.read_section(a[0])))
        elif op == "ReadSections":
            out.append(lst([sc[0] for sc in ini.sections]))
        elif op == "ReadSectionValues":
            out.append(lst(ini.read_section_values(a[0])))
        elif op in ("WriteString", "WriteInteger", "WriteBool"):
            v = a[2] if op == "WriteString" else str(a[2]) if op == "WriteInteger" else ("1" if a[2] else "0")
            ini.write_string(a[0], a[1], v)
            out.append("ok")
        elif op == "DeleteKey":
            ini.delete_key(a[0], a[1])
            out.append("ok")
        elif op == "EraseSection":
            ini.erase_section(a[0])
            out.append("ok")
        if cls == "TIniFile" and op in ("WriteString", "WriteInteger", "WriteBool", "DeleteKey", "EraseSection"):
            files[fname] = ini.text().encode("utf-8")
        elif op == "UpdateFile":
            files[fname] = ini.text().encode("utf-8")
            out.append("ok")
        elif op == "Free":
            out.append("ok")
        elif op == "Dump":
            m = MemIni(files.get(fname))
            r = "file " + lst([sc[0] for sc in m.sections])
            for sc in m.sections:
                r += " [" + sc[0] + "] " + lst(m.read_section_values(sc[0]))
            out.append(r)
    return out


def render(op, a, cls, fname):
    """The Pascal statement of one operation, printing one line."""
    ps = pas_str
    reads = {
        "ReadString": lambda: "Q(ini.ReadString(%s, %s, '?'))" % (ps(a[0]), ps(a[1])),
        "ReadInteger": lambda: "IntToStr(ini.ReadInteger(%s, %s, -7))" % (ps(a[0]), ps(a[1])),
        "ReadBool": lambda: "Bx(RB(ini, %s, %s, %s))" % (ps(a[0]), ps(a[1]), "True" if a[2] else "False"),
        "SectionExists": lambda: "Bx(ini.SectionExists(%s))" % ps(a[0]),
        "ValueExists": lambda: "Bx(ini.ValueExists(%s, %s))" % (ps(a[0]), ps(a[1])),
    }
    lists = {"ReadSection": lambda: "ini.ReadSection(%s, sl)" % ps(a[0]),
             "ReadSections": lambda: "ini.ReadSections(sl)",
             "ReadSectionValues": lambda: "ini.ReadSectionValues(%s, sl)" % ps(a[0])}
    acts = {"create": lambda: "ini := %s.Create(DIR + %s)" % (cls, ps(fname)),
            "WriteString": lambda: "ini.WriteString(%s, %s, %s)" % (ps(a[0]), ps(a[1]), ps(a[2])),
            "WriteInteger": lambda: "ini.WriteInteger(%s, %s, %d)" % (ps(a[0]), ps(a[1]), a[2]),
            "WriteBool": lambda: "ini.WriteBool(%s, %s, %s)" % (ps(a[0]), ps(a[1]), "True" if a[2] else "False"),
            "DeleteKey": lambda: "ini.DeleteKey(%s, %s)" % (ps(a[0]), ps(a[1])),
            "EraseSection": lambda: "ini.EraseSection(%s)" % ps(a[0]),
            "UpdateFile": lambda: "ini.UpdateFile", "Free": lambda: "ini.Free"}
    catch = " except on E: Exception do Ln_('raises ' + E.ClassName); end;"
    if op == "Dump":
        return "Dump(DIR + %s);" % ps(fname)
    if op in reads:
        return "try Ln_(%s);%s" % (reads[op](), catch)
    if op in lists:
        return "try %s; Ln_(L(sl));%s" % (lists[op](), catch)
    return "try %s; Ln_('ok');%s" % (acts[op](), catch)


def gen_ops(rnd, sections_in_file):
    """The operations of one case: [(op, args)], each printing one line."""
    def sec():
        return rnd.choice(sections_in_file + SECTIONS + ["Missing"]) if sections_in_file and rnd.random() < 0.6 \
            else rnd.choice(SECTIONS + ["Missing"])

    def key():
        return rnd.choice(KEYS + ["missing"])

    cls = rnd.choice(["TMemIniFile", "TMemIniFile", "TIniFile"])
    ops = [("create", ())]
    for _ in range(rnd.randint(3, 14)):
        k = rnd.random()
        s_, k_ = sec(), key()
        wk = k_ if k_ not in ("", " key ") else "nk"
        ws = s_ if "]" not in s_ else "Main"
        if k < 0.25:
            ops.append(("ReadString", (s_, k_)))
        elif k < 0.32:
            ops.append(("ReadInteger", (s_, k_)))
        elif k < 0.37:
            ops.append(("ReadBool", (s_, k_, rnd.random() < 0.5)))
        elif k < 0.42:
            ops.append(("SectionExists", (s_,)))
        elif k < 0.47:
            ops.append(("ValueExists", (s_, k_)))
        elif k < 0.53:
            ops.append(("ReadSection", (s_,)))
        elif k < 0.57:
            ops.append(("ReadSections", ()))
        elif k < 0.63:
            ops.append(("ReadSectionValues", (s_,)))
        elif k < 0.78:
            ops.append(("WriteString", (ws, wk, rnd.choice(VALUES + ["new", "  both  ", "x=y=z", "ünï"]))))
        elif k < 0.82:
            ops.append(("WriteInteger", (ws, wk, rnd.choice([0, -1, 42, 2147483647, -2147483648]))))
        elif k < 0.85:
            ops.append(("WriteBool", (ws, wk, rnd.random() < 0.5)))
        elif k < 0.91:
            ops.append(("DeleteKey", (s_, k_)))
        elif k < 0.95:
            ops.append(("EraseSection", (s_,)))
        else:
            ops.append(("UpdateFile", ()))
    if cls == "TMemIniFile" and rnd.random() < 0.7:
        ops.append(("UpdateFile", ()))
    ops += [("Free", ()), ("Dump", ())]
    return cls, ops


class RegModel:
    """The registry behind TRegistryIniFile: a key per object (its FileName), a subkey per section, a value per
    ident; names without regard to case, values kept exactly; what one object writes the next one reads."""

    def __init__(self):
        self.keys = {}

    def run(self, key, ops):
        out = []
        store = self.keys.setdefault(key.lower(), [])  # [[section, [[ident, value]]]]

        def sec(name, make=False):
            for sc in store:
                if same_name(sc[0], name):
                    return sc
            if make:
                store.append([name, []])
                return store[-1]
            return None

        def val(name, ident):
            sc = sec(name)
            for v in sc[1] if sc else []:
                if same_name(v[0], ident):
                    return v
            return None
        for op, a in ops:
            if op in ("create", "Free", "UpdateFile"):
                out.append("ok")
            elif op == "WriteString":
                v = val(a[0], a[1])
                if v:
                    v[1] = a[2]
                else:
                    sec(a[0], True)[1].append([a[1], a[2]])
                out.append("ok")
            elif op == "ReadString":
                v = val(a[0], a[1])
                out.append(q(v[1] if v else "?"))
            elif op == "ReadInteger":
                v = val(a[0], a[1])
                out.append(str(int(v[1]) if v and v[1].lstrip("-").isdigit() else -7))
            elif op == "ValueExists":
                out.append("T" if val(a[0], a[1]) else "F")
            elif op == "ReadSection":
                sc = sec(a[0])
                out.append(lst(sorted((v[0] for v in sc[1]), key=str.lower) if sc else []))
            elif op == "ReadSections":
                out.append(lst(sorted((sc[0] for sc in store), key=str.lower)))
            elif op == "ReadSectionValues":
                sc = sec(a[0])
                out.append(lst(sorted((v[0] + "=" + v[1] for v in sc[1]), key=str.lower) if sc else []))
            elif op == "DeleteKey":
                sc = sec(a[0])
                if sc:
                    sc[1] = [v for v in sc[1] if not same_name(v[0], a[1])]
                out.append("ok")
            elif op == "EraseSection":
                store[:] = [sc for sc in store if not same_name(sc[0], a[0])]
                out.append("ok")
        return out


REG_SECTIONS = ["Alpha", "alpha", "Beta", "Ünï", "with space"]
REG_IDENTS = ["k", "K", "name", "ü", "two words", "n1"]
REG_VALUES = ["v", "ö ü", "42", "-5", "a=b", "x;y", " padded ", "\"q\""]


def gen_reg_ops(rnd):
    ops = [("create", ())]
    for _ in range(rnd.randint(3, 12)):
        k = rnd.random()
        s_, i_ = rnd.choice(REG_SECTIONS + ["Missing"]), rnd.choice(REG_IDENTS + ["missing"])
        if k < 0.35:
            ops.append(("WriteString", (s_, i_, rnd.choice(REG_VALUES))))
        elif k < 0.55:
            ops.append(("ReadString", (s_, i_)))
        elif k < 0.6:
            ops.append(("ReadInteger", (s_, i_)))
        elif k < 0.65:
            ops.append(("ValueExists", (s_, i_)))
        elif k < 0.72:
            ops.append(("ReadSection", (s_,)))
        elif k < 0.77:
            ops.append(("ReadSections", ()))
        elif k < 0.84:
            ops.append(("ReadSectionValues", (s_,)))
        elif k < 0.92:
            ops.append(("DeleteKey", (s_, i_)))
        else:
            ops.append(("EraseSection", (s_,)))
    return ops + [("Free", ())]


def render_reg(op, a, key):
    """A registry operation for the program; fpc (whose registry on Linux keeps no values) prints a stand-in, as
    these lines are held against the model alone. The lists are sorted: the registry fixes no order."""
    if op == "create":
        code = "try ini := TRegistryIniFile.Create(%s); Ln_('ok'); except on E: Exception do Ln_('raises'); end;" \
            % pas_str(key)
    elif op in ("ReadSection", "ReadSections", "ReadSectionValues"):
        code = render(op, a, "", "").replace("Ln_(L(sl))", "sl.Sort; Ln_(L(sl))")
    else:
        code = render(op, a, "", "")
    return "{$IFDEF FPC}Ln_('-');{$ELSE}" + code + "{$ENDIF}"


def make_cases(seed, count):
    """The files, and for each printed line (what, model line or None); the program's statements."""
    rnd = random.Random(seed)
    files, cases, body, calls = {}, [], [], []
    model_files = {}
    for i in range(count):
        fname = "c%d.ini" % i
        if rnd.random() < 0.1:
            data = None  # no such file
            secs = []
        else:
            data = gen_file(rnd)
            secs = [ln.strip()[1:-1].strip() for ln in data.decode("utf-8-sig").splitlines()
                    if ln.strip().startswith("[") and ln.strip().endswith("]")]
            files[fname] = data
            model_files[fname] = data
        cls, ops = gen_ops(rnd, secs)
        model = model_run(ops, model_files, fname, cls)
        body.append("procedure Case%d;\nbegin" % i)  # one routine a case: fpc refuses a main block too long
        for (op, a), m in zip(ops, model):
            body.append("  " + render(op, a, cls, fname))
            cases.append(("seed %d case %d (%s, file %r): %s%r" % (seed, i, cls, data, op, a), m))
        body.append("end;")
        calls.append("  Case%d;" % i)
    # The registry as an INI-like store: a few keys, each opened by several objects in turn.
    reg = RegModel()
    for i in range(max(4, count // 3)):
        key = "Software\\HarlixOracle\\Seed%d\\Key%d" % (seed, rnd.randint(0, 3))
        ops = gen_reg_ops(rnd)
        body.append("procedure Reg%d;\nbegin" % i)
        for (op, a), m in zip(ops, reg.run(key, ops)):
            body.append("  " + render_reg(op, a, key))
            cases.append(("seed %d registry case %d (TRegistryIniFile %r): %s%r" % (seed, i, key, op, a), m))
        body.append("end;")
        calls.append("  Reg%d;" % i)
    return files, cases, body + ["", "begin", "  DIR := DIR_;", "  sl := TStringList.Create;"] + calls + \
        ["  sl.Free;", "end."]


def program(body, folder):
    return PROGRAM_HEAD + "const DIR_ = %s;\n" % pas_str(folder + "/") + "\n".join(body) + "\n"


def run_side(argv_fn, files, body, tmp, name):
    folder = os.path.join(tmp, name + "-files")
    os.makedirs(folder)
    for fname, data in files.items():
        with open(os.path.join(folder, fname), "wb") as f:
            f.write(data)
    src = os.path.join(tmp, name + ".pas")
    with open(src, "w", encoding="utf-8") as f:
        f.write(program(body, folder))
    return argv_fn(src, folder)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("driver")
    ap.add_argument("--seed", type=int, action="append")
    ap.add_argument("--count", type=int, default=150)
    ap.add_argument("--keep")
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()
    fpc = shutil.which("fpc")
    if not fpc:
        print("fpc not found: the sweep against Free Pascal is skipped")
        return 77
    total = 0
    for seed in args.seed or [1]:
        total += run_seed(args, fpc, seed)
    return 1 if total else 0


def run_seed(args, fpc, seed):
    """The sweep of one seed; the number of differences."""
    files, cases, body = make_cases(seed, args.count)
    tmp = os.path.join(args.keep, "seed%d" % seed) if args.keep else tempfile.mkdtemp(prefix="inioracle")
    os.makedirs(tmp, exist_ok=True)
    try:
        def fpc_side(src, folder):
            c = subprocess.run([fpc, "-O-", "-v0", "-FE" + tmp, src], capture_output=True, text=True, timeout=120)
            if c.returncode != 0:
                sys.exit("fpc failed: " + c.stdout[-3000:])
            r = subprocess.run([os.path.join(tmp, "fpcside")], capture_output=True, timeout=60)
            if r.returncode != 0:
                sys.exit("the fpc program failed: " + r.stderr.decode("utf-8", "replace")[-2000:])
            return r.stdout

        def driver_side(src, folder):
            r = subprocess.run([args.driver, src, os.path.join(tmp, "local")], capture_output=True, timeout=60)
            if r.returncode != 0:
                sys.exit("the driver failed (%d): %s" % (r.returncode, r.stderr.decode("utf-8", "replace")[-3000:]))
            return r.stdout
        ref = run_side(fpc_side, files, body, tmp, "fpcside")
        got = run_side(driver_side, files, body, tmp, "engine")
    finally:
        if not args.keep:
            shutil.rmtree(tmp)
    ref_lines = ref.decode("utf-8", "replace").split("\n")[:-1]
    got_lines = got.decode("utf-8", "replace").split("\n")[:-1]
    if len(ref_lines) != len(cases) or len(got_lines) != len(cases):
        sys.exit("lines: fpc %d, program %d, cases %d" % (len(ref_lines), len(got_lines), len(cases)))
    diffs, described = [], []
    for (what, m), r, g in zip(cases, ref_lines, got_lines):
        if r == g:
            continue
        text = "%s\n    fpc     %s\n    model   %s\n    program %s" % (what, r, m, g)
        if r == "-" and g == m:
            continue  # the registry's lines, the model's alone
        if m is not None and g == m:
            described.append(text)
        else:
            diffs.append(text)
    for d in diffs + (described if args.verbose else []):
        print(d)
    print("seed %d: %d checks, %d differences (%d where fpc parts from the description and the program follows it)"
          % (seed, len(cases), len(diffs), len(described)))
    return len(diffs)


if __name__ == "__main__":
    sys.exit(main())

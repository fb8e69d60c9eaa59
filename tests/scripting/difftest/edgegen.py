"""Statements for four classes of values that the main generator keeps away from, each program getting a few
of each from a random stream of its own:

- byte strings (AnsiString) beside UTF-16 strings on multi-byte text, through every routine that takes a
  position or a count, and the conversions between the two types;
- Variants of every simple type converted to every other (and compared with an integer);
- string lists split and joined with strict and loose delimiters, CommaText and DelimitedText;
- reals near the edges of Double and Single: overflow at a store or in arithmetic, underflow, 2^53.

The generator runs each byte-string operation on a model of the values (bytes and UTF-16 units), so that it
knows which byte strings hold whole UTF-8 sequences: only those are converted to Unicode (a cut sequence is
each compiler's own choice there) or printed as text; the others print as their bytes.

Points where the dialect differs from Free Pascal stay out (tests/scripting/difftest/open/README.md lists them):
a literal with characters beyond ASCII is a UnicodeString to fpc, so such literals are only assigned, never
passed beside an AnsiString; PosEx mixes no string types (fpc's StrUtils takes the AnsiString one); a Variant's
text ends in no blank; a loose list's text ends in no delimiter followed by blanks; an arithmetic overflow of
Doubles prints no class name (fpc names the SSE fault EUnderflow or EInvalidOp); a Single prints through a
Double (fpc's FloatToStr has a Single overload of fewer digits).
"""

DECLS = ['  QA, QB: AnsiString;', '  QU, QW: UnicodeString;', '  QV: Variant;', '  QL: TStringList;',
         '  QD: Double;', '  QS: Single;', '  QE: Extended;', '  QI: Int64;', '  QN: Integer;', '  QT: string;',
         '  QO: Boolean;', '  QC: Currency;']

HELPERS = [
    'function QBytes(const s: AnsiString): string;',
    'var i: Integer;',
    'begin',
    "  Result := IntToStr(Length(s)) + ':';",
    '  for i := 1 to Length(s) do',
    "    Result := Result + ' ' + IntToStr(Ord(s[i]));",
    'end;',
    'function QItems(L: TStringList): string;',
    'var i: Integer;',
    'begin',
    "  Result := IntToStr(L.Count) + ':';",
    '  for i := 0 to L.Count - 1 do',
    "    Result := Result + ' [' + L[i] + ']';",
    'end;',
]

PIECES = ['a', 'b', 'x', 'y', 'z', ' ', 'é', 'Ω', '€', 'ñ', '中', 'ab']


def pas(text):
    """A Pascal literal of text (quotes doubled)."""
    return "'" + text.replace("'", "''") + "'"


# ---- the string routines on the model: str for UTF-16 (BMP only, one unit a character), bytes for AnsiString

def m_copy(s, i, n):
    if i < 1:
        i = 1
    if i > len(s) or n <= 0:
        return s[:0]
    return s[i - 1:i - 1 + n]


def m_pos(sub, s, off=1):
    if not sub or off < 1 or off > len(s):
        return 0
    return s.find(sub, off - 1) + 1


def m_delete(s, i, n):
    if i < 1 or i > len(s) or n <= 0:
        return s
    return s[:i - 1] + s[i - 1 + n:]


def m_insert(src, s, i):
    i = min(max(i, 1), len(s) + 1)
    return s[:i - 1] + src + s[i - 1:]


def whole(b):
    try:
        b.decode('utf-8')
        return True
    except UnicodeDecodeError:
        return False


class EdgeGen:
    def __init__(self, r, emit, next_label):
        self.r = r
        self.emit = emit
        self.next_label = next_label
        self.a = {'QA': b'', 'QB': b''}
        self.u = {'QU': '', 'QW': ''}

    def text(self, most=5):
        return ''.join(self.r.choice(PIECES) for _ in range(self.r.randint(0, most)))

    def line(self, expr):
        self.emit("WriteLn('%d: ' + %s);" % (self.next_label(), expr))

    def show_a(self, name):
        # whole UTF-8 prints as text too, which a conversion to string then carries
        b = self.a[name]
        self.line('QBytes(%s)' % name + (" + ' ' + %s" % name if whole(b) and self.r.random() < 0.5 else ''))

    def show_u(self, name):
        self.line("IntToStr(Length(%s)) + ' ' + %s" % (name, name))

    # ---------------------------------------------------------------- byte strings
    def bytes_stmts(self):
        r = self.r
        for name in ('QA', 'QB'):
            t = self.text()
            self.emit('%s := %s;' % (name, pas(t)))
            self.a[name] = t.encode('utf-8')
        for name in ('QU', 'QW'):
            t = self.text()
            self.emit('%s := %s;' % (name, pas(t)))
            self.u[name] = t
        for _ in range(r.randint(4, 10)):
            a = r.choice(['QA', 'QB'])
            u = r.choice(['QU', 'QW'])
            other_a = 'QB' if a == 'QA' else 'QA'
            other_u = 'QW' if u == 'QU' else 'QU'
            la, lu = len(self.a[a]), len(self.u[u])
            pos = lambda n: r.randint(-1, n + 2)
            cnt = lambda n: r.randint(-1, n + 1)
            off = lambda n: r.randint(0, n + 2)   # fpc's offset is unsigned
            kind = r.choice(['copy', 'copy', 'pos', 'pos', 'posex', 'delete', 'insert', 'insert', 'setlength',
                             'index', 'store', 'convert', 'assign'])
            if kind == 'copy':
                i, n = pos(la), cnt(la)
                self.emit('%s := Copy(%s, %d, %d);' % (other_a, a, i, n))
                self.a[other_a] = m_copy(self.a[a], i, n)
                self.show_a(other_a)
                i, n = pos(lu), cnt(lu)
                self.emit('%s := Copy(%s, %d, %d);' % (other_u, u, i, n))
                self.u[other_u] = m_copy(self.u[u], i, n)
                self.show_u(other_u)
            elif kind == 'pos':
                # the string searched is a byte string: bytes when the other is one or an ASCII literal,
                # characters when it is a Unicode string
                lit = r.choice(['a', 'b', 'x', 'ab', ' ', 'y'])
                parts = ['IntToStr(Pos(%s, %s))' % (pas(lit), a), 'IntToStr(Pos(%s, %s))' % (other_a, a),
                         'IntToStr(Pos(%s, %s))' % (other_u, u)]
                if whole(self.a[a]):
                    parts.append('IntToStr(Pos(%s, %s))' % (u, a))
                if whole(self.a[other_a]):
                    parts.append('IntToStr(Pos(%s, %s))' % (other_a, u))
                self.line(" + ' ' + ".join(parts))
            elif kind == 'posex':
                lit = r.choice(['a', 'b', 'x', 'ab', ' '])
                self.line("IntToStr(PosEx(%s, %s, %d)) + ' ' + IntToStr(PosEx(%s, %s, %d)) + ' ' + "
                          "IntToStr(PosEx(%s, %s, %d))" % (other_a, a, off(la), pas(lit), a, off(la),
                                                           other_u, u, off(lu)))
            elif kind == 'delete':
                if r.random() < 0.5:
                    i, n = pos(la), cnt(la)
                    self.emit('Delete(%s, %d, %d);' % (a, i, n))
                    self.a[a] = m_delete(self.a[a], i, n)
                    self.show_a(a)
                else:
                    i, n = pos(lu), cnt(lu)
                    self.emit('Delete(%s, %d, %d);' % (u, i, n))
                    self.u[u] = m_delete(self.u[u], i, n)
                    self.show_u(u)
            elif kind == 'insert':
                if r.random() < 0.5:
                    # into a byte string at a byte position, from either type or an ASCII literal
                    src = r.choice([other_a, u, pas(r.choice(['-', 'ab', 'z']))])
                    i = pos(la)
                    val = self.a[other_a] if src == other_a else (
                        self.u[u].encode('utf-8') if src == u else src[1:-1].encode('utf-8'))
                    self.emit('Insert(%s, %s, %d);' % (src, a, i))
                    self.a[a] = m_insert(val, self.a[a], i)
                    self.show_a(a)
                else:
                    srcs = [other_u, pas(r.choice(['-', 'ab', 'z']))]
                    if whole(self.a[a]):
                        srcs.append(a)
                    src = r.choice(srcs)
                    i = pos(lu)
                    val = self.u[other_u] if src == other_u else (
                        self.a[a].decode('utf-8') if src == a else src[1:-1])
                    self.emit('Insert(%s, %s, %d);' % (src, u, i))
                    self.u[u] = m_insert(val, self.u[u], i)
                    self.show_u(u)
            elif kind == 'setlength':
                # shorter only: the bytes a longer string gets are undefined
                n = r.randint(0, la)
                self.emit('SetLength(%s, %d);' % (a, n))
                self.a[a] = self.a[a][:n]
                self.show_a(a)
            elif kind == 'index':
                if la:
                    i = r.randint(1, la)
                    self.line("IntToStr(Ord(%s[%d])) + ' ' + IntToStr(Length(%s)) + ' ' + IntToStr(Length(%s))"
                              % (a, i, a, u))
            elif kind == 'store':
                if la:
                    i = r.randint(1, la)
                    c = r.choice(['q', 'Z', '0'])
                    self.emit("%s[%d] := '%s';" % (a, i, c))
                    b = bytearray(self.a[a])
                    b[i - 1] = ord(c)
                    self.a[a] = bytes(b)
                    self.show_a(a)
            elif kind == 'convert':
                if whole(self.a[a]) and r.random() < 0.5:
                    self.emit('%s := %s;' % (u, a))
                    self.u[u] = self.a[a].decode('utf-8')
                    self.show_u(u)
                else:
                    self.emit('%s := %s;' % (a, u))
                    self.a[a] = self.u[u].encode('utf-8')
                    self.show_a(a)
            else:
                if r.random() < 0.5:
                    n, c = r.randint(0, 4), r.choice('abz')
                    self.emit("%s := StringOfChar('%s', %d);" % (a, c, n))
                    self.a[a] = c.encode('ascii') * n
                else:
                    t = self.text()
                    self.emit('%s := %s;' % (a, pas(t)))
                    self.a[a] = t.encode('utf-8')
                self.show_a(a)

    # ---------------------------------------------------------------- Variants
    SOURCES = [
        ('12', 'Integer'), ('-7', 'Integer'), ('0', 'Integer'), ('QI', 'Int64'),
        ('2.5', 'Double'), ('-0.25', 'Double'), ('3.5', 'Double'), ('0.0', 'Double'), ('1e20', 'Double'),
        ('True', 'Boolean'), ('False', 'Boolean'), ('QC', 'Currency'),
        ("'12'", 'text'), ("'-0.25'", 'text'), ("'True'", 'text'), ("'false'", 'text'), ("'TRUE'", 'text'),
        ("'abc'", 'text'), ("''", 'text'), ("' 7'", 'text'), ("'2.5'", 'text'), ("'1e3'", 'text'),
        ("'0'", 'text'), ("'-3'", 'text'),
    ]
    TARGETS = [
        ('QN := QV; QT := IntToStr(QN);', 'Integer'),
        ('QI := QV; QT := IntToStr(QI);', 'Int64'),
        ('QD := QV; QT := FloatToStr(QD);', 'Double'),
        ('QO := QV; QT := BoolToStr(QO, True);', 'Boolean'),
        ('QT := QV;', 'string'),
        ('QC := QV; QT := FloatToStr(QC);', 'Currency'),
        ("QT := BoolToStr(QV = 1, True) + BoolToStr(QV = -1, True);", 'compare'),
        ("if QV then QT := 'if' else QT := 'else';", 'condition'),
    ]

    def variant_stmts(self):
        r = self.r
        for _ in range(r.randint(2, 4)):
            src, kind = r.choice(self.SOURCES)
            if src == 'QI':
                self.emit('QI := %d;' % r.choice([5000000000, -3000000000, 2147483648]))
            elif src == 'QC':
                self.emit('QC := %s;' % r.choice(['2.5', '-1.25', '7', '0.0001']))
            self.emit('QV := %s;' % src)
            for code, _ in r.sample(self.TARGETS, r.randint(3, len(self.TARGETS))):
                lab = self.next_label()
                self.emit('try')
                self.emit('  %s' % code)
                self.emit("  WriteLn('%d: ' + QT);" % lab)
                self.emit('except')
                self.emit("  WriteLn('%d: E');" % lab)
                self.emit('end;')

    # ---------------------------------------------------------------- string lists
    LIST_PIECES = ['a', 'b c', ' ', '  ', ',', ';', '"', '"x y"', "'q'", 'z', ' d ', '""', ',,', '"a""b"']

    def list_stmts(self):
        r = self.r
        self.emit('QL := TStringList.Create;')
        self.emit('try')
        for _ in range(r.randint(2, 5)):
            strict = r.random() < 0.5
            delim = r.choice([',', ';'])
            quote = r.choice(['"', "'"])
            comma = r.random() < 0.5
            text = ''.join(r.choice(self.LIST_PIECES) for _ in range(r.randint(0, 5)))
            used = ',' if comma else delim
            if not strict and text.rstrip(' ') != text and text.rstrip(' ').endswith(used):
                text += 'e'   # Delphi and fpc disagree on a delimiter followed by blanks only
            self.emit('  QL.StrictDelimiter := %s; QL.Delimiter := %s; QL.QuoteChar := %s;'
                      % ('True' if strict else 'False', pas(delim), pas(quote)))
            self.emit('  QL.%s := %s;' % ('CommaText' if comma else 'DelimitedText', pas(text)))
            self.line("QItems(QL) + ' ' + QL.CommaText + ' ' + QL.DelimitedText")
        self.emit('finally')
        self.emit('  QL.Free;')
        self.emit('end;')

    # ---------------------------------------------------------------- reals at the edges
    TEXTS = ['1e308', '1.7976931348623157e308', '1.7976931348623159e308', '-1.7976931348623159e308',
             '2.2250738585072014e-308', '4.9e-324', '1e-320', '1e400', '-1e400', '3.4e38', '3.5e38', '1e39',
             '1e-46', '1.5e-45', '9007199254740993', '9007199254740992', '9007199254740991', '1e300', '-2e300']

    def real_stmts(self):
        r = self.r
        for _ in range(r.randint(2, 5)):
            text = r.choice(self.TEXTS)
            kind = r.choice(['double', 'single', 'extended', 'arith', 'arith', 'int53', 'trunc'])
            if kind == 'double':
                code, named = "QD := StrToFloat('%s'); QT := FloatToStr(QD);" % text, True
            elif kind == 'single':
                code, named = "QS := StrToFloat('%s'); QT := FloatToStr(Double(QS));" % text, True
            elif kind == 'extended':
                code, named = ("QE := StrToFloat('%s'); QT := FloatToStr(QE); QD := QE; QT := QT + ' ' + "
                               "FloatToStr(QD);" % text), True
            elif kind == 'arith':
                op = r.choice(['QD * QD', 'QD + QD', 'QD * 10', 'QD / 0.5', 'QD / 1e10', 'QD - QD * 2', 'QD * 0.5'])
                # into a Double: fpc computes Doubles in Double, Delphi's code (and the engine) in Extended, so
                # only the store shows the overflow alike
                code = "QD := StrToFloat('%s'); QD := %s; QT := FloatToStr(QD);" % (text, op)
                named = False
            elif kind == 'int53':
                v = r.choice([2 ** 53 - 1, 2 ** 53, 2 ** 53 + 1, 2 ** 53 + 3, -(2 ** 53) - 1, 2 ** 62 + 1])
                code = ('QI := %d; QD := QI; QE := QI; QT := IntToStr(Trunc(QD)) + \' \' + IntToStr(Trunc(QE)) + '
                        '\' \' + IntToStr(Trunc(QD + 1));' % v)
                named = False
            else:
                code = ("QD := StrToFloat('%s'); QT := FloatToStr(QD) + ' ' + IntToStr(Trunc(QD)) + ' ' + "
                        "IntToStr(Round(QD));" % text)
                named = False
            lab = self.next_label()
            self.emit('try')
            self.emit('  %s' % code)
            self.emit("  WriteLn('%d: ' + QT);" % lab)
            self.emit('except')
            if named:
                self.emit("  on E: Exception do WriteLn('%d: ' + E.ClassName);" % lab)
            else:
                self.emit("  WriteLn('%d: E');" % lab)
            self.emit('end;')

    def stmts(self):
        kinds = [self.bytes_stmts, self.variant_stmts, self.list_stmts, self.real_stmts]
        self.r.shuffle(kinds)
        for k in kinds:
            k()

"""The character-reference decoder modelled from its description: only the 252 named references of HTML 4.01
(case-sensitive), decimal and hexadecimal references, a ";" at most twelve UTF-16 units after the "&", and
every reference that does not read left as it stands. Python's html.unescape follows HTML5 (more names,
references without ";", numbers remapped), so it serves only as a second reference on the inputs where both
rules agree: a known HTML 4.01 name, or a decimal or lower-case hexadecimal number of a plain character,
always closed by ";"."""

import html
import html.entities
import random
import re

NAMES = dict(html.entities.name2codepoint)
assert len(NAMES) == 252 and NAMES["nbsp"] == 0xA0 and NAMES["euro"] == 0x20AC


def entity_to_units(text):
    """The UTF-16 units of a text, as the decoder walks them."""
    raw = text.encode("utf-16-le", "surrogatepass")
    return [int.from_bytes(raw[i:i + 2], "little") for i in range(0, len(raw), 2)]


def entity_read_int32(s):
    """The platform's 32-bit integer reader on the units between "&#" and ";": optional sign, decimal digits,
    or hexadecimal digits after "$", "0x", "0X", "x" or "X". None when it does not read. Like the platform's
    reader it passes over blanks before the number (the description names only sign and digits)."""
    m = re.fullmatch(r" *([+-]?)(?:(\$|0[xX]|[xX])([0-9A-Fa-f]+)|([0-9]+))", s)
    if not m:
        return None
    sign = -1 if m.group(1) == "-" else 1
    if m.group(3) is not None:
        v = int(m.group(3), 16)
        if v > 0xFFFFFFFF:
            return None
        if v >= 0x80000000:  # a full 32-bit pattern reads as a negative number
            v -= 0x100000000
        return sign * v
    v = sign * int(m.group(4))
    if not -0x80000000 <= v <= 0x7FFFFFFF:
        return None
    return v


def entity_read_hex(s):
    """Hexadecimal digits only; a number beyond 32 bits does not read (the description does not say, the
    program reads into 32 bits)."""
    if not s or not re.fullmatch(r"[0-9A-Fa-f]+", s):
        return None
    v = int(s, 16)
    return v if v <= 0xFFFFFFFF else None


def entity_decode_units(units):
    """The decoder on UTF-16 units; returns the output units, each with a flag that marks it as the
    implementer's: a unit written for a number that is negative, lies in the surrogate range or lies beyond
    U+10FFFF, whose UTF-8 form the description leaves open."""
    out = []
    n = len(units)
    p = 0
    while p < n:
        if units[p] != 0x26:
            out.append((units[p], False))
            p += 1
            continue
        q = None
        for k in range(p, min(p + 12, n - 1) + 1):
            if units[k] == 0x3B:
                q = k
                break
        if q is None:
            out.append((0x26, False))
            p += 1
            continue
        inner = units[p + 1:q]
        try:
            inner_text = "".join(chr(u) for u in inner)
        except ValueError:
            inner_text = None
        c = None
        if inner_text is not None:
            if len(inner) >= 2 and inner[0] == 0x23 and inner[1] == 0x78:
                c = entity_read_hex(inner_text[2:])
            elif len(inner) >= 1 and inner[0] == 0x23:
                c = entity_read_int32(inner_text[1:])
            else:
                c = NAMES.get(inner_text)
        if c is None:
            out.append((0x26, False))
            p += 1
            continue
        free = c < 0 or 0xD800 <= c <= 0xDFFF or c > 0x10FFFF
        if c >= 0x10000:
            out.append(((0xD800 + ((c - 0x10000) >> 10)) & 0xFFFF, free))
            out.append(((0xDC00 + (c & 0x3FF)) & 0xFFFF, free))
        else:
            out.append((c & 0xFFFF, free))
        p = q + 1
    return out


def entity_expectation(text):
    """The decoded text as a compiled bytes pattern: the decoder's units where they form valid UTF-16 are
    matched exactly; a run of units that do not (a lone surrogate, a pair built from a number beyond U+10FFFF)
    is the implementer's to encode, so it matches any bytes. Also returns the exact bytes when all is valid."""
    decoded = entity_decode_units(entity_to_units(text))
    units = [u for u, _ in decoded]
    parts = []  # texts, None for a run that is the implementer's
    i = 0
    free = False
    cur = []
    while i < len(units):
        u = units[i]
        if (not decoded[i][1] and 0xD800 <= u <= 0xDBFF and i + 1 < len(units) and not decoded[i + 1][1]
                and 0xDC00 <= units[i + 1] <= 0xDFFF):
            cur.append(chr(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00)))
            i += 2
            continue
        if decoded[i][1] or 0xD800 <= u <= 0xDFFF:
            if cur:
                parts.append(("".join(cur)))
                cur = []
            parts.append(None)
            free = True
            i += 1
            continue
        cur.append(chr(u))
        i += 1
    if cur:
        parts.append("".join(cur))
    if not free:
        exact = "".join(parts).encode("utf-8")
        return exact, None
    pat = b""
    last_free = False
    for part in parts:
        if part is None:
            if not last_free:
                pat += b".*?"
            last_free = True
        else:
            pat += re.escape(part.encode("utf-8"))
            last_free = False
    return None, re.compile(pat, re.DOTALL)


def entity_html5_agrees(text):
    """Whether every "&" of the text starts a reference on which HTML 4.01's rules and HTML5's give the same
    character, so html.unescape may be compared too."""
    for m in re.finditer("&", text):
        rest = text[m.start():]
        r = re.match(r"&(?:([A-Za-z][A-Za-z0-9]*)|#([0-9]{1,7})|#x([0-9a-f]{1,6}));", rest)
        if not r:
            return False
        if r.group(1) is not None:
            if r.group(1) not in NAMES or html.entities.html5.get(r.group(1) + ";") != chr(NAMES[r.group(1)]):
                return False  # HTML5 moved a few, such as lang and rang
        else:
            v = int(r.group(2)) if r.group(2) is not None else int(r.group(3), 16)
            if (v == 0 or 0x80 <= v <= 0x9F or 0xD800 <= v <= 0xDFFF or v > 0x10FFFF or v < 0x20
                    or v in html._invalid_codepoints):
                return False
            if len(r.group(0)) > 13:  # out of the decoder's reach
                return False
    return True


# ---- generation -----------------------------------------------------------------------------------------

_HTML5_ONLY = [n.rstrip(";") for n in html.entities.html5 if n.endswith(";") and n.rstrip(";") not in NAMES]


def entity_random_ref(rng):
    k = rng.randrange(22)
    name = rng.choice(sorted(NAMES))
    if k == 0:
        return "&" + name + ";"
    if k == 1:
        return "&" + name  # no semicolon
    if k == 2:
        return "&" + (name.upper() if rng.random() < 0.5 else name.capitalize()) + ";"
    if k == 3:
        return "&" + rng.choice(_HTML5_ONLY) + ";"
    if k == 4:
        return "&#" + str(rng.choice([65, 0, 9, 38, 60, 160, 255, 0x20AC, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF,
                                      0x110000, 0xD800, 0xDFFF, 0xDBFF, 2147483647, 2147483648, 4294967295,
                                      99999999999, rng.randrange(1, 0x110000)])) + ";"
    if k == 5:
        return "&#x" + format(rng.choice([0x41, 0x26, 0xA0, 0x10000, 0x1F600, 0xD83D, 0xDE00, 0x10FFFF, 0x110000,
                                          0xFFFFFFFF, 0x7FFFFFFF, rng.randrange(1, 0x110000)]),
                              rng.choice(["x", "X"])) + ";"
    if k == 6:
        return "&#X" + format(rng.randrange(1, 0x3000), "x") + ";"
    if k == 7:
        return "&#" + rng.choice(["-1", "+65", "-65536", "$41", "0x41", "0X41", "x41", "X41", "$FFFFFFFF", "-$10",
                                  " 65", "65 ", "6a5", "", "x", "0x", "-", "+", "00065", "0000000065"]) + ";"
    if k == 8:
        return "&#x" + rng.choice(["", "g", "-41", "+41", "$41", "0x41", " 41", "41 ", "000000041", "0000000041",
                                   "fffffffff", "100000000"]) + ";"
    if k == 9:
        return "&" + rng.choice(["", "#", "#x", "amp;", "&", "amp&lt", "lt &gt"]) + ";"
    if k == 10:
        return "&amp;" + rng.choice(["lt;", "amp;", "#65;", "#x41;"])  # double-escaped
    if k == 11:  # long names around the reach of the ";"
        n = rng.randrange(9, 14)
        return "&" + "".join(rng.choice("abcdefgh") for _ in range(n)) + ";"
    if k == 12:
        return "&" + "".join(rng.choice("#x0123456789") for _ in range(rng.randrange(8, 13))) + ";"
    if k == 13:
        return "&" + rng.choice(["\U0001F600", "é", "€"]) * rng.randrange(1, 7) + ";"
    if k == 14:
        return "&"
    return ""


def entity_random_text(rng):
    pieces = []
    for _ in range(rng.randrange(0, 9)):
        r = rng.random()
        if r < 0.45:
            pieces.append(entity_random_ref(rng))
        elif r < 0.7:
            pieces.append("".join(rng.choice("ab ;#&x1<>\"'") for _ in range(rng.randrange(1, 6))))
        elif r < 0.85:
            pieces.append(rng.choice(["é", "€", "\U0001F600", "Ж", "\u00a0", "\n", "\r\n", "\t"]))
        else:
            pieces.append(" " * rng.randrange(0, 13) + ";")
    return "".join(pieces)


ENTITY_FIXED = [
    "&amp;lt;", "&AMP;", "&amp;", "&abcdefghijk;", "&thetasym;x", "&abcdefghijkl;", "&#65;", "&#x41;", "&#X41;",
    "&#x10000;", "&#x1F600;", "a&", "a & b", "&;", "&#;", "&#x;", "&Alpha;&alpha;", "&ALPHA;", "&nbsp;&euro;",
    "&#128512;", "&#xD83D;&#xDE00;", "&#55357;&#56832;", "&#x110000;", "&#-1;", "&#0;", "&lt&gt;",
    "\U0001F600&" + "\U0001F600" * 5 + ";", "&" + "\U0001F600" * 5 + ";",
    "&apos;", "&hellip;&zwj;&lrm;&thinsp;&oline;&weierp;&image;&real;&alefsym;&loz;&spades;&clubs;&hearts;&diams;",
]


def entity_cases(seed, count):
    rng = random.Random(seed)
    cases = list(ENTITY_FIXED)
    # every name of the table once, as written and in capitals
    cases += ["x&%s;&%s;y" % (n, n.upper()) for n in sorted(NAMES)]
    while len(cases) < count:
        cases.append(entity_random_text(rng))
    return cases


def entity_check(text, got):
    """None when the program's bytes agree with the model (and with html.unescape where that applies), else the
    difference as a text."""
    exact, pat = entity_expectation(text)
    if exact is not None:
        if got != exact:
            return "model %r, program %r" % (exact, got)
    elif not pat.fullmatch(got):
        return "model pattern %r, program %r" % (pat.pattern, got)
    if entity_html5_agrees(text):
        ref = html.unescape(text).encode("utf-8")
        if ref != got:
            return "html.unescape %r, program %r" % (ref, got)
    return None

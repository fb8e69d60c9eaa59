#!/usr/bin/env python3
"""An independent model of the coordinate text routines (parsing typed positions, the display form, the degree
and minute helpers, the range wraps), a generator of inputs and a comparison with what the program answers.

The model reckons in the program's 80-bit extended type: every arithmetic step is rounded to a 64-bit mantissa
(exact fractions otherwise), so the rounding of minutes, the 400 that marks an unreadable part and the range
bounds come out as they do in the program.

  coordoracle.py driver PROGRAM [--seed N] [--count N]   run coord_oracle_driver (every routine) on the cases
  coordoracle.py script HARLIX [--seed N] [--count N]    run the real program with a start-up script
                                                         (ParseWgsStr and FormatCoordNum as scripts see them)
  coordoracle.py show TEXT...                            what the model answers for ParseWgsStr on each text
"""

import argparse
import decimal
import math
import os
import random
import subprocess
import sys
import tempfile
from fractions import Fraction as F

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from harlixrun import script_answers  # noqa: E402

DEG = "\u00b0"
if hasattr(sys, "set_int_max_str_digits"):
    sys.set_int_max_str_digits(0)


# ---------------------------------------------------------------------------------------------------------------
# Extended arithmetic


def ext(q):
    """q rounded to the nearest value with a 64-bit mantissa, ties to even (no overflow or subnormals here)."""
    q = F(q)
    if q == 0:
        return F(0)
    sign = -1 if q < 0 else 1
    n, d = abs(q.numerator), q.denominator
    e = n.bit_length() - d.bit_length() - 64
    while True:
        num, den = (n, d << e) if e >= 0 else (n << -e, d)
        m, r = divmod(num, den)
        if m >= 1 << 64:
            e += 1
        elif m < 1 << 63:
            e -= 1
        else:
            break
    if 2 * r > den or (2 * r == den and m & 1):
        m += 1
    return sign * F(m) * (F(2) ** e)


def round_half_even(q):
    fl = math.floor(q)
    diff = q - fl
    if diff > F(1, 2) or (diff == F(1, 2) and fl % 2 == 1):
        return fl + 1
    return fl


def trunc(q):
    return math.floor(q) if q >= 0 else math.ceil(q)


def ext_hex(q):
    """q as a C hexadecimal floating literal that strtold reads exactly."""
    q = F(q)
    if q == 0:
        return "0x0p+0"
    sign = "-" if q < 0 else ""
    a = abs(q)
    assert a.denominator & (a.denominator - 1) == 0, q
    e = 0
    while a.denominator != 1:
        a *= 2
        e -= 1
    return "%s0x%xp%+d" % (sign, a.numerator, e)


def parse_hex(text):
    """A hexadecimal floating text as printed by %La (or inf/nan, which answer None)."""
    t = text.strip()
    if "n" in t.lower().replace("0x", ""):
        return None
    sign = -1 if t.startswith("-") else 1
    t = t.lstrip("+-")
    assert t[:2].lower() == "0x", text
    mant, _, exp = t[2:].lower().partition("p")
    whole, _, frac = mant.partition(".")
    value = F(int(whole or "0", 16)) + (F(int(frac, 16), 16 ** len(frac)) if frac else 0)
    return sign * value * F(2) ** int(exp or "0")


# ---------------------------------------------------------------------------------------------------------------
# The model

DIGITS = "0123456789"


def read_part(part):
    """The platform reader on a part made of digits and points: None when it does not convert."""
    whole, _, frac = part.partition(".")
    if "." in frac or not (whole + frac):
        return None
    if len(whole.lstrip("0")) > 4933:
        return None  # beyond the extended range: the reader fails
    value = ext(F(int(whole or "0")) + (F(int(frac), 10 ** len(frac)) if frac else 0))
    # The conversion's default marks a failure, so a part reading exactly 400 fails too.
    return None if value == 400 else value


def parse_coord(text):
    """ParseCoordStr: (ok, value); value is None where the model leaves it unspecified (a part failed)."""
    value, factor, negative, part = F(0), F(1), False, ""
    for c in text:
        if c == " " and part not in ("", "-"):
            num = read_part(part)
            if num is None:
                return False, None
            value = ext(value + ext(factor * num))
            part = ""
            factor = ext(factor / 60)
        if part == "" and c in "-SW":
            negative = True
        if c == "." or c in DIGITS:
            part += c
    num = read_part(part)
    if num is None:
        return False, None
    value = ext(value + ext(factor * num))
    if negative:
        value = -value
    return -180 <= value <= 180, value


def split_wgs(text):
    """The walk of ParseWgsStr: the two coordinate texts, trimmed."""
    cur, first = "", None
    dot = letter = False
    prev = " "
    for ch in text:
        c = ch
        if "a" <= c <= "z":
            c = c.upper()
        if c not in ",-.0123456789ENSW":
            c = " "
        if c == ",":
            c = " " if dot else "."
        if not letter and c in "ENSW":
            cur = c + cur
            letter = True
            continue
        if not dot and c == " " and prev == " ":
            continue
        if dot and prev == " " and c != " ":
            if first is not None:
                break
            first, cur = cur, ""
            dot = letter = False
        if c == ".":
            dot = True
        cur += c
        prev = c
    return (first or "").strip(" "), cur.strip(" ")


def parse_wgs(text):
    """ParseWgsStr: (ok, lat, lon); an output is None where the model leaves it unspecified."""
    if "???" in text:
        return True, F(0), F(0)
    first, second = split_wgs(text)
    if not first or not second:
        return False, F(0), F(0)
    ok, lat = parse_coord(first)
    if not ok:
        return False, lat, F(0)
    ok, lon = parse_coord(second)
    return ok, lat, lon


def deg_round(x):
    return ext(F(round_half_even(ext(x * 60000)), 60000))


def deg_to_min(x):
    r = deg_round(x)
    d = trunc(r)
    return d, ext(abs(r - d) * 60)


def min_to_deg(d, m):
    v = ext(ext(abs(m) / 60) + abs(d))
    return -v if d < 0 or m < 0 else v


def _minutes_text(m):
    # FormatFloat's 0.000: the exact value rounded half away from zero to three decimals.
    n = math.floor(m * 1000 + F(1, 2))
    return "%d.%03d" % (n // 1000, n % 1000)


def format_num(lat, lon):
    if lat == 0 and lon == 0:
        return "???"
    d, m = deg_to_min(abs(lat))
    e, n = deg_to_min(abs(lon))
    return "%s%02d%s%s' %s%03d%s%s'" % ("N" if lat >= 0 else "S", d, DEG, _minutes_text(m),
                                        "E" if lon >= 0 else "W", e, DEG, _minutes_text(n))


def _fmod(a, b):
    return ext(a - ext(math.floor(ext(a / b)) * b))


def valid_lat(x):
    return ext(_fmod(ext(_fmod(ext(x + 180), 180) + 90), 180) - 90)


def valid_lon(x):
    return ext(_fmod(ext(_fmod(ext(x + 360), 360) + 180), 360) - 180)


def read_float(text):
    """The platform reader for FormatCoord's texts (the generator gives it only clear cases)."""
    t = text
    sign = 1
    if t and t[0] in "+-":
        sign = -1 if t[0] == "-" else 1
        t = t[1:]
    mant, _, exp = t.lower().partition("e")
    if "e" in t.lower() and not exp.lstrip("+-").isdigit():
        return None
    whole, _, frac = mant.partition(".")
    if not (whole + frac) or not all(c in DIGITS for c in whole + frac):
        return None
    value = F(int(whole or "0")) + (F(int(frac), 10 ** len(frac)) if frac else 0)
    if exp:
        value *= F(10) ** int(exp)
    return ext(sign * value)


def format_texts(a, b):
    x, y = read_float(a), read_float(b)
    return format_num(x if x is not None else F(0), y if y is not None else F(0))


# ---------------------------------------------------------------------------------------------------------------
# Inputs

DEG_SIGNS = [DEG, " ", DEG + " ", "\u00ba", "", " " + DEG, "d"]
MIN_SIGNS = ["'", "\u00b4", "\u2019", "\u2032", "", " ", "' "]
SEC_SIGNS = ['"', "\u2033", "''", "", " "]
SEPARATORS = [" ", ", ", ",", "  ", "\t", " / ", "; ", " , ", ",  "]
GARBAGE = "0123456789.,- NESWnesw" + DEG + "'\"?+eEx:;/\t\u00e9\u2033abcZ\x00\r\n\u00a0"


def _decimals(value, places, comma):
    text = "%.*f" % (places, value)
    return text.replace(".", ",") if comma else text


def _coordinate(rnd, is_lat, comma):
    """One coordinate text in a random form, and its hemisphere letters (for negatives)."""
    limit = 90 if is_lat else 180
    deg = rnd.choice([0, 1, limit - 1, limit, limit + 1, rnd.randint(0, limit), rnd.randint(0, limit),
                      rnd.randint(0, 9)])
    form = rnd.choice(["dec", "dm", "dm", "dms"])
    if form == "dec":
        body = _decimals(deg + rnd.random(), rnd.randint(0, 8), comma)
    elif form == "dm":
        minutes = rnd.choice([rnd.uniform(0, 60), 59.9999, 0, 30])
        body = str(deg) + rnd.choice(DEG_SIGNS) + _decimals(minutes, rnd.choice([0, 1, 3, 3, 4]), comma)
        body += rnd.choice(MIN_SIGNS)
    else:
        body = (str(deg) + rnd.choice(DEG_SIGNS) + str(rnd.randint(0, 59)) + rnd.choice(MIN_SIGNS) +
                _decimals(rnd.uniform(0, 60), rnd.choice([0, 1, 2]), comma) + rnd.choice(SEC_SIGNS))
    if rnd.random() < 0.3:
        body = "0" * rnd.randint(1, 2) + body
    pos, neg = ("N", "S") if is_lat else ("E", "W")
    letter = rnd.choice([pos, neg])
    how = rnd.choice(["none", "sign", "before", "before_space", "after", "after_space", "lower"])
    if how == "sign":
        return rnd.choice(["-", "- ", "+"]) + body
    if how == "before":
        return letter + body
    if how == "before_space":
        return letter + " " + body
    if how == "after":
        return body + letter
    if how == "after_space":
        return body + " " + letter
    if how == "lower":
        return rnd.choice([letter.lower() + body, body + letter.lower()])
    return body


def wgs_texts(rnd, count):
    texts = [
        "N50" + DEG + "12.345' E014" + DEG + "23.456'", "50.12345 14.6789", "50.12345,14.6789",
        "50,12345 14,6789", "50.12345, 14.6789", "S 12" + DEG + " 34.567 W 045" + DEG + " 12.345", "12.5S 45.5W",
        "-12.5 -45.5", "50" + DEG + "12'20.7\"N 14" + DEG + "23'27.4\"E", "n50 12.345 e14 23.456", "50 30 14 30",
        "50.5", "", " ", "???", "x???y", "N??? E???", "95.0 10.0", "180.0 180.0", "180.0000001 0.5", "0.5 -180.0001",
        "400 5.5", "400.0 5.5", "5.5 400", "5.5 0400.000", "399.9999 1.0", "50.1 W14.2", "50.1 N 14.2 E",
        "N50.1 E14.2 W", "50.1 14.2 -", "50.1 14.2-", "-0.0 -0.0", "0.0 0.0", ". .", "1. 2.", ".5 .5",
        "1.2.3 4.5", "50.1 4.5.6", "5,5,5 6,6", "50.1\t14.2", "50\t30.5 14 15.5", "N 50 30.5, E 14 15.5",
        "50.1  14.2  99.9", "S0.0001 W0.0001", "50.1 S 14.2", "50.5-14.5", "50.5 - 14.5",
        "N 47" + DEG + " 59.999 E 007" + DEG + " 59.9999", "E8.5 N50.5", "W8.5 S50.5", "sw 1.5 2.5",
        "50.5\x0014.5", "50\x00.5 14.5", "50.5\r\n14.5", "0" * 300 + "50.5 14.5", "50." + "9" * 60 + " 14.5",
        "1" * 30 + ".5 1.5", "5" * 5000 + ".5 1.5", "1.5 " + "7" * 5000 + ".5", "50.5 14.5" + " " * 1000 + "x",
        "\u00a050.5\u00a014.5", "\uff15\uff10.5 14.5", "\u0665\u0660.5 14.5", "N50.5 E14.5\udc80",
    ]
    while len(texts) < count:
        kind = rnd.random()
        if kind < 0.6:
            comma = rnd.random() < 0.2
            sep = rnd.choice(SEPARATORS)
            if comma and "," in sep and rnd.random() < 0.5:
                sep = " "
            text = _coordinate(rnd, True, comma) + sep + _coordinate(rnd, False, comma)
            text = " " * rnd.choice([0, 0, 1, 3]) + text + " " * rnd.choice([0, 0, 1])
        elif kind < 0.8:
            text = "".join(rnd.choice(GARBAGE) for _ in range(rnd.randint(0, 20)))
        else:
            text = texts[rnd.randrange(len(texts))]
            for _ in range(rnd.randint(1, 3)):
                i = rnd.randint(0, len(text))
                op = rnd.random()
                if op < 0.4:
                    text = text[:i] + rnd.choice(GARBAGE) + text[i:]
                elif op < 0.7:
                    text = text[:i] + text[i + 1:]
                else:
                    text = text[:i] + rnd.choice(GARBAGE) + text[i + 1:]
        texts.append(text)
    return texts


def coord_texts(rnd, count):
    texts = ["50 12.345", "50 12 20.7", "S12 34.567", "W 045 12.345", "-12.5", "12.5-", "N50.5", "E14 23.456",
             "180", "180.0000000000000000001", "179 60", "-180", "181", "-180.5", "400", "400.0", "0400",
             "399.99999999999999999999", "400.00000000000000000001", "", " ", "-", ".", "50 ", " 50", "50  30",
             "50 - 30", "50.5.5", "5.", ".5", "50\t30", "50,5", "s12.5", "w12.5", "12 S 30", "0 -0 30",
             "1 2 3 4 5", "12 ABC 34", "12" + DEG + "34'", "-0", "SW 1", "1e5", "90 59.9999999"]
    alphabet = "0123456789. -SWNE,\t'x"
    while len(texts) < count:
        if rnd.random() < 0.5:
            parts = [str(rnd.randint(0, 200))] + ["%.*f" % (rnd.randint(0, 4), rnd.uniform(0, 70))
                                                 for _ in range(rnd.randint(0, 3))]
            text = rnd.choice(["", "-", "S", "W", "N", "E", "- "]) + rnd.choice([" ", "  "]).join(parts)
            text += rnd.choice(["", "", "S", "W", " S", "-"])
        else:
            text = "".join(rnd.choice(alphabet) for _ in range(rnd.randint(0, 14)))
        texts.append(text)
    return texts


def _double_near(q):
    return F(float(q))


def degree_values(rnd, count):
    """Extended values in degrees, random and at the edges of rounding and of the ranges."""
    vals = [F(0), F(1), F(90), F(180), F(-90), F(-180), F(91), F(181), F(-91), F(-181), F(360), F(-360),
            F(270), F(-270), F(45), F(1, 64), F(3, 64), F(-3, 64), F(5625, 120000), F(1875 * 5, 120000),
            F(509999999, 10000000), F(-509999999, 10000000)]
    for d in (0, 14, 50, 89, 179):
        # Minutes that round up to 60 (or stay just below), ties of the thousandth of a minute, and the doubles
        # next to a tie.
        for m in (F(599995, 10000), F(599994, 10000), F(5999949, 100000), F(599996, 10000), F(12345, 1000),
                  F(12345, 1000) + F(1, 2000)):
            v = d + m / 60
            vals += [ext(v), _double_near(v), -ext(v)]
    while len(vals) < count:
        r = rnd.random()
        if r < 0.4:
            v = F(rnd.uniform(-200, 200))
        elif r < 0.6:
            k = rnd.randint(-200 * 60000, 200 * 60000)
            v = F(2 * k + 1, 120000)
            v = rnd.choice([ext(v), _double_near(v), ext(v + F(rnd.choice([-1, 1]), 10 ** 15))])
        elif r < 0.75:
            # Odd multiples of a power of two: exact ties of DegRound.
            k = rnd.randint(-1000, 1000) * 2 + 1
            v = F(k * 1875, 120000)
        elif r < 0.9:
            v = F(rnd.choice([-1, 1]) * rnd.choice([90, 180, 360, 0]))
            v += F(rnd.choice([-1, 1]), rnd.choice([10, 10 ** 6, 10 ** 12, 2 ** 60]))
            v = ext(v)
        elif r < 0.95:
            v = ext(F(rnd.uniform(-1, 1)) / rnd.choice([1, 60, 60000, 10 ** 9]))
        else:
            # Far outside the ranges, while the whole degrees still fit an int.
            v = ext(F(rnd.uniform(-1, 1)) * rnd.choice([10 ** 3, 10 ** 6, 2 * 10 ** 9]))
        vals.append(v)
    return [ext(v) for v in vals]


def float_texts(rnd, count):
    texts = ["50.5", "14.25", "0", "0.0", "-0", "abc", "", "1,5", "1.5e1", "-33.5", "-70.25", "12a", "+8.25",
             ".5", "5."]
    while len(texts) < count:
        texts.append("%.*f" % (rnd.randint(0, 7), rnd.uniform(-181, 181)))
    return texts


# ---------------------------------------------------------------------------------------------------------------
# Comparison


def close(a, b, rel=F(1, 2 ** 61)):
    """Equal within a few units of the extended type's last place."""
    if a is None or b is None:
        return a is b
    return abs(a - b) <= rel * max(abs(a), abs(b), F(1, 2 ** 20))


def close_on_circle(a, b, period):
    if b is None:
        return False
    d = (a - b) % period
    return min(d, period - d) <= F(1, 2 ** 50)


def show_num(q):
    if q is None:
        return "None"
    with decimal.localcontext() as ctx:
        ctx.prec = 22
        return str(decimal.Decimal(q.numerator) / q.denominator)


class Report:
    def __init__(self):
        self.count = 0
        self.diffs = []

    def check(self, ok, what):
        self.count += 1
        if not ok:
            self.diffs.append(what)


def compare_wgs(rep, text, got_ok, got_lat, got_lon, rel):
    ok, lat, lon = parse_wgs(text)
    same = got_ok == ok
    if same and ok:
        same = close(lat, got_lat, rel) and close(lon, got_lon, rel)
    elif same and "???" not in text:
        # A failed parse leaves its outputs unspecified, except that a value out of range is kept.
        first, second = split_wgs(text)
        ok1, v1 = parse_coord(first) if first and second else (True, None)
        if not ok1 and v1 is not None:
            same = close(v1, got_lat, rel)
        elif ok1 and v1 is not None:
            ok2, v2 = parse_coord(second)
            if not ok2 and v2 is not None:
                same = close(v2, got_lon, rel)
    rep.check(same, "ParseWgsStr(%r): model %s %s %s, program %s %s %s" % (
        text, ok, show_num(lat), show_num(lon), got_ok, show_num(got_lat), show_num(got_lon)))


def run_driver(program, seed, count):
    rnd = random.Random(seed)
    cases = []  # (line for the driver, checker(answer fields))
    rep = Report()

    def hexs(text):
        return text.encode("utf-8", "surrogateescape").hex() or "-"

    for text in wgs_texts(rnd, count):
        cases.append(("wgs\t" + hexs(text), lambda a, t=text: compare_wgs(
            rep, t, a[0] == "1", parse_hex(a[1]), parse_hex(a[2]), F(1, 2 ** 61))))
    for text in coord_texts(rnd, count // 2):
        def check_coord(a, t=text):
            ok, v = parse_coord(t)
            got_ok, got = a[0] == "1", parse_hex(a[1])
            same = got_ok == ok and (v is None or close(v, got))
            rep.check(same, "ParseCoordStr(%r): model %s %s, program %s %s" % (t, ok, show_num(v), got_ok,
                                                                              show_num(got)))
        cases.append(("coord\t" + hexs(text), check_coord))
    vals = degree_values(rnd, count)
    for i, x in enumerate(vals):
        y = vals[(i * 7 + 3) % len(vals)] if i % 5 else F(0)
        if i % 11 == 0:
            x, y = F(0), x
        def check_fmt(a, x=x, y=y):
            want = format_num(x, y)
            got = bytes.fromhex(a[0]).decode("utf-8", "replace") if a[0] != "-" else ""
            rep.check(want == got, "FormatCoordNum(%s, %s): model %r, program %r" % (show_num(x), show_num(y),
                                                                                      want, got))
        cases.append(("fmtnum\t%s\t%s" % (ext_hex(x), ext_hex(y)), check_fmt))
        def check_round(a, x=x):
            want = deg_round(x)
            d, m = deg_to_min(x)
            got_r, got_d, got_m = parse_hex(a[0]), int(a[1]), parse_hex(a[2])
            rep.check(close(want, got_r), "DegRound(%s): model %s, program %s" % (show_num(x), show_num(want),
                                                                                   show_num(got_r)))
            rep.check(d == got_d and close(m, got_m), "DegToMin(%s): model %d %s, program %d %s" % (
                show_num(x), d, show_num(m), got_d, show_num(got_m)))
        cases.append(("round\t%s" % ext_hex(x), check_round))
        if abs(x) < 10 ** 6:
            def check_valid(a, x=x):
                la, lo = valid_lat(x), valid_lon(x)
                got_la, got_lo = parse_hex(a[0]), parse_hex(a[1])
                rep.check(close_on_circle(la, got_la, 180) and got_la is not None and -90 <= got_la < 90,
                          "validlat(%s): model %s, program %s" % (show_num(x), show_num(la), show_num(got_la)))
                rep.check(close_on_circle(lo, got_lo, 360) and got_lo is not None and -180 <= got_lo < 180,
                          "validlon(%s): model %s, program %s" % (show_num(x), show_num(lo), show_num(got_lo)))
            cases.append(("valid\t%s" % ext_hex(x), check_valid))
    for i in range(count // 4):
        d = rnd.choice([0, 0, 1, -1, 50, -50, 179, -179, rnd.randint(-180, 180)])
        m = ext(rnd.choice([F(0), F(30), F(-30), F(59999, 1000), F(rnd.uniform(-60, 60))]))
        def check_m2d(a, d=d, m=m):
            want, got = min_to_deg(d, m), parse_hex(a[0])
            rep.check(close(want, got), "MinToDeg(%d, %s): model %s, program %s" % (d, show_num(m), show_num(want),
                                                                                     show_num(got)))
        cases.append(("m2d\t%d\t%s" % (d, ext_hex(m)), check_m2d))
    cases.append(("m2d\t5\t-0x0p+0", lambda a: rep.check(
        parse_hex(a[0]) == 5, "MinToDeg(5, -0): model 5, program %s" % a[0])))
    cases.append(("fmtnum\t-0x0p+0\t0x5p+0", lambda a: rep.check(
        bytes.fromhex(a[0]).decode() == "N00" + DEG + "0.000' E005" + DEG + "0.000'",
        "FormatCoordNum(-0, 5): program %r" % bytes.fromhex(a[0]).decode())))
    cases.append(("fmtnum\t0x5p+0\t-0x0p+0", lambda a: rep.check(
        bytes.fromhex(a[0]).decode() == "N05" + DEG + "0.000' E000" + DEG + "0.000'",
        "FormatCoordNum(5, -0): program %r" % bytes.fromhex(a[0]).decode())))
    texts = float_texts(rnd, count // 4)
    for i, a in enumerate(texts):
        b = texts[(i * 3 + 1) % len(texts)]
        def check_fc(ans, a=a, b=b):
            want = format_texts(a, b)
            got = bytes.fromhex(ans[0]).decode("utf-8", "replace") if ans[0] != "-" else ""
            rep.check(want == got, "FormatCoord(%r, %r): model %r, program %r" % (a, b, want, got))
        cases.append(("fmt\t%s\t%s" % (hexs(a), hexs(b)), check_fc))

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "cases.txt")
        with open(path, "w") as f:
            f.write("".join(line + "\n" for line, _ in cases))
        # Once as set up, once with a decimal comma as the user's separator: the texts must not change.
        for extra in ([], [","]):
            out = subprocess.run([program, path] + extra, capture_output=True, text=True, timeout=150)
            if out.returncode != 0:
                sys.exit("driver failed (%d): %s" % (out.returncode, out.stderr))
            answers = out.stdout.splitlines()
            if len(answers) != len(cases):
                sys.exit("driver answered %d lines for %d cases" % (len(answers), len(cases)))
            for (_, check), answer in zip(cases, answers):
                check(answer.split("\t"))
    return rep


SCRIPT = r"""program coordoracle;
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
function NextField(var line: string): string;
var p: Integer;
begin
  p := Pos(#9, line);
  if p = 0 then begin Result := line; line := ''; end
  else begin Result := Copy(line, 1, p - 1); line := Copy(line, p + 1, Length(line)); end;
end;
// hi * 2^32 + lo over 2^s: every bit of an Extended without a decimal reader in between.
function Scaled(hi, lo, s: string): Extended;
var d, m: Extended; i: Integer;
begin
  d := 1;
  for i := 1 to StrToInt(s) do d := d * 2;
  m := StrToInt64(hi);
  Result := (m * 4294967296 + StrToInt64(lo)) / d;
end;
function StartupRun: Boolean;
var all, line, op, outp, a, b: string; p: Integer; x, y: Extended; ok: Boolean;
begin
  all := FileToString(Harlix_DataDir + '/cases.txt');
  outp := '';
  while all <> '' do
  begin
    p := Pos(#10, all);
    line := Copy(all, 1, p - 1);
    all := Copy(all, p + 1, Length(all));
    op := NextField(line);
    if op = 'wgs' then
    begin
      x := 7; y := 7;
      ok := ParseWgsStr(HexToStr(NextField(line)), x, y);
      if ok then a := '1' else a := '0';
      outp := outp + a + #9 + FloatToStrF(x, ffExponent, 18, 0) + #9 + FloatToStrF(y, ffExponent, 18, 0) + #10;
    end
    else
    begin
      a := NextField(line);
      b := NextField(line);
      x := Scaled(a, b, NextField(line));
      a := NextField(line);
      b := NextField(line);
      y := Scaled(a, b, NextField(line));
      outp := outp + StrToHex(FormatCoordNum(x, y)) + #10;
    end;
  end;
  StringToFile(outp, Harlix_DataDir + '/answers.txt');
  Result := True;
end;
begin
end.
"""


def _scaled(q):
    """q as an integer below 2**64 (in two halves) over a power of two (exact for the values the generator makes)."""
    sign = -1 if q < 0 else 1
    a, s = abs(F(q)), 0
    while a.denominator != 1:
        a *= 2
        s += 1
    n = a.numerator
    assert n < 2 ** 64, q
    return "%d\t%d\t%d" % (sign * (n >> 32), sign * (n & 0xFFFFFFFF), s)


def _utf16_hex(text):
    return text.encode("utf-16-be", "surrogatepass").hex()


def run_script(harlix, seed, count):
    rnd = random.Random(seed)
    rep = Report()
    wgs = wgs_texts(rnd, count)
    vals = [v for v in degree_values(rnd, count) if abs(v) < 10 ** 6]
    pairs = [(vals[i], vals[(i * 7 + 3) % len(vals)] if i % 5 else F(0)) for i in range(len(vals))]
    lines = ["wgs\t" + (_utf16_hex(t) or "-") for t in wgs]
    lines += ["fmt\t%s\t%s" % (_scaled(x), _scaled(y)) for x, y in pairs]
    answers = script_answers(harlix, SCRIPT, lines, "coordoracle").decode("utf-8", "replace").split("\n")[:-1]
    if len(answers) != len(lines):
        sys.exit("the script answered %d lines for %d cases" % (len(answers), len(lines)))
    # Values pass through the engine's FloatToStrF with 18 digits.
    rel = F(1, 10 ** 17)
    for text, answer in zip(wgs, answers):
        a = answer.split("\t")
        compare_wgs(rep, text, a[0] == "1", F(a[1].replace(",", ".")), F(a[2].replace(",", ".")), rel)
    for (x, y), answer in zip(pairs, answers[len(wgs):]):
        want = format_num(x, y)
        answer = bytes.fromhex(answer).decode("utf-16-be", "replace")
        rep.check(want == answer, "FormatCoordNum(%s, %s): model %r, program %r" % (show_num(x), show_num(y), want,
                                                                                    answer))
    return rep


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("mode", choices=["driver", "script", "show"])
    ap.add_argument("target", nargs="*")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=3000)
    args = ap.parse_args()
    if args.mode == "show":
        for t in args.target:
            print(repr(t), split_wgs(t), parse_wgs(t))
        return 0
    rep = (run_driver if args.mode == "driver" else run_script)(args.target[0], args.seed, args.count)
    for d in rep.diffs:
        print(d)
    print("%d checks, %d differences" % (rep.count, len(rep.diffs)))
    return 1 if rep.diffs else 0


if __name__ == "__main__":
    sys.exit(main())

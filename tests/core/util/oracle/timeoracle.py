#!/usr/bin/env python3
"""An independent model of the number, date, time-zone and text utilities, a generator of inputs and a comparison
with what the program answers through a small driver (time_oracle_driver).

The references, each chosen because it reckons the same thing apart from the program:
  - calendar and day counts, ISO dates, time of day: Python's datetime (proleptic Gregorian, as TDateTime is);
  - named time zones: zoneinfo on the system's tz database (the same data the program reads);
  - the machine's offset: zoneinfo for the zone named in TZ, at the moment of the run;
  - character sets: Python's codecs for the named charsets;
  - the accent-dropping ASCII fallback: unicodedata (canonical decomposition, marks dropped);
  - regular expressions of the log-time and white-space rules: Python's re in ASCII mode (PCRE semantics for
    these patterns);
  - number texts: exact decimal arithmetic (fractions), rounded as the 80-bit extended type and the Delphi
    decimal formatting rules (18 significant digits, halves away from zero);
  - the rest (escaping, rotation, reversal, name lists, URL decoding): models written from the description;
  - FormatDateTime, FormatFloat, the calendar (DecodeDateTime, TryEncodeDate/Time, DayOfWeek), TryStrToDate and
    UnixToDateTime, which follow Delphi's routines of those names: the same routines of Free Pascal, run in a
    small program built here, where the two libraries agree (the points where fpc and Delphi part are kept
    out, each with its reason).

  timeoracle.py driver PROGRAM [--seed N] [--count N]   the model against time_oracle_driver
  timeoracle.py fpc PROGRAM [--seed N] [--count N]      Free Pascal against time_oracle_driver (77: no fpc)
  timeoracle.py script HARLIX [--seed N] [--count N]    the model against the script functions (zones, stored
                                                        dates, numbers, text forms) in a start-up script

A case the description leaves open is kept out of the comparison; a difference is printed with the seed and the
input and fails the run.
"""

import argparse
import calendar
import codecs
import datetime as dt
import math
import os
import random
import re
import subprocess
import sys
import tempfile
import unicodedata
import zoneinfo
from fractions import Fraction as F

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from harlixrun import script_answers  # noqa: E402

# The zone files the program reads, not a copy of the data that Python may carry.
zoneinfo.reset_tzpath([os.environ.get("TZDIR") or "/usr/share/zoneinfo"])

EPOCH = dt.datetime(1899, 12, 30)
DAY_TOL = F(1, 86400 * 1000 * 10)  # a tenth of a millisecond

# ---------------------------------------------------------------------------------------------------------------
# Numbers


def ext(q):
    """q rounded to the nearest value with a 64-bit mantissa, ties to even."""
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


def parse_hex(text):
    """A C hexadecimal floating literal (%La) as an exact fraction; None for nan/inf."""
    t = text.strip().lower()
    if "nan" in t or "inf" in t:
        return None
    sign = 1
    if t.startswith("-"):
        sign, t = -1, t[1:]
    m = re.fullmatch(r"0x([0-9a-f]*)(?:\.([0-9a-f]*))?p([+-]?\d+)", t)
    if not m:
        raise ValueError("not a hex float: " + text)
    whole, frac, exp = m.group(1) or "0", m.group(2) or "", int(m.group(3))
    mant = int(whole + frac, 16) if (whole + frac) else 0
    return sign * F(mant) * F(2) ** (exp - 4 * len(frac))


def hex_num(q):
    """An exact extended value as a literal strtold reads back bit for bit."""
    q = F(q)
    if q == 0:
        return "0x0p+0"
    sign = "-" if q < 0 else ""
    q = abs(q)
    e = 0
    while q.denominator != 1:
        q *= 2
        e -= 1
    n = q.numerator
    return "%s0x%xp%+d" % (sign, n, e)


def round_digits(q, digits):
    """Decimal digits of |q| rounded half away from zero to `digits` significant digits: (digit string, exp10)
    with value 0.d1d2... * 10**exp10."""
    q = abs(F(q))
    if q == 0:
        return "0", 0
    e = 0
    while q >= 1:
        q /= 10
        e += 1
    while q < F(1, 10):
        q *= 10
        e -= 1
    n = q * 10 ** digits
    i = math.floor(n)
    if n - i >= F(1, 2):
        i += 1
    s = str(i)
    if len(s) > digits:
        s = s[:digits]
        e += 1
    return s, e


def decimal_places(q, places):
    """|q| rounded half away from zero to `places` decimals, via the 18 significant digits of Delphi's
    conversion first; an integer count of units of 10**-places."""
    s, e = round_digits(q, 18)
    v = F(int(s)) * F(10) ** (e - len(s))
    n = v * 10 ** places
    i = math.floor(n)
    if n - i >= F(1, 2):
        i += 1
    return i


def fmt_hash(q, places, unit, sep):
    """FormatFloat('#.## unit') for places decimals: no digit for a zero part, trailing zeros dropped."""
    i = decimal_places(q, places)
    whole, frac = divmod(i, 10 ** places)
    fs = ("%0*d" % (places, frac)).rstrip("0") if places else ""
    body = (str(whole) if whole else "") + (sep + fs if fs else "")
    neg = q < 0 and i != 0
    return ("-" if neg else "") + body + unit


def fltostr(q):
    """General form, 15 significant digits, '.' as separator, exponent form outside the fixed range."""
    if q == 0:
        return "0"
    s, e = round_digits(ext(q), 18)
    v = F(int(s)) * F(10) ** (e - len(s))
    s, e = round_digits(v, 15)
    s = s.rstrip("0") or "0"
    sign = "-" if q < 0 else ""
    if e > 15 or e < -3:
        mant = s[0] + ("." + s[1:] if len(s) > 1 else "")
        return "%s%sE%d" % (sign, mant, e - 1)
    if e <= 0:
        return sign + "0." + "0" * (-e) + s
    if len(s) <= e:
        return sign + s + "0" * (e - len(s))
    return sign + s[:e] + "." + s[e:]


NUM_RE = re.compile(r" *([+-]?)(\d*)(?:\.(\d*))?(?:[eE]([+-]?\d+))? *")


def strtofl(text, sep):
    """None when the program may answer either way (the description leaves the form open)."""
    t = text.replace(".", sep)
    if sep != ".":
        if "." in t:
            return F(0)
        t = t.replace(sep, ".")
    m = NUM_RE.fullmatch(t)
    if not m or not (m.group(2) or m.group(3)):
        return F(0)
    v = F(int((m.group(2) or "0") + (m.group(3) or "")), 10 ** len(m.group(3) or ""))
    if m.group(4):
        ex = int(m.group(4))
        if abs(ex) > 4000:
            return None
        v *= F(10) ** ex
    if m.group(1) == "-":
        v = -v
    # The program keeps numbers as doubles: the nearest one; out of its range the text says nothing.
    if v and not F(2) ** -1022 <= abs(v) < F(2) ** 1024:
        return None
    return F(float(v))


# ---------------------------------------------------------------------------------------------------------------
# Dates


def to_tdt(d):
    """A naive datetime as TDateTime (negative values: the day counts back, the time of day forward)."""
    delta = d - EPOCH
    days = delta.days
    t = F(delta.seconds * 1000000 + delta.microseconds, 86400 * 1000000)
    if days < 0 and t:
        # delta.days floors; the day of the value is the date part of d.
        day = (dt.datetime(d.year, d.month, d.day) - EPOCH).days
        return F(day) - t if day < 0 else F(day) + t
    return F(days) + t


def from_tdt(v):
    """TDateTime as a naive datetime, to the microsecond."""
    v = F(v)
    day = math.trunc(v)
    t = abs(v - day)
    us = round(t * 86400 * 1000000)
    return EPOCH + dt.timedelta(days=day, microseconds=us)


def valid_ymd(y, m, d):
    return 1 <= y <= 9999 and 1 <= m <= 12 and 1 <= d <= calendar.monthrange(y, m)[1]


def date_tdt(y, m, d):
    return to_tdt(dt.datetime(y, m, d))


def str_int(text, default):
    """The number of a text of digits (with an optional sign), else the default."""
    if re.fullmatch(r"[+-]?\d+", text) and abs(int(text)) < 2 ** 31:
        return int(text)
    return default


TODAY = "today"  # marker: the current date (and, for NOW, time)
NOW = "now"


def regeodate4(text):
    if len(text) != 8:
        return F(0)
    y, m, d = str_int(text[0:4], 2000), str_int(text[4:6], 1), str_int(text[6:8], 1)
    if not valid_ymd(y, m, d):
        return NOW
    return date_tdt(y, m, d)


def geodate(v):
    if v == 0:
        return "0"
    d = from_tdt(v)
    return "%04d%02d%02d" % (d.year, d.month, d.day)


def regeotime(v):
    h = int(v / 100) if v >= 0 else -int(-v / 100)
    mi = v - 100 * h
    if not 0 <= h <= 23:
        h = 0
    if not 0 <= mi <= 59:
        mi = 0
    return F(h * 60 + mi, 1440)


class Raises(Exception):
    pass


def xmldate(text):
    y, m, d = str_int(text[0:4], 2000), str_int(text[5:7], 1), str_int(text[8:10], 1)
    res = date_tdt(y, m, d) if valid_ymd(y, m, d) else TODAY
    if "T" in text:
        t = text[text.index("T") + 1:]
        h, mi = str_int(t[0:2], 0), str_int(t[3:5], 0)
        # 24:00 is the midnight that ends the day (ISO 8601; the platform's time encoder takes it too).
        if not (0 <= h <= 23 and 0 <= mi <= 59) and (h, mi) != (24, 0):
            return Raises()
        return (res, F(h * 60 + mi, 1440))
    return res


MONTHS = ["jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"]


def decodedateid(text):
    """(kind, value): ('zero',), ('today', minus_days) or ('date', TDateTime)."""
    t = text.strip(" ")
    if not t:
        return ("zero",)
    if "Today" in t:
        return ("today", 0)
    if "Yesterday" in t:
        return ("today", 1)
    if " days" in t:
        return ("today", str_int(t[:t.index(" ")] if " " in t else t, 0))
    parts, sep3 = [""], ""
    for c in t:
        if c.isascii() and c.isalnum():
            parts[-1] += c
        elif len(parts) < 3:
            parts.append("")
            if len(parts) == 3:
                sep3 = c
        else:
            break
    while len(parts) < 3:
        parts.append("")
    vals, names = [], []
    for p in parts:
        v = str_int(p, 0) if p.isdigit() else 0
        isname = False
        if v == 0 and p.lower() in MONTHS:
            v, isname = MONTHS.index(p.lower()) + 1, True
        vals.append(v)
        names.append(isname)
    p1, p2, p3 = vals
    if p1 > 32:
        y, m, d = p1, p2, p3
    elif names[0]:
        y, m, d = p3, p1, p2
    elif names[1]:
        y, m, d = p3, p2, p1
    elif sep3 in (".", "-"):
        y, m, d = p3, p2, p1
    else:
        y, m, d = p3, p1, p2
    if y < 1900:
        y += 2000 if y <= 50 else 1900
    if not valid_ymd(y, m, d):
        return ("today", 0)
    return ("date", date_tdt(y, m, d))


LOGTIME_RE = re.compile(r"(?im)(\b|\.)((([0]?[1-9]|1[0-2])(:|\.)[0-5][0-9]((:|\.)[0-5][0-9])?( )?(AM|PM))|"
                        r"(([0]?[0-9]|1[0-9]|2[0-3])(:|\.)[0-5][0-9]((:|\.)[0-5][0-9])?))(\b|\.)", re.ASCII)


def getlogtime(text):
    for m in LOGTIME_RE.finditer(text):
        s = m.group(0)
        if s.startswith(".") or s.endswith("."):
            continue
        # The pattern's word boundary ends "14.05" before the dot of 14.05.2023; that a date is no time is
        # read as: a match joined to more digits by a dot does not count.
        b, n = m.start(), m.end()
        if re.match(r"\.\d", text[n:n + 2]) or (b >= 2 and re.match(r"\d\.", text[b - 2:b])):
            continue
        s = s.strip()
        mm = re.match(r"(\d+)[:.](\d\d)", s)
        h, mi = int(mm.group(1)), int(mm.group(2))
        up = s.upper()
        if up.endswith("PM") and 1 <= h <= 11:
            h += 12
        elif up.endswith("AM") and h == 12:
            h = 0
        return str(h * 100 + mi)
    return "0"


def minutes_to_string(m):
    h = int(m / 60) if m >= 0 else -int(-m / 60)
    r = m - 60 * h
    return "%d:%s" % (h, ("-%02d" % -r) if r < 0 else "%02d" % r)


def general(q, sep):
    """Delphi's general form of 15 digits, which FormatFloat falls back to beyond 18 integer digits."""
    return fltostr(q).replace(".", sep)


def format_byte_size(size, sep):
    if size <= 1024 and abs(size) >= 10 ** 18:
        return general(F(size), sep)
    if size > 1073741824:
        return fmt_hash(F(size, 1073741824), 2, " GB", sep)
    if size > 1048576:
        return fmt_hash(F(size, 1048576), 2, " MB", sep)
    if size <= 1024:
        return fmt_hash(F(size), 2, " B", sep)
    return fmt_hash(F(size, 1024), 2, " KB", sep)


def distance_to_str(q):
    i = decimal_places(q, 1)
    whole, frac = divmod(i, 10)
    return ("-" if q < 0 and i else "") + "%d.%d" % (whole, frac)


def utc_to_zone(v, zone):
    d = from_tdt(v).replace(tzinfo=dt.timezone.utc).astimezone(zoneinfo.ZoneInfo(zone))
    return to_tdt(d.replace(tzinfo=None))


def zone_to_utc(v, zone):
    """Every answer the description allows: the standard reading of an ambiguous time; for a time in a gap
    both offsets around it (the text says nothing of gaps)."""
    z = zoneinfo.ZoneInfo(zone)
    local = from_tdt(v)
    outs = []
    for fold in (0, 1):
        a = local.replace(tzinfo=z, fold=fold)
        back = a.astimezone(dt.timezone.utc).astimezone(z).replace(tzinfo=None)
        outs.append((a, back == local, a.dst()))
    real = [o for o in outs if o[1]]
    if not real:  # a gap: the text says nothing; the program answers the moment of the change
        us = sorted(o[0].astimezone(dt.timezone.utc) for o in outs)
        lo, hi = us[0], us[1]
        before = lo.astimezone(z).utcoffset()
        while hi - lo > dt.timedelta(milliseconds=1):
            mid = lo + (hi - lo) / 2
            if mid.astimezone(z).utcoffset() == before:
                lo = mid
            else:
                hi = mid
        return [to_tdt(hi.replace(tzinfo=None)), to_tdt(hi.replace(tzinfo=None, microsecond=0))]
    offs = {o[0].utcoffset() for o in real}
    if len(offs) == 2:  # ambiguous: standard time
        std = [o for o in real if not o[2]] or real[-1:]
        return [to_tdt(std[0][0].astimezone(dt.timezone.utc).replace(tzinfo=None))]
    return [to_tdt(real[0][0].astimezone(dt.timezone.utc).replace(tzinfo=None))]


# ---------------------------------------------------------------------------------------------------------------
# Texts (bytes in, bytes out, as the stored form)


def u(b):
    return b.decode("utf-8", "surrogateescape")


def e(s):
    return s.encode("utf-8", "surrogateescape")


def ascii_to_gps(s):
    out = []
    for c in s:
        if "a" <= c <= "z":
            out.append(c.upper())
        elif " " <= c <= "]":
            out.append(c)
        else:
            out.append(" ")
    return "".join(out)


def ansi_to_ascii(s):
    """None for a text holding a character whose best fit the decomposition cannot tell."""
    out = []
    for c in s:
        if ord(c) < 128:
            out.append(c)
            continue
        dec = unicodedata.normalize("NFD", c)
        base = "".join(x for x in dec if not unicodedata.combining(x))
        if len(dec) > 1 and len(base) == 1 and ord(base) < 128 and base.isalpha():
            out.append(base)
        elif unicodedata.category(c) == "Lo":  # CJK and the like have no fit
            out.append("?")
        else:
            return None
    return "".join(out)


def fixchar2(b):
    return bytes(c for c in b if not (c <= 8 or c in (11, 12) or 14 <= c <= 31))


SAFE = set(b'"|*+/:;<=>?\\')


def safechar(b):
    return bytes(ord("_") if c in SAFE else c for c in b)


def delwhite(b):
    return re.sub(rb"(?s)\s+", b" ", b)


def escape_json(b):
    m = {8: b"\\b", 9: b"\\t", 10: b"\\n", 12: b"\\f", 13: b"\\r", 34: b'\\"', 47: b"\\/", 92: b"\\\\"}
    # The program writes the other control characters as \u00XX, so that what it gives is always JSON.
    return b"".join(m.get(c, b"\\u%04x" % c if c < 32 else bytes([c])) for c in b)


def js_quote(b):
    m = {92: b"\\\\", 39: b"\\'", 34: b'\\"', 10: b"\\n", 13: b"\\r", 9: b"\\t", 8: b"\\b", 12: b"\\f"}
    return b"".join(m.get(c, bytes([c])) for c in b)


def cdata(b):
    return b"<![CDATA[" + b.replace(b"]]>", b"]]]]><![CDATA[>") + b"]]>"


def remove_background(b):
    p = b.lower().find(b"http-equiv=")
    if p >= 0:
        b = b[:p + 4] + b"+" + b[p + 5:]
    while True:
        p = b.lower().find(b"background=")
        if p < 0:
            return b
        b = b[:p + 10] + b"x" + b[p + 10:]


def return_div_end(b):
    level, i = 0, 0
    while i < len(b):
        if b.startswith(b"<!--", i):
            j = b.find(b"-->", i + 4)
            if j < 0:
                break
            i = j + 3
        elif b.startswith(b"</div>", i):
            if level == 0:
                return b[:i]
            level -= 1
            i += 6
        elif b.startswith(b"<div", i):
            level += 1
            i += 4
        else:
            i += 1
    return b


def rot13(b):
    out, inside = bytearray(), False
    for c in b:
        if inside:
            out.append(c)
            inside = c not in b"]>"
        elif c in b"[<":
            out.append(c)
            inside = True
        else:
            out.append(rotx_byte(c, 13))
    return bytes(out)


def rotx_byte(c, n):
    if 65 <= c <= 90:
        return 65 + (c - 65 + n) % 26
    if 97 <= c <= 122:
        return 97 + (c - 97 + n) % 26
    return c


def rotx(b, n):
    return bytes(rotx_byte(c, n) for c in b)


MIRROR = dict(zip("()[]{}<>", ")(][}{><"))


def reverse_uni(s):
    units, i = [], 0
    while i < len(s):
        if s[i] == "\r":
            units.append("\r\n")
            i += 2 if s[i + 1:i + 2] == "\n" else 1
        else:
            units.append(MIRROR.get(s[i], s[i]))
            i += 1
    return "".join(reversed(units))


def urltoutf(b):
    """None when the text holds a broken escape, whose writing the description leaves open."""
    out, i = bytearray(), 0
    while i < len(b):
        c = b[i]
        if c != 0x25:
            out.append(c)
            i += 1
            continue
        esc = b[i + 1:i + 3]
        if len(esc) < 2:
            if any(x in b" %" for x in esc):
                return None
            break  # unfinished at the end: dropped
        if not all(chr(x) in "0123456789abcdefABCDEF" for x in esc):
            return None
        out.append(int(esc, 16))
        i += 3
    return safechar(bytes(out))


def is_name_inside(name, lst):
    n = name.strip(" ").lower()
    lt = lst.strip(" ").lower()
    if not n or not lt:
        return False
    return any(x.strip(" ") == n for x in lt.split(","))


def is_one_name_inside(text, name):
    if text == name:
        return True
    if not name:
        return None
    start = 0
    while True:
        p = text.find(name, start)
        if p < 0:
            return False
        before = text[p - 1] if p else ""
        after = text[p + len(name):p + len(name) + 1]
        if not (before.isascii() and before.isalnum()) and not (after.isascii() and after.isalnum()):
            return True
        start = p + 1


def is_some_name_inside(text, lst):
    t, lt = text.strip(" ").lower(), lst.strip(" ").lower()
    if not t or not lt:
        return None
    res = False
    for entry in lt.split(","):
        r = is_one_name_inside(t, entry)
        if r is None:
            return None
        res = res or r
    return res


def fix_surrogate(units):
    """None when a pair ends the text: whether the last unit is then written again the text leaves open."""
    n, out, i = len(units), [], 0
    if n >= 2 and 0xD800 <= units[-2] <= 0xDBFF and 0xDC00 <= units[-1] <= 0xDFFF:
        return None
    while i < n - 1:
        if 0xD800 <= units[i] <= 0xDBFF and 0xDC00 <= units[i + 1] <= 0xDFFF:
            cp = 0x10000 + ((units[i] - 0xD800) << 10) + (units[i + 1] - 0xDC00)
            out.extend(chr(cp).encode("utf-8"))
            i += 2
        else:
            out.append(units[i])
            i += 1
    if i == n - 1:
        out.append(units[-1])
    return out


def utf8_truncated(b):
    """Whether the bytes end inside a multi-byte sequence: a lead byte whose sequence the end cuts short."""
    i = len(b) - 1
    k = 0
    while i >= 0 and 0x80 <= b[i] <= 0xBF and k < 3:
        i -= 1
        k += 1
    if i < 0:
        return False
    lead = b[i]
    need = 1 if 0xC2 <= lead <= 0xDF else 2 if 0xE0 <= lead <= 0xEF else 3 if 0xF0 <= lead <= 0xF4 else 0
    return need > k


# ---------------------------------------------------------------------------------------------------------------
# Generators

ZONES = ["Europe/Prague", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata", "America/St_Johns",
         "Pacific/Chatham", "Europe/London", "America/Sao_Paulo", "Africa/Casablanca", "Pacific/Apia", "UTC",
         "America/Santiago", "Asia/Tehran", "Europe/Dublin", "Pacific/Kiritimati", "America/Los_Angeles"]


def transitions(zone, years):
    """UTC moments of the zone's offset changes in the given years (found by bisection on each day)."""
    z = zoneinfo.ZoneInfo(zone)
    out = []
    for y in years:
        t = dt.datetime(y, 1, 1, tzinfo=dt.timezone.utc)
        prev = t.astimezone(z).utcoffset()
        for _ in range(366):
            n = t + dt.timedelta(days=1)
            off = n.astimezone(z).utcoffset()
            if off != prev:
                lo, hi = t, n
                while hi - lo > dt.timedelta(seconds=1):
                    mid = lo + (hi - lo) / 2
                    if mid.astimezone(z).utcoffset() == prev:
                        lo = mid
                    else:
                        hi = mid
                out.append(hi.replace(microsecond=0))
                prev = off
            t = n
    return out


def rand_date(rnd):
    kind = rnd.random()
    if kind < 0.3:
        y = rnd.choice([1600, 1700, 1800, 1899, 1900, 1904, 2000, 2024, 2100, 2038, 2400, 9999, 1, 100])
        m = rnd.choice([1, 2, 12, rnd.randint(1, 12)])
        d = rnd.choice([1, 28, 29, 30, 31, calendar.monthrange(y, m)[1]])
        d = min(d, calendar.monthrange(y, m)[1])
        return dt.datetime(y, m, d)
    if kind < 0.5:
        return dt.datetime(1899, 12, 30) + dt.timedelta(days=rnd.randint(-3, 3))
    return dt.datetime(1, 1, 1) + dt.timedelta(days=rnd.randint(0, 3652058))


def rand_bytes(rnd, alphabet, n):
    return b"".join(rnd.choice(alphabet) for _ in range(rnd.randint(0, n)))


class Report:
    def __init__(self, seed):
        self.seed, self.fails, self.checks, self.per_op = seed, 0, 0, {}

    def check(self, ok, what):
        self.checks += 1
        if not ok:
            self.fails += 1
            op = what.split("(")[0]
            self.per_op[op] = self.per_op.get(op, 0) + 1
            if self.per_op[op] <= 25:
                print("seed %d: %s" % (self.seed, what))

    def summary(self):
        return ", ".join("%s %d" % kv for kv in sorted(self.per_op.items()))


def hexs(b):
    if isinstance(b, str):
        b = e(b)
    return b.hex() or "-"


def unhex(h):
    return b"" if h == "-" else bytes.fromhex(h)


def close(a, b, tol=DAY_TOL):
    return a is not None and b is not None and abs(F(a) - F(b)) <= tol


def build_cases(rnd, count, rep, sep):
    cases = []

    def add(line, check):
        cases.append((line, check))

    def now_ok(got, a, kind):
        """Whether got is the current date (TODAY) or moment (NOW) of the driver's clock at the case."""
        lo, hi = parse_hex(a[-2]), parse_hex(a[-1])
        if kind == TODAY:
            return got in (F(math.floor(lo)), F(math.floor(hi)))
        return lo - DAY_TOL <= got <= hi + DAY_TOL

    def show(q):
        return "-" if q is None else "%.12f" % float(q)

    # geodate / ReGeoDate4 / ReGeoDate / ReGeoTime
    for _ in range(count):
        d = rand_date(rnd)
        frac = rnd.choice([F(0), F(1, 2), F(rnd.randint(0, 86399), 86400), F(86399999, 86400000)])
        v = to_tdt(d + dt.timedelta(seconds=float(frac * 86400)))
        add("geodate\t" + hex_num(ext(v)), lambda a, v=v: rep.check(
            unhex(a[0]).decode() == geodate(v), "geodate(%s): model %s, program %s" % (show(v), geodate(v),
                                                                                      unhex(a[0]))))
    texts = []
    for _ in range(count):
        d = rand_date(rnd)
        t = "%04d%02d%02d" % (d.year, d.month, d.day)
        r = rnd.random()
        if r < 0.2:
            i = rnd.randrange(8)
            t = t[:i] + rnd.choice("x -+") + t[i + 1:]
        elif r < 0.3:
            t = "%04d%02d%02d" % (rnd.randint(0, 9999), rnd.randint(0, 99), rnd.randint(0, 99))
        elif r < 0.35:
            t = t[:rnd.randint(0, 9)] + rnd.choice(["", "1", "12"])
        texts.append(t)
    for t in texts + ["20240229", "20230229", "19000229", "20001301", "00000101", "abcd0101", "2024ab01",
                      "202402cd", "1234567", "123456789", "-1230101"]:
        if re.search(r"[ +]", t):
            continue  # a blank or plus sign in a number: the text does not say
        want = regeodate4(t)

        def check(a, t=t, want=want):
            got = parse_hex(a[0])
            ok = now_ok(got, a, NOW) if want == NOW else close(got, want)
            rep.check(ok, "ReGeoDate4(%r): model %s, program %s" % (t, want if want == NOW else show(want),
                                                                   show(got)))
        add("regeodate4\t" + hexs(t), check)
        if re.fullmatch(r"-?\d+", t) and abs(int(t)) < 2 ** 31:
            n = int(t)
            w2 = F(0) if n == 0 else regeodate4(str(n))

            def check2(a, n=n, w2=w2):
                got = parse_hex(a[0])
                ok = now_ok(got, a, NOW) if w2 == NOW else close(got, w2)
                rep.check(ok, "ReGeoDate(%d): model %s, program %s" % (n, w2 if w2 == NOW else show(w2), show(got)))
            add("regeodate\t%d" % n, check2)
    for v in [0, 930, 2460, 2359, 2400, 60, 99, -1, -130, 1, 100, 2399, 10000, -2, 2147483647, -2147483648] + \
            [rnd.randint(-3000, 3000) for _ in range(count // 4)]:
        w = regeotime(v)
        add("regeotime\t%d" % v, lambda a, v=v, w=w: rep.check(close(parse_hex(a[0]), w),
                                                               "ReGeoTime(%d): model %s, program %s" % (
                                                                   v, show(w), a[0])))

    # xmldate
    xs = ["2023-05-17T08:30:00Z", "2023-02-30", "2024-02-29T23:59", "2023-05-17T24:00", "2023-05-17T23:60",
          "2023-05-17T", "2023-05-17Tab:cd", "abcd-05-17", "2023-xx-yy", "", "T12:00", "1899-12-29T18:00",
          "1899-12-30T06:00", "0001-01-01T00:01", "9999-12-31T23:59:59.999", "2023-05-17 08:30", "2023-05-17t08:30"]
    for _ in range(count):
        d = rand_date(rnd)
        t = "%04d-%02d-%02d" % (d.year, d.month, d.day)
        if rnd.random() < 0.7:
            t += "T%02d:%02d" % (rnd.randint(0, 25), rnd.randint(0, 61)) + rnd.choice(["", ":17", ":59.5Z", "+02:00"])
        if rnd.random() < 0.1:
            i = rnd.randrange(len(t))
            t = t[:i] + rnd.choice("xT-") + t[i + 1:]
        xs.append(t)
    for t in xs:
        if re.search(r"[ +]", t[:10]) or ("T" in t and re.search(r"[ +]", t[t.index("T") + 1:][:5])):
            continue
        want = xmldate(t)

        def check(a, t=t, want=want):
            if isinstance(want, Raises):
                rep.check(a[0] == "raise", "xmldate(%r): model raises, program %s" % (t, a[0]))
                return
            if a[0] == "raise":
                rep.check(False, "xmldate(%r): model %s, program raises" % (t, want))
                return
            got = parse_hex(a[0])
            date, tod = (want, F(0)) if not isinstance(want, tuple) else want
            if date == TODAY:
                ok = any(close(got, F(math.floor(parse_hex(n))) + tod) for n in a[-2:])
            else:
                w = date + tod  # "the time of day is added": plain addition, also before 1899-12-30
                ok = close(got, w)
                date = w
            rep.check(ok, "xmldate(%r): model %s, program %s" % (t, show(date) if date != TODAY else "today+%s" % show(tod),
                                                                 show(got)))
        add("xmldate\t" + hexs(t), check)

    # decodedateid
    ds = ["12.05.2023", "05/12/2023", "12 May 23", "2023-05-12", "3 days", "Today", "Yesterday", "x days ago",
          "", "   ", "May 12, 2023", "12-May-2023", "12..05.2023", "31.02.2023", "1.1.50", "1.1.51", "1.1.0",
          "2023/13/01", "Dec 31 1999", "12 mAY 2001", "12/31/99", "(12.05.2023)", "12.05.2023 extra.tail",
          "40-02-03", "33.1.1", "32.1.1"]
    seps = [".", "-", "/", " ", ", ", ".. ", "/"]
    for _ in range(count):
        d = rand_date(rnd)
        y = rnd.choice([d.year, d.year % 100, d.year])
        mname = rnd.choice(["Jan", "feb", "MAR", "Apr", "May", "jun", "Jul", "aug", "Sep", "oct", "Nov", "DEC"])
        m = rnd.choice([str(d.month), "%02d" % d.month, MONTHS[d.month - 1].capitalize(), mname])
        dd = rnd.choice([str(d.day), "%02d" % d.day])
        order = rnd.choice([(dd, m, y), (m, dd, y), (y, m, dd), (dd, m, y)])
        s1, s2 = rnd.choice(seps), rnd.choice(seps)
        t = "%s%s%s%s%s" % (order[0], s1, order[1], s2, order[2])
        if rnd.random() < 0.1:
            t = rnd.choice(["%d days" % rnd.randint(0, 400), "Posted Today", "Yesterday!", " " + t + " "])
        ds.append(t)
    for t in ds:
        want = decodedateid(t)

        def check(a, t=t, want=want):
            got = parse_hex(a[0])
            if want[0] == "zero":
                ok = got == 0
            elif want[0] == "today":
                lo, hi = parse_hex(a[-2]), parse_hex(a[-1])
                ok = got in (math.floor(lo) - want[1], math.floor(hi) - want[1])
            else:
                ok = close(got, want[1])
            rep.check(ok, "decodedateid(%r): model %s, program %s" % (
                t, want[0] if want[0] != "date" else show(want[1]) + " " + geodate(want[1]),
                show(got) + (" " + geodate(got) if got else "")))
        add("decodedateid\t" + hexs(t), check)

    # GetLogTime
    logs = ["found at 9:30 PM", "found 12:05 AM", "found 9:30:15", "found at 14.05.2023", "at 23:59", "24:00",
            "12:00 pm", "12:00am", "1.05pm today", "noon", "10:61", "at 07:05.", "x.9:30 y", "9:3", "19:30:99",
            "a9:30", "9:30a", "log 0:00", "00.00", "at 12.30 PM and 13:45"]
    words = ["found", "at", "the", "cache", "9", "9:30", "21:15", "7.45", "PM", "am", " ", ".", "12:00", "3:07:59",
             "2023-05-12", "14.05.2023", "TFTC", "1:2", "11:59pm", "0:05", "23.59.59", "x", ":", "01.30 AM"]
    for _ in range(count):
        logs.append("".join(rnd.choice(words) + rnd.choice(["", " ", " ", ".", ", "]) for _ in range(rnd.randint(1, 7))))
    for t in logs:
        want = getlogtime(t)
        add("getlogtime\t" + hexs(t), lambda a, t=t, want=want: rep.check(
            unhex(a[0]).decode() == want, "GetLogTime(%r): model %s, program %s" % (t, want, unhex(a[0]))))

    # MinutesToString, FormatByteSize, DistanceToStr
    for m in [0, 59, 60, 1500, 61, 1439, 1440, 100000, 2147483647] + [rnd.randint(0, 100000) for _ in range(count // 8)]:
        w = minutes_to_string(m)
        add("minutes\t%d" % m, lambda a, m=m, w=w: rep.check(
            unhex(a[0]).decode() == w, "MinutesToString(%d): model %r, program %r" % (m, w, unhex(a[0]))))
    sizes = [0, 1, 512, 1023, 1024, 1025, 1536, 1048575, 1048576, 1048577, 1073741824, 1073741825, 5 * 2 ** 40,
             2 ** 63 - 1, -1, -5000, 1126, 1034, 10, 10 * 1024 + 51, 1024 * 1024 * 3 // 2, -(2 ** 63)]
    for _ in range(count // 2):
        sizes.append(rnd.choice([rnd.randint(0, 4096), rnd.randint(0, 2 ** 31), rnd.randint(0, 2 ** 50),
                                 rnd.randint(1, 100) * 1024 + rnd.choice([0, 5, 10, 51, 52, 512, 1019])]))
    for s in sizes:
        w = format_byte_size(s, sep)
        add("bytesize\t%d" % s, lambda a, s=s, w=w: rep.check(
            unhex(a[0]).decode() == w, "FormatByteSize(%d): model %r, program %r" % (s, w, unhex(a[0]))))
    dists = [0.0, 0.05, 0.15, 0.25, 0.35, 0.45, 1.05, 2.5, 99.95, 1e15, 123456789.25, 0.04999, 1e-20, 12.349999]
    for _ in range(count // 2):
        dists.append(rnd.choice([round(rnd.uniform(0, 1000), rnd.randint(0, 3)), rnd.uniform(0, 1e7),
                                 rnd.randint(0, 20000) / 20]))
    for x in dists:
        w = distance_to_str(F(x))
        add("distance\t" + float(x).hex(), lambda a, x=x, w=w: rep.check(
            unhex(a[0]).decode() == w, "DistanceToStr(%r): model %r, program %r" % (x, w, unhex(a[0]))))

    # fltostr, strtofl
    nums = [0.1, 1.0, -1.5, 1e15, 1e14, 123456789012345.0, 1234567890123456.0, 0.0001, 0.00001, 1e-5, 1.5e-7,
            1e300, -1e-300, 2.0 ** 60, 1 / 3, 2 / 3, 100.0, 1e20, 0.30000000000000004, 5e-324, 1.7976931348623157e308,
            123.456, 99999999999999.99, 999999999999999.9, 0.000123456789012345678]
    for _ in range(count):
        r = rnd.random()
        if r < 0.3:
            x = rnd.uniform(-1000, 1000)
        elif r < 0.6:
            x = float("%.*g" % (rnd.randint(1, 17), rnd.uniform(-1, 1) * 10 ** rnd.randint(-25, 25)))
        else:
            x = rnd.uniform(-1, 1) * 10 ** rnd.randint(-300, 300)
        nums.append(x)
    for x in nums:
        w = fltostr(F(x))
        add("fltostr\t" + float(x).hex(), lambda a, x=x, w=w: rep.check(
            unhex(a[0]).decode() == w, "fltostr(%r): model %r, program %r" % (x, w, unhex(a[0]))))
    sts = ["1.5", "1,5", "", "abc", " 1.5", "1.5 ", "-0.5", "+2", ".5", "5.", "1e3", "1E-3", "1.5e", "e5", "--1",
           "1.2.3", "0x10", "1 000", "12abc", "-", ".", "1e4000", "3.4e-4000", "  ", "9" * 40]
    for _ in range(count // 2):
        x = rnd.choice(nums)
        t = rnd.choice(["%r" % x, "%.3f" % x, "%.17g" % x, "%e" % x, "%d" % int(x) if abs(x) < 1e18 else "1"])
        if rnd.random() < 0.3:
            t = t.replace(".", sep)
        sts.append(t)
    for t in sts:
        w = strtofl(t, sep)
        if w is None:
            continue
        add("strtofl\t" + hexs(t), lambda a, t=t, w=w: rep.check(
            parse_hex(a[0]) == w, "strtofl(%r) with separator %r: model %s, program %s" % (t, sep, show(w), a[0])))

    # Time zones: random moments, the clock changes of several zones, before 1900 and after 2038.
    for zone in ZONES:
        moments = []
        z = zoneinfo.ZoneInfo(zone)
        for tr in transitions(zone, [1890, 1940, 1996, 2024, 2039, 2100]):
            for s in (-3601, -3600, -1, 0, 1, 1799, 3599, 3600):
                moments.append(tr.replace(tzinfo=None) + dt.timedelta(seconds=s))
                # and the wall clock around the change, to meet its gap or its repeated hour
                wall = (tr - dt.timedelta(seconds=1)).astimezone(z).replace(tzinfo=None) + dt.timedelta(seconds=1)
                moments.append(wall + dt.timedelta(seconds=s))
        moments = rnd.sample(moments, min(len(moments), max(8, count // 8)))
        for _ in range(count // 16):
            moments.append(rand_date(rnd) + dt.timedelta(seconds=rnd.randint(0, 86399), milliseconds=rnd.randint(0, 999)))
        for m in moments:
            v = to_tdt(m)
            if not (dt.datetime(2, 1, 1) < m < dt.datetime(9999, 12, 30)):
                continue
            w = utc_to_zone(v, zone)
            add("utctotz\t%s\t%s" % (hex_num(ext(v)), hexs(zone)), lambda a, v=v, w=w, z=zone: rep.check(
                close(parse_hex(a[0]), w), "UTCtoTimezone(%s %s, %s): model %s %s, program %s %s" % (
                    show(v), from_tdt(v), z, show(w), from_tdt(w), a[0], from_tdt(parse_hex(a[0])) if a[0] != "raise" else "")))
            ws = zone_to_utc(v, zone)
            add("tztoutc\t%s\t%s" % (hex_num(ext(v)), hexs(zone)), lambda a, v=v, ws=ws, z=zone: rep.check(
                a[0] != "raise" and any(close(parse_hex(a[0]), w) for w in ws),
                "TimezoneToUTC(%s %s, %s): model %s, program %s %s" % (
                    show(v), from_tdt(v), z, " or ".join("%s %s" % (show(w), from_tdt(w)) for w in ws), a[0],
                    from_tdt(parse_hex(a[0])) if a[0] != "raise" else "")))
    for zone in ["No/Such_Zone", "", "europe/prague"]:
        add("utctotz\t%s\t%s" % (hex_num(45000), hexs(zone)), lambda a, z=zone: rep.check(
            a[0] == "raise" or z == "europe/prague", "UTCtoTimezone(45000, %r): program %s, not an error" % (z, a[0])))

    # The machine's zone (the driver runs with TZ set): the offset of now, and plain addition.
    tz = os.environ.get("ORACLE_TZ", "Europe/Prague")
    off = dt.datetime.now(zoneinfo.ZoneInfo(tz)).utcoffset()
    offd = F(int(off.total_seconds()) // 60, 1440)
    add("yourtz", lambda a: rep.check(close(parse_hex(a[0]), offd), "GetYourTimezone in %s: model %s, program %s" % (
        tz, show(offd), a[0])))
    for v in [F(0), F(45000), F(-1, 4), F(-700000), F(2958465)]:
        add("utctolocal\t" + hex_num(ext(v)), lambda a, v=v: rep.check(
            close(parse_hex(a[0]), ext(v) + offd) and close(parse_hex(a[1]), ext(v) - offd),
            "UTCtoLocal/LocalToUTC(%s) in %s: model %s %s, program %s %s" % (
                show(v), tz, show(v + offd), show(v - offd), a[0], a[1])))

    # Texts
    ascii_b = [bytes([c]) for c in range(32, 127)]
    ctl = [bytes([c]) for c in range(0, 32)] + [b"\x7f"]
    utf = [e(c) for c in "äéßřŁ€中😀"] + [b"\xc3", b"\xff", b"\xed\xa0\x80"]
    mixed = ascii_b * 3 + ctl + utf
    for _ in range(count):
        b = rand_bytes(rnd, mixed, 24)
        for op, fn in (("fixchar2", fixchar2), ("safechar", safechar), ("delwhite", delwhite),
                       ("escapejson", escape_json), ("jsquote", js_quote), ("cdata", cdata)):
            w = fn(b)
            add("%s\t%s" % (op, hexs(b)), lambda a, op=op, b=b, w=w: rep.check(
                unhex(a[0]) == w, "%s(%r): model %r, program %r" % (op, b, w, unhex(a[0]))))
    for b in [b"a]]>b]]>", b"]]]>>", b"\x01", b"a\tb\x1f", b"\x1fend\x1f", b"x \t\r\n\x0b\x0c y \xc2\xa0 z"]:
        for op, fn in (("fixchar2", fixchar2), ("delwhite", delwhite), ("escapejson", escape_json),
                       ("cdata", cdata)):
            w = fn(b)
            add("%s\t%s" % (op, hexs(b)), lambda a, op=op, b=b, w=w: rep.check(
                unhex(a[0]) == w, "%s(%r): model %r, program %r" % (op, b, w, unhex(a[0]))))
    html = [b"<div>", b"<div class=a>", b"</div>", b"<!--", b"-->", b"x", b" ", b"<DIV>", b"</DIV>", b"<p>",
            b"background=", b"BackGround=", b"http-equiv=", b"HTTP-EQUIV=", b"backgroundx=", b"\xc3\xa4"]
    for _ in range(count):
        b = rand_bytes(rnd, html, 14)
        for op, fn in (("removebg", remove_background), ("divend", return_div_end)):
            w = fn(b)
            add("%s\t%s" % (op, hexs(b)), lambda a, op=op, b=b, w=w: rep.check(
                unhex(a[0]) == w, "%s(%r): model %r, program %r" % (op, b, w, unhex(a[0]))))
    rotset = ascii_b + [b"[", b"]", b"<", b">"] * 3 + [e("ä"), e("Ž")]
    for _ in range(count):
        b = rand_bytes(rnd, rotset, 20)
        w = rot13(b)
        add("rot13\t" + hexs(b), lambda a, b=b, w=w: rep.check(
            unhex(a[0]) == w, "Rot13String(%r): model %r, program %r" % (b, w, unhex(a[0]))))
        n = rnd.randint(1, 26)
        w = rotx(b, n)
        add("rotx\t%s\t%d" % (hexs(b), n), lambda a, b=b, w=w, n=n: rep.check(
            unhex(a[0]) == w, "RotXString(%r, %d): model %r, program %r" % (b, n, w, unhex(a[0]))))
    revset = ["a", "b", "1", " ", "(", ")", "[", "]", "{", "}", "<", ">", "\r\n", "\r\n", "\r", "ä", "€", "😀",
              "e\u0301", "Ž"]
    for _ in range(count):
        s = "".join(rnd.choice(revset) for _ in range(rnd.randint(0, 12)))
        w = reverse_uni(s)
        add("reverse\t" + hexs(s), lambda a, s=s, w=w: rep.check(
            unhex(a[0]) == e(w) and unhex(a[1]) == e(w), "ReverseString/ReverseStringUni(%r): model %r, program %r %r" % (
                s, w, u(unhex(a[0])), u(unhex(a[1])))))
    gpsset = ascii_b + ctl + [e(c) for c in "äé€"]
    for _ in range(count // 2):
        s = u(rand_bytes(rnd, gpsset, 16))
        w = ascii_to_gps(s)
        add("asciitogps\t" + hexs(s), lambda a, s=s, w=w: rep.check(
            u(unhex(a[0])) == w, "AsciiToGps(%r): model %r, program %r" % (s, w, u(unhex(a[0])))))
    fitset = [chr(c) for c in range(32, 127)] + list("äÄéÈñÑçÇôÕůŮřŘšŠžŽýÝőŐ中日") + ["e\u0301"]
    for _ in range(count // 2):
        s = "".join(rnd.choice(fitset) for _ in range(rnd.randint(0, 14)))
        w = ansi_to_ascii(s)
        if w is None:
            continue
        add("utftoascii\t" + hexs(s), lambda a, s=s, w=w: rep.check(
            u(unhex(a[0])) == w and u(unhex(a[1])) == ascii_to_gps(w), "UtfToAscii/UtfToGps(%r): model %r %r, program %r %r" % (
                s, w, ascii_to_gps(w), u(unhex(a[0])), u(unhex(a[1])))))
    urlset = ascii_b + [b"%41", b"%2F", b"%2f", b"%c3%a4", b"%C3%A4", b"%00", b"%FF", b"%", b"%4", b"%zz", b"% 1",
                        b"%%", b"+", b"\xc3\xa4"]
    for _ in range(count):
        b = rand_bytes(rnd, urlset, 10)
        w = urltoutf(b)
        if w is None:
            continue
        add("urltoutf\t" + hexs(b), lambda a, b=b, w=w: rep.check(
            unhex(a[0]) == w, "urltoutf(%r): model %r, program %r" % (b, w, unhex(a[0]))))
    nameset = ["ab", "AB", "cd", " ", ",", "x1", "a", "b", "-", "ab-cd", "é"]
    for _ in range(count):
        name = "".join(rnd.choice(nameset[:4] + ["x1", "a"]) for _ in range(rnd.randint(0, 3)))
        lst = "".join(rnd.choice(nameset) for _ in range(rnd.randint(0, 8)))
        w = is_name_inside(name, lst)
        add("isnameinside\t%s\t%s" % (hexs(name), hexs(lst)), lambda a, n=name, l=lst, w=w: rep.check(
            a[0] == str(int(w)), "IsNameInside(%r, %r): model %s, program %s" % (n, l, w, a[0])))
        text = "".join(rnd.choice(nameset) for _ in range(rnd.randint(0, 8)))
        lst2 = ",".join(rnd.choice(["ab", "cd", "a", "x1", "b-c", "AB"]) for _ in range(rnd.randint(1, 3)))
        w = is_some_name_inside(text, lst2)
        if w is not None:
            add("issomenameinside\t%s\t%s" % (hexs(text), hexs(lst2)), lambda a, t=text, l=lst2, w=w: rep.check(
                a[0] == str(int(w)), "IsSomeNameInside(%r, %r): model %s, program %s" % (t, l, w, a[0])))
        nm = rnd.choice(["ab", "a", "AB", "b-c", "é"])
        w = is_one_name_inside(text, nm)
        add("isonenameinside\t%s\t%s" % (hexs(text), hexs(nm)), lambda a, t=text, n=nm, w=w: rep.check(
            a[0] == str(int(w)), "IsOneNameInside(%r, %r): model %s, program %s" % (t, n, w, a[0])))

    # Character sets: every byte of each code page there and back, and a few texts.
    for cs in ["windows-1250", "windows-1251", "windows-1252", "iso-8859-1", "iso-8859-2", "iso-8859-15",
               "koi8-r", "cp437", "cp852", "windows-1257"]:
        pycs = codecs.lookup(cs).name
        for c in range(256):
            try:
                ch = bytes([c]).decode(pycs)
            except UnicodeDecodeError:
                continue  # a byte the code page leaves undefined
            add("charsettoutf\t%s\t%s" % (hexs(bytes([c])), hexs(cs)), lambda a, c=c, ch=ch, cs=cs: rep.check(
                unhex(a[0]) == e(ch), "CharsetToUtf(%02x, %s): model %r, program %r" % (c, cs, e(ch), unhex(a[0]))))
            add("utftocharset\t%s\t%s" % (hexs(ch), hexs(cs)), lambda a, c=c, ch=ch, cs=cs: rep.check(
                unhex(a[0]) == bytes([c]), "UtfToCharset(%r, %s): model %02x, program %r" % (ch, cs, c, unhex(a[0]))))
    for cs, bom in [("utf-8", b"\xef\xbb\xbf"), ("UTF-8", b"\xef\xbb\xbf"), ("utf-16le", b"\xff\xfe"),
                    ("utf-16be", b"\xfe\xff"), ("windows-1250", b""), ("iso-8859-2", b""), ("us-ascii", b"")]:
        add("bom\t" + hexs(cs), lambda a, cs=cs, bom=bom: rep.check(
            unhex(a[0]) == bom, "UnicodeBOM(%s): model %r, program %r" % (cs, bom, unhex(a[0]))))
    for _ in range(count // 4):
        s = "".join(rnd.choice("aŽžčřäöü€„“ ") for _ in range(rnd.randint(0, 10)))
        for cs, pycs in (("windows-1250", "cp1250"), ("iso-8859-2", "iso8859_2"), ("utf-16le", "utf-16-le"),
                         ("utf-16be", "utf-16-be")):
            try:
                enc = s.encode(pycs)
            except UnicodeEncodeError:
                continue
            add("utftocharset\t%s\t%s" % (hexs(s), hexs(cs)), lambda a, s=s, cs=cs, enc=enc: rep.check(
                unhex(a[0]) == enc, "UtfToCharset(%r, %s): model %r, program %r" % (s, cs, enc, unhex(a[0]))))
            add("charsettoutf\t%s\t%s" % (hexs(enc), hexs(cs)), lambda a, s=s, cs=cs, enc=enc: rep.check(
                unhex(a[0]) == e(s), "CharsetToUtf(%r, %s): model %r, program %r" % (enc, cs, s, u(unhex(a[0])))))

    # IsUtf: empty false, a text cut inside a sequence raises, anything else true.
    isset = ascii_b[:5] + [b"\xc3", b"\xa4", b"\xe2\x82", b"\xac", b"\xf0\x9f\x98", b"\x80", b"\xff", b"\xc0"]
    for _ in range(count // 2):
        b = rand_bytes(rnd, isset, 6)
        if b and b[-1] in (0xC0, 0xC1) or re.search(rb"[\xf5-\xff\xc0\xc1][\x80-\xbf]*$", b):
            continue  # an invalid lead byte at the end: whether that is cut short the text leaves open
        # A value cut inside a sequence: the program answers false instead of raising the decoder's error.
        w = "0" if not b or utf8_truncated(b) else "1"
        add("isutf\t" + hexs(b), lambda a, b=b, w=w: rep.check(a[0] == w, "IsUtf(%r): model %s, program %s" % (
            b, w, a[0])))

    # Regular expressions (ASCII subjects: PCRE and Python's re agree on these patterns there)
    patterns = [r"a+", r"[0-9]+", r"(\w)(\d)", r",", r"\s+", r"(a|b)c", r"x*y", r"(?i)AB", r"[^,\s]+", r"(b)(c)?"]
    templates = [r"<\1>", r"-", r"\1\1", r"[\2|\1]", r"", r"#"]
    for _ in range(count // 2):
        pat = rnd.choice(patterns)
        subj = "".join(rnd.choice("abcxy01 ,AB\n") for _ in range(rnd.randint(0, 14)))
        tpl = rnd.choice(templates)
        rx = re.compile(pat, re.ASCII)
        if rx.groups < 2 and "\\2" in tpl or rx.groups < 1 and "\\1" in tpl:
            tpl = "#"
        ms = list(rx.finditer(subj))

        def expand(m, tpl=tpl):
            return re.sub(r"\\(\d)", lambda g: m.group(int(g.group(1))) or "", tpl)
        find = bool(ms)
        replaced = rx.sub(lambda m: expand(m), subj)
        extract = "\r\n".join(m.group(0) for m in ms)
        subst = "\r\n".join(expand(m) for m in ms)
        # The pieces of a split: a match at the start, two matches side by side and an empty match leave
        # empty pieces whose writing the text leaves open; a match at the end writes no empty last piece.
        clean = all(m.end() > m.start() for m in ms) and not (ms and ms[0].start() == 0) and \
            all(a.end() < b.start() for a, b in zip(ms, ms[1:]))
        pieces = rx.split(subj) if not rx.groups else None
        if pieces is None:
            cut, pieces = 0, []
            for m in ms:
                pieces.append(subj[cut:m.start()])
                cut = m.end()
            pieces.append(subj[cut:])
        if pieces and pieces[-1] == "" and ms:
            pieces.pop()
        split = "".join(pc + "\r\n" for pc in pieces) if subj else ""

        def check(a, pat=pat, subj=subj, tpl=tpl, clean=clean, w=(find, replaced, extract, split, subst)):
            got = (a[0] == "1", u(unhex(a[1])), u(unhex(a[2])), u(unhex(a[3])), u(unhex(a[4])))
            names = ("RegexFind", "RegexReplace", "RegexExtract", "RegExSplit", "RegExSubstitute")
            for i in range(5):
                if i == 3 and not clean:
                    continue
                rep.check(got[i] == w[i], "%s(%r, %r, %r): model %r, program %r" % (names[i], pat, subj, tpl, w[i],
                                                                                   got[i]))
        add("regex\t%s\t%s\t%s" % (hexs(pat), hexs(subj), hexs(tpl)), check)
    for _ in range(count // 4):
        subj = "".join(rnd.choice("a.^$*+?()[]{}|\\/-#, x") for _ in range(rnd.randint(1, 10)))
        add("regexquote\t" + hexs(subj), lambda a, subj=subj: rep.check(
            u(unhex(a[1])) == subj and re.fullmatch(u(unhex(a[0])), subj) is not None,
            "RegexQuote(%r): program %r, which finds %r" % (subj, u(unhex(a[0])), u(unhex(a[1])))))

    # FixSurrogateUtf on UTF-16 units
    unitset = [0x41, 0x7A, 0xE4, 0x20AC, 0xD83D, 0xDE00, 0xD800, 0xDFFF, 0xDBFF, 0xDC00]
    for _ in range(count // 2):
        us = [rnd.choice(unitset) for _ in range(rnd.randint(0, 8))]
        w = fix_surrogate(us)
        if w is None:
            continue
        add("fixsurrogate\t" + ("".join("%04x" % x for x in us) or "-"), lambda a, us=us, w=w: rep.check(
            a[0] == ("".join("%04x" % x for x in w) or "-"), "FixSurrogateUtf(%s): model %s, program %s" % (
                " ".join("%04x" % x for x in us), " ".join("%04x" % x for x in w), a[0])))

    return cases


def run_driver(program, seed, count):
    rep = Report(seed)
    for sep in (".", ","):
        rnd = random.Random(seed)
        cases = build_cases(rnd, count, rep, sep)
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "cases.txt")
            with open(path, "w") as f:
                f.write("".join(line + "\n" for line, _ in cases))
            env = dict(os.environ, TZ=os.environ.get("ORACLE_TZ", "Europe/Prague"))
            out = subprocess.run([program, path, sep], capture_output=True, text=True, timeout=150, env=env)
            if out.returncode != 0:
                sys.exit("driver failed (%d): %s" % (out.returncode, out.stderr))
            answers = out.stdout.splitlines()
            if len(answers) != len(cases):
                sys.exit("driver answered %d lines for %d cases" % (len(answers), len(cases)))
            for (_, check), answer in zip(cases, answers):
                check(answer.split("\t"))
    return rep


# ---------------------------------------------------------------------------------------------------------------
# The routines that follow Delphi's, against the same routines of Free Pascal

FPC_PROGRAM = r"""program timefpc;
{$MODE DELPHI}{$H+}
uses SysUtils, DateUtils;
var
  fs: TFormatSettings;
  inp: TextFile;
  line: string;
  f: array of string;

procedure Split(const s: string);
var i, start: Integer;
begin
  SetLength(f, 0);
  start := 1;
  for i := 1 to Length(s) + 1 do
    if (i > Length(s)) or (s[i] = #9) then begin
      SetLength(f, Length(f) + 1);
      f[High(f)] := Copy(s, start, i - start);
      start := i + 1;
    end;
end;

function Txt(const h: string): string;
var i: Integer;
begin
  Result := '';
  if h = '-' then Exit;
  i := 1;
  while i < Length(h) do begin
    Result := Result + Chr(StrToInt('$' + Copy(h, i, 2)));
    Inc(i, 2);
  end;
end;

function Hex(const s: string): string;
var i: Integer;
begin
  Result := '';
  for i := 1 to Length(s) do Result := Result + LowerCase(IntToHex(Ord(s[i]), 2));
  if Result = '' then Result := '-';
end;

function Bits(const h: string): Double;
var q: QWord; d: Double absolute q;
begin
  q := StrToQWord('$' + h);
  Result := d;
end;

function Num(v: Double): string;
var q: QWord absolute v;
begin
  Result := 'b' + IntToHex(q, 16);
end;

function Answer: string;
var d, t: TDateTime; y, m, dd, h, n, sec, z: Word;
begin
  try
    if f[0] = 'fmtdt' then Result := Hex(FormatDateTime(Txt(f[1]), Bits(f[2]), fs))
    else if f[0] = 'fmtfloat' then Result := Hex(FormatFloat(Txt(f[1]), Bits(f[2]), fs))
    else if f[0] = 'decode' then begin
      DecodeDateTime(Bits(f[1]), y, m, dd, h, n, sec, z);
      // Delphi counts the weekday of the value rounded to the millisecond; fpc's DayOfWeek truncates
      Result := Format('%d %d %d %d %d %d %d %d', [y, m, dd, h, n, sec, z,
        DateTimeToTimeStamp(Bits(f[1])).Date mod 7 + 1]);
    end
    else if f[0] = 'encode' then begin
      if TryEncodeDate(StrToInt(f[1]), StrToInt(f[2]), StrToInt(f[3]), d) then Result := Num(d)
      else Result := 'no';
      if TryEncodeTime(StrToInt(f[4]), StrToInt(f[5]), StrToInt(f[6]), StrToInt(f[7]), t) then
        Result := Result + #9 + Num(t)
      else Result := Result + #9'no';
    end
    else if f[0] = 'strtodate' then begin
      if TryStrToDate(Txt(f[1]), d, fs) then Result := Num(d) else Result := 'no';
    end
    else if f[0] = 'unix' then
      Result := Num(UnixToDateTime(StrToInt64(f[1]))) + #9 + IntToStr(DateTimeToUnix(Bits(f[2])))
    else Result := '?';
  except
    Result := 'raise';
  end;
end;

begin
  fs := DefaultFormatSettings;
  fs.DecimalSeparator := ParamStr(2)[1];
  if fs.DecimalSeparator = ',' then fs.ThousandSeparator := '.' else fs.ThousandSeparator := ',';
  fs.DateSeparator := '/';
  fs.TimeSeparator := ':';
  fs.ShortDateFormat := 'MM/dd/yyyy';
  fs.LongDateFormat := 'dddd, dd MMMMM yyyy HH:mm:ss';
  fs.ShortTimeFormat := 'HH:mm';
  fs.LongTimeFormat := 'HH:mm:ss';
  fs.TimeAMString := 'AM';
  fs.TimePMString := 'PM';
  fs.TwoDigitYearCenturyWindow := 50;
  AssignFile(inp, ParamStr(1));
  Reset(inp);
  while not Eof(inp) do begin
    ReadLn(inp, line);
    Split(line);
    WriteLn(Answer);
  end;
  CloseFile(inp);
end.
"""

DT_TOKENS = ["d", "dd", "ddd", "dddd", "ddddd", "dddddd", "m", "mm", "mmm", "mmmm", "yy", "yyyy", "h", "hh",
             "n", "nn", "s", "ss", "z", "zzz", "t", "tt", "am/pm", "a/p", "ampm", "/", ":", "c", "'at'", '"x"',
             " ", "-", ".", ",", "H", "MM", "NN", "YYYY", "D"]
FF_TOKENS = ["0", "0", "#", "#", ".", ",", "E+00", "E-0", "e+0", "'u'", '"kg"', " ", "-", "00", "##", "0.0"]


def double_bits(x):
    import struct
    return "%016x" % struct.unpack("<Q", struct.pack("<d", x))[0]


def fpc_num(field):
    """A number as either program prints it: Free Pascal the bits ("bXXXX"), the driver a hex literal."""
    import struct
    if field.startswith("b"):
        return F(struct.unpack("<d", struct.pack("<Q", int(field[1:], 16)))[0])
    return parse_hex(field)


def ms_tie(bits_hex):
    """fpc multiplies by the milliseconds of a day in double, Delphi and the program in extended: a value
    whose millisecond lies within the double's rounding of a half goes either way."""
    import struct
    x = struct.unpack("<d", struct.pack("<Q", int(bits_hex, 16)))[0]
    v = F(x)
    frac = v * 86400000 - math.floor(v * 86400000)
    return abs(frac - F(1, 2)) <= F(math.ulp(x * 86400000)) + F(1, 10 ** 6)


def midnight_rounds(bits_hex):
    """Whether the value lies within half a millisecond before a midnight, which it rounds to."""
    import struct
    v = F(struct.unpack("<d", struct.pack("<Q", int(bits_hex, 16)))[0])
    ms = v * 86400000
    r = math.floor(ms + F(1, 2)) if ms >= 0 else math.ceil(ms - F(1, 2))
    return math.trunc(F(r, 86400000)) != math.trunc(v) or (r % 86400000 == 0 and ms != r)


def fpc_cases(rnd, count):
    cases = []
    def tdt_value():
        d = rand_date(rnd)
        v = float(to_tdt(d))
        frac = rnd.choice([0.0, 0.5, 0.25, rnd.random(), 0.99999999, 0.9999999999, 1 - 2 ** -30,
                           rnd.randint(0, 86399999) / 86400000])
        v = v - frac if v < 0 else v + frac
        return min(v, 2958465.99999)  # past 9999-12-31 neither library has a date
    for _ in range(count):
        pat = "".join(rnd.choice(DT_TOKENS) for _ in range(rnd.randint(1, 6)))
        bare = re.sub(r"'[^']*'|\"[^\"]*\"", " ", pat)  # quoted letters are no tokens
        if re.search(r"(?i)h[^m]*(a/p|am/pm|ampm)[^m]*m|h[^a-z]*mmm|h(?!:m)[^a-z]+m", bare):
            # "m" after an hour and an am/pm: Delphi's month (as the program's), fpc's minutes; "mmm" right
            # after an hour, or "m" after an hour and blanks: Delphi's minutes (as the program's), fpc's month
            continue
        if re.search(r"(?i)a/p|am/pm|ampm", pat) and len(re.findall(r"(?i)h+", pat)) > 1:
            # Delphi looks for the am/pm mark only up to the next hour, fpc in the whole pattern
            continue
        cases.append("fmtdt\t%s\t%s" % (hexs(pat), double_bits(tdt_value())))
    # Well-formed patterns only: where a pattern holds several exponents or an exponent before any digit,
    # each library does something of its own.
    def ff_section():
        whole = rnd.choice(["0", "#", "00", "#0", "##0", "#,##0", "0,000", "#,#00", "000000"])
        frac = rnd.choice(["", "", ".0", ".00", ".#", ".##", ".0#", ".000", ".###"])
        exp = rnd.choice(["", "", "", "E+00", "E-0", "e+0", "E+000", "e-00"])
        return (rnd.choice(["", "", "'u'", '"kg "', "-", "x"]) + whole + frac + exp +
                rnd.choice(["", "", " 'km'", '"%"', " B"]))
    for _ in range(count):
        sec = ff_section()
        if rnd.random() < 0.2:
            sec += ";" + ff_section()
            if rnd.random() < 0.5:
                sec += ";" + ff_section()
        x = rnd.choice([rnd.randint(-99999, 99999) / rnd.choice([1, 8, 100, 1000, 16]),
                        rnd.uniform(-1e6, 1e6), 0.0, rnd.uniform(-1, 1) * 10 ** rnd.randint(-8, 16)])
        bare = [re.sub(r"'[^']*'|\"[^\"]*\"| B", "", part) for part in sec.split(";")]
        has_exp = any("e" in part.lower() for part in bare)

        def rounds_to_zero(part):
            places = len(re.match(r"[#0]*", part.split(".")[1]).group(0)) if "." in part else 0
            return "e" not in part.lower() and decimal_places(F(x), places) == 0
        if (x == 0 and has_exp) or (x != 0 and any(rounds_to_zero(part) for part in bare)) or \
                (sec.count(";") == 2 and 0 < abs(x) < 1):
            # A value that rounds to zero: its sign, its section and its digits are each library's own choice
            # (fpc writes "0.0" for "#0.#", Delphi and the program "0").
            continue
        s15, s18 = round_digits(F(x), 15)[0].rstrip("0"), round_digits(F(x), 18)[0].rstrip("0")
        if abs(x) >= 1e13 or (x and len(s15) < 15 and s15 != s18):
            # fpc reads the value to 15 digits, Delphi and the program to 18: beyond 15 digits, and where the
            # 15 digits make a short decimal such as 1.075 that the value lies just below, they part
            continue
        cases.append("fmtfloat\t%s\t%s" % (hexs(sec), double_bits(x)))
    for _ in range(count):
        cases.append("decode\t%s" % double_bits(tdt_value()))
    for _ in range(count // 2):
        y = rnd.choice([rnd.randint(1, 9999), 0, 10000, 1600, 1900, 2000, 2100, 2024])
        cases.append("encode\t%d\t%d\t%d\t%d\t%d\t%d\t%d" % (
            y, rnd.randint(0, 13), rnd.randint(0, 32), rnd.randint(0, 25), rnd.randint(0, 60), rnd.randint(0, 60),
            rnd.choice([0, 999, 1000, rnd.randint(0, 999)])))
    for _ in range(count // 2):
        d = rand_date(rnd)
        y = rnd.choice(["%d" % d.year, "%04d" % d.year, "%02d" % (d.year % 100)])
        t = rnd.choice(["%d/%d/%s" % (d.month, d.day, y), "%02d/%02d/%s" % (d.month, d.day, y),
                        "%d/%d" % (d.month, d.day), " %d/%d/%s " % (d.month, d.day, y),
                        "%d/%d/%s" % (rnd.randint(0, 13), rnd.randint(0, 32), y), "%d-%d-%s" % (d.month, d.day, y)])
        cases.append("strtodate\t%s" % hexs(t))
    for _ in range(count // 4):
        v = rnd.uniform(0, 2958465)
        # From 1899-12-30 on: before it fpc counts the fraction back, Delphi and the program forward.
        cases.append("unix\t%d\t%s" % (rnd.randint(-2209161600, 10 ** 11), double_bits(v)))
    return cases


def run_fpc(program, seed, count):
    import shutil
    rep = Report(seed)
    fpc = shutil.which("fpc")
    if not fpc:
        print("fpc not found: the sweep against Free Pascal is skipped")
        sys.exit(77)
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "timefpc.pas")
        with open(src, "w") as f:
            f.write(FPC_PROGRAM)
        out = subprocess.run([fpc, "-O1", "-FE" + tmp, src], capture_output=True, text=True, timeout=120)
        if out.returncode != 0:
            sys.exit("fpc failed: " + out.stdout[-2000:])
        ref_prog = os.path.join(tmp, "timefpc")
        for sep in (".", ","):
            rnd = random.Random(seed)
            cases = fpc_cases(rnd, count)
            path = os.path.join(tmp, "cases.txt")
            with open(path, "w") as f:
                f.write("".join(c + "\n" for c in cases))
            env = dict(os.environ, TZ="UTC")
            ref = subprocess.run([ref_prog, path, sep], capture_output=True, text=True, timeout=150, env=env)
            got = subprocess.run([program, path, sep], capture_output=True, text=True, timeout=150, env=env)
            if ref.returncode != 0 or got.returncode != 0:
                sys.exit("a program failed: %s %s" % (ref.stderr, got.stderr))
            ref_lines, got_lines = ref.stdout.splitlines(), got.stdout.splitlines()
            if len(ref_lines) != len(cases) or len(got_lines) != len(cases):
                sys.exit("answers: fpc %d, driver %d, cases %d" % (len(ref_lines), len(got_lines), len(cases)))
            for case, r, g in zip(cases, ref_lines, got_lines):
                g = "\t".join(g.split("\t")[:-2])  # the clock readings
                op, args = case.split("\t")[0], case.split("\t")[1:]
                if op == "fmtdt" and midnight_rounds(args[1]) and re.search(r"(?i)d{3}|a/p|am/pm|ampm", unhex(args[0]).decode()):
                    continue  # fpc names the weekday of the unrounded day; Delphi, like the program, of the rounded one
                same = r == g
                if op == "unix":  # DateTimeToUnix rounds or truncates as each library likes; the text names neither
                    r, g = r.split("\t")[0], g.split("\t")[0]
                if not same and op in ("decode", "fmtdt"):
                    same = ms_tie(args[-1])
                if not same and op in ("encode", "strtodate", "unix"):
                    rf, gf = r.split("\t"), g.split("\t")
                    same = len(rf) == len(gf) and all(
                        a == b or (a not in ("no", "raise") and b not in ("no", "raise") and not
                                   a.lstrip("-").isdigit() and close(fpc_num(a), fpc_num(b), F(1, 10 ** 12)))
                        for a, b in zip(rf, gf))
                shown = [unhex(a).decode("latin-1") if op in ("fmtdt", "fmtfloat", "strtodate") and i == 0 else a
                         for i, a in enumerate(args)]
                if op in ("fmtdt", "fmtfloat", "decode"):
                    import struct
                    shown[-1] = repr(struct.unpack("<d", struct.pack("<Q", int(args[-1], 16)))[0])
                def txt(a):
                    return unhex(a).decode("latin-1") if op in ("fmtdt", "fmtfloat") and a not in ("raise",) else a
                rep.check(same, "%s(%s) with separator %r: fpc %r, program %r" % (
                    op, ", ".join(repr(x) for x in shown), sep, txt(r), txt(g)))
    return rep


# ---------------------------------------------------------------------------------------------------------------
# The same routines as scripts call them, through the real program

SCRIPT = r"""program timeoracle;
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
function AnsiHex(a: AnsiString): string;
var i: Integer;
begin
  Result := '';
  for i := 1 to Length(a) do
    Result := Result + IntToHex(Ord(a[i]), 2);
  if Result = '' then Result := '-';
end;
function NextField(var line: string): string;
var p: Integer;
begin
  p := Pos(#9, line);
  if p = 0 then begin Result := line; line := ''; end
  else begin Result := Copy(line, 1, p - 1); line := Copy(line, p + 1, Length(line)); end;
end;
// (hi * 2^32 + lo) / 2^s: every bit of the value without a decimal reader in between.
function Scaled(var line: string): Extended;
var d, m: Extended; i: Integer; hi, lo, s: string;
begin
  hi := NextField(line); lo := NextField(line); s := NextField(line);
  d := 1;
  for i := 1 to StrToInt(s) do d := d * 2;
  m := StrToInt64(hi);
  Result := (m * 4294967296 + StrToInt64(lo)) / d;
end;
function Num(x: Extended): string;
begin
  Result := FloatToStrF(x, ffExponent, 18, 0);
end;
function StartupRun: Boolean;
var all, line, op, outp, a, z: string; p: Integer; x: Extended;
begin
  all := FileToString(Harlix_DataDir + '/cases.txt');
  outp := '';
  while all <> '' do
  begin
    p := Pos(#10, all);
    line := Copy(all, 1, p - 1);
    all := Copy(all, p + 1, Length(all));
    op := NextField(line);
    if op = 'tz' then
    begin
      x := Scaled(line);
      z := HexToStr(NextField(line));
      outp := outp + Num(UTCtoTimezone(x, z)) + #9 + Num(TimezoneToUTC(x, z)) + #10;
    end
    else if op = 'date' then
    begin
      x := Scaled(line);
      a := HexToStr(NextField(line));
      outp := outp + DateToInt(x) + #9 + Num(IntToDate(a)) + #10;
    end
    else if op = 'num' then
    begin
      x := Scaled(line);
      a := HexToStr(NextField(line));
      outp := outp + fltostr(x) + #9 + Num(strtofl(a)) + #9 + StrToHex(FormatFloat(HexToStr(NextField(line)), x)) + #10;
    end
    else
    begin
      a := HexToStr(NextField(line));
      outp := outp + AnsiHex(AnsiToUtf(a)) + #9 + StrToHex(UtfToAnsi(AnsiToUtf(a))) + #9 +
        AnsiHex(UtfToCharset(AnsiToUtf(a), 'windows-1250')) + #9 +
        StrToHex(UtfToAnsi(CharsetToUtf(UtfToCharset(AnsiToUtf(a), 'iso-8859-2'), 'iso-8859-2'))) + #9 +
        StrToHex(Rot13(a)) + #9 + StrToHex(CData(a)) + #9 + StrToHex(UtfToAscii(AnsiToUtf(a))) + #9 +
        StrToHex(UtfToGps(AnsiToUtf(a))) + #10;
    end;
  end;
  StringToFile(outp, Harlix_DataDir + '/answers.txt');
  Result := True;
end;
begin
end.
"""


def _scaled(q):
    sign = -1 if q < 0 else 1
    a, s = abs(F(q)), 0
    while a.denominator != 1:
        a *= 2
        s += 1
    n = a.numerator
    return "%d\t%d\t%d" % (sign * (n >> 32), sign * (n & 0xFFFFFFFF), s)


def _u16(text):
    return text.encode("utf-16-be", "surrogatepass").hex() or "-"


def _from_u16(h):
    return "" if h == "-" else bytes.fromhex(h).decode("utf-16-be", "surrogatepass")


def run_script(harlix, seed, count):
    import shutil
    rnd = random.Random(seed)
    rep = Report(seed)
    lines, checks = [], []
    zones = ["Europe/Prague", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata", "Pacific/Chatham"]
    for _ in range(count):
        m = rand_date(rnd) + dt.timedelta(seconds=rnd.randint(0, 86399))
        if not dt.datetime(2, 1, 1) < m < dt.datetime(9999, 12, 30):
            continue
        v, zone = F(float(to_tdt(m))), rnd.choice(zones)
        lines.append("tz\t%s\t%s" % (_scaled(v), _u16(zone)))
        checks.append(lambda a, v=v, zone=zone: rep.check(
            close(F(a[0]), utc_to_zone(v, zone)) and any(close(F(a[1]), w) for w in zone_to_utc(v, zone)),
            "script UTCtoTimezone/TimezoneToUTC(%s %s, %s): model %s %s, program %s %s" % (
                float(v), from_tdt(v), zone, float(utc_to_zone(v, zone)), [float(w) for w in zone_to_utc(v, zone)],
                a[0], a[1])))
        t = "%04d%02d%02d" % (m.year, m.month, m.day)
        lines.append("date\t%s\t%s" % (_scaled(v), _u16(t)))
        checks.append(lambda a, v=v, t=t: rep.check(
            a[0] == geodate(v) and close(F(a[1]), regeodate4(t)), "script DateToInt/IntToDate(%s, %r): model %s %s, "
            "program %s %s" % (float(v), t, geodate(v), float(regeodate4(t)), a[0], a[1])))
    for _ in range(count):
        x = F(rnd.choice([rnd.uniform(-1000, 1000), float("%.*g" % (rnd.randint(1, 15), rnd.uniform(-1, 1) *
                                                                     10 ** rnd.randint(-10, 18)))]))
        text = rnd.choice(["%r" % float(x), "%.3f" % float(x), "abc", ""])
        pat = rnd.choice(["0.00", "#,##0.###", "0.0E+00", "#.## 'km'", "00000"])
        lines.append("num\t%s\t%s\t%s" % (_scaled(x), _u16(text), _u16(pat)))
        checks.append(lambda a, x=x, text=text, pat=pat: rep.check(
            a[0] == fltostr(x) and close(F(a[1]), strtofl(text, "."), abs(F(strtofl(text, "."))) / 10 ** 15),
            "script fltostr/strtofl(%r, %r): model %r %s, program %r %s" % (float(x), text, fltostr(x),
                                                                           float(strtofl(text, ".")), a[0], a[1])))
    alphabet = list("abcXYZ [<>]]>]") + list("äŽžčřéß€„“中") + ["😀"]
    for _ in range(count):
        text = "".join(rnd.choice(alphabet) for _ in range(rnd.randint(0, 12)))
        lines.append("text\t%s" % _u16(text))

        def check(a, text=text):
            utf = text.encode("utf-8")
            try:
                cp = text.encode("cp1250")
            except UnicodeEncodeError:
                cp = None
            try:
                latin2 = text.encode("iso8859_2").decode("iso8859_2")
            except UnicodeEncodeError:
                latin2 = None
            fit = ansi_to_ascii(text)
            got = [unhex(a[0]), _from_u16(a[1]), unhex(a[2]), _from_u16(a[3]), _from_u16(a[4]), _from_u16(a[5]),
                   _from_u16(a[6]), _from_u16(a[7])]
            want = [utf, text, cp, latin2, u(rot13(utf)), u(cdata(utf)), fit, None if fit is None else ascii_to_gps(fit)]
            names = ["AnsiToUtf", "UtfToAnsi", "UtfToCharset", "CharsetToUtf", "Rot13", "CData", "UtfToAscii",
                     "UtfToGps"]
            for n, w, g in zip(names, want, got):
                if w is not None:
                    rep.check(w == g, "script %s(%r): model %r, program %r" % (n, text, w, g))
        checks.append(check)
    answers = script_answers(harlix, SCRIPT, lines, "timeoracle", LC_ALL="C.UTF-8", TZ="Europe/Prague").decode("utf-8", "replace").split("\n")[:-1]
    if len(answers) != len(lines):
        sys.exit("the script answered %d lines for %d cases" % (len(answers), len(lines)))
    for check, answer in zip(checks, answers):
        check(answer.split("\t"))
    return rep


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mode", choices=["driver", "fpc", "script"])
    ap.add_argument("program")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=400)
    args = ap.parse_args()
    rep = {"driver": run_driver, "fpc": run_fpc, "script": run_script}[args.mode](args.program, args.seed, args.count)
    print("%d checks, %d differences (seed %d)%s" % (rep.checks, rep.fails, args.seed,
                                                     ": " + rep.summary() if rep.fails else ""))
    sys.exit(1 if rep.fails else 0)


if __name__ == "__main__":
    main()

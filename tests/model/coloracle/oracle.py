#!/usr/bin/env python3
"""An independent reading of the working list's columns: from a cache database row (read with the standard
library's sqlite3), the text each column of a column set shows on the cache's line, and whether an order of
lines is one that sorting by a column may give. Written from the description of column sets and the list
display alone, not from the program's code; the stored values are read by the filter oracle's readers of the
cache record (tests/model/filteroracle), which were written the same way.

The driver beside it (driver.py) holds the real program against it."""
import datetime as _dt
import importlib.util
import math
from fractions import Fraction
import os
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))


def _load_record_readers():
    # The filter oracle's module has the same name as this one: loaded under a name of its own.
    spec = importlib.util.spec_from_file_location("filteroracle_record",
                                                  os.path.join(HERE, "..", "filteroracle", "oracle.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


rec = _load_record_readers()  # the record readers: dates, integers, texts, owners, tags

EPOCH = _dt.datetime(1899, 12, 30)
ALPHABET = "0123456789ABCDEFGHJKMNPQRTVWXYZ"

# Column ids
CI_CAT, CI_ID, CI_INFO, CI_STATUS, CI_DISTANCE, CI_FOUND, CI_NAME, CI_AUTHOR, CI_CREATED, CI_COORDS = \
    -1, 1, 2, 3, 4, 5, 6, 7, 8, 9
CI_GUID, CI_TYPE, CI_SIZE, CI_DIFF, CI_TERR, CI_LASTFOUND, CI_UPDATED, CI_COUNTRY, CI_STATE, CI_CUSTOM = \
    10, 11, 12, 13, 14, 15, 16, 17, 18, 19
TEXT_COLUMNS = (CI_INFO, CI_NAME, CI_AUTHOR, CI_GUID, CI_TYPE, CI_SIZE, CI_DIFF, CI_TERR, CI_COUNTRY, CI_STATE)
DATE_COLUMNS = (CI_FOUND, CI_CREATED, CI_LASTFOUND, CI_UPDATED)


# ---------------------------------------------------------------------------------------------------------
# Codes, grades, types


def id2num(text):
    """The number of a code's digits (the family already cut off)."""
    text = text.split("-", 1)[0]
    if not text:
        return 0
    base = 16 if len(text) <= 4 and text[0] in "0123456789ABCDEF" else 31
    total, weight = 0, 1
    for c in reversed(text):
        v = ALPHABET.find(c)
        if v < 0:
            return total
        total += v * weight
        weight *= base
    return total - 411120 if base == 31 else total


TYPE_KEYS = [("trad", "T"), ("multi", "M"), ("letter", "H"), ("event", "E"), ("unknown", "U"), ("webcam", "W"),
             ("virtual", "V"), ("earth", "G"), ("wherigo", "I"), ("trash", "C"), ("mega", "Z"), ("giga", "X"),
             ("lost", "Y"), ("comm", "Y"), ("ape", "P"), ("gps", "A"), ("location", "L"), ("lab", "B"),
             ("groundspeak", "Q"), ("geocaching", "Q")]


def ascii_lower(s):
    return "".join(c.lower() if "A" <= c <= "Z" else c for c in s)


def type_id(code, cachetype):
    if code[:2].upper() != "GC" and code.startswith("O"):
        return " "
    t = ascii_lower(cachetype)
    if not t:
        return " "
    out = "_"
    for key, letter in TYPE_KEYS:
        if key in t:
            out = letter
    return out


def first_char(s):
    """The first character as the record holds it: one stored byte (a letter outside ASCII thus gives the
    first byte of its UTF-8 form)."""
    if not s:
        return "_"
    return s.encode("utf-8", "surrogateescape")[:1].decode("utf-8", "surrogateescape")


def grade_id(g):
    return {"1.5": "A", "2.5": "B", "3.5": "C", "4.5": "D"}.get(g) or first_char(g)


def id_tag(code, cachetype, size, diff, terr):
    return type_id(code, cachetype) + first_char(size) + grade_id(diff) + grade_id(terr)


# ---------------------------------------------------------------------------------------------------------
# Dates with the settings' patterns, distances, coordinates


def split_datetime(v):
    """A date number as (date, hours, minutes, seconds): the whole days and the time of day rounded to the
    millisecond."""
    days = math.trunc(v)
    ms = round(abs(v - days) * 86400000)
    if ms >= 86400000:
        ms = 86400000 - 1
    d = (EPOCH + _dt.timedelta(days=days)).date()
    return d, ms // 3600000, ms // 60000 % 60, ms // 1000 % 60


def format_datetime(pattern, v):
    """The date and time patterns the settings hold, with the letters this oracle's runs use: d, dd, m, mm,
    yy, yyyy, h, hh, n, nn, s, ss and text in quotes; other characters stand for themselves."""
    d, hh, nn, ss = split_datetime(v)
    out = []
    i = 0
    p = pattern
    while i < len(p):
        c = p[i]
        if c in "'\"":
            j = p.find(c, i + 1)
            j = len(p) if j < 0 else j
            out.append(p[i + 1:j])
            i = j + 1
            continue
        run = 1
        while i + run < len(p) and p[i + run].lower() == c.lower():
            run += 1
        lc = c.lower()
        if lc == "d":
            out.append("%02d" % d.day if run >= 2 else str(d.day))
        elif lc == "m":
            out.append("%02d" % d.month if run >= 2 else str(d.month))
        elif lc == "y":
            out.append("%04d" % d.year if run > 2 else "%02d" % (d.year % 100))
        elif lc == "h":
            out.append("%02d" % hh if run >= 2 else str(hh))
        elif lc == "n":
            out.append("%02d" % nn if run >= 2 else str(nn))
        elif lc == "s":
            out.append("%02d" % ss if run >= 2 else str(ss))
        else:
            out.append(p[i:i + run])
        i += run
    return "".join(out)


def sector(az):
    if az < 0:
        return 0
    if az < 22.5 or az >= 337.5:
        return 0
    return int((az - 22.5) // 45) + 1


def one_decimal(v):
    """Format "0.0": rounded half away from zero on the decimal value."""
    q = math.floor(abs(v) * 10 + 0.5) / 10
    s = "%.1f" % q
    return ("-" + s) if v < 0 and q != 0 else s


def extended(value):
    """A number as the 80-bit extended format holds it: the nearest value with a 64-bit significand (ties to
    even). Positions are read and scaled in that format; a tie of the rounding to a thousandth of a minute in
    64-bit doubles is mostly none there."""
    value = Fraction(value)
    if value == 0:
        return value
    a = abs(value)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    while a >= Fraction(2) ** (e + 1):
        e += 1
    while a < Fraction(2) ** e:
        e -= 1
    n = round(a * Fraction(2) ** (63 - e))
    out = Fraction(n) * Fraction(2) ** (e - 63)
    return out if value > 0 else -out


# How a stored coordinate text becomes a number. The description holds positions as extended numbers read
# from the text; this program reads the text as a 64-bit double (kept in a long double), so a text whose
# position lies exactly halfway between two thousandths of a minute (14.207925 is 14 deg 12.4755') shows the
# thousandth the double's error leans to, not the even one. The driver's --extended-positions holds the
# program to the description's reading.
EXTENDED_POSITIONS = False


def position_number(textv):
    """A stored coordinate text as the record reads it; 0 when it is no number."""
    v = rec.strtofl(textv)
    if v == 0:
        return Fraction(0)
    return extended(Fraction(textv.strip())) if EXTENDED_POSITIONS else Fraction(v)


def format_coord(lat, lon):
    """The display form of a position given as extended numbers (see position_number)."""
    if lat == 0 and lon == 0:
        return "???"

    def part(v, pos, neg, width):
        thousandths = round(extended(abs(v) * 60000))  # DegRound: whole thousandths of a minute
        deg, minutes = divmod(thousandths, 60000)
        return "%s%0*d\u00b0%d.%03d'" % (pos if v >= 0 else neg, width, deg, minutes // 1000, minutes % 1000)

    return part(lat, "N", "S", 2) + " " + part(lon, "E", "W", 3)


# ---------------------------------------------------------------------------------------------------------
# A cache line as the list's node record holds it


class Line:
    """The record of one cache line, filled from the cache's row the way a line is refreshed."""

    def __init__(self, db, row, env):
        c = rec.Cache(db, row, env)
        self.cache = c
        self.code = c.id
        self.key = c.key
        self.idnum = id2num(c.id[2:]) if c.family == "GC" else 0
        name = rec.text(row["name"])
        self.name = rec.trim(name)
        self.author = rec.trim(c.author)
        self.guid = rec.trim(rec.text(row["guid"]))
        self.cachetype = c.cachetype
        self.size = c.size
        self.diff = c.difficulty
        self.terr = c.terrain
        self.country = c.country
        self.state = c.state
        self.info = id_tag(c.id, c.cachetype, c.size, c.difficulty, c.terrain)
        self.status = c.status
        self.comment = c.comment != ""
        self.listing = c.have_listing
        self.attach = c.have_attachment
        self.rtf = self.attach and os.path.exists(os.path.join(env["datadir"], "attach", c.id[-1:], c.id,
                                                               c.id + ".rtf"))
        self.found_day = c.found
        self.found = c.found + retime(rec.int32(rec.sqlite_int(row["dtfoundtime"])))
        self.created = c.hidden
        self.lastfound = c.lastfound
        self.updated = c.updated
        self.x, self.y = c.lat, c.lon
        self.xext, self.yext = position_number(c.xtext), position_number(c.ytext)
        self.distance, self.azimut = rec.coord_distance_azimuth(env["refx"], env["refy"], self.x, self.y)

    def tag_values(self, category):
        return self.cache.tag_values(category)


class WptLine:
    """The record of a waypoint line: a waypoint loaded with its cache (the cache's row is parent)."""

    def __init__(self, row, position, parent_row, env):
        self.code = rec.text(row["id"])
        prefix = rec.text(row["prefixid"])
        self.prefix = prefix if prefix else "X" + chr(65 + position)
        flags = rec.sqlite_int(row["flag"])
        self.isuser = flags & 1 == 0
        self.visited = flags & 4 != 0
        self.wpttype = rec.text(row["wpttype"])
        self.x = rec.strtofl(rec.text(row["x"]))
        self.y = rec.strtofl(rec.text(row["y"]))
        self.xext, self.yext = position_number(rec.text(row["x"])), position_number(rec.text(row["y"]))
        self.isfinal = ascii_lower(self.wpttype).startswith("final") and not (self.x == 0 and self.y == 0)
        self.comment = rec.text(row["comment"]) != ""
        self.name = rec.trim(rec.text(row["name"]) + " (" + rec.text(parent_row["name"]) + ")")
        self.info = self.wpttype[:1].upper()
        self.guid = rec.text(row["guid"])
        u = rec.real(row["dtupdate2"])
        self.updated = u if u != 0 else rec.regeodate(row["dtupdate"], env["now"])
        self.distance, self.azimut = rec.coord_distance_azimuth(env["refx"], env["refy"], self.x, self.y)


def waypoint_lines(db, code, parent_row, env):
    rows = db.execute("SELECT * FROM waypoint WHERE id=? ORDER BY prefixid", (code,)).fetchall()
    return [WptLine(r, i, parent_row, env) for i, r in enumerate(rows)]


def wpt_cell_text(w, col, env):
    cid = col["id"]
    if cid == CI_ID:
        mark = ("=" if w.isuser else "\u2261") if w.isfinal else ("*" if w.isuser else "+")
        return mark + " " + w.prefix
    if cid == CI_INFO:
        return "" if w.code.startswith("WM") else w.info
    if cid == CI_STATUS:
        return ("@" if w.visited else " ") + ("." if w.comment else " ")
    if cid == CI_DISTANCE:
        if w.x != 0 or w.y != 0:
            return one_decimal(w.distance / 1.609344 if env.get("metric") == 1 else w.distance)
        return ""
    if cid == CI_NAME:
        return w.name
    if cid == CI_COORDS:
        return format_coord(w.xext, w.yext)
    if cid == CI_GUID:
        return w.guid
    if cid == CI_TYPE:
        return w.wpttype
    if cid == CI_UPDATED:
        return (format_datetime(env["dateformat"], w.updated) + " " +
                format_datetime(env["timeformat"], w.updated)) if w.updated else ""
    if cid == CI_CUSTOM:
        return " "
    return ""


def retime(hhmm):
    h, m = hhmm // 100, hhmm % 100
    if hhmm < 0:
        # Integer division of the platform truncates toward zero.
        h, m = -((-hhmm) // 100), -((-hhmm) % 100)
    if not 0 <= h <= 23:
        h = 0
    if not 0 <= m <= 59:
        m = 0
    return (h * 60 + m) / 1440.0


# ---------------------------------------------------------------------------------------------------------
# Cell texts


def status_text(line):
    s = {1: "-", 2: "#", 3: "?"}.get(line.status, " ")
    s += "." if line.comment else " "
    s += "o" if line.listing else " "
    s += "&" if line.rtf else ("~" if line.attach else " ")
    return s


def cell_text(line, col, env):
    """The text of a cache line's cell in a column (a dict with id, category), without a column script."""
    cid = col["id"]
    df, tf = env["dateformat"], env["timeformat"]
    if cid == CI_ID:
        return line.code
    if cid == CI_INFO:
        return "" if line.code.startswith("WM") else line.info
    if cid == CI_STATUS:
        return status_text(line)
    if cid == CI_DISTANCE:
        if line.x != 0 or line.y != 0:
            d = line.distance / 1.609344 if env.get("metric") == 1 else line.distance
            return one_decimal(d)
        return ""
    if cid == CI_FOUND:
        return format_datetime(df, line.found) + " " + format_datetime(tf, line.found) if line.found_day else ""
    if cid == CI_NAME:
        return line.name
    if cid == CI_AUTHOR:
        return line.author
    if cid == CI_CREATED:
        return format_datetime(df, line.created) if line.created != 0 else ""
    if cid == CI_COORDS:
        return format_coord(line.xext, line.yext)
    if cid == CI_GUID:
        return line.guid
    if cid == CI_TYPE:
        return line.cachetype
    if cid == CI_SIZE:
        return line.size
    if cid == CI_DIFF:
        return line.diff
    if cid == CI_TERR:
        return line.terr
    if cid == CI_LASTFOUND:
        return format_datetime(df, line.lastfound) if line.lastfound != 0 else ""
    if cid == CI_UPDATED:
        return format_datetime(df, line.updated) + " " + format_datetime(tf, line.updated) if line.updated else ""
    if cid == CI_COUNTRY:
        return line.country
    if cid == CI_STATE:
        return line.state
    if cid == CI_CUSTOM:
        return " "
    if cid == CI_CAT:
        out = ""
        for v in line.tag_values(col["category"]):
            if rec.trim(v):
                out += (", " if out else "") + v
            if not out:
                out = " "
        return out
    return ""


# ---------------------------------------------------------------------------------------------------------
# Sorting


def _fold(c):
    """A letter case-folded with its Latin accents set aside; other characters as they are."""
    base = "".join(x for x in unicodedata.normalize("NFD", c) if not unicodedata.combining(x))
    return (base or c).casefold()


def _accented(c):
    return any(unicodedata.combining(x) for x in unicodedata.normalize("NFD", c))


def compare_text(a, b):
    """The list's locale-aware, case-sensitive order. The description names the locale's order without
    fixing it; this program's is the same on every machine, in three levels: letters case-folded with their
    Latin accents set aside, then the unaccented letter first, then lower case first ("a" < "A" < "b")."""
    fa, fb = [_fold(c) for c in a], [_fold(c) for c in b]
    if fa != fb:
        return -1 if fa < fb else 1
    for ca, cb in zip(a, b):
        ua, ub = _accented(ca), _accented(cb)
        if ua != ub:
            return 1 if ua else -1
    for ca, cb in zip(a, b):
        if ca != cb:
            la, lb = ca == ca.lower(), cb == cb.lower()
            if la != lb:
                return -1 if la else 1
    return 0


def sign(v):
    return (v > 0) - (v < 0)


def compare(a, b, col, dirsort):
    """Ascending comparison of two cache lines by a column: -1, 1, or 0 for equal or undecided."""
    cid = col["id"]
    if cid == CI_ID:
        if a.idnum and b.idnum:
            if a.idnum != b.idnum:
                return sign(a.idnum - b.idnum)
        return compare_text(a.code, b.code)
    if cid in TEXT_COLUMNS:
        field = {CI_INFO: "info", CI_NAME: "name", CI_AUTHOR: "author", CI_GUID: "guid", CI_TYPE: "cachetype",
                 CI_SIZE: "size", CI_DIFF: "diff", CI_TERR: "terr", CI_COUNTRY: "country", CI_STATE: "state"}[cid]
        return compare_text(getattr(a, field), getattr(b, field))
    if cid == CI_STATUS:
        sa = {1: "-", 2: "#"}.get(a.status, " ")
        sb = {1: "-", 2: "#"}.get(b.status, " ")
        return sign((sa > sb) - (sa < sb))
    if cid == CI_DISTANCE:
        if dirsort:
            s = sector(a.azimut) - sector(b.azimut)
            if s:
                return sign(s)
        return sign(a.distance - b.distance)
    if cid == CI_COORDS:
        return sign(a.distance - b.distance)
    if cid in DATE_COLUMNS:
        field = {CI_FOUND: "found", CI_CREATED: "created", CI_LASTFOUND: "lastfound", CI_UPDATED: "updated"}[cid]
        return sign(getattr(a, field) - getattr(b, field))
    if cid == CI_CAT:
        va = "\r\n".join(a.tag_values(col["category"]))
        vb = "\r\n".join(b.tag_values(col["category"]))
        if col.get("numsort"):
            return sign(rec.strtofl(rec.first_num(va)) - rec.strtofl(rec.first_num(vb)))
        return compare_text(va, vb)
    return 0


def order_faults(lines, codes, col, descending, dirsort):
    """Where the order of codes breaks a sort by the column: a list of (position, code before, code after)."""
    by_code = {ln.code: ln for ln in lines}
    out = []
    for i in range(len(codes) - 1):
        a, b = by_code.get(codes[i]), by_code.get(codes[i + 1])
        if a is None or b is None:
            continue
        c = compare(a, b, col, dirsort)
        if (c > 0 and not descending) or (c < 0 and descending):
            out.append((i, codes[i], codes[i + 1]))
    return out

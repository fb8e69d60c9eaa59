"""An independent model of what importing a GPX file does to a new cache database.

Written from the description of the import alone (not from the program's code): it keeps the tables it
predicts in memory (caches, listings, logs, waypoints, tags), applies one GPX file after another to them the
way the importer merges records, and reads the program's database back into the same shape so that the
driver can compare the two. Columns that hold times of writing or row keys are left out."""
import html.entities
import os
import re
import sqlite3
import sys
import xml.sax
import zlib
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from murmur2 import murmur2  # noqa: E402  the stored hashes' function

EPOCH = datetime(1899, 12, 30)
LOG_ZONE = ZoneInfo("America/Los_Angeles")

# Settings of a new data folder that the import reads.
DEFAULT_SETTINGS = {"logcount": 5, "logown": True, "logimp": True, "savelog": "", "gowner": "",
                    "importspoiler": True}

# Attribute table: icon name, signed id, pocket-query text.
ATTRIBUTES = [
    ('available-no', '-13', '-available at all times'), ('available-yes', '13', 'available at all times'),
    ('bicycles-no', '-32', '-bicycles'), ('bicycles-yes', '32', 'bicycles'), ('boat-yes', '4', 'boat'),
    ('campfires-no', '-38', '-campfires'), ('campfires-yes', '38', 'campfires'),
    ('camping-no', '-31', '-camping available'), ('camping-yes', '31', 'camping available'),
    ('cliff-yes', '21', 'cliff / falling rocks'), ('climbing-no', '-10', '-difficult climbing'),
    ('climbing-yes', '10', 'difficult climbing'), ('cow-yes', '43', 'watch for livestock'),
    ('danger-yes', '23', 'dangerous area'), ('dogs-no', '-1', '-dogs'), ('dogs-yes', '1', 'dogs'),
    ('fee-yes', '2', 'access or parking fee'), ('firstaid-yes', '42', 'needs maintenance'),
    ('flashlight-yes', '44', 'flashlight required'), ('hiking-no', '-9', '-significant hike'),
    ('hiking-yes', '9', 'significant hike'), ('horses-no', '-37', '-horses'), ('horses-yes', '37', 'horses'),
    ('hunting-yes', '22', 'hunting'), ('jeeps-no', '-35', '-off-road vehicles'),
    ('jeeps-yes', '35', 'off-road vehicles'), ('kids-no', '-6', '-recommended for kids'),
    ('kids-yes', '6', 'recommended for kids'), ('mine-yes', '20', 'abandoned mines'),
    ('motorcycles-no', '-33', '-motorcycles'), ('motorcycles-yes', '33', 'motorcycles'),
    ('night-no', '-14', '-recommended at night'), ('night-yes', '14', 'recommended at night'),
    ('onehour-no', '-7', '-takes less than an hour'), ('onehour-yes', '7', 'takes less than an hour'),
    ('parking-no', '-25', '-parking available'), ('parking-yes', '25', 'parking available'),
    ('phone-no', '-29', '-telephone nearby'), ('phone-yes', '29', 'telephone nearby'),
    ('picnic-no', '-30', '-picnic tables nearby'), ('picnic-yes', '30', 'picnic tables nearby'),
    ('poisonoak-no', '-17', '-poison plants'), ('poisonoak-yes', '17', 'poison plants'),
    ('public-yes', '26', 'public transportation'), ('quads-no', '-34', '-quads'), ('quads-yes', '34', 'quads'),
    ('rappelling-yes', '3', 'climbing gear'), ('restrooms-no', '-28', '-public restrooms nearby'),
    ('restrooms-yes', '28', 'public restrooms nearby'), ('scenic-no', '-8', '-scenic view'),
    ('scenic-yes', '8', 'scenic view'), ('scuba-yes', '5', 'scuba gear'), ('snakes-yes', '18', 'snakes'),
    ('snowmobiles-no', '-36', '-snowmobiles'), ('snowmobiles-yes', '36', 'snowmobiles'),
    ('stealth-no', '-40', '-stealth required'), ('stealth-yes', '40', 'stealth required'),
    ('stroller-no', '-41', '-stroller accessible'), ('stroller-yes', '41', 'stroller accessible'),
    ('swimming-yes', '12', 'may require swimming'), ('thorn-yes', '39', 'thorns'), ('ticks-yes', '19', 'ticks'),
    ('wading-yes', '11', 'may require wading'), ('water-no', '-27', '-drinking water nearby'),
    ('water-yes', '27', 'drinking water nearby'), ('wheelchair-no', '-24', '-wheelchair accessible'),
    ('wheelchair-yes', '24', 'wheelchair accessible'), ('winter-no', '-15', '-available during winter'),
    ('winter-yes', '15', 'available during winter'), ('landf-no', '-45', '-lost and found tour'),
    ('landf-yes', '45', 'lost and found tour'), ('rv-no', '-46', '-truck driver/rv'),
    ('rv-yes', '46', 'truck driver/rv'), ('field_puzzle-no', '-47', '-field puzzle'),
    ('field_puzzle-yes', '47', 'field puzzle'), ('abandonedbuilding-no', '-54', '-abandoned structure'),
    ('abandonedbuilding-yes', '54', 'abandoned structure'), ('food-no', '-59', '-food nearby'),
    ('food-yes', '59', 'food nearby'), ('fuel-no', '-58', '-fuel nearby'), ('fuel-yes', '58', 'fuel nearby'),
    ('hike_long-no', '-57', '-long hike (+10km)'), ('hike_long-yes', '57', 'long hike (+10km)'),
    ('hike_med-no', '-56', '-medium hike (1km-10km)'), ('hike_med-yes', '56', 'medium hike (1km-10km)'),
    ('hike_short-no', '-55', '-short hike (less than 1km)'), ('hike_short-yes', '55', 'short hike (less than 1km)'),
    ('nightcache-no', '-52', '-night cache'), ('nightcache-yes', '52', 'night cache'),
    ('parkngrab-no', '-53', '-park and grab'), ('parkngrab-yes', '53', 'park and grab'),
    ('skiis-yes', '50', 'cross country skis'), ('snowshoes-yes', '49', 'snowshoes'),
    ('s-tool-yes', '51', 'special tool required'), ('uv-yes', '48', 'uv light required'),
    ('dangerousanimals-yes', '18', 'dangerous animals'), ('wirelessbeacon-yes', '60', 'wireless beacon'),
    ('partnership-no', '-61', '-partnership cache'), ('partnership-yes', '61', 'partnership cache'),
    ('seasonal-no', '-62', '-seasonal access'), ('seasonal-yes', '62', 'seasonal access'),
    ('touristok-no', '-63', '-tourist friendly'), ('touristok-yes', '63', 'tourist friendly'),
    ('treeclimbing-no', '-64', '-tree climbing'), ('treeclimbing-yes', '64', 'tree climbing'),
    ('frontyard-no', '-65', '-front yard (private residence)'),
    ('frontyard-yes', '65', 'front yard (private residence)'), ('teamwork-no', '-66', '-teamwork required'),
    ('teamwork-yes', '66', 'teamwork required'), ('geotour-no', '-67', '-geotour'), ('geotour-yes', '67', 'geotour'),
    ('bonuscache-yes', '69', 'bonus cache'), ('powertrail-yes', '70', 'power trail'),
    ('challengecache-yes', '71', 'challenge cache'),
]


# The same attributes by the wording of the service's web pages: icon name, web text.
ATTRIBUTE_WEB = [
    ('available-no', 'not 24-7'), ('available-yes', 'available 24-7'), ('bicycles-no', 'no bikes'),
    ('bicycles-yes', 'bikes allowed'), ('boat-yes', 'boat required'), ('campfires-no', 'no campfires'),
    ('campfires-yes', 'campfires allowed'), ('camping-no', 'no camping'), ('camping-yes', 'camping available'),
    ('cliff-yes', 'cliffs/falling rocks  nearby'), ('climbing-no', 'no difficult climbing'),
    ('climbing-yes', 'difficult climbing'), ('cow-yes', 'watch for livestock'), ('danger-yes', 'dangerous area'),
    ('dogs-no', 'no dogs'), ('dogs-yes', 'dogs allowed'), ('fee-yes', 'access/parking fees'),
    ('firstaid-yes', 'needs maintenance'), ('flashlight-yes', 'flashlight required'), ('hiking-no', 'easy hike'),
    ('hiking-yes', 'signicifant hike'), ('horses-no', 'no horses'), ('horses-yes', 'horses allowed'),
    ('hunting-yes', 'hunting area'), ('jeeps-no', 'no off-road vehicles'),
    ('jeeps-yes', 'off-road vehicles allowed'), ('kids-no', 'no kids'), ('kids-yes', 'kid friendly'),
    ('mine-yes', 'abandoned mine nearby'), ('motorcycles-no', 'no motorcycles'),
    ('motorcycles-yes', 'motorcycles allowed'), ('night-no', 'not recommended at night'),
    ('night-yes', 'recommended at night'), ('onehour-no', 'takes more than 1 hour'),
    ('onehour-yes', 'takes less than 1 hour'), ('parking-no', 'no parking available'),
    ('parking-yes', 'parking available'), ('phone-no', 'no telephone'), ('phone-yes', 'telephone nearby'),
    ('picnic-no', 'no picnic tables'), ('picnic-yes', 'picnic tables available'),
    ('poisonoak-no', 'no poison plants'), ('poisonoak-yes', 'poison plants!'),
    ('public-yes', 'public transit available'), ('quads-no', 'no quads'), ('quads-yes', 'quads allowed'),
    ('rappelling-yes', 'climbing gear'), ('restrooms-no', 'no public restrooms'),
    ('restrooms-yes', 'restrooms available'), ('scenic-no', 'no view'), ('scenic-yes', 'scenic view'),
    ('scuba-yes', 'requires scuba gear'), ('snakes-yes', 'snakes!'), ('snowmobiles-no', 'no snowmobiles'),
    ('snowmobiles-yes', 'snowmobiles allowed'), ('stealth-no', 'no stealth required'),
    ('stealth-yes', 'stealth required'), ('stroller-no', 'not stroller accessible'),
    ('stroller-yes', 'stroller accessible'), ('swimming-yes', 'may require swimming'), ('thorn-yes', 'thorns!'),
    ('ticks-yes', 'ticks!'), ('wading-yes', 'may require wading'), ('water-no', 'no drinking water'),
    ('water-yes', 'drinking water nearby'), ('wheelchair-no', 'not wheelchair accessible'),
    ('wheelchair-yes', 'wheelchair accessible'), ('winter-no', 'not available for winter'),
    ('winter-yes', 'available in winter'), ('landf-no', 'not part of lost and found tour'),
    ('landf-yes', 'is part of lost and found tour'), ('rv-no', 'not truck driver\\rv accessible'),
    ('rv-yes', 'truck driver\\rv accessible'), ('field_puzzle-no', 'not field puzzle'),
    ('field_puzzle-yes', 'is field puzzle'), ('abandonedbuilding-no', 'not in abandoned structure'),
    ('abandonedbuilding-yes', 'in abandoned structure'), ('food-no', 'no food nearby'), ('food-yes', 'food nearby'),
    ('fuel-no', 'no fuel nearby'), ('fuel-yes', 'fuel nearby'), ('hike_long-no', 'hike less than 10km'),
    ('hike_long-yes', 'hike greater than 10km'), ('hike_med-no', 'not medium hike'),
    ('hike_med-yes', 'hike between 1km-10km'), ('hike_short-no', 'hike greater than 1km'),
    ('hike_short-yes', 'hike shorter than 1km'), ('nightcache-no', 'not night cache'),
    ('nightcache-yes', 'night cache'), ('parkngrab-no', 'not a park and grab'), ('parkngrab-yes', 'park and grab'),
    ('skiis-yes', 'may require skiis'), ('snowshoes-yes', 'may require snowshoes'),
    ('s-tool-yes', 'special tool required'), ('uv-yes', 'uv light required'),
    ('dangerousanimals-yes', 'dangerous animals!'), ('wirelessbeacon-yes', 'wireless beacon required'),
    ('partnership-no', 'not a partnership cache'), ('partnership-yes', 'is a partnership cache'),
    ('seasonal-no', 'available all year'), ('seasonal-yes', 'seasonal access only'),
    ('touristok-no', 'not recommended for tourists'), ('touristok-yes', 'recommended for tourists'),
    ('treeclimbing-no', 'no tree climbing required'), ('treeclimbing-yes', 'tree climbing required'),
    ('frontyard-no', 'not in front yard'), ('frontyard-yes', 'in front yard (with permission)'),
    ('teamwork-no', 'no teamwork required'), ('teamwork-yes', 'teamwork required'),
    ('geotour-no', 'is not part of a geotour'), ('geotour-yes', 'is part of a geotour'),
    ('bonuscache-yes', 'bonus cache'), ('powertrail-yes', 'part of a power trail'),
    ('challengecache-yes', 'challenge cache'),
]


class DateError(Exception):
    """An impossible time of day in a date text: the importer stops the file there."""


# ---------------------------------------------------------------- small text and number helpers

def ascii_lower(s):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in s)


def trim(s):
    i, j = 0, len(s)
    while i < j and s[i] <= " ":
        i += 1
    while j > i and s[j - 1] <= " ":
        j -= 1
    return s[i:j]


def crlf(s):
    return s.replace("\r\n", "\n").replace("\r", "\n").replace("\n", "\r\n")


def fixchar2(s):
    if not s:
        return s
    body = "".join(c for c in s[:-1] if ord(c) >= 32 or c in "\t\n\r")
    return body + s[-1]


def delphi_int(s):
    """StrToInt: decimal with an optional sign, or hexadecimal after $, 0x, x or X; None when no number."""
    t = s
    sign = 1
    if t[:1] in ("+", "-"):
        sign = -1 if t[0] == "-" else 1
        t = t[1:]
    base = 10
    for p in ("$", "0x", "0X", "x", "X"):
        if t.startswith(p):
            t, base = t[len(p):], 16
            break
    if not t:
        return None
    try:
        v = int(t, base)
    except ValueError:
        return None
    if not all(c.isascii() for c in t):
        return None
    v *= sign
    if v < -2**31 or v > 2**31 - 1:
        return None
    return v


def html_entity_decode(s):
    out = []
    p, n = 0, len(s)
    while p < n:
        c = s[p]
        if c != "&":
            out.append(c)
            p += 1
            continue
        q = -1
        for k in range(p, min(p + 13, n)):
            if s[k] == ";":
                q = k
                break
        if q < 0:
            out.append("&")
            p += 1
            continue
        ref = s[p + 1:q]
        code = None
        if ref[:2] == "#x":
            try:
                code = int(ref[2:], 16) if ref[2:] and all(ch in "0123456789abcdefABCDEF" for ch in ref[2:]) else None
            except ValueError:
                code = None
        elif ref[:1] == "#":
            code = delphi_int(ref[1:])
        else:
            code = html.entities.name2codepoint.get(ref)
        if code is None or code < 0 or code > 0x10FFFF:
            out.append("&")
            p += 1
            continue
        out.append(chr(code))
        p = q + 1
    return "".join(out)


def u8(s):
    return s.encode("utf-8", "surrogatepass")


ALPH31 = "0123456789ABCDEFGHJKMNPQRTVWXYZ"


def id2num(s):
    s = s.split("-", 1)[0]
    if not s:
        return 0
    base = 16 if len(s) <= 4 and s[0] in "0123456789ABCDEF" else 31
    total, weight = 0, 1
    for ch in reversed(s):
        v = ALPH31.find(ch)
        if v < 0:
            return total
        total += v * weight
        weight *= base
    if base == 31:
        total -= 411120
    return total


VALID_ID = set("!#$%&'()+,-.0123456789;=@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]_")


def isvalid_id(s):
    return 3 <= len(s) <= 64 and all((c.upper() if "a" <= c <= "z" else c) in VALID_ID for c in s)


def is_valid_wm(s):
    return 3 <= len(s) <= 10 and s[:2] == "WM" and all(c in ALPH31 for c in s[1:])


def is_guid(s):
    return len(s) == 36 and all(c in "0123456789abcdef-" for c in s.lower())


def xmldate(s):
    def num(t, default):
        v = delphi_int(t) if t else None
        return default if v is None else v
    y, mo, d = num(s[0:4], 2000), num(s[5:7], 1), num(s[8:10], 1)
    try:
        dt = datetime(y, mo, d)
    except (ValueError, OverflowError):
        now = datetime.now()
        dt = datetime(now.year, now.month, now.day)
    if "T" in s:
        t = s[s.index("T") + 1:]
        hh, mm = num(t[0:2], 0), num(t[3:5], 0)
        if not (0 <= hh <= 23 and 0 <= mm <= 59):
            raise DateError(s)
        dt += timedelta(hours=hh, minutes=mm)
    return dt


def import_date(s):
    """A date of an imported file: a blank text, an impossible date or time of day, or one past the last day
    the date type holds is no date at all (the epoch) rather than today or an error. "T24:00" is the midnight
    that ends the day."""
    if not trim(s):
        return EPOCH
    def num(t, default):
        v = delphi_int(t) if t else None
        return default if v is None else v
    try:
        datetime(num(s[0:4], 2000), num(s[5:7], 1), num(s[8:10], 1))
    except (ValueError, OverflowError):
        return EPOCH
    if "T" in s:
        t = s[s.index("T") + 1:]
        if num(t[0:2], 0) == 24 and num(t[3:5], 0) == 0:
            try:
                return xmldate(s[:s.index("T")]) + timedelta(days=1)
            except OverflowError:
                return EPOCH
    try:
        return xmldate(s)
    except DateError:
        return EPOCH


def utc_to_zone(dt):
    return dt.replace(tzinfo=timezone.utc).astimezone(LOG_ZONE).replace(tzinfo=None)


def has_time(dt):
    return (dt.hour, dt.minute, dt.second, dt.microsecond) != (0, 0, 0, 0)


def geodate(dt):
    if dt is None or dt == EPOCH:
        return 0
    return int(dt.strftime("%Y%m%d")) if dt.year >= 1000 else int("%04d%02d%02d" % (dt.year, dt.month, dt.day))


def strtofl(s):
    try:
        return float(s.replace(",", "."))
    except ValueError:
        return 0.0


CACHE_TYPES = [("tradi", "Traditional Cache"), ("multi", "Multi-cache"), ("web", "Webcam Cache"),
               ("letter", "Letterbox Hybrid"), ("earth", "Earthcache"), ("virtu", "Virtual Cache"),
               ("trash", "Cache In Trash Out Event"), ("mega", "Mega-Event Cache"), ("giga", "Giga-Event Cache"),
               ("community", "Community Celebration Event"), ("celebration", "Geocaching HQ Celebration"),
               ("událost", "Event Cache"), ("lost", "Community Celebration Event"), ("event", "Event Cache"),
               ("wherigo", "Wherigo Cache"), ("1858", "Wherigo Cache"), ("ape", "Project APE Cache"),
               ("gps", "GPS Adventures Exhibit"), ("location", "Locationless (Reverse) Cache"),
               ("reverse", "Locationless (Reverse) Cache"), ("lab", "Lab Cache"),
               ("block", "Geocaching HQ Block Party"), ("groundspeak", "Geocaching HQ"),
               ("geocaching", "Geocaching HQ"), ("drive", "Traditional Cache")]


def normalize_cache_type(s):
    t = trim(s).lower()
    for kw, name in CACHE_TYPES:
        if kw in t:
            return name
    return "Unknown Cache"


def normalize_wpt_type(s):
    t = s.lower()
    if "final" in t or "endpoint" in t:
        return "Final Location"
    if "park" in t:
        return "Parking Area"
    if "quest" in t or "virtual" in t:
        return "Question to Answer"
    if "stage" in t or "physical" in t or "green" in t:
        return "Stages of a Multicache"
    if "trail" in t:
        return "Trailhead"
    return "Reference Point"


TYPE_LETTERS = [("trad", "T"), ("multi", "M"), ("letter", "H"), ("event", "E"), ("unknown", "U"),
                ("webcam", "W"), ("virtual", "V"), ("earth", "G"), ("wherigo", "I"), ("trash", "C"),
                ("mega", "Z"), ("giga", "X"), ("lost", "Y"), ("comm", "Y"), ("ape", "P"), ("gps", "A"),
                ("location", "L"), ("lab", "B"), ("groundspeak", "Q"), ("geocaching", "Q")]


def type_letter(code, ctype):
    if code[:2].upper() != "GC" and code[:1] == "O":
        return " "
    t = ctype.lower()
    if not t:
        return " "
    r = "_"
    for kw, letter in TYPE_LETTERS:
        if kw in t:
            r = letter
    return r


def del_add_wpt(text, flag):
    heads = (["<p>Additional Waypoints</p>", "<p>Additional Hidden Waypoints</p>"] if flag == 1 else
             ["\r\nAdditional Waypoints\r\n", "\r\nAdditional Hidden Waypoints\r\n"])
    for h in heads:
        i = text.rfind(h)
        if i >= 0:
            return text[:i]
    return text


def attribute_icon_by_id(v):
    for icon, aid, _ in ATTRIBUTES:
        if aid == v.lower():
            return icon
    return ""


def attribute_icon_by_text(v):
    v = v.lower()
    for icon, _, pq in ATTRIBUTES:
        if pq.lower() == v:
            return icon
    for a, b in (("snomobiles allowed", "snowmobiles allowed"), ("takes less than 1  hour", "takes less than 1 hour"),
                 ("not difficult climbing", "no difficult climbing")):
        v = v.replace(a, b)
    for icon, text in ATTRIBUTE_WEB:
        if text.lower() == v:
            return icon
    return ""


def same_coord(lon1, lat1, lon2, lat2):
    if abs(lat1) < 1e-6 and abs(lat2) < 1e-6:
        return False
    return abs(lon1 - lon2) <= 1e-5 and abs(lat1 - lat2) <= 1e-5


# ---------------------------------------------------------------- the XML reader

class Node:
    __slots__ = ("name", "attrs", "children", "parts", "parent")

    def __init__(self, name, attrs, parent):
        self.name, self.attrs, self.children, self.parts, self.parent = name, attrs, [], [], parent

    @property
    def text(self):
        return "".join(self.parts)

    def path(self):
        names, n = [], self
        while n is not None:
            names.append(n.name)
            n = n.parent
        return "\\".join(reversed(names))


def find_element2(node, name):
    if node is None:
        return None
    for c in node.children:
        if c.name == name:
            return c
    if ":" in name:
        short = name.split(":", 1)[1]
        for c in node.children:
            if c.name == short:
                return c
    return None


def get_element(node, name):
    e = find_element2(node, name)
    return e.text if e is not None else ""


def get_value(node, attr):
    if node is None:
        return ""
    return node.attrs.get(attr, "")


def children_named(node, name):
    return [c for c in node.children if c.name == name] if node is not None else []


class _Reader(xml.sax.handler.ContentHandler):
    def __init__(self, on_begin, on_end):
        super().__init__()
        self.stack, self.on_begin, self.on_end = [], on_begin, on_end

    def startElement(self, name, attrs):
        parent = self.stack[-1] if self.stack else None
        n = Node(name, {k: attrs[k] for k in attrs.getNames()}, parent)
        if parent is not None:
            parent.children.append(n)
        self.stack.append(n)
        self.on_begin(n)

    def endElement(self, name):
        n = self.stack.pop()
        self.on_end(n)

    def characters(self, content):
        if self.stack:
            self.stack[-1].parts.append(content)


# ---------------------------------------------------------------- the database model

class Model:
    """The rows the import leaves, as dicts of texts and numbers; rowids kept for ordering and lookups."""

    def __init__(self, settings=None):
        self.settings = dict(DEFAULT_SETTINGS, **(settings or {}))
        self.caches = {}   # code -> row
        self.lists = {}    # code -> row
        self.logs = []     # rows (dict) with "rowid"
        self.wpts = []     # rows with "rowid"
        self.tags = []     # [rowid, code, category, value]
        self.next_rowid = 1

    def rowid(self):
        self.next_rowid += 1
        return self.next_rowid

    # -- tags, by cache code
    def _tags_of(self, code, cat):
        return [t for t in self.tags if t[1] == code and t[2] == cat]

    def tag_add(self, code, cat, val):
        if any(t[3] == val for t in self._tags_of(code, cat)):
            return
        self.tags.append([self.rowid(), code, cat, val])

    def tag_replace(self, code, cat, val):
        rows = self._tags_of(code, cat)
        if not rows:
            self.tag_add(code, cat, val)
            return
        rows[0][3] = val
        for r in rows[1:]:
            self.tags.remove(r)

    def tag_replace_list(self, code, cat, values):
        # Letter case is ignored for ASCII letters only: the stored texts are UTF-8 bytes.
        rows = self._tags_of(code, cat)
        low = [ascii_lower(v) for v in values]
        kept = []
        for r in rows:
            if ascii_lower(r[3]) in low:
                kept.append(ascii_lower(r[3]))
            else:
                self.tags.remove(r)
        for v in values:
            if ascii_lower(v) not in kept:
                self.tags.append([self.rowid(), code, cat, v])
                kept.append(ascii_lower(v))  # a value listed twice is assigned once

    def tag_clear(self, code, cat):
        for r in self._tags_of(code, cat):
            self.tags.remove(r)

    # -- waypoints
    def wpt_load_by_id_ex(self, code, name, family):
        """Load a waypoint by its code, its cache being of the given family, else the cache's waypoint without
        prefix of that name."""
        if len(code) <= 2:
            return None
        cache = family[:2] + code[2:]
        # A loaded record is a copy: what is set on it and not saved leaves the row as it was.
        for w in self.wpts:
            if w["id"] == cache and w["prefixid"] == code[:2]:
                return dict(w)
        for w in self.wpts:
            if w["id"] == cache and not w["prefixid"] and w["name"] == name:
                return dict(w)
        return None

    def new_wpt(self):
        return {"rowid": 0, "id": "", "guid": "", "x": "0", "y": "0", "name": "Final", "prefixid": "FI",
                "wpttype": "Final Location", "cmt": "", "comment": "", "flag": 0}

    def save_wpt(self, w):
        if not w["rowid"]:
            w["rowid"] = self.rowid()
            self.wpts.append(w)
            return
        for i, row in enumerate(self.wpts):
            if row["rowid"] == w["rowid"]:
                self.wpts[i] = w

    def final_wpt(self, code):
        ws = sorted((w for w in self.wpts if w["id"] == code), key=lambda w: (w["prefixid"] or "", w["rowid"]))
        for w in ws:
            if w["wpttype"].lower().startswith("final") and not (strtofl(w["x"]) == 0 and strtofl(w["y"]) == 0):
                return w
        return None


class Rec:
    pass


class Importer:
    def __init__(self, model, file_name):
        self.m = model
        self.file_name = file_name
        self.datatag = ""
        self.isgpx = False
        self.family = "GC"
        self.pqname = ""

    def run(self, path):
        with open(path, "rb") as f:
            data = f.read()
        # The reader takes UTF-8 (a UTF-8 byte-order mark is skipped) and single-byte text, not UTF-16 or -32.
        if data[:2] in (b"\xff\xfe", b"\xfe\xff") or data[:4] == b"\x00\x00\xfe\xff":
            return "a byte-order mark of UTF-16 or UTF-32"
        parser = xml.sax.make_parser()
        parser.setFeature(xml.sax.handler.feature_namespaces, False)
        parser.setFeature(xml.sax.handler.feature_external_ges, False)
        parser.setContentHandler(_Reader(self.begin, self.end))
        import io
        try:
            parser.parse(io.BytesIO(data))
        except (xml.sax.SAXException, DateError) as e:
            return str(e)
        return None

    def begin(self, n):
        if self.datatag:
            return
        if n.name == "gpx":
            self.isgpx, self.datatag = True, "wpt"
        elif n.name == "loc":
            self.datatag = "waypoint"

    def end(self, n):
        if self.isgpx and n.name == "name" and n.path() in ("gpx\\name", "gpx\\metadata\\name"):
            self.pqname = n.text
        if not self.datatag or n.name != self.datatag:
            return
        try:
            if self.isgpx:
                self.parse_wpt(n)
            else:
                self.parse_loc(n)
        finally:
            n.children.clear()
            n.attrs.clear()

    # ---------------------------------------------------------- one GPX point
    def parse_wpt(self, wpt):
        r = Rec()
        r.cx, r.cy = get_value(wpt, "lat"), get_value(wpt, "lon")
        r.orgcx = r.orgcy = r.guid = r.comment = ""
        r.id = get_element(wpt, "name")
        t = find_element2(wpt, "time")
        ttext = t.text if t is not None else ""
        r.dt = import_date(ttext)
        if r.dt != EPOCH and "Z" in ttext:
            r.dt = utc_to_zone(r.dt)
        r.found = None
        r.flag = 1
        r.gpxdesc = html_entity_decode(get_element(wpt, "desc"))
        r.gpxcmt = html_entity_decode(get_element(wpt, "cmt"))
        r.gpxtype = get_element(wpt, "type")
        if "|" in r.gpxtype:
            r.gpxctype, r.gpxwtype = r.gpxtype.split("|", 1)
        else:
            r.gpxctype, r.gpxwtype = r.gpxtype, ""
        r.gpxsym = get_element(wpt, "sym")
        r.gpxurl = get_element(wpt, "url")
        r.gpxurlname = get_element(wpt, "urlname")
        link = find_element2(wpt, "link")
        if not r.gpxurl and link is not None:
            # A point without url and without link keeps its urlname.
            r.gpxurl = get_value(link, "href")
            r.gpxurlname = get_element(link, "text")
        r.gsakfav, r.gsakpmo, r.gsakimage, r.gsakimagetag = -1, "-", "-", "-"
        ext = find_element2(wpt, "extensions")

        def ext_el(name):
            e = find_element2(wpt, name)
            return e if e is not None else find_element2(ext, name)

        if r.gpxctype.lower() == "waypoint":
            probe = r.id[:1] + "_" + r.id[2:] if len(r.id) > 1 and r.id[1] == " " else r.id
            if len(r.id) > 2 and isvalid_id(probe):
                self.save_wpt(wpt, ext_el, r)
            return
        if r.gpxsym.lower() == "waymark":
            if is_valid_wm(r.id):
                self.save_wm(r)
            return
        r.guid = r.gpxurl.split("guid=", 1)[1] if "guid=" in r.gpxurl else r.gpxurl
        if not is_guid(r.guid):
            r.guid = ""
        hx = ext_el("gpxh:HarlixExtension")
        tags_el = None
        if hx is not None:
            c = get_element(hx, "gpxh:Comment")
            if c:
                r.comment = c
            f = get_element(hx, "gpxh:Found")
            if f:
                r.found = import_date(f)
            tags_el = find_element2(hx, "gpxh:Tags")
            if tags_el is not None:
                self.parse_tags(tags_el, r.id)
        gs = ext_el("gsak:wptExtension")
        if gs is not None:
            r.orgcx = get_element(gs, "gsak:LatBeforeCorrect")
            r.orgcy = get_element(gs, "gsak:LonBeforeCorrect")
            fav = get_element(gs, "gsak:FavPoints")
            if fav:
                v = delphi_int(fav)
                r.gsakfav = -1 if v is None else v
            pmo = get_element(gs, "gsak:IsPremium")
            if pmo:
                r.gsakpmo = "X" if pmo.lower() == "true" else ""
            imgs = find_element2(gs, "gsak:CacheImages")
            if imgs is not None:
                self.parse_img(imgs, r, gsak=True)
        cache = ext_el("groundspeak:cache")
        if cache is None:
            cache = ext_el("geocache")
        if cache is not None and not r.guid:
            r.guid = get_value(cache, "guid")
        self.parse_gc(cache, r)

    def parse_loc(self, wp):
        m = self.m
        ne = find_element2(wp, "name")
        text = html_entity_decode(ne.text if ne is not None else "")
        code = get_value(ne, "id")
        name, author = text, ""
        # The program splits at the last whole word "by" ("Ruby Lake" stays one name).
        if " by " in text:
            i = text.rfind(" by ")
            name, author = trim(text[:i]), trim(text[i + 4:])
        coord = find_element2(wp, "coord")
        lat, lon = get_value(coord, "lat"), get_value(coord, "lon")
        ltype = get_element(wp, "type")
        kind, ctype = (ltype.split("|", 1) + [""])[:2] if "|" in ltype else (ltype, "")
        diff, terr = get_element(wp, "difficulty"), get_element(wp, "terrain")
        cont = get_element(wp, "container")
        size = ""
        if cont:
            v = delphi_int(cont)
            size = {0: "", 2: "Micro", 3: "Regular", 4: "Large", 5: "Virtual", 6: "Other", 8: "Small"}.get(
                -1 if v is None else v, "Not chosen")
        if kind.lower() not in ("geocache", "waymark", "benchmark") or not (code and lat and lon) or \
                not isvalid_id(code):
            return
        g = m.caches.get(code)
        if g is None:
            g = new_cache(code)
            g["rowid"] = m.rowid()
            m.caches[code] = g
        g["x"], g["y"], g["name"] = lat, lon, name
        if author and not (author.startswith("opted-") and g["author"]):
            g["author"] = author
        for k, v in (("cachetype", ctype), ("difficulty", diff), ("terrain", terr), ("cachesize", size)):
            if v:
                g[k] = v
        if kind.lower() in ("waymark", "benchmark"):
            g["cachestatus"], g["cachesize"] = 0, "Virtual"

    def save_wm(self, r):
        m = self.m
        g = m.caches.get(r.id)
        if g is None:
            g = new_cache(r.id)
            g["rowid"] = m.rowid()
            m.caches[r.id] = g
        if r.gpxurlname:
            g["name"] = r.gpxurlname
        if r.gpxtype:
            g["cachetype"] = r.gpxtype
        g["cachesize"] = "Virtual" if r.gpxsym == "Waymark" else r.gpxsym
        g["cachestatus"] = 0
        if r.cx:
            g["x"] = r.cx
        if r.cy:
            g["y"] = r.cy
        m.tag_replace(r.id, "import", self.file_name)
        if r.gpxdesc:
            self.update_listing(r.id, "", r.gpxdesc, "", 1, 1)

    def parse_img(self, el, r, gsak):
        r.gsakimage, r.gsakimagetag = "", ""
        for im in children_named(el, "gsak:CacheImage" if gsak else "groundspeak:image"):
            if gsak:
                name, desc = get_element(im, "gsak:iname"), get_element(im, "gsak:idescription")
                url = IMAGE_SERVER + "/cache/" + get_element(im, "gsak:iimage")
                has_file = bool(get_element(im, "gsak:iimage"))
            else:
                name, desc = get_element(im, "groundspeak:name"), get_element(im, "groundspeak:desc")
                url = get_element(im, "groundspeak:url")
                has_file = bool(url)
            if not name or not has_file:
                continue
            r.gsakimage += '<p><a href="%s">%s</a><br>%s<br><img src="%s">' % (url, name, desc, url)
            r.gsakimagetag += '<a href="%s">%s</a>%s\r\n' % (url, _del_white(name), _del_white(desc))

    def parse_tags(self, el, code):
        cats = sorted({trim(get_value(t, "Category")) for t in children_named(el, "gpxh:Tag")} - {""})
        for cat in cats:
            vals = [t.text for t in children_named(el, "gpxh:Tag") if trim(get_value(t, "Category")) == cat]
            self.m.tag_replace_list(code, cat, vals)

    # ---------------------------------------------------------- merging a cache
    def parse_gc(self, cache, r):
        m = self.m
        code = r.id
        ctype, name = r.gpxwtype, r.gpxurlname
        size = diff = terr = author = country = state = cacheid = ownerid = ""
        short = long = hint = ""
        note = "-"
        hidden = r.dt
        status = 0
        corrected = False
        listing = False
        sflag = lflag = 0
        attrs = None
        if cache is not None and cache.name != "geocache":
            if not isvalid_id(code):
                return
            if get_value(cache, "available").lower() == "false":
                status = 1
            if get_value(cache, "archived").lower() == "true":
                status = 2
            cid = get_value(cache, "id")
            if cid.startswith("GC"):
                cid = str(id2num(cid[2:]))
            cacheid = cid
            if not r.guid:
                r.guid = get_value(cache, "guid")
            mo = get_value(cache, "memberonly").lower()
            if mo == "false":
                r.gsakpmo = ""
            elif mo == "true":
                r.gsakpmo = "X"
            if get_value(cache, "customcoords").lower() == "true":
                corrected = True
            # An empty or missing type or name element keeps what the point itself says.
            t = get_element(cache, "groundspeak:type")
            if t:
                ctype = normalize_cache_type(t) if code.startswith("GC") or code.startswith("O") else t
            size = get_element(cache, "groundspeak:container")
            diff = get_element(cache, "groundspeak:difficulty")
            terr = get_element(cache, "groundspeak:terrain")
            name = html_entity_decode(get_element(cache, "groundspeak:name")) or name
            country = get_element(cache, "groundspeak:country")
            state = get_element(cache, "groundspeak:state")
            ownerid = get_value(find_element2(cache, "groundspeak:owner"), "id")
            author = html_entity_decode(get_element(cache, "groundspeak:placed_by"))
            fav = get_element(cache, "groundspeak:favorite_points")
            if fav:
                v = delphi_int(fav)
                r.gsakfav = 0 if v is None else v
            pn = find_element2(cache, "groundspeak:personal_note")
            if pn is not None:
                note = html_entity_decode(pn.text)
            imgs = find_element2(cache, "groundspeak:images")
            if imgs is not None:
                self.parse_img(imgs, r, gsak=False)
            sd = find_element2(cache, "groundspeak:short_description")
            if sd is not None:
                short = sd.text
                if get_value(sd, "html") == "True":
                    short, sflag = html_entity_decode(short), 1
                short = trim(crlf(fixchar2(short)))
                listing = True
            ld = find_element2(cache, "groundspeak:long_description")
            if ld is not None:
                long = ld.text
                if get_value(ld, "html") == "True":
                    long, lflag = html_entity_decode(long), 1
                long = trim(del_add_wpt(crlf(fixchar2(long)), lflag))
                if m.settings["importspoiler"] and r.gsakimage not in ("-", ""):
                    long += "<p><hr><strong>Spoiler:</strong><br><!-- spoiler -->" + \
                        fixchar2(html_entity_decode(r.gsakimage))
                listing = True
            hn = find_element2(cache, "groundspeak:encoded_hints")
            if hn is not None:
                hint = crlf(trim(html_entity_decode(hn.text)))
                listing = True
            cpw = find_element2(cache, "cp:AdditionalWaypoints")
            if cpw is not None:
                for w in children_named(cpw, "cp:AdditionalWaypoint"):
                    self.parse_cp_wpt(w, code)
            at = find_element2(cache, "groundspeak:attributes")
            if at is not None:
                attrs = self.parse_attr(at, code)
        elif cache is not None:
            if get_value(cache, "status") != "Available":
                status = 1
            if get_element(cache, "type"):
                ctype = normalize_cache_type(get_element(cache, "type"))
            size = get_element(cache, "container")
            diff = get_element(cache, "difficulty")
            terr = get_element(cache, "terrain")
            name = html_entity_decode(get_element(cache, "name")) or name
            country = get_element(cache, "country")
            state = get_element(cache, "state")
            author = get_element(cache, "owner")
            e = find_element2(cache, "summary")
            if e is not None:
                short, sflag, listing = crlf(fixchar2(html_entity_decode(e.text))), 1, True
            e = find_element2(cache, "description")
            if e is not None:
                long, lflag, listing = crlf(fixchar2(html_entity_decode(e.text))), 1, True
            e = find_element2(cache, "hints")
            if e is not None:
                hint, listing = crlf(html_entity_decode(e.text)), True
        else:
            if not r.gpxurlname and r.gpxsym.lower() != "geocache":
                name = r.id
                top = 0
                for c in m.caches:
                    if c.startswith("XX") and c[2:].isdigit() and c[2:].isascii():
                        top = max(top, int(c[2:]))
                code = "XX%06d" % (top + 1)
                if not r.comment:
                    r.comment = r.gpxcmt or r.gpxdesc
            if not isvalid_id(code):
                return
        self.family = code[:2]
        diff = diff.replace(",", ".").replace(".0", "")
        terr = terr.replace(",", ".").replace(".0", "")
        if r.orgcx and r.orgcy and (r.orgcx != r.cx or r.orgcy != r.cy):
            corrected = True
        if code == "GCK25B":
            ctype = "Geocaching HQ"
        if ctype == "Event Cache" and ("CCE" in name or "community celebration" in name.lower()
                                       or "lost and found" in name.lower()):
            ctype = "Community Celebration Event"
        g = m.caches.get(code)
        new = g is None
        if new:
            g = new_cache(code)
        if r.guid:
            g["guid"] = r.guid
        if name:
            g["name"] = name
        if author and not (author.startswith("opted-") and g["author"]):
            g["author"] = author
        for k, v in (("cachetype", ctype), ("cachesize", size), ("difficulty", diff), ("terrain", terr)):
            if v:
                g[k] = v
        g["cachestatus"] = status
        if hidden != EPOCH:
            g["dthidden"] = geodate(hidden)
        if corrected:
            self.update_cor_wpt(code, r.cx, r.cy)
            if r.orgcx:
                g["x"] = r.orgcx
            if r.orgcy:
                g["y"] = r.orgcy
        else:
            keep = False
            if type_letter(code, g["cachetype"]) == "U" and not (
                    abs(strtofl(g["x"])) < 1e-6 and abs(strtofl(g["y"])) < 1e-6) and not new:
                fw = m.final_wpt(code)
                cx, cy = (fw["x"], fw["y"]) if fw is not None else (g["x"], g["y"])
                keep = same_coord(strtofl(r.cy), strtofl(r.cx), strtofl(cy), strtofl(cx))
            if not keep:
                if r.cx:
                    g["x"] = r.cx
                if r.cy:
                    g["y"] = r.cy
        if country:
            self.country_state(g, country, state)
        if cacheid and cacheid != "0":
            g["gs_cacheid"] = cacheid
        if ownerid and ownerid != "0":
            g["gs_ownerid"] = ownerid
        if new:
            g["rowid"] = m.rowid()
            m.caches[code] = g
        if cache is not None and cache.name != "geocache":
            logs = find_element2(cache, "groundspeak:logs")
            if logs is not None:
                items = children_named(logs, "groundspeak:log") or children_named(logs, "log")
                for lg in items:
                    self.parse_one_log(lg, code)
        if r.comment:
            g["comment"] = r.comment
        if r.found is not None and r.found != EPOCH:
            g["dtfound"] = geodate(r.found)
            g["dtfoundtime"] = r.found.hour * 100 + r.found.minute
        m.tag_replace(code, "import", self.file_name)
        if self.pqname:
            m.tag_replace(code, "PocketQuery", self.pqname)
        if note != "-":
            if note:
                m.tag_replace(code, "cachenote", note)
            else:
                m.tag_clear(code, "cachenote")
        if r.gsakpmo == "X":
            m.tag_replace(code, "PMO", "X")
        elif r.gsakpmo == "":
            m.tag_clear(code, "PMO")
        if r.gsakfav >= 0:
            m.tag_replace(code, "favorites", str(r.gsakfav))
        if r.gsakimagetag != "-":
            if r.gsakimagetag:
                lines = r.gsakimagetag.split("\r\n")
                if lines and lines[-1] == "":
                    lines.pop()
                m.tag_replace_list(code, "gcimage", lines)
            else:
                m.tag_replace(code, "gcimage", "X")
        if listing:
            self.update_listing(code, long, short, hint, lflag, sflag)
        self.refine_logs(g)

    def country_state(self, g, xcountry, xstate):
        c, s = xcountry, xstate
        if (c == s or not s) and "," in c:
            s, c = trim(c.split(",", 1)[0]), trim(c.split(",", 1)[1])
        c = trim(c.split("(", 1)[0])
        s = trim(s.split("(", 1)[0])
        if s == "Vysocina":
            s = "Kraj Vysocina"
        if c == "Czech Republic":
            c = "Czechia"
        for a, b in CZ_REGIONS:
            if s == a:
                s = b
        if (c == g["country"] and s == g["state"]) or (not s and c == g["state"]):
            return
        g["country"], g["state"] = c, s

    def update_cor_wpt(self, code, lat, lon):
        m = self.m
        wcode = "F0" + code[2:]
        w = m.wpt_load_by_id_ex(wcode, "Coordinate Override", code)
        if w is None:
            w = m.new_wpt()
            w["flag"] = 2
        w["prefixid"], w["id"], w["name"] = "F0", code, "Coordinate Override"
        if not (w["flag"] & 3) and not (strtofl(w["x"]) == 0 and strtofl(w["y"]) == 0):
            return
        w["x"], w["y"], w["flag"], w["wpttype"] = lat, lon, 2, "Final Location"
        m.save_wpt(w)

    def update_listing(self, code, long, short, hint, lflag, sflag):
        m = self.m
        row = m.lists.get(code)
        if row is None:
            row = {"shortdesc": "", "longdesc": "", "hint": "", "shortdescflag": 0, "longdescflag": 0, "hash": 0}
            m.lists[code] = row
        h = murmur2(u8(short + long + hint))
        if row["hash"] == h:
            return
        row.update(shortdesc=short, longdesc=long, hint=hint, shortdescflag=sflag, longdescflag=lflag, hash=h)

    # ---------------------------------------------------------- waypoints, logs, attributes
    def save_wpt(self, wpt, ext_el, r):
        m = self.m
        name, code, family = r.gpxdesc, r.id, self.family
        guid = r.gpxurl.split("WID=", 1)[1] if "WID=" in r.gpxurl else r.gpxurl
        if not is_guid(guid):
            guid = ""
        comment, flag = "", 1
        hx = ext_el("gpxh:HarlixExtension")
        if hx is not None:
            comment = get_element(hx, "gpxh:Comment")
            v = delphi_int(get_element(hx, "gpxh:Flag"))
            flag = 1 if v is None else v
        if len(family) < 2:
            family = "GC"
        if family == "OS":
            code = code[1:]
        if code.startswith(family) and "-" in code[3:]:
            before, suffix = code.split("-", 1)
            suffix = suffix.rjust(2, "0")
            code = suffix[:2] + before[2:]
        if code.startswith(family) and " " in code[3:]:
            code = code.split(" ", 1)[0]
            name = r.gpxdesc.split(" ", 1)[1] if " " in r.gpxdesc else r.gpxdesc
        parent = family[:2] + code[2:]
        w = m.wpt_load_by_id_ex(code, name, parent)
        if w is None:
            w = m.new_wpt()
            w["flag"] = 1
        if code[:2] != family[:2]:
            w["prefixid"] = code[:2]
        if not (w["flag"] & 1):
            return
        if flag == 0:
            w["flag"] &= ~1
        if flag & 2:
            w["flag"] |= 2
        if flag & 4:
            w["flag"] |= 4
        w["id"], w["name"] = parent, name
        if r.cx and r.cy:
            w["x"], w["y"] = r.cx, r.cy
        w["cmt"] = r.gpxcmt
        w["wpttype"] = normalize_wpt_type(r.gpxwtype)
        if guid:
            w["guid"] = guid
        if comment:
            w["comment"] = comment
        m.save_wpt(w)

    def parse_cp_wpt(self, el, code):
        m = self.m
        lat, lon, wid = get_value(el, "latit"), get_value(el, "longtit"), get_value(el, "WID")
        wtype = get_element(el, "cp:Type")
        ne = find_element2(el, "cp:Name")
        name = html_entity_decode(ne.text if ne is not None else "")
        prefix = get_value(ne, "prefix")
        note = html_entity_decode(get_element(el, "cp:Note"))
        wcode = prefix[:2] + code[2:]
        w = m.wpt_load_by_id_ex(wcode, name, code)
        if w is None:
            w = m.new_wpt()
            w["flag"] = 1
        w["prefixid"], w["id"], w["name"] = prefix, code, name
        if (w["flag"] & 1) and strtofl(lat) != 0 and strtofl(lon) != 0:
            w["x"], w["y"], w["flag"] = lat, lon, 1
        w["cmt"], w["wpttype"], w["guid"] = note, wtype, wid
        m.save_wpt(w)

    def parse_one_log(self, el, code):
        m = self.m
        logid = get_value(el, "id")
        if logid.startswith("GL"):
            logid = str(id2num(logid[2:]))
        dtext = get_element(el, "groundspeak:date")
        date = import_date(dtext)
        if has_time(date) and dtext[-1:] == "Z":
            date = utc_to_zone(date)
        ltype = get_element(el, "groundspeak:type")
        if "wner Attention" in ltype:
            ltype = "Needs Maintenance"
        elif "eviewer Attention" in ltype:
            ltype = "Needs Archived"
        fe = find_element2(el, "groundspeak:finder")
        finder = html_entity_decode(fe.text if fe is not None else "")
        finderid = get_value(fe, "id")
        if finderid.startswith("PR"):
            finderid = str(id2num(finderid[2:]))
        text = crlf(html_entity_decode(get_element(el, "groundspeak:text")))
        dts = str(geodate(date)) if date != EPOCH else "0"
        h = murmur2(u8(dts + ltype + text))
        if logid == "-2" and finder == "GSAK":
            g = m.caches.get(code)
            if g is not None and not g["comment"]:
                g["comment"] = text
            return
        if not date > EPOCH:
            return
        if trim(logid) in ("", "0"):
            # The program's rule for a log without a service id: it never matches another cache's log; the
            # same log of this cache (by its hash) is left as it is, any other is a new row.
            if any(lg["id"] == code and lg["hash"] == h and trim(lg["gs_logid"]) in ("", "0") for lg in m.logs):
                return
            row = None
        else:
            row = next((lg for lg in m.logs if lg["gs_logid"] == logid), None)
        if row is not None and row["hash"] == h:
            return
        if row is None:
            row = {"rowid": m.rowid(), "finder": "", "logtext": ""}
            m.logs.append(row)
        if not (finder.startswith("opted-") and row["finder"]):
            row["finder"] = finder
        if not (text[:20] == "Content unavailable." and row["logtext"]):
            row["logtext"] = text
        row.update(id=code, dt=dts, type=ltype, gs_logid=logid, gs_finderid=finderid)
        row["hash"] = murmur2(u8(row["dt"] + row["type"] + row["logtext"]))
        if ltype.lower() in ("found it", "attended", "webcam photo taken"):
            g = m.caches.get(code)
            if g is not None and g["dtlast"] < int(dts):
                g["dtlast"] = int(dts)

    def parse_attr(self, el, code):
        items = children_named(el, "groundspeak:attribute") or children_named(el, "attribute")
        icons = []
        for a in items:
            text, aid = a.text, get_value(a, "id")
            if not text:
                continue
            if get_value(a, "inc") == "0":
                text, aid = "-" + text, "-" + aid
            icon = attribute_icon_by_id(aid) if len(aid) > 1 else ""
            if not icon:
                icon = attribute_icon_by_text(text)
            if icon:
                icons.append(icon)
        self.m.tag_replace_list(code, "attribute", icons)
        return icons

    def refine_logs(self, g):
        m, s = self.m, self.m.settings
        # The logs as loaded: their ids, types and finders trimmed.
        logs = sorted((lg for lg in m.logs if lg["id"] == g["id"]),
                      key=lambda lg: (lg["dt"], lg["gs_logid"]), reverse=True)
        count = s["logcount"]
        if count < 0:
            count = 2147483647
        me = s["gowner"]
        users = s["savelog"]
        seen = [False, False, False]
        last = None
        owner = is_some_name_inside(g["author"], me)
        for i, lg in enumerate(logs):
            if i > 0 and last is not None:
                seen = [a or b for a, b in zip(seen, last)]
            mine = is_name_inside(lg["finder"], me)
            if not mine and trim(lg["gs_finderid"]) == g["gs_ownerid"]:
                continue
            if not mine and users and is_name_inside(lg["finder"], users):
                continue
            t = trim(lg["type"]).lower()
            day = int(lg["dt"])
            if t in ("found it", "attended", "webcam photo taken") and mine and g["dtfound"] <= day:
                lt = get_log_time(lg["logtext"])
                hh, mm = lt // 100, lt % 100
                lt = (hh if hh <= 23 else 0) * 100 + (mm if mm <= 59 else 0)
                if not g["dtfound"] or (g["dtfound"] == day and not g["dtfoundtime"] and lt):
                    g["dtfound"], g["dtfoundtime"] = day, lt
            if owner:
                continue
            marks = ["able" in t, "coord" in t, "main" in t]
            last = marks
            if count > 0:
                count -= 1
                continue
            if s["logown"] and mine:
                continue
            if s["logimp"] and (any(mk and not sn for mk, sn in zip(marks, seen)) or "publish" in t):
                continue
            m.logs.remove(lg)


def new_cache(code):
    return {"id": code, "guid": "", "x": "0", "y": "0", "name": "Unknown", "author": "Unknown",
            "cachetype": "Traditional Cache", "cachesize": "Micro", "difficulty": "1", "terrain": "1",
            "cachestatus": 3, "userstatus": 0, "dthidden": 0, "dtlast": 0, "dtfound": 0, "dtfoundtime": 0,
            "comment": "", "country": "", "state": "", "gs_cacheid": "", "gs_ownerid": "", "rowid": 0}


def is_name_inside(name, names):
    return any(trim(e) and trim(e).lower() == trim(name).lower() for e in names.split(","))


def is_some_name_inside(text, names):
    text = trim(text).lower()
    for e in names.split(","):
        e = trim(e).lower()
        if not e:
            continue
        if text == e:
            return True
        i = text.find(e)
        while i >= 0:
            before = text[i - 1] if i > 0 else ""
            after = text[i + len(e)] if i + len(e) < len(text) else ""
            if not (before.isascii() and before.isalnum()) and not (after.isascii() and after.isalnum()):
                return True
            i = text.find(e, i + 1)
    return False


LOG_TIME = re.compile(r"(?im)(\b|\.)((([0]?[1-9]|1[0-2])(:|\.)[0-5][0-9]((:|\.)[0-5][0-9])?( )?(AM|PM))|"
                      r"(([0]?[0-9]|1[0-9]|2[0-3])(:|\.)[0-5][0-9]((:|\.)[0-5][0-9])?))(\b|\.)")


def get_log_time(text):
    for mt in LOG_TIME.finditer(text):
        t = mt.group(0)
        if t.startswith(".") or t.endswith("."):
            continue
        t = t.strip()
        hm = re.match(r"(\d+)[:.](\d\d)", t)
        h, mnt = int(hm.group(1)), int(hm.group(2))
        up = t.upper()
        if up.endswith("PM") and 1 <= h <= 11:
            h += 12
        elif up.endswith("AM") and h == 12:
            h = 0
        return h * 100 + mnt
    return 0


def _del_white(s):
    out, ws = [], False
    for c in s:
        if c in " \t\r\n":
            if not ws:
                out.append(" ")
            ws = True
        else:
            out.append(c)
            ws = False
    return "".join(out)


IMAGE_SERVER = "https://img.geocaching.com"

CZ_REGIONS = [("Hlavni mesto Praha", "Hlavní město Praha"), ("Jihocesky kraj", "Jihočeský kraj"),
              ("Jihomoravsky kraj", "Jihomoravský kraj"), ("Karlovarsky kraj", "Karlovarský kraj"),
              ("Kraj Vysocina", "Kraj Vysočina"), ("Kralovehradecky kraj", "Královéhradecký kraj"),
              ("Liberecky kraj", "Liberecký kraj"), ("Moravskoslezsky kraj", "Moravskoslezský kraj"),
              ("Olomoucky kraj", "Olomoucký kraj"), ("Pardubicky kraj", "Pardubický kraj"),
              ("Plzensky kraj", "Plzeňský kraj"), ("Stredocesky kraj", "Středočeský kraj"),
              ("Ustecky kraj", "Ústecký kraj"), ("Zlinsky kraj", "Zlínský kraj")]


def import_file(model, path, file_name=None):
    """Applies one GPX or LOC file (or the files of a zip archive, by name) to the model; returns the error that
    ended a file early, or None."""
    import os
    if path.lower().endswith(".zip"):
        import tempfile
        import zipfile
        errors = []
        with tempfile.TemporaryDirectory() as tmp, zipfile.ZipFile(path) as z:
            for name in sorted(z.namelist()):
                if name.endswith("/"):
                    continue
                inner = os.path.join(tmp, os.path.basename(name))
                with open(inner, "wb") as f:
                    f.write(z.read(name))
                if inner.lower().endswith((".gpx", ".loc", ".xml", ".zip")):
                    errors.append(import_file(model, inner))
        return "; ".join(e for e in errors if e) or None
    return Importer(model, file_name or os.path.basename(path)).run(path)


# ---------------------------------------------------------------- comparison shape

CACHE_COLS = ["guid", "x", "y", "name", "author", "cachetype", "cachesize", "difficulty", "terrain",
              "cachestatus", "userstatus", "dthidden", "dtlast", "dtfound", "dtfoundtime", "comment", "country",
              "state", "gs_cacheid", "gs_ownerid"]
LIST_COLS = ["shortdesc", "shortdescflag", "longdesc", "longdescflag", "hint", "hash"]
LOG_COLS = ["id", "dt", "type", "finder", "gs_finderid", "logtext", "hash"]
WPT_COLS = ["guid", "x", "y", "name", "wpttype", "cmt", "comment", "flag"]
INT_COLS = {"cachestatus", "userstatus", "dthidden", "dtlast", "dtfound", "dtfoundtime", "shortdescflag",
            "longdescflag", "hash", "flag", "dt"}


def norm(col, v):
    if v is None:
        v = "0" if col in INT_COLS else ""
    if isinstance(v, bytes):
        v = v.decode("utf-8", "surrogateescape")
    if col in INT_COLS:
        try:
            return int(v)
        except (TypeError, ValueError):
            return v
    return str(v)


def _putter(out):
    """Adds a row under its key; a second row of the same key goes under (key, "duplicate", n)."""
    def put(table, key, row):
        t = out[table]
        k, n = key, 1
        while k in t:
            n += 1
            k = (key, "duplicate", n)
        t[k] = row
    return put


def expected(model):
    """{table: {row key: {column: value}}} of the model."""
    out = {"geocache": {}, "geolist": {}, "geolog": {}, "waypoint": {}, "geotag": {}}
    put = _putter(out)
    for code, g in model.caches.items():
        put("geocache", code, {c: norm(c, g[c]) for c in CACHE_COLS})
    for code, row in model.lists.items():
        put("geolist", code, {c: norm(c, row[c]) for c in LIST_COLS})
    for lg in sorted(model.logs, key=lambda lg: lg["rowid"]):
        put("geolog", lg["gs_logid"], {c: norm(c, lg[c]) for c in LOG_COLS})
    for w in sorted(model.wpts, key=lambda w: w["rowid"]):
        put("waypoint", (w["id"], w["prefixid"], w["name"]), {c: norm(c, w[c]) for c in WPT_COLS})
    for _, code, cat, val in model.tags:
        d = out["geotag"].setdefault((code, cat), {"values": []})
        d["values"].append(val)
    for d in out["geotag"].values():
        d["values"] = sorted(d["values"])
    return out


def unz(b):
    if b is None or b == b"" or b == "":
        return ""
    if isinstance(b, str):
        b = b.encode("latin-1")
    return zlib.decompress(b).decode("utf-8", "surrogateescape")


def actual(db_path):
    """The same shape read from the program's database; duplicate keys are reported as their own rows."""
    con = sqlite3.connect(db_path)
    con.text_factory = bytes
    out = {"geocache": {}, "geolist": {}, "geolog": {}, "waypoint": {}, "geotag": {}}

    put = _putter(out)

    dec = lambda b: b.decode("utf-8", "surrogateescape") if isinstance(b, bytes) else b
    for row in con.execute("SELECT id, %s FROM geocache" % ", ".join(CACHE_COLS)):
        put("geocache", dec(row[0]), {c: norm(c, v) for c, v in zip(CACHE_COLS, row[1:])})
    for row in con.execute("SELECT id, %s FROM geolist" % ", ".join(LIST_COLS)):
        d = {c: norm(c, v) for c, v in zip(LIST_COLS, row[1:])}
        d["shortdesc"], d["longdesc"] = unz(row[1]), unz(row[3])
        put("geolist", dec(row[0]), d)
    for row in con.execute("SELECT gs_logid, %s FROM geolog" % ", ".join(LOG_COLS)):
        d = {c: norm(c, v) for c, v in zip(LOG_COLS, row[1:])}
        d["logtext"] = unz(row[1 + LOG_COLS.index("logtext")])
        put("geolog", norm("gs_logid", row[0]), d)
    for row in con.execute("SELECT id, prefixid, name, %s FROM waypoint" % ", ".join(WPT_COLS)):
        put("waypoint", (dec(row[0]), norm("p", row[1]), norm("n", row[2])),
            {c: norm(c, v) for c, v in zip(WPT_COLS, row[3:])})
    for code, cat, val in con.execute(
            "SELECT g.id, c.value, v.value FROM geotag g JOIN geotagcategory c ON c.key = g.ptrkat "
            "JOIN geotagvalue v ON v.key = g.ptrvalue"):
        d = out["geotag"].setdefault((dec(code), dec(cat)), {"values": []})
        d["values"].append(dec(val))
    for d in out["geotag"].values():
        d["values"] = sorted(d["values"])
    # Every cache and waypoint has its box in the spatial index at its stored position.
    boxes = {"coord_index": ("geocache", "SELECT g.id, g.x, g.y, c.minX, c.minY, c.maxX FROM geocache g "
                                         "LEFT JOIN coord_index c ON c.key = g.key"),
             "wpt_coord_index": ("waypoint", "SELECT w.id || '/' || w.prefixid, w.x, w.y, c.minX, c.minY, c.maxX "
                                             "FROM waypoint w LEFT JOIN wpt_coord_index c ON c.key = w.key")}
    out["index"] = {}
    for name, (_, sql) in boxes.items():
        for code, x, y, minx, miny, maxx in con.execute(sql):
            lat, lon = strtofl(dec(x) or ""), strtofl(dec(y) or "")
            if (lat, lon) == (0.0, 0.0) and minx is None:
                continue
            # The R-tree keeps 32-bit floats, rounded outwards by a little more than one step.
            ok = minx is not None and abs(minx - lat) < 3e-5 and abs(miny - lon) < 3e-5 and \
                abs(maxx - (lat + 0.00001)) < 3e-5
            if not ok:
                out["index"][(name, dec(code))] = {"box": (minx, miny, maxx), "position": (lat, lon)}
    con.close()
    return out


def compare(exp, act):
    """Lines naming each difference: table, row key, column, expected and found values."""
    lines = []
    for table in ("geocache", "geolist", "geolog", "waypoint", "geotag"):
        e, a = exp[table], act[table]
        for k in sorted(set(e) | set(a), key=repr):
            if k not in a:
                lines.append("%s %r: missing (expected %r)" % (table, k, e[k]))
            elif k not in e:
                lines.append("%s %r: unexpected row %r" % (table, k, a[k]))
            else:
                for c in e[k]:
                    if e[k][c] != a[k].get(c):
                        lines.append("%s %r %s: expected %r, found %r" % (table, k, c, e[k][c], a[k].get(c)))
    for k, v in sorted(act.get("index", {}).items(), key=repr):
        lines.append("%s %r: box %r does not sit at %r" % (k[0], k[1], v["box"], v["position"]))
    return lines

"""A model, written from the description of the API import alone, of what the cache database holds after the
program has downloaded listings and logs from the Geocaching API: the cache row, its listing, tags, attributes,
waypoints (the service's, the corrected coordinates and the user's own) and logs with the user's found date.
It is fed the same answers that the fake service hands the program and keeps its own idea of every row."""

import datetime
import html.entities
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "presentation",
                                "htmloracle"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "core", "coord",
                                "oracle"))
import coordoracle  # noqa: E402  the coordinate parser's model
import entityoracle  # noqa: E402  the entity decoder's model

# Icon name and service id of each known attribute, in table order (the first row of an id wins).
ATTRIBUTES = [tuple(p.split(":")) for p in """
    available-no:-13 available-yes:13 bicycles-no:-32 bicycles-yes:32 boat-yes:4 campfires-no:-38 
    campfires-yes:38 camping-no:-31 camping-yes:31 cliff-yes:21 climbing-no:-10 climbing-yes:10 cow-yes:43 
    danger-yes:23 dogs-no:-1 dogs-yes:1 fee-yes:2 firstaid-yes:42 flashlight-yes:44 hiking-no:-9 
    hiking-yes:9 horses-no:-37 horses-yes:37 hunting-yes:22 jeeps-no:-35 jeeps-yes:35 kids-no:-6 kids-yes:6 
    mine-yes:20 motorcycles-no:-33 motorcycles-yes:33 night-no:-14 night-yes:14 onehour-no:-7 onehour-yes:7 
    parking-no:-25 parking-yes:25 phone-no:-29 phone-yes:29 picnic-no:-30 picnic-yes:30 poisonoak-no:-17 
    poisonoak-yes:17 public-yes:26 quads-no:-34 quads-yes:34 rappelling-yes:3 restrooms-no:-28 
    restrooms-yes:28 scenic-no:-8 scenic-yes:8 scuba-yes:5 snakes-yes:18 snowmobiles-no:-36 
    snowmobiles-yes:36 stealth-no:-40 stealth-yes:40 stroller-no:-41 stroller-yes:41 swimming-yes:12 
    thorn-yes:39 ticks-yes:19 wading-yes:11 water-no:-27 water-yes:27 wheelchair-no:-24 wheelchair-yes:24 
    winter-no:-15 winter-yes:15 landf-no:-45 landf-yes:45 rv-no:-46 rv-yes:46 field_puzzle-no:-47 
    field_puzzle-yes:47 abandonedbuilding-no:-54 abandonedbuilding-yes:54 food-no:-59 food-yes:59 
    fuel-no:-58 fuel-yes:58 hike_long-no:-57 hike_long-yes:57 hike_med-no:-56 hike_med-yes:56 
    hike_short-no:-55 hike_short-yes:55 nightcache-no:-52 nightcache-yes:52 parkngrab-no:-53 
    parkngrab-yes:53 skiis-yes:50 snowshoes-yes:49 s-tool-yes:51 uv-yes:48 dangerousanimals-yes:18 
    wirelessbeacon-yes:60 partnership-no:-61 partnership-yes:61 seasonal-no:-62 seasonal-yes:62 
    touristok-no:-63 touristok-yes:63 treeclimbing-no:-64 treeclimbing-yes:64 frontyard-no:-65 
    frontyard-yes:65 teamwork-no:-66 teamwork-yes:66 geotour-no:-67 geotour-yes:67 bonuscache-yes:69 
    powertrail-yes:70 challengecache-yes:71 hqsolutionchecker-yes:72 """.split()]
assert len(ATTRIBUTES) == 115 and len(html.entities.name2codepoint) == 252

CACHE_TYPES = {2: "Traditional Cache", 3: "Multi-cache", 4: "Virtual Cache", 5: "Letterbox Hybrid", 6: "Event Cache",
               9: "Project APE Cache", 11: "Webcam Cache", 12: "Locationless (Reverse) Cache",
               13: "Cache In Trash Out Event", 137: "Earthcache", 453: "Mega-Event Cache",
               1304: "GPS Adventures Exhibit", 1858: "Wherigo Cache", 3653: "Community Celebration Event",
               3773: "Geocaching HQ", 3774: "Geocaching HQ Celebration", 4738: "Geocaching HQ Block Party",
               7005: "Giga-Event Cache"}
CACHE_SIZES = {2: "Micro", 3: "Regular", 4: "Large", 5: "Virtual", 6: "Other", 8: "Small"}
LOG_TYPES = {2: "Found it", 3: "Didn't find it", 5: "Archive", 7: "Needs Archived", 9: "Will Attend", 10: "Attended",
             11: "Webcam Photo Taken", 12: "Unarchive", 22: "Temporarily Disable Listing", 23: "Enable Listing",
             24: "Publish Listing", 45: "Needs Maintenance", 46: "Owner Maintenance", 47: "Update Coordinates",
             68: "Post Reviewer Note", 74: "Announcement"}
FOUND_TYPES = ("found it", "attended", "webcam photo taken")
ALPHABET = "0123456789ABCDEFGHJKMNPQRTVWXYZ"
SPOILER_HEAD = "<p><hr><strong>Spoiler:</strong><br><!-- spoiler -->"


def cache_type(i):
    return "" if i == 0 else CACHE_TYPES.get(i, "Unknown Cache")


def cache_size(i):
    return "" if i == 0 else CACHE_SIZES.get(i, "Not chosen")


def log_type(i):
    return "" if i == 0 else LOG_TYPES.get(i, "Write note")


def attribute_icon(text):
    for icon, ident in ATTRIBUTES:
        if ident == text.lower():
            return icon
    return ""


def wpt_type(text):
    t = text.lower()
    for keys, name in ((("final", "endpoint"), "Final Location"), (("park",), "Parking Area"),
                       (("quest", "virtual"), "Question to Answer"), (("stage",), "Stages of a Multicache"),
                       (("physical", "green"), "Stages of a Multicache"), (("trail",), "Trailhead")):
        if any(k in t for k in keys):
            return name
    return "Reference Point"


def id2num(text):
    text = text.split("-")[0]
    if not text:
        return 0
    base = 16 if len(text) <= 4 and text[0] in "0123456789ABCDEF" else 31
    total, weight = 0, 1
    for ch in reversed(text):
        if ch not in ALPHABET:
            return total
        total += ALPHABET.index(ch) * weight
        weight *= base
    return total - 411120 if base == 31 else total


def num2id(n):
    base, v = (16, n) if n <= 65535 else (31, n + 411120)
    out = ""
    while True:
        out = ALPHABET[v % base] + out
        v //= base
        if v == 0:
            return out


from murmur2 import murmur2  # noqa: E402




def decode(text):
    """Entities decoded, as every text taken from an answer is."""
    exact, _ = entityoracle.entity_expectation(text)
    assert exact is not None, text
    return exact.decode("utf-8")


# Where the program departs from the description's letter, or the description is silent, the model follows the
# program unless LITERAL is set (apioracle.py --literal), which shows each such point as differences:
# - every text but the log text is cleaned as the long description is (control characters dropped, CRLF line
#   breaks, trimmed); the description names only the entity decoding for names, owners, finders, waypoint names
#   and descriptions, country and state, and no removal of control characters for the hint;
# - an image's address and description are HTML-escaped into the spoiler HTML and the image list (address as an
#   attribute value), the description cleaned; the description names no escaping;
# - an attribute named twice in one answer is stored once (the tag list the import hands on holds no repeats);
# - a log whose code reads as no number above 0 (missing, "GL") is not stored, like a cache or owner id of 0;
#   the description takes its id as the decimal text "0";
# - the user's logs name their caches upper-cased, as the caches made for them are, so that the logs and the
#   found dates reach those rows; the description upper-cases only the codes of the caches it makes;
# - of the note lines that share a waypoint code (lines 1 and 10 to 19, ...) the first one written keeps it, the
#   others are skipped with a warning; by the description each later line loads that waypoint and moves it;
# - a status update loads the stored cache, so a name or type the answer leaves out, and the hidden status of a
#   premium-only cache, stay as stored; the description loads only the key, which would write them empty;
# - a member of another type than the service sends counts as missing: a number is no text (a code 12 is no
#   code), a text no number (a difficulty "2.5" or an attribute id "24" is none); the description reads every
#   member as text.
LITERAL = False


def escaped(text, quotes):
    out = text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    return out.replace('"', "&quot;") if quotes else out


def clean(text, trimmed=True):
    """A text of the answer as the program stores it."""
    if LITERAL:
        return decode(text)
    t = crlf(fix_char2(decode(text)))
    return trim(t) if trimmed else t


def trim(text):
    i, j = 0, len(text)
    while i < j and text[i] <= " ":
        i += 1
    while j > i and text[j - 1] <= " ":
        j -= 1
    return text[i:j]


def fix_char2(text):
    return "".join(c for c in text if not (ord(c) <= 8 or ord(c) in (11, 12) or 14 <= ord(c) <= 31))


def crlf(text):
    return re.sub(r"\r\n|\r|\n", "\r\n", text)


def del_add_wpt(text, html_flag):
    heads = (["<p>Additional Waypoints</p>", "<p>Additional Hidden Waypoints</p>"] if html_flag else
             ["\r\nAdditional Waypoints\r\n", "\r\nAdditional Hidden Waypoints\r\n"])
    for head in heads:
        at = text.rfind(head)
        if at >= 0:
            return text[:at]
    return text


def float_text(v):
    return "%.15g" % v


TIME_RE = re.compile(r"(?im)(\b|\.)((([0]?[1-9]|1[0-2])(:|\.)[0-5][0-9]((:|\.)[0-5][0-9])?( )?(AM|PM))|"
                     r"(([0]?[0-9]|1[0-9]|2[0-3])(:|\.)[0-5][0-9]((:|\.)[0-5][0-9])?))(\b|\.)", re.ASCII)


def log_time(text):
    """The first time of day written in a log text, as hhmm; 0 when none."""
    for m in TIME_RE.finditer(text):
        s = m.group(0)
        if s.startswith(".") or s.endswith("."):
            continue
        s = s.strip()
        hh, mm = re.match(r"(\d+)[:.](\d+)", s).groups()
        h, mi = int(hh), int(mm)
        ampm = s[-2:].upper()
        if ampm == "PM" and 1 <= h <= 11:
            h += 12
        elif ampm == "AM" and h == 12:
            h = 0
        return h * 100 + mi
    return 0


def after_coord(line):
    """What follows the coordinates in a note line: the rest after the first blank behind the second "," or "."."""
    seen = 0
    for i, ch in enumerate(line):
        if seen >= 2 and ch == " ":
            return trim(line[i + 1:])
        if ch in ",.":
            seen += 1
    return ""


def name_inside(name, names):
    name = trim(name).lower()
    names = trim(names).lower()
    if not name or not names:
        return False
    return any(e.strip(" ") == name for e in names.split(","))


def some_name_inside(text, names):
    text = trim(text).lower()
    for e in trim(names).lower().split(","):
        e = e.strip(" ")
        if text == e:
            return True
        if not e:
            continue
        at = text.find(e)
        while at >= 0:
            before = text[at - 1] if at > 0 else ""
            after = text[at + len(e)] if at + len(e) < len(text) else ""
            if not (before.isascii() and before.isalnum()) and not (after.isascii() and after.isalnum()):
                return True
            at = text.find(e, at + 1)
    return False


ISO_RE = re.compile(r"(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2})(?::(\d{2})(\.\d+)?)?(Z|[+-]\d{2}:\d{2})?)?")


def iso_day(text):
    """The day, in UTC, of an ISO 8601 date text as yyyymmdd; 0 when it does not read."""
    m = ISO_RE.fullmatch(text) if isinstance(text, str) else None
    if not m:
        return 0
    try:
        t = datetime.datetime(int(m.group(1)), int(m.group(2)), int(m.group(3)), int(m.group(4) or 0),
                              int(m.group(5) or 0), int(m.group(6) or 0))
    except ValueError:
        return 0
    zone = m.group(8)
    if zone and zone != "Z":
        sign = 1 if zone[0] == "+" else -1
        t -= sign * datetime.timedelta(hours=int(zone[1:3]), minutes=int(zone[4:6]))
    return t.year * 10000 + t.month * 100 + t.day


def member(obj, path, default=None):
    """A member by a dotted path; default when it is missing or not reached."""
    for part in path.split("."):
        if not isinstance(obj, dict) or part not in obj:
            return default
        obj = obj[part]
    return obj


def text_of(obj, path):
    """A text member as the import reads it: missing, null and a member of another type read as empty."""
    v = member(obj, path)
    if LITERAL:
        return literal_text(v)
    return v if isinstance(v, str) else ""


def num_text(obj, path):
    """A number member as text (difficulty, terrain, attribute ids); a member of another type reads as empty."""
    v = member(obj, path)
    if LITERAL:
        return literal_text(v)
    return str(v) if isinstance(v, (int, float)) and not isinstance(v, bool) else ""


def literal_text(v):
    """Any member as text, as the description reads it."""
    if v is None:
        return ""
    if isinstance(v, bool):
        return "true" if v else "false"
    return str(v)


def num_of(obj, path):
    v = member(obj, path)
    return v if isinstance(v, (int, float)) and not isinstance(v, bool) else 0


def whole_of(obj, path, bits=32):
    """A member read as a whole number of that width; a number beyond the width reads as 0 (unknown)."""
    v = num_of(obj, path)
    return int(v) if -2 ** (bits - 1) <= v < 2 ** (bits - 1) else 0


KNOWN_STATES = {"Bayern", "Kraj Vysočina", "Moravia"}


def country_state(c, s, country, state):
    """The country and state pair normalised; of the states the answers name, the country data of a new data
    folder knows those of KNOWN_STATES."""
    if (c == s or not s) and "," in c:
        s, c = trim(c.split(",", 1)[0]), trim(c.split(",", 1)[1])
    c = trim(c.split("(")[0])
    s = trim(s.split("(")[0])
    if c == "Czech Republic":
        c = "Czechia"
    if s == "Vysocina":
        s = "Kraj Vysocina"
    if s == "Kraj Vysocina":
        s = "Kraj Vysočina"
    if (c == country and s == state) or (not s and c == state):
        return country, state
    return c, s if s in KNOWN_STATES else ""


class Store:
    """The rows the model expects in the cache database."""

    def __init__(self, owners, spoiler=True, notewp=False):
        self.owners = owners
        self.spoiler = spoiler
        self.notewp = notewp
        self.caches = {}  # code -> row
        self.listings = {}  # code -> listing row
        self.tags = {}  # code -> {category: [values, one per assignment]}
        self.wpts = []  # waypoint rows in insertion order
        self.logs = []  # log rows in insertion order
        self.next_key = 1

    def key(self):
        self.next_key += 1
        return self.next_key

    # Tags.
    def tag_replace(self, code, cat, value):
        self.tags.setdefault(code, {})[cat] = [value]

    def tag_clear(self, code, cat):
        self.tags.setdefault(code, {}).pop(cat, None)

    def tag_replace_list(self, code, cat, items):
        cur = self.tags.setdefault(code, {}).get(cat, [])
        low = {i.lower() for i in items}
        kept = [v for v in cur if v.lower() in low]
        have = {v.lower() for v in kept}
        kept += [i for i in items if i.lower() not in have]
        if kept:
            self.tags[code][cat] = kept
        else:
            self.tags[code].pop(cat, None)

    # Waypoints.
    def wpt_load(self, code, name):
        """The waypoint of that code, else the cache's waypoint without prefix of that name."""
        if len(code) <= 2:
            return None
        parent, prefix = "GC" + code[2:], code[:2]
        for w in self.wpts:
            if w["id"] == parent and w["prefixid"] == prefix:
                return w
        for w in self.wpts:
            if w["id"] == parent and w["prefixid"] == "" and w["name"] == name:
                return w
        return None

    def wpt_new(self, parent, flag):
        w = dict(id=parent, name="Final", wpttype="Final Location", x="0", y="0", xnum=0.0, ynum=0.0, cmt="",
                 prefixid="FI", flag=flag, key=None)
        return w

    def wpt_save(self, w):
        if w["key"] is None:
            w["key"] = self.key()
            self.wpts.append(w)

    def note_waypoints(self, note, code):
        """Coordinates written in the personal note, one pair a line, made waypoints N<digit> of the cache."""
        if not self.notewp:
            return
        written = set()
        for i, line in enumerate(re.split(r"\r\n|\r|\n", note)):
            line = trim(line)
            ok, lat, lon = coordoracle.parse_wgs(line)
            if not ok:
                continue
            x, y = float_text(float(lat)), float_text(float(lon))
            if any(w["id"] == code and w["x"] == x and w["y"] == y for w in self.wpts):
                continue
            after = after_coord(line)
            name = after.split(" ")[0] if after else ""
            wcode = "N" + str(i)[0] + code[2:]
            if wcode in written and not LITERAL:
                continue
            written.add(wcode)
            w = self.wpt_load(wcode, name) or self.wpt_new(code, 2)
            if w["flag"] & 3 or (w["xnum"] == 0 and w["ynum"] == 0):
                w["prefixid"], w["name"] = wcode[:2], name
                w["xnum"], w["x"], w["ynum"], w["y"] = float(lat), x, float(lon), y
                w["flag"], w["wpttype"] = 2, "Final Location"
                self.wpt_save(w)

    def corrected(self, cache):
        """The cache's corrected coordinates: its first final waypoint with coordinates, by prefix order."""
        mine = sorted((w for w in self.wpts if w["id"] == cache["id"]), key=lambda w: (w["prefixid"], w["key"]))
        for w in mine:
            if w["wpttype"].lower().startswith("final") and not (w["xnum"] == 0 and w["ynum"] == 0):
                return w["xnum"], w["ynum"]
        return cache["xnum"], cache["ynum"]

    # Logs.
    def log_by_id(self, logid):
        for entry in self.logs:
            if entry["gs_logid"] == logid:
                return entry
        return None

    def import_logs(self, logs, cache_code=None, counter=-1, stop=False):
        """Returns the counter and whether the walk stopped at the user's own found log."""
        for obj in logs:
            if not isinstance(obj, dict):
                continue
            code = text_of(obj, "geocacheCode")
            n = id2num(text_of(obj, "referenceCode")[2:])
            logid = str(n) if n > 0 or LITERAL else ""
            if member(obj, "isArchived") is True:
                old = self.log_by_id(logid) if logid else None
                if old:
                    self.logs.remove(old)
                continue
            day = iso_day(member(obj, "loggedDate"))
            ltype = log_type(whole_of(obj, "geocacheLogType.id"))
            finder = clean(text_of(obj, "owner.username"))
            owner_code = text_of(obj, "ownerCode")
            n = id2num(owner_code[2:])
            finder_id = str(n) if n > 0 else owner_code
            text = crlf(fix_char2(decode(text_of(obj, "text"))))
            if logid and ltype:
                h = murmur2((str(day) + ltype + text).encode("utf-8"))
                old = self.log_by_id(logid)
                if old is None or old["hash"] != h:
                    entry = old or dict(key=None, finder="", text="")
                    if not (finder.startswith("opted-") and entry["finder"]):
                        entry["finder"] = finder
                    if not (text[:20] == "Content unavailable." and entry["text"]):
                        entry["text"] = text
                    entry.update(id=code, dt=day, type=ltype, gs_logid=logid, gs_finderid=finder_id)
                    entry["hash"] = murmur2((str(day) + ltype + entry["text"]).encode("utf-8"))
                    if entry["key"] is None:
                        entry["key"] = self.key()
                        self.logs.append(entry)
                    if ltype.lower() in FOUND_TYPES and code in self.caches:
                        c = self.caches[code]
                        c["dtlast"] = max(c["dtlast"], day)
            if cache_code is not None:
                if counter >= 0:
                    counter += 1
                c = self.caches.get(code)
                if c and ltype.lower() in FOUND_TYPES and name_inside(finder, self.owners) and c["dtfound"] <= day:
                    self.found_rule(c, day, text)
                    if stop:
                        return counter, True
        return counter, False

    def get_logs(self, code, logs, numlogs, stoponfound, refine):
        """The logs of one cache page by page, as the service pages the list logs; returns the logs handled."""
        if code not in self.caches:
            return 0
        page = numlogs if 1 <= numlogs <= 49 else 50
        skip, counter = 0, 0
        while True:
            counter, stopped = self.import_logs(logs[skip:skip + page], code, counter, stoponfound)
            if (numlogs != 0 and counter >= numlogs) or stopped:
                break
            skip += page
            if skip >= len(logs):
                break
        if refine:
            # The cache was loaded with its found dates only: no owner id or author to spare logs by.
            self.refine_logs(self.caches[code], partial=True)
        return counter

    def found_rule(self, c, day, text):
        """The found date completed from one of the user's own found logs."""
        if c["dtfound"] > day:
            return
        t = log_time(text)
        if c["dtfound"] == 0:
            c["dtfound"], c["dtfoundtime"] = day, t
        elif c["dtfound"] == day and c["dtfoundtime"] == 0 and t != 0:
            c["dtfoundtime"] = t

    def refine_logs(self, c, leave_count=5, leave_owned=True, leave_important=True, partial=False):
        mine_logs = [e for e in self.logs if e["id"] == c["id"]]
        mine_logs.sort(key=lambda e: (str(e["dt"]), e["gs_logid"]), reverse=True)
        count = 2147483647 if leave_count < 0 else leave_count
        seen = [False, False, False]
        owner_id = "" if partial else c["gs_ownerid"]
        is_owner = not partial and some_name_inside(c["author"], self.owners)
        for e in mine_logs:
            mine = name_inside(e["finder"], self.owners)
            if not mine and e["gs_finderid"] == owner_id:
                continue
            ltype = e["type"].lower()
            if ltype in FOUND_TYPES and mine:
                self.found_rule(c, e["dt"], e["text"])
            if is_owner:
                continue
            marks = ["able" in ltype, "coord" in ltype, "main" in ltype]
            keep = True
            if count > 0:
                count -= 1
            elif leave_owned and mine:
                pass
            elif not leave_important:
                keep = False
            else:
                keep = any(m and not s for m, s in zip(marks, seen)) or "publish" in ltype
            seen = [a or b for a, b in zip(seen, marks)]
            if not keep:
                self.logs.remove(e)

    # One cache object of an answer.
    def new_cache(self, code):
        c = dict(id=code, name="Unknown", author="Unknown", cachetype="Traditional Cache", cachesize="Micro",
                 difficulty="1", terrain="1", cachestatus=3, x="0", y="0", xnum=0.0, ynum=0.0, dthidden=0, dtlast=0,
                 dtfound=0, dtfoundtime=0, country="", state="", gs_cacheid="", gs_ownerid="", key=self.key())
        self.caches[code] = c
        return c

    def import_user_logs(self, page, caches):
        """One page of the user's logs: caches it names and the database lacks are made with defaults, the logs
        imported with the found-date rule, then the listings of the new caches downloaded (from caches)."""
        if not LITERAL:
            page = [dict(e, geocacheCode=text_of(e, "geocacheCode").upper())
                    if isinstance(e, dict) and member(e, "isArchived") is not True and "geocacheCode" in e else e
                    for e in page]
        missing = sorted({text_of(e, "geocacheCode").upper() for e in page
                          if isinstance(e, dict) and member(e, "isArchived") is not True} - set(self.caches))
        for code in missing:
            if code:
                self.new_cache(code)
        self.import_logs(page, "")
        for code in missing:
            if code in caches:
                self.import_cache(caches[code])

    def import_status(self, answer):
        """The short answers of a status update: code, name, type, status and premium flag of each cache."""
        for obj in answer:
            if not isinstance(obj, dict) or "status" not in obj:
                continue
            code = text_of(obj, "referenceCode")
            c = self.caches.get(code)
            if c is None:  # a row of its own, holding only what a status update writes
                c = self.new_cache(code)
                for k in ("author", "cachesize", "difficulty", "terrain", "x", "y", "country", "state", "gs_cacheid",
                          "gs_ownerid"):
                    c[k] = None
                c.update(name="", cachetype="", cachestatus=0, xnum=0.0, ynum=0.0)
            elif LITERAL:  # only the key is loaded: what the answer leaves out is written empty
                c.update(name="", cachetype="", cachestatus=0)
            name = clean(text_of(obj, "name"))
            if name:
                c["name"] = name
            t = whole_of(obj, "geocacheType.id")
            if t > 0:
                c["cachetype"] = cache_type(t)
            status = text_of(obj, "status")
            premium = member(obj, "isPremiumOnly") is True
            if not (premium and status == "Unpublished"):
                c["cachestatus"] = {"Archived": 2, "Active": 0}.get(status, 1)
            if premium:
                self.tag_replace(code, "PMO", "X")
            else:
                self.tag_clear(code, "PMO")

    def import_cache(self, obj):
        code = text_of(obj, "referenceCode")
        if "name" not in obj:
            return
        c = self.caches.get(code) or self.new_cache(code)
        for k, v in c.items():  # a row a status update made: its empty columns read as empty texts, saved so
            if v is None:
                c[k] = ""
        name = clean(text_of(obj, "name"))
        if name:
            c["name"] = name
        author = clean(text_of(obj, "ownerAlias") or text_of(obj, "owner.username"))
        if not (author.startswith("opted-") and c["author"]):
            c["author"] = author
        for path, table, field in (("geocacheType.id", cache_type, "cachetype"),
                                   ("geocacheSize.id", cache_size, "cachesize")):
            v = table(whole_of(obj, path))
            if v:
                c[field] = v
        for field in ("difficulty", "terrain"):
            v = num_text(obj, field)
            if v:
                c[field] = v
        status = text_of(obj, "status")
        if status and status != "Unpublished":
            c["cachestatus"] = {"Active": 0, "Archived": 2}.get(status, 1)
        day = iso_day(member(obj, "placedDate"))
        if day:
            c["dthidden"] = day
        for path, t, n in (("postedCoordinates.latitude", "x", "xnum"), ("postedCoordinates.longitude", "y", "ynum")):
            v = num_of(obj, path)
            if v != 0:
                c[n], c[t] = float(v), float_text(v)
        # "null" and emptiness are judged before the texts are cleaned. The answers name no country or state
        # ids: which names they stand for is the country data's business.
        country = text_of(obj, "location.country")
        if country == "null":
            country = ""
        state = text_of(obj, "location.state")
        if state == "null":
            state = ""
        if country:
            c["country"], c["state"] = country_state(clean(country), clean(state), c["country"], c["state"])
        n = id2num(code[2:])
        if n > 0:
            c["gs_cacheid"] = str(n)
        n = id2num(text_of(obj, "ownerCode")[2:])
        if n > 0:
            c["gs_ownerid"] = str(n)
        # Tags.
        self.tag_replace(code, "import", "GC.API")
        if member(obj, "isPremiumOnly") is True:
            self.tag_replace(code, "PMO", "X")
        else:
            self.tag_clear(code, "PMO")
        if status == "Locked":
            self.tag_replace(code, "locked", "X")
        else:
            self.tag_clear(code, "locked")
        self.tag_replace(code, "favorites", str(whole_of(obj, "favoritePoints", 64)))
        note = decode(text_of(obj, "userData.note"))
        if note == "null":
            self.tag_clear(code, "cachenote")
        elif note:
            self.tag_replace(code, "cachenote", note)
            self.note_waypoints(note, code)
        spoiler_html = ""
        images = member(obj, "images")
        if isinstance(images, list):
            lines = []
            for img in images:
                url, desc = decode(text_of(img, "url")), decode(text_of(img, "description"))
                if not LITERAL:
                    url, desc = escaped(text_of(img, "url"), True), escaped(clean(text_of(img, "description")), False)
                spoiler_html += '<p><a href="%s">%s</a><br><img src="%s">' % (url, desc, url)
                lines.append('<a href="%s">%s</a>' % (url, desc))
            if lines:
                self.tag_replace_list(code, "gcimage", lines)
            else:
                self.tag_replace(code, "gcimage", "X")
        if "longDescription" in obj:
            flag = 1 if member(obj, "containsHtml") is True else 0
            long = del_add_wpt(crlf(fix_char2(trim(decode(text_of(obj, "longDescription"))))), flag)
            if self.spoiler and spoiler_html:
                long += SPOILER_HEAD + spoiler_html
            short = crlf(fix_char2(trim(decode(text_of(obj, "shortDescription")))))
            hint = crlf(trim(decode(text_of(obj, "hints")))) if LITERAL else clean(text_of(obj, "hints"))
            h = murmur2((short + long + hint).encode("utf-8"))
            # A new listing row starts with hash 0, which three empty texts also hash to: nothing is written.
            old = self.listings.setdefault(code, dict(shortdesc="", longdesc="", hint="", shortdescflag=0,
                                                      longdescflag=0, hash=0))
            if old["hash"] != h:
                self.listings[code] = dict(shortdesc=short, longdesc=long, hint=hint, shortdescflag=flag,
                                           longdescflag=flag, hash=h)
        attrs = member(obj, "attributes")
        if isinstance(attrs, list):
            icons = []
            for a in attrs:
                t = num_text(a, "id")
                if not t:
                    continue
                if member(a, "isOn") is not True:
                    t = "-" + t
                icon = attribute_icon(t)
                if icon and (LITERAL or icon.lower() not in [i.lower() for i in icons]):
                    icons.append(icon)
            self.tag_replace_list(code, "attribute", icons)
        logs = member(obj, "geocacheLogs")
        if isinstance(logs, list):
            self.import_logs(logs)
            self.refine_logs(c)
        wpts = member(obj, "additionalWaypoints")
        if isinstance(wpts, list):
            for a in wpts:
                prefix, name = text_of(a, "prefix"), clean(text_of(a, "name"))
                wcode = prefix + code[2:]
                w = self.wpt_load(wcode, name) or self.wpt_new(code, 1)
                if w["flag"] & 1:  # the user's own waypoints are never written
                    w["prefixid"], w["name"] = prefix, name
                    for path, t, n in (("coordinates.latitude", "x", "xnum"), ("coordinates.longitude", "y", "ynum")):
                        v = num_of(a, path)
                        if v != 0:
                            w[n], w[t] = float(v), float_text(v)
                    w["cmt"] = clean(text_of(a, "description"))
                    w["wpttype"] = wpt_type(decode(text_of(a, "typeName")))
                    self.wpt_save(w)
        lat, lon = num_of(obj, "userData.correctedCoordinates.latitude"), num_of(
            obj, "userData.correctedCoordinates.longitude")
        if lat != 0 and lon != 0:
            cx, cy = self.corrected(c)
            if abs(cx - lat) >= 1e-5 or abs(cy - lon) >= 1e-5:
                w = self.wpt_load("F0" + code[2:], "Coordinates Override")
                if w is None:
                    w = self.wpt_new(code, 2)
                    w["name"] = "Coordinates Override"
                if w["flag"] & 3 or (w["xnum"] == 0 and w["ynum"] == 0):
                    w["prefixid"] = "F0"
                    w["xnum"], w["x"], w["ynum"], w["y"] = float(lat), float_text(lat), float(lon), float_text(lon)
                    w["flag"], w["wpttype"] = 2, "Final Location"
                    self.wpt_save(w)

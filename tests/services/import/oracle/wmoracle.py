"""An independent model of the imports beside GPX and LOC: waymark data sets, saved waymark list pages and
single waymark pages, field-note text files, lab caches under a parent cache and the pocket-query folder.

Written from the description of these imports alone (not from the program's code). It works on the same
in-memory tables as importoracle.Model and adds the codes an import run touched and created (the result
window's lists, which the program writes to LastImport.hxt and LastNew.hxt)."""
import io
import os
import re
import xml.sax
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo

import importoracle as base
from importoracle import EPOCH, html_entity_decode, trim, is_valid_wm, is_guid, isvalid_id

# The machine zone the driver gives the program (TZ): a fixed offset, as the field-note import adds the
# machine's current offset.
LOCAL_OFFSET = timedelta(hours=5, minutes=30)
LOCAL_TZ = "Asia/Kolkata"

# Filled in by the driver: the image server the data-set pictures point at.
WM_IMAGE_SERVER = "https://img.waymarking.com"
# The lab-cache site the lab files must mention.
LAB_HOST = "labs.geocaching.com"

ALPH31 = "0123456789ABCDEFGHJKMNPQRTVWXYZ"


class Stats:
    """The result window's code lists of one run (between GeoImportBegin and GeoImportEnd)."""

    def __init__(self):
        self.touched, self.new = set(), set()

    def add(self, code):
        self.touched.add(code)

    def add_new(self, code):
        self.new.add(code)


# ---------------------------------------------------------------- dates of web pages

# The month test of the page dates: English short and full names and the German ones.
MONTHS = [("jan", "january", "januar"), ("feb", "february", "februar"), ("mar", "march", "mrz", "mär", "märz"),
          ("apr", "april"), ("may", "mai"), ("jun", "june", "juni"), ("jul", "july", "juli"), ("aug", "august"),
          ("sep", "september", "sept"), ("oct", "october", "okt"), ("nov", "november"), ("dec", "december", "dez")]


def _num(t):
    v = base.delphi_int(t) if t else None
    return 0 if v is None else v


def decodedateid(s):
    """A date as the waymarking pages write it; EPOCH (0) for none."""
    s = trim(s)
    if not s:
        return EPOCH
    today = local_today()
    if "Today" in s:
        return today
    if "Yesterday" in s:
        return today - timedelta(days=1)
    if " days" in s:
        return today - timedelta(days=_num(s.split(" ", 1)[0]))
    parts, sep3 = [""], ""
    for c in s:
        if c.isascii() and c.isalnum():
            parts[-1] += c
        else:
            if len(parts) == 3:
                break
            parts.append("")
            if len(parts) == 3:
                sep3 = c
    while len(parts) < 3:
        parts.append("")

    def month(t):
        for i, names in enumerate(MONTHS):
            if t.lower() in names:
                return i + 1
        return 0
    p = [_num(t) for t in parts]
    is_month = [False] * 3
    for i, t in enumerate(parts):
        if p[i] == 0 and month(t):
            p[i], is_month[i] = month(t), True
    if p[0] > 32:
        y, m, d = p[0], p[1], p[2]
    elif is_month[0]:
        y, m, d = p[2], p[0], p[1]
    elif is_month[1]:
        y, m, d = p[2], p[1], p[0]
    elif sep3 in (".", "-"):
        y, m, d = p[2], p[1], p[0]
    else:
        y, m, d = p[2], p[0], p[1]
    if y < 1900:
        y += 2000 if y <= 50 else 1900
    try:
        return datetime(y, m, d)
    except ValueError:
        return today


def local_today():
    """Today in the zone the program runs in."""
    now = datetime.now(ZoneInfo(LOCAL_TZ))
    return datetime(now.year, now.month, now.day)


def xmldate_or_zero(s):
    """The dates of imported files: an impossible date or time of day is no date (0) instead of today or an
    error; a text without any date digits still takes the reader's defaults (2000-01-01)."""
    if not trim(s):
        return base.xmldate(s)
    return base.import_date(s)


NUMBER = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\Z")


def possible_coords(lat, lon):
    """Positions that cannot be (not a number, beyond 90 or 180 degrees) are not stored."""
    def ok(t, limit):
        t = trim(t)
        return bool(NUMBER.match(t)) and abs(float(t)) <= limit
    return (not lat and not lon) or (ok(lat, 90) and ok(lon, 180))


def geodate(dt):
    return base.geodate(dt)


# ---------------------------------------------------------------- storing a waymark

class WmModel:
    """The import operations on an importoracle.Model."""

    def __init__(self, model):
        self.m = model
        self.stats = Stats()

    # -- the cache record
    def load(self, code):
        g = self.m.caches.get(code)
        return (dict(g), False) if g is not None else (base.new_cache(code), True)

    def save(self, g):
        if not g["rowid"]:
            g["rowid"] = self.m.rowid()
        self.m.caches[g["id"]] = g

    def set_author(self, g, v):
        if v.startswith("opted-") and g["author"]:
            return
        g["author"] = v

    def country_state(self, g, c, s):
        # The family rules of GC and O* codes do not reach the families stored here (WM); lab caches take
        # their parent's stored pair, which they already passed.
        base.Importer.country_state(None, g, c, s)

    def have_listing(self, code):
        row = self.m.lists.get(code)
        if row is None:
            return False
        if code[:2].upper() == "WM":
            return row["longdescflag"] == 1
        return True

    def update_listing(self, code, long, short, hint, lflag, sflag):
        row = self.m.lists.get(code)
        created = row is None
        if created:
            row = self.new_list_row()
            self.m.lists[code] = row
        h = base.murmur2(base.u8(short + long + hint))
        if row["hash"] == h:
            return created
        row.update(shortdesc=short, longdesc=long, hint=hint, shortdescflag=sflag, longdescflag=lflag, hash=h)
        return True

    def update_short_listing(self, code, short, sflag):
        row = self.m.lists.get(code)
        if row is None:
            row = self.new_list_row()
            self.m.lists[code] = row
        row.update(shortdesc=short, shortdescflag=sflag, hash=0)

    @staticmethod
    def new_list_row():
        return {"shortdesc": "", "longdesc": "", "hint": "", "shortdescflag": 0, "longdescflag": 0, "hash": 0}

    def store_waymark(self, code, fields, file_name):
        """Touched, loaded or made new, given fields, saved, tag import."""
        self.stats.add(code)
        g, new = self.load(code)
        if new:
            self.stats.add_new(code)
        fields(g)
        self.save(g)
        self.m.tag_replace(code, "import", file_name)
        return g

    # ---------------------------------------------------------- the data set
    def data_set(self, el, file_name):
        ge = base.get_element
        code = ge(el, "WMCode")
        if not is_valid_wm(code):
            return
        name, owner = ge(el, "Name"), ge(el, "OwnerName")
        lat, lon = ge(el, "Latitude"), ge(el, "Longitude")
        desc, cat = ge(el, "Description"), ge(el, "CategoryName")
        img, long = ge(el, "DefaultImageFileName"), ge(el, "LongDescription")
        created, visited = xmldate_or_zero(ge(el, "DateCreated")), xmldate_or_zero(ge(el, "DateLastVisited"))
        desc = ('<a href="%s/waymarking/display/%s"><img src="%s/waymarking/small/%s" align="left"></a>%s'
                % (WM_IMAGE_SERVER, img, WM_IMAGE_SERVER, img, desc))
        if not (code and lat and lon):
            return
        if not possible_coords(lat, lon):
            lat = lon = ""

        def fields(g):
            if lat:
                g["x"], g["y"] = lat, lon
            g["name"] = name
            if owner:
                self.set_author(g, owner)
            if cat:
                g["cachetype"] = cat
            g["cachesize"], g["cachestatus"] = "Virtual", 0
            if created != EPOCH:
                g["dthidden"] = geodate(created)
            if visited != EPOCH:
                g["dtlast"] = geodate(visited)
        self.store_waymark(code, fields, file_name)
        self.update_listing(code, long, desc, "", 1, 1)

    # ---------------------------------------------------------- the list page
    def list_page(self, text, file_name):
        """True when the text is a waymark list page."""
        gl = text.find("GLatLng(")
        mappart = text[gl + len("GLatLng("):] if gl >= 0 else ""
        i = text.find("<table class='wmd'")
        if i < 0:
            return False
        cur = Cursor(text, i + len("<table class='wmd'"))
        while text.find("tr class='wmd_", cur.pos) >= 0:
            cur.after("tr class='wmd_")
            code = cur.after("wmchk").upto("'")
            img = cur.after("wmd_img").after("<img").after("src='").upto("'")
            link = cur.after("wmd_imglink").after("href='").upto("'")
            guid = cur.after("/logs/").after("guid=").upto("&")
            if not is_guid(guid):
                guid = ""
            cat = cur.after("wmd_namebold").after("title='").upto("' width=")
            if "src=" in cat:
                cat = cat.split("' ", 1)[0]
            name = cur.after("<a").after(">").upto("<")
            desc = fixchar2_all(cur.after("wmd_desc").after(">").upto("<"))
            author = cur.after("wmd_submitter").after("/users/").after(">").upto("<")
            loc = cur.after("wmd_location").after("/b>").upto("<")
            created = decodedateid(cur.after("wmd_created").after("/b>").upto("<"))
            visited = decodedateid(cur.after("wmd_lastvisited").after("/b>").upto("<"))
            dec = lambda v: trim(html_entity_decode(v))
            img, link, guid, cat, name, desc, author, loc = map(dec, (img, link, guid, cat, name, desc, author, loc))
            if "," in loc:
                state, country = loc.split(",", 1)
            else:
                state, country = "", loc
            lat = lon = ""
            first = mappart.find(code) if code else -1
            if first >= 0:
                k = mapart_last(mapart=mappart, code_at=first)
                lat_end = mappart.find(",", k)
                lat = trim(mappart[k:lat_end] if lat_end >= 0 else mappart[k:])
                k2 = lat_end + 1 if lat_end >= 0 else len(mappart)
                lon_end = mappart.find(")", k2)
                lon = trim(mappart[k2:lon_end] if lon_end >= 0 else mappart[k2:])
            desc = '<a href="%s"><img src="%s" align="left"></a>%s' % (link, img, desc)
            errors = (not is_valid_wm(code)) or (not is_guid(guid)) or created == EPOCH
            if errors:
                return True

            def fields(g):
                g["cachesize"] = "Virtual"
                if name:
                    g["name"] = name
                if author:
                    self.set_author(g, author)
                if cat:
                    g["cachetype"] = cat
                if country:
                    self.country_state(g, country, state)
                if guid:
                    g["guid"] = guid
                g["cachestatus"] = 0
                if created != EPOCH:
                    g["dthidden"] = geodate(created)
                if visited != EPOCH:
                    g["dtlast"] = geodate(visited)
                g["x"], g["y"] = lat, lon
            self.store_waymark(code, fields, file_name)
            self.update_short_listing(code, desc, 1)
        return True

    # ---------------------------------------------------------- the single page
    def single_page(self, text, file_name):
        """True when the page was a waymark page and its waymark was stored."""
        if 'div id="waymark_details"' not in text:
            return False
        cur = Cursor(text, 0)
        photo = cur.after("wm_photo").after("<img").after("src='").upto("'")
        gallery = cur.after("wm_gallerylink").after('href="').upto('"')
        cur.after('<div id="detailsright"')
        name = cur.after("wm_name").skip(2).upto("<")
        cat = cur.after("wm_category").skip(2).upto("<")
        author = cur.after("wm_postedby").after("img").after("/users/").skip(1).upto("<")
        position = cur.after("wm_coordinates").skip(2).upto("<")
        short = cur.after("wm_quickdesc").skip(2).div()
        loc = cur.after("wm_location").skip(2).upto("<")
        listed = cur.after("datelisted").skip(2).upto("<")
        code = trim(cur.after("wm_code").skip(2).upto("<"))
        long = cur.after("wm_longdesc").skip(2).div()
        req = cur.after("wm_loginstructions").skip(1).div()
        guid = trim(cur.after("dynamiclinks").after("/logs/").after("guid=").upto("&"))
        if not is_guid(guid):
            guid = ""
        dec = lambda v: trim(html_entity_decode(v))
        photo, gallery, name, cat, author, position, loc = map(dec, (photo, gallery, name, cat, author, position,
                                                                     loc))
        short = fixchar2_all(html_entity_decode(short).replace("\ufeff", ""))
        listed = decodedateid(trim(listed).split(" ", 1)[0])
        if "," in loc:
            state, country = loc.split(",", 1)
        else:
            state, country = "", loc
        if not is_valid_wm(code):
            return False
        long = html_entity_decode(long) + "<br>" + req
        long = fixchar2_all(html_entity_decode(long).replace("\ufeff", ""))
        photo = photo.replace("/display/", "/small/")
        short = '<a href="%s"><img src="%s" align="left"></a>%s' % (gallery, photo, short)
        if not is_guid(guid) or listed == EPOCH:
            return False
        lat, lon = parse_wgs(position)

        def fields(g):
            g["cachesize"] = "Virtual"
            if name:
                g["name"] = name
            if author:
                self.set_author(g, author)
            if cat:
                g["cachetype"] = cat
            g["cachestatus"] = 0
            if listed != EPOCH:
                g["dthidden"] = geodate(listed)
            if lat != 0:
                g["x"] = fltostr(lat)
            if lon != 0:
                g["y"] = fltostr(lon)
            if country:
                self.country_state(g, country, state)
            if guid:
                g["guid"] = guid
        self.store_waymark(code, fields, file_name)
        self.update_listing(code, long, short, "", 1, 1)
        return True

    # ---------------------------------------------------------- field notes
    def field_notes(self, data):
        text = field_note_text(data)
        for line in text_lines(text):
            fields = split_fields(line, 4)
            code = unquote(fields[0]).upper()
            if not isvalid_id(code):
                continue
            when = unquote(fields[1]) if len(fields) > 1 else ""
            ltype = ascii_lower(unquote(fields[2])) if len(fields) > 2 else ""
            note = trim(fields[3]) if len(fields) > 3 else ""
            if note.startswith('"'):
                note = unquote(note)
            # Only a written date: the reader's defaults for missing parts would invent one.
            if not re.match(r"\d{4}-\d\d-\d\d", when):
                continue
            dt = xmldate_or_zero(when)
            if dt == EPOCH:
                continue
            self.stats.add(code)
            g, new = self.load(code)
            if new:
                self.save(g)
                self.stats.add_new(code)
            if not g["dtfound"] and ltype in ("found it", "attended", "webcam photo taken"):
                zones = sorted({t[3] for t in self.m.tags if t[1] == code and t[2] == "timezone"})
                local = dt + LOCAL_OFFSET
                if zones:
                    try:
                        local = dt.replace(tzinfo=timezone.utc).astimezone(ZoneInfo(zones[0])).replace(tzinfo=None)
                    except (ValueError, KeyError):
                        pass  # a zone this machine does not know: the machine's time
                g = self.m.caches[code]
                g["dtfound"] = geodate(local)
                g["dtfoundtime"] = local.hour * 100 + local.minute
            if note:
                self.m.tag_replace(code, "fieldnote", note)

    # ---------------------------------------------------------- lab caches
    def lab_file(self, path, parent_code, file_name):
        with open(path, "rb") as f:
            data = f.read()
        if LAB_HOST not in data.decode("utf-8", "surrogateescape").lower():
            return "refused"
        parent = self.m.caches.get(parent_code)
        if parent is None:
            return "no parent"
        root = parse_document(data)
        gpx = root if root is not None and root.name == "gpx" else None
        for w in base.children_named(gpx, "wpt"):
            lat, lon = base.get_value(w, "lat"), base.get_value(w, "lon")
            c = base.find_element2(w, "groundspeak:cache")
            if c is None:
                c = base.find_element2(base.find_element2(w, "extensions"), "groundspeak:cache")
            if c is None:
                continue
            name = base.get_element(c, "groundspeak:name")
            short = base.get_element(c, "groundspeak:short_description")
            long = base.get_element(c, "groundspeak:long_description")
            # A point without a name was stored under the new cache's name, and is found again by it.
            g = self.load_by_lab_id(parent_code, name or base.new_cache("")["name"])
            if g is None:
                code = None
                for i in range(961):
                    cand = parent_code + "-" + (ALPH31[i // 31] if i >= 31 else "") + ALPH31[i % 31]
                    if cand not in self.m.caches:
                        code = cand
                        break
                if code is None:
                    continue
                g = base.new_cache(code)
                self.stats.add_new(code)
            code = g["id"]
            self.stats.add(code)
            if name:
                g["name"] = name
            self.set_author(g, parent["author"])
            g["gs_ownerid"] = parent["gs_ownerid"]
            g["difficulty"], g["terrain"] = parent["difficulty"], parent["terrain"]
            g["dthidden"] = parent["dthidden"]
            self.country_state(g, parent["country"], parent["state"])
            g["cachetype"], g["cachesize"], g["cachestatus"] = "Lab Cache", "Other", 0
            g["x"], g["y"] = lat, lon
            self.save(g)
            self.m.tag_replace(code, "import", file_name)
            self.update_listing(code, long, short, "", 0, 0)
        return None

    def load_by_lab_id(self, parent, name):
        # The parent's code is matched as it stands: a % or _ in it is no wildcard.
        pat = like_regex(parent.replace("%", "\x00").replace("_", "\x01") + "-%")
        for g in sorted(self.m.caches.values(), key=lambda g: g["rowid"]):
            if pat.match(g["id"]) and g["name"] == name:
                return dict(g)
        return None


def like_regex(pattern):
    """SQLite's LIKE: % and _ as wildcards, ASCII letters without regard to case."""
    out = []
    for c in pattern:
        out.append(".*" if c == "%" else "." if c == "_" else
                   re.escape({"\x00": "%", "\x01": "_"}.get(c, c)))
    return re.compile("(?s)" + "".join(out) + r"\Z", re.IGNORECASE | re.ASCII)


class Cursor:
    """Searches of the page readers: each starts where the previous one ended; a missing marker leaves the
    position, a missing end character lets the value run to the end of the text."""

    def __init__(self, text, pos):
        self.text, self.pos = text, pos

    def after(self, marker):
        i = self.text.find(marker, self.pos)
        if i >= 0:
            self.pos = i + len(marker)
        return self

    def skip(self, n):
        for _ in range(n):
            self.after(">")
        return self

    def upto(self, end):
        j = self.text.find(end, self.pos)
        if j < 0:
            v, self.pos = self.text[self.pos:], len(self.text)
        else:
            v, self.pos = self.text[self.pos:j], j
        return v

    def div(self):
        v = return_div_end(self.text[self.pos:])
        self.pos += len(v)
        return v


def return_div_end(html):
    level, i, n = 0, 0, len(html)
    low = html.lower()
    while i < n:
        if html.startswith("<!--", i):
            j = html.find("-->", i + 4)
            i = n if j < 0 else j + 3
            continue
        if low.startswith("<div", i):
            level += 1
            i += 4
            continue
        if low.startswith("</div>", i):
            if level == 0:
                return html[:i]
            level -= 1
            i += 6
            continue
        i += 1
    return html


def mapart_last(mapart, code_at):
    """Start of the last "GLatLng(" number before the code in the map part; its beginning when none."""
    k = mapart.rfind("GLatLng(", 0, code_at)
    return 0 if k < 0 else k + len("GLatLng(")


def fixchar2_all(s):
    return "".join(c for c in s if not (ord(c) < 32 and c not in "\t\n\r"))


def fltostr(x):
    s = "%.15g" % x
    if "e" in s:
        s = repr(x)
    return s


def parse_wgs(text):
    """The degree-and-minute form of the waymark pages: N 49° 11.400 E 016° 36.000; 0, 0 otherwise."""
    m = re.match(r"\s*([NS])\s*(\d+)\D+(\d+(?:\.\d+)?)\s*'?\s*([EW])\s*(\d+)\D+(\d+(?:\.\d+)?)", text)
    if not m:
        return 0.0, 0.0
    lat = int(m.group(2)) + float(m.group(3)) / 60
    lon = int(m.group(5)) + float(m.group(6)) / 60
    return (-lat if m.group(1) == "S" else lat), (-lon if m.group(4) == "W" else lon)


def ascii_lower(s):
    return base.ascii_lower(s)


def field_note_text(data):
    """The bytes of a field-notes file as stored text."""
    if len(data) > 2:
        if data[:2] == b"\xff\xfe" or data[1] == 0:
            data = data[:len(data) // 2 * 2].decode("utf-16-le", "surrogatepass").encode("utf-8", "surrogatepass")
        elif data[:2] == b"\xfe\xff" or data[0] == 0:
            data = data[:len(data) // 2 * 2].decode("utf-16-be", "surrogatepass").encode("utf-8", "surrogatepass")
    if data[:3] == b"\xef\xbb\xbf":
        data = data[3:]
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        # Not UTF-8: Windows-1252, its five holes kept as the C1 control of that byte.
        return "".join(b.to_bytes(1, "little").decode("cp1252") if b not in (0x81, 0x8D, 0x8F, 0x90, 0x9D)
                       else chr(b) for b in data)


def text_lines(text):
    """Lines ended by CR LF, LF or CR alone."""
    return re.split(r"\r\n|\r|\n", text[:-2] if text.endswith("\r\n") else
                    text[:-1] if text.endswith(("\r", "\n")) else text) if text else []


def split_fields(line, n):
    """The first n-1 comma-separated fields (commas inside double quotes do not separate) and the rest."""
    fields, cur, quoted = [], "", False
    for i, c in enumerate(line):
        if len(fields) == n - 1:
            return fields + [line[i:]]
        if c == '"':
            quoted = not quoted
        if c == "," and not quoted:
            fields.append(cur)
            cur = ""
        else:
            cur += c
    if len(fields) == n - 1:
        return fields + [""] if cur == "" and line.endswith(",") else fields + [cur]
    fields.append(cur)
    return fields


def unquote(s):
    """Trimmed; a text in double quotes loses them and its doubled quotes become single."""
    s = trim(s)
    if len(s) < 2 or s[0] != '"' or s[-1] != '"':
        return s
    out, i = [], 1
    while i < len(s) - 1:
        out.append(s[i])
        if s[i] == '"' and s[i + 1] == '"' and i + 2 < len(s):
            i += 1
        i += 1
    return "".join(out)


class _DocReader(xml.sax.handler.ContentHandler):
    def __init__(self):
        super().__init__()
        self.stack, self.root = [], None

    def startElement(self, name, attrs):
        parent = self.stack[-1] if self.stack else None
        n = base.Node(name, {k: attrs[k] for k in attrs.getNames()}, parent)
        if parent is not None:
            parent.children.append(n)
        else:
            self.root = n
        self.stack.append(n)

    def endElement(self, name):
        self.stack.pop()

    def characters(self, content):
        if self.stack:
            self.stack[-1].parts.append(content)


def parse_document(data):
    parser = xml.sax.make_parser()
    parser.setFeature(xml.sax.handler.feature_namespaces, False)
    parser.setFeature(xml.sax.handler.feature_external_ges, False)
    h = _DocReader()
    parser.setContentHandler(h)
    parser.parse(io.BytesIO(data))
    return h.root


# ---------------------------------------------------------------- files by extension

class _WmImporter(base.Importer):
    """The streaming reader of importoracle with the waymark data set's root and record added."""

    def __init__(self, model, file_name, wm):
        super().__init__(model, file_name)
        self.wm = wm

    def begin(self, n):
        if not self.datatag and n.name == "WaymarkDataSet":
            self.datatag = "Waymark"
            return
        super().begin(n)

    def end(self, n):
        if self.datatag == "Waymark":
            if n.name == "Waymark":
                try:
                    self.wm.data_set(n, self.file_name)
                finally:
                    n.children.clear()
                    n.attrs.clear()
            return
        super().end(n)


def read_page(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:3] == b"\xef\xbb\xbf":
        return data[3:].decode("utf-8", "surrogateescape")
    if data[:2] == b"\xff\xfe":
        return data[2:].decode("utf-16-le")
    if data[:2] == b"\xfe\xff":
        return data[2:].decode("utf-16-be")
    return data.decode("utf-8", "surrogateescape")


def import_file(wm, path):
    """ImportFile of one path; returns an error text when the file was read only in part."""
    name = os.path.basename(path)
    ext = os.path.splitext(path)[1].upper()
    if ext in (".GPX", ".XML", ".LOC"):
        return _WmImporter(wm.m, name, wm).run(path)
    if ext in (".HTM", ".HTML", ".ASPX", ".SHTML"):
        text = read_page(path)
        if not wm.list_page(text, name):
            wm.single_page(text, name)
        return None
    if ext == ".TXT":
        with open(path, "rb") as f:
            try:
                wm.field_notes(f.read())
            except base.DateError as e:
                return "field notes ended: %s" % e
        return None
    if ext == ".ZIP":
        import tempfile
        import zipfile
        errors = []
        # Unpacked flat; the files are imported in the order of their names.
        with tempfile.TemporaryDirectory() as tmp, zipfile.ZipFile(path) as z:
            for entry in z.namelist():
                if not entry.endswith("/"):
                    with open(os.path.join(tmp, os.path.basename(entry)), "wb") as f:
                        f.write(z.read(entry))
            for inner in sorted(os.listdir(tmp)):
                errors.append(import_file(wm, os.path.join(tmp, inner)))
        return "; ".join(e for e in errors if e) or None
    return None


# ---------------------------------------------------------------- the pocket-query folder

def stamp(mtime):
    return datetime.fromtimestamp(mtime, ZoneInfo(LOCAL_TZ)).strftime("%Y%m%d-%H%M%S")


def pq_folder(wm, folder, files, archive, zips):
    """BatchGPXImport on a folder described, not read: files {name: (bytes, mtime)} loose in it, archive
    {name: mtime} already in archive/, zips {zip name: {entry: (bytes, mtime)}}. Returns the expected folder:
    {relative path: mtime or None} and the order of imports (plain names)."""
    waiting = {}
    for name, (data, mtime) in files.items():
        if not name.lower().endswith(".gpx"):
            waiting[name] = (data, mtime)
            continue
        stem = name[:-4]
        if os.path.splitext(stem)[1]:
            waiting[name] = (data, mtime)
        else:
            waiting["%s.%s.gpx" % (stem, stamp(mtime))] = (data, mtime)
    left = {}
    for zname, entries in sorted(zips.items()):
        if isinstance(entries, bytes):
            left[zname] = None  # an archive that does not unpack stays
            continue
        for ename, (data, mtime) in entries.items():
            if ename.lower().endswith(".gpx"):
                waiting["%s.%s.gpx" % (os.path.basename(ename)[:-4], stamp(mtime))] = (data, mtime)
    arch = dict(archive)
    order = []
    left.update({n: v for n, v in waiting.items() if not n.lower().endswith(".gpx")})
    for name in sorted((n for n in waiting if n.lower().endswith(".gpx")), key=lambda n: n.lower()):
        data, mtime = waiting[name]
        plain = os.path.splitext(os.path.splitext(name)[0])[0] + ".gpx"
        if plain in arch and mtime < arch[plain]:
            continue
        path = os.path.join(folder, "_model", plain)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        order.append(plain)
        base.import_file(wm.m, path)
        arch[plain] = mtime
    expect = {n: None for n in left}
    for n, mtime in arch.items():
        expect["archive/" + n] = mtime
    return expect, order

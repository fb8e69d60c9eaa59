"""What the database search and the list-by-file operations must put into the working list, reckoned from the
description alone with sqlite3 on the cache database (no SQL function of the program is used: the accent-blind
comparison, the unpacking of listing and log texts and SQLite's LIKE are done here in Python).

search(con, kind, text, wpts) -> the set of cache codes the search adds to an empty list.
file_codes(path) -> the codes one import file names (GPX, XML, LOC, field notes), in file order.
ListModel: the working list's root-line codes under adding and removing by codes."""
import re
import sqlite3
import unicodedata
import xml.etree.ElementTree as ET
import zlib

BOX = 1.0 / 448  # half the side of the coordinate search box, in degrees


# ---------------------------------------------------------------------------------------------------------
# Text


def to_ascii(text):
    """Best-fit reduction to US-ASCII: letters lose their accents, characters without a fit become '?'."""
    out = []
    for ch in text:
        if ord(ch) < 128:
            out.append(ch)
            continue
        base = "".join(c for c in unicodedata.normalize("NFKD", ch) if not unicodedata.combining(c))
        out.append(base if base and all(ord(c) < 128 for c in base) else "?")
    return "".join(out)


def unsure(text):
    """True when the text holds a character whose best fit the reduction above only guesses (no decomposition
    to an ASCII letter): a difference on such a text is one of the description's open points."""
    for ch in text:
        if ord(ch) >= 128:
            base = "".join(c for c in unicodedata.normalize("NFKD", ch) if not unicodedata.combining(c))
            if not base or not all(ord(c) < 128 for c in base):
                return True
    return False


def as_bytes(v):
    if v is None:
        return b""
    if isinstance(v, str):
        return v.encode("utf-8", "surrogateescape")
    if isinstance(v, int) or isinstance(v, float):
        return str(v).encode()
    return bytes(v)


def uncz(v):
    """The SQL function uncz: trimmed of characters up to blank, decoded from UTF-8, reduced to ASCII."""
    b = as_bytes(v)
    i, j = 0, len(b)
    while i < j and b[i] <= 32:
        i += 1
    while j > i and b[j - 1] <= 32:
        j -= 1
    return to_ascii(b[i:j].decode("utf-8", "replace"))


def unzlib(v):
    b = as_bytes(v)
    if not b:
        return b""
    return zlib.decompress(b)


def like(pattern, value):
    """SQLite's LIKE without ESCAPE: % any run, _ one character, ASCII letters compared without case."""
    rx = "".join(".*" if c == "%" else "." if c == "_" else re.escape(c) for c in pattern)
    return re.fullmatch(rx, value, re.S | re.I | re.A) is not None if value is not None else False


def trim(text):
    i, j = 0, len(text)
    while i < j and text[i] <= " ":
        i += 1
    while j > i and text[j - 1] <= " ":
        j -= 1
    return text[i:j]


# ---------------------------------------------------------------------------------------------------------
# Codes

ID_CHARS = set("!#$%&'()+,-.0123456789;=@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]_")


def is_valid_id(t):
    if not 3 <= len(t) <= 64:
        return False
    return all((c.upper() if "a" <= c <= "z" else c) in ID_CHARS for c in t)


# ---------------------------------------------------------------------------------------------------------
# Coordinates: the two forms the driver types (decimal degrees, and hemisphere letters with minutes).


def parse_pair(text):
    m = re.fullmatch(r"\s*(-?\d+\.\d+)\s+(-?\d+\.\d+)\s*", text)
    if m:
        return float(m.group(1)), float(m.group(2))
    m = re.fullmatch(r"\s*([NS])\s*(\d+)\s+(\d+\.\d+)\s+([EW])\s*(\d+)\s+(\d+\.\d+)\s*", text)
    if m:
        lat = int(m.group(2)) + float(m.group(3)) / 60
        lon = int(m.group(5)) + float(m.group(6)) / 60
        return (-lat if m.group(1) == "S" else lat), (-lon if m.group(4) == "W" else lon)
    return None


# ---------------------------------------------------------------------------------------------------------
# The search


def connect(path):
    """A connection whose texts keep bytes that are no UTF-8 (the packed listing and log texts are TEXT)."""
    con = sqlite3.connect(path)
    con.text_factory = lambda b: b.decode("utf-8", "surrogateescape")
    return con


def _cache_codes(con, codes):
    """The codes that name a cache row (the program loads rows by 'id=:id', letter case counting)."""
    out = set()
    for c in codes:
        if con.execute("SELECT 1 FROM geocache WHERE id=?", (c,)).fetchone():
            out.add(c)
    return out


def _in_box(rows, lat, lon):
    return [k for k, minx, maxx, miny, maxy in rows
            if minx >= lat - BOX and maxx <= lat + BOX and miny >= lon - BOX and maxy <= lon + BOX]


def search(con, kind, text, wpts=False):
    text = trim(text)
    if not text:
        return set()
    pat = "%" + to_ascii(text) + "%"
    if kind == "id":
        return {i for (i,) in con.execute("SELECT id FROM geocache") if like("%" + text + "%", i or "")}
    if kind == "author":
        return {i for i, a in con.execute("SELECT id, author FROM geocache") if like(pat, uncz(a))}
    codes = set()
    if kind == "name":
        codes |= {i for i, n in con.execute("SELECT id, name FROM geocache") if like(pat, uncz(n))}
        if wpts:
            codes |= {i for i, n in con.execute("SELECT id, name FROM waypoint") if like(pat, uncz(n))}
    elif kind == "listing":
        for i, s, l in con.execute("SELECT id, shortdesc, longdesc FROM geolist"):
            if like(pat, uncz(unzlib(s))) or like(pat, uncz(unzlib(l))):
                codes.add(i)
    elif kind == "logwriter":
        codes |= {i for i, f in con.execute("SELECT id, finder FROM geolog") if like(pat, uncz(f))}
    elif kind == "logtext":
        codes |= {i for i, t in con.execute("SELECT id, logtext FROM geolog") if like(pat, uncz(unzlib(t)))}
    elif kind == "coord":
        pos = parse_pair(text)
        if pos is None:
            return set()
        keys = _in_box(con.execute("SELECT key, minX, maxX, minY, maxY FROM coord_index").fetchall(), *pos)
        for k in keys:
            codes |= {i for (i,) in con.execute("SELECT id FROM geocache WHERE key=?", (k,))}
        if wpts:
            keys = _in_box(con.execute("SELECT key, minX, maxX, minY, maxY FROM wpt_coord_index").fetchall(), *pos)
            for k in keys:
                codes |= {i for (i,) in con.execute("SELECT id FROM waypoint WHERE key=?", (k,))}
    else:
        raise ValueError(kind)
    return _cache_codes(con, codes)


# ---------------------------------------------------------------------------------------------------------
# Codes named by a file


def _local(tag):
    return tag.rsplit("}", 1)[-1]


def _gpx_point_code(name):
    t = name.upper()
    for sep in (" ", "-", "_"):
        t = t.split(sep, 1)[0]
    return t


def file_codes(path):
    ext = path.rsplit(".", 1)[-1].upper() if "." in path.rsplit("/", 1)[-1] else ""
    codes = []
    if ext in ("GPX", "XML", "LOC"):
        try:
            root = ET.parse(path).getroot()
        except (ET.ParseError, OSError, UnicodeError):
            return codes
        if _local(root.tag) == "gpx":
            for w in root:
                if _local(w.tag) != "wpt":
                    continue
                name = next((e for e in w if _local(e.tag) == "name"), None)
                code = _gpx_point_code(name.text or "" if name is not None else "")
                if is_valid_id(code):
                    codes.append(code)
        elif _local(root.tag) == "loc":
            for w in root:
                if _local(w.tag) != "waypoint":
                    continue
                name = next((e for e in w if _local(e.tag) == "name"), None)
                code = (name.get("id", "") if name is not None else "").upper()
                if is_valid_id(code):
                    codes.append(code)
    elif ext == "TXT":
        with open(path, "rb") as fh:
            raw = fh.read()
        if raw[:2] in (b"\xff\xfe", b"\xfe\xff") or (len(raw) >= 2 and 0 in raw[:2]):
            if raw[:2] == b"\xff\xfe":
                text = raw[2:].decode("utf-16-le", "replace")
            elif raw[:2] == b"\xfe\xff":
                text = raw[2:].decode("utf-16-be", "replace")
            else:
                text = raw.decode("utf-16-le" if raw[1] == 0 else "utf-16-be", "replace")
        else:
            if raw.startswith(b"\xef\xbb\xbf"):
                raw = raw[3:]
            text = raw.decode("utf-8", "replace")
        for line in re.split(r"\r\n|\r|\n", text):
            code = trim(line.split(",", 1)[0])
            if is_valid_id(code):
                codes.append(code.upper())
    return codes


class ListModel:
    """The working list's root lines by code, with the search and the file operations on it (filtered search
    off, so every named code gets a line; a code without a cache row becomes a line of its own)."""

    def __init__(self):
        self.codes = set()

    def add(self, codes):
        self.codes |= set(codes)

    def sub(self, codes):
        self.codes -= set(codes)

#!/usr/bin/env python3
"""An independent reading of the filter engine: given a cache database and a filter-set file, which caches and
which of their waypoints "Load by Filter" puts into the working list. Written from the description of the
filter sets alone (not from the program's code), in plain Python with the standard library's sqlite3, so that
the driver beside it can hold the program against it.

  oracle.py DB FILTER.hxf --datadir DIR [--ref LAT,LON] [--owners "a, b"] [--now EPOCH]

prints the cache codes of the list, one a line, then the keys of the listed waypoints prefixed with "w"."""
import argparse
import datetime as _dt
import math
import os
import re
import sqlite3
import sys
import time

EPOCH = _dt.datetime(1899, 12, 30)
SIZES = ["Micro", "Small", "Regular", "Large", "Other", "Not chosen", "Virtual"]
GRADES = ["1", "1.5", "2", "2.5", "3", "3.5", "4", "4.5", "5"]
EVENT_TYPES = ["Event Cache", "Mega-Event Cache", "Giga-Event Cache", "Cache In Trash Out Event"]


class MaskError(Exception):
    pass


# ---------------------------------------------------------------------------------------------------------
# Numbers, dates, texts


def strtofl(text):
    """A decimal number with "." as separator; 0 when the text is not one."""
    text = text.strip()
    if not re.fullmatch(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?", text):
        return 0.0
    return float(text)


def first_num(text):
    m = re.match(r"[+\-.0-9]*", text)
    return m.group(0)


def to_datetime_number(dt):
    delta = dt - EPOCH
    return delta.days + (delta.seconds + delta.microseconds / 1e6) / 86400.0


def regeodate(value, now):
    """An integer yyyymmdd as a date number; 0 for 0 and for anything but eight characters; an impossible
    date gives the current moment."""
    if value is None:
        return 0.0
    value = sqlite_int(value)
    # Beyond the range of an Integer a stored date is no date (this program's reading; the upper bits are
    # not dropped as they are for the status).
    if value == 0 or not -(1 << 31) <= value < (1 << 31):
        return 0.0
    s = str(value)
    if len(s) != 8:
        return 0.0

    def part(t, default):
        try:
            return int(t)
        except ValueError:
            return default

    y, m, d = part(s[0:4], 2000), part(s[4:6], 1), part(s[6:8], 1)
    try:
        return float((_dt.datetime(y, m, d) - EPOCH).days)
    except ValueError:
        return now


def sqlite_int(v):
    """A column read as a 64-bit integer: a real is cut, a text gives its leading integer (0 without one)."""
    if v is None:
        return 0
    if isinstance(v, int):
        return v
    if isinstance(v, float):
        return int(v)
    if isinstance(v, bytes):
        v = v.decode("utf-8", "replace")
    m = re.match(r"\s*([+-]?\d+)", v)
    return int(m.group(1)) if m else 0


def int32(v):
    """An integer as a 32-bit Integer field holds it (the upper bits dropped)."""
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v >= (1 << 31) else v


def real(v):
    if v is None:
        return 0.0
    if isinstance(v, (int, float)):
        return float(v)
    if isinstance(v, bytes):
        v = v.decode("utf-8", "replace")
    m = re.match(r"\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?", v)
    return float(m.group(0)) if m else 0.0


def text(v):
    if v is None:
        return ""
    if isinstance(v, bytes):
        return v.decode("utf-8", "surrogateescape")
    return str(v)


def trim(s):
    """Without the characters up to the blank at both ends, as the records trim."""
    b, e = 0, len(s)
    while b < e and ord(s[b]) <= 32:
        b += 1
    while e > b and ord(s[e - 1]) <= 32:
        e -= 1
    return s[b:e]


CACHE_COLUMNS = ("key", "id", "x", "y", "author", "cachetype", "cachesize", "difficulty", "terrain", "comment",
                 "country", "state", "cachestatus", "dthidden", "dtfound", "dtlast", "dtupdate", "dtupdate2")


def is_empty_pos(lat, lon):
    return lat == 0 and lon == 0


def empty_coord_test(c, lat, lon):
    if c == 0:
        return not is_empty_pos(lat, lon)
    if c == 1:
        return is_empty_pos(lat, lon)
    return True


def tri(c, value):
    """A tri-state criterion against a Boolean: 1 must be true, 0 must be false, anything else passes."""
    if c == 1:
        return bool(value)
    if c == 0:
        return not value
    return True


def is_some_name_inside(textv, names):
    t = trim(textv).lower()
    for name in trim(names).lower().split(","):
        name = trim(name)
        if not name:
            continue
        if t == name:
            return True
        start = 0
        while True:
            i = t.find(name, start)
            if i < 0:
                break
            before = t[i - 1] if i > 0 else ""
            after = t[i + len(name)] if i + len(name) < len(t) else ""
            if not (before.isascii() and before.isalnum()) and not (after.isascii() and after.isalnum()):
                return True
            start = i + 1
    return False


def matches_mask(value, mask):
    """File-mask wildcards: star, question mark, bracketed sets with ranges and "!" negation; no case."""
    value, mask = value.lower(), mask.lower()
    out = []
    i = 0
    while i < len(mask):
        c = mask[i]
        if c == "*":
            out.append(".*")
        elif c == "?":
            out.append(".")
        elif c == "[":
            j = mask.find("]", i + 1)
            if j < 0:
                raise MaskError("unclosed [ in " + mask)
            body = mask[i + 1:j]
            neg = body.startswith("!")
            if neg:
                body = body[1:]
            parts = []
            k = 0
            while k < len(body):
                if k + 2 < len(body) and body[k + 1] == "-":
                    parts.append(re.escape(body[k]) + "-" + re.escape(body[k + 2]))
                    k += 3
                else:
                    parts.append(re.escape(body[k]))
                    k += 1
            out.append("[" + ("^" if neg else "") + "".join(parts) + "]")
            i = j
        else:
            out.append(re.escape(c))
        i += 1
    return re.fullmatch("".join(out), value, re.S) is not None


# ---------------------------------------------------------------------------------------------------------
# Geodesy


def coord_distance(lat1, lon1, lat2, lon2):
    """Vincenty's inverse formula on the ellipsoid the program uses, in kilometres."""
    return coord_distance_azimuth(lat1, lon1, lat2, lon2)[0]


def coord_distance_azimuth(lat1, lon1, lat2, lon2):
    """Vincenty's inverse formula: kilometres and the azimuth in degrees from the first point."""
    if abs(lat1 - lat2) < 1e-6 and abs(lon1 - lon2) < 1e-6:
        return 0.0, 0.0
    a = 6378137.0
    b = 6356752.3142
    f = (a - b) / a
    L = math.radians(lon2 - lon1)
    U1 = math.atan((1 - f) * math.tan(math.radians(lat1)))
    U2 = math.atan((1 - f) * math.tan(math.radians(lat2)))
    sinU1, cosU1, sinU2, cosU2 = math.sin(U1), math.cos(U1), math.sin(U2), math.cos(U2)
    lam = L
    it = 0
    while True:
        sinl, cosl = math.sin(lam), math.cos(lam)
        sins = math.sqrt((cosU2 * sinl) ** 2 + (cosU1 * sinU2 - sinU1 * cosU2 * cosl) ** 2)
        coss = sinU1 * sinU2 + cosU1 * cosU2 * cosl
        sigma = math.atan2(sins, coss)
        sina = cosU1 * cosU2 * sinl / sins if sins != 0 else 0.0
        cos2a = 1 - sina * sina
        cos2sm = coss - 2 * sinU1 * sinU2 / cos2a if cos2a != 0 else 0.0
        C = f / 16 * cos2a * (4 + f * (4 - 3 * cos2a))
        lamp = L + (1 - C) * f * sina * (sigma + C * sins * (cos2sm + C * coss * (-1 + 2 * cos2sm * cos2sm)))
        it += 1
        done = abs(lamp - lam) <= 1e-13 or it > 50
        lam = lamp
        if done:
            break
    u2 = cos2a * (a * a - b * b) / (b * b)
    A = 1 + u2 / 16384 * (4096 + u2 * (-768 + u2 * (320 - 175 * u2)))
    B = u2 / 1024 * (256 + u2 * (-128 + u2 * (74 - 47 * u2)))
    ds = B * sins * (cos2sm + B / 4 * (coss * (-1 + 2 * cos2sm * cos2sm) - B / 6 * cos2sm * (-3 + 4 * sins * sins) *
                                       (-3 + 4 * cos2sm * cos2sm)))
    az = math.atan2(cosU2 * math.sin(lam), cosU1 * sinU2 - sinU1 * cosU2 * math.cos(lam))
    az = az - math.floor(az / (2 * math.pi)) * 2 * math.pi
    return b * A * (sigma - ds) / 1000.0, math.degrees(az)


def coord_distance4(lat1, lon1, lat2, lon2):
    p1, p2 = math.radians(lat1), math.radians(lat2)
    c = math.sin(p1) * math.sin(p2) + math.cos(p1) * math.cos(p2) * math.cos(math.radians(lon2 - lon1))
    c = min(c, 1.0)
    c = max(c, -1.0)
    return 6371.1 * math.acos(c)


class Shape:
    def __init__(self, points):
        self.points = points
        if points:
            self.minx = min(p[0] for p in points)
            self.maxx = max(p[0] for p in points)
            self.miny = min(p[1] for p in points)
            self.maxy = max(p[1] for p in points)

    def inside(self, x, y):
        pts = self.points
        if len(pts) < 3 or x < self.minx or x > self.maxx or y < self.miny or y > self.maxy:
            return False
        if pts[-1] != pts[0]:
            pts.append(pts[0])
        inside = False
        for k in range(len(pts) - 1):
            xi, yi = pts[k]
            xj, yj = pts[k + 1]
            if (yj < y <= yi) or (yi < y <= yj):
                if xi <= x or xj <= x:
                    xc = xj + (y - yj) / (yi - yj) * (xi - xj)
                    if xc < x:
                        inside = not inside
        return inside

    def near_points(self, x, y, dist):
        for px, py in self.points:
            d = coord_distance4(x, y, px, py)
            if 0 < d < dist:
                return True
        return False

    def route_near(self, x, y, dist):
        pts = self.points
        if len(pts) < 2:
            return False
        for k in range(len(pts) - 1):
            ax, ay = pts[k]
            bx, by = pts[k + 1]
            t = (x - ax) * (bx - ax) + (y - ay) * (by - ay)
            ll = (bx - ax) ** 2 + (by - ay) ** 2
            if t <= 0:
                cx, cy = ax, ay
            elif t >= ll:
                cx, cy = bx, by
            else:
                cx, cy = ax + t / ll * (bx - ax), ay + t / ll * (by - ay)
            d = coord_distance4(x, y, cx, cy)
            if 0 <= d <= dist:
                return True
        return False


def load_shape(path):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as fh:
        data = fh.read()
    if len(data) >= 4 and data.startswith(b"\xef\xbb\xbf"):
        content = data[3:].decode("utf-8", "replace")
    else:
        content = data.decode("latin-1")
    pts = []
    prev = (0.0, 0.0)
    for line in re.split(r"\r\n|\n|\r", content):
        for cut in "#;/":
            line = line.split(cut, 1)[0]
        line = line.strip()
        if not line:
            continue
        first = line.split(",", 1)[0].split(" ", 1)[0].split("\t", 1)[0].strip()
        second = line
        for sep in (",", " ", "\t"):
            if sep in second:
                second = second.split(sep, 1)[1]
        second = second.strip()
        x, y = strtofl(first), strtofl(second)
        if x != 0 and y != 0 and (x != prev[0] or y != prev[1]):
            pts.append((x, y))
            prev = (x, y)
    return Shape(pts) if pts else None


# ---------------------------------------------------------------------------------------------------------
# The filter-set file


class Ini:
    """An INI file read as the program's in-memory INI class reads it: sections and keys without case, the
    value after the first "="."""

    def __init__(self, path):
        self.sections = {}
        self.order = {}
        cur = None
        with open(path, "rb") as fh:
            # 8-bit files are UTF-8 here; bytes that are not stay themselves.
            content = fh.read().decode("utf-8", "surrogateescape")
        for line in re.split(r"\r\n|\n|\r", content):
            s = line.strip()
            if not s or s.startswith(";"):
                continue
            if s.startswith("[") and s.endswith("]"):
                cur = s[1:-1].strip().lower()
                self.sections.setdefault(cur, {})
                self.order.setdefault(cur, [])
                continue
            if cur is None or "=" not in line:
                continue
            k, v = line.split("=", 1)
            k = k.strip()
            if k.lower() not in self.sections[cur]:
                self.order[cur].append(k)
                self.sections[cur][k.lower()] = v

    def has(self, sec, key):
        return key.lower() in self.sections.get(sec.lower(), {})

    def string(self, sec, key, default=""):
        return self.sections.get(sec.lower(), {}).get(key.lower(), default)

    def integer(self, sec, key, default):
        v = self.string(sec, key, None)
        if v is None:
            return default
        v = v.strip()
        if re.fullmatch(r"[+-]?\d+", v):
            return int(v)
        return default

    def boolean(self, sec, key, default):
        v = self.string(sec, key, None)
        if v is None:
            return default
        v = v.strip()
        if re.fullmatch(r"[+-]?\d+", v):
            return int(v) != 0
        return default

    def double(self, sec, key, default):
        v = self.string(sec, key, None)
        if v is None:
            return default
        v = v.strip()
        if re.fullmatch(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?", v):
            return float(v)
        return default

    def keys(self, sec):
        return list(self.order.get(sec.lower(), []))

    def strings(self, sec, prefix):
        n = self.integer(sec, prefix + "Count", 0)
        return [self.string(sec, prefix + str(i)) for i in range(n)]


def comma_list(textv):
    """The comma text of a string list: commas and blanks separate, double quotes enclose."""
    items, i, n = [], 0, len(textv)
    while i < n:
        while i < n and textv[i] <= " ":
            i += 1
        if i >= n:
            break
        if textv[i] == '"':
            i += 1
            buf = []
            while i < n:
                if textv[i] == '"':
                    if i + 1 < n and textv[i + 1] == '"':
                        buf.append('"')
                        i += 2
                        continue
                    i += 1
                    break
                buf.append(textv[i])
                i += 1
            items.append("".join(buf))
        else:
            j = i
            while j < n and textv[j] != "," and textv[j] > " ":
                j += 1
            items.append(textv[i:j])
            i = j
        while i < n and textv[i] <= " ":
            i += 1
        if i < n and textv[i] == ",":
            i += 1
            # An empty item between two commas.
            k = i
            while k < n and textv[k] <= " ":
                k += 1
            if k < n and textv[k] == ",":
                items.append("")
    return items


class CiSet:
    """A sorted string list without case and without duplicates, as far as membership goes."""

    def __init__(self, items=()):
        self.items = {}
        for it in items:
            self.add(it)

    def add(self, item):
        self.items.setdefault(item.lower(), item)

    def __contains__(self, item):
        return item.lower() in self.items

    def __len__(self):
        return len(self.items)


def older_level_list(kind, level):
    """The grades of an older level key: 0 above the level, 1 up to it (1 gives "1,1.5", 5 every grade);
    levels outside 1 to 5 follow the same rule, as this program chose."""
    if kind not in (0, 1):
        return ",".join(GRADES)
    return ",".join(g for g in GRADES if (float(g) < level + 1) == (kind == 1))


class Filter:
    def __init__(self, path, datadir, db):
        ini = Ini(path)
        g = ini.integer
        self.archived = g("state", "archived", 0)
        self.own = g("state", "own", 2)
        self.waypoint = g("state", "waypoint", 2)
        self.disabled = g("state", "disabled", 2)
        self.found = g("state", "found", 2)
        self.havelisting = g("state", "havelisting", 2)
        self.havecomment = g("state", "havecomment", 2)
        self.haveattach = g("state", "haveattach", 2)
        self.havefinal = g("state", "havefinal", 2)
        old_final = g("state", "final", 2)
        self.familyindex = g("state", "familyindex", 0)
        self.familyprefix = ini.string("state", "familyprefix", "GC")

        self.typenames = CiSet()
        older = False
        for key, name in (("multi", ["Multi-cache"]), ("mystery", ["Unknown Cache"]),
                          ("traditional", ["Traditional Cache"]), ("event", EVENT_TYPES)):
            if g("type", key, 2) == 1:
                older = True
                for n in name:
                    self.typenames.add(n)
        type_keys = ini.keys("types")
        for k in type_keys:
            if g("types", k, 1) < 2:
                self.typenames.add(k)

        self.dates = {}
        for k in ("created", "updated", "lastfound", "found"):
            self.dates[k] = (g("time", k, 2), g("time", k + "date", None))
            self.dates["d" + k] = (g("time", "d" + k, 2), g("time", "d" + k + "days", 7))

        self.typekind = g("attr", "typekind", 1 if (older or type_keys) else 2)
        if ini.has("attr", "container"):
            self.container = CiSet(comma_list(ini.string("attr", "container")))
        else:
            # Every size name: the usual ones and whatever the database stores.
            stored = [text(r[0]) for r in db.execute("SELECT DISTINCT cachesize FROM geocache ORDER BY cachesize")]
            self.container = CiSet(SIZES + stored)
        tdef = older_level_list(g("attr", "terrain", 2), g("attr", "terrainvalue", 5))
        self.terrain = CiSet(comma_list(ini.string("attr", "terr", tdef)))
        # The older difficulty level's key is this program's own choice: "difficultyvalue", as for terrain.
        ddef = older_level_list(g("attr", "difficulty", 2), g("attr", "difficultyvalue", 5))
        self.difficulty = CiSet(comma_list(ini.string("attr", "diff", ddef)))
        self.distance = g("attr", "distance", 2)
        self.distancevalue = ini.double("attr", "distancevalue", 50.0)
        self.emptycoord = g("attr", "emptycoord", 0)
        self.incountry = g("attr", "incountry", 2)
        self.country = ini.string("attr", "country", "")
        self.instate = g("attr", "instate", 2)
        self.state = ini.string("attr", "state", "")

        self.wimported = g("type", "waypoint", g("waypoint", "waypoint", 2))
        self.handling = g("waypoint", "waypointhandle", 0)
        self.wemptycoord = g("waypoint", "emptycoord", 2)
        self.wpolycoord = ini.boolean("waypoint", "polycoord", True)
        self.wupdated = (g("waypoint", "updated", 2), g("waypoint", "updateddate", None))
        self.wdupdated = (g("waypoint", "dupdated", 2), g("waypoint", "dupdateddays", 7))

        self.wignore = CiSet()
        for key, name in (("final", "Final Location"), ("reference", "Reference Point"),
                          ("stage", "Stages of a Multicache"), ("question", "Question to Answer"),
                          ("parking", "Parking Area"), ("trailhead", "Trailhead")):
            if g("waypoint", key, 2) < 1:
                self.wignore.add(name)
        for k in ini.keys("wptignore"):
            if g("wptignore", k, 1) < 1:
                self.wignore.add(k)

        self.wptkind = g("waypoint", "wptkind", 2)
        self.wptnames = CiSet()
        for k in ini.keys("wpttypes"):
            if g("wpttypes", k, 1) < 2:
                self.wptnames.add(k)
        if self.wptkind == 2 and old_final != 2:
            self.wptnames = CiSet(["Final Location"])
            self.wptkind = old_final
        self.wptimported = g("waypoint", "wptimported", 2)
        self.wptempty = g("waypoint", "wptempty", 2)

        def shapes(folder, names):
            out = []
            for n in names:
                s = load_shape(os.path.join(datadir, folder, n + ".txt"))
                if s is not None:
                    out.append(s)
            return out

        self.inpoly = g("poly", "inpoly", 2)
        self.poly = shapes("polygon", ini.strings("poly", "name"))
        self.polycorrected = ini.boolean("poly", "corrected", True)
        self.inroute = g("route", "inroute", 2)
        self.route = shapes("route", ini.strings("route", "name"))
        self.routedistance = ini.double("route", "distance", 10.0)
        self.routecorrected = ini.boolean("route", "corrected", True)
        self.inpoints = g("points", "inpoints", 2)
        self.points = shapes("points", ini.strings("points", "name"))
        self.pointsdistance = ini.double("points", "distance", 10.0)
        self.pointscorrected = ini.boolean("points", "corrected", True)
        self.taghave = ini.strings("tags", "have")
        self.tagnothave = ini.strings("tags", "nothave")


def default_yesterday(now):
    return float(math.floor(now) - 1)


# ---------------------------------------------------------------------------------------------------------
# The records


class Wpt:
    def __init__(self, row, now):
        self.key = row["key"]
        self.lat = strtofl(text(row["x"]))
        self.lon = strtofl(text(row["y"]))
        self.xtext = text(row["x"])
        self.ytext = text(row["y"])
        self.flags = sqlite_int(row["flag"])
        u = real(row["dtupdate2"])
        self.updated = u if u != 0 else regeodate(row["dtupdate"], now)
        self.wpttype = text(row["wpttype"])

    @property
    def is_user(self):
        return self.flags & 1 == 0

    @property
    def is_final(self):
        return self.wpttype.lower().startswith("final") and not is_empty_pos(self.lat, self.lon)


class Cache:
    def __init__(self, db, row, env):
        """A record loaded from a row of geocache (a dict of some columns stands for a cleared record)."""
        now = env["now"]
        names = set(row.keys())
        row = {k: row[k] if k in names else None for k in CACHE_COLUMNS}
        self.db = db
        self.env = env
        self.key = row["key"] or 0
        self.id = trim(text(row["id"]))
        self.xtext = trim(text(row["x"]))
        self.ytext = trim(text(row["y"]))
        self.lat = strtofl(self.xtext)
        self.lon = strtofl(self.ytext)
        self.author = trim(text(row["author"]))
        self.cachetype = text(row["cachetype"])
        self.size = text(row["cachesize"])
        self.difficulty = text(row["difficulty"])
        self.terrain = text(row["terrain"])
        self.comment = text(row["comment"])
        self.country = text(row["country"])
        self.state = text(row["state"])
        self.status = int32(sqlite_int(row["cachestatus"]))
        self.hidden = regeodate(row["dthidden"], now)
        self.found = regeodate(row["dtfound"], now)
        self.lastfound = regeodate(row["dtlast"], now)
        u = real(row["dtupdate2"])
        self.updated = u if u != 0 else regeodate(row["dtupdate"], now)
        self.is_owner = is_some_name_inside(self.author, env["owners"])
        self._wpts = None
        self._tags = None

    @property
    def family(self):
        return self.id[:2].upper()

    @property
    def waypoints(self):
        if self._wpts is None:
            rows = self.db.execute("SELECT * FROM waypoint WHERE id=? ORDER BY prefixid", (self.id,)).fetchall()
            self._wpts = [Wpt(r, self.env["now"]) for r in rows]
        return self._wpts

    @property
    def have_waypoint(self):
        return len(self.waypoints) > 0

    @property
    def have_user_final(self):
        return any(w.is_final and w.is_user for w in self.waypoints)

    def final_wpt(self):
        for w in self.waypoints:
            if w.is_final:
                return w
        return None

    def corrected(self):
        """Corrected position as numbers and as the texts parsed again."""
        w = self.final_wpt()
        if w is not None:
            return w.lat, w.lon, strtofl(w.xtext), strtofl(w.ytext)
        return self.lat, self.lon, strtofl(self.xtext), strtofl(self.ytext)

    @property
    def have_listing(self):
        row = self.db.execute("SELECT key, longdescflag FROM geolist WHERE id=? LIMIT 1", (self.id,)).fetchone()
        if row is None or not row[0] or row[0] <= 0:
            return False
        if self.family == "WM":
            return row[1] == 1
        return True

    @property
    def have_attachment(self):
        code = self.id
        folder = os.path.join(self.env["datadir"], "attach", code[-1:], code) if code else os.path.join(
            self.env["datadir"], "attach")
        if not os.path.isdir(folder):
            return False
        return len(os.listdir(folder)) > 0

    @property
    def tags(self):
        if self._tags is None:
            rows = self.db.execute(
                "SELECT geotagcategory.value AS cat, geotagvalue.value AS val FROM geotag, geotagcategory, "
                "geotagvalue WHERE (geotag.id=?) AND (geotag.ptrkat=geotagcategory.key) AND "
                "(geotag.ptrvalue=geotagvalue.key)", (self.id,)).fetchall()
            self._tags = [(text(r[0]), text(r[1])) for r in rows]
        return self._tags

    def tag_have_category(self, cat):
        return any(c.lower() == cat.lower() for c, _ in self.tags)

    def tag_values(self, cat):
        vals = CiSet([v for c, v in self.tags if c == cat])
        joined = trim("\r\n".join(sorted(vals.items.values(), key=str.lower)))
        return joined.split("\r\n") if joined else []


# ---------------------------------------------------------------------------------------------------------
# The tests


def later(value, bound):
    return value > bound


def date_crit(c, value, bound):
    if c == 1:
        return later(value, bound)
    if c == 0:
        return not later(value, bound)
    return True


def tag_line_parts(line):
    if "=" in line:
        name, mask = line.split("=", 1)
    else:
        name, mask = line, ""
    return trim(name), mask


def mask_match(v, m):
    if matches_mask(v, m):
        return True
    if m.startswith(">") or m.startswith("<"):
        mnum = strtofl(first_num(m[1:]))
        vnum = strtofl(first_num(v))
        if m.startswith(">"):
            return vnum > mnum
        return vnum < mnum
    return False


def filter_geo(f, c, env):
    now = env["now"]
    yesterday = default_yesterday(now)
    # 1. empty coordinates
    if not empty_coord_test(f.emptycoord, c.lat, c.lon):
        return False
    # 2. state
    if not tri(f.archived, c.status == 2):
        return False
    if not tri(f.disabled, c.status > 0):
        return False
    if not tri(f.found, c.found > 0):
        return False
    if not tri(f.own, c.is_owner):
        return False
    if f.waypoint in (0, 1) and not tri(f.waypoint, c.have_waypoint):
        return False
    if f.havefinal in (0, 1) and not tri(f.havefinal, c.have_user_final):
        return False
    if not tri(f.havecomment, c.comment != ""):
        return False
    if f.havelisting in (0, 1) and not tri(f.havelisting, c.have_listing):
        return False
    if f.haveattach in (0, 1) and not tri(f.haveattach, c.have_attachment):
        return False
    # 3. family and type
    fam = c.family
    if f.familyindex == 1 and fam != "GC":
        return False
    if f.familyindex == 2 and fam != "WM":
        return False
    if f.familyindex == 3 and not fam.startswith("O"):
        return False
    if f.familyindex == 4 and fam != f.familyprefix.upper():
        return False
    if f.typekind == 1 and c.cachetype not in f.typenames:
        return False
    if f.typekind == 0 and c.cachetype in f.typenames:
        return False
    # 4. dates
    values = {"created": c.hidden, "updated": c.updated, "lastfound": c.lastfound, "found": c.found}
    for k in ("created", "updated", "lastfound", "found"):
        crit, day = f.dates[k]
        bound = float(day) if day is not None else yesterday
        if not date_crit(crit, values[k], bound):
            return False
    for k in ("created", "updated", "lastfound", "found"):
        crit, days = f.dates["d" + k]
        if not date_crit(crit, values[k], now - days):
            return False
    # 5. place, grades, size, distance
    if f.incountry == 1 and c.country != f.country:
        return False
    if f.incountry == 0 and c.country == f.country:
        return False
    if f.instate == 1 and c.state != f.state:
        return False
    if f.instate == 0 and c.state == f.state:
        return False
    t = trim(c.terrain.replace(".0", ""))
    if t and t not in f.terrain:
        return False
    d = trim(c.difficulty.replace(".0", ""))
    if d and d not in f.difficulty:
        return False
    s = trim(c.size) or "Not chosen"
    if s not in f.container:
        return False
    if f.distance in (0, 1):
        _, _, clat, clon = c.corrected()
        dist = coord_distance(clat, clon, env["refx"], env["refy"])
        if f.distance == 1 and not dist <= f.distancevalue:
            return False
        if f.distance == 0 and not dist > f.distancevalue:
            return False
    # 6. waypoint sought
    k, i, e = f.wptkind, f.wptimported, f.wptempty
    if not (k == 2 and i == 2 and e == 2):
        proceed = True
        if not c.have_waypoint:
            if 1 in (k, i, e):
                return False
            if 0 in (k, i, e):
                proceed = False
        if proceed:
            found = k not in (0, 1, 2)
            for w in c.waypoints:
                if k == 1 and w.wpttype not in f.wptnames:
                    continue
                if k == 0 and w.wpttype in f.wptnames:
                    continue
                ok = tri(i, not w.is_user) and empty_coord_test(e, w.lat, w.lon)
                if not ok:
                    continue
                if k in (0, 1, 2):
                    found = True
                    break
                if k == 3:
                    found = False
                    break
            if not found:
                return False
    # 7. shapes
    for crit, corr, shapes, test in ((f.inpoly, f.polycorrected, f.poly, lambda s, x, y: s.inside(x, y)),
                                     (f.inpoints, f.pointscorrected, f.points,
                                      lambda s, x, y: s.near_points(x, y, f.pointsdistance)),
                                     (f.inroute, f.routecorrected, f.route,
                                      lambda s, x, y: s.route_near(x, y, f.routedistance))):
        if crit not in (0, 1):
            continue
        if corr:
            x, y, _, _ = c.corrected()
        else:
            x, y = c.lat, c.lon
        found = any(test(s, x, y) for s in shapes)
        if crit == 1 and not found:
            return False
        if crit == 0 and found:
            return False
    # 8. tags
    for line in f.taghave:
        cat, mask = tag_line_parts(line)
        if not cat:
            continue
        if not c.tag_have_category(cat):
            return False
        if mask and not any(mask_match(v, mask) for v in c.tag_values(cat)):
            return False
    for line in f.tagnothave:
        cat, mask = tag_line_parts(line)
        if not cat:
            continue
        if not c.tag_have_category(cat):
            continue
        if not mask:
            return False
        if any(mask_match(v, mask) for v in c.tag_values(cat)):
            return False
    return True


def filter_wpt(f, w, env):
    if not empty_coord_test(f.wemptycoord, w.lat, w.lon):
        return False
    if not tri(f.wimported, not w.is_user):
        return False
    crit, day = f.wupdated
    bound = float(day) if day is not None else default_yesterday(env["now"])
    if not date_crit(crit, w.updated, bound):
        return False
    crit, days = f.wdupdated
    if not date_crit(crit, w.updated, env["now"] - days):
        return False
    if w.wpttype in f.wignore:
        return False
    if f.wpolycoord and f.inpoly in (0, 1):
        found = any(s.inside(w.lat, w.lon) for s in f.poly)
        if f.inpoly == 1 and not found:
            return False
        if f.inpoly == 0 and found:
            return False
    return True


# ---------------------------------------------------------------------------------------------------------
# The SQL pre-selection, built from the description and run on the database


def fltostr(v):
    r = repr(float(v))
    if r.endswith(".0"):
        r = r[:-2]
    return r


def box_condition(minx, maxx, miny, maxy):
    b = " minx>=%s AND maxx<=%s AND miny>=%s AND maxy<=%s" % (fltostr(minx), fltostr(maxx), fltostr(miny),
                                                              fltostr(maxy))
    return (" ((geocache.id IN (SELECT id FROM waypoint WHERE waypoint.key IN (SELECT key FROM wpt_coord_index "
            "WHERE" + b + "))) OR (geocache.key IN (SELECT key FROM coord_index WHERE" + b + ")))")


def q(s):
    return "'" + s.replace("'", "''") + "'"


def select_by_filter(f, env):
    conds = []
    terms = []
    for line in f.taghave:
        cat, val = tag_line_parts(line)
        if not cat:
            continue
        val = trim(val)
        if any(ch in val for ch in "*?[]") or val.startswith("<") or val.startswith(">"):
            val = ""
        if val:
            terms.append("((geotagcategory.value = %s) AND (geotagvalue.value= %s))" % (q(cat), q(val)))
        else:
            terms.append("(geotagcategory.value = %s)" % q(cat))
    if terms:
        conds.append("(geocache.id IN (SELECT DISTINCT geocache.id FROM geocache, geotag, geotagcategory, geotagvalue"
                     " WHERE (geotag.id=geocache.id) AND (geotag.ptrkat=geotagcategory.key) AND "
                     "(geotag.ptrvalue=geotagvalue.key) AND (" + " OR ".join(terms) + ") ))")
    if f.incountry == 1:
        conds.append(" (geocache.country = %s)" % q(f.country))
    if f.instate == 1:
        conds.append(" (geocache.state = %s)" % q(f.state))
    if f.found == 1:
        conds.append(" (geocache.dtfound > 0)")
    if f.distance == 1:
        refx, refy = env["refx"], env["refy"]
        dx = f.distancevalue / 110
        dy = f.distancevalue / coord_distance(refx, refy, refx, refy + 1)
        conds.append(box_condition(refx - dx, refx + dx, refy - dy, refy + dy))
    if f.inpoly == 1:
        minx, maxx, miny, maxy = 90.0, -90.0, 180.0, -180.0
        for s in f.poly:
            minx, maxx = min(minx, s.minx), max(maxx, s.maxx)
            miny, maxy = min(miny, s.miny), max(maxy, s.maxy)
        conds.append(box_condition(minx, maxx, miny, maxy))
    if not conds:
        return ""
    return " WHERE " + " AND".join(conds)


# ---------------------------------------------------------------------------------------------------------


class ListResult:
    """What one filter set makes of the database: the keys of the caches the exact test accepts (accepted),
    the keys of all waypoints the waypoint test accepts (wpt_ok), the waypoint handling, and the lines "Load by
    Filter" gives: the codes of the root lines (roots, with the cache key of each cache line in key_of) and
    the keys of the waypoint lines (wkeys, with the code of the line each is under in owner)."""

    def __init__(self, f, db_path, env):
        self.filter, self.db_path, self.env = f, db_path, env
        self.handling = f.handling
        self.raising = set()  # keys of the caches whose exact test raises (a malformed mask)
        self.accepted = set()
        self.wpt_ok = set()
        self.roots = set()
        self.key_of = {}
        self.wkeys = set()
        self.owner = {}

    def accepts_code(self, code):
        """The exact test on the record loaded by code alone (a line without a key): the first row of that
        code, or, without one, a cleared record holding only the code (its waypoints and tags are still found
        by it)."""
        db = connect(self.db_path)
        try:
            row = db.execute("SELECT * FROM geocache WHERE id=? LIMIT 1", (code,)).fetchone()
            c = Cache(db, row if row is not None else {"id": code}, self.env)
            return filter_geo(self.filter, c, self.env)
        finally:
            db.close()


def connect(db_path):
    db = sqlite3.connect("file:%s?mode=ro" % db_path, uri=True)
    db.row_factory = sqlite3.Row
    db.text_factory = bytes
    return db


def evaluate(db_path, filter_path, env, literal_sql=False):
    """The program holds its pre-selection to "never drop a row the exact test accepts" (its tag terms compare
    without case, its boxes are wide enough for the distance on the ellipsoid), so by default every row goes
    to the exact test. literal_sql runs the condition text as the description spells it first, whose tag
    values compare by bytes and whose distance box is a plain window of degrees."""
    db = connect(db_path)
    try:
        f = Filter(filter_path, env["datadir"], db)
        res = ListResult(f, db_path, env)
        for row in db.execute("SELECT * FROM waypoint"):
            w = Wpt(row, env["now"])
            if filter_wpt(f, w, env):
                res.wpt_ok.add(w.key)
        clause = select_by_filter(f, env) if literal_sql else ""
        for row in db.execute("SELECT * FROM geocache" + clause):
            c = Cache(db, row, env)
            try:
                if not filter_geo(f, c, env):
                    continue
            except MaskError:
                res.raising.add(c.key)
                continue
            res.accepted.add(c.key)
            shown = [w for w in c.waypoints if w.key in res.wpt_ok] if f.handling < 2 else []
            if f.handling != 1:
                res.roots.add(c.id)
                res.key_of[c.id] = c.key
            elif shown:
                res.roots.add(c.id)
            for w in shown:
                res.wkeys.add(w.key)
                res.owner[w.key] = c.id
        return res
    finally:
        db.close()


def run(db_path, filter_path, env, literal_sql=False):
    """The list "Load by Filter" makes: (set of cache codes of root lines, set of listed waypoint keys); raises
    MaskError where the command ends with an error."""
    res = evaluate(db_path, filter_path, env, literal_sql)
    if res.raising:
        raise MaskError("a malformed mask")
    return res.roots, res.wkeys


def load_by_filter(a):
    """The lines of "Load by Filter"; MaskError when a cache reaches a malformed mask."""
    if a.raising:
        raise MaskError("a malformed mask")
    return a.roots, a.wkeys


def add_to_list(a, b):
    """List a, then "Add to List" of set b: lines are found again, never doubled."""
    if a.raising or b.raising:
        raise MaskError("a malformed mask")
    return a.roots | b.roots, a.wkeys | b.wkeys


def sub_from_list(a, b):
    """List a (by "Load by Filter"), then "Sub from List" of set b. Each root line's cache is loaded by its
    key, or for a dummy line (list a shows waypoints only), which has none, by its code. When b accepts it:
    unless b shows no waypoints, its waypoint lines that b accepts go; then, unless the line is a dummy line or
    b shows waypoints only, the line goes when no waypoint line is left under it, else it stays as a dummy."""
    if a.raising:
        raise MaskError("a malformed mask")
    wkeys = set(a.wkeys)
    roots = set()
    for code in a.roots:
        dummy = a.handling == 1
        if not dummy and a.key_of[code] in b.raising:
            raise MaskError("a malformed mask")
        accepted = b.accepts_code(code) if dummy else a.key_of[code] in b.accepted
        if not accepted:
            roots.add(code)
            continue
        if b.handling != 2:
            wkeys -= {k for k in a.wkeys if a.owner[k] == code and k in b.wpt_ok}
        if dummy or b.handling == 1 or any(a.owner[k] == code for k in wkeys):
            roots.add(code)
    return roots, wkeys


def now_number(epoch=None):
    t = _dt.datetime.fromtimestamp(epoch if epoch is not None else time.time())
    return to_datetime_number(t)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("db")
    ap.add_argument("filter")
    ap.add_argument("--datadir", required=True)
    ap.add_argument("--ref", default="50,14")
    ap.add_argument("--owners", default="")
    ap.add_argument("--now", type=float)
    ap.add_argument("--literal-sql", action="store_true", help="pre-select with the condition text as described")
    a = ap.parse_args()
    refx, refy = (float(v) for v in a.ref.split(","))
    env = {"refx": refx, "refy": refy, "owners": a.owners, "datadir": a.datadir, "now": now_number(a.now)}
    codes, wkeys = run(a.db, a.filter, env, a.literal_sql)
    for c in sorted(codes):
        print(c)
    for k in sorted(wkeys):
        print("w%d" % k)


if __name__ == "__main__":
    sys.exit(main())

"""What the local server's map data routes answer, reckoned from the cache database alone (Python's sqlite3),
written from the description of the routes without a look at the program's code.

The model renders the whole answer text as the description lays it out; `parse_answer` reads that text and the
program's answer into the same shape, and `compare` holds them member by member (row order only where the
description fixes one). Only the working list comes from the program: the caches and waypoints that have a line
in it are an input here, given as `WorkList`.

Where the description leaves room, the model takes the program's reading: a waypoint whose cache is gone is
answered with its cache's values empty (status and found date 0); a cache without a listing row is answered
with an empty hint; an empty column written as a bare value is 0, not nothing; a heat position whose text has
an exponent keeps the whole number; a box number beyond a double's range gets an empty answer; the query
reaches the handlers percent-decoded.

  python3 maporacle.py DB ROUTE QUERY       # the expected answer of one request, for a look by hand
"""
import json
import math
import re
import sqlite3
import sys

CRLF = "\r\n"
BOX_LIMIT = 5000
LIST_LIMIT = 15000
FILTER_WORDS = ("nop", "noa", "onlyl", "nof", "onlyf", "noe", "onlye")

_NUMBER = re.compile(r"^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$")


def strtofl(text):
    """A stored or asked number: "." as separator, surrounding blanks allowed, 0 for anything else."""
    if text is None:
        return 0.0
    if isinstance(text, (int, float)):
        return float(text)
    if not _NUMBER.match(text):
        return 0.0
    v = float(text)
    return v if math.isfinite(v) else 0.0      # out of range is no number either


def fltostr(v):
    """Shortest general form of up to 15 significant digits with "." (the exponent's spelling is not held).
    The digits are those of an 18-digit decimal rounded half up to 15, as the program's number formatting
    (after Delphi's) takes them: 9.0152963821310550e-05 gives ...106, where rounding the exact value would
    give ...105."""
    if v == 0 or not math.isfinite(v):
        return "0"
    mant, exp = ("%.17e" % abs(v)).split("e")
    digits, exp = mant.replace(".", ""), int(exp)
    kept = int(digits[:15]) + (1 if digits[15] >= "5" else 0)
    if kept == 10 ** 15:
        kept, exp = 10 ** 14, exp + 1
    return ("-" if v < 0 else "") + _general(kept, exp)


def _general(kept, exp):
    digits = str(kept).rstrip("0") or "0"
    if exp >= 15 or exp < -4:
        return digits[0] + ("." + digits[1:] if len(digits) > 1 else "") + "E" + str(exp)
    if exp < 0:
        return "0." + "0" * (-exp - 1) + digits
    whole, frac = digits[:exp + 1].ljust(exp + 1, "0"), digits[exp + 1:]
    return whole + ("." + frac if frac else "")


def stored(v):
    """A column as stored: its text, nothing for NULL."""
    if v is None:
        return ""
    if isinstance(v, bytes):
        return v.decode("utf-8", "replace")
    if isinstance(v, float) and v.is_integer() and abs(v) < 1e15:
        # SQLite's text of a REAL keeps ".0"; an INTEGER column never holds one unless written so.
        return repr(v)
    return str(v)


def bare(v):
    """A column as stored, written without quotes. An empty column, or a text that is no number, would spoil
    the whole answer for a JSON reader; the program writes such a value as the number it reads as (0 for
    nothing), and so does the model."""
    t = stored(v)
    if _NUMBER.match(t) and t.strip() == t and math.isfinite(float(t)):
        return t
    return fltostr(strtofl(t))


def as_int(v):
    """A column read as an integer (a text that is no integer reads as 0)."""
    if v is None:
        return 0
    if isinstance(v, int):
        return v
    if isinstance(v, float):
        return int(v)
    m = re.match(r"^\s*([+-]?\d+)\s*$", str(v))
    return int(m.group(1)) if m else 0


def escape_json(t):
    out = []
    for ch in stored(t):
        out.append({"\b": "\\b", "\t": "\\t", "\n": "\\n", "\f": "\\f", "\r": "\\r", '"': '\\"', "/": "\\/",
                    "\\": "\\\\"}.get(ch, ch))
    return "".join(out)


def q(v):
    return '"' + stored(v) + '"'


def qe(v):
    return '"' + escape_json(v) + '"'


def obj_line(members, indent="  "):
    return indent + "{ " + ", ".join('"%s": %s' % (k, v) for k, v in members) + "}"


class WorkList:
    """The working list as the server sees it: cache lines by database key, waypoint lines by waypoint code,
    and the size of its code index."""

    def __init__(self, cache_keys=(), wpt_codes=(), count=0):
        self.cache_keys = set(cache_keys)
        self.wpt_codes = set(wpt_codes)
        self.count = count


def box_numbers(query):
    parts = query.split(",")
    nums = [strtofl(p.strip()) for p in (parts + [""] * 4)[:4]]
    rest = ",".join(parts[4:])
    words = {w for w in FILTER_WORDS if w in rest}
    return nums, words


def _area(nums):
    s, w, n, e = (float(fltostr(v)) for v in nums)
    return " minX>=? AND maxX<=? AND minY>=? AND maxY<=?", (s, n, w, e)


def _hidden(words, status, found, ctype, listed):
    ctype = stored(ctype)
    return (("nop" in words and status < 2) or ("noa" in words and status >= 2)
            or ("onlyl" in words and not listed) or ("nof" in words and found > 0)
            or ("onlyf" in words and found == 0) or ("noe" in words and "vent" in ctype)
            or ("onlye" in words and "vent" not in ctype))


def has_final(db, code):
    """Whether the cache of that code has a final waypoint whose coordinates are not both 0."""
    rows = db.execute("SELECT wpttype, x, y FROM waypoint WHERE id = ?", (code,)).fetchall()
    return any(stored(t).startswith("Final") and not (strtofl(x) == 0 and strtofl(y) == 0) for t, x, y in rows)


def _cut8(text, value):
    """A heat position: the first 8 characters of the stored number, or the whole number where the cut would
    break its exponent (the shortened text would then be another number; the program keeps the number)."""
    return fltostr(value) if "e" in text.lower() else text[:8]


def render_box(db, query, wl):
    nums, words = box_numbers(query)
    parts = (query.split(",") + [""] * 4)[:4]
    if any(_NUMBER.match(p) and not math.isfinite(float(p)) for p in parts):
        # A number beyond the range of a double gets no answer at all (the description's numbers have a wider
        # range, so there it would be a box that holds nothing).
        return ""
    cond, args = _area(nums)
    limit, count = BOX_LIMIT, 0
    if "onlyl" in words:
        count, limit = wl.count, LIST_LIMIT
    if count == 0 or count > limit:
        count = db.execute("SELECT count(*) FROM coord_index WHERE" + cond, args).fetchone()[0]
    out = ["{", ' "count": %d,' % count]
    if count > limit:
        out.append(' "heat": [')
        rows = []
        for key, minx, miny, vx, vy in db.execute("SELECT key, CAST(minX AS TEXT), CAST(minY AS TEXT), minX, minY "
                                                  "FROM coord_index WHERE" + cond, args):
            if "onlyl" in words and key not in wl.cache_keys:
                continue
            rows.append("  [%s, %s]" % (_cut8(minx, vx), _cut8(miny, vy)))
        if rows:
            out.append(("," + CRLF).join(rows))
        out.append(" ]")
        out.append("}")
        return CRLF.join(out) + CRLF
    out.append(' "cache": [')
    objs = []
    keys = [k for (k,) in db.execute("SELECT key FROM coord_index WHERE" + cond, args)]
    for key in keys:
        for gk, gid, x, y, ctype, cs, us, df in db.execute(
                "SELECT key, id, x, y, cachetype, cachestatus, userstatus, dtfound FROM geocache WHERE key = ?",
                (key,)):
            listed = gk in wl.cache_keys
            if _hidden(words, as_int(cs), as_int(df), ctype, listed):
                continue
            fi = 1 if has_final(db, gid) else 0
            objs.append(obj_line([("k", bare(gk)), ("id", q(gid)), ("x", fltostr(strtofl(x))),
                                  ("y", fltostr(strtofl(y))), ("t", q(ctype)), ("cs", str(as_int(cs))),
                                  ("us", bare(us)), ("df", bare(df)), ("l", "1" if listed else "0"),
                                  ("fi", str(fi))]))
    if objs:
        out.append(("," + CRLF).join(objs))
    out.append(" ],")
    out.append(' "wpt": [')
    objs = []
    wkeys = [k for (k,) in db.execute("SELECT key FROM wpt_coord_index WHERE" + cond, args)]
    for key in wkeys:
        for wk, wid, x, y, wtype, flag, cs, df, ctype, prefix in db.execute(
                "SELECT w.key, w.id, w.x, w.y, w.wpttype, w.flag, g.cachestatus, g.dtfound, g.cachetype, "
                "w.prefixid FROM waypoint w LEFT JOIN geocache g ON g.id = w.id WHERE w.key = ?", (key,)):
            listed = (stored(prefix) + stored(wid)[2:]) in wl.wpt_codes
            if _hidden(words, as_int(cs), as_int(df), ctype, listed):
                continue
            objs.append(obj_line([("k", bare(wk)), ("id", q(wid)), ("x", fltostr(strtofl(x))),
                                  ("y", fltostr(strtofl(y))), ("t", q(wtype)), ("f", bare(flag)),
                                  ("cs", str(as_int(cs))), ("l", "1" if listed else "0"),
                                  ("df", str(as_int(df)))]))
    if objs:
        out.append(("," + CRLF).join(objs))
    out.append(" ]")
    out.append("}")
    return CRLF.join(out) + CRLF


SHORT_LINK = "https://coord.info/"


def _info_members(row):
    return [("id", q(row["id"])), ("df", q(row["dtfound"])), ("name", qe(row["name"])),
            ("author", qe(row["author"])), ("t", qe(row["cachetype"])), ("cachesize", q(row["cachesize"])),
            ("diff", q(row["difficulty"])), ("terr", q(row["terrain"])), ("cs", bare(row["cachestatus"])),
            ("dthidden", bare(row["dthidden"]))]


def _url(code):
    return qe(SHORT_LINK + stored(code)) if stored(code).startswith("GC") else None


def render_pointinfo(db, query):
    row = db.execute("SELECT * FROM geocache WHERE key = ?", (query,)).fetchone()
    if row is None:
        return "{" + CRLF + "}" + CRLF
    return "{" + CRLF + _flat(_info_members(row)) + CRLF + "}" + CRLF


def _flat(members):
    return " " + ", ".join('"%s": %s' % (k, v) for k, v in members)


def render_point(db, query):
    # A cache without a listing row is still answered, with an empty hint.
    row = db.execute("SELECT g.*, l.hint AS hint FROM geocache g LEFT JOIN geolist l ON l.id = g.id "
                     "WHERE g.key = ?",
                     (query,)).fetchone()
    if row is None:
        return "{" + CRLF + "}" + CRLF
    members = _info_members(row) + [("comment", qe(row["comment"])), ("hint", qe(row["hint"]))]
    if _url(row["id"]):
        members.append(("url", _url(row["id"])))
    return "{" + CRLF + _flat(members) + CRLF + "}" + CRLF


# A waypoint whose cache is gone is still answered, with its cache's values empty and its status 0.
WPT_JOIN = ("SELECT w.*, g.name AS gcname, ifnull(g.cachestatus, 0) AS cachestatus, g.author AS gcauthor, "
            "g.dthidden AS gcdthidden, g.cachesize AS cachesize, g.difficulty AS difficulty, g.terrain AS terrain "
            "FROM waypoint w LEFT JOIN geocache g ON g.id = w.id WHERE w.key = ?")


def render_wptinfo(db, query, full=False):
    row = db.execute(WPT_JOIN, (query,)).fetchone()
    if row is None:
        return "{" + CRLF + "}" + CRLF
    head = [("id", q(row["id"])), ("name", qe(row["name"])), ("prefixid", q(row["prefixid"])),
            ("t", qe(row["wpttype"]))]
    notes = [("cmt", qe(row["cmt"])), ("comment", qe(row["comment"])), ("flag", q(row["flag"])),
             ("gcname", qe(row["gcname"]))]
    if not full:
        members = head + notes + [("cs", bare(row["cachestatus"])), ("author", qe(row["gcauthor"])),
                                  ("dthidden", qe(row["gcdthidden"]))]
    else:
        members = (head + [("cachesize", q(row["cachesize"])), ("diff", q(row["difficulty"])),
                           ("terr", q(row["terrain"]))] + notes
                   + [("author", qe(row["gcauthor"])), ("dthidden", qe(row["gcdthidden"])),
                      ("cs", bare(row["cachestatus"]))])
        if _url(row["id"]):
            members.append(("url", _url(row["id"])))
    return "{" + CRLF + _flat(members) + CRLF + "}" + CRLF


def render_sibling(db, query):
    out = ["{"]
    row = db.execute("SELECT key, id, x, y, cachetype, cachestatus, userstatus, dtfound FROM geocache "
                     "WHERE id = ? LIMIT 1", (query,)).fetchone()
    if row is None:
        out.append(' "cache": ,')
    else:
        fi = 1 if has_final(db, row["id"]) else 0
        out.append(' "cache": ' + obj_line(
            [("k", bare(row["key"])), ("id", q(row["id"])), ("x", bare(row["x"])), ("y", bare(row["y"])),
             ("t", q(row["cachetype"])), ("cs", bare(row["cachestatus"])), ("us", bare(row["userstatus"])),
             ("df", bare(row["dtfound"])), ("l", "0"), ("fi", str(fi))], "") + ",")
    out.append(' "wpt": [')
    objs = []
    for w in db.execute("SELECT w.key, w.id, w.x, w.y, w.wpttype, w.flag, ifnull(g.cachestatus, 0), "
                        "ifnull(g.dtfound, 0) "
                        "FROM waypoint w LEFT JOIN geocache g ON g.id = w.id WHERE w.id = ? ORDER BY w.prefixid",
                        (query,)):
        objs.append(obj_line([("k", bare(w[0])), ("id", q(w[1])), ("x", bare(w[2])), ("y", bare(w[3])),
                              ("t", q(w[4])), ("f", bare(w[5])), ("cs", bare(w[6])), ("df", bare(w[7]))]))
    body = CRLF.join(out) + CRLF
    if objs:
        body += ("," + CRLF).join(o + CRLF for o in objs)
    return body + " ]" + CRLF + "}" + CRLF


def expected(db_path, route, query, wl):
    """The expected body of /ajaxmap/ROUTE?QUERY (the query already cut before "&nc=")."""
    db = sqlite3.connect("file:%s?mode=ro" % db_path, uri=True)
    db.row_factory = sqlite3.Row
    try:
        if route == "box":
            db.row_factory = None
            return render_box(db, query, wl)
        if route == "pointinfo":
            return render_pointinfo(db, query)
        if route == "point":
            return render_point(db, query)
        if route == "wptinfo":
            return render_wptinfo(db, query)
        if route == "wpt":
            return render_wptinfo(db, query, full=True)
        if route == "sibling":
            return render_sibling(db, query)
        return ""
    finally:
        db.close()


# ---------------------------------------------------------------------------------------------------------
# Reading an answer: JSON where it is JSON, else the line layout the description gives (an empty stored value
# or an unescaped quote makes a text that no JSON reader takes, but its members can still be told apart).


class Tok:
    """One member value: kind "s" (between quotes) or "n" (bare), with its text."""
    __slots__ = ("kind", "text")

    def __init__(self, kind, text):
        self.kind, self.text = kind, text

    def __repr__(self):
        return ('"%s"' % self.text) if self.kind == "s" else (self.text or "<nothing>")


def _from_json(v):
    if isinstance(v, Tok):
        return v
    if isinstance(v, str):
        return Tok("s", v)
    if isinstance(v, list) and all(isinstance(p, tuple) and len(p) == 2 for p in v) and v:
        return [(k, _from_json(x)) for k, x in v]
    if isinstance(v, list):
        return [_from_json(x) for x in v]
    if v is None:
        return Tok("n", "null")
    if isinstance(v, bool):
        return Tok("n", "true" if v else "false")
    return v


def _json_pairs(pairs):
    return list(pairs) if pairs else []


_KEY = re.compile(r'"([A-Za-z]+)": ?')


def _members(text):
    """Members of one object or of a brace-less member line, told apart by their keys."""
    t = text.strip()
    if t.startswith("{"):
        t = t[1:]
    if t.endswith("}"):
        t = t[:-1]
    t = t.strip()
    found = [m for m in _KEY.finditer(t) if m.start() == 0 or t[:m.start()].rstrip().endswith(",")]
    out = []
    for i, m in enumerate(found):
        end = found[i + 1].start() if i + 1 < len(found) else len(t)
        raw = t[m.end():end].strip()
        if raw.endswith(","):
            raw = raw[:-1].rstrip()
        if len(raw) >= 2 and raw[0] == '"' and raw[-1] == '"':
            try:
                val = json.loads(raw, strict=False)
            except ValueError:
                val = raw[1:-1]
            out.append((m.group(1), Tok("s", val)))
        else:
            out.append((m.group(1), Tok("n", raw)))
    return out


def _lenient(body):
    lines = body.split(CRLF)
    res = []
    section = None
    for ln in lines:
        s = ln.strip()
        if s in ("{", "}", "", "]", "],", ","):
            section = None if s in ("]", "],") else section
            continue
        m = re.match(r'^"(\w+)": ?(.*)$', s)
        if m and m.group(2) in ("[",):
            section = []
            res.append((m.group(1), section))
            continue
        if m and m.group(1) == "count":
            res.append(("count", Tok("n", m.group(2).rstrip(","))))
            continue
        if m and m.group(1) == "cache" and not m.group(2).startswith("["):
            v = m.group(2).rstrip()
            v = v[:-1] if v.endswith(",") else v
            res.append(("cache", _members(v) if v.strip() else Tok("n", "")))
            continue
        if section is not None:
            if s.startswith("["):
                section.append([Tok("n", x.strip()) for x in s.strip(",").strip("[]").split(",")])
            else:
                section.append(_members(s.rstrip(",")))
            continue
        res.extend(_members(s))
    return res


def parse_answer(body):
    """(members, is_json): the top-level members as (key, value) pairs; objects as pair lists, values as Tok."""
    if body == "":
        return [], True
    try:
        v = json.loads(body, strict=False, object_pairs_hook=_json_pairs,
                       parse_int=lambda s: Tok("n", s), parse_float=lambda s: Tok("n", s),
                       parse_constant=lambda s: Tok("n", s))
        return _from_json(v) if isinstance(v, list) else [], True
    except ValueError:
        return _lenient(body), False


# ---------------------------------------------------------------------------------------------------------
# Comparing


LOOSE = {"url"}                # the short-link service's address is the program's


def _num(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return None


def _same(key, want, got):
    if not isinstance(got, Tok):
        return False
    if key in LOOSE:
        code = stored(want.text)[len(SHORT_LINK):]
        return got.kind == "s" and got.text.startswith("https://") and got.text.endswith(code)
    if want.kind != got.kind:
        return False
    if want.text == got.text:
        return True
    # A bare value is held by its number: 1E-5 and 1e-05, or 7 and 7.0 from another JSON writer, are one.
    a, b = _num(want.text), _num(got.text)
    return want.kind == "n" and a is not None and a == b


def compare_objects(want, got, where):
    """Differences between two objects (pair lists), each as (where, key, want, got)."""
    diffs = []
    wk = [k for k, _ in want]
    gk = [k for k, _ in got] if isinstance(got, list) else []
    if wk != gk:
        diffs.append((where, "members", ",".join(wk), ",".join(gk)))
    gd = dict(got) if isinstance(got, list) else {}
    for k, v in want:
        if k in gd and not _same(k, v, gd[k]):
            diffs.append((where, k, v, gd[k]))
    return diffs


def _keyed(objs):
    out = {}
    for o in objs:
        d = dict(o) if isinstance(o, list) else {}
        k = d.get("k")
        out.setdefault(k.text if isinstance(k, Tok) else repr(o), []).append(o)
    return out


def compare(route, want_body, got_body, prefixes=None):
    """Every difference between the expected and the program's answer: (where, field, want, got). For a
    sibling answer `prefixes` gives each waypoint key the rank of its prefix (`sibling_ranks`)."""
    prefixes = prefixes or {}
    if want_body == "" or got_body == "":
        return [] if want_body == got_body else [("body", "text", want_body[:200], got_body[:200])]
    want, want_json = parse_answer(want_body)
    got, got_json = parse_answer(got_body)
    diffs = []
    if want_json and not got_json:
        diffs.append(("body", "json", "valid JSON", got_body[:300]))
    if not got_body.endswith("}" + CRLF):
        diffs.append(("body", "end", "}\\r\\n", repr(got_body[-10:])))
    if route in ("pointinfo", "point", "wptinfo", "wpt"):
        return diffs + compare_objects(want, got, route)
    wd, gd = dict(want), dict(got)
    if [k for k, _ in want] != [k for k, _ in got]:
        diffs.append(("body", "members", ",".join(k for k, _ in want), ",".join(k for k, _ in got)))
    if "count" in wd and not _same("count", wd["count"], gd.get("count")):
        diffs.append(("body", "count", wd["count"], gd.get("count")))
    if "heat" in wd:
        w = sorted((_num(a.text), _num(b.text)) for a, b in wd["heat"])
        g = sorted((_num(p[0].text), _num(p[1].text)) for p in gd.get("heat", []) if len(p) == 2)
        if w != g:
            only_w, only_g = sorted(set(w) - set(g)), sorted(set(g) - set(w))
            diffs.append(("heat", "points", "%d points, of them %s" % (len(w), only_w[:3]),
                          "%d points, of them %s" % (len(g), only_g[:3])))
        return diffs
    if route == "sibling":
        wc, gc = wd.get("cache"), gd.get("cache")
        if isinstance(wc, list):
            diffs += compare_objects(wc, gc if isinstance(gc, list) else [], "cache")
        ww, gw = wd.get("wpt", []), gd.get("wpt", [])
        wp = [dict(o)["k"].text for o in ww]
        gp = [dict(o)["k"].text if isinstance(dict(o).get("k"), Tok) else "?" for o in gw]
        if sorted(wp) != sorted(gp):
            diffs.append(("wpt", "keys", " ".join(sorted(wp)), " ".join(sorted(gp))))
            return diffs
        # Ordered by prefix: the waypoints of one prefix may come in any order among themselves.
        rank = {}
        for k in wp:
            rank[k] = prefixes.get(k, 0)
        seq = [rank[k] for k in gp]
        if seq != sorted(seq):
            diffs.append(("wpt", "order by prefix", " ".join(wp), " ".join(gp)))
        gkeyed = _keyed(gw)
        for o in ww:
            k = dict(o)["k"].text
            diffs += compare_objects(o, gkeyed[k][0], "wpt k=%s" % k)
        return diffs
    for sect in ("cache", "wpt"):
        wk, gk = _keyed(wd.get(sect, [])), _keyed(gd.get(sect, []))
        missing = sorted(set(wk) - set(gk), key=str)
        extra = sorted(set(gk) - set(wk), key=str)
        if missing:
            diffs.append((sect, "missing", " ".join(missing[:20]) + (" ..." if len(missing) > 20 else ""), ""))
        if extra:
            diffs.append((sect, "extra", "", " ".join(extra[:20]) + (" ..." if len(extra) > 20 else "")))
        for k in sorted(set(wk) & set(gk), key=str):
            if len(wk[k]) != len(gk[k]):
                diffs.append((sect, "rows of k=%s" % k, len(wk[k]), len(gk[k])))
            diffs += compare_objects(wk[k][0], gk[k][0], "%s k=%s" % (sect, k))
    return diffs


def sibling_ranks(db_path, code):
    """Waypoint key -> rank of its prefix in SQLite's order (NULL first, then by bytes)."""
    db = sqlite3.connect("file:%s?mode=ro" % db_path, uri=True)
    try:
        rows = db.execute("SELECT key, prefixid FROM waypoint WHERE id = ?", (code,)).fetchall()
    finally:
        db.close()
    order = sorted({(p is not None, stored(p).encode("utf-8")) for _, p in rows})
    return {str(k): order.index((p is not None, stored(p).encode("utf-8"))) for k, p in rows}


if __name__ == "__main__":
    sys.stdout.write(expected(sys.argv[1], sys.argv[2], sys.argv[3], WorkList()))

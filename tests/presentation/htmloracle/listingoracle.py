"""The listing page of one cache modelled from its description: the entries in order, the fixed markup of
each, record fields inserted as stored, addresses with their elements percent-encoded, dates in the user's
short form, distances and directions, the hint as the setting shows it, the tag table, the waypoint, log and
nearby-cache sections and the map addresses.

What the description leaves to the implementer is taken from the driver or matched loosely: the host parts
of the outside addresses (any host, the same one wherever one service is meant), the cache's web address and
four-letter tag, the display form of coordinates (held by the coordinate oracle), the ellipsoidal distance
(held by the geodesy oracle), which attribute names have an id, and the exact percent-encoding (an encoded
element must decode to the element and hold no character an address reserves)."""

import os
import random
import re
import subprocess
import sys
import tempfile
import urllib.parse

HXF = "hxfile:///"
SHORT_DATE = "d.M.yyyy"  # the driver's user settings


# ---- routines of other parts, from their descriptions -----------------------------------------------------

def lo_short_date(yyyymmdd):
    y, m, d = yyyymmdd // 10000, yyyymmdd // 100 % 100, yyyymmdd % 100
    return "%d.%d.%04d" % (d, m, y)


def lo_num2id(n):
    if n <= 0:
        return ""
    alphabet = "0123456789ABCDEFGHJKMNPQRTVWXYZ"
    base, v = (16, n) if n <= 65535 else (31, n + 411120)
    out = ""
    while v:
        out = alphabet[v % base] + out
        v //= base
    return out


def lo_rot13(text):
    out = []
    skip = False
    for ch in text:
        if skip:
            out.append(ch)
            if ch in "]>":
                skip = False
            continue
        if ch in "[<":
            skip = True
            out.append(ch)
        elif "a" <= ch <= "z":
            out.append(chr((ord(ch) - 97 + 13) % 26 + 97))
        elif "A" <= ch <= "Z":
            out.append(chr((ord(ch) - 65 + 13) % 26 + 65))
        else:
            out.append(ch)
    return "".join(out)


_MIRROR = dict(zip("()[]{}<>", ")(][}{><"))


def lo_reverse(text_bytes):
    """ReverseString on UTF-8 bytes: decode, reverse with CRLF (and a lone CR) as one line break, mirror."""
    text = text_bytes.decode("utf-8")
    units = []
    i = 0
    while i < len(text):
        if text[i] == "\r":
            units.append("\r\n")
            i += 2 if text[i + 1:i + 2] == "\n" else 1
        else:
            units.append(_MIRROR.get(text[i], text[i]))
            i += 1
    return "".join(reversed(units)).encode("utf-8")


def lo_remove_background(html):
    m = re.search(rb"(?i)http-equiv=", html)
    if m:
        html = html[:m.start() + 4] + b"+" + html[m.start() + 5:]
    while True:
        m = re.search(rb"background=", html.lower())
        if not m:
            return html
        html = html[:m.start() + 10] + b"x" + html[m.start() + 10:]


def lo_plain_to_htm(text):
    """A line break at every CR and at every LF not after a CR (notes typed in the program break with LF)."""
    return re.sub(rb"\r|(?<!\r)\n", lambda m: b"<br>" + m.group(0), text)


def T(text):
    """A record's plain text: shown as text, never read as markup (the program's choice; the description
    inserts fields as stored, which let a name carry a script into the offline pages)."""
    return text.replace(b"&", b"&amp;").replace(b"<", b"&lt;").replace(b">", b"&gt;")


def A(text):
    """A record's value inside a double-quoted attribute."""
    return T(text).replace(b'"', b"&quot;")


def lo_fltostr(text):
    v = float(text) + 0.0  # a negative zero ("-0.000") is written as 0, as the program writes it
    s = "%.15g" % v
    m = re.fullmatch(r"(-?[0-9.]+)e([+-])0*([0-9]+)", s)
    if m:  # the general form's exponent: 1E-5, 1E20
        s = m.group(1) + "E" + ("-" if m.group(2) == "-" else "") + m.group(3)
    return s.encode()


def lo_direction(az):
    return ["n", "ne", "e", "se", "s", "sw", "w", "nw"][int(((az + 22.5) % 360) // 45)]


# ---- matchers ------------------------------------------------------------------------------------------------

class M:
    """An entry the description does not fix to the byte: a test and what it expects, for the report."""

    def __init__(self, test, what):
        self.test, self.what = test, what

    def __call__(self, entry):
        return self.test(entry)


def lo_encoded_ok(encoded, value):
    """An address element encoded: decodes to the value, holds nothing an address reserves or cannot carry."""
    if re.search(rb"[^A-Za-z0-9%\-._~!$'()*,]", encoded):
        return False
    if re.search(rb"%(?![0-9A-Fa-f]{2})", encoded):
        return False
    return urllib.parse.unquote_to_bytes(encoded) == value


def lo_distance_ok(text, km, az, metric):
    """GetDistance: direction picture and the length in one decimal; a length within a hair of a rounding
    boundary may round either way."""
    m = re.fullmatch(rb'<IMG SRC="' + re.escape(HXF.encode()) + rb'sysimg/([a-z]+)\.gif">(-?[0-9]+\.[0-9])(km|mi)',
                     text)
    if not m:
        return False
    length = km / 1.609344 if metric == 1 else km
    if m.group(3) != (b"mi" if metric == 1 else b"km"):
        return False
    if abs(float(m.group(2)) - length) > 0.05 + 1e-9:
        return False
    if abs(float(m.group(2)) - length) > 0.05 - 1e-9 and abs(abs(length * 10 % 1) - 0.5) > 1e-6:
        return False
    d = m.group(1).decode()
    if d != lo_direction(az):
        # a bearing within a hair of a sector boundary may fall either side
        edge = min(abs(((az - 22.5) % 45) - 45), ((az - 22.5) % 45))
        return edge < 1e-9 and d in (lo_direction(az - 1e-6), lo_direction(az + 1e-6))
    return True


def lo_distance(km, az, metric):
    return M(lambda e: lo_distance_ok(e, km, az, metric), "GetDistance of %.6f km at %.4f deg" % (km, az))


def lo_coordlink_ok(entry, text, lat, lon, fmt, suffix):
    if not entry.endswith(suffix):
        return False
    entry = entry[:len(entry) - len(suffix)]
    m = re.fullmatch(rb'<a href="http://[^/"]+/maps\?q=' + re.escape(lo_fltostr(lat) + b"," + lo_fltostr(lon))
                     + rb'(?:\((.*)\))?">' + re.escape(fmt) + rb"</a>", entry, re.DOTALL)
    if not m:
        return False
    if not text:
        return m.group(1) is None
    return m.group(1) is not None and lo_encoded_ok(m.group(1), text.replace(b"(", b"[").replace(b")", b"]"))


def lo_coordlink(text, lat, lon, fmt, prefix=b"", suffix=b""):
    def test(e):
        return e.startswith(prefix) and lo_coordlink_ok(e[len(prefix):], text, lat, lon, fmt, suffix)
    return M(test, "%r + CoordLink(%r, %s, %s) + %r" % (prefix, text, lat, lon, suffix))


# ---- the page -------------------------------------------------------------------------------------------------

def lo_map_url(index, slot, c):
    w = c["wpts"]
    if 0 <= index < len(w):
        centre, n = w[index], w[index]["prefix"]
    else:
        centre, n = c, b""
    out = b"hxmap://%d/" % slot + c["country"] + b"?c=" + centre["lat"] + b"," + centre["lon"] + b"&n=" + n
    out += b"&o=" + c["lat"] + b"," + c["lon"]
    for x in w:
        if lo_empty_coord(x):
            continue
        letter = x["type"][:1].upper()
        if x["flags"] & 4:
            letter = letter.replace(b"Q", b"V").replace(b"S", b"W")
        out += b"&w=" + x["prefix"] + b"," + letter + b"," + x["lat"] + b"," + x["lon"]
    return out


def Q(address):
    """A map address in SRC: only its quotes as references (a stored country or prefix could hold one)."""
    return address.replace(b'"', b"&quot;")


def lo_empty_coord(x):
    return float(x["lat"]) == 0 and float(x["lon"]) == 0


def lo_page(c, facts):
    """The expected entries of one cache."""
    e = []
    add = e.append
    code, name = c["code"], c["name"]
    fam = code[:2].upper()
    url, idtag, typeid, fmt = facts["cache"]
    cfg = c["config"]
    add(b'<!doctype HTML PUBLIC "-//W3C//DTD HTML 4.0 Transitional//EN">')
    add(b"<html>")
    add(b"<head>")
    add(b"<title>" + T(code + b" " + idtag + b" " + name) + b"</title>")
    for x in [b'<meta http-equiv="Content-Type" content="text/html; charset=UTF-8">', b"<style>", b"  img {",
              b"    max-width: 670px !important;", b"  }", b"</style>", b"</head>", b"<body>"]:
        add(x)
    if c["updated"]:
        add(b'<font size="-2">&nbsp;&nbsp;&nbsp;' + lo_short_date(c["updated"]).encode() + b"</font><br>")
    if fam == b"GC" or fam.startswith(b"O"):
        add(b'<IMG SRC="hxfile:///sysimg/GC/' + str(typeid).encode() + b'.gif" ALIGN="left">')
    elif fam == b"WM":
        add(b'<IMG SRC="hxfile:///sysimg/waymark.gif" ALIGN="left">')
    if fam in (b"GC", b"WM"):
        def qr(entry, code=code):
            m = re.fullmatch(rb'<IMG SRC="https://[^/"]+/v1/create-qr-code/\?size=80x80&data=([^"]*)" ALIGN="right">',
                             entry)
            if not m:
                return False
            link = urllib.parse.unquote_to_bytes(m.group(1))
            return (lo_encoded_ok(m.group(1), link)
                    and re.fullmatch(rb"http://[A-Za-z0-9.-]+/" + re.escape(code), link) is not None)
        add(M(qr, "QR code of the short link to " + code.decode()))
    if c["found"]:
        add(b'<IMG SRC="hxfile:///sysimg/check.gif" ALIGN="right">')
    add(b'<font face="Arial">')
    st = c["status"]
    if st == 1:
        add(b'<font color="red">(Disabled)</font><br>')
    elif st == 2:
        add(b'<font color="red"><strike>(Archived)</strike></font><br>')
    elif st != 0:
        add(b'<font color="red">(Unknown)</font><br>')
    add(lo_coordlink(code + b" " + idtag + b" " + name, c["lat"], c["lon"], fmt,
                     prefix=(b'<b><A href="' + A(url) + b'">' + T(code) + b"</A>&nbsp;" + T(idtag)
                             + b"</b> &nbsp;&nbsp;&nbsp;"),
                     suffix=b"<br>"))
    region = c["country"] if not c["state"] else c["state"] + b" (" + c["country"] + b") "
    add(b'<font size="-2">' + T(region) + b"</font><br>")
    add(b'<b><font size="+2">')
    add(T(name))
    add(b"</font></b><br>")
    try:
        oid = int(c["ownerid"].decode())
    except ValueError:
        oid = 0
    if not -2**63 <= oid < 2**63:
        oid = 0
    author = facts["author"]  # as stored: the record trims it
    tail = T(author) + b"</a> (" + lo_short_date(c["hidden"]).encode() + b")<br>"
    if oid != 0:
        low = oid & 0xFFFFFFFF  # taken unsigned: the description does not say, the program gives every id a link
        pr = lo_num2id(low).encode()
        add(M(lambda x, pr=pr, tail=tail: re.fullmatch(rb'&nbsp;&nbsp;by <a href="http://[^/"]+/PR' + re.escape(pr)
                                                       + rb'">' + re.escape(tail), x, re.DOTALL) is not None,
              "owner line with /PR" + pr.decode()))
    else:
        def owner(x, tail=tail, author=author):
            m = re.fullmatch(rb'&nbsp;&nbsp;by <a href="https://[^/"]+/profile/\?u=([^"]*)">' + re.escape(tail), x,
                             re.DOTALL)
            return m is not None and lo_encoded_ok(m.group(1), author)
        add(M(owner, "owner line with profile of " + repr(author)))
    if fam == b"WM":
        t = c["type"]
        for ch in b"*?/\\ :":
            t = t.replace(bytes([ch]), b"_")
        add(b'<IMG SRC="hxfile:///sysimg/wm/' + A(t) + b'.gif">')
        add(b"<b>" + T(c["type"]) + b"</b><br>")
    else:
        add(b"<b>" + T(c["size"]) + b"</b> ")
        add(T(c["type"]) + b" ")
        add(b"(" + T(c["diff"]) + b"/" + T(c["terr"]) + b")<br>")
    if cfg["home"]:
        km, az = facts["home"]
        add(lo_distance(km, az, cfg["metric"]))
    add(b"</font>")
    cats = sorted({t[0] for t in c["tags"]}, key=lambda s: s.lower())
    if cats:
        add(b'<br clear="all">')
        add(b'<font size="-2">')
        add(b'<table border="1" cols="2" width="100%" cellspacing="0">')
        for cat in cats:
            add(b"<tr>")
            add(b'<td width="25%">' + T(cat) + b"</td>")
            cell = b""
            for v in sorted({t[1] for t in c["tags"] if t[0] == cat}, key=lambda s: s.lower()):
                if cat == b"attribute" and facts["attr"].get(v):
                    cell += b'<IMG SRC="hxfile:///sysimg/' + v + b'.gif">&nbsp;'
                else:
                    cell += (b", " if cell else b"") + T(v)
            add(b"<td>" + cell + b"</td>")
            add(b"</tr>")
        add(b"</table></font>")
    add(b'<br clear="all">')
    add(b"<hr>")
    if cfg["genmap"]:
        add(b'<IMG ALIGN="right" SRC="' + Q(lo_map_url(-1, 1, c)) + b'">')
        add(b'<IMG ALIGN="right" SRC="' + Q(lo_map_url(-1, 0, c)) + b'">')
    hint = c["desc"][2] if c["desc"] else b""
    if hint:
        add(b"<b>Hint:</b><br>")
        add(b"<i>")
        if cfg["hint"] == 1:
            add(T(lo_rot13(hint.decode("latin-1")).encode("latin-1")))
        elif cfg["hint"] == 2:
            add(T(lo_reverse(hint)))
        else:
            add(T(hint))
        add(b"</i><p></p>")
    if c["comment"]:
        add(b"<b>Note:</b><br>")
        add(b"<i>")
        add(lo_plain_to_htm(T(c["comment"])))
        add(b"</i><p></p>")
    if c["wpts"]:
        add(b'<br clear="all">')
        add(b"<hr>")
        add(b"<b>Waypoints:</b>")
        for i, w in enumerate(c["wpts"]):
            add(b'<br clear="all"><p></p>')
            if not lo_empty_coord(w):
                if cfg["genmap"]:
                    add(b'<IMG ALIGN="right" SRC="' + Q(lo_map_url(i, 1, c)) + b'">')
                    add(b'<IMG ALIGN="right" SRC="' + Q(lo_map_url(i, 0, c)) + b'">')
                km, az = facts["dist"][i]
                add(lo_distance(km, az, cfg["metric"]))
            if w["flags"] & 4:
                add(b'&nbsp;<IMG SRC="hxfile:///sysimg/wptvisit.png">')
            if not w["flags"] & 1:
                add(b'&nbsp;<IMG SRC="hxfile:///sysimg/wptuser.png">')
            add(b"<br>")
            wid = w["prefix"] + code[2:]
            full = w["name"] + b" (" + name + b")"
            add(lo_coordlink(wid + b" " + w["type"][:1].upper() + b" " + full, w["lat"], w["lon"], facts["wpt"][i][1],
                             suffix=b"<br>"))
            word = w["type"].split(b" ")[0].lower()
            if word:
                add(b'<IMG SRC="hxfile:///sysimg/' + A(word) + b'.jpg" ALIGN="left">')
            add(T(w["type"]) + b"<br>")
            add(b"(%d) " % (i + 1) + T(w["prefix"]) + b" <b>" + T(w["name"]) + b"</b><br>")
            add(T(w["cmt"]) + b"<br>")
            if w["comment"]:
                add(b"<b>Note:</b><br>")
                add(b"<i>")
                add(lo_plain_to_htm(T(w["comment"])))
                add(b"</i>")
    if c["desc"] or fam == b"WM":
        add(b'<br clear="all">')
        short, long_ = (c["desc"][0].strip(), c["desc"][1].strip()) if c["desc"] else (b"", b"")
        for k, d in enumerate((short, long_)):
            if d:
                if k == 1:
                    add(b'<br clear="all">')
                add(b"<div>")
                add(b"<hr>")
                add(lo_remove_background(d))
                add(b"</div>")
    else:
        for x in [b'<br clear="all">', b"<div>", b"<hr>", b'<font color="red">', b"Unknown point listing!",
                  b"</font>", b"<p>", b'<a href="' + A(url) + b'">' + T(url) + b"</a>", b"</div>"]:
            add(x)
    if c["logs"]:
        add(b'<br clear="all">')
        add(b"<hr>")
        add(b"<b>Logs:</b>")
        for lg in c["logs"]:
            add(b"<p>")
            add(b'<font face="Arial">')
            head = (b"<b>" + lo_short_date(lg["date"]).encode() + b"</b>&nbsp;&nbsp;&nbsp;")
            tail = b'">' + T(lg["finder"]) + b"</a> <b>" + T(lg["type"]) + b":</b>"

            def loghead(x, head=head, tail=tail, finder=lg["finder"]):
                m = re.fullmatch(re.escape(head) + rb'<a href="https://([^/"]+)/profile/\?u=([^"]*)'
                                 + re.escape(tail), x, re.DOTALL)
                return m is not None and lo_encoded_ok(m.group(2), finder)
            add(M(loghead, "log head of " + repr(lg["finder"])))
            add(b"</font>")
            lid = lg["logid"]
            if lid in (b"", b"0"):
                add(M(lambda x: re.fullmatch(rb' \(<a href="https://[^/"]+/seek/log\.aspx\?LID=[0-9]+">'
                                             rb"Online\.\.\.</a>\)", x) is not None,
                      "online link with the log's key"))
            else:
                add(M(lambda x, lid=lid: re.fullmatch(rb' \(<a href="https://[^/"]+/seek/log\.aspx\?LID='
                                                      + re.escape(A(lid)) + rb'">Online\.\.\.</a>\)',
                                                      x) is not None,
                      "online link " + repr(lid)))
            add(b"<p>" + b"\r\n".join(lg["text"].split(b"\n")) + b"</p>")
            add(b"</p>")
    add(b'<br clear="all">')
    add(b"<hr>")
    add(b"<b>Near:</b>")
    # FindNear: the other caches that are not archived, have coordinates and a type letter other than
    # A B C E P X Y Z, below the radius, nearest first; the radius grows by 500 m until five are found or past
    # 50 km. The search box around the cache is the record's (it widens the longitude with the latitude, where
    # the description's square of radius / 112000 degrees would miss caches within the radius), so only the
    # distance decides here.
    nw = len(c["wpts"])
    cands = [k for k, n in enumerate(c["near"])
             if n["status"] != 2 and not lo_empty_coord(n) and facts["near"][k][1][:1] not in b"ABCEPXYZ"]
    cands.sort(key=lambda k: facts["dist"][nw + k][0])
    radius = 0
    while True:
        radius += 500
        found = [k for k in cands if facts["dist"][nw + k][0] * 1000 < radius]
        if not (len(found) < 5 and radius <= 50000):
            break
    add(b'<table border="1" cols="4" width="100%" cellspacing="0">')
    for k in found:
        n = c["near"][k]
        nurl, nidtag, nowner = facts["near"][k]
        mark = b""
        if n["found"]:
            mark = b' bgcolor="Palegreen"'
        if nowner:
            mark = b' bgcolor="MediumPurple"'
        add(b'<tr bgcolor="Salmon">' if n["status"] > 0 else b"<tr>")
        add(b"<td" + mark + b">")
        km, az = facts["dist"][len(c["wpts"]) + k]
        add(lo_distance(km, az, cfg["metric"]))
        add(b"</td>")
        add(b"<td" + mark + b">")
        add(b'<A href="' + A(nurl) + b'">' + T(n["code"]) + b"</A>")
        add(b"</td>")
        add(b'<td><font size="-2">')
        add(T(nidtag))
        add(b"</font></td>")
        add(b"<td>")
        add(b'<A href="hxfile:///cache/' + A(n["code"][-1:] + b"/" + n["code"]) + b'.htm">' + T(n["name"]) + b"</A>")
        add(b"</td>")
        add(b"</tr>")
    add(b"</table>")
    add(b"</body></html>")
    return e


# ---- generation ---------------------------------------------------------------------------------------------

def lo_text(rng, alphabet=None, lo=1, hi=12):
    alphabet = alphabet or ["a", "b", "Z", " ", "&", "<", ">", '"', "'", "(", ")", "é", "€", "\U0001F600", "#",
                            "%", "+", "/", "?", "=", "ü", "[", "]"]
    return "".join(rng.choice(alphabet) for _ in range(rng.randrange(lo, hi))).encode()


def lo_coord(rng, base, spread):
    return ("%.*f" % (rng.choice([3, 5, 6]), base + rng.uniform(-spread, spread))).encode()


def lo_case(rng, n):
    fam = rng.choice(["GC", "GC", "WM", "OC", "OK", "GS", "TC", "OX"])
    code = (fam + "".join(rng.choice("0123456789ABCDEFGHJK") for _ in range(rng.randrange(2, 6)))).encode()
    lat = lo_coord(rng, rng.choice([50.1, -33.4, 10.0]), 1)
    lon = lo_coord(rng, rng.choice([14.2, -70.6, 120.0]), 1)
    r = rng.random()
    if r < 0.05:
        lat, lon = b"0", b"0.0"  # no position: "???" and no map of its own
    elif r < 0.15:
        lat, lon = rng.choice([(b"50.10", b"-0.5"), (b"50.1234567890123456", b"14.20000000000000001"),
                               (b"-7", b"179.99999")])
    wm_types = [b"Historic Marker", b"Odd: A/B*?\\ x", b"Murals"]
    gc_types = [b"Traditional Cache", b"Multi-cache", b"Unknown Cache", b"Crazy <type>", b"Letterbox Hybrid"]
    c = {
        "code": code,
        "name": rng.choice([lo_text(rng), lo_text(rng), b""]),
        "type": rng.choice(wm_types if fam == "WM" else gc_types),
        "size": rng.choice([b"Micro", b"Small", b"Regular", b"Other", b"Not chosen"]),
        "diff": rng.choice([b"1", b"1.5", b"2", b"4.5", b"5"]),
        "terr": rng.choice([b"1", b"2.5", b"3", b"5"]),
        "lat": lat, "lon": lon,
        "author": rng.choice([lo_text(rng), b"MyName", b"Ann Owner"]),
        "ownerid": rng.choice([b"", b"0", b"12345", b"1", b"65536", b"512401", b"abc", b"7x",
                               str(rng.randrange(1, 2**40)).encode(), str(rng.randrange(1, 10**6)).encode()]),
        "country": rng.choice([b"", b"Czechia", lo_text(rng)]),
        "state": rng.choice([b"", b"", b"Praha", lo_text(rng)]),
        "status": rng.choice([0, 0, 1, 2, 3, -1]),
        "hidden": rng.choice([20200501, 19991231, 20240229]),
        "updated": rng.choice([0, 20240315, 20231107]),
        "found": rng.choice([0, 0, 20230704]),
        "comment": rng.choice([b"", b"", b"line1\rline2", b"one\r\ntwo\r", b"\ntyped\nin <b>", lo_text(rng)]),
        "desc": None,
        "tags": [], "wpts": [], "logs": [], "near": [],
        "config": {"genmap": rng.random() < 0.5, "hint": rng.choice([0, 1, 2, 3]), "metric": rng.choice([0, 1]),
                   "home": rng.choice([None, b"50.0 14.0 Home", b"-33.5 -70.25 Far away", b"  10.5   120.5  ",
                                       b"50.0"])},
    }
    if rng.random() < 0.7:
        descs = [b"", b"  <p>Short</p>  ", b'<body BACKGROUND="x.jpg"><meta HTTP-EQUIV="refresh">', lo_text(rng),
                 b'<td background="a" Background="b">', b"\r\n<b>long</b>\r\n",
                 b'<img src="HxFile:///a.jpg"><img src="hxfile:///b.jpg">HXFILE:///hxfile://']
        c["desc"] = (rng.choice(descs), rng.choice(descs),
                     rng.choice([b"", b"Abc [Def] <g> xyz", b"under the (big) rock", b"line1\r\nline2", b"a\rb",
                                 "zu Fuß {1} \U0001F600<x>".encode()]))
    for _ in range(rng.choice([0, 0, 1, 3, 5])):
        cat = rng.choice([b"attribute", b"cat", b"Zeta", b"alpha", b"<b>x</b>"])
        val = rng.choice([b"dogs-yes", b"dogs-no", b"wheelchair-yes", b"zz-unknown", b"b", b"a", b"C"])
        c["tags"].append((cat, val))
    types = [b"Question to Answer", b"Stages of a Multicache", b"Final Location", b"Parking Area",
             b"Reference Point", b"", b"Trailhead", b"question", b" Parking", b"PARKING Area", b"Stage 2"]
    for i in range(rng.choice([0, 0, 1, 2, 4])):
        empty = rng.random() < 0.2
        same = not empty and rng.random() < 0.1  # at the cache itself: "0.0" towards "n"
        c["wpts"].append({
            "prefix": rng.choice([b"01", b"S1", b"FN", b"PK", b"Q2"]) if i else b"P0",
            "type": rng.choice(types),
            "lat": b"0" if empty else lat if same else lo_coord(rng, float(lat), 0.02),
            "lon": b"0.000" if empty else lon if same else lo_coord(rng, float(lon), 0.02),
            "flags": rng.choice([0, 1, 4, 5]),
            "name": lo_text(rng),
            "cmt": rng.choice([b"", lo_text(rng)]),
            "comment": rng.choice([b"", b"", b"w1\rw2", b"w1\nw2\r\n"]),
        })
    for _ in range(rng.choice([0, 0, 1, 3])):
        c["logs"].append({
            "date": rng.choice([20240102, 20231231, 20200101]),
            "type": rng.choice([b"Found it", b"Didn't find it", b"Write note"]),
            "finder": rng.choice([lo_text(rng), b"Some One"]),
            "logid": rng.choice([b"123456", b"987", b""]),
            "text": rng.choice([b"Nice cache", b"Thanks\nfor the fun", b"TFTC"]),
        })
    for k in range(rng.choice([0, 1, 3, 6, 8])):
        c["near"].append({
            "code": b"GC%dN%d" % (n, k),
            "name": lo_text(rng),
            "type": rng.choice(gc_types + [b"Event Cache", b"Cache In Trash Out Event", b"Earthcache"]),
            "lat": lo_coord(rng, float(lat), rng.choice([0.003, 0.05, 0.5])),
            "lon": lo_coord(rng, float(lon), rng.choice([0.003, 0.05, 0.5])),
            "status": rng.choice([0, 0, 1, 2]),
            "author": rng.choice([b"MyName", b"Other"]),
            "found": rng.choice([0, 0, 20230101]),
        })
    return c


def lo_hex(b):
    return b.hex() if b else "-"


def lo_write_case(f, c):
    def line(*fields):
        f.write("\t".join(str(x) for x in fields) + "\n")
    cfg = c["config"]
    line("config", int(cfg["genmap"]), cfg["hint"], cfg["metric"], lo_hex(cfg["home"]) if cfg["home"] else "-")
    line("cache", *[lo_hex(c[k]) for k in ("code", "name", "type", "size", "diff", "terr", "lat", "lon", "author",
                                            "ownerid", "country", "state")],
         c["status"], c["hidden"], c["updated"], c["found"], lo_hex(c["comment"]))
    if c["desc"]:
        line("desc", *[lo_hex(x) for x in c["desc"]])
    for cat, val in c["tags"]:
        line("tag", lo_hex(cat), lo_hex(val))
    for n in c["near"]:
        line("near", *[lo_hex(n[k]) for k in ("code", "name", "type", "lat", "lon")], n["status"], lo_hex(n["author"]),
             n["found"])
    for w in c["wpts"]:
        line("wpt", lo_hex(w["prefix"]), lo_hex(w["type"]), lo_hex(w["lat"]), lo_hex(w["lon"]), w["flags"],
             lo_hex(w["name"]), lo_hex(w["cmt"]), lo_hex(w["comment"]))
    for lg in c["logs"]:
        line("log", lg["date"], lo_hex(lg["type"]), lo_hex(lg["finder"]), lo_hex(lg["logid"]), lo_hex(lg["text"]))
    line("end")


def lo_unhex(t):
    return b"" if t == "-" else bytes.fromhex(t)


def lo_parse_answers(text):
    cases = []
    facts = {"near": [], "wpt": [], "attr": {}, "dist": [], "converted": [], "maps": []}
    entries = []
    for line in text.splitlines():
        f = line.split("\t")
        if f[0] == "end":
            cases.append((facts, entries))
            facts = {"near": [], "wpt": [], "attr": {}, "dist": [], "converted": [], "maps": []}
            entries = []
        elif f[0] == "E":
            entries.append(lo_unhex(f[1]))
        elif f[0] == "C":
            facts["converted"].append(lo_unhex(f[1]))
        elif f[0] == "U":
            facts["maps"].append(lo_unhex(f[1]))
        elif f[1] == "cache":
            facts["cache"] = (lo_unhex(f[2]), lo_unhex(f[3]), int(f[4]), lo_unhex(f[5]))
            facts["author"] = lo_unhex(f[6])
        elif f[1] == "near":
            facts["near"].append((lo_unhex(f[2]), lo_unhex(f[3]), f[4] == "1"))
        elif f[1] == "wpt":
            facts["wpt"].append((lo_unhex(f[2]), lo_unhex(f[3])))
        elif f[1] == "attr":
            facts["attr"][lo_unhex(f[2])] = bool(lo_unhex(f[3]))
        elif f[1] == "home":
            facts["home"] = (float(f[2]), float(f[3]))
        elif f[1] == "dist":
            facts["dist"].append((float(f[2]), float(f[3])))
    return cases


def lo_compare(expected, got):
    """The first difference as a text, or None."""
    for i in range(max(len(expected), len(got))):
        x = expected[i] if i < len(expected) else None
        y = got[i] if i < len(got) else None
        ok = x is not None and y is not None and (x(y) if isinstance(x, M) else x == y)
        if not ok:
            shown = x.what if isinstance(x, M) else x
            ctx = got[max(0, i - 2):i]
            return "entry %d: model %r, program %r (before it: %r)" % (i, shown, y, ctx)
    return None


def run_listing(driver, seed, count):
    rng = random.Random(seed)
    cases = [lo_case(rng, n) for n in range(count)]
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "cases.txt")
        with open(path, "w") as f:
            for c in cases:
                lo_write_case(f, c)
        env = dict(os.environ, HOME=tmp, XDG_DATA_HOME=tmp, XDG_CONFIG_HOME=tmp, XDG_CACHE_HOME=tmp)
        out = subprocess.run([os.path.abspath(driver), path], capture_output=True, timeout=100, cwd=tmp,
                             env=env)
    if out.returncode != 0:
        sys.exit("driver failed (%d): %s" % (out.returncode, out.stderr.decode(errors="replace")))
    answers = lo_parse_answers(out.stdout.decode("latin-1"))
    if len(answers) != len(cases):
        sys.exit("driver gave %d answers for %d cases" % (len(answers), len(cases)))
    bad = 0
    for i, (c, (facts, entries)) in enumerate(zip(cases, answers)):
        diff = lo_compare(lo_page(c, facts), entries)
        if not diff:
            # every "hxfile:///" of every entry, in any letter case, takes the mirror's prefix
            want = [re.sub(rb"(?i)hxfile:///", b"../../", x) for x in entries]
            diff = lo_compare(want, facts["converted"])
            if diff:
                diff = "after ConvertHXfile: " + diff
        if not diff:
            want = [lo_map_url(len(c["wpts"]), 1, c), lo_map_url(len(c["wpts"]) + 7, 0, c)]
            if facts["maps"] != want:
                diff = "GenMapSemiURL past the waypoints: model %r, program %r" % (want, facts["maps"])
        if diff:
            bad += 1
            if bad <= 25:
                print("seed %d case %d (code %s): %s" % (seed, i, c["code"].decode(), diff))
    print("listing: %d cases, %d differences" % (len(cases), bad))
    return bad

#!/usr/bin/env python3
"""Holds the local server's map data answers against the model beside it (maporacle.py) on databases built
the way users build theirs: a generated pocket query imported by the real program, then rows changed with
sqlite3 (archived, disabled and found caches, corrected coordinates as final waypoints, codes with blanks
around them, waypoints of caches that are gone, odd types, caches at box edges and by the date line, a dense
cluster of positions that turns an answer into the heat list, or a large area of thousands of caches). The
program then runs serving, with a working list made by its start-up script, and many requests are asked over
loopback: boxes, points, waypoints and siblings, the refusals, two answers over one connection, list changes
through /rest, and every handler with the database file gone. Every difference is printed with the seed, the
request and the member that differs.

  run_maporacle.py --harlix build/app/harlix --seeds 1 2 [--caches 300] [--boxes 60] [--keep DIR]

Exit code 0 when every answer agrees, 1 on a difference, 2 when a run of the program failed, 77 when the
pocket-query generator is missing."""
import argparse
import datetime as _dt
import http.client
import os
import random
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no byte-code cache beside the sources
import maporacle  # noqa: E402

GEN_PQ = next((p for p in (os.environ.get("HX_GEN_PQ"),
                           os.path.join(HERE, "..", "..", "..", "support", "gen_pq.py"))
               if p and os.path.exists(p)), None)


def harlix_env(work):
    env = dict(os.environ)
    home = os.path.join(work, "home")
    os.makedirs(home, exist_ok=True)
    env.update(QT_QPA_PLATFORM="offscreen", HARLIX_UNATTENDED="1", HOME=home,
               XDG_DATA_HOME=os.path.join(home, "share"), XDG_STATE_HOME=os.path.join(home, "state"),
               XDG_CONFIG_HOME=os.path.join(home, "config"))
    return env


def write_script(work, name, text):
    path = os.path.join(work, name + ".pas")
    with open(path, "w", encoding="utf-8") as fh:
        fh.write(text)
    return path


IMPORT_SCRIPT = """program moimport;
function StartupRun: Boolean;
begin
  ImportFile('%s');
  Result := True;
end;
begin
end.
"""

# The working list: the caches of add.txt and the waypoints of addw.txt, less the waypoint lines of del.txt;
# then which caches and waypoints have a line, and last the port, which tells the driver to start.
SERVE_SCRIPT = """program moserve;
var d: string;

procedure Listed(sql, name: string; wpt: Boolean);
var t: TSQLiteTable; g: TGeo; w: TWpt; o: TStringList;
begin
  o := TStringList.Create;
  g := TGeo.create;
  w := TWpt.Create;
  t := Harlix_DB.GetTable(sql, False);
  while not t.EOF do
  begin
    if wpt then
    begin
      w.LoadByKey(t.FieldAsInteger(0));
      if w.IsListed then o.Add(IntToStr(t.FieldAsInteger(0)));
    end
    else
    begin
      g.LoadByKey(t.FieldAsInteger(0));
      if g.IsListed then o.Add(IntToStr(t.FieldAsInteger(0)));
    end;
    t.Next;
  end;
  t.Free;
  g.Free;
  w.Free;
  StringToFile(o.Text, d + name);
  o.Free;
end;

function StartupRun: Boolean;
var s: TStringList; i: Integer; g: TGeo; w: TWpt;
begin
  d := Harlix_DataDir + '/';
  GeoListClear;
  s := TStringList.Create;
  s.LoadFromFile(d + 'add.txt');
  g := TGeo.create;
  for i := 0 to s.Count - 1 do
  begin
    g.LoadByKey(StrToInt(s[i]));
    g.ListAdd;
  end;
  g.Free;
  w := TWpt.Create;
  s.LoadFromFile(d + 'addw.txt');
  for i := 0 to s.Count - 1 do
  begin
    w.LoadByKey(StrToInt(s[i]));
    w.ListAdd;
  end;
  s.LoadFromFile(d + 'del.txt');
  for i := 0 to s.Count - 1 do
  begin
    w.LoadByKey(StrToInt(s[i]));
    w.ListDel;
  end;
  w.Free;
  s.Free;
  Listed('SELECT key FROM geocache ORDER BY key', 'listedcaches.txt', False);
  Listed('SELECT key FROM waypoint ORDER BY key', 'listedwpts.txt', True);
  StringToFile(IntToStr(Harlix_HttpPort), d + 'port.txt');
  Result := False;
end;

begin
end.
"""


# ---------------------------------------------------------------------------------------------------------
# Variety the generated pocket query lacks


def yyyymmdd(d):
    return int(d.strftime("%Y%m%d"))


def put_box(db, table, key, x, y):
    db.execute("DELETE FROM %s WHERE key = ?" % table, (key,))
    db.execute("INSERT INTO %s VALUES (?, ?, ?, ?, ?)" % table, (key, x, x + 0.00001, y, y + 0.00001))


def add_wpt(db, code, prefix, x, y, wtype, name="added", flag=0):
    cur = db.execute("INSERT INTO waypoint (id, x, y, name, prefixid, wpttype, cmt, comment, flag) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     (code, x if isinstance(x, str) else "%.6f" % x, y if isinstance(y, str) else "%.6f" % y,
                      name, prefix, wtype, 'says "go" \\ here/there', "tab\there", flag))
    put_box(db, "wpt_coord_index", cur.lastrowid, maporacle.strtofl(x), maporacle.strtofl(y))
    return cur.lastrowid


ODD_CACHE_TYPES = ["Mega-Event Cache", "Lost and found event", "Cache In Trash Out Event", "Geocaching HQ",
                   "Community Celebration Event", "EVENT", "", "Lab Cache", "Earthcache",
                   "Locationless (Reverse) Cache", "Webcam Cache"]
ODD_WPT_TYPES = ["Virtual Stage", "Physical Stage", "Final", "Final Location", "final location", "Trailhead",
                 "Reference Point", "Parking Area", "Finale"]
ODD_NUMBERS = ["50.0", "050.5", "-0.5", "0.05", "50.", "50.10", "+50.5", ".5", "5e1", "1,5", "49.1234567890123456",
               " 50.25", "-0", "1e400", "nan", "inf", "0x1A", "", "abc", "4.9E+1", "-0.000012345", "14.000000"]
ODD_TEXTS = ['quote " in it', "back\\slash", "a/b/c", "tab\tand\nnewline\r", "Žluťoučký kůň", "", "<b>bold</b>",
             "ctrl\x01char"]


def mutate(db_path, r, heat, empty_list):
    """Rows changed as users' data varies; returns notes on what was made, for the requests."""
    db = sqlite3.connect(db_path)
    today = _dt.date.today()
    rows = db.execute("SELECT key, id, x, y FROM geocache ORDER BY key").fetchall()
    notes = {"edge": [], "codes": [], "orphan_wpts": [], "gone_keys": [], "keys": [], "wkeys": []}

    def some(p):
        return [row for row in rows if r.random() < p]

    for key, *_ in some(0.2):
        db.execute("UPDATE geocache SET cachestatus = ? WHERE key = ?", (r.choice([1, 2, 2, 3]), key))
    for key, *_ in some(0.3):
        db.execute("UPDATE geocache SET dtfound = ?, dtfoundtime = ? WHERE key = ?",
                   (yyyymmdd(today - _dt.timedelta(days=r.randint(0, 4000))), r.randint(0, 2359), key))
    for key, *_ in some(0.15):
        db.execute("UPDATE geocache SET userstatus = ? WHERE key = ?", (r.choice([1, 2, 3, 17]), key))
    for key, *_ in some(0.08):
        db.execute("UPDATE geocache SET cachetype = ? WHERE key = ?", (r.choice(ODD_CACHE_TYPES), key))
    for key, *_ in some(0.06):
        col = r.choice(["name", "author", "comment", "cachesize", "difficulty"])
        db.execute("UPDATE geocache SET %s = ? WHERE key = ?" % col, (r.choice(ODD_TEXTS), key))
    for key, gid, *_ in some(0.05):
        db.execute("UPDATE geolist SET hint = ? WHERE id = ?", (r.choice(ODD_TEXTS), gid))
    # Corrected coordinates: final waypoints of the user's, some at 0/0 or with only one coordinate 0.
    for key, gid, x, y in some(0.15):
        kind = r.random()
        fx, fy = (maporacle.strtofl(x) + 0.001, maporacle.strtofl(y) - 0.002)
        if kind < 0.15:
            fx, fy = "0", "0"
        elif kind < 0.25:
            fx = "0"
        add_wpt(db, gid, "FN", fx, fy, r.choice(ODD_WPT_TYPES[2:5] + ["Final Location"]))
    for _ in range(6):
        key, gid, x, y = r.choice(rows)
        add_wpt(db, gid, r.choice(["S1", "S2", "P0", ""]), maporacle.strtofl(x) + 0.0005,
                maporacle.strtofl(y), r.choice(ODD_WPT_TYPES), name=r.choice(ODD_TEXTS), flag=r.choice([0, 1, 5]))
    # Positions on round numbers, where a box edge may fall exactly.
    for key, gid, *_ in r.sample(rows, 6):
        x, y = r.choice([50.0, 50.5, 49.25, 51.0]), r.choice([14.0, 15.5, 16.0, 17.25])
        db.execute("UPDATE geocache SET x = ?, y = ? WHERE key = ?", (repr(x), repr(y), key))
        put_box(db, "coord_index", key, x, y)
        notes["edge"].append((x, y))
    # Coordinates as texts of other writers: whole numbers, zeros around, signs, exponents, blanks, no number.
    for text, (key, *_) in zip(ODD_NUMBERS, r.sample(rows, len(ODD_NUMBERS))):
        db.execute("UPDATE geocache SET %s = ? WHERE key = ?" % r.choice(["x", "y"]), (text, key))
        notes["keys"].append(key)
    for text, wkey in zip(ODD_NUMBERS, r.sample([k for (k,) in db.execute("SELECT key FROM waypoint")], 8)):
        db.execute("UPDATE waypoint SET %s = ? WHERE key = ?" % r.choice(["x", "y"]), (text, wkey))
    # By the date line, and south-west of zero.
    for (x, y), (key, *_) in zip([(10.5, 179.99995), (10.5, -179.9999), (-33.5, -70.25)], r.sample(rows, 3)):
        db.execute("UPDATE geocache SET x = ?, y = ? WHERE key = ?", ("%.5f" % x, "%.5f" % y, key))
        put_box(db, "coord_index", key, x, y)
    # Codes stored with blanks around them (the waypoints keep the plain code, or take the same blanks).
    for i, (key, gid, *_) in enumerate(r.sample(rows, 4)):
        padded = " " + gid + " " if i % 2 == 0 else gid + " "
        db.execute("UPDATE geocache SET id = ? WHERE key = ?", (padded, key))
        db.execute("UPDATE geolist SET id = ? WHERE id = ?", (padded, gid))
        if i >= 2:
            db.execute("UPDATE waypoint SET id = ? WHERE id = ?", (padded, gid))
        notes["codes"].append(padded)
        notes["keys"].append(key)
    # Codes of other families and in lower case (only a "GC" code has a short link).
    for code, (key, gid, *_) in zip(["OC1A2B", "gc5zzz", "TC12AB"], r.sample(rows, 3)):
        if gid in notes["codes"]:
            continue
        for table in ("geocache", "geolist", "waypoint"):
            db.execute("UPDATE %s SET id = ? WHERE id = ?" % table, (code, gid))
        notes["codes"].append(code)
        notes["keys"].append(key)
    # Boxes of the R-trees whose rows are gone.
    top = db.execute("SELECT max(key) FROM waypoint").fetchone()[0]
    for i, (key, gid, x, y) in enumerate(r.sample(rows, 4)):
        put_box(db, "wpt_coord_index", top + 1000 + i, maporacle.strtofl(x) + 0.0001, maporacle.strtofl(y))
        put_box(db, "coord_index", 900000 + i, maporacle.strtofl(x) - 0.0001, maporacle.strtofl(y))
    # Waypoints of caches that are gone: deleted rows (their boxes too) and codes never stored.
    for key, gid, *_ in r.sample(rows, 3):
        db.execute("DELETE FROM geocache WHERE key = ?", (key,))
        db.execute("DELETE FROM coord_index WHERE key = ?", (key,))
        notes["gone_keys"].append(key)
        notes["codes"].append(gid)
    for i in range(3):
        notes["orphan_wpts"].append(add_wpt(db, "GCZZZ%d" % i, "OR", 49.5 + i / 10, 15.5, "Reference Point"))
    # Listings that are gone.
    for key, gid, *_ in r.sample(rows, 3):
        db.execute("DELETE FROM geolist WHERE id = ?", (gid,))
        notes["keys"].append(key)
    # Values an older program or a script left: empty columns, a quote in a type, a number with blanks.
    for key, gid, *_ in r.sample(rows, 8):
        col, val = r.choice([("userstatus", None), ("dtfound", None), ("cachestatus", None),
                             ("cachetype", 'Lab "Adventure"'), ("cachetype", None), ("x", " 50.25 "),
                             ("dthidden", None), ("name", None)])
        db.execute("UPDATE geocache SET %s = ? WHERE key = ?" % col, (val, key))
        notes["keys"].append(key)
    for wkey in r.sample([k for (k,) in db.execute("SELECT key FROM waypoint ORDER BY key")], 6):
        col, val = r.choice([("flag", None), ("prefixid", None), ("wpttype", 'Stage "B"'), ("y", "")])
        db.execute("UPDATE waypoint SET %s = ? WHERE key = ?" % col, (val, wkey))
        notes["wkeys"].append(wkey)
    if heat:
        # Positions of the R-tree without a cache row: enough of them to pass the limit of a detailed answer,
        # and some of every size a position can have (near 0, by the date line, on whole degrees), whose
        # shortened texts the heat list of the whole world shows.
        base = db.execute("SELECT max(key) FROM coord_index").fetchone()[0] + 100000
        for i in range((maporacle.LIST_LIMIT if empty_list else maporacle.BOX_LIMIT) + 100):
            put_box(db, "coord_index", base + i, -20.0 - r.random(), 100.0 + r.random() * 2)
        for i in range(300):
            x = r.choice([r.uniform(-1e-3, 1e-3), r.uniform(-1, 1), r.uniform(-89.9, 89.9), float(r.randint(-89, 89)),
                          r.uniform(-2e-5, 2e-5)])
            y = r.choice([r.uniform(-1e-3, 1e-3), r.uniform(179, 179.99998), r.uniform(-180, -179),
                          float(r.randint(-179, 179)), r.uniform(-179.9, 179.9), r.uniform(99.99, 100.01)])
            put_box(db, "coord_index", base + 10000 + i, x, y)
    else:
        # A large area of caches and waypoints: a detailed answer of thousands of points.
        top = db.execute("SELECT max(key) FROM geocache").fetchone()[0]
        for i in range(2600):
            x, y = 45 + r.random(), 20 + r.random()
            code = "GC%05X" % (0xA0000 + i)
            cur = db.execute("INSERT INTO geocache (key, id, x, y, name, cachetype, cachestatus, userstatus, "
                             "dtfound) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                             (top + 1000 + i, code, "%.6f" % x, "%.6f" % y, "many %d" % i,
                              r.choice(["Traditional Cache", "Event Cache", "Multi-cache"]), r.choice([0, 0, 1, 2]),
                              r.choice([0, 0, 1]), r.choice([0, 0, 20240101])))
            put_box(db, "coord_index", cur.lastrowid, x, y)
            if r.random() < 0.85:
                add_wpt(db, code, r.choice(["01", "FN"]), x + 0.0003, y + 0.0003,
                        r.choice(["Final Location", "Parking Area"]))
    db.commit()
    db.close()
    return notes


def choose_list(db_path, r):
    """Caches to add to the working list, waypoints to add, and waypoints whose lines then go."""
    db = sqlite3.connect(db_path)
    keys = db.execute("SELECT key, name LIKE 'many %' FROM geocache ORDER BY key").fetchall()
    # Of a large area's caches only a few: the start-up script adds them one by one.
    add = [k for k, many in keys if r.random() < (0.02 if many else 0.4)]
    wpts = [k for (k,) in db.execute("SELECT w.key FROM waypoint w JOIN geocache g ON g.id = w.id "
                                     "WHERE g.key IN (%s)" % ",".join(map(str, add) or ["0"]))]
    others = [k for (k,) in db.execute("SELECT key FROM waypoint") if r.random() < 0.15]
    db.close()
    addw = [k for k in wpts if r.random() < 0.7] + others
    return add, addw, [k for k in addw if r.random() < 0.2]


def read_keys(path):
    with open(path, encoding="utf-8", errors="replace") as fh:
        return [int(ln) for ln in fh.read().split() if ln.strip()]


def work_list(db_path, data):
    caches = read_keys(os.path.join(data, "listedcaches.txt"))
    wpts = read_keys(os.path.join(data, "listedwpts.txt"))
    added = read_keys(os.path.join(data, "addw.txt"))
    db = sqlite3.connect(db_path)
    codes = set()
    for k in wpts:
        prefix, code = db.execute("SELECT prefixid, id FROM waypoint WHERE key = ?", (k,)).fetchone()
        codes.add(maporacle.stored(prefix) + maporacle.stored(code)[2:])
    # The size of the list's code index: cache lines, the lines that stand for a cache only because some of its
    # waypoints were added (they stay when those waypoint lines go), and waypoint lines. A cache record trims
    # its code, a waypoint record keeps its parent's code as stored.
    listed_codes = {maporacle.stored(c).strip() for (c,) in db.execute(
        "SELECT id FROM geocache WHERE key IN (%s)" % ",".join(map(str, caches or [0])))}
    parents = {maporacle.stored(c) for (c,) in db.execute(
        "SELECT id FROM waypoint WHERE key IN (%s)" % ",".join(map(str, added or [0])))}
    db.close()
    return maporacle.WorkList(caches, codes, len(listed_codes | parents) + len(codes)), len(wpts)


# ---------------------------------------------------------------------------------------------------------
# Requests


def ask(port, target, headers=None, conn=None):
    """One GET; over `conn` when given (kept open, as a browser keeps its connection), else a connection of its
    own."""
    own = conn is None
    if own:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        conn.request("GET", target, headers=headers or {})
        resp = conn.getresponse()
        return resp.status, resp.getheader("Content-type") or "", resp.read().decode("utf-8", "replace")
    finally:
        if own:
            conn.close()


def random_boxes(db_path, r, n, notes, heat):
    db = sqlite3.connect(db_path)
    pts = [(maporacle.strtofl(x), maporacle.strtofl(y)) for x, y in db.execute("SELECT x, y FROM geocache")]
    db.close()
    words = ["nop", "noa", "onlyl", "nof", "onlyf", "noe", "onlye"]

    def fmt(v):
        return r.choice(["%.6f" % v, repr(round(v, 3)), "%.9f" % v])

    boxes = []
    for i in range(n):
        kind = i % 10
        if kind == 0:
            s, w, nn, e = 48.9, 12.9, 51.6, 18.1                      # the whole pocket query
        elif kind == 1 and notes["edge"]:
            x, y = r.choice(notes["edge"])                              # edges on a stored position
            s, w, nn, e = r.choice([(x, y, x + 0.5, y + 0.5), (x - 0.5, y - 0.5, x, y), (x, y, x, y)])
        elif kind == 2:
            s, w, nn, e = 10, 170, 11, -170                              # across the date line, as asked
        elif kind == 3:
            s, w, nn, e = 10, 179.9, 11, 180                              # near it on each side
            if r.random() < 0.5:
                s, w, nn, e = 10, -180, 11, -179.9
        elif kind == 4:
            x, y = r.choice(pts)
            s, w, nn, e = x + 0.1, y - 0.1, x - 0.1, y + 0.1             # south and north swapped
        elif kind == 5 and heat:
            s, w, nn, e = -21.5, 99.5, -19.5, 102.5                      # the dense cluster
        elif kind == 6:
            s, w, nn, e = 0, 0, 0, 0                                     # empty
        else:
            x, y = r.choice(pts)
            dx, dy = r.choice([0.01, 0.05, 0.2, 0.8]), r.choice([0.01, 0.05, 0.3, 1.2])
            s, w, nn, e = x - dx * r.random(), y - dy * r.random(), x + dx * r.random(), y + dy * r.random()
        filt = r.sample(words, r.choice([0, 0, 1, 1, 2, 3]))
        q = ",".join(fmt(v) if isinstance(v, float) else str(v) for v in (s, w, nn, e))
        if filt:
            q += "," + ",".join(filt)
        boxes.append(q)
    # Texts that are no numbers read as 0; the filter words are found anywhere in the rest.
    boxes += ["-90,-180,90,180", "44.9,19.9,46.1,21.1", "45.2,20.1,45.9,20.5,onlyl", "45,20,46,21,nop,noe",
              "abc,def,50,16", "49.5,14,50.5,16,xnopx", "49.5,14,50.5,16,onlyl,nof", "inf,-inf,inf,inf",
              "-inf,-inf,inf,inf", "nan,13,51,18", "0x31,0xD,0x33,0x12", "4.95e1,1.3e1,5.1e1,1.8e1", "1e400,13,51,18",
              "+49.5,13,51,18", "49.5,13", "49,13,51,18,nop,51"]
    if heat:
        # Just below and just above the limit of a detailed answer, by the positions of the dense cluster.
        db = sqlite3.connect(db_path)
        lats = [v for (v,) in db.execute("SELECT minX FROM coord_index WHERE minX < -19 AND minY > 99 ORDER BY minX")]
        db.close()
        for inside in (maporacle.BOX_LIMIT, maporacle.BOX_LIMIT + 1, maporacle.LIST_LIMIT, maporacle.LIST_LIMIT + 1):
            cut = len(lats) - inside
            if cut > 0:
                q = "%s,99,-18,103" % maporacle.fltostr((lats[cut - 1] + lats[cut]) / 2)
                boxes += [q, q + ",onlyl"]
    return boxes


def point_requests(db_path, r, notes, n):
    db = sqlite3.connect(db_path)
    ckeys = [k for (k,) in db.execute("SELECT key FROM geocache")]
    wkeys = [k for (k,) in db.execute("SELECT key FROM waypoint")]
    codes = [c for (c,) in db.execute("SELECT id FROM geocache")]
    db.close()
    reqs = []
    k = str(r.choice(ckeys))
    odd = [k + "abc", "0" + k, k + ".0", "-1", "", k + "e0", "%20" + k, "0x" + k]
    for k in r.sample(ckeys, min(n, len(ckeys))) + notes["gone_keys"] + notes["keys"] + [0, 99999999] + odd:
        reqs.append(("pointinfo", str(k)))
        reqs.append(("point", str(k)))
    k = str(r.choice(wkeys))
    odd = [k + "abc", "0" + k, k + ".0", "-1", ""]
    for k in r.sample(wkeys, min(n, len(wkeys))) + notes["orphan_wpts"] + notes["wkeys"] + [99999999] + odd:
        reqs.append(("wptinfo", str(k)))
        reqs.append(("wpt", str(k)))
    for c in r.sample(codes, min(n // 2, len(codes))) + notes["codes"]:
        reqs.append(("sibling", c))
    return reqs


def page_key(port):
    """The run's key, as the map page gets it: from the layer script, asked by a page of the program's own (the
    program keeps its key from other clients, so it is no longer the process id)."""
    code, _, body = ask(port, "/mapedit/lfmapdef.js", {"Referer": "http://127.0.0.1:%d/hxmap/hxmap.html" % port})
    m = re.search(r"var hxkey = '([0-9A-Fa-f]+)'", body) if code == 200 else None
    return m.group(1) if m else None


# ---------------------------------------------------------------------------------------------------------


class ProgramGone(Exception):
    pass


class Seed:
    def __init__(self, args, seed):
        self.args, self.seed = args, seed
        self.diffs = 0
        self.asked = 0
        self.conn = None

    def report(self, request, where, field, want, got):
        self.diffs += 1
        if self.diffs <= self.args.max_print:
            print("seed %d %s: %s %s: want %r, got %r" % (self.seed, request, where, field, want, got))

    def check(self, port, key, db_path, wl, route, query):
        target = "/ajaxmap/%s?%s&nc=%s" % (route, query.replace(" ", "%20"), key)
        try:
            # Every other request goes over the connection the earlier ones used.
            if self.asked % 2 == 0:
                code, ctype, body = ask(port, target)
            else:
                if self.conn is None:
                    self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
                code, ctype, body = ask(port, target, conn=self.conn)
        except (OSError, http.client.HTTPException) as e:
            self.report(target, "connection", "answer", "an answer", str(e))
            raise ProgramGone()
        self.asked += 1
        if code != 200 or ctype != "application/json":
            self.report(target, "status", "code", "200 application/json", "%d %s" % (code, ctype))
            return
        # The program reads the query percent-decoded (its pages may encode a code or the commas of a box).
        sent = urllib.parse.unquote(target[len("/ajaxmap/%s?" % route):-len("&nc=" + key)])
        want = maporacle.expected(db_path, route, sent, wl)
        ranks = maporacle.sibling_ranks(db_path, sent) if route == "sibling" else None
        for where, field, w, g in maporacle.compare(route, want, body, ranks):
            self.report(target, where, field, w, g)

    def refusals(self, port, key):
        box = "/ajaxmap/box?49,13,50,14"
        wrong = "%08X" % ((int(key, 16) + 1) % 0xFFFFFFFF)
        cases = [
            ("no key", box, {}, 504, None),
            ("wrong key", box + "&nc=" + wrong, {}, 504, None),
            ("unknown name", "/ajaxmap/nosuch?1&nc=" + key, {}, 200, "application/json"),
            ("empty name", "/ajaxmap/?1&nc=" + key, {}, 504, None),
            ("another site's referer", box + "&nc=" + key, {"Referer": "http://example.invalid/page.html"}, 200,
             "application/json"),
        ]
        cases += [("no key for " + route, "/ajaxmap/%s?1" % route, {}, 504, None)
                  for route in ("pointinfo", "point", "wptinfo", "wpt", "sibling")]
        for name, target, headers, want_code, want_type in cases:
            code, ctype, body = ask(port, target, headers)
            self.asked += 1
            if code != want_code or (want_type and ctype != want_type):
                self.report(target, "refusal", name, "%d %s" % (want_code, want_type or ""),
                            "%d %s" % (code, ctype))
            if name == "unknown name" and body:
                self.report(target, "refusal", name + " body", "", body[:80])
            if want_code == 504 and body:
                self.report(target, "refusal", name + " body", "", body[:80])

    def methods(self, port, key, db_path, wl):
        """A POST is answered as the GET; a method other than these two gets 504 and no body."""
        target = "/ajaxmap/box?49,13,51,18&nc=" + key
        want = maporacle.expected(db_path, "box", "49,13,51,18", wl)
        for method, want_code in (("POST", 200), ("PUT", 504), ("DELETE", 504)):
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
            try:
                conn.request(method, target, body=b"")
                resp = conn.getresponse()
                code, body = resp.status, resp.read().decode("utf-8", "replace")
            finally:
                conn.close()
            self.asked += 1
            if code != want_code:
                self.report(method + " " + target, "method", "status", want_code, code)
            elif code == 200:
                for where, field, w, g in maporacle.compare("box", want, body):
                    self.report(method + " " + target, where, field, w, g)
            elif body:
                self.report(method + " " + target, "method", "body", "", body[:80])

    def framing(self, port, key):
        """Two map requests over one connection: each answer's status, content type, length and server name,
        and the connection kept for the second. (The head's spelling, a reason after the status and the order
        and case of its fields, is the HTTP library's.)"""
        import socket
        target = "/ajaxmap/pointinfo?1&nc=" + key
        with socket.create_connection(("127.0.0.1", port), timeout=30) as sock:
            buf = b""
            for n in range(2):
                sock.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % (target, port)).encode())
                while b"\r\n\r\n" not in buf:
                    chunk = sock.recv(65536)
                    if not chunk:
                        break
                    buf += chunk
                head, _, buf = buf.partition(b"\r\n\r\n")
                lines = head.decode("latin-1").split("\r\n")
                fields = {}
                for ln in lines[1:]:
                    k, _, v = ln.partition(": ")
                    fields[k.lower()] = v
                length = int(fields.get("content-length", "-1"))
                while len(buf) < length:
                    chunk = sock.recv(65536)
                    if not chunk:
                        break
                    buf += chunk
                body, buf = buf[:length], buf[length:]
                self.asked += 1
                want = {"status": "HTTP/1.1 200", "content type": "application/json", "server": "Harlix"}
                got = {"status": " ".join(lines[0].split(" ")[:2]), "content type": fields.get("content-type"),
                       "server": fields.get("server")}
                for k in want:
                    if want[k] != got[k]:
                        self.report("%s (request %d on one connection)" % (target, n + 1), "head", k, want[k],
                                    got[k])
                if length < 0 or len(body) != length or not body.startswith(b"{"):
                    self.report(target, "head", "content-length", "the body's length", "%d, %r" % (length, body[:40]))
                    return

    def rest(self, port, key, db_path, wl):
        """The map page's list changes: a cache added through /rest shows as listed in the next box answer, a
        removed one as not listed; commands that change nothing answer 200 all the same."""
        db = sqlite3.connect(db_path)
        rows = db.execute("SELECT g.key, g.id, c.minX, c.minY FROM geocache g JOIN coord_index c ON c.key = g.key "
                          "WHERE id = trim(id) AND id <> '' AND "
                          "(SELECT count(*) FROM geocache h WHERE h.id = g.id) = 1 ORDER BY g.key").fetchall()
        db.close()
        out = [row for row in rows if row[0] not in wl.cache_keys][:2]
        inside = [row for row in rows if row[0] in wl.cache_keys][:2]
        steps = [("addlist", row, "1") for row in out] + [("dellist", row, "0") for row in inside]
        for command, (ckey, code, x, y), want_l in steps:
            # The program asks its run key of this route too: it changes the list.
            target = "/rest/%s/%s?nc=%s" % (command, urllib.parse.quote(code), key)
            code_, ctype, body = ask(port, target)
            self.asked += 1
            if (code_, body) != (200, ""):
                self.report(target, "rest", "answer", "200, empty", "%d %r" % (code_, body[:80]))
            x, y = maporacle.strtofl(x), maporacle.strtofl(y)
            box = "/ajaxmap/box?%s,%s,%s,%s&nc=%s" % (maporacle.fltostr(x - 0.001), maporacle.fltostr(y - 0.001),
                                                     maporacle.fltostr(x + 0.001), maporacle.fltostr(y + 0.001),
                                                     key)
            _, _, body = ask(port, box)
            got, _ = maporacle.parse_answer(body)
            objs = [dict(o) for o in dict(got).get("cache", []) if isinstance(o, list)]
            ls = [o["l"].text for o in objs if "k" in o and o["k"].text == str(ckey) and "l" in o]
            if ls != [want_l]:
                self.report(target + " then " + box, "rest", "l of k=%d" % ckey, want_l, ls)
        for target in ["/rest/dellist/GCNOSUCH?nc=" + key, "/rest/nosuch/GC1?nc=" + key, "/rest/addlist?nc=" + key]:
            code_, ctype, body = ask(port, target)
            self.asked += 1
            if (code_, body) != (200, ""):
                self.report(target, "rest", "answer", "200, empty", "%d %r" % (code_, body[:80]))

    def without_database(self, port, key, db_path):
        """With the database file gone every handler answers an empty body."""
        away = db_path + ".away"
        os.rename(db_path, away)
        try:
            for route, q in [("box", "48,12,52,19"), ("pointinfo", "1"), ("point", "1"), ("wptinfo", "1"),
                             ("wpt", "1"), ("sibling", "GC1")]:
                target = "/ajaxmap/%s?%s&nc=%s" % (route, q, key)
                code, ctype, body = ask(port, target)
                self.asked += 1
                if (code, ctype, body) != (200, "application/json", ""):
                    self.report(target, "no database", "answer", "200 application/json, empty",
                                "%d %s %r" % (code, ctype, body[:80]))
        finally:
            os.rename(away, db_path)

    def run(self):
        args, r = self.args, random.Random(self.seed)
        work = tempfile.mkdtemp(prefix="hxmaporacle.")
        data = os.path.join(work, "data")
        os.makedirs(data)
        # The serving run goes on past its start: its version check would ask the maker's site.
        with open(os.path.join(data, "harlix.ini"), "w") as fh:
            fh.write("[harlix]\r\nautoupdate=0\r\n")
        env = harlix_env(work)
        proc = None
        try:
            gpx = os.path.join(work, "pq.gpx")
            subprocess.run([sys.executable, GEN_PQ, "--caches", str(args.caches), "--wpts", "2", "--seed",
                            str(self.seed), "--out", gpx], check=True)
            script = write_script(work, "import", IMPORT_SCRIPT % gpx)
            with open(os.path.join(work, "import.log"), "w") as log:
                p = subprocess.run([args.harlix, "-d=" + data + "/", "-s=" + script], stdout=log,
                                   stderr=subprocess.STDOUT, env=env, timeout=300)
            db_path = os.path.join(data, "harlix.db3")
            if p.returncode != 0 or not os.path.exists(db_path):
                print("seed %d: the import run ended with %d" % (self.seed, p.returncode))
                return 2
            heat = self.seed % 2 == 0
            # Every third seed serves with an empty working list: "onlyl" then counts the area (and past the
            # list's limit, the heat list of a dense cluster has no position left).
            empty_list = self.seed % 3 == 0
            notes = mutate(db_path, r, heat, empty_list)
            add, addw, dels = choose_list(db_path, r) if not empty_list else ([], [], [])
            with open(os.path.join(data, "addw.txt"), "w") as fh:
                fh.write("".join("%d\n" % k for k in addw))
            with open(os.path.join(data, "add.txt"), "w") as fh:
                fh.write("".join("%d\n" % k for k in add))
            with open(os.path.join(data, "del.txt"), "w") as fh:
                fh.write("".join("%d\n" % k for k in dels))
            script = write_script(work, "serve", SERVE_SCRIPT)
            log = open(os.path.join(work, "serve.log"), "w")
            proc = subprocess.Popen([args.harlix, "-d=" + data + "/", "-s=" + script], stdout=log,
                                    stderr=subprocess.STDOUT, env=env)
            port_file = os.path.join(data, "port.txt")
            for _ in range(1200):
                if os.path.exists(port_file) and os.path.getsize(port_file) > 0:
                    break
                if proc.poll() is not None:
                    break
                time.sleep(0.1)
            if not os.path.exists(port_file):
                print("seed %d: no port from the start-up script" % self.seed)
                with open(os.path.join(work, "serve.log")) as fh:
                    sys.stdout.write(fh.read()[-3000:])
                return 2
            port = int(open(port_file).read().strip())
            for _ in range(300):
                try:
                    ask(port, "/")
                    break
                except OSError:
                    time.sleep(0.1)
            key = page_key(port)
            if not key:
                print("seed %d: no page key in the layer script" % self.seed)
                return 2
            wl, listed_wpts = work_list(db_path, data)
            try:
                for q in random_boxes(db_path, r, args.boxes, notes, heat):
                    self.check(port, key, db_path, wl, "box", q)
                for route, q in point_requests(db_path, r, notes, args.points):
                    self.check(port, key, db_path, wl, route, q)
                self.refusals(port, key)
                self.framing(port, key)
                self.methods(port, key, db_path, wl)
                self.rest(port, key, db_path, wl)
                self.without_database(port, key, db_path)
            except ProgramGone:
                time.sleep(1)
                print("seed %d: the program ended (code %s) after %d requests; its output ends:"
                      % (self.seed, proc.poll(), self.asked))
                with open(os.path.join(work, "serve.log"), errors="replace") as fh:
                    sys.stdout.write(fh.read()[-2000:])
                return 2
            print("seed %d: %d requests, %d caches and %d waypoints in the list, %d differences"
                  % (self.seed, self.asked, len(wl.cache_keys), listed_wpts, self.diffs))
            return 1 if self.diffs else 0
        finally:
            if proc is not None and proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
            if args.keep:
                dest = os.path.join(args.keep, "seed%d" % self.seed)
                shutil.rmtree(dest, ignore_errors=True)
                shutil.copytree(work, dest, ignore_dangling_symlinks=True, symlinks=True)
            shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--harlix", required=True)
    ap.add_argument("--seeds", type=int, nargs="+", default=[1, 2])
    ap.add_argument("--caches", type=int, default=300)
    ap.add_argument("--boxes", type=int, default=60)
    ap.add_argument("--points", type=int, default=20)
    ap.add_argument("--max-print", type=int, default=40)
    ap.add_argument("--keep", help="copy each seed's folder here")
    args = ap.parse_args()
    if GEN_PQ is None:
        print("no pocket-query generator")
        return 77
    worst = 0
    for seed in args.seeds:
        worst = max(worst, Seed(args, seed).run())
    return worst


if __name__ == "__main__":
    sys.exit(main())

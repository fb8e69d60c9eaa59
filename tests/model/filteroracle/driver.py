#!/usr/bin/env python3
"""Holds the program's "Load by Filter" against the oracle beside it (oracle.py) on databases built the way
users build theirs: a generated pocket query imported by the real program, then rows changed with sqlite3
where the generated data lacks variety (found dates, comments, owners, families, user waypoints, tags,
attachments...). Random filter-set files are written, the program loads each into its filter set, fills the
list and saves it (cache codes, and the keys of the listed waypoints); the oracle reads the same files and
the same database. Every difference is printed with the seed, the filter file and the codes that differ.

  driver.py --harlix build/app/harlix --seeds 1-3 [--caches 300] [--filters 40] [--keep DIR]

Exit code 0 when every list agrees, 1 on a difference, 2 when a run of the program failed."""
import argparse
import datetime as _dt
import os
import random
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import oracle  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
from harlixrun import run_harlix  # noqa: E402

# The pocket-query generator the benchmarks use, copied into tests/support (HX_GEN_PQ names another).
GEN_PQ = next((p for p in (os.environ.get("HX_GEN_PQ"),
                           os.path.join(HERE, "..", "..", "support", "gen_pq.py"))
               if p and os.path.exists(p)), None)
SIZES = oracle.SIZES
GRADES = oracle.GRADES
CACHE_TYPES = ["Traditional Cache", "Multi-cache", "Unknown Cache", "Letterbox Hybrid", "Earthcache",
               "Wherigo Cache", "Event Cache", "Virtual Cache", "Mega-Event Cache"]
WPT_TYPES = ["Parking Area", "Stages of a Multicache", "Question to Answer", "Final Location", "Reference Point",
             "Trailhead"]
COUNTRIES = ["Czechia", "Germany", "Austria", "Poland", "Österreich"]
STATES = ["Bohemia", "Moravia", "Bavaria", "Saxony", "Jihočeský kraj"]
OWNERS = "forest, Karel Novak"
TAGS = {"rating": ["1 star", "2 stars", "3 stars", "4 stars", "5 stars", "10", "-2", "+3.5"],
        "Color": ["Red", "red", "blue", "Green", "dark blue"],
        "color": ["Yellow", "red"],
        "it's": ["mine", "o'clock"],
        "series": ["A1", "A2", "B1", "b2", "C"],
        "Größe": ["groß", "klein", " 2 m", "3.5 m"]}


def day_number(d):
    return (d - _dt.date(1899, 12, 30)).days


def yyyymmdd(d):
    return int(d.strftime("%Y%m%d"))


# ---------------------------------------------------------------------------------------------------------
# The program


IMPORT_SCRIPT = """program foimport;
function StartupRun: Boolean;
begin
  ImportFile('%s');
  Result := True;
end;
begin
end.
"""

# For every filter set i: "Load by Filter" with it (list i). For every second one also the set loaded and saved
# again by a filter object of the script (s<i>.hxf), and the list that file gives (saved<i>). For every third
# one list i with "Add to List" of set i + 1 (add<i>) and list i with "Sub from List" of set i + 1 (sub<i>).
# Each list is saved as its codes (.hxt) and the keys of its waypoint lines (.txt); a command that raised
# leaves "error".
LOAD_SCRIPT = """program foload;
var d: string;

procedure SaveList(name: string);
var t: TSQLiteTable; w: TWpt; s: TStringList;
begin
  GeoListSave(d + name + '.hxt');
  s := TStringList.Create;
  t := Harlix_DB.GetTable('SELECT key FROM waypoint ORDER BY key', False);
  w := TWpt.Create;
  while not t.EOF do
  begin
    w.LoadByKey(t.FieldAsInteger(0));
    if w.IsListed then s.Add(IntToStr(t.FieldAsInteger(0)));
    t.Next;
  end;
  w.Free;
  t.Free;
  StringToFile(s.Text, d + name + '.txt');
  s.Free;
end;

procedure Fill(first, second, name: string; how: Integer);
begin
  try
    GeoFilterLoadFile(d + first);
    GeoListLoad;
    if how > 0 then
    begin
      GeoFilterLoadFile(d + second);
      if how = 1 then GeoListLoadAdd else GeoListLoadSub;
    end;
    SaveList(name);
  except
    StringToFile('error', d + name + '.txt');
  end;
end;

function StartupRun: Boolean;
var i: Integer; f, g: string; fs: TGeoFilter;
begin
  d := Harlix_DataDir + '/';
  StringToFile(Harlix_Owners, d + 'owners.txt');
  RefPointSelectTemp('oracle', %s, %s);
  for i := 0 to %d do
  begin
    f := 'f' + IntToStr(i) + '.hxf';
    g := 'f' + IntToStr(i + 1) + '.hxf';
    Fill(f, '', 'out' + IntToStr(i), 0);
    if i mod 2 = 1 then
    begin
      fs := TGeoFilter.create;
      fs.LoadFromFile(d + f);
      fs.SaveToFile(d + 's' + IntToStr(i) + '.hxf');
      fs.Free;
      Fill('s' + IntToStr(i) + '.hxf', '', 'saved' + IntToStr(i), 0);
    end;
    if (i mod 3 = 0) and FileExists(d + g) then
    begin
      Fill(f, g, 'add' + IntToStr(i), 1);
      Fill(f, g, 'sub' + IntToStr(i), 2);
    end;
  end;
  Result := True;
end;

begin
end.
"""


# ---------------------------------------------------------------------------------------------------------
# Variety the generated pocket query lacks


def mutate(db_path, data, r):
    db = sqlite3.connect(db_path)
    today = _dt.date.today()
    rows = db.execute("SELECT key, id FROM geocache ORDER BY key").fetchall()

    def some(p):
        return [row for row in rows if r.random() < p]

    def rand_day(back):
        return today - _dt.timedelta(days=r.randint(0, back))

    for key, _ in some(0.35):
        db.execute("UPDATE geocache SET dtfound=?, dtfoundtime=? WHERE key=?",
                   (yyyymmdd(rand_day(r.choice([12, 400, 4000]))), r.randint(0, 2359), key))
    for key, _ in some(0.5):
        db.execute("UPDATE geocache SET dtlast=? WHERE key=?",
                   (yyyymmdd(rand_day(r.choice([12, 400, 4000]))), key))
    for key, _ in some(0.1):
        db.execute("UPDATE geocache SET dthidden=? WHERE key=?", (yyyymmdd(rand_day(12)), key))
    for key, _ in some(0.6):
        # An update moment as a date-time number; some rows only with the older integer date.
        d = rand_day(r.choice([12, 400]))
        if r.random() < 0.3:
            db.execute("UPDATE geocache SET dtupdate2=0, dtupdate=? WHERE key=?", (yyyymmdd(d), key))
        else:
            db.execute("UPDATE geocache SET dtupdate2=? WHERE key=?", (day_number(d) + r.random(), key))
    for key, _ in some(0.15):
        db.execute("UPDATE geocache SET cachestatus=? WHERE key=?", (r.choice([0, 1, 2, 3]), key))
    for key, _ in some(0.2):
        db.execute("UPDATE geocache SET comment=? WHERE key=?", (r.choice(["note", " ", "mine"]), key))
    for key, _ in some(0.08):
        db.execute("UPDATE geocache SET author=? WHERE key=?",
                   (r.choice(["Forest", "The Forest Team", "Forestry", "karel novak", "Karel Novakova"]), key))
    for key, _ in some(0.4):
        db.execute("UPDATE geocache SET country=?, state=? WHERE key=?",
                   (r.choice(COUNTRIES + ["", None]), r.choice(STATES + ["", None]), key))
    for key, _ in some(0.12):
        db.execute("UPDATE geocache SET cachesize=? WHERE key=?", (r.choice(["", None, " Small ", "small", "Huge"]),
                                                                   key))
    for key, _ in some(0.12):
        db.execute("UPDATE geocache SET terrain=? WHERE key=?", (r.choice(["2.0", "", None, " 3 ", "5.0", "3.50"]),
                                                                 key))
    for key, _ in some(0.12):
        db.execute("UPDATE geocache SET difficulty=? WHERE key=?", (r.choice(["1.0", "", " 4.5", "4.0"]), key))
    for key, _ in some(0.1):
        db.execute("UPDATE geocache SET cachetype=? WHERE key=?",
                   (r.choice(["Mega-Event Cache", "event cache", "Cache In Trash Out Event", "Webcam Cache"]), key))
    for key, _ in some(0.03):
        db.execute("UPDATE geocache SET x='0', y='0' WHERE key=?", (key,))
    for key, _ in some(0.02):
        db.execute("UPDATE geocache SET x='0' WHERE key=?", (key,))

    # Odd stored values: other storage classes, texts with blanks, dates that are no dates.
    odd = [("cachestatus", [None, "2", 2.0, "x", -1, 5, " 1", 2.9, "1e3", 4294967298, 4294967295, -4294967294]),
           ("dtfound", [2024011, 20241301, None, "20240105", -5, 20240230, -1234567, 99999999, 20240000,
                        20240105.7, "2024x105", 4294967296 + 20240105]),
           ("dthidden", [None, 2024011, "20200101", 20241301, -1234567, 10000101]),
           ("dtlast", [None, 19991231, "x", 20240000]),
           ("dtupdate2", [None, "46000.5", -1.0]),
           ("cachetype", [None, " Event Cache", "EVENT CACHE", ""]),
           ("cachesize", ["SMALL", "Small ", None, "Not chosen", "not CHOSEN"]),
           ("terrain", ["2.0 ", "1.5", "4.", ".5", "2.00"]),
           ("difficulty", [None, "0.0", "1.0.0"]),
           ("x", ["0.0", " 0", "", None, "abc"]),
           ("comment", [None, ""]),
           ("author", [None, " forest "])]
    for key, _ in some(0.12):
        col, vals = r.choice(odd)
        db.execute("UPDATE geocache SET %s=? WHERE key=?" % col, (r.choice(vals), key))
    if r.random() < 0.3:
        # More distinct sizes and types than the pass lists one by one.
        for key, _ in some(0.9):
            db.execute("UPDATE geocache SET cachesize=?, cachetype=? WHERE key=?",
                       (r.choice(SIZES) + " " * r.randint(0, 3) + "%d" % r.randint(0, 9) * r.randint(0, 1),
                        r.choice(CACHE_TYPES) + "#%d" % r.randint(0, 400) * r.randint(0, 1), key))

    # Other code families: the cache and everything that names it by code.
    for key, code in some(0.15):
        new = r.choice(["OC", "WM", "OX", "TC", "gc", "oc"]) + code[2:]
        if r.random() < 0.15:
            # Blanks around the code: the record trims it and finds its tags and waypoints by the trimmed one,
            # which some rows keep (only the cache's own row has the blanks).
            new = r.choice([" ", "", "\t"]) + new + r.choice([" ", ""])
            if r.random() < 0.5:
                db.execute("UPDATE geocache SET id=? WHERE id=?", (r.choice([" ", "\t"]) + code, code))
                continue
        for table in ("geocache", "geolist", "geolog", "geotag", "waypoint"):
            db.execute("UPDATE %s SET id=? WHERE id=?" % table, (new, code))
    rows = db.execute("SELECT key, id FROM geocache ORDER BY key").fetchall()

    # Listings: some gone, some of WM caches plain text.
    for _, code in some(0.1):
        db.execute("DELETE FROM geolist WHERE id=?", (code,))
    for _, code in rows:
        if code.upper().startswith("WM") and r.random() < 0.5:
            db.execute("UPDATE geolist SET longdescflag=? WHERE id=?", (r.choice([0, 0, 2, None, "1"]), code))

    # Waypoints: user ones, finals of the user, empty positions, update dates, other type spellings.
    wrows = db.execute("SELECT key FROM waypoint").fetchall()
    for (wk,) in wrows:
        p = r.random()
        if p < 0.25:
            db.execute("UPDATE waypoint SET flag=flag & ~1 WHERE key=?", (wk,))
        elif p < 0.5:
            db.execute("UPDATE waypoint SET flag=flag | 1 WHERE key=?", (wk,))
        if r.random() < 0.05:
            db.execute("UPDATE waypoint SET x='0', y='0' WHERE key=?", (wk,))
        if r.random() < 0.4:
            d = rand_day(r.choice([12, 400]))
            db.execute("UPDATE waypoint SET dtupdate2=? WHERE key=?", (day_number(d) + r.random(), wk))
        if r.random() < 0.05:
            db.execute("UPDATE waypoint SET wpttype=? WHERE key=?", (r.choice(["final location", "Finale",
                                                                               "Virtual Stage", None, " Final"]), wk))
        if r.random() < 0.05:
            db.execute("UPDATE waypoint SET flag=? WHERE key=?", (r.choice([None, "1", 3, 2, 4, -1]), wk))
        if r.random() < 0.1:
            # Only the older integer date: a whole day, equal to a day a filter may name.
            db.execute("UPDATE waypoint SET dtupdate2=0, dtupdate=? WHERE key=?", (yyyymmdd(rand_day(400)), wk))
    for _, code in some(0.1):
        cx = db.execute("SELECT x, y FROM geocache WHERE id=?", (code,)).fetchone()
        spread = r.choice([20, 20, 1])
        lat = oracle.strtofl(str(cx[0] or "")) + (r.random() - 0.5) / spread
        lon = oracle.strtofl(str(cx[1] or "")) + (r.random() - 0.5) / spread
        if r.random() < 0.15:
            lat, lon = 0.0, 0.0
        db.execute("INSERT INTO waypoint (id, x, y, name, prefixid, wpttype, flag, dtupdate, dtupdate2) "
                   "VALUES (?, ?, ?, 'Final', 'FI', 'Final Location', ?, 0, ?)",
                   (code, "%.6f" % lat, "%.6f" % lon, r.choice([0, 0, 1]), day_number(rand_day(30)) + 0.5))
        wk = db.execute("SELECT last_insert_rowid()").fetchone()[0]
        db.execute("INSERT INTO wpt_coord_index VALUES (?, ?, ?, ?, ?)", (wk, lat, lat + 0.00001, lon,
                                                                         lon + 0.00001))

    # Tags of our own beside those the import wrote.
    def key_of(table, value):
        row = db.execute("SELECT key FROM %s WHERE value=?" % table, (value,)).fetchone()
        if row:
            return row[0]
        db.execute("INSERT INTO %s (value) VALUES (?)" % table, (value,))
        return db.execute("SELECT last_insert_rowid()").fetchone()[0]

    for _, code in some(0.5):
        for cat in r.sample(sorted(TAGS), r.randint(1, 3)):
            for val in r.sample(TAGS[cat], r.randint(1, 2)):
                db.execute("INSERT INTO geotag (id, ptrkat, ptrvalue, flag) VALUES (?, ?, ?, 46000)",
                           (code, key_of("geotagcategory", cat), key_of("geotagvalue", val)))

    # Attachment folders, some empty.
    for _, code in some(0.1):
        folder = os.path.join(data, "attach", code[-1:], code)
        os.makedirs(folder, exist_ok=True)
        if r.random() < 0.7:
            with open(os.path.join(folder, "note.txt"), "w") as fh:
                fh.write("x")
    db.commit()
    db.close()


def write_shapes(data, r, refx, refy):
    """Two polygons, a route and a point set around the reference point, one of each kind empty."""
    os.makedirs(os.path.join(data, "polygon"), exist_ok=True)
    os.makedirs(os.path.join(data, "route"), exist_ok=True)
    os.makedirs(os.path.join(data, "points"), exist_ok=True)

    def put(folder, name, pts):
        with open(os.path.join(data, folder, name + ".txt"), "w", encoding="utf-8") as fh:
            fh.write("# %s\r\n" % name)
            for x, y in pts:
                fh.write("%.6f %.6f\r\n" % (x, y))

    def ring(cx, cy, n, rad):
        return [(cx + rad * r.uniform(0.4, 1.0) * oracle.math.sin(a), cy + 1.5 * rad * r.uniform(0.4, 1.0) *
                 oracle.math.cos(a)) for a in [2 * oracle.math.pi * k / n for k in range(n)]]

    put("polygon", "inner", ring(refx, refy, 7, 0.5))
    put("polygon", "east", ring(refx + r.uniform(-1, 1), refy + 2, 5, 0.7))
    put("polygon", "empty", [])
    put("route", "road", [(refx - 1 + k * 0.25, refy - 2 + k * 0.5 + r.uniform(-0.2, 0.2)) for k in range(9)])
    put("points", "spots", [(refx + r.uniform(-1, 1), refy + r.uniform(-2, 2)) for _ in range(25)])


# ---------------------------------------------------------------------------------------------------------
# Random filter sets


def ini_text(sections, r):
    """Sections and keys in the case the file happens to use (the reader takes none), now and then a value
    that is no number where one is expected (the key's default then holds)."""
    def case(t):
        return r.choice([t, t.upper(), t.capitalize()]) if r.random() < 0.1 else t

    out = []
    for name, items in sections:
        if not items:
            continue
        out.append("[%s]" % case(name))
        for k, v in items:
            if isinstance(v, int) and not isinstance(v, bool) and r.random() < 0.02:
                v = r.choice(["x", "", "1.5", "one"])
            out.append("%s=%s" % (case(k) if name not in ("types", "wptignore", "wpttypes") else k, v))
        out.append("")
    return "\r\n".join(out) + "\r\n"


def comma_text(items):
    return ",".join('"%s"' % i if (" " in i or "," in i or '"' in i) else i for i in items)


def random_filter(r, days):
    today = _dt.date.today()
    # Most sets use a few criteria: a list the conjunction of many empties tells little.
    scale = r.choice([0.15, 0.3, 0.6])

    def chance(p):
        return r.random() < p * scale

    def tri(p=0.3):
        return r.choice([0, 1]) if chance(p) else 2

    state = [("archived", r.choice([0, 0, 1, 2, 2])), ("own", tri(0.15)), ("waypoint", tri(0.2)),
             ("disabled", tri(0.2)), ("found", tri(0.25)), ("havelisting", tri(0.15)),
             ("havecomment", tri(0.15)), ("haveattach", tri(0.1)), ("havefinal", tri(0.15))]
    if chance(0.25):
        state.append(("familyindex", r.choice([1, 2, 3, 4])))
        state.append(("familyprefix", r.choice(["GC", "oc", "WM", "O", "TC"])))
    if chance(0.15):
        state.append(("final", r.choice([0, 1])))
    sections = [("state", state)]

    types = []
    typekind = 2
    if chance(0.35):
        typekind = r.choice([0, 1])
        for t in r.sample(CACHE_TYPES + ["traditional cache"], r.randint(1, 4)):
            types.append((t, typekind))
    sections.append(("types", types))
    older_types = []
    if chance(0.15):
        older_types = [(k, r.choice([1, 2])) for k in r.sample(["multi", "mystery", "traditional", "event"], 2)]
    if chance(0.15):
        older_types.append(("waypoint", r.choice([0, 1])))
    sections.append(("type", older_types))

    time_items = []
    for k in ("created", "updated", "lastfound", "found"):
        if chance(0.15):
            time_items.append((k, r.choice([0, 1])))
            if r.random() < 0.5:
                # A day the database holds: "later than" is strict there.
                time_items.append((k + "date", r.choice(days[k])))
            else:
                d = today - _dt.timedelta(days=r.choice([1, 5, 30, 365, 2000, 6000]))
                time_items.append((k + "date", day_number(d)))
        if chance(0.12):
            time_items.append(("d" + k, r.choice([0, 1])))
            time_items.append(("d" + k + "days", r.choice([1, 3, 7, 30, 200])))
    sections.append(("time", time_items))

    attr = []
    if typekind != 2 or chance(0.1):
        attr.append(("typekind", typekind))
    if chance(0.3):
        attr.append(("container", comma_text(r.sample(SIZES, r.randint(0, 6)))))
    if chance(0.3):
        attr.append(("terr", comma_text(r.sample(GRADES, r.randint(0, 8)))))
    elif chance(0.25):
        attr.append(("terrain", r.choice([0, 1, 2])))
        attr.append(("terrainvalue", r.randint(0, 6)))
    if chance(0.2):
        attr.append(("difficulty", r.choice([0, 1, 2])))
        attr.append(("difficultyvalue", r.randint(1, 5)))
    if chance(0.3):
        attr.append(("diff", comma_text(r.sample(GRADES, r.randint(0, 8)))))
    if chance(0.3):
        attr.append(("distance", r.choice([0, 1])))
        attr.append(("distancevalue", r.choice([5, 20, 50.5, 80, 150])))
    attr.append(("emptycoord", r.choice([0, 0, 1, 2, 2])))
    if chance(0.2):
        attr.append(("incountry", r.choice([0, 1])))
        attr.append(("country", r.choice(COUNTRIES + ["czechia", ""])))
    if chance(0.15):
        attr.append(("instate", r.choice([0, 1])))
        attr.append(("state", r.choice(STATES + [""])))
    sections.append(("attr", attr))

    way = []
    if chance(0.2):
        way.append(("waypoint", r.choice([0, 1])))
    way.append(("waypointhandle", r.choice([0, 0, 0, 1, 2])))
    if chance(0.15):
        way.append(("emptycoord", r.choice([0, 1])))
    if chance(0.2):
        way.append(("polycoord", r.choice([0, 1])))
    if chance(0.15):
        way.append(("updated", r.choice([0, 1])))
        way.append(("updateddate", r.choice(days["wupdated"]) if r.random() < 0.5 else
                    day_number(today - _dt.timedelta(days=r.choice([3, 60, 900])))))
    if chance(0.15):
        way.append(("dupdated", r.choice([0, 1])))
        way.append(("dupdateddays", r.choice([2, 10, 100])))
    wptkind = 2
    if chance(0.3):
        wptkind = r.choice([0, 1, 2, 3])
        way.append(("wptkind", wptkind))
    if chance(0.2):
        way.append(("wptimported", r.choice([0, 1])))
    if chance(0.15):
        way.append(("wptempty", r.choice([0, 1])))
    if chance(0.2):
        way.append((r.choice(["final", "reference", "stage", "question", "parking", "trailhead"]),
                    r.choice([0, 1, -1])))
    sections.append(("waypoint", way))
    ignore = []
    if chance(0.2):
        ignore = [(t, 0) for t in r.sample(WPT_TYPES + ["final location"], r.randint(1, 3))]
    sections.append(("wptignore", ignore))
    wtypes = []
    if wptkind != 2 or chance(0.05):
        wtypes = [(t, wptkind) for t in r.sample(WPT_TYPES, r.randint(1, 3))]
    sections.append(("wpttypes", wtypes))

    def shape_section(key, names, extra):
        if not chance(0.12):
            return []
        items = [(key, r.choice([0, 1]))]
        chosen = r.sample(names, r.randint(0, 2))
        items.append(("nameCount", len(chosen)))
        items += [("name%d" % i, n) for i, n in enumerate(chosen)]
        items.append(("corrected", r.choice([0, 1])))
        items += extra
        return items

    sections.append(("poly", shape_section("inpoly", ["inner", "east", "empty", "missing"], [])))
    sections.append(("route", shape_section("inroute", ["road", "missing"],
                                            [("distance", r.choice([2, 10, 25.5]))])))
    sections.append(("points", shape_section("inpoints", ["spots", "missing"],
                                             [("distance", r.choice([3, 10, 30]))])))

    def tag_lines():
        lines = []
        for _ in range(r.randint(1, 2)):
            cat = r.choice(sorted(TAGS) + ["Rating", "none", "GRÖSSE"])
            mask = r.choice(["", "", "4 stars", "*star*", "?", ">3", "<2", ">-1", "red", "RED", "[ab]*", "*blue",
                             "A?", "[!a]*", "mine", "o'clock", ">2.5", "groß", "*ß", ">2", "<3 m", "klein"]
                            + (["[ab", ">[3"] if r.random() < 0.1 else []))
            lines.append(cat + "=" + mask)
        return lines

    tags = []
    if chance(0.3):
        have = tag_lines()
        tags += [("haveCount", len(have))] + [("have%d" % i, v) for i, v in enumerate(have)]
    if chance(0.25):
        nothave = tag_lines()
        tags += [("nothaveCount", len(nothave))] + [("nothave%d" % i, v) for i, v in enumerate(nothave)]
    sections.append(("tags", tags))
    return ini_text(sections, r)


# ---------------------------------------------------------------------------------------------------------


def stored_days(db_path):
    """Day numbers the database holds, per date criterion."""
    db = sqlite3.connect(db_path)
    out = {}
    for k, col in (("created", "dthidden"), ("lastfound", "dtlast"), ("found", "dtfound")):
        vals = [oracle.regeodate(row[0], 0) for row in db.execute("SELECT DISTINCT %s FROM geocache" % col)]
        out[k] = [int(v) for v in vals if v > 0] or [40000]
    for k, table in (("updated", "geocache"), ("wupdated", "waypoint")):
        vals = [oracle.real(row[0]) for row in db.execute("SELECT DISTINCT dtupdate2 FROM %s" % table)]
        out[k] = [int(v) for v in vals if v > 0] or [40000]
    db.close()
    return out


def read_list(path):
    with open(path, "rb") as fh:
        return [ln.strip() for ln in fh.read().decode("latin-1").splitlines() if ln.strip()]


def run_seed(exe, seed, caches, nfilters, keep, literal_sql=False, verbose=False):
    r = random.Random(seed)
    work = tempfile.mkdtemp(prefix="hxfilteroracle.")
    data = os.path.join(work, "data")
    os.makedirs(data)
    failures = agreed = filled = 0
    try:
        gpx = os.path.join(work, "pq.gpx")
        subprocess.run([sys.executable, GEN_PQ, "--caches", str(caches), "--wpts", "2", "--seed", str(seed),
                        "--out", gpx], check=True)
        run_harlix(exe, data, IMPORT_SCRIPT % gpx, "import", os.path.join(work, "import.log"))
        db = os.path.join(data, "harlix.db3")
        mutate(db, data, r)
        refx, refy = round(r.uniform(49.3, 51.2), 4), round(r.uniform(13.5, 17.5), 4)
        write_shapes(data, r, refx, refy)
        with open(os.path.join(data, "harlix.ini"), "ab") as fh:
            fh.write(b"\r\n[harlix]\r\nowner=" + OWNERS.encode() + b"\r\n")
        days = stored_days(db)
        for i in range(nfilters):
            with open(os.path.join(data, "f%d.hxf" % i), "w", encoding="utf-8", newline="") as fh:
                fh.write(random_filter(r, days))
        t0 = time.time()
        run_harlix(exe, data, LOAD_SCRIPT % (repr(refx), repr(refy), nfilters - 1), "load",
                   os.path.join(work, "load.log"))
        t1 = time.time()
        with open(os.path.join(data, "owners.txt"), "rb") as fh:
            owners = fh.read().decode("utf-8")
        if owners.strip() != OWNERS:
            print("seed %d: the program's owner names are %r, not %r" % (seed, owners, OWNERS))
            failures += 1
        # The program's clock ran between t0 and t1: the oracle answers for both moments, and a line whose
        # answer changes in between is let be.
        cache = {}

        def oracle_at(i, moment, prefix="f"):
            if (prefix, i, moment) not in cache:
                env = {"refx": refx, "refy": refy, "owners": OWNERS, "datadir": data,
                       "now": oracle.now_number(moment)}
                cache[(prefix, i, moment)] = oracle.evaluate(db, os.path.join(data, "%s%d.hxf" % (prefix, i)), env,
                                                             literal_sql)
            return cache[(prefix, i, moment)]

        lists = [("out%d" % i, i, None) for i in range(nfilters)]
        # A set saved and loaded again makes the same list as the file it came from.
        lists += [("saved%d" % i, i, None) for i in range(1, nfilters, 2)]
        lists += [("%s%d" % (kind, i), i, kind) for i in range(0, nfilters - 1, 3) for kind in ("add", "sub")]
        for name, i, kind in lists:
            with open(os.path.join(data, name + ".txt"), "rb") as fh:
                wlines = fh.read().decode("latin-1").split()
            raised = wlines == ["error"]
            expected = []
            for moment in (t0, t1):
                a = oracle_at(i, moment)
                b = oracle_at(i + 1, moment) if kind else None
                try:
                    if kind == "add":
                        expected.append(oracle.add_to_list(a, b))
                    elif kind == "sub":
                        expected.append(oracle.sub_from_list(a, b))
                    else:
                        expected.append(oracle.load_by_filter(a))
                except oracle.MaskError:
                    expected.append(None)
            if name.startswith("saved"):
                what = "f%d saved again as s%d" % (i, i)
            elif kind:
                what = "filter set f%d then %s f%d" % (i, "Add to List" if kind == "add" else "Sub from List", i + 1)
            else:
                what = "filter set f%d" % i
            # A malformed mask that a cache's tags reach ends the command with an error, in both.
            if expected[0] is None or raised:
                if expected[0] is None and raised:
                    agreed += 1
                else:
                    failures += 1
                    print("seed %d, %s: the program %s, the oracle %s" % (
                        seed, what, "raised" if raised else "did not raise",
                        "raised" if expected[0] is None else "did not"))
                continue
            if name.startswith("saved"):
                # The file the program wrote, read by the oracle, means what the set it came from meant.
                mine, theirs = oracle_at(i, t0), oracle_at(i, t0, "s")
                if (mine.roots, mine.wkeys, mine.raising) != (theirs.roots, theirs.wkeys, theirs.raising):
                    failures += 1
                    print("seed %d: s%d.hxf, which the program saved from f%d.hxf, reads otherwise (in %s)" %
                          (seed, i, i, data))
            got_codes = set(read_list(os.path.join(data, name + ".hxt")))
            got_w = {int(ln) for ln in wlines}
            (c0, w0), (c1, w1) = expected
            missing = sorted(c0 & c1 - got_codes)
            extra = sorted(got_codes - (c0 | c1))
            wmissing = sorted(w0 & w1 - got_w)
            wextra = sorted(got_w - (w0 | w1))
            if missing or extra or wmissing or wextra:
                failures += 1
                print("seed %d, %s (in %s):" % (seed, what, data))
                for j in (i, i + 1) if kind else (i,):
                    with open(os.path.join(data, "f%d.hxf" % j), encoding="utf-8") as fh:
                        body = fh.read().replace("\r\n", "\n").rstrip()
                    print("  f%d.hxf:\n    " % j + body.replace("\n", "\n    "))
                for label, items in (("caches the program left out", missing),
                                     ("caches the program listed against the oracle", extra),
                                     ("waypoint keys the program left out", wmissing),
                                     ("waypoint keys the program listed against the oracle", wextra)):
                    if items:
                        print("  %s: %s" % (label, " ".join(map(str, items))))
            else:
                agreed += 1
                filled += bool(got_codes)
                if verbose:
                    print("seed %d, %s: %d caches, %d waypoints agree" % (seed, what, len(got_codes), len(got_w)))
        print("seed %d: %d of %d lists agree, %d of them not empty" % (seed, agreed, len(lists), filled))
    finally:
        if keep:
            dest = os.path.join(keep, "seed%d" % seed)
            shutil.rmtree(dest, ignore_errors=True)
            shutil.copytree(work, dest)
        shutil.rmtree(work, ignore_errors=True)
    return failures


def parse_seeds(text):
    out = []
    for part in text.split(","):
        if "-" in part:
            a, b = part.split("-")
            out.extend(range(int(a), int(b) + 1))
        else:
            out.append(int(part))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--harlix", required=True)
    ap.add_argument("--seeds", default="1")
    ap.add_argument("--caches", type=int, default=300)
    ap.add_argument("--filters", type=int, default=40)
    ap.add_argument("--keep", help="copy each seed's work folder here")
    ap.add_argument("-v", "--verbose", action="store_true", help="a line for every filter set")
    ap.add_argument("--literal-sql", action="store_true",
                    help="let the oracle pre-select with the condition text as described (tag values by bytes, "
                         "a plain window of degrees around the reference point)")
    a = ap.parse_args()
    if GEN_PQ is None:
        print("gen_pq.py not found (HX_GEN_PQ names it)")
        return 77
    failures = 0
    try:
        for seed in parse_seeds(a.seeds):
            failures += run_seed(os.path.abspath(a.harlix), seed, a.caches, a.filters, a.keep, a.literal_sql,
                                 a.verbose)
    except RuntimeError as e:
        print(e)
        return 2
    print("%d difference(s)" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

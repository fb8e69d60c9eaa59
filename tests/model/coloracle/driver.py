#!/usr/bin/env python3
"""Holds the working list's columns against the oracle beside it (oracle.py) on databases built the way users
build theirs: a generated pocket query imported by the real program, then rows changed with sqlite3 where the
generated data lacks variety (no hidden date, odd grades, found dates and times, statuses, corrected
coordinates, empty, long and non-ASCII names, other code families, tags, attachments).

Two checks per seed:
- texts: hx_coloracle_dump makes a working list of every cache with the program's own list code and prints
  each cell of a column set holding every column; the oracle reckons each text from the database row;
- order: the real program (offscreen, a start-up script) fills the list with every cache, then for each of a number of sorts loads a column-set file sorted by one column into the main column set,
  asks the window to rebuild its headers (which re-sorts the list) and saves the list; the oracle checks that
  no two neighbours stand the wrong way round (pairs whose order the description leaves open are let be).

  driver.py --harlix build/app/harlix --dump build/.../hx_coloracle_dump --seeds 1-2 [--caches 300] [--keep DIR]

Every difference is printed with the seed, the code and the column. Exit code 0 when all agree, 1 on a
difference, 2 when a run failed, 77 when the pocket-query generator is missing."""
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
sys.dont_write_bytecode = True  # no byte-code cache in the source tree
import oracle  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
from harlixrun import run_harlix  # noqa: E402

rec = oracle.rec
GEN_PQ = next((p for p in (os.environ.get("HX_GEN_PQ"),
                           os.path.join(HERE, "..", "..", "support", "gen_pq.py"))
               if p and os.path.exists(p)), None)

# The column set every run shows: every built-in id, then tag columns (text and numeric sort).
COLUMNS = [{"id": i, "category": ""} for i in range(1, 20)] + [
    {"id": -1, "category": "Color"},
    {"id": -1, "category": "rating", "numsort": True},
    {"id": -1, "category": "Größe"},
    {"id": 0, "category": ""},
]
# Date and time patterns of the settings, one pair per seed in turn.
FORMATS = [("dd.mm.yyyy", "hh:nn"), ("yyyy-mm-dd", "hh:nn:ss"), ("d.m.yy", "h:n"), ("mm'/'dd'/'yyyy", "hh'h'nn")]
TAGS = {"Color": ["Red", "red", "blue", "Green", "dark blue", " ", "  lime", "olive "],
        "rating": ["1 star", "2 stars", "10", "-2", "+3.5", "x", "4.5 of 5"],
        "Größe": ["groß", "klein", "Mittel"]}


def day_number(d):
    return (d - _dt.date(1899, 12, 30)).days


def yyyymmdd(d):
    return int(d.strftime("%Y%m%d"))


IMPORT_SCRIPT = """program coimport;
function StartupRun: Boolean;
begin
  ImportFile('%s');
  Result := True;
end;
begin
end.
"""

# Fills the list with every cache (a list file of every code), then for each sort file sortN.hcl: the main column set loaded from it, the
# headers rebuilt (the list re-sorted by the set's sort column) and the list saved as orderN.hxt.
ORDER_SCRIPT = """program coorder;
var d: string; i: Integer;
function StartupRun: Boolean;
begin
  d := Harlix_DataDir + '/';
  RefPointSelectTemp('oracle', %s, %s);
  GeoListFileAdd(d + 'all.hxt');
  for i := 0 to %d do
  begin
    Harlix_Columns.LoadFromFile(d + 'sort' + IntToStr(i) + '.hcl');
    GeoRefreshHeaders;
    GeoListSave(d + 'order' + IntToStr(i) + '.hxt');
  end;
  Result := True;
end;
begin
end.
"""


def hcl_text(sort_column, direction, mode):
    out = ["[sort]", "column=%d" % sort_column, "direction=%d" % direction, "mode=%d" % int(mode), ""]
    for i, c in enumerate(COLUMNS):
        out += ["[column_%d]" % i, "id=%d" % c["id"], "caption=c%d" % i, "category=%s" % c["category"],
                "width=50", "align=0", "numsort=%d" % int(c.get("numsort", False)), "script=", ""]
    return "\r\n".join(out)


# Sorts asked of the program: (column index, direction, direction-sort mode).
SORTS = [(i, 0, False) for i in range(len(COLUMNS) - 1)] + [
    (0, 1, False), (3, 1, False), (3, 0, True), (3, 1, True), (5, 1, False), (7, 1, False), (8, 1, False),
    (12, 1, False), (15, 1, False), (20, 1, False)]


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

    def put(col, p, values):
        for key, _ in some(p):
            v = r.choice(values)
            db.execute("UPDATE geocache SET %s=? WHERE key=?" % col, (v() if callable(v) else v, key))

    put("dtfound", 0.35, [lambda: yyyymmdd(rand_day(r.choice([12, 400, 4000])))])
    put("dtfoundtime", 0.3, [lambda: r.randint(0, 2359), 0, 930, 2460, 1299, 5, None, "1200", -30])
    put("dtlast", 0.5, [lambda: yyyymmdd(rand_day(r.choice([12, 400, 4000]))), 0, None])
    put("dthidden", 0.15, [0, None, 2024011, "20200101", 20241301, 19991231, lambda: yyyymmdd(rand_day(30))])
    for key, _ in some(0.6):
        d = rand_day(r.choice([12, 400]))
        if r.random() < 0.3:
            db.execute("UPDATE geocache SET dtupdate2=0, dtupdate=? WHERE key=?", (yyyymmdd(d), key))
        else:
            db.execute("UPDATE geocache SET dtupdate2=? WHERE key=?", (day_number(d) + r.random(), key))
    put("dtupdate2", 0.03, [None, "46000.5", -1.5])
    put("cachestatus", 0.25, [0, 1, 2, 3, 3, None, "2", -1, 5])
    put("userstatus", 0.2, [1, 2, 7])
    put("difficulty", 0.2, ["1.0", "", " 4.5", "4.0", "1.5 ", "2.50", None, "1.0.0", "3,5"])
    put("terrain", 0.2, ["2.0", "", None, " 3 ", "5.0", "3.50", "4.", ".5", "4.5"])
    put("cachesize", 0.12, ["", None, " Small ", "small", "Huge", "Über", "not chosen"])
    put("cachetype", 0.15, ["Mega-Event Cache", "event cache", "Cache In Trash Out Event", "Webcam Cache",
                            "Community Celebration Event", "Geocaching HQ Block Party", "Lab Cache", "", None,
                            "Project APE Cache", "GPS Adventures Exhibit", "Locationless (Reverse) Cache",
                            "Giga-Event Cache", "WEBCAM", "Náhodná keš"])
    long_name = "Dlouhý název " * 60
    put("name", 0.15, ["", None, " ", "  padded name  ", "\ttabbed", long_name, "Žluťoučký kůň", "Ångström",
                       "école", "Ecluse", "zebra", "Zebra", "a", "A", "123 start", "Ελληνικά", "日本語の名前",
                       "with\r\nnewline"])
    put("author", 0.1, ["", None, " forest ", "Česká pošta", "ALLCAPS", "x" * 300])
    put("guid", 0.05, ["", None, " g-1 ", "ffffffff-0000-0000-0000-000000000000"])
    put("country", 0.3, ["Czechia", "Germany", "Österreich", "", None, " Poland "])
    put("state", 0.3, ["Bohemia", "Jihočeský kraj", "", None, "bavaria"])
    put("comment", 0.2, ["note", " ", "", None, "mine"])
    put("x", 0.03, ["0", "", None, "abc", "-33.5", " 50.1 ", "0.0"])
    put("y", 0.03, ["0", "", None, "-70.25", "14.5"])
    # Positions in every direction and at every distance from the reference point.
    for key, _ in some(0.1):
        db.execute("UPDATE geocache SET x=?, y=? WHERE key=?",
                   ("%.6f" % r.uniform(-60, 70), "%.6f" % r.uniform(-170, 170), key))

    # Other code families: the cache and everything that names it by code.
    for key, code in some(0.12):
        new = r.choice(["OC", "WM", "OX", "TC", "gc", "oc", "GC0", "Oz"]) + code[2:]
        for table in ("geocache", "geolist", "geolog", "geotag", "waypoint"):
            db.execute("UPDATE %s SET id=? WHERE id=?" % table, (new, code))
    rows = db.execute("SELECT key, id FROM geocache ORDER BY key").fetchall()

    # Listings: some gone, some of WM caches plain text.
    for _, code in some(0.1):
        db.execute("DELETE FROM geolist WHERE id=?", (code,))
    for _, code in rows:
        if code.upper().startswith("WM") and r.random() < 0.5:
            db.execute("UPDATE geolist SET longdescflag=? WHERE id=?", (r.choice([0, 2, None]), code))

    # Final waypoints of the user: corrected coordinates the position columns must not take.
    for _, code in some(0.1):
        cx = db.execute("SELECT x, y FROM geocache WHERE id=?", (code,)).fetchone()
        lat = rec.strtofl(str(cx[0] or "")) + (r.random() - 0.5) / 20
        lon = rec.strtofl(str(cx[1] or "")) + (r.random() - 0.5) / 20
        db.execute("INSERT INTO waypoint (id, x, y, name, prefixid, wpttype, flag, dtupdate, dtupdate2) "
                   "VALUES (?, ?, ?, 'Final', 'FI', 'Final Location', 0, 0, ?)",
                   (code, "%.6f" % lat, "%.6f" % lon, day_number(rand_day(30)) + 0.5))

    # Tags.
    def key_of(table, value):
        row = db.execute("SELECT key FROM %s WHERE value=?" % table, (value,)).fetchone()
        if row:
            return row[0]
        db.execute("INSERT INTO %s (value) VALUES (?)" % table, (value,))
        return db.execute("SELECT last_insert_rowid()").fetchone()[0]

    for _, code in some(0.5):
        for cat in r.sample(sorted(TAGS), r.randint(1, 3)):
            for val in r.sample(TAGS[cat], r.randint(1, 3)):
                db.execute("INSERT INTO geotag (id, ptrkat, ptrvalue, flag) VALUES (?, ?, ?, 46000)",
                           (code, key_of("geotagcategory", cat), key_of("geotagvalue", val)))

    # Attachment folders: some empty, some with the cache's own RTF note.
    for _, code in some(0.12):
        folder = os.path.join(data, "attach", code[-1:], code)
        os.makedirs(folder, exist_ok=True)
        p = r.random()
        if p < 0.4:
            with open(os.path.join(folder, "note.txt"), "w") as fh:
                fh.write("x")
        elif p < 0.8:
            with open(os.path.join(folder, code + ".rtf"), "w") as fh:
                fh.write("{\\rtf1}")
    db.commit()
    db.close()


# ---------------------------------------------------------------------------------------------------------


def unescape(s):
    out = []
    i = 0
    while i < len(s):
        c = s[i]
        if c == "\\" and i + 1 < len(s):
            out.append({"\\": "\\", "t": "\t", "r": "\r", "n": "\n"}.get(s[i + 1], s[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def oracle_lines(db_path, env):
    db = sqlite3.connect(db_path)
    db.row_factory = sqlite3.Row
    db.text_factory = bytes
    rows = db.execute("SELECT * FROM geocache ORDER BY key").fetchall()
    return db, [oracle.Line(db, row, env) for row in rows], rows


def oracle_cells(db_path, env):
    """The lines the dump makes, in its order: (name, cell texts by column index)."""
    db, lines, rows = oracle_lines(db_path, env)
    out = []
    for line, row in zip(lines, rows):
        out.append((line.code, [oracle.cell_text(line, col, env) for col in COLUMNS]))
        for i, w in enumerate(oracle.waypoint_lines(db, line.code, row, env)):
            out.append(("%s@%d" % (line.code, i), [oracle.wpt_cell_text(w, col, env) for col in COLUMNS]))
    db.close()
    return out


def check_texts(seed, dump_exe, data, db_path, env, report):
    hcl = os.path.join(data, "all.hcl")
    t0 = time.time()
    p = subprocess.run([dump_exe, db_path, data, hcl, repr(env["refx"]), repr(env["refy"]), env["dateformat"],
                        env["timeformat"], str(env["metric"]), env["owners"]], capture_output=True, timeout=300)
    t1 = time.time()
    if p.returncode != 0:
        raise RuntimeError("dump: exit code %d: %s" % (p.returncode, p.stderr.decode(errors="replace")))
    got = []
    for ln in p.stdout.decode("utf-8", "surrogateescape").split("\n"):
        if not ln:
            continue
        name, col, text = ln.split("\t")
        if int(col) == 0:
            got.append((unescape(name), []))
        got[-1][1].append(unescape(text))
    # An impossible stored date reads as the moment of reading: the oracle answers for both ends of the run.
    expected = [oracle_cells(db_path, dict(env, now=rec.now_number(m))) for m in (t0, t1)]
    if [g[0] for g in got] != [e[0] for e in expected[0]]:
        report("seed %d: the dump's lines differ from the database's: %d lines against %d" % (
            seed, len(got), len(expected[0])))
        return 0
    cells = 0
    for i, (name, texts) in enumerate(got):
        for c, col in enumerate(COLUMNS):
            cells += 1
            want = [e[i][1][c] for e in expected]
            if texts[c] not in want:
                report("seed %d, %s, column %d (id %d%s): program %r, oracle %r" % (
                    seed, name, c, col["id"], " " + col["category"] if col["category"] else "", texts[c], want[0]))
    return cells


def check_orders(seed, data, db_path, env, report):
    env = dict(env, now=rec.now_number(time.time()))
    db, lines, _ = oracle_lines(db_path, env)
    checked = 0
    for n, (ci, direction, mode) in enumerate(SORTS):
        with open(os.path.join(data, "order%d.hxt" % n), "rb") as fh:
            codes = [ln.strip() for ln in fh.read().decode("utf-8", "surrogateescape").splitlines() if ln.strip()]
        if len(codes) < len(lines) // 2:
            report("seed %d, sort %d: the program's list holds %d of %d caches" % (seed, n, len(codes), len(lines)))
            continue
        faults = oracle.order_faults(lines, codes, COLUMNS[ci], direction == 1, mode)
        checked += 1
        for i, a, b in faults[:5]:
            report("seed %d, sort by column %d (id %d%s)%s%s: line %d %s before %s" % (
                seed, ci, COLUMNS[ci]["id"], " " + COLUMNS[ci]["category"] if COLUMNS[ci]["category"] else "",
                " descending" if direction else "", " by direction" if mode else "", i, a, b))
        if len(faults) > 5:
            report("  ... %d more" % (len(faults) - 5))
    return checked


def run_seed(exe, dump_exe, seed, caches, keep):
    r = random.Random(seed)
    work = tempfile.mkdtemp(prefix="hxcoloracle.")
    data = os.path.join(work, "data")
    os.makedirs(data)
    diffs = []

    def report(line):
        diffs.append(line)
        print(line)

    try:
        gpx = os.path.join(work, "pq.gpx")
        subprocess.run([sys.executable, GEN_PQ, "--caches", str(caches), "--wpts", "2", "--seed", str(seed),
                        "--out", gpx], check=True)
        run_harlix(exe, data, IMPORT_SCRIPT % gpx, "import", os.path.join(work, "import.log"))
        db_path = os.path.join(data, "harlix.db3")
        mutate(db_path, data, r)
        dateformat, timeformat = FORMATS[seed % len(FORMATS)]
        env = {"refx": round(r.uniform(49.3, 51.2), 4), "refy": round(r.uniform(13.5, 17.5), 4),
               "dateformat": dateformat, "timeformat": timeformat, "metric": seed % 2, "owners": "forest",
               "datadir": data}
        with open(os.path.join(data, "all.hcl"), "w", encoding="utf-8", newline="") as fh:
            fh.write(hcl_text(-1, 0, False))
        for n, (ci, direction, mode) in enumerate(SORTS):
            with open(os.path.join(data, "sort%d.hcl" % n), "w", encoding="utf-8", newline="") as fh:
                fh.write(hcl_text(ci, direction, mode))
        db = sqlite3.connect(db_path)
        with open(os.path.join(data, "all.hxt"), "wb") as fh:
            fh.write(b"".join(rec.trim(row[0]).encode() + b"\r\n" for row in db.execute("SELECT id FROM geocache")))
        db.close()
        cells = check_texts(seed, dump_exe, data, db_path, env, report) if dump_exe else 0
        run_harlix(exe, data, ORDER_SCRIPT % (repr(env["refx"]), repr(env["refy"]), len(SORTS) - 1), "order",
                   os.path.join(work, "order.log"))
        sorts = check_orders(seed, data, db_path, env, report)
        print("seed %d: %d cells and %d sorts checked, %d difference(s)" % (seed, cells, sorts, len(diffs)))
    finally:
        if keep:
            dest = os.path.join(keep, "seed%d" % seed)
            shutil.rmtree(dest, ignore_errors=True)
            shutil.copytree(work, dest)
        shutil.rmtree(work, ignore_errors=True)
    return len(diffs)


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
    ap.add_argument("--dump", help="hx_coloracle_dump; without it only the orders are checked")
    ap.add_argument("--seeds", default="1")
    ap.add_argument("--caches", type=int, default=300)
    ap.add_argument("--keep", help="copy each seed's work folder here")
    ap.add_argument("--extended-positions", action="store_true",
                    help="read stored positions as extended numbers, as described, instead of as the program's "
                         "doubles (see oracle.EXTENDED_POSITIONS)")
    a = ap.parse_args()
    oracle.EXTENDED_POSITIONS = a.extended_positions
    if GEN_PQ is None:
        print("gen_pq.py not found (HX_GEN_PQ names it)")
        return 77
    failures = 0
    try:
        for seed in parse_seeds(a.seeds):
            failures += run_seed(os.path.abspath(a.harlix), a.dump and os.path.abspath(a.dump), seed, a.caches, a.keep)
    except RuntimeError as e:
        print(e)
        return 2
    print("%d difference(s)" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

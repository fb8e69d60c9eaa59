#!/usr/bin/env python3
"""Holds the database search and the list selected by a file's content against the oracle beside it
(oracle.py). For each seed a generated pocket query is imported by the real program, rows are varied with
sqlite3 where the generated data lacks variety (accented and plain names, owners and log writers, codes in odd
letter case, waypoint names, listing and log texts, a waypoint and logs without their cache), then:

- searches of every kind run through hx_searchdriver, each into an empty list saved as a list file;
- GPX, XML, LOC and field-notes files (and files that must add nothing) are added to and removed from the list
  by a start-up script (GeoListByFileAdd, GeoListByFileSub), the list saved after each step.

Every difference is printed with the seed, the search or step and the codes that differ.

  driver.py --harlix build/app/harlix --searchdriver build/.../hx_searchdriver --seeds 1-2 [--keep DIR]

Exit code 0 when everything agrees, 1 on a difference, 2 when a run of the program failed."""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no byte-code cache beside the sources
sys.path.insert(0, HERE)
import oracle  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "support"))
from harlixrun import run_harlix  # noqa: E402

GEN_PQ = next((p for p in (os.environ.get("HX_GEN_PQ"), os.path.join(HERE, "..", "..", "..", "support", "gen_pq.py"))
               if p and os.path.exists(p)), None)

NAMES = ["Kámen u mlýna", "Kamen u mlyna", "KÁMEN NA VĚŽI", "Ďábelská věž", "Dabelska vez", "Café naïve",
         "Größe der Straße", "Žluťoučký kůň", "Zlutoucky kun u kostela", "Crème brûlée", "Creme brulee"]
OWNERS = ["Jiří Novák", "Jiri Novak", "JIŘÍ", "Zoë Müller", "Zoe Muller", "Šárka", "Sarka z Brna"]
FINDERS = ["Pétra", "Petra", "PETRA K.", "Šárka", "Ondřej", "Ondrej_99", "100% Team"]
WPT_NAMES = ["Horní parkoviště", "Dolni parkoviste", "Schatz unter der Brücke", "Schatz am Bach"]
LOG_TEXTS = ["Díky za keš, Žluťoučký kůň!", "Diky za kes", "Große Freude, 100% gefunden", "TFTC"]
LISTINGS = ["<p>Věž u řeky</p>", "<p>Vez u reky</p>", "<p>Crème brûlée am Fluss</p>"]


def read_list(path):
    with open(path, "rb") as fh:
        raw = fh.read()
    return [line for line in raw.decode("utf-8", "surrogateescape").split("\r\n") if line]


def packed(text):
    return zlib.compress(text.encode("utf-8"))


# ---------------------------------------------------------------------------------------------------------
# Rows


def vary(con, r):
    """Changes rows the generator makes too uniform; returns the codes whose letter case was changed."""
    codes = [c for (c,) in con.execute("SELECT id FROM geocache ORDER BY key")]
    for c in r.sample(codes, 20):
        con.execute("UPDATE geocache SET name=? WHERE id=?", (r.choice(NAMES), c))
    for c in r.sample(codes, 15):
        con.execute("UPDATE geocache SET author=? WHERE id=?", (r.choice(OWNERS), c))
    logs = [k for (k,) in con.execute("SELECT key FROM geolog ORDER BY key")]
    for k in r.sample(logs, min(25, len(logs))):
        con.execute("UPDATE geolog SET finder=? WHERE key=?", (r.choice(FINDERS), k))
    for k in r.sample(logs, min(10, len(logs))):
        con.execute("UPDATE geolog SET logtext=CAST(? AS TEXT) WHERE key=?", (packed(r.choice(LOG_TEXTS)), k))
    lists = [k for (k,) in con.execute("SELECT key FROM geolist ORDER BY key")]
    for k in r.sample(lists, 6):
        con.execute("UPDATE geolist SET shortdesc=CAST(? AS TEXT) WHERE key=?", (packed(r.choice(LISTINGS)), k))
    for k in r.sample(lists, 3):
        con.execute("UPDATE geolist SET longdesc=CAST(? AS TEXT) WHERE key=?", (packed(r.choice(LISTINGS)), k))
    con.execute("UPDATE geolist SET shortdesc=NULL WHERE key=?", (lists[0],))
    con.execute("UPDATE geolist SET longdesc='' WHERE key=?", (lists[1],))
    wpts = [k for (k,) in con.execute("SELECT key FROM waypoint ORDER BY key")]
    for k in r.sample(wpts, 12):
        con.execute("UPDATE waypoint SET name=? WHERE key=?", (r.choice(WPT_NAMES), k))
    # Names that are not plain letters: a character outside the basic plane, bytes that are no UTF-8.
    for raw, c in zip((b"Ke\xc5\xa1 \xf0\x9f\x98\x80 u lesa", b"Bad \xff\xfe byte u lesa"), r.sample(codes, 2)):
        con.execute("UPDATE geocache SET name=CAST(? AS TEXT) WHERE id=?", (raw, c))
    # One cache with two waypoints that match the same name search.
    two = con.execute("SELECT id FROM waypoint GROUP BY id HAVING count(*) >= 2 ORDER BY id LIMIT 1").fetchone()
    if two:
        con.execute("UPDATE waypoint SET name=? WHERE id=?", ("Schatz zwei Ebenen", two[0]))
    # Codes in odd letter case, in every table that names the cache.
    odd = []
    for c in r.sample(codes, 6):
        new = c.lower() if r.random() < 0.5 else c[:2] + c[2:].lower()
        for table in ("geocache", "waypoint", "geolist", "geolog"):
            con.execute("UPDATE %s SET id=? WHERE id=?" % table, (new, c))
        odd.append(new)
    # A waypoint and logs whose cache is not in the database: a hit on them adds nothing.
    w = con.execute("SELECT key FROM waypoint ORDER BY key DESC LIMIT 1").fetchone()
    if w:
        con.execute("UPDATE waypoint SET id='GCNONE1', name='Schatz ohne Dose' WHERE key=?", (w[0],))
    con.execute("INSERT INTO geolog (id, dt, type, finder, logtext) VALUES ('GCNONE2', '2020-01-01', 'Found it',"
                " 'Petra ohne Dose', CAST(? AS TEXT))", (packed("Díky ohne Dose"),))
    con.commit()
    return odd


def pick_word(r, text):
    words = [w for w in text.replace("<", " ").replace(">", " ").split() if len(w) >= 3 and "/" not in w]
    return r.choice(words) if words else "xyz"


def variant(r, text):
    """The text as a user might type it: as stored, without accents, in other letter case, or padded."""
    k = r.randrange(5)
    if k == 1:
        return oracle.to_ascii(text)
    if k == 2:
        return text.upper()
    if k == 3:
        return text.lower()
    if k == 4:
        return "  " + text + " "
    return text


def make_searches(con, r):
    cases = []
    codes = [c for (c,) in con.execute("SELECT id FROM geocache ORDER BY key")]
    for _ in range(6):
        c = r.choice(codes)
        i = r.randrange(len(c) - 2)
        cases.append(("id", False, variant(r, c[i:i + r.randint(2, 4)])))
    cases += [("id", False, "GC1"), ("id", False, "gc"), ("id", False, "G_1"), ("id", False, "%")]
    names = [n for (n,) in con.execute("SELECT name FROM geocache ORDER BY key")]
    for _ in range(8):
        cases.append(("name", r.random() < 0.5, variant(r, pick_word(r, r.choice(names)))))
    for n in NAMES[:6]:
        cases.append(("name", False, variant(r, n.split()[0])))
    cases += [("name", True, "parkoviště"), ("name", False, "parkoviste"), ("name", True, "SCHATZ"),
              ("name", True, "k_men"), ("name", False, "Straße"), ("name", False, "s ? u"),
              ("name", False, "bad ?? byte"), ("name", False, "bad ? byte"), ("name", False, "😀")]
    authors = [a for (a,) in con.execute("SELECT author FROM geocache ORDER BY key")]
    for _ in range(5):
        cases.append(("author", False, variant(r, pick_word(r, r.choice(authors)))))
    cases += [("author", False, "jiri"), ("author", False, "Zoë"), ("author", False, "ŠÁRKA")]
    descs = [oracle.unzlib(d).decode("utf-8", "replace") for (d,) in
             con.execute("SELECT shortdesc FROM geolist WHERE shortdesc IS NOT NULL ORDER BY key LIMIT 40")]
    for _ in range(4):
        cases.append(("listing", False, variant(r, pick_word(r, r.choice(descs)))))
    cases += [("listing", False, "vez u"), ("listing", False, "brulee am")]
    finders = [f for (f,) in con.execute("SELECT finder FROM geolog ORDER BY key")]
    for _ in range(4):
        cases.append(("logwriter", False, variant(r, pick_word(r, r.choice(finders)))))
    cases += [("logwriter", False, "petra"), ("logwriter", False, "100%"), ("logwriter", False, "sarka")]
    texts = [oracle.unzlib(t).decode("utf-8", "replace") for (t,) in
             con.execute("SELECT logtext FROM geolog ORDER BY key LIMIT 60")]
    for _ in range(4):
        cases.append(("logtext", False, variant(r, pick_word(r, r.choice(texts)))))
    cases += [("logtext", False, "diky za KES"), ("logtext", False, "grosse"), ("logtext", False, "ohne dose")]
    pts = con.execute("SELECT x, y FROM geocache ORDER BY key").fetchall()
    wps = con.execute("SELECT x, y FROM waypoint ORDER BY key").fetchall()
    for i in range(6):
        x, y = map(float, r.choice(pts if i % 2 else wps))
        x += r.uniform(-0.0015, 0.0015)
        y += r.uniform(-0.0015, 0.0015)
        if i < 3:
            text = "%.6f %.6f" % (x, y)
        else:
            text = "N %d %06.3f E %03d %06.3f" % (int(x), (x - int(x)) * 60, int(y), (y - int(y)) * 60)
        cases.append(("coord", i % 3 != 0, text))
    cases += [("coord", True, "not a place"), ("coord", False, "???")]
    # Searches into a list that holds hits already: those lines are selected, not made again.
    cases += [("+name", True, "Schatz"), ("+logwriter", False, "petra"), ("+id", False, "GC")]
    return cases


# ---------------------------------------------------------------------------------------------------------
# Files named by content

def gpx(points, root="gpx"):
    body = "".join('  <wpt lat="50.0" lon="14.0"><name>%s</name><sym>Geocache</sym></wpt>\n' % n for n in points)
    return ('<?xml version="1.0" encoding="utf-8"?>\n<%s xmlns="http://www.topografix.com/GPX/1/0" '
            'version="1.0">\n%s</%s>\n' % (root, body, root))


def make_files(con, r, folder):
    codes = [c for (c,) in con.execute("SELECT id FROM geocache ORDER BY key")]
    wcodes = [p + c[2:] for p, c in con.execute("SELECT prefixid, id FROM waypoint ORDER BY key")]
    some = r.sample(codes, 30)
    pts = []
    for i, c in enumerate(some[:20]):
        form = [c, c.lower() + " Parking", c + "-1", c + "_b", " " + c, c.lower()][i % 6]
        pts.append(form)
    pts += r.sample(wcodes, 4) + ["GCZZZZ9", "G", "GC X", "GC1\u00e9", "gc12345 Parking"]
    files = {}
    files["pick.gpx"] = gpx(pts)
    files["pick.xml"] = gpx(pts[5:15])
    files["pick.GPX"] = gpx(pts[::2])
    files["notgpx.gpx"] = gpx(pts, root="trk")
    files["broken.gpx"] = gpx(pts).replace("</gpx>", "")
    files["pick.dat"] = gpx(pts)
    loc = ['<?xml version="1.0" encoding="UTF-8"?>\n<loc version="1.0" src="Groundspeak">']
    for c in some[10:25] + ["GCZZZZ8", "x"]:
        loc.append('<waypoint><name id="%s"><![CDATA[%s]]></name><coord lat="50" lon="14"/></waypoint>'
                   % ((c.lower() if r.random() < 0.5 else c), c))
    files["pick.loc"] = "\n".join(loc) + "\n</loc>\n"
    lines = []
    for i, c in enumerate(some[15:30]):
        form = [c, "  " + c.lower() + " ", '"%s"' % c, c][i % 4]
        lines.append('%s,2024-03-01T10:00Z,Found it,"Díky, %s"' % (form, c))
    lines += ["", "GC,2024-03-01T10:00Z,Found it,\"\"", "GCZZZZ7,2024-03-01T10:00Z,Note,\"x\""]
    text = "\r\n".join(lines) + "\r\n"
    raw = {"fn16.txt": b"\xff\xfe" + text.encode("utf-16-le"),
           "fn16be.txt": text.encode("utf-16-be"),  # no byte-order mark: told by the zero byte
           "fn8bom.txt": b"\xef\xbb\xbf" + text.encode("utf-8"),
           "fn8.txt": "\n".join(lines[::2]).encode("utf-8")}
    for name, t in files.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8") as fh:
            fh.write(t)
    for name, b in raw.items():
        with open(os.path.join(folder, name), "wb") as fh:
            fh.write(b)


# (clear first, add or sub, file); the list is saved after each step.
STEPS = [(True, "add", "pick.gpx"), (False, "sub", "pick.loc"), (False, "add", "fn16.txt"),
         (False, "sub", "pick.xml"), (False, "add", "broken.gpx"), (False, "add", "notgpx.gpx"),
         (False, "add", "pick.dat"), (True, "add", "fn8bom.txt"), (False, "add", "fn16be.txt"),
         (False, "sub", "fn8.txt"), (False, "add", "pick.loc"), (False, "sub", "pick.GPX"),
         (True, "add", "pq.gpx"), (False, "sub", "pick.gpx"), (False, "add", "missing.gpx")]


def steps_script(folder):
    body = []
    for i, (clear, op, name) in enumerate(STEPS, 1):
        if clear:
            body.append("  GeoListClear;")
        body.append("  GeoListByFile%s('%s');" % ("Add" if op == "add" else "Sub", os.path.join(folder, name)))
        body.append("  GeoListSave('%s');" % os.path.join(folder, "step%d.hxt" % i))
    return ("program sobyfile;\nfunction StartupRun: Boolean;\nbegin\n  GeoSetFilteredSearch(0);\n%s\n"
            "  Result := True;\nend;\nbegin\nend.\n" % "\n".join(body))


# ---------------------------------------------------------------------------------------------------------


def compare(seed, what, expect, lines, out):
    """Compares the saved list (its lines) with the expected codes; a code listed twice is a difference too.
    Returns the saved codes."""
    got = set(lines)
    twice = sorted({c for c in lines if lines.count(c) > 1})
    if expect != got or twice:
        out.append("seed %d %s: missing %s; extra %s; twice %s" % (seed, what, sorted(expect - got),
                                                                  sorted(got - expect), twice))
    return got


def run_seed(harlix, searchdriver, seed, caches, keep, verbose):
    r = random.Random(seed)
    work = tempfile.mkdtemp(prefix="hxsearch%d_" % seed)
    diffs = []
    try:
        data = os.path.join(work, "data")
        files = os.path.join(work, "files")
        os.makedirs(data)
        os.makedirs(files)
        pq = os.path.join(files, "pq.gpx")
        subprocess.run([sys.executable, GEN_PQ, "--caches", str(caches), "--wpts", "2", "--logs", "3",
                        "--seed", str(seed), "--out", pq], check=True)
        run_harlix(harlix, data, "program soimport;\nfunction StartupRun: Boolean;\nbegin\n  ImportFile('%s');\n"
                   "  Result := True;\nend;\nbegin\nend.\n" % pq, "import", os.path.join(work, "import.log"),
                   timeout=120)
        db = os.path.join(data, "harlix.db3")
        con = oracle.connect(db)
        vary(con, r)

        cases = make_searches(con, r)
        res = os.path.join(work, "search")
        os.makedirs(res)
        with open(os.path.join(work, "cases.txt"), "w", encoding="utf-8", newline="\n") as fh:
            for kind, w, text in cases:
                fh.write("%s\t%d\t%s\n" % (kind, w, text))
        con.close()
        p = subprocess.run([searchdriver, db, os.path.join(work, "cases.txt"), res], capture_output=True, text=True,
                           timeout=120)
        if p.returncode != 0:
            raise RuntimeError("searchdriver: exit code %d: %s" % (p.returncode, p.stderr))
        con = oracle.connect(db)
        before = set()
        for n, (kind, w, text) in enumerate(cases, 1):
            what = "search %s%s %r" % (kind, " +wpt" if w else "", text)
            path = os.path.join(res, "%d.hxt" % n)
            if not os.path.exists(path):
                err = os.path.join(res, "%d.err" % n)
                diffs.append("seed %d %s: failed: %s" % (seed, what, open(err).read() if os.path.exists(err) else "?"))
                continue
            expect = oracle.search(con, kind.lstrip("+"), text, w) | (before if kind.startswith("+") else set())
            lines = read_list(path)
            if verbose:
                print("seed %d %s: %d" % (seed, what, len(lines)))
            before = compare(seed, what, expect, lines, diffs)

        make_files(con, r, files)
        con.close()
        run_harlix(harlix, data, steps_script(files), "byfile", os.path.join(work, "byfile.log"), timeout=120)
        model = oracle.ListModel()
        for i, (clear, op, name) in enumerate(STEPS, 1):
            if clear:
                model.codes = set()
            path = os.path.join(files, name)
            codes = oracle.file_codes(path) if os.path.exists(path) else []
            model.add(codes) if op == "add" else model.sub(codes)
            what = "step %d %s %s" % (i, op, name)
            out = os.path.join(files, "step%d.hxt" % i)
            if not os.path.exists(out):
                diffs.append("seed %d %s: no list saved" % (seed, what))
                continue
            lines = read_list(out)
            if verbose:
                print("seed %d %s: %d" % (seed, what, len(lines)))
            # One difference is reported once, not again in every later step.
            model.codes = compare(seed, what, set(model.codes), lines, diffs)
    finally:
        if keep:
            dest = os.path.join(keep, "seed%d" % seed)
            shutil.rmtree(dest, ignore_errors=True)
            shutil.copytree(work, dest)
        shutil.rmtree(work, ignore_errors=True)
    for d in diffs:
        print(d)
    return len(diffs)


def parse_seeds(text):
    out = []
    for part in text.split(","):
        a, _, b = part.partition("-")
        out.extend(range(int(a), int(b or a) + 1))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--harlix", required=True)
    ap.add_argument("--searchdriver", required=True)
    ap.add_argument("--seeds", default="1")
    ap.add_argument("--caches", type=int, default=300)
    ap.add_argument("--keep", help="copy each seed's work folder here")
    ap.add_argument("-v", "--verbose", action="store_true")
    a = ap.parse_args()
    if GEN_PQ is None:
        print("gen_pq.py not found (HX_GEN_PQ names it)")
        return 77
    failures = 0
    try:
        for seed in parse_seeds(a.seeds):
            failures += run_seed(os.path.abspath(a.harlix), os.path.abspath(a.searchdriver), seed, a.caches, a.keep,
                                 a.verbose)
    except RuntimeError as e:
        print(e)
        return 2
    print("%d difference(s)" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

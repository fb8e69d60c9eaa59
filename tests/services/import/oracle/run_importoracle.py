#!/usr/bin/env python3
"""Imports generated and varied pocket queries with the real program and compares its database with the
independent model of importoracle.py: a fresh import, the same file again (nothing may change), and a changed
file merged over it (renamed caches, new logs, a waypoint left out).

  run_importoracle.py --harlix build/app/harlix [--seeds 1 2 3] [--caches 200] [--fixtures DIR] [--keep]

Each difference is printed with the seed, the step, the table, the row and the column; the exit code is 1
when there is one."""
import argparse
import concurrent.futures
import os
import random
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import edgecases  # noqa: E402
import importoracle as oracle  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", "..", ".."))


def find_generator():
    # The benchmarks' pocket-query generator, copied into tests/support (HX_GEN_PQ names another).
    for p in (os.environ.get("HX_GEN_PQ"), os.path.join(ROOT, "tests", "support", "gen_pq.py")):
        if p and os.path.isfile(p):
            return os.path.abspath(p)
    return None


# ---------------------------------------------------------------- variations of a generated file

ATTR_TEXTS = [("1", "Dogs"), ("6", "Recommended for kids"), ("24", "Wheelchair accessible"),
              ("13", "Available at all times"), ("40", "Stealth required"), ("32", "Bicycles")]


def split_blocks(text):
    head, _, rest = text.partition("  <wpt ")
    blocks = ["  <wpt " + b for b in rest.split("  <wpt ")]
    tail = ""
    if blocks:
        last = blocks[-1]
        i = last.rfind("</gpx>")
        blocks[-1], tail = last[:i], last[i:]
    return head, blocks, tail


def code_of(block):
    m = re.search(r"<name>([^<]*)</name>", block)
    return m.group(1) if m else ""


def sub1(pattern, repl, block):
    return re.sub(pattern, repl, block, count=1, flags=re.S)


def interleave(blocks, r):
    """Each cache followed by its waypoints, as other programs write files, and some caches of other code
    families (OC, OS, TC) with their waypoints: a waypoint takes the family of the cache before it."""
    cache_blocks = [b for b in blocks if "<groundspeak:cache" in b]
    by_rest = {}
    for b in blocks:
        if "<type>Waypoint|" in b:
            by_rest.setdefault(code_of(b)[2:], []).append(b)
    out = []
    for b in cache_blocks:
        code = code_of(b)
        family = r.choice(["GC", "GC", "GC", "OC", "OS", "TC"])
        wpts = by_rest.pop(code[2:], [])
        if family != "GC":
            b = b.replace(code, family + code[2:])
            if family == "OS":
                wpts = [w.replace("<name>" + code_of(w), "<name>X" + code_of(w)) for w in wpts]
        out.append(b)
        out.extend(wpts)
    for rest in by_rest.values():
        out.extend(rest)
    return out


def vary(text, seed):
    """Edits the generated file where the generator lacks variety; the same seed gives the same edits."""
    r = random.Random(seed * 7919)
    head, blocks, tail = split_blocks(text)
    caches = [i for i, b in enumerate(blocks) if "<groundspeak:cache" in b]
    picks = r.sample(caches, min(len(caches), 40))
    edits = [
        # entities escaped once more for XML: decoded by the import
        lambda b: sub1(r"<groundspeak:name>([^<]*)</groundspeak:name>",
                       r"<groundspeak:name>\1 &amp;amp; &amp;quot;x&amp;quot; &amp;nbsp;&amp;#x1F600;"
                       r" &amp;unknown; &amp;#65;</groundspeak:name>", b),
        # a cache time in UTC is moved to the Pacific zone; a missing time gives the default date
        lambda b: sub1(r"<time>(\d{4}-\d\d-\d\d)T[^<]*</time>", r"<time>\1T03:30:00Z</time>", b),
        lambda b: sub1(r"\s*<time>[^<]*</time>", "", b),
        # missing elements keep the defaults of a new cache
        lambda b: sub1(r"\s*<groundspeak:placed_by>[^<]*</groundspeak:placed_by>", "", b),
        lambda b: sub1(r"\s*<groundspeak:container>[^<]*</groundspeak:container>", "", b),
        lambda b: sub1(r"\s*<groundspeak:encoded_hints>[^<]*</groundspeak:encoded_hints>", "", b),
        lambda b: sub1(r"\s*<groundspeak:short_description[^>]*>[^<]*</groundspeak:short_description>", "", b),
        lambda b: sub1(r'<groundspeak:placed_by>[^<]*<', '<groundspeak:placed_by>opted-out user<', b),
        # status attributes in other letter case
        lambda b: sub1(r'available="True" archived="False"', 'available="false" archived="FALSE"', b),
        lambda b: sub1(r'available="[^"]*" archived="[^"]*"', 'available="False" archived="True"', b),
        # grades written with a comma or a trailing .0
        lambda b: sub1(r"<groundspeak:difficulty>[^<]*<", "<groundspeak:difficulty>2,5<", b),
        lambda b: sub1(r"<groundspeak:terrain>[^<]*<", "<groundspeak:terrain>3.0<", b),
        # a long plain-text description with a waypoint table at its end, and a very long one
        lambda b: sub1(r'<groundspeak:long_description html="True">[^<]*<',
                       '<groundspeak:long_description html="False">Line one\nLine &amp;amp; two\n\n'
                       'Additional Waypoints\nPK1234 - Parking\n<', b),
        lambda b: sub1(r'(<groundspeak:long_description html="True">)',
                       r"\1" + "&lt;p&gt;" + "dlouhý text " * 20000 + "&lt;/p&gt;", b),
        # logs: service codes as ids, a log id shared by nothing else, log types to be renamed
        lambda b: sub1(r'<groundspeak:log id="\d+">', '<groundspeak:log id="GL%s">'
                       % r.choice(["ABCDE", "1F2E", "ZZZZZ"]), b),
        lambda b: sub1(r'<groundspeak:finder id="\d+">', '<groundspeak:finder id="PR%s">'
                       % r.choice(["1AB2C", "FF"]), b),
        lambda b: sub1(r"<groundspeak:type>[^<]*</groundspeak:type>(\s*<groundspeak:finder)",
                       r"<groundspeak:type>Owner Attention Requested</groundspeak:type>\1", b),
        lambda b: sub1(r"<groundspeak:date>(\d{4}-\d\d-\d\d)T[^<]*</groundspeak:date>",
                       r"<groundspeak:date>\1</groundspeak:date>", b),
        lambda b: sub1(r"<groundspeak:date>[^<]*</groundspeak:date>",
                       "<groundspeak:date>1899-06-01T10:00:00Z</groundspeak:date>", b),
        lambda b: sub1(r"<groundspeak:text encoded=\"False\">",
                       '<groundspeak:text encoded="False">Line 1\r\nLine 2 &amp;lt;b&amp;gt; ', b),
        # attributes with their pocket-query texts, negated ones and single-digit ids
        lambda b: sub1(r"(<groundspeak:attributes>)",
                       r"\1" + "".join('<groundspeak:attribute id="%s" inc="%s">%s</groundspeak:attribute>'
                                       % (i, r.choice("01"), t) for i, t in r.sample(ATTR_TEXTS, 3)), b),
        # extensions of other programs and of this one
        lambda b: sub1(r"(</groundspeak:cache>)", r"\1<gsak:wptExtension><gsak:FavPoints>17</gsak:FavPoints>"
                       r"<gsak:IsPremium>true</gsak:IsPremium></gsak:wptExtension>", b),
        lambda b: sub1(r"(<groundspeak:logs>)", r"<groundspeak:personal_note>Můj &amp;amp; zápis"
                       r"</groundspeak:personal_note><groundspeak:favorite_points>5</groundspeak:favorite_points>\1", b),
        lambda b: sub1(r"(<groundspeak:logs>)", r"<groundspeak:personal_note></groundspeak:personal_note>\1", b),
        lambda b: sub1(r'(<groundspeak:cache id="\d+")', r'\1 memberonly="True"', b),
        lambda b: sub1(r"(</groundspeak:cache>)", r"\1<gpxh:HarlixExtension><gpxh:Comment>Poznámka</gpxh:Comment>"
                       r"<gpxh:Found>2024-03-05T14:07:00</gpxh:Found><gpxh:Tags>"
                       r'<gpxh:Tag Category=" mine ">a</gpxh:Tag><gpxh:Tag Category="mine">b</gpxh:Tag>'
                       r'<gpxh:Tag Category="other">c</gpxh:Tag></gpxh:Tags></gpxh:HarlixExtension>', b),
        # corrected coordinates from a GSAK export
        lambda b: sub1(r"(</groundspeak:cache>)", r"\1<gsak:wptExtension><gsak:LatBeforeCorrect>49.5"
                       r"</gsak:LatBeforeCorrect><gsak:LonBeforeCorrect>15.25</gsak:LonBeforeCorrect>"
                       r"</gsak:wptExtension>", b),
        # additional waypoints inside the cache element
        lambda b: sub1(r"(</groundspeak:attributes>)", r'\1<cp:AdditionalWaypoints><cp:AdditionalWaypoint '
                       r'latit="49.1" longtit="14.2" WID="w1"><cp:Type>Parking Area</cp:Type><cp:Name prefix="PK">'
                       r"Parkoviště &amp;amp; vjezd</cp:Name><cp:Note>Note</cp:Note></cp:AdditionalWaypoint>"
                       r'<cp:AdditionalWaypoint latit="0" longtit="0" WID=""><cp:Type>Virtual Stage</cp:Type>'
                       r'<cp:Name prefix="S1">Stage</cp:Name></cp:AdditionalWaypoint></cp:AdditionalWaypoints>', b),
        # country and state as older files write them
        lambda b: sub1(r"<groundspeak:country>[^<]*</groundspeak:country>\s*<groundspeak:state>[^<]*<",
                       "<groundspeak:country>Czech Republic</groundspeak:country><groundspeak:state>"
                       "Jihomoravsky kraj<", b),
        # a service id written as a code
        lambda b: sub1(r'<groundspeak:cache id="\d+"', '<groundspeak:cache id="GC%s"' % r.choice(["1AB2C", "FFF"]), b),
        # an event whose name makes it a community celebration
        lambda b: sub1(r"<groundspeak:type>[^<]*</groundspeak:type>(\s*<groundspeak:container)",
                       r"<groundspeak:type>Event Cache</groundspeak:type>\1",
                       sub1(r"<groundspeak:name>", "<groundspeak:name>CCE ", b)),
    ]
    for n, i in enumerate(picks):
        blocks[i] = edits[n % len(edits)](blocks[i])
    if seed % 2 == 0:
        blocks = interleave(blocks, r)
        caches = [i for i, b in enumerate(blocks) if "<groundspeak:cache" in b]
    extra = []
    # A point without extensions and name: a cache of its own under an XX code.
    extra.append('  <wpt lat="50.5" lon="14.5"><name>LONELY%d</name><cmt>Just a point</cmt><sym>Flag</sym></wpt>\n'
                 % seed)
    # A waypoint whose family matches no cache, and one with a dash suffix after the last cache.
    last = code_of(blocks[caches[-1]]) if caches else "GC1234"
    extra.append('  <wpt lat="50.1" lon="14.1"><name>QQ%s</name><desc>Orphan</desc>'
                 '<type>Waypoint|Parking Area</type></wpt>\n' % last[2:])
    extra.append('  <wpt lat="50.2" lon="14.2"><name>%s-3</name><desc>Dash stage</desc>'
                 '<type>Waypoint|Physical Stage</type></wpt>\n' % last)
    # A user waypoint (flag 0) and a visited web waypoint of this program's own export.
    extra.append('  <wpt lat="50.3" lon="14.3"><name>U1%s</name><desc>Mine</desc><type>Waypoint|Final Location</type>'
                 '<gpxh:HarlixExtension><gpxh:Flag>0</gpxh:Flag><gpxh:Comment>kept</gpxh:Comment>'
                 '</gpxh:HarlixExtension></wpt>\n' % last[2:])
    extra.append('  <wpt lat="50.4" lon="14.4"><name>V1%s</name><desc>Seen</desc><type>Waypoint|Trailhead</type>'
                 '<extensions><gpxh:HarlixExtension><gpxh:Flag>7</gpxh:Flag></gpxh:HarlixExtension></extensions>'
                 '</wpt>\n' % last[2:])
    head = head.replace("<gpx ", '<gpx xmlns:gpxh="https://harlix.example/gpx/1" xmlns:cp="https://cp.example/1" '
                        'xmlns:gsak="http://www.gsak.net/xmlv1/6" ', 1)
    return head + "".join(blocks) + "".join(extra) + tail


def own_logs(text):
    """Some logs by the user (named Me in the settings) and caches placed by them, with times in the texts."""
    r = random.Random(5)
    text = re.sub(r"(<groundspeak:finder id=\"\d+\">)[^<]*(</groundspeak:finder>\s*<groundspeak:text[^>]*>)",
                  lambda m: m.group(1) + r.choice(["Me", "me ", "Jan Novak", "Sam", "Other"]) + m.group(2) +
                  r.choice(["", "found at 9:30 PM ", "at 14:05 ", "12:05 AM "]), text)
    text = re.sub(r"<groundspeak:placed_by>[^<]*<", lambda m: "<groundspeak:placed_by>%s<"
                  % r.choice(["Owner Person", "Owner Personal", "Somebody", "The owner person team"]), text)
    # Spoiler images, which go into the listing only while the setting says so.
    text = re.sub(r"(<groundspeak:short_description)", lambda m: (
        "<groundspeak:images><groundspeak:image><groundspeak:name>Spoiler %d</groundspeak:name><groundspeak:url>"
        "https://img.example/%d.jpg</groundspeak:url><groundspeak:desc>Hint &amp;amp; view</groundspeak:desc>"
        "</groundspeak:image></groundspeak:images>" % (r.randint(1, 9), r.randint(1, 9)) if r.random() < 0.5
        else "") + m.group(1), text)
    # Countries and states as older files and other programs write them.
    text = re.sub(r"<groundspeak:country>[^<]*</groundspeak:country>\s*<groundspeak:state>[^<]*<", lambda m: (
        "<groundspeak:country>%s</groundspeak:country><groundspeak:state>%s<" % r.choice([
            ("Jihomoravsky kraj, Czech Republic", ""), ("Czech Republic (CZ)", "Plzensky kraj (west)"),
            ("Vysocina, Czech Republic", "Vysocina, Czech Republic"), ("CZ", "Vysocina"), ("", "Praha"),
            ("Czechia", "Hlavni mesto Praha")])), text)
    return text


def change(text, seed):
    """A later version of the same pocket query: some names changed, a new log, a waypoint gone."""
    r = random.Random(seed * 104729)
    head, blocks, tail = split_blocks(text)
    caches = [i for i, b in enumerate(blocks) if "<groundspeak:cache" in b]
    wpts = [i for i, b in enumerate(blocks) if "<type>Waypoint|" in b]
    for i in r.sample(caches, min(10, len(caches))):
        blocks[i] = sub1(r"<groundspeak:name>", "<groundspeak:name>Renamed ", blocks[i])
    for n, i in enumerate(r.sample(caches, min(10, len(caches)))):
        blocks[i] = sub1(r"(<groundspeak:logs>)", r"""\1<groundspeak:log id="%d">
          <groundspeak:date>2026-12-01T19:00:00Z</groundspeak:date><groundspeak:type>Found it</groundspeak:type>
          <groundspeak:finder id="1">New Finder</groundspeak:finder>
          <groundspeak:text encoded="False">Newest log %d</groundspeak:text></groundspeak:log>""" % (990000000 + n, n),
                         blocks[i])
    for i in r.sample(caches, min(5, len(caches))):
        blocks[i] = sub1(r"<groundspeak:text encoded=\"False\">", '<groundspeak:text encoded="False">Edited: ',
                         blocks[i])
    for i in r.sample(caches, min(5, len(caches))):
        blocks[i] = sub1(r"<groundspeak:attribute [^>]*>[^<]*</groundspeak:attribute>", "", blocks[i])
    for i in sorted(r.sample(wpts, min(3, len(wpts))), reverse=True):
        del blocks[i]
    return head + "".join(blocks) + tail


# ---------------------------------------------------------------- running the program

class Harlix:
    def __init__(self, exe, work):
        self.exe, self.work = exe, work
        self.env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HARLIX_UNATTENDED="1", HOME=work + "/home",
                        XDG_DATA_HOME=work + "/home/share", XDG_STATE_HOME=work + "/home/state",
                        XDG_CONFIG_HOME=work + "/home/config")
        os.makedirs(work + "/home", exist_ok=True)

    def import_file(self, data, path):
        script = data.rstrip("/") + ".pas"
        with open(script, "w") as f:
            f.write("program oracle;\nfunction StartupRun: Boolean;\nbegin\n  GeoImportFile('%s');\n"
                    "  Result := True;\nend;\nbegin\nend.\n" % path.replace("'", "''"))
        p = subprocess.run([self.exe, "-d=%s/" % data, "-s=" + script], env=self.env, capture_output=True,
                           text=True, timeout=120)
        if p.returncode != 0:
            raise RuntimeError("harlix exit code %d:\n%s%s" % (p.returncode, p.stdout, p.stderr))
        return os.path.join(data, "harlix.db3")


def check(label, model, db, out):
    lines = oracle.compare(oracle.expected(model), oracle.actual(db))
    for line in lines:
        out.append("%s: %s" % (label, line))
    return not lines


def write_settings(data, st):
    b = lambda v: "1" if v else "0"
    with open(os.path.join(data, "harlix.ini"), "w", encoding="utf-8") as f:
        f.write("[harlix]\r\nlogcount=%d\r\nlogown=%s\r\nlogimportant=%s\r\nsavelog=%s\r\nowner=%s\r\n"
                "[import]\r\ngcspoiler=%s\r\n" % (st["logcount"], b(st["logown"]), b(st["logimp"]), st["savelog"],
                                                 st["gowner"], b(st["importspoiler"])))


def run_case(harlix, work, label, steps, settings=None, verbose=False):
    """steps: list of (step name, GPX path); each is imported into the same data folder and compared."""
    data = os.path.join(work, label.replace(" ", "_"))
    shutil.rmtree(data, ignore_errors=True)
    os.makedirs(data)
    model = oracle.Model(settings)
    diffs = []
    for step, path in steps:
        if isinstance(path, tuple):
            # The user's changes between two imports, made on the database and on the model alike.
            statements, on_model = path
            con = sqlite3.connect(os.path.join(data, "harlix.db3"))
            # The program's keys of the caches, for edits that pick caches by key.
            for code, key in con.execute("SELECT id, key FROM geocache"):
                if code in model.caches:
                    model.caches[code]["db_key"] = key
            for sql in statements:
                con.execute(sql)
            con.commit()
            con.close()
            on_model(model)
            continue
        if isinstance(path, dict):
            # New settings: the program reads them from the data folder's settings file at start.
            model.settings.update(path)
            write_settings(data, model.settings)
            continue
        err = oracle.import_file(model, path)
        if err and verbose:
            print("%s %s: the model stopped the file early: %s" % (label, step, err))
        db = harlix.import_file(data, path)
        check("%s %s" % (label, step), model, db, diffs)
    return diffs


def user_edits():
    """Changes a user makes between two imports of a large file, on the database and on the model alike:
    every 7th cache renamed, every 11th loses its tags, every 13th its waypoints, every 17th its listing,
    every 19th its logs."""
    def pick(n):
        return "(SELECT id FROM geocache WHERE key %% %d = 0)" % n
    sql = ["UPDATE geocache SET name='Mine' WHERE id IN " + pick(7),
           "DELETE FROM geotag WHERE id IN " + pick(11),
           "DELETE FROM waypoint WHERE id IN " + pick(13),
           "DELETE FROM geolist WHERE id IN " + pick(17),
           "DELETE FROM geolog WHERE id IN " + pick(19)]

    def on_model(m):
        def codes(n):
            return {c for c, g in m.caches.items() if g["db_key"] % n == 0}
        for c in codes(7):
            m.caches[c]["name"] = "Mine"
        gone = codes(11)
        m.tags[:] = [t for t in m.tags if t[1] not in gone]
        gone = codes(13)
        m.wpts[:] = [w for w in m.wpts if w["id"] not in gone]
        for c in codes(17):
            m.lists.pop(c, None)
        gone = codes(19)
        m.logs[:] = [lg for lg in m.logs if lg["id"] not in gone]
    return (sql, on_model)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))
    return path


def prepare_cases(a, gen, work):
    """The cases as (label, steps), their files written: generated pocket queries (fresh, again, changed),
    changed settings, a zip, the hand-made files, the user's edits and the fixtures."""
    jobs = []
    pq = lambda *args: subprocess.run([sys.executable, gen] + [str(x) for x in args], capture_output=True,
                                      text=True, check=True).stdout
    for seed in a.seeds:
        varied = vary(pq("--caches", a.caches, "--wpts", 2, "--logs", 7, "--seed", seed), seed)
        base = write(os.path.join(work, "pq%d.gpx" % seed), varied)
        later = write(os.path.join(work, "pq%d_later" % seed, "pq%d.gpx" % seed), change(varied, seed))
        jobs.append(("seed %d" % seed, [("fresh", base), ("again", base), ("changed", later)]))
    if a.big:
        # A first import large enough for the program's bulk paths, then the user's changes, then the same file.
        big = write(os.path.join(work, "big_in", "pq.gpx"),
                    pq("--caches", a.big, "--wpts", 2, "--logs", 6, "--seed", 77))
        jobs.append(("big", [("fresh", big), ("edits", user_edits()), ("again", big)]))
    if a.seeds:
        # Settings changed between two imports of one file: the pruning and the spoiler follow them.
        small = write(os.path.join(work, "settings_in", "pq.gpx"),
                      own_logs(pq("--caches", 30, "--wpts", 1, "--logs", 9, "--seed", a.seeds[0] + 100)))
        jobs.append(("settings", [
            ("default", small),
            ("keep all", {"logcount": -1}), ("keep all", small),
            ("keep two", {"logcount": 2, "logimp": False, "savelog": "Jan Novak, Sam"}), ("keep two", small),
            ("owner", {"logcount": 1, "logimp": True, "gowner": "Me, Owner Person"}), ("owner", small),
            ("none", {"logcount": 0, "logown": False, "gowner": "Me", "savelog": "", "importspoiler": False}),
            ("none", small)]))
        # A zip as the service sends a pocket query: the caches and their waypoints in two files.
        z = os.path.join(work, "pq.zip")
        subprocess.run([sys.executable, gen, "--caches", "40", "--wpts", "3", "--seed", str(a.seeds[0] + 200),
                        "--zip", z], check=True)
        jobs.append(("zip", [("fresh", z), ("again", z)]))
    for name, files in edgecases.cases().items():
        steps = []
        for i, text in enumerate(files):
            is_loc = isinstance(text, str) and "\n<loc " in text[:100]
            steps.append(("step %d" % i, write(os.path.join(work, "%s_%d.%s" % (name, i, "loc" if is_loc else "gpx")),
                                                text)))
        jobs.append(("edge " + name, steps))
    for name, steps in edgecases.edits():
        jobs.append(("edit " + name, [("step %d" % i, write(os.path.join(work, "edit " + name, "%d.gpx" % i), step)
                                       if isinstance(step, str) else step) for i, step in enumerate(steps)]))
    if a.fixtures:
        for name in sorted(os.listdir(a.fixtures)):
            if name.lower().endswith((".gpx", ".loc")):
                path = os.path.abspath(os.path.join(a.fixtures, name))
                jobs.append(("fixture " + name, [("fresh", path), ("again", path)]))
    return jobs


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--harlix", required=True)
    ap.add_argument("--seeds", type=int, nargs="*", default=[1, 2, 3])
    ap.add_argument("--caches", type=int, default=200)
    ap.add_argument("--fixtures", help="folder of real GPX files to import as they are")
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    ap.add_argument("--max-lines", type=int, default=200)
    ap.add_argument("--jobs", type=int, default=2, help="cases run at once")
    ap.add_argument("--big", type=int, default=0, help="caches of a large file imported, changed and imported again")
    ap.add_argument("--verbose", action="store_true", help="also say where the model stopped a file early")
    a = ap.parse_args()
    gen = find_generator()
    if gen is None:
        print("gen_pq.py not found: skipped")
        return 77
    work = tempfile.mkdtemp(prefix="hximportoracle.")
    harlix = Harlix(os.path.abspath(a.harlix), work)
    diffs = []
    try:
        jobs = prepare_cases(a, gen, work)
        # Each case has its data folder and its model: they run side by side.
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, a.jobs)) as pool:
            for result in pool.map(lambda job: run_case(harlix, work, job[0], job[1], verbose=a.verbose), jobs):
                diffs += result
    finally:
        if a.keep:
            print("work folder:", work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    cases = len(jobs)
    for line in diffs[:a.max_lines]:
        print(line)
    if len(diffs) > a.max_lines:
        print("... %d more" % (len(diffs) - a.max_lines))
    print("%d cases, %d differences" % (cases, len(diffs)))
    return 1 if diffs else 0


if __name__ == "__main__":
    sys.exit(main())

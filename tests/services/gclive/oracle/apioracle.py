#!/usr/bin/env python3
"""The API import held against a model (apimodel.py): random answers made from a seed are served by the fake
service (../fake_gclive.py), the real program downloads them through a start-up script (listings of every
code, then the logs of some caches), and every stored row is compared with the model field by field. A second
run downloads the same caches again with changed answers, after the user has added waypoints of their own.

  apioracle.py HARLIX [--seed N] [--caches N]
"""

import argparse
import json
import os
import random
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "support"))
sys.dont_write_bytecode = True

import apimodel  # noqa: E402
from harlixrun import harlix_env  # noqa: E402

OWNERS = "Oracle Me, second Name"
PIECES = ["Alpha", "beta", "Žluťoučký kůň", "&amp;", "&lt;i&gt;", "&#233;", "&eacute;", "&#x1F600;", "<b>x</b>",
          "\U0001F600", "a&b", "&nosuch;", " ", "\t", "\n", "\r\n", "\r", "\x01", "\x0b", "'q'", '"dq"', "\\", "100%",
          "&quot;", "&#38;amp;", "ünï"]
FINDERS = ["Finder A", "Oracle Me", " second name ", "Someone", "opted-out", "", "oracle me too"]


def rand_text(rng, n=4):
    return "".join(rng.choice(PIECES) for _ in range(rng.randint(0, n)))


def rand_date(rng):
    day = "%04d-%02d-%02d" % (rng.randint(2001, 2025), rng.randint(1, 12), rng.randint(1, 28))
    return rng.choice([day + "T00:00:00", day + "T13:45:10.123", day + "T23:59:59Z", day + "T08:00:00", day,
                       day + "T23:30:00-05:00", day + "T00:30:00+02:00", "not a date", "", "2019-02-30T00:00:00"])


NOTE_LINES = ["50.123 14.456 Parking here", "N 50 07.500 E 14 27.000 Final spot", "S 12 30.250 W 045 10.000",
              "N 49 58.125 E 016 01.750 Stage&#32;two", "50,5 14,25 komma", "Start", "", "  just words  ",
              "N 48 01.000 E 011 30.000"]


def note_text(rng):
    """A personal note with coordinates on some of its lines, sometimes more than ten of them."""
    lines = [rng.choice(NOTE_LINES) for _ in range(rng.choice([1, 3, 5, 12]))]
    return rng.choice(["\n", "\r\n"]).join(lines)


def maybe(rng, obj, key, value, p=0.9):
    if rng.random() < p:
        obj[key] = value


def gen_log(rng, code, ref=None):
    log = {"geocacheCode": code, "referenceCode": ref or "GL" + apimodel.num2id(rng.randint(1, 10 ** 8))}
    if rng.random() < 0.02:
        del log["referenceCode"]
    day = "%04d-%02d-%02d" % (rng.randint(2010, 2025), rng.randint(1, 12), rng.randint(1, 28))
    log["loggedDate"] = day + rng.choice(["T10:00:00", "T00:00:00.000", "T23:30:00Z", "T22:00:00-03:00",
                                          "T01:00:00+01:30", ""])
    maybe(rng, log, "geocacheLogType", {"id": rng.choice([2, 2, 3, 4, 5, 10, 11, 22, 23, 24, 45, 46, 47, 68, 0, 999])})
    maybe(rng, log, "owner", {"username": rng.choice(FINDERS)})
    maybe(rng, log, "ownerCode", rng.choice(["PR" + apimodel.num2id(rng.randint(1, 10 ** 7)), "", "PRzz", "PR12"]))
    text = rand_text(rng)
    if rng.random() < 0.4:
        text += rng.choice([" found at 9:30 PM", " 12:05 AM", " at 14:07:33", " 7.15"])
    if rng.random() < 0.05:
        text = "Content unavailable." + text
    log["text"] = text
    return log


def gen_cache(rng, code, prev=None):
    """One cache object as the service answers it; prev, the earlier answer, lends some of its parts."""
    if rng.random() < 0.05:
        return {"referenceCode": code}
    o = {"referenceCode": code}
    maybe(rng, o, "name", rng.choice([rand_text(rng), "Cache " + code, "", None]), 0.95)
    alias = rng.choice(["Owner X", "", "opted-out-1", "Oracle Me", None])
    if alias is not None:
        o["ownerAlias"] = alias
    maybe(rng, o, "owner", {"username": rng.choice(["Owner Y", "", "Oracle Me and friends"])}, 0.7)
    maybe(rng, o, "geocacheType", {"id": rng.choice(list(apimodel.CACHE_TYPES) + [0, 8, 999, 1e10, -3])})
    maybe(rng, o, "geocacheSize", {"id": rng.choice([0, 1, 2, 3, 4, 5, 6, 7, 8, 99, -3e9])})
    for f in ("difficulty", "terrain"):
        maybe(rng, o, f, rng.choice([1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, "2.5", ""]))
    maybe(rng, o, "status", rng.choice(["Active", "Disabled", "Archived", "Unpublished", "Locked", ""]))
    maybe(rng, o, "placedDate", rand_date(rng))
    coords = {}
    maybe(rng, coords, "latitude", rng.choice([round(rng.uniform(-85, 85), 6), 0]))
    maybe(rng, coords, "longitude", rng.choice([round(rng.uniform(-179, 179), 6), 0]))
    maybe(rng, o, "postedCoordinates", coords)
    loc = {}
    maybe(rng, loc, "country", rng.choice(["Germany", "Czech Republic", "null", "", "Austria (AT)",
                                           "Moravia, Czech Republic", rand_text(rng, 2)]))
    maybe(rng, loc, "state", rng.choice(["Bayern", "", "null", "Vysocina"]))
    maybe(rng, loc, "countryId", 0)
    maybe(rng, o, "location", loc)
    maybe(rng, o, "ownerCode", rng.choice(["PR" + apimodel.num2id(rng.randint(1, 10 ** 7)), "PR", "PRab1"]))
    maybe(rng, o, "isPremiumOnly", rng.choice([True, False]))
    maybe(rng, o, "favoritePoints", rng.choice([0, 7, 123, 3000000000, 1e10, 1e300, -5]))
    user = {}
    maybe(rng, user, "note", rng.choice([rand_text(rng), "", "null", "Note " + code, note_text(rng), note_text(rng)]))
    if rng.random() < 0.4:
        user["correctedCoordinates"] = {"latitude": round(rng.uniform(-85, 85), 6),
                                        "longitude": round(rng.uniform(-179, 179), 6)}
    maybe(rng, o, "userData", user)
    if rng.random() < 0.7:
        o["images"] = [{"description": rand_text(rng, 2),
                        "url": "http://127.0.0.1:9/img/%s/%d.jpg?a=1&amp;b=2&c=\"%d\"" % (code, i, i)}
                       for i in range(rng.choice([0, 0, 1, 2, 3]))]
    if rng.random() < 0.85:
        html = rng.random() < 0.6
        long = rand_text(rng, 6)
        if rng.random() < 0.3:
            long += "<p>Additional Waypoints</p>tail" if html else "\r\nAdditional Waypoints\r\ntail"
        o["longDescription"] = long
        maybe(rng, o, "containsHtml", html)
        maybe(rng, o, "shortDescription", rand_text(rng))
        maybe(rng, o, "hints", rand_text(rng, 3))
        if prev and "longDescription" in prev and rng.random() < 0.4:
            for f in ("longDescription", "shortDescription", "hints"):
                o.pop(f, None)
                if f in prev:
                    o[f] = prev[f]
    if rng.random() < 0.8:
        o["attributes"] = [{"id": rng.choice([1, 1, 18, 13, 72, 999, 0, -1, 24, "24", "x"]),
                            "isOn": rng.choice([True, False])}
                           for _ in range(rng.randint(0, 4))]
        for a in o["attributes"]:
            if rng.random() < 0.1:
                del a["isOn"]
    if rng.random() < 0.8:
        logs = []
        for old in (prev or {}).get("geocacheLogs", []):
            r = rng.random()
            if r < 0.4:
                logs.append(old)
            elif r < 0.6:
                logs.append(dict(old, isArchived=True))
            elif r < 0.8 and "referenceCode" in old:
                logs.append(gen_log(rng, code, old["referenceCode"]))
        logs += [gen_log(rng, code) for _ in range(rng.randint(0, 7))]
        o["geocacheLogs"] = logs
    if rng.random() < 0.7:
        o["additionalWaypoints"] = []
        for prefix in rng.sample(["PK", "S1", "S2", "FN", "RP", "01"], rng.randint(0, 3)):
            w = {"prefix": prefix, "name": rng.choice(["Parking", "Stage " + prefix, rand_text(rng, 2)])}
            wc = {}
            maybe(rng, wc, "latitude", rng.choice([round(rng.uniform(-85, 85), 6), 0]))
            maybe(rng, wc, "longitude", rng.choice([round(rng.uniform(-179, 179), 6), 0]))
            maybe(rng, w, "coordinates", wc)
            maybe(rng, w, "description", rand_text(rng, 3))
            maybe(rng, w, "typeName", rng.choice(["Parking Area", "Physical Stage", "Final Location", "Trailhead",
                                                  "Virtual Stage", "Reference Point", ""]))
            o["additionalWaypoints"].append(w)
    if prev and rng.random() < 0.25:
        return prev
    return o


def gen_round(rng, codes, prev):
    caches = {}
    for c in codes:
        if rng.random() < 0.04:
            continue  # asked for and not answered
        caches[c] = gen_cache(rng, c, prev["caches"].get(c) if prev else None)
    logs, walks = {}, {}
    for c in rng.sample(codes, max(1, len(codes) // 3)):
        old = prev["logs"].get(c, []) if prev else []
        logs[c] = [l for l in old if rng.random() < 0.5] + [gen_log(rng, c) for _ in range(rng.randint(0, 12))]
        for _ in range(rng.randint(0, 2)):
            logs[c].insert(rng.randint(0, len(logs[c])), dict(gen_log(rng, c), owner={"username": "oracle me"},
                                                               geocacheLogType={"id": rng.choice([2, 10, 11])}))
        # How many logs to ask for (pages of that many), whether to stop at the user's find, whether to prune.
        walks[c] = (rng.choice([0, 0, 1, 3, 5, 60]), rng.random() < 0.4, rng.random() < 0.3)
    # The user's logs: finds of the user on caches of the list and on caches the database lacks, whose listings
    # the service has or not (and one code written in lower case).
    user = []
    others = ["GC" + apimodel.num2id(rng.randint(0x1000, 9 * 10 ** 6)) for _ in range(4)]
    for _ in range(rng.randint(0, 8)):
        code = rng.choice(codes) if rng.random() < 0.5 else rng.choice(others + [rng.choice(others).lower()])
        log = dict(gen_log(rng, code), owner={"username": rng.choice(["Oracle Me", "oracle me", "Finder A"])})
        if rng.random() < 0.7:
            log["geocacheLogType"] = {"id": rng.choice([2, 10, 11])}
        user.append(log)
        if code not in codes and rng.random() < 0.6:
            caches[code.upper()] = gen_cache(rng, code.upper())
    # A status update of some of the list's caches and of two the database lacks.
    statuses = {}
    for code in rng.sample(codes, len(codes) // 4) + others[:2]:
        st = {"referenceCode": code}
        maybe(rng, st, "name", rng.choice([rand_text(rng, 2), "", "Renamed " + code]))
        maybe(rng, st, "status", rng.choice(["Active", "Disabled", "Archived", "Unpublished", "Locked", ""]), 0.95)
        maybe(rng, st, "geocacheType", {"id": rng.choice([2, 3, 137, 0, 999, -3])})
        maybe(rng, st, "isPremiumOnly", rng.choice([True, False]))
        statuses[code] = st
    return {"caches": caches, "logs": logs, "walks": walks, "userlogs": user, "statuses": statuses,
            "utf8": rng.random() < 0.5}


SCRIPT = """program apioracle;
function StartupRun: Boolean;
var r, h: string; n: integer;
begin
  n := GCliveRest('GET', 'v1/users/me', '', '', r);
  GcLiveUpdateListing2('%s', 0);
  h := '';
%s  GCLiveGetUserLogs('E2E');
  GcLiveUpdateStatus('%s');
  StringToFile(IntToStr(n) + h, Harlix_DataDir + '/result.txt');
  Result := True;
end;
begin
end.
"""


def apply_round(store, data, codes):
    for c in codes:
        if c in data["caches"]:
            store.import_cache(data["caches"][c])
    handled = [store.get_logs(c, logs, *data["walks"][c]) for c, logs in sorted(data["logs"].items())]
    store.import_user_logs(data["userlogs"], data["caches"])
    store.import_status([data["statuses"][c] for c in data["statuses"]])
    return handled


def read_db(path):
    db = sqlite3.connect(path)
    db.text_factory = bytes

    def txt(v):
        return v.decode("utf-8", "surrogateescape") if isinstance(v, bytes) else v

    def unz(v):
        return zlib.decompress(v).decode("utf-8", "surrogateescape") if v else ""
    got = {"caches": {}, "listings": {}, "tags": {}, "wpts": [], "logs": []}
    cols = ["id", "name", "author", "cachetype", "cachesize", "difficulty", "terrain", "cachestatus", "x", "y",
            "dthidden", "dtlast", "dtfound", "dtfoundtime", "country", "state", "gs_cacheid", "gs_ownerid"]
    for row in db.execute("SELECT %s FROM geocache" % ",".join(cols)):
        got["caches"][txt(row[0])] = {k: txt(v) for k, v in zip(cols, row)}
    for row in db.execute("SELECT id, shortdesc, longdesc, hint, shortdescflag, longdescflag, hash FROM geolist"):
        got["listings"][txt(row[0])] = dict(shortdesc=unz(row[1]), longdesc=unz(row[2]), hint=txt(row[3]) or "",
                                            shortdescflag=row[4], longdescflag=row[5], hash=row[6])
    for code, cat, val in db.execute("SELECT geotag.id, c.value, v.value FROM geotag, geotagcategory c, geotagvalue v "
                                     "WHERE geotag.ptrkat=c.key AND geotag.ptrvalue=v.key ORDER BY geotag.key"):
        got["tags"].setdefault(txt(code), {}).setdefault(txt(cat), []).append(txt(val))
    wcols = ["id", "prefixid", "name", "x", "y", "wpttype", "cmt", "flag"]
    for row in db.execute("SELECT %s FROM waypoint ORDER BY key" % ",".join(wcols)):
        got["wpts"].append({k: txt(v) for k, v in zip(wcols, row)})
    for row in db.execute("SELECT id, dt, type, finder, logtext, gs_logid, gs_finderid, hash FROM geolog ORDER BY key"):
        got["logs"].append(dict(id=txt(row[0]), dt=txt(row[1]), type=txt(row[2]), finder=txt(row[3]),
                                text=unz(row[4]), gs_logid=txt(row[5]), gs_finderid=txt(row[6]), hash=row[7]))
    db.close()
    return got


def compare(store, got, report):
    """Every difference between the model's rows and the stored ones goes to report(text)."""
    for code in sorted(set(store.caches) | set(got["caches"])):
        want, have = store.caches.get(code), got["caches"].get(code)
        if want is None or have is None:
            report("%s: cache row %s" % (code, "unexpected" if want is None else "missing"))
            continue
        for k, v in have.items():
            w = want[k]
            if isinstance(w, int) and not isinstance(v, int):
                v = int(v) if str(v).lstrip("-").isdigit() else v
            if str(w) != str(v):
                report("%s: %s is %r, model %r" % (code, k, v, w))
    for code in sorted(set(store.listings) | set(got["listings"])):
        want, have = store.listings.get(code), got["listings"].get(code)
        if want != have:
            for k in sorted(set(want or {}) | set(have or {})):
                if (want or {}).get(k) != (have or {}).get(k):
                    report("%s: listing %s is %r, model %r" % (code, k, (have or {}).get(k), (want or {}).get(k)))
    for code in sorted(set(store.tags) | set(got["tags"])):
        want, have = store.tags.get(code, {}), got["tags"].get(code, {})
        for cat in sorted(set(want) | set(have)):
            if sorted(want.get(cat, [])) != sorted(have.get(cat, [])):
                report("%s: tag %s is %r, model %r" % (code, cat, have.get(cat), want.get(cat)))

    def wkey(w):
        return (w["id"], w["prefixid"] or "", w["name"])
    want_w = sorted((wkey(w), (w["x"], w["y"], w["wpttype"], w["cmt"], w["flag"])) for w in store.wpts)
    have_w = sorted((wkey(w), (w["x"], w["y"], w["wpttype"], w["cmt"] or "", w["flag"])) for w in got["wpts"])
    for w in sorted(set(want_w) ^ set(have_w)):
        report("waypoint %r %s" % (w, "in the model only" if w in want_w else "stored only"))
    want_l = sorted((e["gs_logid"], e["id"], str(e["dt"]), e["type"], e["finder"], e["gs_finderid"], e["text"],
                     e["hash"]) for e in store.logs)
    have_l = sorted((e["gs_logid"], e["id"], e["dt"], e["type"], e["finder"], e["gs_finderid"], e["text"],
                     e["hash"]) for e in got["logs"])
    for e in sorted(set(want_l) ^ set(have_l)):
        report("log %r %s" % (e, "in the model only" if e in want_l else "stored only"))


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def add_user_waypoints(rng, store, db_path):
    """The user's own waypoints between the runs: one with a prefix the service uses, one F0 with coordinates;
    the import must leave both alone."""
    db = sqlite3.connect(db_path)
    for code in rng.sample(sorted(store.caches), min(3, len(store.caches))):
        for prefix, name in ((rng.choice(["PK", "S1", "FN"]), "Mine"), ("F0", "My final")):
            lat, lon = round(rng.uniform(-80, 80), 5), round(rng.uniform(-170, 170), 5)
            if any(w["id"] == code and w["prefixid"] == prefix for w in store.wpts):
                continue
            w = dict(id=code, prefixid=prefix, name=name, x=apimodel.float_text(lat), y=apimodel.float_text(lon),
                     xnum=lat, ynum=lon, wpttype="Final Location", cmt="", flag=0, key=store.key())
            store.wpts.append(w)
            db.execute("INSERT INTO waypoint (id, prefixid, name, x, y, wpttype, cmt, flag) VALUES (?,?,?,?,?,?,?,0)",
                       (code, prefix, name, w["x"], w["y"], w["wpttype"], ""))
    db.commit()
    db.close()


def run_seed(harlix, seed, ncaches):
    rng = random.Random(seed)
    # Besides codes of every length, two of three characters: a hexadecimal one and one that reads as no id.
    codes = sorted({"GC" + apimodel.num2id(rng.randint(0x1000, 9 * 10 ** 6)) for _ in range(ncaches)} | {"GC1", "GCZ"})
    tmp = tempfile.mkdtemp(prefix="apioracle")
    diffs = []
    fake = fake_log = None
    try:
        prog, data = os.path.join(tmp, "prog"), os.path.join(tmp, "data")
        os.makedirs(prog)
        os.makedirs(data)
        exe = os.path.join(prog, "harlix")
        for src in [harlix] + [os.path.join(os.path.dirname(harlix), f) for f in os.listdir(os.path.dirname(harlix))
                               if f.endswith(".so")]:
            dst = os.path.join(prog, os.path.basename(src))
            try:
                os.link(src, dst)
            except OSError:
                shutil.copy2(src, dst)
        port = free_port()
        answers = os.path.join(tmp, "answers.json")
        with open(answers, "w") as f:
            json.dump({}, f)
        fake_log = open(os.path.join(tmp, "fake.log"), "w")
        fake = subprocess.Popen([sys.executable, os.path.join(HERE, "..", "fake_gclive.py"), str(port)],
                                stderr=fake_log, env=dict(os.environ, FAKE_GCLIVE_DATA=answers))
        for _ in range(300):
            try:
                socket.create_connection(("127.0.0.1", port), 0.2).close()
                break
            except OSError:
                time.sleep(0.1)
        with open(os.path.join(prog, "harlixboot.ini"), "w") as f:
            f.write("[gclive]\nApiUrl=http://127.0.0.1:%d\nOAuthUrl=http://127.0.0.1:%d/oauth/authorize.aspx\n"
                    "TokenUrl=http://127.0.0.1:%d/token\n[keys]\nGcClientId=ORACLE-ID\nGcClientSecret=ORACLE-SECRET\n"
                    % (port, port, port))
        with open(os.path.join(data, "harlix.ini"), "w") as f:
            # Every other seed without the spoiler images in the listing, every third without note waypoints.
            f.write("[harlix]\nowner=%s\n[import]\ngcspoiler=%d\nnotewp=%d\n" % (OWNERS, seed % 2, seed % 3 != 0))
        store = apimodel.Store(OWNERS, spoiler=seed % 2 == 1, notewp=seed % 3 != 0)
        prev = None
        for rnd in (1, 2):
            round_data = gen_round(rng, codes, prev)
            with open(answers, "w", encoding="utf-8") as f:
                json.dump(round_data, f)
            getlogs = "".join("  h := h + ' ' + IntToStr(GcLiveGetLogs('%s', %s, %s, %s));\n"
                              % ((c,) + tuple(str(v).lower() for v in round_data["walks"][c]))
                              for c in sorted(round_data["logs"]))
            script = os.path.join(tmp, "round%d.pas" % rnd)
            with open(script, "w") as f:
                f.write(SCRIPT % ("' + #13#10 + '".join(codes), getlogs, "' + #13#10 + '".join(round_data["statuses"])))
            log = os.path.join(tmp, "run%d.log" % rnd)
            with open(log, "w") as out:
                p = subprocess.run([exe, "-d=" + data + "/", "-s=" + script], stdout=out, stderr=subprocess.STDOUT,
                                   env=harlix_env(os.path.join(tmp, "home"), QTWEBENGINE_DISABLE_SANDBOX="1"),
                                   timeout=120)
            with open(os.path.join(data, "result.txt")) as f:
                status = f.read().strip()
            if p.returncode != 0 or status.split(" ")[0] != "200":
                with open(log) as f:
                    sys.exit("seed %d round %d: exit code %d, status %s\n%s" % (seed, rnd, p.returncode, status,
                                                                                f.read()))
            handled = apply_round(store, round_data, codes)
            if status.split(" ")[1:] != [str(h) for h in handled]:
                diffs.append("seed %d round %d: logs handled %s, model %s"
                             % (seed, rnd, status.split(" ")[1:], handled))
            got = read_db(os.path.join(data, "harlix.db3"))
            compare(store, got, lambda text: diffs.append("seed %d round %d: %s" % (seed, rnd, text)))
            if rnd == 1:
                add_user_waypoints(rng, store, os.path.join(data, "harlix.db3"))
            prev = round_data
        if diffs and os.environ.get("APIORACLE_KEEP"):
            print("kept", tmp)
            tmp = None
    finally:
        if fake:
            fake.kill()
            fake.wait()
        if fake_log:
            fake_log.close()
        if tmp:
            shutil.rmtree(tmp)
    return diffs


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("harlix")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--seeds", type=int, default=1)
    ap.add_argument("--caches", type=int, default=40)
    ap.add_argument("--literal", action="store_true", help="model the description's letter (apimodel.LITERAL)")
    args = ap.parse_args()
    apimodel.LITERAL = args.literal
    diffs = []
    for seed in range(args.seed, args.seed + args.seeds):
        diffs += run_seed(os.path.abspath(args.harlix), seed, args.caches)
    for d in diffs:
        print(d)
    print("%d differences" % len(diffs))
    sys.exit(1 if diffs else 0)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The cache database's schema and its upgrades held against a model of their description, in Python's sqlite3.

For each older schema level the description names (0; 1; 1 with the earlier columns hash and dtupdate in geolog
and geolist; 2, with and without the two indexes of level 1plus) a file is built as that level stored it (its
DDL, random rows: waypoints still in geocache, plain or compressed texts, stored and missing hashes, old cache
type names, coordinates at the poles and the date line, dates as integers) and named harlix.db3 in a new data
folder. The real program opens it at start (it upgrades the file), a start-up script ends the run, and the
upgraded file and its .db3.bak copy are compared with the model's upgrade of the same file: sqlite_master, every
table's columns and indexes, every row with its storage class, user_version, application_id. The metadata moments
are checked for their form and for lying near the run. A new file is compared with the model's CreateTable.

Beyond the levels the program adds, at every open, the import's record-hash table (EXTRAS),
and no trigger: the description knows none. They are expected by name. The program keeps the record hashes
true itself: random inserts, updates and deletes of every table a record writes, run through the program's own
connection by a start-up script, are held against a model of which hashes they forget (keeper_case).

Failures: a file of a higher level ends the program with exit code 2 and stays byte for byte as it was; a file
another connection holds locked, a file the program may only read (when run as root, the program runs as nobody)
and a damaged file stay as they were and the run tells what went wrong; the next open of the formerly locked
file upgrades it in full. A step that fails half-way (a log text that is no zlib stream) leaves the file at its
level, the step's work undone as a whole: the program runs each level's step in one transaction, where the
description lets a failing phase keep its work. The start-up script reads and writes the metadata through the script functions.

  schemaoracle.py HARLIX [--seed N] [--rows N] [--part upgrades|failures|all]
"""

import argparse
import datetime
import os
import random
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import zlib

sys.dont_write_bytecode = True  # no byte-code cache beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from harlixrun import harlix_env  # noqa: E402

# ---------------------------------------------------------------------------------------------------------------
# The DDL as the description writes it.

LEVEL0 = [
    'CREATE TABLE geocache (key INTEGER PRIMARY KEY, id TEXT, guid TEXT, x TEXT, y TEXT, name TEXT, author TEXT, '
    'cachetype TEXT, cachesize TEXT, difficulty TEXT, terrain TEXT, inventory INTEGER DEFAULT "0",cachestatus '
    'INTEGER DEFAULT "0",userstatus INTEGER DEFAULT "0",dthidden INTEGER DEFAULT "0",dtlast INTEGER DEFAULT "0",'
    'dtupdate INTEGER DEFAULT "0",comment TEXT, dtfoundtime INTEGER DEFAULT "0",dtfound INTEGER DEFAULT "0")',
    "CREATE INDEX ididx ON geocache (id)", "CREATE INDEX dtupidx ON geocache (dtupdate)",
    "CREATE INDEX dthiidx ON geocache (dthidden)",
    'CREATE TABLE geolist (key INTEGER PRIMARY KEY, id TEXT, shortdesc TEXT, shortdescflag INTEGER DEFAULT "0",'
    'longdesc TEXT, longdescflag INTEGER DEFAULT "0",hint TEXT)',
    "CREATE INDEX lididx ON geolist (id)",
    "CREATE TABLE geolog (key INTEGER PRIMARY KEY, id TEXT, dt TEXT,type TEXT, finder TEXT, logtext TEXT)",
    "CREATE INDEX logidx ON geolog (id)",
]
LEVEL1 = [
    "ALTER TABLE geocache ADD COLUMN country TEXT", "ALTER TABLE geocache ADD COLUMN state TEXT",
    "ALTER TABLE geocache ADD COLUMN gs_cacheid TEXT", "ALTER TABLE geocache ADD COLUMN gs_ownerid TEXT",
    "ALTER TABLE geolog ADD COLUMN gs_logid TEXT", "ALTER TABLE geolog ADD COLUMN gs_finderid TEXT",
    "CREATE INDEX logididx ON geolog (gs_logid)",
    'CREATE TABLE waypoint (key INTEGER PRIMARY KEY, id TEXT, guid TEXT, x TEXT, y TEXT, name TEXT, prefixid TEXT, '
    'lookup TEXT, wpttype TEXT, cmt TEXT, comment TEXT, flag INTEGER DEFAULT "0",dtupdate INTEGER DEFAULT "0")',
    "CREATE INDEX wptididx ON waypoint (id)", "CREATE INDEX wptdtupidx ON waypoint (dtupdate)",
    'CREATE TABLE geotag (key INTEGER PRIMARY KEY, id TEXT, flag INTEGER DEFAULT "0",ptrkat INTEGER DEFAULT "0",'
    'ptrvalue INTEGER DEFAULT "0")',
    "CREATE INDEX gtididx ON geotag (id)", "CREATE INDEX gtptrkatidx ON geotag (ptrkat)",
    "CREATE INDEX gtptrvalueidx ON geotag (ptrvalue)",
    'CREATE TABLE geotagcategory (key INTEGER PRIMARY KEY, value TEXT, flag INTEGER DEFAULT "0")',
    "CREATE INDEX gtcvalueidx ON geotagcategory (value)",
    'CREATE TABLE geotagvalue (key INTEGER PRIMARY KEY, value TEXT, flag INTEGER DEFAULT "0")',
    "CREATE INDEX gtvvalueidx ON geotagvalue (value)",
    "CREATE VIRTUAL TABLE coord_index USING rtree(key, minX, maxX, minY, maxY)",
]
LEVEL1PLUS = {"ctypeidx": "CREATE INDEX ctypeidx ON geocache (cachetype)",
              "csizeidx": "CREATE INDEX csizeidx ON geocache (cachesize)"}
LEVEL2_COLUMNS = [("geolog", "hash", "INTEGER DEFAULT 0"), ("geolist", "hash", "INTEGER DEFAULT 0"),
                  ("geolog", "dtupdate2", "REAL DEFAULT 0"), ("geolist", "dtupdate2", "REAL DEFAULT 0"),
                  ("geocache", "dtupdate2", "REAL DEFAULT 0"), ("waypoint", "dtupdate2", "REAL DEFAULT 0")]
WPT_RTREE = "CREATE VIRTUAL TABLE wpt_coord_index USING rtree(key, minX, maxX, minY, maxY)"
METADATA = "CREATE TABLE IF NOT EXISTS metadata (key INTEGER PRIMARY KEY, name TEXT, value TEXT, UNIQUE(name))"
APP_ID = 1845946112
TYPE_RENAMES = [("Lost and Found Event Cache", "Community Celebration Event"), ("Groundspeak HQ", "Geocaching HQ"),
                ("Groundspeak Lost and Found Celebration", "Geocaching HQ Celebration"),
                ("Groundspeak Block Party", "Geocaching HQ Block Party")]

# ---------------------------------------------------------------------------------------------------------------
# The routines the upgrade uses.


from murmur2 import murmur2  # noqa: E402




def re_geo_date(value):
    """ReGeoDate of an integer date yyyymmdd: days since 1899-12-30, 0 for 0 and for texts not 8 long. The
    generator makes no impossible 8-digit dates (those give the current moment)."""
    v = int(value or 0)
    s = str(v)
    if v == 0 or len(s) != 8:
        return 0.0
    d = datetime.date(int(s[0:4]), int(s[4:6]), int(s[6:8]))
    return float((d - datetime.date(1899, 12, 30)).days)


def strtofl(text):
    try:
        return float((text or b"").decode().strip())
    except ValueError:
        return 0.0


def trim(b):
    i, j = 0, len(b)
    while i < j and b[i] <= 0x20:
        i += 1
    while j > i and b[j - 1] <= 0x20:
        j -= 1
    return b[i:j]


def as_bytes(v):
    if v is None:
        return b""
    if isinstance(v, bytes):
        return v
    if isinstance(v, float):
        return repr(v).encode()
    return str(v).encode()


def unz(b):
    return zlib.decompress(b) if b else b""


# ---------------------------------------------------------------------------------------------------------------
# The model of CreateTable and UpgradeTable, on a Python sqlite3 connection with bytes for text.


def columns(con, table):
    return [r[1].decode() if isinstance(r[1], bytes) else r[1] for r in con.execute('PRAGMA table_info("%s")' % table)]


def meta_write(con, name, value):
    con.execute("INSERT OR REPLACE INTO metadata (name, value) VALUES (?, ?)", (name, value))


def moment_keys(con, prefix):
    for suffix in ("application", "dt", "datetime"):
        meta_write(con, prefix + suffix, "@moment")


def model_level1plus(con):
    made = False
    for name, ddl in LEVEL1PLUS.items():
        if not con.execute("PRAGMA index_info(%s)" % name).fetchall():
            con.execute(ddl)
            made = True
    if made:
        con.execute("PRAGMA auto_vacuum=0")
        con.execute("VACUUM")


def model_level2(con):
    for table, col, decl in LEVEL2_COLUMNS:
        if col not in columns(con, table):
            con.execute("ALTER TABLE %s ADD COLUMN %s %s" % (table, col, decl))
    if "key" not in columns(con, "wpt_coord_index"):
        con.execute(WPT_RTREE)
    con.execute(METADATA)
    meta_write(con, "create_application", "@moment")
    meta_write(con, "create_level", "3")
    meta_write(con, "create_dt", "@moment")
    meta_write(con, "create_datetime", "@moment")


def quoted(v):
    return "'" + trim(as_bytes(v)).decode("utf-8", "surrogateescape").replace("'", "''") + "'"


def model_to1(con):
    con.execute("BEGIN")
    for r in con.execute("SELECT id, x, y, name, comment, userstatus, dtupdate FROM geocache "
                         "WHERE (cachetype is null)").fetchall():
        name = trim(as_bytes(r[3])).decode("utf-8", "surrogateescape")
        wtype = "'Final Location'" if name.lower().startswith("final") else "'Reference Point'"
        sql = "INSERT INTO waypoint (id, x, y, name, wpttype, comment, flag, dtupdate) VALUES (%s)" % ", ".join(
            [quoted(r[0]), quoted(r[1]), quoted(r[2]), quoted(r[3]), wtype, quoted(r[4]), str(int(r[5] or 0)),
             quoted(r[6])])
        con.execute(sql.encode("utf-8", "surrogateescape").decode("utf-8", "replace"))
    con.execute("DELETE FROM geocache WHERE (cachetype is null)")
    con.execute("COMMIT")
    con.execute("BEGIN")
    for key, x, y in con.execute("SELECT key, x, y FROM geocache").fetchall():
        fx, fy = strtofl(as_bytes(x)), strtofl(as_bytes(y))
        con.execute("INSERT INTO coord_index VALUES(?, ?, ?, ?, ?)", (key, fx, fx + 0.00001, fy, fy + 0.00001))
    con.execute("COMMIT")
    con.execute("BEGIN")
    for key, sd, ld in con.execute("SELECT key, shortdesc, longdesc FROM geolist").fetchall():
        con.execute("UPDATE geolist SET shortdesc=CAST(? AS TEXT), longdesc=CAST(? AS TEXT) WHERE key=?",
                    (zlib.compress(trim(as_bytes(sd))), zlib.compress(trim(as_bytes(ld))), key))
    con.execute("COMMIT")
    con.execute("BEGIN")
    for key, lt in con.execute("SELECT key, logtext FROM geolog").fetchall():
        con.execute("UPDATE geolog SET logtext=CAST(? AS TEXT) WHERE key=?", (zlib.compress(trim(as_bytes(lt))), key))
    con.execute("COMMIT")
    con.execute("VACUUM")


def model_to2(con):
    if "dtupdate" in columns(con, "geolog"):
        for sql in ["DROP INDEX logidx", "DROP INDEX logididx", "ALTER TABLE geolog RENAME TO tmp",
                    "CREATE TABLE geolog (key INTEGER PRIMARY KEY, id TEXT, dt TEXT, type TEXT, finder TEXT, "
                    "logtext TEXT, gs_logid TEXT, gs_finderid TEXT, hash INTEGER DEFAULT 0, dtupdate2 REAL DEFAULT 0)",
                    "INSERT INTO geolog(key, id, dt, type, finder, logtext, gs_logid, gs_finderid, hash, dtupdate2) "
                    "SELECT key, id, dt, type, finder, logtext, gs_logid, gs_finderid, hash, dtupdate FROM tmp",
                    "DROP TABLE tmp", "CREATE INDEX logidx ON geolog (id)",
                    "CREATE INDEX logididx ON geolog (gs_logid)"]:
            con.execute(sql)
    if "dtupdate" in columns(con, "geolist"):
        for sql in ["DROP INDEX lididx", "ALTER TABLE geolist RENAME TO tmp",
                    'CREATE TABLE geolist (key INTEGER PRIMARY KEY, id TEXT, shortdesc TEXT, shortdescflag INTEGER '
                    'DEFAULT "0", longdesc TEXT, longdescflag INTEGER DEFAULT "0", hint TEXT, hash INTEGER DEFAULT 0, '
                    'dtupdate2 REAL DEFAULT 0)',
                    "INSERT INTO geolist(key, id, shortdesc, shortdescflag, longdesc, longdescflag, hint, hash, "
                    "dtupdate2) SELECT key, id, shortdesc, shortdescflag, longdesc, longdescflag, hint, hash, dtupdate "
                    "FROM tmp",
                    "DROP TABLE tmp", "CREATE INDEX lididx ON geolist (id)"]:
            con.execute(sql)
    for key, dt, typ, lt in con.execute("SELECT key, dt, type, logtext FROM geolog WHERE (hash=0)").fetchall():
        h = murmur2(as_bytes(dt) + as_bytes(typ) + unz(as_bytes(lt)))
        con.execute("UPDATE geolog SET hash=? WHERE key=?", (h, key))
    rows = con.execute("SELECT key, shortdesc, longdesc, hint FROM geolist WHERE (hash=0)").fetchall()
    for key, sd, ld, hint in rows:
        h = murmur2(unz(as_bytes(sd)) + unz(as_bytes(ld)) + trim(as_bytes(hint)))
        con.execute("UPDATE geolist SET hash=? WHERE key=?", (h, key))
    con.execute("DELETE FROM wpt_coord_index")
    for key, x, y in con.execute("SELECT key, x, y FROM waypoint").fetchall():
        fx, fy = strtofl(as_bytes(x)), strtofl(as_bytes(y))
        con.execute("INSERT INTO wpt_coord_index VALUES(?, ?, ?, ?, ?)", (key, fx, fx + 0.00001, fy, fy + 0.00001))
    for key, dtu in con.execute("SELECT key, dtupdate FROM geocache WHERE dtupdate2=0").fetchall():
        con.execute("UPDATE geocache SET dtupdate2=? WHERE key=?", (re_geo_date(dtu), key))
    con.execute("VACUUM")
    moment_keys(con, "upgrade_")


def model_to3(con):
    for old, new in TYPE_RENAMES:
        con.execute("UPDATE geocache SET cachetype=? WHERE cachetype=?", (new, old))
    moment_keys(con, "upgrade_")


def model_create(con):
    con.execute("PRAGMA auto_vacuum = 0")
    con.execute('PRAGMA encoding = "UTF-8"')
    con.execute("PRAGMA page_size = 4096")
    for sql in LEVEL0 + LEVEL1:
        con.execute(sql)
    model_level1plus(con)
    model_level2(con)
    con.execute("PRAGMA user_version=3")


def model_upgrade(con, path):
    """Returns the dump of the backup copy the upgrade makes, or None."""
    version = con.execute("PRAGMA user_version").fetchone()[0]
    assert version <= 3
    model_level1plus(con)
    bak = None
    if version < 3:
        bak = dump_con(con)
        if version <= 0:
            for sql in LEVEL1:
                con.execute(sql)
            model_to1(con)
        if version < 2:
            model_level2(con)
            model_to2(con)
        model_to3(con)
        con.execute("PRAGMA user_version=3")
    # The description knows no trigger and no index beyond its own; the record-hash table's index of codes of an
    # earlier version goes too (its index of hashes, an extra, takes its place).
    for (typ, name) in con.execute("SELECT type, name FROM sqlite_master WHERE type='trigger' OR name IN "
                                   "('cfilteridx', 'clistidx', 'cboxidx', 'wboxidx', 'importhashidx')").fetchall():
        con.execute("DROP %s \"%s\"" % ("TRIGGER" if typ in ("trigger", b"trigger") else "INDEX",
                                         name.decode() if isinstance(name, bytes) else name))
    con.execute("PRAGMA application_id=%d" % APP_ID)
    return bak


def expect_extras(d):
    d["extras"] = sorted(EXTRAS)
    return d


# ---------------------------------------------------------------------------------------------------------------
# Files of each older level, with random rows as that level stored them.

CACHE_TYPES = ["Traditional Cache", "Multi-cache", "Unknown Cache", "Lost and Found Event Cache", "Groundspeak HQ",
               "Groundspeak Lost and Found Celebration", "Groundspeak Block Party", "Groundspeak HQ ",
               "lost and found event cache", "Event Cache"]
COORDS = ["90", "-90", "90.00000", "-90.00000", "180", "-180", "179.99999", "-179.99999", "0", "0.00000", "-0.5",
          "50.08538", "14.42076", "-33.86785", "151.20732", "1e-5", "", "abc", " 12.5 ", "12.5x", "1,5"]
TEXTS = ["", " ", "plain", "  padded  ", "café ☕", "\t\r\nline\r\nbreaks\r\n", "<b>html</b>", "日本語", "x" * 500,
         "quote ' and \"", "😀"]
NAMES = ["Final", "final stage", "  FINAL location", "Finale", "Parking", "Stage 1", "", "Ref 'point'",
         "reference final", "FiNaL"]
DATES = [0, 20200101, 20240229, 19991231, 2020123, 20241130, 18991230, 99991231]


def rand_code(rnd):
    return "GC" + "".join(rnd.choice("0123456789ABCDEFGHJKMNPQRTVWXYZ") for _ in range(rnd.randint(1, 5)))


def rand_text(rnd):
    if rnd.random() < 0.7:
        return rnd.choice(TEXTS)
    return "".join(rnd.choice("ab é\n'") for _ in range(rnd.randint(0, 30)))


def maybe_null(rnd, v, p=0.1):
    return None if rnd.random() < p else v


def compressed(text):
    """A text as level 1 and later stored it: zlib bytes held as TEXT."""
    return zlib.compress(text.encode())


def fill(con, level, rnd, rows):
    codes = [rand_code(rnd) for _ in range(rows)]
    for i in range(rows):
        waypoint = level == 0 and rnd.random() < 0.3
        ctype = None if waypoint else rnd.choice(CACHE_TYPES)
        vals = [maybe_null(rnd, codes[i]), "{%08x}" % rnd.getrandbits(32), rnd.choice(COORDS), rnd.choice(COORDS),
                maybe_null(rnd, rnd.choice(NAMES) + (" " + rand_text(rnd) if rnd.random() < 0.3 else "")),
                "owner", ctype, rnd.choice(["Micro", "Small", "Other"]), "1.5", "2", rnd.choice([0, 1]),
                rnd.choice([0, 1, 2]), rnd.randint(0, 3), rnd.choice(DATES), rnd.choice(DATES), rnd.choice(DATES),
                maybe_null(rnd, rand_text(rnd), 0.3), rnd.choice([0, 1234, 2359]), rnd.choice(DATES)]
        con.execute("INSERT INTO geocache (id, guid, x, y, name, author, cachetype, cachesize, difficulty, terrain, "
                    "inventory, cachestatus, userstatus, dthidden, dtlast, dtupdate, comment, dtfoundtime, dtfound) "
                    "VALUES (%s)" % ",".join("?" * 19), vals)
        key = con.execute("SELECT last_insert_rowid()").fetchone()[0]
        if level >= 1:
            con.execute("UPDATE geocache SET country=?, state=?, gs_cacheid=?, gs_ownerid=? WHERE key=?",
                        ("Česko", "Praha", str(rnd.randint(1, 10 ** 7)), str(rnd.randint(1, 10 ** 7)), key))
            fx, fy = strtofl(vals[2].encode()), strtofl(vals[3].encode())
            con.execute("INSERT INTO coord_index VALUES (?,?,?,?,?)", (key, fx, fx + 0.00001, fy, fy + 0.00001))
        texts = [rand_text(rnd) for _ in range(3)]
        if level == 0:
            sd, ld = maybe_null(rnd, texts[0]), maybe_null(rnd, texts[1])
            con.execute("INSERT INTO geolist (id, shortdesc, shortdescflag, longdesc, longdescflag, hint) "
                        "VALUES (?,?,?,?,?,?)", (codes[i], sd, rnd.randint(0, 1), ld, rnd.randint(0, 1), texts[2]))
        else:
            con.execute("INSERT INTO geolist (id, shortdesc, shortdescflag, longdesc, longdescflag, hint) "
                        "VALUES (?,CAST(? AS TEXT),?,CAST(? AS TEXT),?,?)",
                        (codes[i], compressed(texts[0]), 1, compressed(texts[1]), 0, maybe_null(rnd, texts[2])))
        for _ in range(rnd.randint(0, 3)):
            log = (codes[i], maybe_null(rnd, str(rnd.choice(DATES))),
                   rnd.choice(["Found it", "Didn't find it", "Note"]), "finder", rand_text(rnd))
            if level == 0:
                con.execute("INSERT INTO geolog (id, dt, type, finder, logtext) VALUES (?,?,?,?,?)", log)
            else:
                con.execute("INSERT INTO geolog (id, dt, type, finder, logtext, gs_logid, gs_finderid) "
                            "VALUES (?,?,?,?,CAST(? AS TEXT),?,?)",
                            log[:4] + (compressed(log[4]), str(rnd.randint(1, 10 ** 9)), "77"))
        if level >= 1 and rnd.random() < 0.5:
            wx, wy = rnd.choice(COORDS), rnd.choice(COORDS)
            con.execute("INSERT INTO waypoint (id, x, y, name, prefixid, lookup, wpttype, comment, flag, dtupdate) "
                        "VALUES (?,?,?,?,?,?,?,?,?,?)", (codes[i], wx, wy, "Parking", "PK", "PK" + codes[i][2:],
                                                         "Parking Area", rand_text(rnd), rnd.randint(0, 1),
                                                         rnd.choice(DATES)))
            if level >= 2:
                fx, fy = strtofl(wx.encode()), strtofl(wy.encode())
                wkey = con.execute("SELECT last_insert_rowid()").fetchone()[0]
                con.execute("INSERT INTO wpt_coord_index VALUES (?,?,?,?,?)",
                            (wkey, fx, fx + 0.00001, fy, fy + 0.00001))
        if level >= 1 and rnd.random() < 0.3:
            con.execute("INSERT INTO geotag (id, ptrkat, ptrvalue) VALUES (?,1,?)", (codes[i], rnd.randint(1, 2)))
    if level >= 1:
        con.execute("INSERT INTO geotagcategory (value) VALUES ('Rating')")
        con.execute("INSERT INTO geotagvalue (value) VALUES ('good'), ('bad')")


def build_old(path, kind, rnd, rows):
    """kind: "0", "1", "1r" (level 1 with geolog and geolist holding hash and the earlier dtupdate), "2" (with
    what an earlier version added at every open: read indexes, the record-hash table and its triggers), "2n"
    (level 2 without the two indexes of level 1plus), "4" (a level above the program's)."""
    con = sqlite3.connect(path, isolation_level=None)
    con.execute("PRAGMA page_size = 4096")
    level = int(kind[0])
    for sql in LEVEL0 + (LEVEL1 if level >= 1 else []):
        con.execute(sql)
    if kind == "1r":
        for t in ("geolog", "geolist"):
            con.execute("ALTER TABLE %s ADD COLUMN hash INTEGER DEFAULT 0" % t)
            con.execute("ALTER TABLE %s ADD COLUMN dtupdate REAL DEFAULT 0" % t)
    if level >= 2:
        if kind != "2n":
            for sql in LEVEL1PLUS.values():
                con.execute(sql)
        for table, col, decl in LEVEL2_COLUMNS:
            con.execute("ALTER TABLE %s ADD COLUMN %s %s" % (table, col, decl))
        con.execute(WPT_RTREE)
        con.execute(METADATA)
        for name, value in [("create_application", "Harlix 0.0.9.1"), ("create_level", "3"),
                            ("create_dt", "45000.5"), ("create_datetime", "2023-03-15 12:00:00.000"),
                            ("MyFindsTS", "12345")]:
            con.execute("INSERT INTO metadata (name, value) VALUES (?, ?)", (name, value))
    con.execute("BEGIN")
    fill(con, level, rnd, rows)
    if kind == "1r":
        con.execute("UPDATE geolog SET hash = key * 7919, dtupdate = 45000.25 WHERE key % 3 = 0")
        con.execute("UPDATE geolist SET hash = key * 104729 WHERE key % 2 = 0")
        con.execute("UPDATE geolist SET dtupdate = 44000.75")
    if level >= 2:
        con.execute("UPDATE geolog SET hash = key + 1 WHERE key % 2 = 0")
        con.execute("UPDATE geocache SET dtupdate2 = 45123.5 WHERE key % 4 = 0")
    con.execute("COMMIT")
    if kind == "2":
        for sql in FORMER_EXTRAS:
            con.execute(sql)
    if level > 0:
        con.execute("PRAGMA user_version=%d" % level)
    con.close()


# What an earlier version added at every open and the program now drops (the record-hash table stays).
FORMER_EXTRAS = [
    "CREATE INDEX cfilteridx ON geocache (cachetype, cachesize, cachestatus, dtfound, id)",
    "CREATE INDEX clistidx ON geocache (dthidden, key, id, guid, x, y, name, author, cachetype, cachesize, "
    "difficulty, terrain, inventory, cachestatus, userstatus, dtlast, dtupdate, comment, dtfoundtime, dtfound, "
    "country, state, gs_cacheid, gs_ownerid, dtupdate2)",
    "CREATE INDEX cboxidx ON geocache (id, key, cachestatus, dtfound, cachetype)",
    "CREATE INDEX wboxidx ON waypoint (id, key, wpttype, x, y)",
    "CREATE TABLE importhash (hash INTEGER PRIMARY KEY, id TEXT, kind INTEGER, key INTEGER, ctx INTEGER, "
    "pqname INTEGER, family TEXT, prefix TEXT, logs INTEGER, listing INTEGER, day INTEGER)",
    "CREATE INDEX importhashidx ON importhash (id)",
    "CREATE TRIGGER importhash_geocache_d AFTER DELETE ON geocache BEGIN DELETE FROM importhash WHERE kind=0 "
    "AND id=old.id; END",
    "CREATE TRIGGER importhash_waypoint_i AFTER INSERT ON waypoint BEGIN DELETE FROM importhash WHERE "
    "id=new.id AND kind=1 AND ifnull(prefix,'')=ifnull(new.prefixid,''); END",
]


# ---------------------------------------------------------------------------------------------------------------
# Comparison


# What the program adds beyond the levels at every open, on its own account: the import's record hashes. The
# model expects them by name; what the program's writes forget of the hashes is held against a model
# (keeper_case).
EXTRAS = ["importhash", "importhashkey"]


def is_extra(name):
    return name in EXTRAS


def dump_con(con):
    con.text_factory = bytes
    d = {"pragma": {p: con.execute("PRAGMA %s" % p).fetchone()[0]
                    for p in ("user_version", "application_id", "page_size", "auto_vacuum", "encoding")}}
    master = [r for r in con.execute("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name")
              if not is_extra(r[1].decode())]
    d["master"] = master
    d["extras"] = sorted(r[0].decode() for r in con.execute("SELECT name FROM sqlite_master")
                         if is_extra(r[0].decode()))
    for typ, name, _, _ in master:
        name = name.decode()
        if typ == b"table":
            d["info " + name] = con.execute('PRAGMA table_info("%s")' % name).fetchall()
            d["indexes " + name] = sorted(r[1:] for r in con.execute('PRAGMA index_list("%s")' % name)
                                          if not is_extra(r[1].decode()))
            d["rows " + name] = con.execute('SELECT rowid, * FROM "%s" ORDER BY rowid' % name).fetchall()
        elif typ == b"index":
            d["index " + name] = con.execute('PRAGMA index_info("%s")' % name).fetchall()
    return d


def dump(path):
    con = sqlite3.connect(path)
    try:
        return dump_con(con)
    finally:
        con.close()


MOMENT_DT = re.compile(rb"^\d+(\.\d+)?$")
MOMENT_DATETIME = re.compile(rb"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}$")
MOMENT_APP = re.compile(rb"^Harlix \d+\.\d+\.\d+\.\d+$")


def check_moments(got_rows, want_rows, started, ended):
    """The metadata rows: names, keys and fixed values as the model has them; "@moment" values in their forms,
    the date-time number within the run (local time, a minute's slack) and the same moment as its text."""
    problems = []
    names = [(r[0], r[2]) for r in got_rows], [(r[0], r[2]) for r in want_rows]
    if names[0] != names[1]:
        return ["metadata rows and names: program %r, model %r" % names]
    values = {r[2]: r[3] for r in got_rows}
    for g, w in zip(got_rows, want_rows):
        name, value = g[2].decode(), g[3]
        if w[3] != b"@moment":
            if value != w[3]:
                problems.append("metadata %s: program %r, model %r" % (name, value, w[3]))
        elif name.endswith("_application"):
            if not MOMENT_APP.match(value or b""):
                problems.append("metadata %s: %r is no program version" % (name, value))
        elif name.endswith("_dt"):
            if not MOMENT_DT.match(value or b"") or not started - 1 / 1440 <= float(value) <= ended + 1 / 1440:
                problems.append("metadata %s: %r is not the moment of the run (%f..%f)" % (name, value, started, ended))
            text = values.get(name.encode()[:-2] + b"datetime") or b""
            if MOMENT_DATETIME.match(text):
                t = datetime.datetime.strptime(text.decode(), "%Y-%m-%d %H:%M:%S.%f")
                if abs(to_tdatetime(t) - float(value)) > 0.002 / 86400:
                    problems.append("metadata %s %r and its text %r differ" % (name, value, text))
        elif not MOMENT_DATETIME.match(value or b""):
            problems.append("metadata %s: %r is not yyyy-mm-dd hh:nn:ss.zzz" % (name, value))
    return problems


def to_tdatetime(t):
    return (t - datetime.datetime(1899, 12, 30)).total_seconds() / 86400


def compare(label, got, want, started, ended):
    problems = []
    for k in sorted(set(got) | set(want)):
        g, w = got.get(k), want.get(k)
        if k == "rows metadata" and g is not None and w is not None:
            problems += check_moments(g, w, started, ended)
        elif g != w:
            if isinstance(g, list) and isinstance(w, list):
                for i in range(max(len(g), len(w))):
                    gi = g[i] if i < len(g) else None
                    wi = w[i] if i < len(w) else None
                    if gi != wi:
                        problems.append("%s [%d]\n    program %r\n    model   %r" % (k, i, gi, wi))
                        if len(problems) > 40:
                            break
            else:
                problems.append("%s\n    program %r\n    model   %r" % (k, g, w))
    return ["%s: %s" % (label, p) for p in problems]


# ---------------------------------------------------------------------------------------------------------------
# Runs of the real program

SCRIPT = r"""program schemaoracle;
function StartupRun: Boolean;
begin
  Result := True;
end;
begin
end.
"""


# The script functions over the metadata table, on the file just opened: a key read, a missing one, and a
# value outside ASCII written back.
SCRIPT_META = r"""program schemaoracle;
function StartupRun: Boolean;
begin
  MetadataWrite('oracle', MetadataRead('create_level') + '|' + MetadataRead('no such key') + '|välue ☕');
  Result := True;
end;
begin
end.
"""
META_ROW = ("oracle", "3||välue ☕".encode())


class Run:
    def __init__(self, harlix, script=SCRIPT):
        self.harlix = harlix
        self.tmp = tempfile.mkdtemp(prefix="schemaoracle")
        self.data = os.path.join(self.tmp, "data")
        os.makedirs(self.data)
        self.db = os.path.join(self.data, "harlix.db3")
        self.script = os.path.join(self.tmp, "schemaoracle.pas")
        with open(self.script, "w", encoding="utf-8") as f:
            f.write(script)

    def run(self, timeout=120, as_nobody=False):
        self.started = to_tdatetime(datetime.datetime.now())
        user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if as_nobody else []
        p = subprocess.run(user + [self.harlix, "-d=" + self.data + "/", "-s=" + self.script],
                           env=harlix_env(os.path.join(self.tmp, "home")), capture_output=True, text=True,
                           timeout=timeout)
        self.ended = to_tdatetime(datetime.datetime.now())
        return p.returncode, p.stdout + p.stderr

    def close(self):
        shutil.rmtree(self.tmp)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def upgrade_case(harlix, seed, kind, rows):
    rnd = random.Random("%d-%s" % (seed, kind))
    r = Run(harlix, SCRIPT_META)
    try:
        build_old(r.db, kind, rnd, rows)
        model_path = os.path.join(r.tmp, "model.db3")
        shutil.copy(r.db, model_path)
        con = sqlite3.connect(model_path, isolation_level=None)
        con.text_factory = bytes
        bak = model_upgrade(con, model_path)
        meta_write(con, *META_ROW)
        want = expect_extras(dump_con(con))
        con.close()
        code, out = r.run()
        label = "seed %d level %s" % (seed, kind)
        if code != 0:
            return ["%s: exit code %d\n%s" % (label, code, out)]
        problems = compare(label, dump(r.db), want, r.started, r.ended)
        has_bak = os.path.exists(r.db + ".bak")
        if bak is None and has_bak:
            problems.append("%s: a .db3.bak copy was made for a current file" % label)
        elif bak is not None and not has_bak:
            problems.append("%s: no .db3.bak copy" % label)
        elif bak is not None:
            problems += compare(label + " backup", dump(r.db + ".bak"), bak, r.started, r.ended)
        return problems
    finally:
        r.close()


def new_case(harlix):
    r = Run(harlix, SCRIPT_META)
    try:
        con = sqlite3.connect(":memory:", isolation_level=None)
        model_create(con)
        model_upgrade(con, None)
        meta_write(con, *META_ROW)
        want = expect_extras(dump_con(con))
        code, out = r.run()
        if code != 0:
            return ["new file: exit code %d\n%s" % (code, out)]
        first = dump(r.db)
        problems = compare("new file", first, want, r.started, r.ended)
        if os.path.exists(r.db + ".bak"):
            problems.append("new file: a .db3.bak copy was made")
        # Opened again at level 3: nothing changes but the script's own metadata write, and no copy is made.
        code, out = r.run()
        if code != 0:
            return problems + ["new file reopened: exit code %d\n%s" % (code, out)]
        # the replaced row takes the next key
        meta = [m for m in first["rows metadata"] if m[2] != b"oracle"]
        top = max(m[0] for m in first["rows metadata"]) + 1
        first["rows metadata"] = meta + [(top, top, b"oracle", META_ROW[1])]
        problems += compare("new file reopened", dump(r.db), first, r.started, r.ended)
        if os.path.exists(r.db + ".bak"):
            problems.append("new file reopened: a .db3.bak copy was made")
        return problems
    finally:
        r.close()


def failure_cases(harlix, seed):
    problems = []
    # A level above the program's.
    r = Run(harlix)
    try:
        build_old(r.db, "2", random.Random(seed), 5)
        con = sqlite3.connect(r.db)
        con.execute("PRAGMA user_version=4")
        con.close()
        before = read_bytes(r.db)
        code, out = r.run()
        if code != 2 or "Used database require higher Harlix version!" not in out:
            problems.append("level 4: exit code %d, not 2 with the error shown\n%s" % (code, out))
        if read_bytes(r.db) != before or os.path.exists(r.db + ".bak"):
            problems.append("level 4: the file was changed or copied")
    finally:
        r.close()
    # A file another connection holds locked: nothing changes and the run says why; the next open upgrades it.
    r = Run(harlix)
    try:
        build_old(r.db, "1", random.Random(seed), 8)
        model_path = os.path.join(r.tmp, "model.db3")
        shutil.copy(r.db, model_path)
        con = sqlite3.connect(model_path, isolation_level=None)
        con.text_factory = bytes
        model_upgrade(con, model_path)
        want = expect_extras(dump_con(con))
        con.close()
        before = read_bytes(r.db)
        holder = sqlite3.connect(r.db, isolation_level=None)
        holder.execute("BEGIN EXCLUSIVE")
        code, out = r.run(timeout=150)
        holder.execute("ROLLBACK")
        holder.close()
        if read_bytes(r.db) != before:
            problems.append("locked file: the file changed")
        if "database is locked" not in out:
            problems.append("locked file: the run did not say the database was locked (exit %d)\n%s" % (code, out))
        code, out = r.run()
        if code != 0:
            problems.append("locked file, next open: exit code %d\n%s" % (code, out))
        else:
            problems += compare("locked file, next open", dump(r.db), want, r.started, r.ended)
    finally:
        r.close()
    # A file the program may only read (run as another user, since root writes any file): it stays as it was
    # and the run says why.
    if hasattr(os, "geteuid") and os.geteuid() == 0 and shutil.which("setpriv"):
        r = Run(harlix)
        try:
            build_old(r.db, "1", random.Random(seed), 8)
            before = read_bytes(r.db)
            os.makedirs(os.path.join(r.tmp, "home"))  # the run's settings, the other user's to write
            for root, dirs, files in os.walk(r.tmp):
                for n in dirs + files:
                    os.chown(os.path.join(root, n), 65534, 65534)
            os.chown(r.tmp, 65534, 65534)
            os.chown(r.db, 0, 0)
            os.chmod(r.db, 0o644)
            code, out = r.run(as_nobody=True)
            if read_bytes(r.db) != before:
                problems.append("read-only file: the file changed")
            if "readonly database" not in out:
                problems.append("read-only file: the run did not say the file cannot be written (exit %d)\n%s"
                                % (code, out))
        finally:
            r.close()
    # A log text that is no zlib stream stops the upgrade from level 1 inside its step: the step's work goes
    # back as a whole, the file stays at level 1 with only the indexes checked before the step, and the run
    # tells the compression error.
    r = Run(harlix)
    try:
        build_old(r.db, "1", random.Random(seed), 8)
        con = sqlite3.connect(r.db, isolation_level=None)
        con.execute("UPDATE geolog SET logtext='not compressed' WHERE key=(SELECT max(key) FROM geolog)")
        con.close()
        model_path = os.path.join(r.tmp, "model.db3")
        shutil.copy(r.db, model_path)
        con = sqlite3.connect(model_path, isolation_level=None)
        model_level1plus(con)
        want = dump_con(con)
        want["extras"] = []
        con.close()
        code, out = r.run()
        if "incorrect header check" not in out:
            problems.append("bad log text: the run did not tell the compression error (exit %d)\n%s" % (code, out))
        problems += compare("bad log text", dump(r.db), want, r.started, r.ended)
    finally:
        r.close()
    # A damaged file: its bytes stay and the run says it is no database.
    r = Run(harlix)
    try:
        rnd = random.Random(seed)
        damaged = b"SQLite format 3\x00" + bytes(rnd.getrandbits(8) for _ in range(8192))
        with open(r.db, "wb") as f:
            f.write(damaged)
        code, out = r.run()
        if read_bytes(r.db) != damaged:
            problems.append("damaged file: the file changed")
        if "not a database" not in out:
            problems.append("damaged file: the run did not say what is wrong (exit %d)\n%s" % (code, out))
    finally:
        r.close()
    return problems


def keeper_forgets(hashes, table, op, old, new):
    """The import-hash rows one row's change drops: a cache's own record (kind 0) when a row of its cache,
    listing, logs or tags is added, removed or changed in any value (the cache's and a waypoint's update time
    dtupdate2 aside); a waypoint's (kind 1) when a waypoint of its cache and prefix is; every cache's record
    when a tag category's or value's text changes or the entry goes. hashes: (hash, id, kind, prefix) rows."""
    if table in ("geotagcategory", "geotagvalue"):
        if op == "delete" or (op == "update" and not same(old["value"], new["value"])):
            return {h for (h, _i, kind, _p) in hashes if kind == 0}
        return set()
    if op == "update":
        skip = {"dtupdate2"} if table in ("geocache", "waypoint") else set()
        if all(same(old[c], new[c]) for c in old if c not in skip):
            return set()
    drop = set()
    for r in (old, new):
        if r is None or r["id"] is None:
            continue
        for (h, code, kind, prefix) in hashes:
            if table == "waypoint":
                if kind == 1 and code == r["id"] and (prefix or "") == (r["prefixid"] or ""):
                    drop.add(h)
            elif kind == 0 and code == r["id"]:
                drop.add(h)
    return drop


def same(a, b):
    """Equal as SQLite stores them: storage class and value."""
    return type(a) is type(b) and a == b


KEEPER_TABLES = {"geocache": ["id", "name", "x", "dtupdate", "dtupdate2"], "geolist": ["id", "hint", "hash"],
                 "geolog": ["id", "finder"], "geotag": ["id", "ptrkat"],
                 "waypoint": ["id", "prefixid", "name", "dtupdate2"], "geotagcategory": ["value", "flag"],
                 "geotagvalue": ["value", "flag"]}


def sql_literal(v):
    if v is None:
        return "NULL"
    if isinstance(v, (int, float)):
        return repr(v)
    return "'" + v.replace("'", "''") + "'"


def pascal_string(text):
    return "'" + text.replace("'", "''") + "'"


def keeper_case(harlix, seed, steps=120):
    """An upgraded file's import hashes under random inserts, updates and deletes of every table a record
    writes, run by a start-up script through the program's own connection, against the model: after each
    step, the hash rows left. The model runs the same statements on a copy of the file to know each row
    before and after its change."""
    r = Run(harlix)
    try:
        build_old(r.db, "1", random.Random(seed), 12)
        code, out = r.run()
        if code != 0:
            return ["keeper: exit code %d\n%s" % (code, out)]
        model_path = os.path.join(r.tmp, "model.db3")
        shutil.copy(r.db, model_path)
        con = sqlite3.connect(model_path, isolation_level=None)
        con.row_factory = sqlite3.Row
        con.text_factory = lambda b: b.decode("utf-8", "surrogateescape")
        con.execute("PRAGMA synchronous=OFF")
        rnd = random.Random(seed)
        codes = [c for (c,) in con.execute("SELECT DISTINCT id FROM geocache WHERE id IS NOT NULL")] + ["GCNONE"]
        prefixes = [None, "", "PK", "01"]
        statements, expected = [], []
        for _ in range(steps):
            hashes = [(h, rnd.choice(codes), rnd.randint(0, 1), rnd.choice(prefixes)) for h in range(1, 40)]
            statements.append("DELETE FROM importhash")
            statements.append("INSERT INTO importhash (hash, id, kind, prefix) VALUES " +
                              ",".join("(%d,%s,%d,%s)" % (h, sql_literal(c), k, sql_literal(p))
                                       for (h, c, k, p) in hashes))
            table = rnd.choice(list(KEEPER_TABLES))
            keys = [k for (k,) in con.execute("SELECT key FROM %s" % table)]
            op = rnd.choice(["insert", "update", "delete"]) if keys else "insert"
            old = new = None
            key = rnd.choice(keys) if keys else None
            if op != "insert":
                old = dict(con.execute("SELECT * FROM %s WHERE key=?" % table, (key,)).fetchone())
            col = rnd.choice(KEEPER_TABLES[table])
            if col == "id":
                value = rnd.choice(codes)
            elif col == "prefixid":
                value = rnd.choice(prefixes)
            elif col in ("ptrkat", "flag", "hash", "dtupdate2"):
                value = rnd.choice([1, 2])
            else:
                value = "v%d" % rnd.randint(0, 3)
            if op == "insert":
                cols = {"id": rnd.choice(codes)} if "id" in KEEPER_TABLES[table] else {"value": "new"}
                if table == "waypoint":
                    cols["prefixid"] = rnd.choice(prefixes)
                sql = "INSERT INTO %s (%s) VALUES (%s)" % (table, ",".join(cols),
                                                           ",".join(sql_literal(v) for v in cols.values()))
                key = con.execute(sql).lastrowid
            elif op == "update":
                sql = "UPDATE %s SET %s=%s WHERE key=%d" % (table, col, sql_literal(value), key)
                con.execute(sql)
            else:
                sql = "DELETE FROM %s WHERE key=%d" % (table, key)
                con.execute(sql)
            statements.append(sql)
            statements.append(None)  # the hashes left are read here
            if op != "delete":
                new = dict(con.execute("SELECT * FROM %s WHERE key=?" % table, (key,)).fetchone())
            drop = keeper_forgets(hashes, table, op, old, new)
            expected.append(("%s %s key %s column %s (old %r, new %r)" % (op, table, key, col, old, new),
                             ",".join(str(h) for (h, *_rest) in hashes if h not in drop)))
        con.close()
        result = os.path.join(r.tmp, "left.txt")
        left_sql = "SELECT ifnull(group_concat(hash), '') FROM (SELECT hash FROM importhash ORDER BY hash)"
        body = ["  Left := '';"]
        for sql in statements:
            if sql is None:
                body.append("  Left := Left + Harlix_DB.GetTableString(%s) + #10;" % pascal_string(left_sql))
            else:
                body.append("  Harlix_DB.ExecSQL(%s);" % pascal_string(sql))
        body.append("  StringToFile(Left, %s);" % pascal_string(result))
        script = ("program keeper;\nfunction StartupRun: Boolean;\nvar Left: string;\nbegin\n" + "\n".join(body) +
                  "\n  Result := True;\nend;\nbegin\nend.\n")
        with open(r.script, "w", encoding="utf-8") as f:
            f.write(script)
        code, out = r.run()
        if code != 0:
            return ["keeper: exit code %d\n%s" % (code, out)]
        with open(result, encoding="utf-8") as f:
            left = f.read().split("\n")
        problems = []
        for i, (what, want) in enumerate(expected):
            got = left[i] if i < len(left) else "<missing>"
            if got != want:
                problems.append("keeper: %s: hash rows left %s, model %s" % (what, got, want))
        return problems
    finally:
        r.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("harlix")
    ap.add_argument("--seed", type=int, action="append")
    ap.add_argument("--rows", type=int, default=40)
    ap.add_argument("--part", choices=["upgrades", "failures", "all"], default="all")
    args = ap.parse_args()
    seeds = args.seed or [1]
    problems, runs = [], 0
    if args.part != "failures":
        for seed in seeds:
            for kind in ("0", "1", "1r", "2", "2n"):
                problems += upgrade_case(args.harlix, seed, kind, args.rows)
                runs += 1
        problems += new_case(args.harlix)
        problems += keeper_case(args.harlix, seeds[0])
        runs += 2
    if args.part != "upgrades":
        problems += failure_cases(args.harlix, seeds[0])
        runs += 5
    for p in problems:
        print(p)
    print("%d differences in %d runs" % (len(problems), runs))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""An independent model of what the cache database holds after the tag, waypoint and log routines run, held
against the database file the real program wrote (read with Python's sqlite3).

A random sequence of operations is sent to a start-up script of the real program: tags of caches added, replaced,
replaced by lists, deleted and cleared (categories and values that differ only in letter case, empty names,
caches that are not stored), the tag dictionary read, renamed and pruned; waypoints added, edited, commented,
removed and looked up by code; logs added, updated, checked for changes by hash and pruned by the pruning rules.
The model follows each operation as the description gives it and keeps the rows every table must hold (keys
included: SQLite gives a new row the largest key plus one). After the run every row of geotag, geotagcategory,
geotagvalue, waypoint, wpt_coord_index and geolog, and the found and last-found dates of the caches, are compared
with the model, and so is every answer the script wrote.

A second part imports a generated pocket query with pruning off and with a few of the settings' pruning rules,
then imports it again with some log texts and types changed, and holds the logs that survive (and the found date
completed from the user's own finds) against the model of the pruning applied to the logs of the unpruned import;
the imported waypoints' codes and index rows and the tag naming the file are checked on the way.

Points the description leaves open and the model takes from the program: among several assignments of one
category the replace keeps the one with the lowest key; the waypoints' index rows of a cache's bulk waypoint
removal are not compared (either is allowed); a time joined by a dot to more digits is part of a date (the
description's own example of a log time). Where the program departs from the description on purpose the
model follows the program, each marked at its place: renaming a category onto an existing name merges the two,
a value listed twice for a cache's list of values is assigned once, and a new waypoint gets its index row also
at 0/0. Scripts hand texts over as their own strings, so the dictionary routines for the stored form and their
"Uni" twins answer alike, and letter case is told apart by ASCII letters only, as in the stored UTF-8 form.

  geodataoracle.py HARLIX [--seeds 1-3] [--ops N] [--import-seeds 1] [--keep DIR]
"""

import argparse
import os
import random
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import zlib
from datetime import date, datetime, timedelta

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "support"))
from harlixrun import harlix_env  # noqa: E402

GEN_PQ = os.path.join(HERE, "..", "..", "..", "support", "gen_pq.py")
OWNER = " Me , Second Me"          # the settings' owner names: entries are trimmed
EPOCH = date(1899, 12, 30)

# ---------------------------------------------------------------------------------------------------------------
# Helpers of the description


from murmur2 import murmur2  # noqa: E402




ASCII_LOWER = {c: c + 32 for c in range(ord("A"), ord("Z") + 1)}


def alower(s):
    """Letter case as the stored UTF-8 texts are compared without regard to it: ASCII letters only."""
    return s.translate(ASCII_LOWER)


CTRL = "".join(chr(i) for i in range(33))


def trim(s):
    return s.strip(CTRL)


def name_inside(name, lst):
    name = name.strip().lower()
    lst = lst.strip().lower()
    if not name or not lst:
        return False
    return any(name == e.strip() for e in lst.split(","))


def some_name_inside(text, lst):
    """The cache's author against the owner names: some entry occurs in it as a whole word (not joined to an ASCII
    letter or digit on either side)."""
    text = alower(trim(text))
    for name in alower(trim(lst)).split(","):
        name = trim(name)
        if not name:
            continue
        if text == name:
            return True
        at = text.find(name)
        while at >= 0:
            before = text[at - 1] if at else ""
            after = text[at + len(name):at + len(name) + 1]
            if not (before.isascii() and before.isalnum()) and not (after.isascii() and after.isalnum()):
                return True
            at = text.find(name, at + 1)
    return False


LOGTIME = re.compile(r"(?im)(\b|\.)((([0]?[1-9]|1[0-2])(:|\.)[0-5][0-9]((:|\.)[0-5][0-9])?( )?(AM|PM))|"
                     r"(([0]?[0-9]|1[0-9]|2[0-3])(:|\.)[0-5][0-9]((:|\.)[0-5][0-9])?))(\b|\.)")


def log_time(text):
    """The first time of day in a log text as hhmm (0 when none)."""
    for mt in LOGTIME.finditer(text):
        s = mt.group(0)
        if s.startswith(".") or s.endswith("."):
            continue
        # "14.05.2023" holds no time: the description's own example reads a date's match as ending in its dot,
        # which a time joined by a dot to more digits on either side is.
        if re.match(r"\.\d", text[mt.end():]) or re.search(r"\d\.$", text[:mt.start()]):
            continue
        s = s.strip()
        ampm = s[-2:].upper() if s[-2:].upper() in ("AM", "PM") else ""
        parts = re.split(r"[:.]", s[:-2].strip() if ampm else s)
        hour, minute = int(parts[0]), int(parts[1])
        if ampm == "PM" and 1 <= hour <= 11:
            hour += 12
        if ampm == "AM" and hour == 12:
            hour = 0
        return hour * 100 + minute
    return 0


def nocase_key(s):
    return alower(s).encode("utf-8")


def is_found_type(t):
    return t.lower() in ("found it", "attended", "webcam photo taken")


def ymd_of(day):
    """yyyymmdd of a whole-day number (days since 1899-12-30)."""
    d = EPOCH + timedelta(days=day)
    return d.year * 10000 + d.month * 100 + d.day


def day_of_ymd(v):
    return (date(v // 10000, v // 100 % 100, v % 100) - EPOCH).days


def ymd_of_dt(t):
    return ymd_of(int(t // 1)) if t else 0


# ---------------------------------------------------------------------------------------------------------------
# The model of the stored rows


class Model:
    def __init__(self):
        self.caches = {}      # code -> dict(key, name, author, ownerid, dtfound, dtfoundtime, dtlast)
        self.cats = {}        # key -> name
        self.vals = {}        # key -> text
        self.tags = {}        # key -> [code, ckey, vkey, op]
        self.wpts = {}        # key -> dict of columns, plus "upd" (op of the last update time or None)
        self.index = {}       # key -> (lat, lon)
        self.loose = set()    # waypoint index rows that may or may not be left (bulk removal)
        self.logs = {}        # key -> dict of columns, plus "op" (op of the last write)

    @staticmethod
    def new_key(table):
        return max(table, default=0) + 1

    # tags ------------------------------------------------------------------------------------------------------
    def first_key(self, table, text):
        keys = [k for k, v in table.items() if v == text]
        return min(keys) if keys else 0

    def key_or_new(self, table, text):
        k = self.first_key(table, text)
        if k:
            return k, True
        k = self.new_key(table)
        table[k] = text
        return k, False

    def tag_rows(self, code, cat=None):
        return sorted(k for k, t in self.tags.items()
                      if t[0] == code and (cat is None or self.cats[t[1]] == cat))

    def tag_add(self, code, cat, val, op):
        ck, had_c = self.key_or_new(self.cats, cat)
        vk, had_v = self.key_or_new(self.vals, val)
        if had_c and had_v and any(t[0] == code and t[1] == ck and t[2] == vk for t in self.tags.values()):
            return
        self.tags[self.new_key(self.tags)] = [code, ck, vk, op]

    def tag_replace(self, code, cat, val, op):
        rows = self.tag_rows(code, cat)
        if not rows:
            self.tag_add(code, cat, val, op)
            return
        first = self.tags[rows[0]]
        vk, _ = self.key_or_new(self.vals, val)
        if vk != first[2]:
            first[2] = vk
            first[3] = op
        for k in rows[1:]:
            del self.tags[k]

    def tag_replace_list(self, code, cat, items, op):
        ck, had = self.key_or_new(self.cats, cat)
        scratch = []
        if had:
            scratch = [(self.vals[self.tags[k][2]], k) for k in sorted(self.tags)
                       if self.tags[k][0] == code and self.tags[k][1] == ck]
        low = [alower(i) for i in items]
        for entry in list(reversed(scratch)):
            if alower(entry[0]) not in low:
                del self.tags[entry[1]]
                scratch.remove(entry)
        for item in items:
            if alower(item) not in [alower(e[0]) for e in scratch]:
                vk, _ = self.key_or_new(self.vals, item)
                k = self.new_key(self.tags)
                self.tags[k] = [code, ck, vk, op]
                # A value listed twice is assigned once (the program's choice; by the description each listing
                # of it is assigned).
                scratch.append((item, k))

    def tag_del(self, code, cat, val):
        for k in self.tag_rows(code, cat):
            if self.vals[self.tags[k][2]] == val:
                del self.tags[k]

    def tag_clear(self, code, cat):
        for k in self.tag_rows(code, cat):
            del self.tags[k]

    def del_orphans(self):
        used_c = {t[1] for t in self.tags.values()}
        used_v = {t[2] for t in self.tags.values()}
        self.cats = {k: v for k, v in self.cats.items() if k in used_c}
        self.vals = {k: v for k, v in self.vals.items() if k in used_v}

    def del_cat_key(self, key):
        if key > 0:
            self.tags = {k: t for k, t in self.tags.items() if t[1] != key}

    def rename(self, keys, new):
        """Renaming merges into a category of the new name where one exists (the program's choice; the
        description leaves two categories of one name): the assignments move over, one a cache holds in both is
        kept once (the lower key), and the emptied category goes."""
        if not keys:
            return
        target = self.first_key(self.cats, new)
        if target:
            keys = [k for k in keys if k != target]
        else:
            target = keys.pop(0)
            self.cats[target] = new
        for src in keys:
            for t in self.tags.values():
                if t[1] == src:
                    t[1] = target
            seen = set()
            for k in sorted(self.tags):
                t = self.tags[k]
                if t[1] == target:
                    if (t[0], t[2]) in seen:
                        del self.tags[k]
                    seen.add((t[0], t[2]))
            del self.cats[src]

    def cache_cats(self, code):
        return [self.cats[self.tags[k][1]] for k in self.tag_rows(code)]

    def cache_vals(self, code, cat):
        return [self.vals[self.tags[k][2]] for k in self.tag_rows(code) if self.cats[self.tags[k][1]] == cat]

    def dict_vals(self, cat):
        return sorted({self.vals[t[2]] for t in self.tags.values() if self.cats[t[1]] == cat})

    # waypoints -------------------------------------------------------------------------------------------------
    def wpt_by_code(self, parent, code, name=None):
        family = parent[:2] if len(parent) >= 2 else "GC"
        if len(code) <= 2:
            return 0
        cc, pr = family + code[2:], code[:2]
        for k in sorted(self.wpts):
            w = self.wpts[k]
            if w["id"] == cc and w["prefixid"] == pr:
                return k
        if name is None:
            return 0
        for k in sorted(self.wpts):
            w = self.wpts[k]
            if w["id"] == cc and w["prefixid"] in ("", None) and w["name"] == name:
                return k
        return 0

    # logs ------------------------------------------------------------------------------------------------------
    def cache_logs(self, code):
        """The cache's logs as the cache loads them: newest first, then the service log id descending."""
        ks = [k for k, lg in self.logs.items() if lg["id"] == code]
        ks.sort(key=lambda k: k)
        ks.sort(key=lambda k: (self.logs[k]["dt"], self.logs[k]["gs_logid"]), reverse=True)
        return ks

    def log_saved(self, lg, op):
        lg["hash"] = murmur2((lg["dt"] + lg["type"] + lg["text"]).encode("utf-8"))
        lg["op"] = op
        if is_found_type(lg["type"]):
            c = self.caches.get(lg["id"])
            fd = int(lg["dt"]) if lg["dt"].isdigit() else 0
            if c is not None and c["dtlast"] < fd:
                c["dtlast"] = fd


def set_text(lg, text):
    if text != lg["text"] and not (text[:20] == "Content unavailable." and lg["text"] != ""):
        lg["text"] = text
        return True
    return False


def set_finder(lg, finder):
    if finder != lg["finder"] and not (finder.startswith("opted-") and lg["finder"] != ""):
        lg["finder"] = finder
        return True
    return False


def refine(logs, order, cache, count, own, imp, users, owner=OWNER):
    """The pruning: returns (deleted log keys, new dtfound, new dtfoundtime) for logs (key -> columns) taken in
    order, the cache being a dict with author, ownerid, dtfound, dtfoundtime."""
    if count < 0:
        count = 2147483647
    found, ftime = cache["dtfound"], cache["dtfoundtime"]
    is_owner = some_name_inside(cache["author"], owner)
    seen = [False, False, False]
    marks = None
    deleted = []
    for n, k in enumerate(order):
        lg = logs[k]
        if n > 0 and marks is not None:
            seen = [a or b for a, b in zip(seen, marks)]
        mine = name_inside(lg["finder"], owner)
        if not mine and lg["gs_finderid"] == cache["ownerid"]:
            continue
        if not mine and users and name_inside(lg["finder"], users):
            continue
        typ = lg["type"].lower()
        logday = int(lg["dt"]) if lg["dt"].isdigit() else 0
        if typ in ("found it", "attended", "webcam photo taken") and mine and found <= logday:
            t = log_time(lg["text"])
            if found == 0:
                found, ftime = logday, t
            elif found == logday and ftime == 0 and t != 0:
                found, ftime = logday, t
        if is_owner:
            continue
        marks = ["able" in typ, "coord" in typ, "main" in typ]
        if count > 0:
            count -= 1
            continue
        if own and mine:
            continue
        if not imp:
            deleted.append(k)
            continue
        if (marks[0] and not seen[0]) or (marks[1] and not seen[1]) or (marks[2] and not seen[2]) \
                or "publish" in typ:
            continue
        deleted.append(k)
    return deleted, found, ftime


# ---------------------------------------------------------------------------------------------------------------
# The start-up script: one operation a line, fields separated by tabs; one answer a line: the time before the
# operation, the time after it and the operation's result.

SCRIPT = r"""program geodataoracle;
function Field(var s: string): string;
var n: Integer;
begin
  n := Pos(#9, s);
  if n = 0 then
  begin
    Result := s;
    s := '';
  end
  else
  begin
    Result := Copy(s, 1, n - 1);
    s := Copy(s, n + 1, Length(s));
  end;
end;
function T(d: TDateTime): string;
begin
  Result := FloatToStrF(d, ffExponent, 18, 0);
end;
function B(v: Boolean): string;
begin
  if v then Result := 'T' else Result := 'F';
end;
function ListText(l: TStrings): string;
var i: Integer;
begin
  Result := '';
  for i := 0 to l.Count - 1 do
  begin
    if i > 0 then Result := Result + '|';
    Result := Result + l[i];
  end;
end;
function Loaded(code: string): TGeo;
begin
  Result := TGeo.create;
  Result.LoadByGC(code);
end;
function DateOf(s: string): TDateTime;
begin
  Result := EncodeDate(StrToInt(Copy(s, 1, 4)), StrToInt(Copy(s, 5, 2)), StrToInt(Copy(s, 7, 2)))
    + EncodeTime(StrToInt(Copy(s, 9, 2)), StrToInt(Copy(s, 11, 2)), 0, 0);
end;
function DoCase(line: string): string;
var op, a, c, v: string; g: TGeo; w: TWpt; l: TGeoLog; sl: TStringList; n: Integer; ok: Boolean;
begin
  op := Field(line);
  Result := '';
  if op = 'C' then
  begin
    g := TGeo.create;
    g.SetDefault;
    g.ID := Field(line);
    g.Name := Field(line);
    g.Author := Field(line);
    g.OwnerID := Field(line);
    g.Save;
    Result := IntToStr(g.Key);
    g.Free;
  end
  else if (op = 'TA') or (op = 'TR') or (op = 'TD') then
  begin
    g := Loaded(Field(line));
    c := Field(line);
    v := Field(line);
    if op = 'TA' then g.TagAdd(c, v)
    else if op = 'TR' then g.TagReplace(c, v)
    else g.TagDel(c, v);
    g.Free;
  end
  else if op = 'TL' then
  begin
    g := Loaded(Field(line));
    c := Field(line);
    sl := TStringList.Create;
    n := StrToInt(Field(line));
    while n > 0 do
    begin
      sl.Add(Field(line));
      n := n - 1;
    end;
    g.TagReplaceList(c, sl);
    sl.Free;
    g.Free;
  end
  else if op = 'TC' then
  begin
    g := Loaded(Field(line));
    g.TagClear(Field(line));
    g.Free;
  end
  else if op = 'TS' then
  begin
    // One object: its own changes drop its loaded tags, a dictionary change does not until TagInvalid.
    g := Loaded(Field(line));
    c := Field(line);
    a := Field(line);
    v := Field(line);
    Result := StringReplace(g.TagCategories, #13#10, '/', [rfReplaceAll]);
    g.TagAdd(c, a);
    Result := Result + '|' + StringReplace(g.TagValues(c), #13#10, '/', [rfReplaceAll]);
    g.TagReplace(c, v);
    Result := Result + '|' + StringReplace(g.TagValues(c), #13#10, '/', [rfReplaceAll]);
    DelTagCategory(c);
    Result := Result + '|' + StringReplace(g.TagValues(c), #13#10, '/', [rfReplaceAll]);
    g.TagInvalid;
    Result := Result + '|' + StringReplace(g.TagValues(c), #13#10, '/', [rfReplaceAll]);
    g.Free;
  end
  else if op = 'QC' then
  begin
    g := Loaded(Field(line));
    Result := StringReplace(g.TagCategories, #13#10, '|', [rfReplaceAll]);
    g.Free;
  end
  else if (op = 'QV') or (op = 'QH') or (op = 'QL') then
  begin
    g := Loaded(Field(line));
    c := Field(line);
    if op = 'QV' then Result := StringReplace(g.TagValues(c), #13#10, '|', [rfReplaceAll])
    else if op = 'QH' then Result := B(g.TagHaveCategory(c))
    else Result := T(g.TagCategoryLastUpdate(c));
    g.Free;
  end
  else if (op = 'GC') or (op = 'GV') or (op = 'GU') then
  begin
    sl := TStringList.Create;
    if op = 'GC' then GetTagCategories(sl)
    else if op = 'GV' then GetTagValues(Field(line), sl)
    else GetTagValuesUni(Field(line), sl);
    Result := ListText(sl);
    sl.Free;
  end
  else if op = 'DO' then TagDelOrphan
  else if op = 'DC' then DelTagCategory(Field(line))
  else if op = 'DK' then DelTagCategoryByKey(StrToInt64(Field(line)))
  else if op = 'RN' then
  begin
    a := Field(line);
    DelRenameTagCategory(a, Field(line));
  end
  else if op = 'RK' then
  begin
    a := Field(line);
    DelRenameTagCategoryByKey(StrToInt64(a), Field(line));
  end
  else if op = 'WN' then
  begin
    w := TWpt.create;
    w.ParentID := Field(line);
    w.SetDefault;
    w.PrefixID := Field(line);
    w.Name := Field(line);
    w.WptType := Field(line);
    a := Field(line);
    c := Field(line);
    if a <> '-' then
    begin
      w.Lat := a;
      w.Lon := c;
    end;
    w.Flags := StrToInt64(Field(line));
    w.Description := Field(line);
    w.Save;
    Result := IntToStr(w.Key) + '|' + w.ID + '|' + IntToStr(w.ParentKey) + '|' + w.FullName;
    w.Free;
  end
  else if op = 'WE' then
  begin
    w := TWpt.create;
    w.LoadByKey(StrToInt64(Field(line)));
    a := Field(line);
    if a <> '-' then w.Name := a;
    a := Field(line);
    c := Field(line);
    if a <> '-' then
    begin
      w.Lat := a;
      w.Lon := c;
    end;
    w.Save;
    Result := w.ID + '|' + IntToStr(w.ParentKey);
    w.Free;
  end
  else if (op = 'WX') or (op = 'WC') then
  begin
    w := TWpt.create;
    w.LoadByKey(StrToInt64(Field(line)));
    if op = 'WX' then w.Remove else w.UpdateComment(Field(line));
    w.Free;
  end
  else if (op = 'WI') or (op = 'WJ') then
  begin
    w := TWpt.create;
    w.ParentID := Field(line);
    a := Field(line);
    if op = 'WI' then w.LoadByID(a) else w.LoadByIDEx(a, Field(line));
    Result := IntToStr(w.Key);
    w.Free;
  end
  else if op = 'WR' then
  begin
    g := Loaded(Field(line));
    g.RemoveWaypoints;
    g.Free;
  end
  else if op = 'GR' then
  begin
    g := Loaded(Field(line));
    g.Remove;
    g.Free;
  end
  else if op = 'LA' then
  begin
    g := Loaded(Field(line));
    l := g.AddLog;
    a := Field(line);
    if a <> '0' then l.date := DateOf(a);
    l.logtype := Field(line);
    l.finder := Field(line);
    l.text := Field(line);
    l.LogID := Field(line);
    l.FinderID := Field(line);
    l.Save;
    Result := IntToStr(l.key) + '|' + IntToStr(l.Hash);
    g.Free;
  end
  else if op = 'LU' then
  begin
    l := TGeoLog.create;
    l.LoadByLogID(Field(line));
    a := Field(line);
    if a <> '-' then l.text := a;
    a := Field(line);
    if a <> '-' then l.finder := a;
    a := Field(line);
    if a <> '-' then l.logtype := a;
    l.Save;
    Result := IntToStr(l.key);
    l.Free;
  end
  else if op = 'LM' then
  begin
    l := TGeoLog.create;
    a := Field(line);
    ok := l.LoadIfModified(a, StrToInt64(Field(line)));
    Result := B(ok) + '|' + IntToStr(l.key);
    a := Field(line);
    if ok and (l.key <> 0) then
    begin
      if a <> '-' then l.text := a;
      l.Save;
    end;
    l.Free;
  end
  else if op = 'LQ' then
  begin
    // A log added to a cache whose logs are loaded, then the pruning: the loaded list's order counts.
    g := Loaded(Field(line));
    l := g.AddLog;
    l.date := DateOf(Field(line));
    l.logtype := Field(line);
    l.finder := Field(line);
    l.text := Field(line);
    l.LogID := Field(line);
    l.FinderID := Field(line);
    l.Save;
    Result := IntToStr(l.key) + '|';
    n := StrToInt(Field(line));
    a := Field(line);
    c := Field(line);
    Result := Result + IntToStr(g.RefineLogs(n, a = '1', c = '1', Field(line)));
    g.Free;
  end
  else if op = 'LP' then
  begin
    g := Loaded(Field(line));
    n := StrToInt(Field(line));
    a := Field(line);
    c := Field(line);
    Result := IntToStr(g.RefineLogs(n, a = '1', c = '1', Field(line)));
    g.Free;
  end
  else Result := '?';
end;
function StartupRun: Boolean;
var all, line: string; n: Integer; outp: TStringList; t0: TDateTime;
begin
  all := FileToString(Harlix_DataDir + '/cases.txt');
  outp := TStringList.Create;
  while all <> '' do
  begin
    n := Pos(#10, all);
    line := Copy(all, 1, n - 1);
    all := Copy(all, n + 1, Length(all));
    t0 := Now;
    line := DoCase(line);
    outp.Add(T(t0) + #9 + T(Now) + #9 + line);
    outp.SaveToFile(Harlix_DataDir + '/answers.txt');
  end;
  outp.Free;
  Result := True;
end;
begin
end.
"""

# ---------------------------------------------------------------------------------------------------------------
# Generator of operations; the model follows each one as it is made, and each keeps a check of its answer.

CODES = ["GC1A01", "GC1A02", "GC1A03", "GC1A04", "GC1A05"]
MISSING = ["GC9Z99", "OC1234"]
CATS = ["Color", "color", "COLOR", "Size", "trip", "Trip", "", "a b", "x1", "Kät", "KÄT", "kät"]
VALS = ["red", "Red", "blue", "", "big", "BIG", "v1", "v 2", "Blue", "café", "CAFÉ", "Café"]
WTYPES = ["Final Location", "Parking Area", "Stages of a Multicache", "Reference Point", "Trailhead"]
PREFIXES = ["FI", "PK", "01", "S1", "", "X", "fi"]
WNAMES = ["Final", "Parking", "Stage 1", "", "Trail head"]
LOGTYPES = ["Found it", "found it", "Attended", "Webcam Photo Taken", "Didn't find it", "Write note",
            "Temporarily Disable Listing", "Enable Listing", "Needs Maintenance", "Owner Maintenance",
            "Update Coordinates", "Publish Listing", "Needs Archived"]
FINDERS = ["Me", " me ", "SECOND ME", "Second  Me", "Mee", "Someone", "Other", "Friend", "opted-out", "Owner"]
FINDERIDS = ["", "111", "222", "333"]
TEXTS = ["nice cache", "found at 9:30 PM, thanks", "we came 12:05 AM", "at 14.05.2023 with kids",
         "logged 23:59:59 exactly", "time 7.45 then home", "Content unavailable. gone", "", "TFTC 1:5 no",
         "stopped 10:61 and 8:15 am"]
USERS = ["", "Friend", "friend , Other"]
TRIMMED = ("id", "type", "finder", "gs_logid", "gs_finderid", "dt")   # as a log loads them



def list_text(items):
    """TagCategories/TagValues: sorted without regard to case, case repeats dropped, the text trimmed."""
    seen, out = set(), []
    for s in sorted(items, key=nocase_key):
        if alower(s) not in seen:
            seen.add(alower(s))
            out.append(s)
    return trim("".join(s + "\r\n" for s in out)).replace("\r\n", "|")


def check_nocase(expect_items):
    expect = "|".join(sorted(expect_items, key=nocase_key))

    def check(ans, times):
        if alower(ans) != alower(expect) or sorted(ans.split("|")) != sorted(expect.split("|")):
            return "expected %r" % expect
        return None
    return check


def check_caseless_list(items):
    expect = list_text(items)

    def check(ans, times):
        if alower(ans) != alower(expect) or not set(ans.split("|")) <= set(expect_all):
            return "expected %r (any letter case among %r)" % (expect, sorted(set(items)))
        return None
    expect_all = set(items) | {""}
    return check


def check_equal(expect):
    def check(ans, times):
        return None if ans == expect else "expected %r" % expect
    return check


def wpt_id(parent, prefix):
    return prefix[:2] + parent[2:] if len(parent) > 2 and len(prefix) >= 2 else parent


def num_of(text):
    try:
        if re.fullmatch(r"\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?\s*", text):
            return float(text)
    except ValueError:
        pass
    return 0.0


class Gen:
    def __init__(self, seed):
        self.r = random.Random(seed)
        self.m = Model()
        self.cases = []       # (line, check)
        self.logids = []

    def add(self, fields, check=None):
        self.cases.append(("\t".join(fields), check))
        return len(self.cases) - 1

    def code(self):
        r = self.r
        return r.choice(CODES) if r.random() < 0.85 else r.choice(MISSING)

    def setup(self):
        m = self.m
        for n, code in enumerate(CODES):
            author = ["Someone", "Me-Team", "Other", "Second Me", "Team Mee"][n] if n < 5 else "X"
            ownerid = ["", "111", "222", "", "333"][n]
            name = "Cache %d" % n
            op = self.add(["C", code, name, author, ownerid], check_equal(str(n + 1)))
            m.caches[code] = dict(key=n + 1, name=name, author=author, ownerid=ownerid, dtfound=0,
                                  dtfoundtime=0, dtlast=0)
            del op

    def step(self):
        r, m = self.r, self.m
        kind = r.random()
        if kind < 0.42:
            self.tag_op()
        elif kind < 0.64:
            self.wpt_op()
        else:
            self.log_op()

    # tags ------------------------------------------------------------------------------------------------------
    def tag_op(self):
        r, m = self.r, self.m
        op = len(self.cases)
        x = r.random()
        code = self.code()
        cat, val = r.choice(CATS), r.choice(VALS)
        if x < 0.25:
            m.tag_add(code, cat, val, op)
            self.add(["TA", code, cat, val])
        elif x < 0.33:
            m.tag_replace(code, cat, val, op)
            self.add(["TR", code, cat, val])
        elif x < 0.41:
            items = [r.choice(VALS) for _ in range(r.choice([0, 1, 2, 3]))]
            m.tag_replace_list(code, cat, items, op)
            self.add(["TL", code, cat, str(len(items))] + items)
        elif x < 0.47:
            m.tag_del(code, cat, val)
            self.add(["TD", code, cat, val])
        elif x < 0.51:
            m.tag_clear(code, cat)
            self.add(["TC", code, cat])
        elif x < 0.54:
            self.add(["QC", code], check_caseless_list(m.cache_cats(code)))
        elif x < 0.57:
            v1, v2 = r.choice(VALS), r.choice(VALS)
            parts = [list_text(m.cache_cats(code))]
            m.tag_add(code, cat, v1, op)
            parts.append(list_text(m.cache_vals(code, cat)))
            m.tag_replace(code, cat, v2, op)
            after = list_text(m.cache_vals(code, cat))
            parts.append(after)
            m.del_cat_key(m.first_key(m.cats, cat))
            parts += [after, list_text(m.cache_vals(code, cat))]
            expect = "|".join(p.replace("|", "/") for p in parts)

            def check(ans, times, expect=expect):
                return None if alower(ans) == alower(expect) else "expected %r (in any letter case)" % expect
            self.add(["TS", code, cat, v1, v2], check)
        elif x < 0.63:
            self.add(["QV", code, cat], check_caseless_list(m.cache_vals(code, cat)))
        elif x < 0.67:
            have = any(alower(c) == alower(cat) for c in m.cache_cats(code))
            self.add(["QH", code, cat], check_equal("T" if have else "F"))
        elif x < 0.72:
            rows = [m.tags[k] for k in m.tag_rows(code, cat)]
            last = max((t[3] for t in rows), default=None)

            def check(ans, times, last=last):
                v = float(ans.replace(",", "."))
                if last is None:
                    return None if v == -1 else "expected -1"
                lo, hi = times[last]
                # The script's clock reads in more digits than a stored double keeps.
                return None if lo - 1e-9 <= v <= hi + 1e-9 else "expected the time of operation %d" % (last + 1)
            self.add(["QL", code, cat], check)
        elif x < 0.76:
            self.add(["GC"], check_nocase(list(m.cats.values())))
        elif x < 0.82:
            vals = m.dict_vals(cat)
            self.add([r.choice(["GV", "GU"]), cat], check_nocase(vals))
        elif x < 0.86:
            m.del_orphans()
            self.add(["DO"])
        elif x < 0.90:
            m.del_cat_key(m.first_key(m.cats, cat))
            self.add(["DC", cat])
        elif x < 0.93:
            k = r.choice(list(m.cats) + [0, -1, 99])
            m.del_cat_key(k)
            self.add(["DK", str(k)])
        elif x < 0.97:
            new = r.choice(CATS)
            if new != cat:
                m.rename(sorted(k for k in m.cats if m.cats[k] == cat), new)
            self.add(["RN", cat, new])
        else:
            k = r.choice(list(m.cats) + [0, 99])
            new = r.choice(CATS)
            if k in m.cats:
                m.rename([k], new)
            self.add(["RK", str(k), new])

    # waypoints -------------------------------------------------------------------------------------------------
    def coord(self):
        r = self.r
        x = r.random()
        if x < 0.15:
            return "-", "-"
        if x < 0.2:
            return "abc", "%.5f" % r.uniform(13, 18)
        if x < 0.25:
            return "0", "0"
        return "%.5f" % r.uniform(49, 51), "%.5f" % r.uniform(13, 18)

    def wpt_op(self):
        r, m = self.r, self.m
        op = len(self.cases)
        x = r.random()
        if x < 0.35 or not m.wpts:
            parent = self.code()
            prefix, name, typ = r.choice(PREFIXES), r.choice(WNAMES), r.choice(WTYPES)
            lat, lon = self.coord()
            flags = r.choice([0, 1, 2, 3, 5, 7, 2 ** 40 + 1])
            desc = r.choice(["", "see the sign", "x"])
            key = m.new_key(m.wpts)
            xt, yt = ("0", "0") if lat == "-" else (lat, lon)
            m.wpts[key] = dict(id=parent, guid="", x=xt, y=yt, name=name, flag=flags, prefixid=prefix, lookup="",
                               wpttype=typ, cmt=desc, comment=None, upd=None)
            # A new row always gets its index row, also at 0/0 (the program's choice; by the description's
            # comparison with the load-time copy a new waypoint at 0/0 would get none).
            m.index[key] = (num_of(xt), num_of(yt))
            m.loose.discard(key)
            c = m.caches.get(parent)
            expect = "%d|%s|%d|%s (%s)" % (key, wpt_id(parent, prefix), c["key"] if c else 0, name,
                                           c["name"] if c else "")
            self.add(["WN", parent, prefix, name, typ, lat, lon, str(flags), desc], check_equal(expect))
        elif x < 0.55:
            key = r.choice(list(m.wpts))
            w = m.wpts[key]
            name = r.choice(["-", "-"] + WNAMES)
            lat, lon = self.coord()
            if name != "-":
                w["name"] = name
            old = (num_of(w["x"]), num_of(w["y"]))
            if lat != "-":
                w["x"], w["y"] = lat, lon
            new = (num_of(w["x"]), num_of(w["y"]))
            if new != old:
                m.index[key] = new
                m.loose.discard(key)
            c = m.caches.get(w["id"])
            expect = "%s|%d" % (wpt_id(w["id"], w["prefixid"]), c["key"] if c else 0)
            self.add(["WE", str(key), name, lat, lon], check_equal(expect))
        elif x < 0.65:
            key = r.choice(list(m.wpts) + [999])
            m.wpts.pop(key, None)
            m.index.pop(key, None)
            m.loose.discard(key)
            self.add(["WX", str(key)])
        elif x < 0.75:
            key = r.choice(list(m.wpts) + [999])
            text = r.choice(["my note", "", "parked here"])
            if key in m.wpts:
                m.wpts[key]["comment"] = text
                m.wpts[key]["upd"] = op
            self.add(["WC", str(key), text])
        elif x < 0.95:
            w = m.wpts[r.choice(list(m.wpts))]
            parent = r.choice([w["id"], "OC", "", w["id"][:2] + "9999", "TC0000"])
            code = r.choice([wpt_id(w["id"], w["prefixid"]), w["prefixid"] + w["id"][2:], "FI", "PK9Z99",
                             r.choice(PREFIXES) + w["id"][2:]])
            if r.random() < 0.5:
                self.add(["WI", parent, code], check_equal(str(m.wpt_by_code(parent, code))))
            else:
                name = r.choice([w["name"]] + WNAMES)
                self.add(["WJ", parent, code, name], check_equal(str(m.wpt_by_code(parent, code, name))))
        elif x < 0.99:
            code = self.code()
            self.remove_wpts(code)
            self.add(["WR", code])
        else:
            # The cache goes with everything it owns: logs, tags, waypoints and its row.
            code = self.code()
            self.remove_wpts(code)
            m.logs = {k: lg for k, lg in m.logs.items() if lg["id"] != code}
            m.tags = {k: t for k, t in m.tags.items() if t[0] != code}
            m.caches.pop(code, None)
            self.add(["GR", code])

    def remove_wpts(self, code):
        m = self.m
        for k in [k for k, w in m.wpts.items() if w["id"] == code]:
            del m.wpts[k]
            if k in m.index:
                del m.index[k]
                m.loose.add(k)

    # logs ------------------------------------------------------------------------------------------------------
    def log_op(self):
        r, m = self.r, self.m
        op = len(self.cases)
        x = r.random()
        if x < 0.55 or not m.logs:
            code = self.code()
            typ = r.choice(LOGTYPES)
            if typ == "Write note" and r.random() < 0.3:
                dt = "0"
            else:
                # A few days only, so that logs of one cache share their dates.
                dt = "%04d%02d%02d%02d%02d" % (2023, r.choice([1, 5]), r.choice([3, 17, 28]),
                                               r.randint(0, 23), r.randint(0, 59))
            finder, text = r.choice(FINDERS), r.choice(TEXTS)
            if is_found_type(typ) and r.random() < 0.4:
                finder = r.choice(FINDERS[:4])   # the user's own finds complete the found date
            while True:
                logid = str(r.choice([r.randint(1, 99), r.randint(100, 99999)]))
                if logid not in self.logids:
                    break
            self.logids.append(logid)
            fid = r.choice(FINDERIDS)
            key = m.new_key(m.logs)
            lg = dict(id=code, dt=dt[:8], type=typ, finder="", text="", gs_logid=logid, gs_finderid=fid)
            set_finder(lg, finder)
            set_text(lg, text)
            m.logs[key] = lg
            m.log_saved(lg, op)
            if r.random() < 0.8:
                self.add(["LA", code, dt, typ, finder, text, logid, fid],
                         check_equal("%d|%d" % (key, lg["hash"])))
                return
            # The same log added through a cache whose logs are loaded, then pruned: the new log comes last in
            # the loaded list, whatever its date. Its date is a whole day, as a stored log's.
            if dt == "0":
                dt = "20230103"
                lg["dt"] = dt
                m.log_saved(lg, op)
            dt = dt[:8] + "0000"
            count, own, imp, users = r.choice([-1, 0, 1, 2]), r.choice("01"), r.choice("01"), r.choice(USERS)
            order = [k for k in m.cache_logs(code) if k != key] + [key]
            view = {k: {f: trim(v) if f in TRIMMED and k != key else v for f, v in m.logs[k].items()}
                    for k in order}
            n = self.prune(code, order, view, count, own, imp, users)
            self.add(["LQ", code, dt, typ, finder, text, logid, fid, str(count), own, imp, users],
                     check_equal("%d|%d" % (key, n)))
        elif x < 0.7:
            logid = r.choice(self.logids) if r.random() < 0.95 else "777777"
            text, finder, typ = r.choice(["-"] + TEXTS), r.choice(["-"] + FINDERS), r.choice(["-"] + LOGTYPES)
            keys = sorted(k for k, lg in m.logs.items() if lg["gs_logid"] == logid)
            if keys:
                key = keys[0]
                work = dict(m.logs[key])
                for f in ("id", "type", "finder", "gs_logid", "gs_finderid"):
                    work[f] = trim(work[f])
            else:
                key = 0
                work = dict(id="", dt="0", type="", finder="", text="", gs_logid="", gs_finderid="")
            mod = False
            if text != "-":
                mod |= set_text(work, text)
            if finder != "-":
                mod |= set_finder(work, finder)
            if typ != "-" and typ != work["type"]:
                work["type"] = typ
                mod = True
            if mod:
                if key == 0:
                    key = m.new_key(m.logs)
                m.logs[key] = work
                m.log_saved(work, op)
            self.add(["LU", logid, text, finder, typ], check_equal(str(key)))
        elif x < 0.8:
            logid = r.choice(self.logids)
            keys = sorted(k for k, lg in m.logs.items() if lg["gs_logid"] == logid)
            stored = m.logs[keys[0]]["hash"] if keys else 0
            h = r.choice([stored, stored, stored + 1, stored + 2 ** 32, 0])   # all 64 bits compared
            text = r.choice(["-"] + TEXTS)
            if not keys:
                expect = "T|0"
            elif h == stored:
                expect = "F|0"
            else:
                key = keys[0]
                lg = m.logs[key]
                for f in ("id", "type", "finder", "gs_logid", "gs_finderid"):
                    lg[f] = trim(lg[f])
                if text != "-":
                    set_text(lg, text)
                m.log_saved(lg, op)
                expect = "T|%d" % key
            self.add(["LM", logid, str(h), text], check_equal(expect))
        else:
            code = self.code()
            count = r.choice([-1, 0, 0, 1, 2, 3])
            own, imp, users = r.choice("01"), r.choice("01"), r.choice(USERS)
            order = m.cache_logs(code)
            lite = {k: {f: trim(v) if f in TRIMMED else v for f, v in m.logs[k].items()} for k in order}
            n = self.prune(code, order, lite, count, own, imp, users)
            self.add(["LP", code, str(count), own, imp, users], check_equal(str(n)))

    def prune(self, code, order, logs, count, own, imp, users):
        m = self.m
        c = m.caches.get(code) or dict(author="", ownerid="", dtfound=0, dtfoundtime=0)
        deleted, found, ftime = refine(logs, order, c, count, own == "1", imp == "1", users)
        for k in deleted:
            del m.logs[k]
        if code in m.caches:
            c["dtfound"], c["dtfoundtime"] = found, ftime
        return len(deleted)


# ---------------------------------------------------------------------------------------------------------------
# Comparing the database with the model


def read_logs(con, more):
    """The rows of geolog, texts decompressed: the compressed bytes are stored as a text of those bytes."""
    con.text_factory = bytes
    out = []
    for row in con.execute("SELECT key, id, dt, type, finder, logtext, gs_logid, gs_finderid%s FROM geolog" % more):
        row = [v.decode("utf-8", "replace") if isinstance(v, bytes) and n != 5 else v for n, v in enumerate(row)]
        row[5] = zlib.decompress(row[5]).decode("utf-8", "replace") if row[5] else ""
        out.append(row)
    con.text_factory = str
    return out


def compare_db(db, m, times, diffs):
    con = sqlite3.connect(db)

    def rows(sql):
        return con.execute(sql).fetchall()

    def within(v, op, what):
        lo, hi = times[op]
        if not isinstance(v, (int, float)) or not lo - 1e-9 <= v <= hi + 1e-9:
            diffs.append("%s: time %r not within operation %d (%r..%r)" % (what, v, op + 1, lo, hi))

    got = {k: v for k, v in rows("SELECT key, value FROM geotagcategory")}
    if got != m.cats:
        diffs.append("geotagcategory: got %r, expected %r" % (sorted(got.items()), sorted(m.cats.items())))
    got = {k: v for k, v in rows("SELECT key, value FROM geotagvalue")}
    if got != m.vals:
        diffs.append("geotagvalue: got %r, expected %r" % (sorted(got.items()), sorted(m.vals.items())))
    got = {k: (i, c, v, f) for k, i, c, v, f in rows("SELECT key, id, ptrkat, ptrvalue, flag FROM geotag")}
    for k in sorted(set(got) | set(m.tags)):
        if k not in got or k not in m.tags:
            diffs.append("geotag %d: got %r, expected %r" % (k, got.get(k), m.tags.get(k)))
            continue
        t = m.tags[k]
        if got[k][:3] != tuple(t[:3]):
            diffs.append("geotag %d: got %r, expected %r" % (k, got[k][:3], tuple(t[:3])))
        within(got[k][3], t[3], "geotag %d flag" % k)

    cols = "key, id, guid, x, y, name, flag, prefixid, lookup, wpttype, cmt, comment, dtupdate, dtupdate2"
    got = {row[0]: row for row in rows("SELECT %s FROM waypoint" % cols)}
    for k in sorted(set(got) | set(m.wpts)):
        if k not in got or k not in m.wpts:
            diffs.append("waypoint %d: got %r, expected %r" % (k, got.get(k), m.wpts.get(k)))
            continue
        w = m.wpts[k]
        expect = (k, w["id"], w["guid"], w["x"], w["y"], w["name"], w["flag"], w["prefixid"], w["lookup"],
                  w["wpttype"], w["cmt"], w["comment"])
        if got[k][:12] != expect:
            diffs.append("waypoint %d: got %r, expected %r" % (k, got[k][:12], expect))
        if w["upd"] is None:
            if str(got[k][12]) != "0" or got[k][13] != 0:
                diffs.append("waypoint %d: update %r/%r, expected none" % (k, got[k][12], got[k][13]))
        else:
            within(got[k][13], w["upd"], "waypoint %d dtupdate2" % k)
            if isinstance(got[k][13], float) and str(got[k][12]) != str(ymd_of_dt(got[k][13])):
                diffs.append("waypoint %d: dtupdate %r, expected the day of %r" % (k, got[k][12], got[k][13]))
    got = {k: (a, b, c, d) for k, a, b, c, d in rows("SELECT key, minX, maxX, minY, maxY FROM wpt_coord_index")}
    for k in sorted(set(got) | set(m.index)):
        if k in m.loose and k not in m.index:
            continue
        if k not in got or k not in m.index:
            diffs.append("wpt_coord_index %d: got %r, expected %r" % (k, got.get(k), m.index.get(k)))
            continue
        la, lo = m.index[k]
        expect = (la, la + 0.00001, lo, lo + 0.00001)
        if any(abs(a - b) > 8e-6 for a, b in zip(got[k], expect)):
            diffs.append("wpt_coord_index %d: got %r, expected %r" % (k, got[k], expect))

    got = {}
    for k, i, dt, typ, finder, text, lid, fid, h, dtu in read_logs(con, ", hash, dtupdate2"):
        got[k] = (i, dt, typ, finder, text, lid, fid, h, dtu)
    for k in sorted(set(got) | set(m.logs)):
        if k not in got or k not in m.logs:
            diffs.append("geolog %d: got %r, expected %r" % (k, got.get(k), m.logs.get(k)))
            continue
        lg = m.logs[k]
        expect = (lg["id"], lg["dt"], lg["type"], lg["finder"], lg["text"], lg["gs_logid"], lg["gs_finderid"],
                  lg["hash"])
        if got[k][:8] != expect:
            diffs.append("geolog %d: got %r, expected %r" % (k, got[k][:8], expect))
        within(got[k][8], lg["op"], "geolog %d dtupdate2" % k)

    got = {i: (k, f, ft, dl) for k, i, f, ft, dl in rows("SELECT key, id, dtfound, dtfoundtime, dtlast FROM geocache")}
    expect = {c: (v["key"], v["dtfound"], v["dtfoundtime"], v["dtlast"]) for c, v in m.caches.items()}
    if got != expect:
        diffs.append("geocache (key, dtfound, dtfoundtime, dtlast): got %r, expected %r" % (got, expect))
    con.close()


def run_script(harlix, work, case_lines, ini=""):
    data = os.path.join(work, "data")
    os.makedirs(data, exist_ok=True)
    with open(os.path.join(data, "harlix.ini"), "w", encoding="utf-8") as f:
        f.write("[harlix]\nowner=%s\n%s" % (OWNER, ini))
    with open(os.path.join(data, "cases.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.write("".join(line + "\n" for line in case_lines))
    path = os.path.join(work, "oracle.pas")
    with open(path, "w", encoding="utf-8") as f:
        f.write(SCRIPT)
    try:
        run = subprocess.run([harlix, "-d=" + data + "/", "-s=" + path], env=harlix_env(os.path.join(work, "home")),
                             capture_output=True, text=True, timeout=150)
    except subprocess.TimeoutExpired as e:
        run = subprocess.CompletedProcess(e.cmd, -1, "timed out\n", "")
    answers = os.path.join(data, "answers.txt")
    lines = []
    if os.path.exists(answers):
        with open(answers, encoding="utf-8", errors="replace") as f:
            lines = f.read().split("\n")
    return run, data, lines


def run_seed(harlix, seed, nops, keep):
    g = Gen(seed)
    g.setup()
    while len(g.cases) < nops:
        g.step()
    work = tempfile.mkdtemp(prefix="hxgeodata%d_" % seed)
    diffs = []
    try:
        run, data, lines = run_script(harlix, work, [c[0] for c in g.cases])
        times = []
        for n, (line, check) in enumerate(g.cases):
            if n >= len(lines) or lines[n].count("\t") < 2:
                diffs.append("operation %d %r: no answer (exit %d)\n%s%s" % (n + 1, line, run.returncode,
                                                                            run.stdout[-3000:], run.stderr[-3000:]))
                break
            t0, t1, ans = lines[n].split("\t", 2)
            times.append((float(t0.replace(",", ".")), float(t1.replace(",", "."))))
            if check:
                d = check(ans, times)
                if d:
                    diffs.append("operation %d %r: answer %r, %s" % (n + 1, line, ans, d))
        else:
            compare_db(os.path.join(data, "harlix.db3"), g.m, times, diffs)
    finally:
        if keep:
            dest = os.path.join(keep, "seed%d" % seed)
            shutil.rmtree(dest, ignore_errors=True)
            shutil.copytree(work, dest)
            with open(os.path.join(dest, "cases.txt"), "w") as f:
                f.write("".join("%d\t%s\n" % (n + 1, c[0]) for n, c in enumerate(g.cases)))
        shutil.rmtree(work, ignore_errors=True)
    for d in diffs[:30]:
        print("seed %d: %s" % (seed, d))
    if len(diffs) > 30:
        print("seed %d: %d more differences" % (seed, len(diffs) - 30))
    return len(diffs)


# ---------------------------------------------------------------------------------------------------------------
# The import's pruning: one pocket query imported with pruning off and with the settings' pruning rules


IMPORT_SCRIPT = """program geodataimport;
function StartupRun: Boolean;
begin
  ImportFile('%s');
  Result := True;
end;
begin
end.
"""


def import_once(harlix, work, pq, owner, ini):
    """Imports pq into the data folder below work (made when missing); the caches and logs then stored."""
    data = os.path.join(work, "data")
    os.makedirs(data, exist_ok=True)
    with open(os.path.join(data, "harlix.ini"), "w", encoding="utf-8") as f:
        f.write("[harlix]\nowner=%s\n%s" % (owner, ini))
    path = os.path.join(work, "import.pas")
    with open(path, "w", encoding="utf-8") as f:
        f.write(IMPORT_SCRIPT % pq)
    run = subprocess.run([harlix, "-d=" + data + "/", "-s=" + path], env=harlix_env(os.path.join(work, "home")),
                         capture_output=True, text=True, timeout=150)
    db = os.path.join(data, "harlix.db3")
    if run.returncode != 0 or not os.path.exists(db):
        raise RuntimeError("import failed (%d): %s%s" % (run.returncode, run.stdout, run.stderr))
    con = sqlite3.connect(db)
    caches = {i: dict(author=a or "", ownerid=o or "", dtfound=f, dtfoundtime=ft, dtfound0=0)
              for i, a, o, f, ft in con.execute("SELECT id, author, gs_ownerid, dtfound, dtfoundtime FROM geocache")}
    logs = {}
    for k, i, dt, typ, finder, text, lid, fid in read_logs(con, ""):
        logs[k] = dict(id=i, dt=dt, type=typ, finder=finder, text=text, gs_logid=lid, gs_finderid=fid)
    con.close()
    return caches, logs


def check_import_rows(db, gpx, what, diffs):
    """The waypoints and tags an import wrote, by the rules of the routines: a waypoint's code is its prefix in
    front of the cache code's number part, its index box starts at its coordinates; every cache is tagged with the
    file it came from."""
    points = re.findall(r'<wpt lat="([^"]+)" lon="([^"]+)">\s*<time>[^<]*</time>\s*<name>([^<]+)</name>', gpx)
    caches = {name for _, _, name in points if name.startswith("GC")}
    expect = {}
    for lat, lon, name in points:
        if not name.startswith("GC"):
            expect[name] = (float(lat), float(lon))
    con = sqlite3.connect(db)
    got = {}
    for key, parent, prefix, x, y in con.execute("SELECT key, id, prefixid, x, y FROM waypoint"):
        code = wpt_id(parent, prefix)
        if parent not in caches or code in got:
            diffs.append("%s: waypoint %d of %r with prefix %r" % (what, key, parent, prefix))
        got[code] = (key, num_of(x), num_of(y))
    if set(got) != set(expect):
        diffs.append("%s: waypoint codes %r, expected %r" % (what, sorted(got), sorted(expect)))
    boxes = {k: b for k, *b in con.execute("SELECT key, minX, maxX, minY, maxY FROM wpt_coord_index")}
    for code, (key, la, lo) in sorted(got.items()):
        if code in expect and (abs(la - expect[code][0]) > 1e-6 or abs(lo - expect[code][1]) > 1e-6):
            diffs.append("%s: waypoint %s at %r %r, expected %r" % (what, code, la, lo, expect[code]))
        box = boxes.get(key)
        want = (la, la + 0.00001, lo, lo + 0.00001)
        if box is None or any(abs(a - b) > 8e-6 for a, b in zip(box, want)):
            diffs.append("%s: waypoint %s index box %r, expected %r" % (what, code, box, want))
    tagged = {}
    for code, val in con.execute("SELECT geotag.id, geotagvalue.value FROM geotag, geotagcategory, geotagvalue "
                                 "WHERE geotag.ptrkat=geotagcategory.key AND geotag.ptrvalue=geotagvalue.key AND "
                                 "geotagcategory.value='import'"):
        tagged.setdefault(code, []).append(val)
    for code in sorted(caches):
        vals = tagged.get(code, [])
        if len(vals) != 1 or not vals[0].endswith("pq.gpx"):
            diffs.append("%s: %s tagged import=%r, expected the file's name once" % (what, code, vals))
    con.close()


def expect_pruned(caches, logs, before, count, own, imp, users, owner):
    """code -> (surviving log ids, found date, found time) for the pruning of logs (all the file's logs as an
    unpruned import stored them) from the found dates in before (none: no found date yet); caches whose order
    of logs is not fixed (one date and one log id twice) are left out."""
    out = {}
    for code, c in sorted(caches.items()):
        order = [k for k, lg in logs.items() if lg["id"] == code]
        order.sort(key=lambda k: (logs[k]["dt"], logs[k]["gs_logid"]), reverse=True)
        if len({(logs[k]["dt"], logs[k]["gs_logid"]) for k in order}) != len(order):
            continue
        lite = {k: {f: trim(v) if f in TRIMMED else v for f, v in logs[k].items()} for k in order}
        found, ftime = before[code][1:] if before and code in before else (0, 0)
        start = dict(c, dtfound=found, dtfoundtime=ftime)
        deleted, found, ftime = refine(lite, order, start, count, own == 1, imp == 1, users, owner)
        out[code] = (sorted(logs[k]["gs_logid"] for k in order if k not in deleted), found, ftime)
    return out


def compare_pruned(what, expect, got_c, got_l, logs, diffs):
    for code, (ids, found, ftime) in expect.items():
        kept = sorted(lg["gs_logid"] for lg in got_l.values() if lg["id"] == code)
        if kept != ids:
            every = sorted(((lg["dt"], lg["gs_logid"], lg["type"], lg["finder"]) for lg in logs.values()
                            if lg["id"] == code), reverse=True)
            diffs.append("%s %s: kept logs %r, expected %r (all, newest first: %r)" % (what, code, kept, ids, every))
        if (got_c[code]["dtfound"], got_c[code]["dtfoundtime"]) != (found, ftime):
            diffs.append("%s %s: found date %r %r, expected %r %r" % (
                what, code, got_c[code]["dtfound"], got_c[code]["dtfoundtime"], found, ftime))


def full2_text(logs, lid):
    return next(lg["text"] for lg in logs.values() if lg["gs_logid"] == lid)


def run_import_seed(harlix, seed, keep):
    r = random.Random(seed)
    work = tempfile.mkdtemp(prefix="hxgeodataimp%d_" % seed)
    diffs = []
    try:
        pq = os.path.join(work, "pq.gpx")
        subprocess.run([sys.executable, GEN_PQ, "--caches", "12", "--logs", "9", "--seed", str(seed), "--out", pq],
                       check=True)
        with open(pq, encoding="utf-8") as f:
            gpx = f.read()
        finders = sorted(set(re.findall(r"<groundspeak:finder[^>]*>([^<]*)<", gpx)))
        owners = sorted(set(re.findall(r"<groundspeak:owner[^>]*>([^<]*)<", gpx)))
        # The user: two finders' names and one cache owner's; kept users: two other finders.
        mine = r.sample(finders, 2)
        owner = ", ".join(mine + [r.choice(owners)])
        users = ",".join(r.sample([f for f in finders if f not in mine], 2))
        full_c, full_l = import_once(harlix, os.path.join(work, "full"), pq, owner,
                                     "logcount=-1\nlogown=0\nlogimportant=0\nsavelog=\n")
        check_import_rows(os.path.join(work, "full", "data", "harlix.db3"), gpx, "import seed %d" % seed, diffs)
        # The same file's logs with some texts and types changed: a re-import updates those, adds the pruned logs
        # again and prunes once more, starting from the found date the first import completed.
        # The user's own logs all gain a time of day, which completes a found date's missing time.
        changed = {}
        for lid, finder in re.findall(r'<groundspeak:log id="(\d+)">.*?<groundspeak:finder[^>]*>([^<]*)<', gpx,
                                      flags=re.S):
            if finder in mine:
                changed[lid] = "text"
            elif r.random() < 0.3:
                changed[lid] = r.choice(["text", "type", "both"])

        def change(mt):
            block, how = mt.group(0), changed.get(mt.group(1))
            if how in ("text", "both"):
                block = block.replace("</groundspeak:text>", " at 10:15</groundspeak:text>")
            if how in ("type", "both"):
                block = re.sub(r"<groundspeak:type>[^<]*<", "<groundspeak:type>Needs Maintenance<", block)
            return block
        pq2 = os.path.join(work, "pq2.gpx")
        with open(pq2, "w", encoding="utf-8") as f:
            f.write(re.sub(r'<groundspeak:log id="(\d+)">.*?</groundspeak:log>', change, gpx, flags=re.S))
        full2 = {}
        for k, lg in full_l.items():
            how = changed.get(lg["gs_logid"])
            lg = dict(lg)
            if how in ("text", "both"):
                lg["text"] += " at 10:15"
            if how in ("type", "both"):
                lg["type"] = "Needs Maintenance"
            full2[k] = lg
        for count, own, imp in [(0, 0, 0), (2, 1, 1), (3, 1, 0)]:
            ini = "logcount=%d\nlogown=%d\nlogimportant=%d\nsavelog=%s\n" % (count, own, imp, users)
            folder = os.path.join(work, "prune%d%d%d" % (count, own, imp))
            what = "import seed %d (logcount=%d logown=%d logimportant=%d savelog=%s owner=%s)" % (
                seed, count, own, imp, users, owner)
            got_c, got_l = import_once(harlix, folder, pq, owner, ini)
            first = expect_pruned(full_c, full_l, None, count, own, imp, users, owner)
            compare_pruned(what, first, got_c, got_l, full_l, diffs)
            for code, (_, found, ftime) in first.items():
                if (full_c[code]["dtfound"], full_c[code]["dtfoundtime"]) != (found, ftime):
                    diffs.append("%s %s: unpruned found date %r %r, expected %r %r" % (
                        what, code, full_c[code]["dtfound"], full_c[code]["dtfoundtime"], found, ftime))
            if (count, own, imp) == (2, 1, 1):
                got_c, got_l = import_once(harlix, folder, pq2, owner, ini)
                second = expect_pruned(full_c, full2, first, count, own, imp, users, owner)
                compare_pruned(what + " re-imported changed", second, got_c, got_l, full2, diffs)
                for lg in got_l.values():
                    how = changed.get(lg["gs_logid"])
                    if how and full2_text(full2, lg["gs_logid"]) != lg["text"]:
                        diffs.append("%s re-imported changed: log %s text %r, expected %r" % (
                            what, lg["gs_logid"], lg["text"], full2_text(full2, lg["gs_logid"])))
    finally:
        if keep:
            dest = os.path.join(keep, "import%d" % seed)
            shutil.rmtree(dest, ignore_errors=True)
            shutil.copytree(work, dest)
        shutil.rmtree(work, ignore_errors=True)
    for d in diffs[:30]:
        print(d)
    return len(diffs)


def parse_seeds(text):
    out = []
    for part in text.split(","):
        if part:
            a, _, b = part.partition("-")
            out.extend(range(int(a), int(b or a) + 1))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("harlix")
    ap.add_argument("--seeds", default="1-3")
    ap.add_argument("--ops", type=int, default=150)
    ap.add_argument("--import-seeds", default="1")
    ap.add_argument("--keep", help="keep each run's folder below this one")
    a = ap.parse_args()
    total = 0
    seeds, iseeds = parse_seeds(a.seeds), parse_seeds(a.import_seeds)
    for seed in seeds:
        total += run_seed(a.harlix, seed, a.ops, a.keep)
    for seed in iseeds:
        total += run_import_seed(a.harlix, seed, a.keep)
    print("%d sequences, %d imports, %d differences" % (len(seeds), len(iseeds), total))
    return 1 if total else 0


if __name__ == "__main__":
    sys.exit(main())

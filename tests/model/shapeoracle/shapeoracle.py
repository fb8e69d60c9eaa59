#!/usr/bin/env python3
"""Polygon categories, the polygon divider and elevation tiles as scripts see them, held against GDAL/OGR.

The real program runs a start-up script that answers TGeoPolyList (Init, InitEmpty, AddPolygon, FindPolygon,
CategoryName), TGeoPolyDivider (Init, SortByPolygon) and srtmElevation for generated cases; what it answers is
compared with:

- Elevation: SRTM tiles written by GDAL's own SRTMHGT driver (gdal.Translate, as gdal_translate -of SRTMHGT) from
  random grids with voids, in both sizes, as a 2x2 block of neighbours round a random corner (round 0, 0 too), plus
  tiles of a wrong size and missing tiles. The reference height is the sample that GDAL reads from the file, at
  the pixel that GDAL's geotransform of that file puts the position in. The tile a position belongs to (a
  position on a whole degree lies on two tiles) and the tie between two samples (a position exactly half way) are
  the program's own rules: there the reference follows them, reckoned exactly.
- Polygons: areas made by OGR (unions and differences of grid rectangles, so multipolygons with holes; star
  polygons; areas near a pole and past the 180th meridian) written as the program's shape texts in every form the
  reader knows (separators, comments, dropped lines, names, byte-order mark, line ends, either winding), one part
  with its holes a file, the parts of one area sharing the area's name. The reference is OGR's Contains for random
  positions, and for positions on a vertex or an axis-parallel edge (where Contains says only "boundary") the
  crossing rule of the shape reader reckoned exactly. Damaged files (truncated mid-line, binary junk, empty) are
  read with a model of the line rules and must answer as that model does, never crash. A line that keeps one
  number alone (a point cut off by a ';' comment, a line cut short) adds nothing, as the reader's own example has
  it, though its splitting rule read to the letter would make it a point of two equal numbers.
- The polygon divider over two categories: definition files with country and state masks (and ones it must
  ignore), caches saved at random positions and tagged by the area that holds them (OGR's Contains), a second
  call that writes nothing, final waypoints older and newer than the tags (only a newer one moves a tag to the
  final's area), and the rows and R-tree boxes of polygon.cache after a polygon file was edited and one deleted.

  shapeoracle.py HARLIX [--seed N]... [--count N]

Every difference is printed with the seed and the case. Exit 0: none; 1: differences; 77: GDAL missing (skip).
"""

import argparse
import math
import os
import random
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
from fractions import Fraction as F

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from harlixrun import harlix_env  # noqa: E402

try:
    import numpy as np
    from osgeo import gdal, ogr
except ImportError as e:  # the reference is what this test is about: without it the test is skipped
    print("skipped: %s" % e)
    sys.exit(77)

gdal.UseExceptions()
ogr.UseExceptions()
gdal.PushErrorHandler("CPLQuietErrorHandler")  # IsValid's notes on the star polygons it turns down

VOID = -32768
NULL_POS = -9000

SCRIPT = r"""program shapeoracle;
function NextField(var line: string): string;
var p: Integer;
begin
  p := Pos(#9, line);
  if p = 0 then begin Result := line; line := ''; end
  else begin Result := Copy(line, 1, p - 1); line := Copy(line, p + 1, Length(line)); end;
end;
// hi * 2^32 + lo over 2^s: every bit of a double without a decimal reader in between.
function NextNum(var line: string): Extended;
var d, m: Extended; i: Integer; hi, lo: string;
begin
  hi := NextField(line);
  lo := NextField(line);
  d := 1;
  for i := 1 to StrToInt(NextField(line)) do d := d * 2;
  m := StrToInt64(hi);
  Result := (m * 4294967296 + StrToInt64(lo)) / d;
end;
function StartupRun: Boolean;
var all, line, op, outp: string; p, i: Integer; a, b: Extended; L: TGeoPolyList; D: TGeoPolyDivider; G: TGeo; W: TWpt;
begin
  all := FileToString(Harlix_DataDir + '/cases.txt');
  outp := '';
  L := TGeoPolyList.create;
  D := nil;
  while all <> '' do
  begin
    p := Pos(#10, all);
    line := Copy(all, 1, p - 1);
    all := Copy(all, p + 1, Length(all));
    op := NextField(line);
    if op = 'elev' then
    begin
      a := NextNum(line); b := NextNum(line);
      outp := outp + IntToStr(srtmElevation(a, b, NextField(line))) + #10;
    end
    else if op = 'init' then
    begin
      L.Init(NextField(line));
      outp := outp + L.CategoryName + #10;
    end
    else if op = 'empty' then
    begin
      L.InitEmpty(NextField(line));
      outp := outp + L.CategoryName + #10;
    end
    else if op = 'add' then
    begin
      L.AddPolygon(NextField(line));
      outp := outp + 'ok' + #10;
    end
    else if op = 'divider' then
    begin
      D := TGeoPolyDivider.create;
      D.Init(NextField(line));
      outp := outp + IntToStr(D.Count);
      for i := 0 to D.Count - 1 do outp := outp + #9 + D.Items[i].CategoryName;
      outp := outp + #10;
    end
    else if op = 'reinit' then
    begin
      D.Init(NextField(line));
      outp := outp + IntToStr(D.Count) + #10;
    end
    else if op = 'copy' then
    begin
      op := NextField(line);
      StringToFile(FileToString(op), NextField(line));
      outp := outp + 'ok' + #10;
    end
    else if op = 'delete' then
      outp := outp + BoolToStr(DeleteFile(NextField(line)), True) + #10
    else if op = 'final' then
    begin
      op := NextField(line);
      W := TWpt.create;
      W.SetDefault;
      W.ParentID := op;
      W.LatNum := NextNum(line);
      W.LonNum := NextNum(line);
      if NextField(line) = 'new' then W.Updated := Now + 365 else W.Updated := 36526;
      W.Save;
      W.Free;
      G := TGeo.create;
      G.LoadByGC(op);
      outp := outp + BoolToStr(D.SortByPolygon(G), True);
      while line <> '' do
        outp := outp + #9 + StringReplace(StringReplace(Trim(G.TagValues(NextField(line))), #13, '', [rfReplaceAll]),
          #10, '|', [rfReplaceAll]);
      outp := outp + #10;
      G.Free;
    end
    else if op = 'sort' then
    begin
      G := TGeo.create;
      G.ID := NextField(line);
      G.LatNum := NextNum(line);
      G.LonNum := NextNum(line);
      G.Country := NextField(line);
      G.State := NextField(line);
      G.Save;
      outp := outp + BoolToStr(D.SortByPolygon(G), True);
      while line <> '' do
        outp := outp + #9 + StringReplace(StringReplace(Trim(G.TagValues(NextField(line))), #13, '', [rfReplaceAll]),
          #10, '|', [rfReplaceAll]);
      outp := outp + #9 + BoolToStr(D.SortByPolygon(G), True) + #10;
      G.Free;
    end
    else
    begin
      a := NextNum(line); b := NextNum(line);
      outp := outp + '[' + L.FindPolygon(a, b) + ']' + #10;
    end;
  end;
  L.free;
  if D <> nil then D.Free;
  StringToFile(outp, Harlix_DataDir + '/answers.txt');
  Result := True;
end;
begin
end.
"""


def scaled(v):
    """A double as an integer below 2**64 (in two halves, with the sign) over a power of two."""
    q = F(v)
    sign = -1 if q < 0 else 1
    a, s = abs(q), 0
    while a.denominator != 1:
        a *= 2
        s += 1
    n = a.numerator
    assert n < 2 ** 64, v
    return "%d\t%d\t%d" % (sign * (n >> 32), sign * (n & 0xFFFFFFFF), s)


class Report:
    def __init__(self, seed):
        self.seed, self.count, self.diffs = seed, 0, []

    def check(self, ok, what):
        self.count += 1
        if not ok:
            self.diffs.append("seed %d: %s" % (self.seed, what))


# ---------------------------------------------------------------------------------------------------------------
# Elevation


def tile_name(lat0, lon0):
    """The name of the tile whose south-west corner is lat0, lon0 (whole degrees)."""
    return "%s%02d%s%03d" % ("N" if lat0 >= 0 else "S", abs(lat0), "E" if lon0 >= 0 else "W", abs(lon0))


def tile_of(lat, lon):
    """The south-west corner of the tile the program reads for a position: a whole degree belongs to the tile north
    (east) of it in the northern (eastern) half and to the tile south (west) of it in the other half."""
    def corner(v):
        t = int(v)  # toward zero
        return t if v >= 0 else -abs(t) - 1
    return corner(lat), corner(lon)


def round_half_even(q):
    fl = q.numerator // q.denominator
    rest = q - fl
    if rest > F(1, 2) or (rest == F(1, 2) and fl % 2 == 1):
        return fl + 1
    return fl


def sample_by_rule(lat, lon, n):
    """Row and column by the reader's rule, exactly: the nearest sample, ties to even."""
    m = n - 1
    flat, flon = F(lat), F(lon)
    latf = abs(flat - int(flat))
    lonf = abs(flon - int(flon))
    row = round_half_even(m * latf) if lat < 0 else m - round_half_even(m * latf)
    col = m - round_half_even(m * lonf) if lon < 0 else round_half_even(m * lonf)
    return row, col


def make_tile(path, lat0, lon0, n, r):
    """A tile written by GDAL's SRTMHGT driver from a random grid with voids; returns GDAL's reading of it."""
    m = n - 1
    rng = np.random.default_rng(r.randrange(2 ** 32))
    grid = rng.integers(-500, 9000, size=(n, n), dtype=np.int16)
    grid[rng.random((n, n)) < 0.02] = VOID
    for (rr, cc) in ((0, 0), (0, m), (m, 0), (m, m)):  # the corners, where neighbours meet, sometimes void too
        if r.random() < 0.2:
            grid[rr, cc] = VOID
    mem = gdal.GetDriverByName("MEM").Create("", n, n, 1, gdal.GDT_Int16)
    mem.SetGeoTransform((lon0 - 0.5 / m, 1.0 / m, 0, lat0 + 1 + 0.5 / m, 0, -1.0 / m))
    mem.SetProjection('GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],'
                      'PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]]')
    mem.GetRasterBand(1).WriteArray(grid)
    mem.GetRasterBand(1).SetNoDataValue(VOID)
    gdal.Translate(path, mem, format="SRTMHGT")
    ds = gdal.Open(path)
    got = ds.GetRasterBand(1).ReadAsArray()
    gt = ds.GetGeoTransform()
    if ds.RasterXSize != n or not (got == grid).all():
        sys.exit("GDAL did not write the grid it was given: %s" % path)
    return got, gt


def gdal_height(tile, lat, lon, n):
    """The sample GDAL's geotransform puts the position in; None when it lies too near a border between two
    samples for a floating-point floor to settle it (the reader's rule decides those)."""
    grid, gt = tile
    px = (lon - gt[0]) / gt[1]
    py = (lat - gt[3]) / gt[5]
    for v in (px, py):
        if abs(v - round(v)) < 1e-7:
            return None
    col, row = int(px // 1), int(py // 1)
    if not (0 <= row < n and 0 <= col < n):
        return "outside"
    return int(grid[row, col])


def elevation_cases(r, count, work, lines, checks, rep):
    folder = os.path.join(work, "srtm") + "/"
    os.makedirs(folder)
    tiles = {}  # (lat0, lon0) -> (n, (grid, geotransform))
    # Two blocks of four neighbours: one round a random corner, one round 0, 0; one tile of each block is a 1"
    # tile once per run (a 1" tile is 25 MB).
    corners = [(r.randint(-55, 59), r.randint(-179, 179)), (0, 0)]
    big = (corners[0][0] - r.randint(0, 1), corners[0][1] - r.randint(0, 1))
    for clat, clon in corners:
        for dlat in (-1, 0):
            for dlon in (-1, 0):
                key = (clat + dlat, clon + dlon)
                n = 3601 if key == big else 1201
                tiles[key] = (n, make_tile(folder + tile_name(*key) + ".hgt", key[0], key[1], n, r))
    # Files that are no tile: a tile cut short, one a byte too long, an empty file, a folder of a tile's name.
    broken = {}
    src = folder + tile_name(*next(iter(tiles))) + ".hgt"
    with open(src, "rb") as fh:
        data = fh.read()
    for i, content in enumerate((data[:-1], data + b"\0", b"", data[: r.randrange(2, len(data) - 2)])):
        key = (r.randint(-50, 50) // 4 * 4 + 2 + i % 2, r.randint(-170, 170))
        if key in tiles or key in broken:
            continue
        with open(folder + tile_name(*key) + ".hgt", "wb") as fh:
            fh.write(content)
        broken[key] = "size %d" % len(content)
    key = (-40, -100)
    if key not in tiles:
        os.makedirs(folder + tile_name(*key) + ".hgt")
        broken[key] = "a folder"

    def add(lat, lon, why):
        lines.append("elev\t%s\t%s\t%s" % (scaled(lat), scaled(lon), folder))
        if lat == 0 and lon == 0:
            checks.append(lambda ans: rep.check(ans == str(NULL_POS), "srtmElevation(0, 0): program %s, want %d"
                                                % (ans, NULL_POS)))
            return
        key = tile_of(lat, lon)
        what = "srtmElevation(%r, %r) [%s, tile %s]" % (lat, lon, why, tile_name(*key))
        if key not in tiles:
            note = broken.get(key, "missing")
            checks.append(lambda ans: rep.check(ans == str(VOID), "%s: program %s, want %d (tile %s)"
                                                % (what, ans, VOID, note)))
            return
        n, tile = tiles[key]
        row, col = sample_by_rule(lat, lon, n)
        want = int(tile[0][row, col])
        ref = gdal_height(tile, lat, lon, n)
        # The reader's rule and GDAL's geotransform must agree wherever a floor settles the sample.
        rep.check(ref is None or ref == want, "%s: GDAL's sample %r, the rule's %d (row %d, column %d)"
                  % (what, ref, want, row, col))
        checks.append(lambda ans: rep.check(ans == str(want), "%s: program %s, GDAL %d (row %d, column %d of %d)"
                                            % (what, ans, want, row, col, n)))

    for (lat0, lon0) in tiles:
        for _ in range(count):
            add(lat0 + r.random(), lon0 + r.random(), "random")
        # Ties half way between two samples (m times an odd multiple of 1/32 is a half for both sizes).
        for _ in range(4):
            fa, fo = F(r.randrange(1, 32, 2), 32), F(r.randrange(1, 32, 2), 32)
            lat = float(lat0 + 1 - fa) if lat0 < 0 else float(lat0 + fa)
            lon = float(lon0 + 1 - fo) if lon0 < 0 else float(lon0 + fo)
            add(lat, lon, "tie")
            add(lat, lon0 + r.random(), "tie in latitude")
        # Sample positions themselves, and the edges and corners of the tile.
        n = tiles[(lat0, lon0)][0]
        for _ in range(4):
            add(lat0 + r.randrange(n) / (n - 1), lon0 + r.randrange(n) / (n - 1), "on a sample")
        for lat in (float(lat0), float(lat0 + 1)):
            add(lat, lon0 + r.random(), "on a whole degree of latitude")
        for lon in (float(lon0), float(lon0 + 1)):
            add(lat0 + r.random(), lon, "on a whole degree of longitude")
        add(float(lat0), float(lon0), "corner")
        # A hair inside the tile's edges, where truncation toward zero and the hemisphere part first differ.
        for e in (1e-9, 1 - 1e-9):
            add(lat0 + e, lon0 + r.random(), "a hair from a whole degree")
            add(lat0 + r.random(), lon0 + e, "a hair from a whole degree")
    add(0.0, 0.0, "null")
    for lat, lon in ((-1e-12, 0.5), (0.5, -1e-12), (-1e-12, -1e-12), (1e-12, 1e-12), (0.0, -0.25), (-0.25, 0.0)):
        add(lat, lon, "next to the null position")
    for key, note in broken.items():
        for _ in range(3):
            add(key[0] + r.random(), key[1] + r.random(), note)
    for lat, lon in ((62.5, 14.5), (-57.5, 20.5), (r.uniform(-50, 50), r.uniform(-170, 170))):
        add(lat, lon, "no tile")


# ---------------------------------------------------------------------------------------------------------------
# Shapes

GRID = 64  # vertices on multiples of 1/64: short decimals, exact in binary, so exact edges and vertices


def grid(v):
    return round(v * GRID) / GRID


def rect(x1, y1, x2, y2):
    g = ogr.Geometry(ogr.wkbPolygon)
    ring = ogr.Geometry(ogr.wkbLinearRing)
    for x, y in ((x1, y1), (x2, y1), (x2, y2), (x1, y2), (x1, y1)):
        ring.AddPoint_2D(x, y)
    g.AddGeometry(ring)
    return g


def rect_area(r, cx, cy, span):
    """A union of grid rectangles less some others: parts, holes, shared vertices."""
    geom = None
    for _ in range(r.randint(2, 6)):
        x1, y1 = grid(cx + r.uniform(-span, span)), grid(cy + r.uniform(-span, span))
        x2, y2 = grid(x1 + r.uniform(span / 8, span)), grid(y1 + r.uniform(span / 8, span))
        g = rect(x1, y1, x2, y2)
        geom = g if geom is None else geom.Union(g)
    for _ in range(r.randint(0, 3)):
        x1, y1 = grid(cx + r.uniform(-span, span)), grid(cy + r.uniform(-span, span))
        x2, y2 = grid(x1 + r.uniform(span / 16, span / 3)), grid(y1 + r.uniform(span / 16, span / 3))
        d = geom.Difference(rect(x1, y1, x2, y2))
        if not d.IsEmpty():
            geom = d
    return geom


def star_area(r, cx, cy, span):
    """A star-shaped simple polygon with vertices on the grid."""
    while True:
        k = r.randint(3, 40) if r.random() < 0.9 else r.randint(200, 800)
        angles = sorted(r.uniform(0, 2 * math.pi) for _ in range(k))
        pts = [(grid(cx + r.uniform(0.2, 1) * span * math.cos(a)), grid(cy + r.uniform(0.2, 1) * span * math.sin(a)))
               for a in angles]
        g = ogr.Geometry(ogr.wkbPolygon)
        ring = ogr.Geometry(ogr.wkbLinearRing)
        for x, y in pts + pts[:1]:
            ring.AddPoint_2D(x, y)
        g.AddGeometry(ring)
        if g.IsValid() and g.GetArea() > 0:
            return g


def parts_of(geom):
    if geom.GetGeometryType() == ogr.wkbPolygon:
        return [geom]
    return [geom.GetGeometryRef(i) for i in range(geom.GetGeometryCount())]


def rings_of(poly):
    out = []
    for i in range(poly.GetGeometryCount()):
        ring = poly.GetGeometryRef(i)
        out.append([(ring.GetX(j), ring.GetY(j)) for j in range(ring.GetPointCount())])
    return out


def fnum(v):
    text = repr(v)
    return text[:-2] if text.endswith(".0") else text


def shape_text(r, rings, name, noise=True):
    """The lines of one shape file for the rings (each closed; every ring after the first followed by the first
    point again, so the joins between rings go out and back along one segment and cancel in the crossing rule).
    Returns (bytes, the points the reader keeps, whether the name was written)."""
    seq = []
    first = rings[0][0]
    for i, ring in enumerate(rings):
        ring = list(ring)
        if r.random() < 0.5:
            ring.reverse()
            if i == 0:  # the first point of the file must stay the first ring's start for the joins
                k = ring.index(first)
                ring = ring[k:-1] + ring[:k] + [first]
        seq += ring
        if i:
            seq.append(first)
    if len(rings) == 1 and r.random() < 0.5:
        seq = seq[:-1]  # the reader closes a single ring itself
    lines = []
    named = name is not None and r.random() < 0.8
    if named:
        if r.random() < 0.3:
            lines.append("#@ Decoy name")
        lines.append(r.choice(["#@ ", "#@", "  #@\t", "x #@ "]) + name + r.choice(["", " ", "\t", "\x01", " \x1f"]))
        if r.random() < 0.3:
            lines.append(r.choice(["#@", "#@ \t", "# #@  "]))  # an empty name leaves the name as it is
    seps = [",", " ", ", ", "\t", "  ", " ,", "\t "]
    kept = []
    for x, y in seq:
        if noise and r.random() < 0.08:
            lines.append(r.choice(["", "   ", "# a comment", "; another", "// and one more", "%s,%s,300" %
                                   (fnum(x), fnum(y)), "%s %s %s" % (fnum(x), fnum(y), fnum(x)), "0 %s" % fnum(y),
                                   "%s 0" % fnum(x), "%s;%s" % (fnum(x), fnum(y)), "abc def"]))
        line = " " * r.randint(0, 2) + fnum(x) + r.choice(seps) + fnum(y) + " " * r.randint(0, 2)
        if noise and r.random() < 0.1:
            line += r.choice([" # after", ";note", " /x", "#"])
        lines.append(line)
        if noise and r.random() < 0.05:
            lines.append(line)  # the same point twice in a row is kept once
        if not kept or kept[-1] != (x, y):
            kept.append((x, y))
    eol = r.choice(["\n", "\r\n", "\r"])
    text = eol.join(lines) + (eol if r.random() < 0.7 else "")
    bom = name is not None and (any(ord(c) > 127 for c in name) or r.random() < 0.2)
    return (b"\xef\xbb\xbf" if bom else b"") + text.encode("utf-8"), kept, named


def model_read(content):
    """The points a file's bytes give under the reader's line rules (ASCII content; names aside)."""
    if content.startswith(b"\xef\xbb\xbf"):
        content = content[3:]
    text = content.decode("latin-1")
    pts, prev = [], (F(0), F(0))
    for line in text.replace("\r\n", "\n").replace("\r", "\n").split("\n"):
        for c in "#;/":
            line = line.split(c, 1)[0]
        line = line.strip(" \t\0\x01\x02\x03\x04\x05\x06\x07\x08\x0b\x0c\x0e\x0f")
        if not line or not any(c in line for c in ", \t"):
            # One number alone: the reader's own example (a point cut off by a comment) adds nothing.
            continue
        a = line.split(",", 1)[0].split(" ", 1)[0].split("\t", 1)[0]
        b = line.split(",", 1)[-1]
        b = b.split(" ", 1)[-1]
        b = b.split("\t", 1)[-1]

        def num(t):
            t = t.strip(" \t")
            try:
                if not t or any(c not in "0123456789.-+" for c in t):
                    return F(0)
                return F(t)
            except ValueError:
                return F(0)
        x, y = num(a), num(b)
        if x != 0 and y != 0 and (x, y) != prev:
            pts.append((x, y))
            prev = (x, y)
    return pts


def crossing(pts, x, y):
    """The crossing rule exactly (pts as fractions, closed by the first point when open)."""
    if len(pts) < 3:
        return False
    xs, ys = [p[0] for p in pts], [p[1] for p in pts]
    if x < min(xs) or x > max(xs) or y < min(ys) or y > max(ys):
        return False
    if pts[-1] != pts[0]:
        pts = pts + [pts[0]]
    inside = False
    for (xi, yi), (xj, yj) in zip(pts, pts[1:]):
        if (yj < y <= yi) or (yi < y <= yj):
            if xi <= x or xj <= x:
                if xj + (y - yj) / (yi - yj) * (xi - xj) < x:
                    inside = not inside
    return inside


def on_slanted_segment(pts, x, y):
    """True when the position lies on a segment neither of whose coordinates is constant: the crossing of such a
    segment is rounded, and which side of the position it lands is then the arithmetic's, not the rule's."""
    if pts[-1] != pts[0]:
        pts = pts + [pts[0]]
    for (xi, yi), (xj, yj) in zip(pts, pts[1:]):
        if xi == xj or yi == yj:
            continue
        if min(yi, yj) <= y <= max(yi, yj) and (x - xi) * (yj - yi) == (y - yi) * (xj - xi) and (x, y) not in (
                (xi, yi), (xj, yj)):
            return True
    return False


def point(x, y):
    p = ogr.Geometry(ogr.wkbPoint)
    p.AddPoint_2D(x, y)
    return p


NAMES = ["Praha 1", "Brno-sever", "Plzeň-jih", "Ústí nad Labem", "Zone", "Süd", "Area 51", "North", "Żywiec",
         "Nord-Pas", "Ørsted", "Kraj Vysočina"]


def area_holders(areas, x, y):
    """Names of the files of the areas that hold a random position by OGR's Contains, and whether the position lies
    too near a boundary to tell."""
    holders = set()
    for geom, name, files in areas:
        for fname, pts, part, _ in files:
            if part.Boundary().Distance(point(x, y)) < 1e-9:
                return holders, True
            if part.Contains(point(x, y)):
                holders.add(fname)
    return holders, False


def shape_cases(r, count, work, lines, checks, rep, post):
    polydir = os.path.join(work, "data", "polygon")
    # Where the areas lie: anywhere, near a pole, past the 180th meridian (read as plain numbers, as the text is).
    def centre():
        kind = r.random()
        if kind < 0.15:
            return r.uniform(86, 87.5) * r.choice((1, -1)), r.uniform(10, 170) * r.choice((1, -1)), 1.2
        if kind < 0.3:
            return r.uniform(5, 60) * r.choice((1, -1)), r.choice((179.5, -179.5)), 2.0
        # away from the equator and the prime meridian, where no point can be stored
        return r.uniform(5, 80) * r.choice((1, -1)), r.uniform(5, 175) * r.choice((1, -1)), r.uniform(0.05, 3)

    def probes(areas, k):
        """Random positions in and round the areas' boxes, and their vertices and axis-parallel edge points."""
        out = []
        for geom, _, _ in areas:
            x1, x2, y1, y2 = geom.GetEnvelope()
            dx, dy = (x2 - x1) * 0.1, (y2 - y1) * 0.1
            out += [("random", r.uniform(x1 - dx, x2 + dx), r.uniform(y1 - dy, y2 + dy)) for _ in range(k)]
            for ring in (rg for part in parts_of(geom) for rg in rings_of(part)):
                for (ax, ay), (bx, by) in r.sample(list(zip(ring, ring[1:])), min(4, len(ring) - 1)):
                    out.append(("vertex", ax, ay))
                    if ax == bx or ay == by:
                        t = grid(r.random()) if r.random() < 0.5 else 0.5
                        out.append(("edge", ax + t * (bx - ax), ay + t * (by - ay)))
        return out

    # 1. A category of areas read by Init: any area that holds a position may answer (the text leaves the order
    # of the folder's files open), none must answer for a position outside all of them.
    cats = []
    for c in range(3):
        cat = "cat%d" % c if c else ""
        folder = os.path.join(polydir, cat) if cat else polydir
        os.makedirs(folder, exist_ok=True)
        areas = []  # (geometry, name, [file points of each part])
        for i in range(r.randint(2, 5)):
            cx, cy, span = centre()
            geom = (rect_area if r.random() < 0.6 else star_area)(r, cx, cy, span)
            named = r.random() < 0.6
            name = r.choice(NAMES) + " %d" % i if named else "file%d-%d" % (c, i)
            files = []
            pieces = [(part, rings_of(part)) for part in parts_of(geom)]
            if len(pieces) > 1 and r.random() < 0.3:
                # every part and hole of the area in one file: the crossing rule makes them one area again
                pieces = [(geom, [ring for _, rings in pieces for ring in rings])]
            for j, (part, rings) in enumerate(pieces):
                content, kept, written = shape_text(r, rings, name if named else None)
                fname = (name if not named else "p%d-%d" % (i, j)) + ".txt"
                if not named and j:
                    # Parts of an unnamed area: each file is its own area, named after its file.
                    fname = "file%d-%d-%d.txt" % (c, i, j)
                with open(os.path.join(folder, fname), "wb") as fh:
                    fh.write(content)
                files.append((name if written else fname[:-4], [(F(x), F(y)) for x, y in kept], part, fname))
            areas.append((geom, name, files))
        # Files that hold no area: empty, comments only, junk without digits, a line; and a two-point shape.
        with open(os.path.join(folder, "empty.txt"), "wb"):
            pass
        with open(os.path.join(folder, "comments.txt"), "wb") as fh:
            fh.write(b"#@ Comments only\n# 50.1 14.2\n; 50.1 14.2\n")
        with open(os.path.join(folder, "junk.txt"), "wb") as fh:
            fh.write(bytes(r.choice([b for b in range(256) if b not in b"0123456789"]) for _ in range(500)))
        with open(os.path.join(folder, "notshape.dat"), "wb") as fh:
            fh.write(b"1 1\n1 80\n80 80\n80 1\n")
        g0 = areas[0][0]
        x1, x2, y1, y2 = g0.GetEnvelope()
        with open(os.path.join(folder, "tiny.txt"), "wb") as fh:
            fh.write(("%s %s\n%s %s\n" % (fnum(x1), fnum(y1), fnum(x2), fnum(y2))).encode())
        cats.append((cat, areas))

    for cat, areas in cats:
        lines.append("init\t" + cat)
        checks.append(lambda ans, cat=cat: rep.check(ans == cat, "CategoryName after Init(%r): %r" % (cat, ans)))
        for kind, x, y in probes(areas, count):
            fx, fy = F(x), F(y)
            holders, unsure = set(), False
            for geom, name, files in areas:
                for fname, pts, part, _ in files:
                    if kind == "random":
                        if part.Boundary().Distance(point(x, y)) < 1e-9:
                            unsure = True
                        elif part.Contains(point(x, y)):
                            holders.add(fname)
                        if crossing(pts, fx, fy) != part.Contains(point(x, y)) and not unsure:
                            rep.check(False, "model against OGR: %r in %s: crossing %s" % ((x, y), fname,
                                                                                          not part.Contains(
                                                                                              point(x, y))))
                    else:
                        if on_slanted_segment(pts, fx, fy):
                            unsure = True
                        elif crossing(pts, fx, fy):
                            holders.add(fname)
            if unsure:
                continue
            what = "FindPolygon(%r, %r) [%s] in category %r" % (x, y, kind, cat)
            lines.append("find\t%s\t%s" % (scaled(x), scaled(y)))
            checks.append(lambda ans, h=holders, what=what: rep.check(
                ans[1:-1] in h if h else ans == "[]", "%s: program %s, areas holding it %s" % (what, ans, sorted(h))))

    divider_cases(r, count, work, cats, lines, checks, rep, post)

    # 2. Areas added one by one in a known order, overlapping: the first that holds a position answers. Some of
    # the files are damaged; the model of the line rules says what they hold.
    folder = os.path.join(work, "added")
    os.makedirs(folder)
    lines.append("empty\tadded")
    checks.append(lambda ans: rep.check(ans == "added", "CategoryName after InitEmpty: %r" % ans))
    lines.append("find\t%s\t%s" % (scaled(50.5), scaled(14.5)))
    checks.append(lambda ans: rep.check(ans == "[]", "FindPolygon in an empty list: %s" % ans))
    cx, cy, span = centre()
    order = []  # (name, points as fractions or None for a file that adds nothing)
    for i in range(r.randint(3, 7)):
        geom = star_area(r, cx + r.uniform(-span, span) / 3, cy + r.uniform(-span, span) / 3, span)
        name = "added%d" % i
        content, _, _ = shape_text(r, rings_of(geom), None)
        damage = r.random()
        if damage < 0.25:
            content = content[: r.randrange(len(content) // 3, len(content))]
        elif damage < 0.3:
            content = b""
        path = os.path.join(folder, name + ".txt")
        with open(path, "wb") as fh:
            fh.write(content)
        pts = model_read(content)
        order.append((name, pts if pts else None, geom if damage >= 0.3 else None))
        lines.append("add\t" + path)
        checks.append(lambda ans: rep.check(ans == "ok", "AddPolygon: %r" % ans))
    lines.append("add\t" + os.path.join(folder, "no such file.txt"))
    checks.append(lambda ans: rep.check(ans == "ok", "AddPolygon of a missing file: %r" % ans))
    box = [p for _, pts, _ in order if pts for p in pts]
    if box:
        x1, x2 = float(min(p[0] for p in box)), float(max(p[0] for p in box))
        y1, y2 = float(min(p[1] for p in box)), float(max(p[1] for p in box))
        for _ in range(count * 2):
            x, y = r.uniform(x1 - 0.1, x2 + 0.1), r.uniform(y1 - 0.1, y2 + 0.1)
            want, unsure = "", False
            for name, pts, geom in order:
                if pts is None:
                    continue
                if geom is not None:
                    if geom.Boundary().Distance(point(x, y)) < 1e-9:
                        unsure = True
                        break
                    hit = geom.Contains(point(x, y))
                else:
                    # a damaged file: its ring may cross itself, so the crossing rule on what it holds decides
                    ring = ogr.Geometry(ogr.wkbLineString)
                    for px, py in pts + pts[:1]:
                        ring.AddPoint_2D(float(px), float(py))
                    if ring.Distance(point(x, y)) < 1e-9:
                        unsure = True
                        break
                    hit = crossing(pts, F(x), F(y))
                if hit:
                    want = name
                    break
            if unsure:
                continue
            lines.append("find\t%s\t%s" % (scaled(x), scaled(y)))
            checks.append(lambda ans, want=want, x=x, y=y: rep.check(
                ans == "[%s]" % want, "FindPolygon(%r, %r) over the added files %s: program %s, want [%s]"
                % (x, y, [n for n, p, _ in order if p], ans, want)))


def divider_cases(r, count, work, cats, lines, checks, rep, post):
    """The divider over two of the categories: definition files with masks and ones it must ignore, caches at
    random positions tagged by the area that holds them, and the boxes it keeps in polygon.cache."""
    data = os.path.join(work, "data")
    inidir = os.path.join(work, "divider")
    os.makedirs(inidir)
    defs = {"d1.ini": "Polygons=cat1\r\nTag=district\r\nCountry=czech*\r\n",
            "d2.ini": "Polygons=cat2\r\nTag=region\r\nState=B?hemia\r\nCountry=\r\n",
            "d3.ini": "Polygons=\r\nTag=nothing\r\n",
            "d4.ini": "Polygons=cat1\r\n",
            "d5.ini": "Polygons=nosuchcat\r\nTag=ghost\r\n",
            "d6.txt": "Polygons=cat2\r\nTag=notini\r\n"}
    for name, body in defs.items():
        with open(os.path.join(inidir, name), "w") as fh:
            fh.write("[PolyDivider]\r\n" + body)
    lines.append("divider\t" + inidir + "/")
    checks.append(lambda ans: rep.check(sorted(ans.split("\t")[1:]) == ["cat1", "cat2", "nosuchcat"] and
                                        ans.split("\t")[0] == "3", "TGeoPolyDivider.Init: categories %r" % ans))
    areas = {cat: list(a) for cat, a in cats}
    country_ok = {"Czech Republic": True, "czechia": True, "Slovakia": False, "": True}
    state_ok = {"Bohemia": True, "bohemia": True, "BOHEMIA": True, "Moravia": False, "": True}

    first = {}  # the tags each cache got from its first sort, as the program answered them

    def sorts(n, tag, at=None, finals=False):
        boxes = [g.GetEnvelope() for cat in ("cat1", "cat2") for g, _, _ in areas[cat]]
        for i in range(n):
            if at is not None and i == 0:
                x, y, country, state = at[0], at[1], "", ""
            else:
                x1, x2, y1, y2 = r.choice(boxes)
                x, y = r.uniform(x1, x2), r.uniform(y1, y2)
                country, state = r.choice(list(country_ok)), r.choice(list(state_ok))
            want, unsure = [], False
            for cat, passes in (("cat1", country_ok[country]), ("cat2", state_ok[state])):
                holders, u = area_holders(areas[cat], x, y)
                unsure = unsure or u
                want.append(holders if passes else set())
            if unsure and i:
                continue
            code = "GCSO%d%s%04d" % (rep.seed, tag, i)
            lines.append("sort\t%s\t%s\t%s\t%s\t%s\tdistrict\tregion\tghost" % (code, scaled(x), scaled(y),
                                                                                        country, state))
            what = "SortByPolygon(%s at %r, %r, country %r, state %r)" % (code, x, y, country, state)

            def check(ans, want=want, what=what, unsure=unsure, code=code):
                f = ans.split("\t")
                first[code] = f[1:3]
                ok = len(f) == 5 and f[3] == "" and f[4] == "False"
                if unsure:  # a cache only to bring the deleted file's box in: too near a boundary to say more
                    rep.check(len(f) == 5, "%s: program %r" % (what, ans))
                    return
                for got, h in zip(f[1:3], want):
                    ok = ok and (got in h if h else got == "")
                ok = ok and f[0] == ("True" if any(want) else "False")
                rep.check(ok, "%s: program %r; areas that tag it: district %s, region %s, and a second call "
                          "writes nothing" % (what, ans, sorted(want[0]), sorted(want[1])))
            checks.append(check)
            if finals and not unsure and r.random() < 0.4:
                final(code, country, state, boxes)

    def final(code, country, state, boxes):
        """A final waypoint for the cache, changed long before its tags were written or after: only a newer final
        moves a tag to the area of its position; a category without a tag takes the final's area either way."""
        x1, x2, y1, y2 = r.choice(boxes)
        x, y = r.uniform(x1, x2), r.uniform(y1, y2)
        found = []
        for cat in ("cat1", "cat2"):
            holders, u = area_holders(areas[cat], x, y)
            if u:
                return
            found.append(holders)
        newer = r.random() < 0.5
        lines.append("final\t%s\t%s\t%s\t%s\tdistrict\tregion" % (code, scaled(x), scaled(y),
                                                                     "new" if newer else "old"))
        passes = (country_ok[country], state_ok[state])

        def check(ans):
            f = ans.split("\t")
            before = first.get(code, ["?", "?"])
            ok, written = len(f) == 3, False
            for got, was, h, p in zip(f[1:3], before, found, passes):
                if p and (newer or not was) and h:
                    ok, written = ok and got in h, True
                else:
                    ok = ok and got == was
            ok = ok and f[0] == str(written)
            rep.check(ok, "SortByPolygon of %s with a %s final at %r, %r (country %r, state %r): program %r; tags "
                      "before %r, areas at the final: district %s, region %s" % (
                          code, "newer" if newer else "older", x, y, country, state, ans, before, sorted(found[0]),
                          sorted(found[1])))
        checks.append(check)

    sorts(count, "a")
    # One file of the first category is rewritten with an area elsewhere (new size and time: a new row and box at
    # the next Init), one file of the second is deleted (its rows go when a cache falls into its old box).
    k = r.randrange(len(areas["cat1"]))
    geom, name, files = areas["cat1"][k]
    edited = files[0][3]
    cx, cy = r.uniform(20, 40) * r.choice((1, -1)), r.uniform(20, 160) * r.choice((1, -1))
    moved = star_area(r, cx, cy, 1.0)
    content, kept, _ = shape_text(r, rings_of(moved), None, noise=False)
    content = b"#@ Moved\n" + content
    if len(content) == os.path.getsize(os.path.join(data, "polygon", "cat1", edited)):
        content += b"# a new size\n"
    spare = os.path.join(work, "moved.txt")
    with open(spare, "wb") as fh:
        fh.write(content)
    areas["cat1"][k] = (moved, "Moved", [("Moved", [(F(x), F(y)) for x, y in kept], moved, edited)] +
                        [f for f in files[1:]])
    lines.append("copy\t%s\t%s" % (spare, os.path.join(data, "polygon", "cat1", edited)))
    checks.append(lambda ans: rep.check(ans == "ok", "copying a polygon file: %r" % ans))
    k = r.randrange(len(areas["cat2"]))
    geom, name, files = areas["cat2"][k]
    gone = files[0][3]
    lines.append("delete\t%s" % os.path.join(data, "polygon", "cat2", gone))
    checks.append(lambda ans: rep.check(ans == "True", "deleting a polygon file: %r" % ans))
    x1, x2, y1, y2 = files[0][2].GetEnvelope()
    if files[1:]:
        areas["cat2"][k] = (geom, name, files[1:])
    else:
        del areas["cat2"][k]
    lines.append("reinit\t" + inidir + "/")
    checks.append(lambda ans: rep.check(ans == "3", "TGeoPolyDivider.Init again: %r categories" % ans))
    # the first cache after the Init falls into the deleted file's box
    sorts(count, "b", at=((x1 + x2) / 2, (y1 + y2) / 2), finals=True)

    def check_cache():
        db = sqlite3.connect(os.path.join(data, "polygon.cache"))
        rows = {(d, f): (k, size, t) for k, d, f, size, t in
                db.execute("SELECT key, polydir, polyfile, polysize, polytime FROM polycache")}
        boxes = {k: b for k, *b in db.execute("SELECT key, minX, maxX, minY, maxY FROM poly_index")}
        db.close()
        want = {}
        for cat in ("cat1", "cat2"):
            folder = os.path.join(data, "polygon", cat)
            for fname in os.listdir(folder):
                if not fname.endswith(".txt"):
                    continue
                with open(os.path.join(folder, fname), "rb") as fh:
                    pts = model_read(fh.read())
                if pts:
                    want[(cat, fname)] = pts
        rep.check(set(rows) == set(want), "polygon.cache rows %s, files with points %s" % (
            sorted(set(rows) - set(want)), sorted(set(want) - set(rows))))
        for key, pts in want.items():
            if key not in rows:
                continue
            k, size, t = rows[key]
            path = os.path.join(data, "polygon", *key)
            st = os.stat(path)
            local = st.st_mtime + time.localtime(st.st_mtime).tm_gmtoff
            rep.check(size == st.st_size and abs(t - (local / 86400 + 25569)) < 2e-5,
                      "polygon.cache row of %s: size %r time %r, file %d bytes, time %r" % (
                          key, size, t, st.st_size, local / 86400 + 25569))
            b = boxes.get(k)
            xs, ys = [float(p[0]) for p in pts], [float(p[1]) for p in pts]
            # the box of a shape starts empty as 90, -90, 180, -180 and only widens, so past the 180th meridian
            # one side stays at 180
            m = (min(xs + [90.0]), max(xs + [-90.0]), min(ys + [180.0]), max(ys + [-180.0]))
            # the R-tree keeps 32-bit floats, rounded outward
            rep.check(b is not None and b[0] <= m[0] and b[1] >= m[1] and b[2] <= m[2] and b[3] >= m[3] and
                      max(abs(u - v) for u, v in zip(b, m)) < 1e-4,
                      "poly_index box of %s: %r, its points' box %r" % (key, b, m))
    post.append(check_cache)


# ---------------------------------------------------------------------------------------------------------------


def run(harlix, seed, count):
    r = random.Random(seed)
    rep = Report(seed)
    tmp = tempfile.mkdtemp(prefix="shapeoracle")
    try:
        data = os.path.join(tmp, "data")
        os.makedirs(data)
        # Offline: a missing tile must not be fetched from anywhere.
        with open(os.path.join(data, "harlix.ini"), "w") as fh:
            fh.write("[harlix]\r\nnodown=1\r\n")
        lines, checks = [], []
        elevation_cases(r, count, tmp, lines, checks, rep)
        post = []
        shape_cases(r, count, tmp, lines, checks, rep, post)
        with open(os.path.join(data, "cases.txt"), "w") as fh:
            fh.write("".join(line + "\n" for line in lines))
        script = os.path.join(tmp, "oracle.pas")
        with open(script, "w") as fh:
            fh.write(SCRIPT)
        run = subprocess.run([harlix, "-d=" + data + "/", "-s=" + script], env=harlix_env(os.path.join(tmp, "home")),
                             capture_output=True, text=True, timeout=240)
        answers_path = os.path.join(data, "answers.txt")
        if run.returncode != 0 or not os.path.exists(answers_path):
            sys.exit("seed %d: harlix failed (%d): %s%s" % (seed, run.returncode, run.stdout, run.stderr))
        with open(answers_path, "rb") as fh:
            answers = fh.read().decode("utf-8", "replace").split("\n")[:-1]
        if len(answers) != len(lines):
            sys.exit("seed %d: the script answered %d lines for %d cases" % (seed, len(answers), len(lines)))
        for check, answer in zip(checks, answers):
            check(answer)
        for check in post:
            check()
    finally:
        if os.environ.get("HX_KEEP_ORACLE"):
            print("kept", tmp)
        else:
            shutil.rmtree(tmp)
    return rep


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("harlix")
    ap.add_argument("--seed", type=int, action="append")
    ap.add_argument("--count", type=int, default=40)
    args = ap.parse_args()
    total, diffs = 0, []
    for seed in args.seed or [1]:
        rep = run(args.harlix, seed, args.count)
        total += rep.count
        diffs += rep.diffs
    for d in diffs:
        print(d)
    print("%d checks, %d differences" % (total, len(diffs)))
    return 1 if diffs else 0


if __name__ == "__main__":
    sys.exit(main())

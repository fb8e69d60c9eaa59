#!/usr/bin/env python3
"""The scripts' JPEG, Exif and image functions held against exiftool, ImageMagick and a model of the segment
reader written from the description.

Photos are made with ImageMagick (sizes, qualities, grey, progressive) and tagged with exiftool in both byte
orders (camera tags, huge and zero values, signed rationals, long texts, GPS positions of every sign, capture
dates, thumbnails, XMP, IPTC, comments), or given an Exif block built here (maker notes, odd directory layouts,
thumbnails, zero denominators, lower-case and missing references, dates of odd forms, a directory chain that
leads back to itself); segments are then moved into odd orders, empty segments added and some files truncated.
A start-up script of the real program runs ImageGPSRead, ImageGPSWrite, ImageExifDateRead, ImageExifRemove,
ImageInfo, ImageResize, ImageRotate, ImageConvert and ImageMerge on them, and every answer is compared:

- what the program reads against what exiftool reads (positions, dates), the model deciding only where exiftool
  reads what the program is told not to (zero denominators, dates of an odd form);
- what the program writes, read back by exiftool: the GPS tags as the writer's fractions make them, byte order
  kept, maker note gone, every other tag and the thumbnail as before, and `exiftool -validate -warning` naming
  nothing but what the described writer must leave (unsorted GPS tags, the Exif directory it creates);
- every segment other than the Exif segment and the image data byte for byte as the described reader and writer
  leave them (empty segments dropped, a truncated segment's length mended), so the pixels stay as they were;
- images by ImageMagick: format, size, pixels of conversions between lossless formats, of quarter-turn rotations
  (either sense: the sense is the imaging library's), of merges of opaque pictures and of resizes of one colour.

Where the description leaves a choice open the model follows the program and the report lists it.

  jpegoracle.py HARLIX [--seed N] [--count N]
"""

import argparse
import datetime
import json
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from harlixrun import script_answers  # noqa: E402

CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
IDENTIFY = "/usr/bin/identify" if os.path.exists("/usr/bin/identify") else "identify"

# ---------------------------------------------------------------------------------------------------------------
# The segment model: how the described reader splits a JPEG and how its writer puts it together again.


def jpeg_sections(data):
    """[("seg", code, payload) | ("tail", bytes)] as the reader reads them, or None without the start marker.

    Where the description's reader would go on reading segments the program keeps raw bytes, and the model
    follows it: after the start of scan (entropy-coded data is never read as segments), at a marker that has no
    length (TEM, RSTn, SOI, EOI), and at a segment cut short by the end of the file (kept as it stands instead of
    written back with a mended length)."""
    pos = 0
    while True:
        if pos + 2 > len(data):
            return None
        pair = data[pos:pos + 2]
        pos += 2
        if pair == b"\xff\xd8":
            break
    out = []
    while pos < len(data):
        if data[pos] != 0xFF or pos + 3 >= len(data):
            out.append(("tail", data[pos:]))
            break
        code = data[pos + 1]
        length = struct.unpack(">H", data[pos + 2:pos + 4])[0]
        if code in (0, 1) or 0xD0 <= code <= 0xD9 or length < 2 or pos + 2 + length > len(data):
            out.append(("tail", data[pos:]))
            break
        out.append(("seg", code, data[pos + 4:pos + 2 + length]))
        pos += 2 + length
        if code == 0xDA:
            if pos < len(data):
                out.append(("tail", data[pos:]))
            break
    return out


def is_exif(section):
    return section[0] == "seg" and section[1] == 0xE1 and section[2][:6] == b"Exif\0\0"


def build_section(section):
    if section[0] == "tail":
        return section[1]
    payload = section[2]
    if not payload or len(payload) >= 65534:
        return b""
    return bytes([0xFF, section[1]]) + struct.pack(">H", len(payload) + 2) + payload


def build_jpeg(sections):
    return b"\xff\xd8" + b"".join(build_section(s) for s in sections)


# ---------------------------------------------------------------------------------------------------------------
# An Exif block of our own making, for layouts exiftool does not write. Blobs (directories, long values,
# thumbnails) are laid out in a shuffled order so that the reader cannot lean on any one layout.

TYPE_SIZE = {1: 1, 2: 1, 6: 1, 7: 1, 3: 2, 8: 2, 5: 8, 10: 8, 12: 8}


class Dir:
    def __init__(self, entries=None, next_dir=None):
        self.entries = entries or []
        self.next_dir = next_dir


class Entry:
    """A directory entry: data holds the value bytes in the block's order; sub a sub-directory; thumb the
    thumbnail of tag 513; field, when given, is written into the value field as it stands (a bad offset)."""

    def __init__(self, tag, typ, data=b"", count=None, sub=None, thumb=None, field=None):
        self.tag, self.typ, self.data, self.sub, self.thumb, self.field = tag, typ, data, sub, thumb, field
        self.count = count if count is not None else (1 if sub is not None or thumb is not None
                                                      else len(data) // TYPE_SIZE.get(typ, 4))


def tiff_block(order, ifd0, rng, loop=False):
    e = "<" if order == "II" else ">"
    blobs, seen = [], []

    def walk(d):
        seen.append(d)
        blobs.append((d, 2 + 12 * len(d.entries) + 4))
        for en in d.entries:
            if en.sub is not None:
                walk(en.sub)
            elif en.thumb is not None:
                blobs.append((en, len(en.thumb)))
            elif len(en.data) > 4 and en.field is None:
                blobs.append((en, len(en.data)))
        if d.next_dir is not None:
            walk(d.next_dir)

    walk(ifd0)
    rng.shuffle(blobs)
    where, pos = {}, 8
    for obj, size in blobs:
        pos += rng.choice((0, 0, 2, 4))
        where[id(obj)] = pos
        pos += size + (size & 1)
    buf = bytearray(pos)
    buf[0:8] = order.encode() + struct.pack(e + "HI", 42, where[id(ifd0)])
    for d in seen:
        p = where[id(d)]
        struct.pack_into(e + "H", buf, p, len(d.entries))
        for i, en in enumerate(d.entries):
            q = p + 2 + 12 * i
            struct.pack_into(e + "HHI", buf, q, en.tag, en.typ, en.count)
            if en.field is not None:
                struct.pack_into(e + "I", buf, q + 8, en.field)
            elif en.sub is not None:
                struct.pack_into(e + "I", buf, q + 8, where[id(en.sub)])
            elif en.thumb is not None:
                struct.pack_into(e + "I", buf, q + 8, where[id(en)])
                buf[where[id(en)]:where[id(en)] + len(en.thumb)] = en.thumb
            elif len(en.data) > 4:
                struct.pack_into(e + "I", buf, q + 8, where[id(en)])
                buf[where[id(en)]:where[id(en)] + len(en.data)] = en.data
            else:
                buf[q + 8:q + 8 + len(en.data)] = en.data
        nxt = where[id(d.next_dir)] if d.next_dir is not None else 0
        if loop and d is seen[-1]:
            nxt = where[id(ifd0)]
        struct.pack_into(e + "I", buf, p + 2 + 12 * len(d.entries), nxt)
    return bytes(buf)


def exif_segment(block):
    return ("seg", 0xE1, b"Exif\0\0" + block)


# ---------------------------------------------------------------------------------------------------------------
# Models of the described accessors.


def write_gps_fractions(v):
    """WriteGPS: degrees/1, minutes/1, seconds truncated to hundredths."""
    deg = math.trunc(v)
    frac = v - deg
    minutes = math.trunc(60 * frac)
    sec = math.trunc(100 * 60 * (60 * frac - minutes))
    return (deg, 1), (minutes, 1), (sec, 100)


def gps_value(fr):
    return sum((n / d if d else 0.0) / k for (n, d), k in zip(fr, (1, 60, 3600)))


def delphi_date(text):
    """ReadDateTime by fixed positions; None where the description makes it 0."""
    parts = [text[0:4], text[5:7], text[8:10], text[11:13], text[14:16], text[17:19]]
    if not all(p and all("0" <= c <= "9" for c in p) for p in parts):
        return None
    y, mo, d, h, mi, s = (int(p) for p in parts)
    try:
        day = datetime.date(y, mo, d)
    except ValueError:
        return None
    if h > 23 or mi > 59 or s > 59:
        return None
    return (day - datetime.date(1899, 12, 30)).days + (h * 3600 + mi * 60 + s) / 86400.0


# ---------------------------------------------------------------------------------------------------------------
# The tools.


def keep_repeats(pairs):
    """A tag that a file holds twice (two comment segments) is kept as a list of its values in file order."""
    out, repeated = {}, set()
    for k, v in pairs:
        if k in out:
            out[k] = (out[k] if k in repeated else [out[k]]) + [v]
            repeated.add(k)
        else:
            out[k] = v
    return out


class ExifTool:
    """One exiftool kept open for the whole run (-stay_open): a call costs no Perl start."""

    def __init__(self, tmp):
        self.err = open(os.path.join(tmp, "exiftool.err"), "w+")
        self.p = subprocess.Popen(["exiftool", "-stay_open", "True", "-@", "-"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=self.err)

    def run(self, *args):
        self.p.stdin.write(("\n".join(args) + "\n-execute\n").encode())
        self.p.stdin.flush()
        out = b""
        while not out.endswith(b"{ready}\n"):
            line = self.p.stdout.readline()
            if not line:
                raise RuntimeError("exiftool ended")
            out += line
        return out[:-len(b"{ready}\n")].decode("utf-8", "replace")

    def tags(self, path, *extra):
        text = self.run("-j", "-a", "-G1", "-n", "-b", *extra, path)
        return json.loads(text, object_pairs_hook=keep_repeats)[0] if text.strip() else {}

    def close(self):
        self.p.stdin.write(b"-stay_open\nFalse\n")
        self.p.stdin.flush()
        self.p.wait()
        self.err.close()


def magick(*args):
    subprocess.run([CONVERT, *args], check=True, capture_output=True)


def identify(path):
    """(format, width, height) or None."""
    p = subprocess.run([IDENTIFY, "-format", "%m %w %h\n", path], capture_output=True, text=True)
    if p.returncode != 0 or not p.stdout.strip():
        return None
    f, w, h = p.stdout.splitlines()[0].split()
    return f, int(w), int(h)


def rgba(path):
    """The picture's pixels as RGBA bytes (8 bits each), with its size."""
    fmt = identify(path)
    p = subprocess.run([CONVERT, path + "[0]", "-depth", "8", "rgba:-"], capture_output=True, check=True)
    return fmt[1], fmt[2], p.stdout


# ---------------------------------------------------------------------------------------------------------------
# The start-up script: one case a line, tab-separated, answers one a line.

SCRIPT = r"""program jpegoracle;
function Fld(var s: string): string;
var n: Integer;
begin
  n := Pos(#9, s);
  if n = 0 then begin Result := s; s := ''; end
  else begin Result := Copy(s, 1, n - 1); s := Copy(s, n + 1, Length(s)); end;
end;
function F(x: Extended): string;
begin
  Result := FloatToStrF(x, ffExponent, 18, 0);
end;
function StartupRun: Boolean;
var all, line, op, a, name, t: string; n, w, h, b: Integer; x, y: Extended; src, fg: ansistring;
  outp: TStringList;
begin
  all := FileToString(Harlix_DataDir + '/cases.txt');
  outp := TStringList.Create;
  while all <> '' do
  begin
    n := Pos(#10, all);
    line := Copy(all, 1, n - 1);
    all := Copy(all, n + 1, Length(all));
    op := Fld(line);
    name := Fld(line);
    try
      src := FileToString(name);
      if op = 'G' then
      begin
        x := 7; y := 7;
        ImageGPSRead(src, x, y);
        a := F(x) + #9 + F(y);
      end
      else if op = 'W' then
      begin
        x := StrToInt(Fld(line)) / StrToInt(Fld(line));
        y := StrToInt(Fld(line)) / StrToInt(Fld(line));
        StringToFile(ImageGPSWrite(src, x, y), Fld(line));
        a := 'ok';
      end
      else if op = 'D' then a := F(ImageExifDateRead(src))
      else if op = 'R' then
      begin
        StringToFile(ImageExifRemove(src), Fld(line));
        a := 'ok';
      end
      else if op = 'I' then
      begin
        ImageInfo(src, t, w, h, b);
        a := t + #9 + IntToStr(w) + #9 + IntToStr(h) + #9 + IntToStr(b);
      end
      else if op = 'Z' then
      begin
        w := StrToInt(Fld(line));
        h := StrToInt(Fld(line));
        t := Fld(line);
        StringToFile(ImageResize(src, w, h, t[1] = '1', t[2] = '1'), Fld(line));
        a := 'ok';
      end
      else if op = 'T' then
      begin
        x := StrToInt(Fld(line));
        StringToFile(ImageRotate(src, x), Fld(line));
        a := 'ok';
      end
      else if op = 'C' then
      begin
        t := Fld(line);
        StringToFile(ImageConvert(src, t), Fld(line));
        a := 'ok';
      end
      else if op = 'M' then
      begin
        fg := FileToString(Fld(line));
        w := StrToInt(Fld(line));
        h := StrToInt(Fld(line));
        StringToFile(ImageMerge(src, fg, w, h), Fld(line));
        a := 'ok';
      end
      else a := '?';
    except
      a := 'ERR';
    end;
    outp.Add(a);
  end;
  outp.SaveToFile(Harlix_DataDir + '/answers.txt');
  outp.Free;
  Result := True;
end;
begin
end.
"""

# ---------------------------------------------------------------------------------------------------------------
# Generated photos.

CAMERA_TAGS = [
    lambda r: "-IFD0:Make=" + r.choice(["Canon", "NIKON CORPORATION", "x", "Ünïcode Cam"]),
    lambda r: "-IFD0:Model=" + "M" * r.choice([1, 3, 4, 5, 200]),
    lambda r: "-IFD0:Orientation#=%d" % r.randint(1, 8),
    lambda r: "-IFD0:Software=harlix-oracle",
    lambda r: "-IFD0:ImageDescription=" + "d" * r.choice([0, 4, 999]),
    lambda r: "-IFD0:XResolution=" + r.choice(["0", "72", "4294967295", "0.5"]),
    lambda r: "-IFD0:ImageWidth=%d" % r.choice([0, 1, 65535, 65536, 4294967295]),
    lambda r: "-IFD0:Artist=" + r.choice(["A", "Anne Author"]),
    lambda r: "-IFD0:ModifyDate=2001:02:03 04:05:06",
    lambda r: "-ExifIFD:ISO=%d" % r.choice([0, 100, 65535]),
    lambda r: "-ExifIFD:ExposureTime=" + r.choice(["0", "1/250", "30"]),
    lambda r: "-ExifIFD:ExposureCompensation=" + r.choice(["-2.5", "0", "1/3", "-4294967"]),
    lambda r: "-ExifIFD:BrightnessValue=-3.25",
    lambda r: "-ExifIFD:UserComment=" + "u" * r.choice([1, 300]),
    lambda r: "-ExifIFD:ExifImageWidth=%d" % r.choice([0, 4294967295]),
    lambda r: "-ExifIFD:LensModel=EF 50mm",
    lambda r: "-InteropIFD:InteropIndex=R98",
    lambda r: "-XMP-dc:Title=oracle title",
    lambda r: "-IPTC:Keywords=oracle",
    lambda r: "-Comment=a comment",
]


def random_date(r):
    if r.random() < 0.9:
        y = r.randint(1900, 2099)
    else:
        y = r.randint(1, 1899)
    d = datetime.datetime(y, 1, 1) + datetime.timedelta(seconds=r.randint(0, 365 * 86400 - 1))
    return "%04d:%02d:%02d %02d:%02d:%02d" % (d.year, d.month, d.day, d.hour, d.minute, d.second)


def odd_date(r):
    return r.choice([random_date(r), "2020:13:01 00:00:00", "2020:02:30 10:00:00", "2019:02:29 10:00:00",
                     "2020:02:29 23:59:59", "2020:01:01 24:00:00", "2020:01:01 12:60:00", "2020:01:01 12:00:60",
                     "0000:01:01 00:00:00", "    :  :     :  :  ", "2020-05-06T07:08:09", "2020:05:06",
                     "2020:05:06 07:08:09.123", "abcd:ef:gh ij:kl:mn", "", "9999:12:31 23:59:59"])


def random_coord(r, limit):
    kind = r.random()
    if kind < 0.1:
        return 0.0
    if kind < 0.2:
        return r.choice([-1, 1]) * r.choice([limit, 0.5, 1e-7, 359.9999])
    return round(r.uniform(-limit, limit), r.choice([2, 5, 9]))


def rational(n, d, e):
    return struct.pack(e + "II", n, d)


def crafted_exif(r, order, thumb):
    """An Exif block of our own with what we know it should read as."""
    e = "<" if order == "II" else ">"
    want = {}
    ifd0 = Dir([Entry(0x010F, 2, b"Crafted\0"), Entry(0x0100, 4, struct.pack(e + "I", 0xFFFFFFFF)),
                Entry(0x011A, 5, rational(300, 1, e))])
    exif = Dir([Entry(0x9000, 7, b"0230")])
    if r.random() < 0.7:
        text = odd_date(r)
        exif.entries.append(Entry(0x9003, 2, text.encode() + (b"\0" if r.random() < 0.8 else b"")))
        want["date"] = text
    if r.random() < 0.6:
        note = bytes(r.randrange(256) for _ in range(r.choice([3, 4, 40, 300])))
        exif.entries.insert(r.randint(0, len(exif.entries)), Entry(0x927C, 7, note))
    exif.entries.append(Entry(0x9286, 7, b"ASCII\0\0\0comment"))
    r.shuffle(exif.entries)
    ifd0.entries.append(Entry(0x8769, 4, sub=exif))
    if r.random() < 0.8:
        gps = Dir([Entry(0, 1, bytes([2, 3, 0, 0]))])
        present = {}
        for tag, limit, refs in ((2, 90, "NS"), (4, 180, "EW")):
            if r.random() < 0.9:
                v = abs(random_coord(r, limit))
                deg = int(v)
                mins = int((v - deg) * 60)
                sec_den = r.choice([1, 100, 1000, 0 if r.random() < 0.3 else 7])
                sec_num = int(((v - deg) * 60 - mins) * 60 * (sec_den or 1))
                fr = [(deg, r.choice([1, 1, 1, 0])), (mins, 1), (sec_num, sec_den)]
                gps.entries.append(Entry(tag, r.choice([5, 5, 10]), b"".join(rational(n, d, e) for n, d in fr)))
                present[tag] = fr
            if r.random() < 0.9:
                ref = r.choice([refs[0], refs[1], refs[1].lower(), refs[1] + "outh", ""])
                gps.entries.append(Entry(tag - 1, 2, ref.encode() + b"\0"))
                present[tag - 1] = ref
        r.shuffle(gps.entries)
        ifd0.entries.append(Entry(0x8825, 4, sub=gps))
        want["gps"] = present
    r.shuffle(ifd0.entries)
    ifd1 = None
    if thumb is not None:
        ifd1 = Dir([Entry(0x0103, 3, struct.pack(e + "H", 6)), Entry(0x0201, 4, thumb=thumb),
                    Entry(0x0202, 4, struct.pack(e + "I", len(thumb)))])
        ifd0.next_dir = ifd1
    loop = r.random() < 0.05
    want["loop"] = loop
    return tiff_block(order, ifd0, r, loop=loop), want


class Photo:
    """A generated input: its bytes and what the tools and the model say it holds."""

    def __init__(self, name, data, crafted=None):
        self.name, self.data, self.crafted = name, data, crafted
        self.tags = {}


def make_photos(rng, tmp, count, et):
    bases = []
    for i in range(6):
        path = os.path.join(tmp, "base%d.jpg" % i)
        opts = ["-seed", str(rng.randint(1, 9999)), "-size", "%dx%d" % (rng.randint(8, 160), rng.randint(8, 120)),
                "plasma:fractal", "-quality", str(rng.randint(40, 95))]
        if i % 3 == 1:
            opts += ["-colorspace", "Gray"]
        if i % 3 == 2:
            opts += ["-interlace", "Plane"]
        magick(*opts, path)
        bases.append(path)
    thumb_path = os.path.join(tmp, "thumb.jpg")
    magick("-size", "16x12", "gradient:red-blue", "-strip", thumb_path)
    with open(thumb_path, "rb") as f:
        thumb = f.read()
    photos = []
    for i in range(count):
        path = os.path.join(tmp, "p%03d.jpg" % i)
        shutil.copy(rng.choice(bases), path)
        order = rng.choice(["II", "MM"])
        crafted = None
        if rng.random() < 0.45:
            args = ["-overwrite_original", "-ExifByteOrder=" + order]
            for make in rng.sample(CAMERA_TAGS, rng.randint(0, 6)):
                args.append(make(rng))
            if rng.random() < 0.6:
                args.append("-ExifIFD:DateTimeOriginal=" + random_date(rng))
            if rng.random() < 0.7:
                for tag, limit, refs in (("GPSLatitude", 90, "NS"), ("GPSLongitude", 180, "EW")):
                    v = random_coord(rng, limit)
                    if rng.random() < 0.92:
                        args.append("-GPS:%s=%r" % (tag, abs(v)))
                    if rng.random() < 0.92:
                        args.append("-GPS:%sRef=%s" % (tag, refs[v < 0]))
                if rng.random() < 0.3:
                    args += ["-GPS:GPSAltitude=1234.5", "-GPS:GPSMapDatum=Tokyo"]
            if rng.random() < 0.3:
                args.append("-ThumbnailImage<=" + thumb_path)
            if len(args) == 2 and rng.random() < 0.5:
                args = ["-overwrite_original", "-all="]
            et.run(*args, path)
            with open(path, "rb") as f:
                data = f.read()
        else:
            with open(path, "rb") as f:
                data = f.read()
            block, crafted = crafted_exif(rng, order, thumb if rng.random() < 0.4 else None)
            secs = [s for s in jpeg_sections(data) if not is_exif(s)]
            secs.insert(rng.choice([0, 1, 1, 2]), exif_segment(block))
            data = build_jpeg(secs)
        data = oddities(rng, data)
        with open(path, "wb") as f:
            f.write(data)
        photo = Photo(path, data, crafted)
        photo.tags = et.tags(path)
        photos.append(photo)
    return photos


def oddities(rng, data):
    """Segments moved and added, files cut short: what other writers and damaged downloads leave."""
    secs = jpeg_sections(data)
    roll = rng.random()
    if roll < 0.15:
        # The Exif segment behind the tables, an APP segment ahead of it.
        ex = [s for s in secs if is_exif(s)]
        if ex:
            secs.remove(ex[0])
            dqt = next(i for i, s in enumerate(secs) if s[0] == "seg" and s[1] == 0xDB)
            secs.insert(dqt + 1, ex[0])
        secs.insert(0, ("seg", 0xE2, b"ICC_PROFILE\0odd"))
    elif roll < 0.25:
        # An empty comment and an APP15 segment between the others.
        sos = next(i for i, s in enumerate(secs) if s[0] == "seg" and s[1] == 0xDA)
        secs.insert(rng.randint(0, sos), ("seg", 0xFE, b""))
        secs.insert(rng.randint(0, sos + 1), ("seg", 0xEF, b"app15"))
    data = b"\xff\xd8" + b"".join(
        bytes([0xFF, s[1]]) + struct.pack(">H", len(s[2]) + 2) + s[2] if s[0] == "seg" else s[1] for s in secs)
    roll = rng.random()
    if roll < 0.08:
        data = data[:len(data) - rng.randint(1, len(data) // 4)]  # cut inside the image data
    elif roll < 0.12:
        # Cut inside the last table before the image data: nothing of the picture left.
        sos = data.rfind(b"\xff\xda")
        dht = data.rfind(b"\xff\xc4", 0, sos)
        if dht > 0:
            data = data[:dht + 4 + rng.randint(1, 10)]
    return data

# ---------------------------------------------------------------------------------------------------------------
# Expectations and comparisons.

# What exiftool reads that a rewrite of the Exif block may change: file facts, offsets, positions, maker notes.
VOLATILE = ("System:", "ExifTool:", "File:FileSize", "Composite:", "GPS:", "MakerNotes", "Warning", "Error",
            "File:ExifByteOrder", "SourceFile")


def stable_tags(tags):
    """The tags a rewrite keeps; an empty comment goes, as every empty segment does."""
    out = {k: v for k, v in tags.items()
           if not k.startswith(VOLATILE) and "Offset" not in k and not k.startswith("ExifIFD:MakerNote")}
    comments = [c for c in (out.pop("File:Comment", []) if isinstance(out.get("File:Comment"), list)
                            else [out.pop("File:Comment")] if "File:Comment" in out else []) if c != ""]
    if comments:
        out["File:Comment"] = comments
    return out


def expected_gps(photo):
    """(lat, lon) the reader must give, from exiftool's reading, or from the model where exiftool reads what the
    description tells the reader not to."""
    if photo.crafted is None:
        t = photo.tags
        keys = ("GPS:GPSLatitude", "GPS:GPSLatitudeRef", "GPS:GPSLongitude", "GPS:GPSLongitudeRef")
        if not all(k in t for k in keys):
            return 0.0, 0.0
        lat = float(t["GPS:GPSLatitude"]) * (-1 if str(t["GPS:GPSLatitudeRef"])[:1].upper() == "S" else 1)
        lon = float(t["GPS:GPSLongitude"]) * (-1 if str(t["GPS:GPSLongitudeRef"])[:1].upper() == "W" else 1)
        return lat, lon
    g = photo.crafted.get("gps")
    if not g or not all(k in g for k in (1, 2, 3, 4)):
        return 0.0, 0.0
    lat = gps_value(g[2]) * (-1 if g[1][:1].upper() == "S" else 1)
    lon = gps_value(g[4]) * (-1 if g[3][:1].upper() == "W" else 1)
    return lat, lon


def expected_date(photo):
    if photo.crafted is None:
        text = photo.tags.get("ExifIFD:DateTimeOriginal")
    else:
        text = photo.crafted.get("date")
    if text is None:
        return 0.0
    v = delphi_date(str(text))
    return 0.0 if v is None else v


def close(a, b, tol=1e-9):
    return abs(a - b) <= tol * max(1.0, abs(b))


def program_float(text):
    return float(text.replace(",", "."))


def validate(et, path):
    """exiftool's validation warnings and errors of a file, as a set of texts."""
    t = et.tags(path, "-validate", "-warning", "-error")
    out = set()
    for k, v in t.items():
        if k.endswith(("Warning", "Error")) or ":Warning" in k or ":Error" in k:
            for item in (v if isinstance(v, list) else [v]):
                out.add(str(item))
    return out


# Warnings the described writer must cause: tags are appended, never sorted; the Exif directory it creates
# holds only the three tags it names.
ALLOWED_NEW_WARNINGS = ("out of order", "out of sequence", "Missing required JPEG ExifIFD tag",
                        "Missing required JPEG IFD0 tag 0x0213")


def check_write(et, photo, lat, lon, out_path, diffs, seed):
    def diff(what):
        diffs.append("seed %d %s ImageGPSWrite(%r, %r): %s" % (seed, os.path.basename(photo.name), lat, lon, what))

    with open(out_path, "rb") as f:
        out = f.read()
    ins = [s for s in jpeg_sections(photo.data) if build_section(s)]
    outs = jpeg_sections(out)
    if outs is None:
        return diff("no JPEG written")
    plain_in = [build_section(s) for s in ins if not is_exif(s)]
    plain_out = [build_section(s) for s in outs if not is_exif(s)]
    if plain_in != plain_out:
        diff("segments or image data other than Exif changed: %s -> %s" % (
            [p[:2].hex() + ":%d" % len(p) for p in plain_in], [p[:2].hex() + ":%d" % len(p) for p in plain_out]))
    ex_in = [i for i, s in enumerate(ins) if is_exif(s)]
    ex_out = [i for i, s in enumerate(outs) if is_exif(s)]
    if (ex_in[:1] or [0]) != ex_out[:1] or len(ex_out) != max(1, len(ex_in)):
        diff("Exif segment at %s, expected at %s" % (ex_out, ex_in or [0]))
    t = et.tags(out_path)
    want = {"GPS:GPSLatitudeRef": "N" if lat >= 0 else "S", "GPS:GPSLongitudeRef": "E" if lon >= 0 else "W",
            "GPS:GPSMapDatum": "WGS-84", "GPS:GPSAltitudeRef": 0, "GPS:GPSAltitude": 0}
    for k, v in want.items():
        if t.get(k) != v:
            diff("%s is %r, expected %r" % (k, t.get(k), v))
    for k, v in (("GPS:GPSLatitude", lat), ("GPS:GPSLongitude", lon)):
        w = gps_value(write_gps_fractions(abs(v)))
        if not isinstance(t.get(k), (int, float)) or not close(t[k], w):
            diff("%s is %r, expected %r" % (k, t.get(k), w))
    order_in = photo.tags.get("File:ExifByteOrder", "II")
    if t.get("File:ExifByteOrder") != order_in:
        diff("byte order %s, was %s" % (t.get("File:ExifByteOrder"), order_in))
    if any(k.startswith("MakerNotes") or k.startswith("ExifIFD:MakerNote") for k in t):
        diff("maker note kept")
    before, after = stable_tags(photo.tags), stable_tags(t)
    if photo.tags.get("File:Comment") == "":
        # exiftool's JSON names the first of two comments only: an empty one ahead hides the next, until the
        # rewrite drops the empty segment.
        before.pop("File:Comment", None)
        after.pop("File:Comment", None)
    if not ex_in:
        before.update({"IFD0:XResolution": 72, "IFD0:YResolution": 72, "IFD0:ResolutionUnit": 2,
                       "ExifIFD:ExifVersion": "0220", "ExifIFD:FlashpixVersion": "0100", "ExifIFD:ColorSpace": 65535})
    changed = sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))
    if changed:
        diff("tags changed: " + "; ".join("%s %r -> %r" % (k, str(before.get(k))[:40], str(after.get(k))[:40])
                                          for k in changed))
    allowed = ALLOWED_NEW_WARNINGS + (("DateTimeOriginal",) if photo.crafted else ())
    new = {w for w in validate(et, out_path) - validate(et, photo.name) if not any(a in w for a in allowed)}
    if new:
        diff("exiftool -validate: " + "; ".join(sorted(new)))
    return None


def check_remove(et, photo, out_path, diffs, seed):
    with open(out_path, "rb") as f:
        out = f.read()
    secs = jpeg_sections(photo.data)
    ex = [i for i, s in enumerate(secs) if is_exif(s)]
    if ex:
        del secs[ex[0]]
    want = build_jpeg(secs)
    name = os.path.basename(photo.name)
    if out != want:
        at = next((i for i in range(min(len(out), len(want))) if out[i] != want[i]), min(len(out), len(want)))
        diffs.append("seed %d %s ImageExifRemove: %d bytes, expected %d, first difference at %d" % (
            seed, name, len(out), len(want), at))
        return
    t = et.tags(out_path)
    left = [k for k in t if k.split(":")[0] in ("IFD0", "ExifIFD", "GPS", "IFD1", "InteropIFD")]
    if left:
        diffs.append("seed %d %s ImageExifRemove: exiftool still reads %s" % (seed, name, left))


# ---------------------------------------------------------------------------------------------------------------
# The run.


def jpeg_cases(rng, photos, tmp):
    """[(case line, check(answer) -> None | text)] in the order the script runs them."""
    cases = []
    for p in photos:
        base = os.path.basename(p.name)
        cases.append(("G\t" + p.name, ("G", p)))
        cases.append(("D\t" + p.name, ("D", p)))
        out = os.path.join(tmp, base + ".noexif.jpg")
        cases.append(("R\t%s\t%s" % (p.name, out), ("R", p, out)))
        if p.crafted is None or not p.crafted.get("loop"):
            lat, lon = random_coord(rng, 90), random_coord(rng, 180)
            den = 10 ** 6
            latn, lonn = round(lat * den), round(lon * den)
            out = os.path.join(tmp, base + ".gps.jpg")
            cases.append(("W\t%s\t%d\t%d\t%d\t%d\t%s" % (p.name, latn, den, lonn, den, out),
                          ("W", p, latn / den, lonn / den, out)))
            cases.append(("G\t" + out, ("GW", p, latn / den, lonn / den)))
    # Data that is not a JPEG: the functions leave it alone.
    png = os.path.join(tmp, "notjpeg.png")
    magick("-size", "4x4", "xc:red", png)
    cases.append(("G\t" + png, ("G0", png)))
    cases.append(("D\t" + png, ("D0", png)))
    out = os.path.join(tmp, "notjpeg.gps.png")
    cases.append(("W\t%s\t1\t1\t1\t1\t%s" % (png, out), ("SAME", png, out)))
    out = os.path.join(tmp, "notjpeg.noexif.png")
    cases.append(("R\t%s\t%s" % (png, out), ("SAME", png, out)))
    return cases


def judge_jpeg(et, seed, case, answer, diffs):
    kind, p = case[0], case[1]
    name = os.path.basename(p.name) if isinstance(p, Photo) else os.path.basename(p)
    if kind in ("G", "GW", "G0"):
        if answer.count("\t") != 1:
            diffs.append("seed %d %s ImageGPSRead: answered %r" % (seed, name, answer))
            return
        got = tuple(program_float(x) for x in answer.split("\t"))
        if kind == "G":
            want = expected_gps(p)
        elif kind == "GW":
            want = tuple(math.copysign(gps_value(write_gps_fractions(abs(v))), v) if v else 0.0 for v in case[2:4])
        else:
            want = (0.0, 0.0)
        if not (close(got[0], want[0]) and close(got[1], want[1])):
            extra = ""
            if kind == "G" and p.crafted is None:
                extra = " (exiftool: %s)" % {k: v for k, v in p.tags.items() if k.startswith("GPS:")}
            elif kind == "G":
                extra = " (written: %s)" % p.crafted.get("gps")
            diffs.append("seed %d %s ImageGPSRead%s: %r, expected %r%s" % (
                seed, name, " after ImageGPSWrite" if kind == "GW" else "", got, want, extra))
    elif kind in ("D", "D0"):
        want = expected_date(p) if kind == "D" else 0.0
        try:
            got = program_float(answer)
        except ValueError:
            got = None
        if got is None or not close(got, want, 1e-11):
            text = p.tags.get("ExifIFD:DateTimeOriginal") if p.crafted is None else p.crafted.get("date")
            diffs.append("seed %d %s ImageExifDateRead of %r: %r, expected %r" % (seed, name, text, answer, want))
    elif answer != "ok":
        diffs.append("seed %d %s %s: answered %r" % (seed, name, kind, answer))
    elif kind == "R":
        check_remove(et, p, case[2], diffs, seed)
    elif kind == "W":
        check_write(et, p, case[2], case[3], case[4], diffs, seed)
    elif kind == "SAME":
        with open(case[1], "rb") as a, open(case[2], "rb") as b:
            if a.read() != b.read():
                diffs.append("seed %d %s: data that is not a JPEG was changed" % (seed, name))


# ---------------------------------------------------------------------------------------------------------------
# The image functions against ImageMagick.

FORMAT_NAME = {"JPEG": "jpg", "PNG": "png", "GIF": "gif", "BMP": "bmp", "BMP3": "bmp", "BMP2": "bmp"}
# The rotation's sense is the imaging library's: the first quarter turn seen fixes it for the rest.
ROTATION_SENSE = {}


def pixels_equal(a, b, tol=0, alpha=True):
    """Whether two RGBA pictures agree, each sample within tol; the number of samples that differ otherwise."""
    if a[0:2] != b[0:2]:
        return "size %dx%d against %dx%d" % (a[0], a[1], b[0], b[1])
    bad = sum(1 for i, (x, y) in enumerate(zip(a[2], b[2])) if (alpha or i % 4 != 3) and abs(x - y) > tol)
    return None if bad == 0 else "%d samples differ" % bad


def gif_complaint(path):
    """What ImageMagick reports wrong with a GIF it reads in full (warnings counted), or None."""
    p = subprocess.run([IDENTIFY, "-regard-warnings", "-verbose", path], capture_output=True, text=True)
    if p.returncode != 0 or p.stderr.strip() or "Format: GIF" not in p.stdout:
        return "ImageMagick: %s" % (p.stderr.strip() or "exit code %d" % p.returncode)
    return None


def gif_matches(model, path, tol=0):
    """Whether the GIF at path shows the RGBA picture model as a GIF can: each fully transparent pixel
    transparent, every other one opaque in its colour (no partial alpha); the colours exact, each sample within
    tol, when there are at most 256 of them counting transparency, else at most 256 colours close to them.
    None, or what is wrong."""
    complaint = gif_complaint(path)
    if complaint:
        return complaint
    w, h, got = rgba(path)
    if (w, h) != model[0:2]:
        return "size %dx%d against %dx%d" % (w, h, model[0], model[1])
    want = model[2]
    colours, shown, error = set(), set(), 0
    for i in range(0, len(want), 4):
        if (want[i + 3] == 0) != (got[i + 3] == 0):
            return "pixel %d: alpha %d written for %d" % (i // 4, got[i + 3], want[i + 3])
        if got[i + 3] not in (0, 255):
            return "pixel %d: partial alpha %d" % (i // 4, got[i + 3])
        if want[i + 3] == 0:
            colours.add(None)
            shown.add(None)
            continue
        colours.add(want[i:i + 3])
        shown.add(got[i:i + 3])
        error += sum(abs(want[i + c] - got[i + c]) for c in range(3))
    if len(shown) > 256:
        return "%d colours in a GIF" % len(shown)
    if len(colours) <= 256:
        bad = sum(1 for i in range(0, len(want), 4) if want[i + 3] and
                  max(abs(want[i + c] - got[i + c]) for c in range(3)) > tol)
        return "%d of %d colours' pixels differ" % (bad, len(colours)) if bad else None
    mean = error / (3.0 * w * h)
    # Quantised to a 6-level colour cube with error diffusion: close on average, not pixel by pixel.
    return "quantised %.1f off on average" % mean if mean > GIF_MEAN_ERROR else None


# The mean error per sample that quantising a rich picture to a GIF's palette may leave.
GIF_MEAN_ERROR = 24


def paste_model(bg, fg, x, y):
    """fg drawn over bg at (x, y) with its alpha; RGBA pictures."""
    bw, bh, bd = bg
    fw, fh, fd = fg
    out = bytearray(bd)
    for j in range(fh):
        for i in range(fw):
            tx, ty = x + i, y + j
            if not (0 <= tx < bw and 0 <= ty < bh):
                continue
            s, d = 4 * (j * fw + i), 4 * (ty * bw + tx)
            a = fd[s + 3] / 255.0
            for c in range(3):
                out[d + c] = int(round(fd[s + c] * a + out[d + c] * (1 - a)))
    return bw, bh, bytes(out)


def image_cases(rng, tmp):
    def path(name):
        return os.path.join(tmp, name)

    seedarg = ["-seed", str(rng.randint(1, 9999))]
    w, h = rng.randint(6, 60), rng.randint(6, 60)
    inputs = {}
    magick(*seedarg, "-size", "%dx%d" % (w, h), "plasma:fractal", "PNG24:" + path("rgb.png"))
    magick(path("rgb.png"), "-alpha", "set", "-channel", "A", "-fx", "i/w", "PNG32:" + path("rgba.png"))
    magick(path("rgb.png"), "-colors", "16", path("pal.gif"))
    magick(path("rgb.png"), "BMP3:" + path("rgb.bmp"))
    magick(path("rgb.png"), "-quality", "90", path("rgb.jpg"))
    magick(path("rgb.png"), "-colorspace", "Gray", "-quality", "90", path("grey.jpg"))
    magick("-size", "%dx%d" % (w + 7, h + 3), "xc:#336699", "PNG24:" + path("solid.png"))
    magick("-size", "12x10", "xc:red", "-fill", "magenta", "-draw", "rectangle 3,2 8,6", path("mask.gif"))
    with open(path("junk.bin"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\nnot really")
    open(path("empty.bin"), "wb").close()
    for name in ("rgb.png", "rgba.png", "pal.gif", "rgb.bmp", "rgb.jpg", "grey.jpg", "solid.png"):
        inputs[name] = path(name)
    cases = []

    def same_bytes(a, b):
        with open(a, "rb") as fa, open(b, "rb") as fb:
            return fa.read() == fb.read()

    # ImageInfo: format name, size and bits per pixel.
    for name, p in inputs.items():
        def info(ans, name=name, p=p):
            f, iw, ih = identify(p)
            got = ans.split("\t")
            if len(got) != 4 or got[0] != FORMAT_NAME[f] or got[1:3] != [str(iw), str(ih)] or \
                    got[3] not in ("8", "24", "32"):
                return "ImageInfo(%s): %r, ImageMagick reads %s %dx%d" % (name, ans, f, iw, ih)
            return None
        cases.append(("I\t" + p, info))
    cases.append(("I\t" + path("empty.bin"), lambda a: None if a == "\t0\t0\t0" else "ImageInfo(empty): %r" % a))
    cases.append(("I\t" + path("junk.bin"), lambda a: None if a == "ERR" else "ImageInfo(junk): %r, no error" % a))

    # ImageResize: the size asked for, or the aspect kept by the smaller scale (truncated); the input's format.
    for k in range(10):
        name = rng.choice(list(inputs))
        p = inputs[name]
        tw, th, fix, hq = rng.randint(1, 120), rng.randint(1, 120), rng.random() < 0.5, rng.random() < 0.5
        out = path("resize%d.%s" % (k, name))

        def resize(ans, name=name, p=p, tw=tw, th=th, fix=fix, hq=hq, out=out):
            label = "ImageResize(%s, %d, %d, %s, %s)" % (name, tw, th, fix, hq)
            f, iw, ih = identify(p)
            if fix:
                s = min(th / ih, tw / iw)
                want = (math.trunc(iw * s), math.trunc(ih * s))
            else:
                want = (tw, th)
            if ans != "ok":
                return "%s: answered %r" % (label, ans)
            if min(want) < 1:
                return None if same_bytes(p, out) else "%s: the input was not returned" % label
            got = identify(out)
            if got != (f, want[0], want[1]):
                return "%s: %s, expected %s %dx%d" % (label, got, f, want[0], want[1])
            if f == "GIF":
                complaint = gif_complaint(out)
                if complaint:
                    return "%s: %s" % (label, complaint)
            if name == "solid.png":
                px = rgba(out)[2]
                if any(abs(px[i] - px[i % 4]) > 2 for i in range(len(px))):
                    return "%s: one colour did not stay one colour" % label
            return None
        cases.append(("Z\t%s\t%d\t%d\t%d%d\t%s" % (p, tw, th, fix, hq, out), resize))
    for special in ("empty.bin", "junk.bin"):
        out = path("resize." + special)
        cases.append(("Z\t%s\t10\t10\t11\t%s" % (path(special), out),
                      lambda a, s=special, o=out: None if a == "ok" and same_bytes(path(s), o)
                      else "ImageResize(%s): %r, input not returned" % (s, a)))

    # ImageRotate: quarter turns exact against ImageMagick on lossless formats; the input's format.
    for k, angle in enumerate([0, 90, 180, 270, -90, 360, 45, 30]):
        name = rng.choice(["rgb.png", "rgba.png", "rgb.bmp", "rgb.jpg", "pal.gif"])
        p = inputs[name]
        out = path("rot%d.%s" % (k, name))

        def rotate(ans, name=name, p=p, angle=angle, out=out):
            label = "ImageRotate(%s, %d)" % (name, angle)
            if ans != "ok":
                return "%s: answered %r" % (label, ans)
            f, iw, ih = identify(p)
            got = identify(out)
            if got is None or got[0] != f:
                return "%s: format %s, expected %s" % (label, got, f)
            complaint = gif_complaint(out) if f == "GIF" else None
            if complaint:
                return "%s: %s" % (label, complaint)
            if angle % 90:
                r = math.radians(angle)
                bw = abs(iw * math.cos(r)) + abs(ih * math.sin(r))
                bh = abs(iw * math.sin(r)) + abs(ih * math.cos(r))
                if abs(got[1] - bw) > 2 or abs(got[2] - bh) > 2:
                    return "%s: %dx%d, the turned rectangle is %.1fx%.1f" % (label, got[1], got[2], bw, bh)
                return None
            if name.endswith(".jpg"):
                want = (iw, ih) if angle % 180 == 0 else (ih, iw)
                return None if got[1:] == want else "%s: %dx%d, expected %dx%d" % (label, got[1], got[2], *want)
            senses = [angle] if angle % 180 == 0 else ([ROTATION_SENSE["q"] * angle] if "q" in ROTATION_SENSE
                                                      else [angle, -angle])
            mine = rgba(out)
            for sense in senses:
                ref = path("ref%d_%d.png" % (sense, hash(out) & 0xFFFF))
                magick(p, "-rotate", str(sense), "PNG32:" + ref)
                if pixels_equal(mine, rgba(ref)) is None:
                    if angle % 180:
                        ROTATION_SENSE["q"] = sense // angle
                    return None
            return "%s: pixels differ from ImageMagick's turn by %s" % (label, senses)
        cases.append(("T\t%s\t%d\t%s" % (p, angle, out), rotate))

    # ImageConvert: the format of the extension, or of the bare text; lossless targets keep every pixel.
    for k, target in enumerate(["png", "bmp", "x.png", "sub.dir/name.bmp", "gif", "jpg", "photo.JPG", "BMP"]):
        name = rng.choice(["rgb.png", "rgba.png", "rgb.bmp", "pal.gif", "rgb.jpg"])
        p = inputs[name]
        out = path("conv%d.%s" % (k, target.replace("/", "_")))

        def convert(ans, name=name, p=p, target=target, out=out):
            label = "ImageConvert(%s, %r)" % (name, target)
            ext = target.rsplit(".", 1)[-1].lower()
            if ans != "ok":
                return "%s: answered %r" % (label, ans)
            f, iw, ih = identify(p)
            got = identify(out)
            if got is None or FORMAT_NAME.get(got[0]) != ext or got[1:] != (iw, ih):
                return "%s: %s, expected %s %dx%d" % (label, got, ext, iw, ih)
            if ext in ("png", "bmp") and name != "rgb.jpg":
                d = pixels_equal(rgba(p), rgba(out), alpha=(ext == "png"))
                if d:
                    return "%s: %s" % (label, d)
            if ext == "gif":
                d = gif_matches(rgba(p), out)
                if d:
                    return "%s: %s" % (label, d)
            return None
        cases.append(("C\t%s\t%s\t%s" % (p, target, out), convert))
    out = path("conv.xyz")
    cases.append(("C\t%s\txyz\t%s" % (inputs["rgb.png"], out),
                  lambda a: None if a == "ERR" else "ImageConvert(rgb.png, 'xyz'): %r, no error" % a))
    out = path("conv.empty")
    cases.append(("C\t%s\tpng\t%s" % (path("empty.bin"), out),
                  lambda a, o=out: None if a == "ok" and os.path.getsize(o) == 0 else "ImageConvert(empty): %r" % a))

    # ImageMerge: the foreground drawn over the background with its alpha, in the background's format.
    for k in range(6):
        bgname = rng.choice(["rgb.png", "solid.png", "rgb.bmp", "rgb.jpg"])
        fgname = rng.choice(["rgb.png", "rgba.png", "mask.gif"])
        x, y = rng.randint(-8, 50), rng.randint(-8, 50)
        fg = path(fgname) if fgname == "mask.gif" else inputs[fgname]
        out = path("merge%d.%s" % (k, bgname))

        def merge(ans, bgname=bgname, fgname=fgname, x=x, y=y, fg=fg, out=out):
            label = "ImageMerge(%s, %s, %d, %d)" % (bgname, fgname, x, y)
            if ans != "ok":
                return "%s: answered %r" % (label, ans)
            f, bw, bh = identify(inputs[bgname])
            got = identify(out)
            if got != (f, bw, bh):
                return "%s: %s, expected %s %dx%d" % (label, got, f, bw, bh)
            if f == "JPEG":
                return None
            fpx = rgba(fg)
            if fgname == "mask.gif":  # magenta is the transparent colour of an indexed picture
                d = bytearray(fpx[2])
                for i in range(0, len(d), 4):
                    if d[i:i + 3] == b"\xff\x00\xff":
                        d[i + 3] = 0
                fpx = (fpx[0], fpx[1], bytes(d))
            want = paste_model(rgba(inputs[bgname]), fpx, x, y)
            d = pixels_equal(rgba(out), want, tol=2, alpha=False)
            return "%s: %s" % (label, d) if d else None
        cases.append(("M\t%s\t%s\t%d\t%d\t%s" % (inputs[bgname], fg, x, y, out), merge))
    # GIF written from every input and from pictures made for its edges: 256 colours exactly (in a grid, and in
    # noise long enough for the LZW table to fill and start again), the same with transparency, 257 colours,
    # one pixel, odd widths and a rich picture that must be quantised.
    def raw_picture(name, w, h, pixels, rgb_only=True):
        raw = path(name + ".rgba")
        with open(raw, "wb") as f:
            f.write(bytes(v for px in pixels for v in px))
        kind = "PNG24:" if rgb_only else "PNG32:"
        magick("-size", "%dx%d" % (w, h), "-depth", "8", "rgba:" + raw, kind + path(name))
        return path(name)

    def colour(c):
        return ((c * 37) & 255, c & 255, (c >> 8) * 90 + 7, 255)

    gw = rng.randint(5, 41) | 1
    made = {
        "one.png": raw_picture("one.png", 1, 1, [(9, 200, 77, 255)]),
        "c256.png": raw_picture("c256.png", 16, 16, [colour(c) for c in range(256)]),
        "c255t.png": raw_picture("c255t.png", 17, 16, [colour(c % 255) if c % 40 else (0, 0, 0, 0) for c in
                                                       range(272)], rgb_only=False),
        "c257.png": raw_picture("c257.png", 257, 1, [colour(c) for c in range(257)]),
        "odd.png": raw_picture("odd.png", gw, 3, [colour(c % 3) for c in range(3 * gw)]),
        "noise256.png": raw_picture("noise256.png", 311, 207,
                                    [colour(rng.randrange(256)) for _ in range(311 * 207)]),
    }
    magick(*seedarg, "-size", "%dx%d" % (rng.randint(300, 500), rng.randint(200, 300)), "plasma:fractal",
           "PNG24:" + path("big.png"))
    made["big.png"] = path("big.png")
    for name, p in list(inputs.items()) + list(made.items()):
        out = path("gif.%s.gif" % name)

        def to_gif(ans, name=name, p=p, out=out):
            label = "ImageConvert(%s, 'gif')" % name
            if ans != "ok":
                return "%s: answered %r" % (label, ans)
            d = gif_matches(rgba(p), out, tol=2 if name.endswith(".jpg") else 0)
            return "%s: %s" % (label, d) if d else None
        cases.append(("C\t%s\tgif\t%s" % (p, out), to_gif))

    # ImageMerge onto a GIF: written back as a GIF.
    for fgname, x, y in (("mask.gif", 2, 3), ("rgba.png", -3, 1)):
        fg = path(fgname) if fgname == "mask.gif" else inputs[fgname]
        out = path("merge.%s.gif" % fgname)

        def gif_merge(ans, fgname=fgname, fg=fg, x=x, y=y, out=out):
            label = "ImageMerge(pal.gif, %s, %d, %d)" % (fgname, x, y)
            if ans != "ok":
                return "%s: answered %r" % (label, ans)
            fpx = rgba(fg)
            if fgname == "mask.gif":
                d = bytearray(fpx[2])
                for i in range(0, len(d), 4):
                    if d[i:i + 3] == b"\xff\x00\xff":
                        d[i + 3] = 0
                fpx = (fpx[0], fpx[1], bytes(d))
            d = gif_matches(paste_model(rgba(inputs["pal.gif"]), fpx, x, y), out, tol=2)
            return "%s: %s" % (label, d) if d else None
        cases.append(("M\t%s\t%s\t%d\t%d\t%s" % (inputs["pal.gif"], fg, x, y, out), gif_merge))

    out = path("merge.junk")
    cases.append(("M\t%s\t%s\t0\t0\t%s" % (inputs["rgb.png"], path("junk.bin"), out),
                  lambda a: None if a == "ERR" else "ImageMerge(rgb.png, junk): %r, no error" % a))
    return cases


def run_seed(harlix, seed, count, diffs):
    rng = random.Random(seed)
    tmp = tempfile.mkdtemp(prefix="jpegoracle")
    et = ExifTool(tmp)
    try:
        photos = make_photos(rng, tmp, count, et)
        cases = jpeg_cases(rng, photos, tmp)
        img = image_cases(rng, tmp)
        lines = [c[0] for c in cases] + [c[0] for c in img]
        answers = script_answers(harlix, SCRIPT, lines, "jpegoracle",
                                 timeout=int(os.environ.get("HX_ORACLE_TIMEOUT", "150"))).decode("utf-8").splitlines()
        if len(answers) != len(cases) + len(img):
            sys.exit("the script answered %d lines for %d cases" % (len(answers), len(cases) + len(img)))
        for (_, case), answer in zip(cases, answers):
            judge_jpeg(et, seed, case[0:], answer, diffs)
        for (_, check), answer in zip(img, answers[len(cases):]):
            d = check(answer)
            if d:
                diffs.append("seed %d %s" % (seed, d))
        return len(cases) + len(img)
    finally:
        et.close()
        if os.environ.get("HX_ORACLE_KEEP"):
            print("kept", tmp)
        else:
            shutil.rmtree(tmp)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("harlix")
    ap.add_argument("--seed", type=int, action="append")
    ap.add_argument("--count", type=int, default=60)
    args = ap.parse_args()
    if not shutil.which("exiftool") or not os.path.exists(CONVERT):
        print("exiftool or ImageMagick missing")
        sys.exit(77)
    diffs, total = [], 0
    for seed in args.seed or [1]:
        total += run_seed(args.harlix, seed, args.count, diffs)
    for d in diffs:
        print(d)
    print("%d cases, %d differences" % (total, len(diffs)))
    sys.exit(1 if diffs else 0)


if __name__ == "__main__":
    main()

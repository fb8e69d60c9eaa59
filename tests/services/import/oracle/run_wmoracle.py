#!/usr/bin/env python3
"""Imports waymark data sets and pages, field-note files, lab-cache files and a pocket-query folder with the
real program and compares its database, the codes of its last import (LastImport.hxt, LastNew.hxt) and the
pocket-query folder with the independent model of wmoracle.py.

  run_wmoracle.py --harlix build/app/harlix [--labdriver build/.../hx_labdriver] [--seeds 1 2] [--keep]

Each difference is printed with the seed, the case, the step, the table, the row and the column; the exit code
is 1 when there is one."""
import argparse
import concurrent.futures
import datetime
import io
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
from zoneinfo import ZoneInfo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import edgecases  # noqa: E402
import importoracle as base  # noqa: E402
import wmoracle  # noqa: E402

ENV_TZ = wmoracle.LOCAL_TZ


class Harlix:
    def __init__(self, exe, labdriver, work):
        self.exe, self.labdriver, self.work = exe, labdriver, work
        self.env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HARLIX_UNATTENDED="1", HOME=work + "/home",
                        XDG_DATA_HOME=work + "/home/share", XDG_STATE_HOME=work + "/home/state",
                        XDG_CONFIG_HOME=work + "/home/config", TZ=ENV_TZ)
        os.makedirs(work + "/home", exist_ok=True)

    def run_script(self, data, body):
        script = data.rstrip("/") + ".pas"
        with open(script, "w") as f:
            f.write("program oracle;\nfunction StartupRun: Boolean;\nbegin\n  GeoImportBegin;\n%s  GeoImportEnd;\n"
                    "  Result := True;\nend;\nbegin\nend.\n" % body)
        p = subprocess.run([self.exe, "-d=%s/" % data, "-s=" + script], env=self.env, capture_output=True,
                           text=True, timeout=120)
        if p.returncode != 0:
            raise RuntimeError("harlix exit code %d:\n%s%s" % (p.returncode, p.stdout, p.stderr))
        return p.stderr

    def import_files(self, data, paths):
        q = lambda p: "'%s'" % p.replace("'", "''")
        return self.run_script(data, "".join("  GeoImportFile(%s);\n" % q(p) for p in paths))

    def import_pq(self, data):
        return self.run_script(data, "  GeoImportPQ;\n")

    def import_lab(self, data, paths, parent):
        p = subprocess.run([self.labdriver, os.path.join(data, "harlix.db3"), parent] + paths, env=self.env,
                           capture_output=True, text=True, timeout=60)
        if p.returncode != 0:
            raise RuntimeError("lab driver exit code %d:\n%s%s" % (p.returncode, p.stdout, p.stderr))
        return p.stdout


def read_codes(path):
    try:
        with open(path, "rb") as f:
            text = f.read().decode("utf-8", "surrogateescape")
    except FileNotFoundError:
        return None
    return {line for line in text.split("\r\n") if line}


# ---------------------------------------------------------------- the files

def wm_record(code, **kw):
    f = dict(Name="Waymark %s" % code, OwnerName="Owner", Latitude="49.5", Longitude="16.25",
             Description="Short &amp;lt;b&amp;gt;text&amp;lt;/b&amp;gt;", CategoryName="Bridges",
             DefaultImageFileName="%s.jpg" % code.lower(), LongDescription="<![CDATA[<p>Long &amp; text</p>]]>",
             DateCreated="2019-03-04T10:00:00", DateLastVisited="2023-11-05")
    f.update(kw)
    return "<Waymark><WMCode>%s</WMCode>%s</Waymark>\n" % (code, "".join(
        "<%s>%s</%s>" % (k, v, k) if v is not None else "" for k, v in f.items()))


def data_set(records):
    return '<?xml version="1.0" encoding="utf-8"?>\n<WaymarkDataSet>\n%s</WaymarkDataSet>\n' % "".join(records)


def wm_row(code, guid, name="Row", cat="Statues", desc="A statue", owner="Sculptor", loc="Brno, Czech Republic",
           created="12.05.2023", visited="3 Jun 2024", cat_src=False, img="https://img.example/display/a.jpg",
           link="https://wm.example/gallery?x=1&amp;y=2"):
    title = ("<img title='%s' src='cat.gif' width='16'>" if cat_src else "<img title='%s' width='16' src='c.gif'>"
             ) % cat
    return ("<tr class='wmd_row'><td><input type='checkbox' name='wmchk%s' value='1'></td>\n"
            "<td class='wmd_img'><img alt='' src='%s'></td>\n"
            "<td><a class='wmd_imglink' href='%s'>gallery</a> "
            "<a href='https://wm.example/waymarks/%s/logs/?guid=%s&amp;st=1'>logs</a></td>\n"
            "<td class='wmd_namebold'>%s <a href='https://wm.example/%s'>%s</a></td>\n"
            "<td class='wmd_desc'>%s</td>\n"
            "<td class='wmd_submitter'>by <a href='/users/profile.aspx?id=1'>%s</a></td>\n"
            "<td class='wmd_location'><b>Location:</b>%s</td>\n"
            "<td class='wmd_created'><b>Created:</b>%s</td>\n"
            "<td class='wmd_lastvisited'><b>Last visited:</b>%s</td></tr>\n"
            % (code, img, link, code, guid, title, code, name, desc, owner, loc, created, visited))


def list_page(markers, rows):
    script = "".join("  m = new GMarker(new GLatLng(%s)); m.wm = '%s';\n" % (ll, code) for ll, code in markers)
    return ("<html><head><title>Waymarks</title><script>\nfunction load() {\n%s}\n</script></head><body>\n"
            "<table class='wmd'>\n%s</table></body></html>\n" % (script, "".join(rows)))


def single_page(code, guid, name="Single &amp; only", cat="Churches", coords="N 49&deg; 11.250 E 016&deg; 36.000",
                short="Quick <b>desc</b>", long="Long <div>inner</div> text &amp;amp; more",
                req="Take a photo", listed="5/12/2021 (listed)", loc="Jihomoravsky kraj, Czech Republic"):
    return ('<html><body><div id="waymark_details">\n'
            "<div id='wm_photo'><a href='x'><img alt='' src='https://img.example/display/p.jpg'></a></div>\n"
            '<div id="wm_gallerylink"><a href="https://wm.example/gallery/%s">gallery</a></div>\n'
            '<div id="detailsright">\n'
            '<div id="wm_name"><span class="x">%s</span></div>\n'
            '<div id="wm_category"><a href="c">%s</a></div>\n'
            '<div id="wm_postedby"><img src="u.gif"> by <a href="/users/profile.aspx?g=1">Poster</a></div>\n'
            '<div id="wm_coordinates"><span>%s</span></div>\n'
            '<div id="wm_quickdesc"><span>%s</span><div>nested</div></div>\n'
            '<div id="wm_location"><span>%s</span></div>\n'
            '<div id="datelisted"><span>%s</span></div>\n'
            '<div id="wm_code"><span> %s </span></div>\n'
            '</div>\n'
            '<div id="wm_longdesc"><h2>Long</h2><p>%s</p></div>\n'
            '<div id="wm_loginstructions"><p>%s</p></div>\n'
            '<div id="dynamiclinks"><a href="https://wm.example/waymarks/%s/logs/?guid=%s&amp;x=1">logs</a></div>\n'
            "</div></body></html>\n" % (code, name, cat, coords, short, loc, listed, code, long, req, code, guid))


GUIDS = ["0d3f5e1a-1111-4c2b-9a5e-%012d" % i for i in range(40)]


def dataset_case(r):
    recs = [wm_record("WM1AB2"),
            wm_record("WM1IO0"),                                     # I and O are not code characters
            wm_record("WM1AB3", Latitude=None),                      # without a position: skipped
            wm_record("WM1AB4", Name="", OwnerName="opted-out", CategoryName=""),
            wm_record("WM1AB5", DateCreated=None, DateLastVisited=""),
            wm_record("wm1ab6"), wm_record("GC1AB7"),
            wm_record("WM1AB8", Description="&#x263A; &amp;amp; <![CDATA[ raw & ]]>", DefaultImageFileName=""),
            wm_record("WM1AB9", DateCreated="2020-02-30", Longitude="-0,5"),
            wm_record("WM1AB2", Name="Renamed twice", LongDescription="Other long")]
    r.shuffle(recs)
    later = [wm_record("WM1AB2", Name="Renamed later"), wm_record("WM1ABA", DateLastVisited="1899-12-30"),
             wm_record("WM1ABB", DateCreated="2021-05-05T25:00:00"), wm_record("WM1ABC")]
    return [("fresh", [("wm.xml", data_set(recs))]), ("again", [("wm.xml", data_set(recs))]),
            ("later", [("wm.xml", data_set(later))])]


def listpage_case(r):
    g = GUIDS
    rows1 = [wm_row("WM2A0", g[0], name="Caf&eacute; &amp; bar", desc="Line\x01 &lt;b&gt;", loc="Czech Republic"),
             wm_row("WM2A01", g[1], cat="Towers", cat_src=True, loc="Jihomoravsky kraj, Czech Republic",
                    created="2023-05-12", visited=""),
             wm_row("WM2A02", g[2], created="May 12, 2023", visited="12 May 23", owner="opted-out"),
             wm_row("WM2A03", g[3], created="05/12/2023", loc=" Bavaria , Germany (DE) ")]
    # WM2A01's marker comes first: the first occurrence of WM2A0 is inside it.
    markers = [("49.1, 16.1", "WM2A01"), ("49.0,16.0", "WM2A0"), ("49.2,16.2", "WM2A02")]
    page1 = list_page(markers, rows1)
    # A row that fails its checks ends the page: the rows after it are not read.
    rows2 = [wm_row("WM2B0", g[5]), wm_row("WM2B1", "", name="No guid"), wm_row("WM2B2", g[6])]
    page2 = list_page([("48.5,15.5", "WM2B0"), ("48.6,15.6", "WM2B1"), ("48.7,15.7", "WM2B2")], rows2)
    rows3 = [wm_row("WM2C0", g[7], created=""), wm_row("WM2C1", g[8])]
    page3 = list_page([("47.5,14.5", "WM2C0"), ("47.6,14.6", "WM2C1")], rows3)
    rows4 = [wm_row("WM2D0", g[9], name="Přes UTF-16 &amp; BOM", created="31.02.2023")]
    page4 = list_page([("46.5,13.5", "WM2D0")], rows4)
    # A waymark of a data set met again on a page: its short text and hash change, its long text stays.
    ds = data_set([wm_record("WM2A0"), wm_record("WM2E0")])
    page5 = list_page([("45.5,12.5", "WM2E0")], [wm_row("WM2E0", g[10], visited="Not a date")])
    files = [("a.htm", page1), ("b.html", page2), ("c.HTML", page3), ("d.htm", "\ufeff" + page4),
             ("e.shtml", ("\ufeff" + page4.replace("WM2D0", "WM2D1")).encode("utf-16-le"))]
    r.shuffle(files)
    return [("pages", files), ("again", files), ("dataset", [("ds.xml", ds)]), ("page after dataset",
                                                                               [("f.aspx", page5), ("a.htm", page1)])]


DATE_FORMS = ["%d.%m.%Y", "%m/%d/%Y", "%Y-%m-%d", "%d %b %y", "%b %d, %Y", "%d-%b-%Y", "%Y/%m/%d", "%d. %m. %Y",
              "%b/%d/%y", "%d %B %Y", "%A, %d %b %Y", "%m-%d-%y", "%d.%m.%y"]


def random_date(r):
    d = datetime.date(r.choice([1949, 1950, 1951, 1999, 2000, 2012, 2023]), r.randint(1, 12), r.randint(1, 28))
    if r.random() < 0.1:
        return r.choice(["31.02.2023", "2023-13-01", "0.0.0", "Jan", "--", "12..2020", "1 2 3 4"])
    return d.strftime(r.choice(DATE_FORMS))


def random_list_case(r):
    """Rows with dates in the forms the pages write, locations and names with entities, markers in any order;
    a row that fails its checks ends its page."""
    pages = []
    for p in range(3):
        codes = ["WM%s%s" % (r.choice("4567"), "".join(r.choice(wmoracle.ALPH31) for _ in range(r.randint(1, 3))))
                 for _ in range(r.randint(2, 6))]
        rows, markers = [], []
        for code in codes:
            rows.append(wm_row(code, r.choice(GUIDS), name=r.choice(["N &amp; M", "  pad  ", "&#352;ach", "x"]),
                               created=random_date(r), visited=random_date(r) if r.random() < 0.8 else "",
                               loc=r.choice(["Czech Republic", "Praha, Czech Republic", "Vysocina, Czechia",
                                             "a, b, c", ""]), owner=r.choice(["A", "opted-out", ""])))
            if r.random() < 0.85:
                markers.append(("%.4f, %.4f" % (r.uniform(-80, 80), r.uniform(-170, 170)), code))
        r.shuffle(markers)
        pages.append(("r%d.htm" % p, list_page(markers, rows)))
    return [("pages", pages)]


def random_dataset_case(r):
    """Data-set records with positions, dates and texts of every kind, codes repeated across two files."""
    def rec():
        code = r.choice(["WM9%s" % r.choice(wmoracle.ALPH31), "WM9" + r.choice(wmoracle.ALPH31) * 8, "wm9a",
                         "WM9I", "WM"])
        pick = lambda *xs: r.choice(xs)
        return wm_record(code, Name=pick("N", "", None, "A &amp; B", "&amp;amp;", "<![CDATA[<b>]]>"),
                         OwnerName=pick("O", "", None, "opted-out", "opted-in"),
                         Latitude=pick("49.5", "-33.25", "91", "abc", " 49.5 ", "1e1", "", None, "90", "-90.0"),
                         Longitude=pick("16.25", "-180", "180.5", "16,25", "0", "", None, ".5"),
                         CategoryName=pick("Bridges", "", None), DateCreated=pick(
                             "2019-03-04", "2019-03-04T23:59:00", "2019-02-29", "2020-02-29T24:00", "", None, "x",
                             "9999-12-31T23:00", "1899-12-30"),
                         DateLastVisited=pick("2023-11-05T10:00:00Z", "", None, "2023-11-05T10:60"),
                         Description=pick("d", "", None, "&lt;p&gt;&amp;nbsp;"),
                         LongDescription=pick("l", "", None, "<![CDATA[<p>x</p>]]>"))
    return [("set %d" % i, [("ds%d.xml" % i, data_set([rec() for _ in range(15)]))]) for i in range(3)]


def random_single_case(r):
    """Single pages with positions in any quarter of the globe, dates in the forms the pages write."""
    files = []
    for i in range(6):
        code = "WM%s%s" % (r.choice("AB"), r.choice(wmoracle.ALPH31))
        mins = r.choice(["03.750", "07.500", "11.250", "15.000", "22.500", "45.000"])
        coords = "%s %02d&deg; %s %s %03d&deg; %s" % (r.choice("NS"), r.randint(0, 89), mins, r.choice("EW"),
                                                      r.randint(0, 179), r.choice(["30.000", "07.500", "00.000"]))
        files.append(("p%d.htm" % i, single_page(code, r.choice(GUIDS + [""]), coords=coords,
                                                 listed=random_date(r) + r.choice(["", " (x)"]),
                                                 loc=r.choice(["Czech Republic", "Praha, Czech Republic", "",
                                                               "Moravia, x, y"]),
                                                 name=r.choice(["S", "", "&#x263A; smile"]))))
    return [("pages", files)]


def random_notes_case(r):
    """Field-note lines of every kind in random files and encodings."""
    steps = [("cache file", [("caches.gpx", fn_gpx())])]
    types = ["Found it", "found IT", "Attended", "Webcam Photo Taken", "Write note", "Didn't find it",
             "Needs Maintenance", '"Found it"', " Found it "]
    for f in range(3):
        lines = []
        for _ in range(25):
            code = r.choice(["GCFN0%d" % r.randint(1, 5), "GCR%02d" % r.randint(0, 15), "gcr%02d" % r.randint(0, 5),
                             "OC%03d" % r.randint(0, 9), '"GCR%02d"' % r.randint(0, 9), "X", "GC!@"])
            dt = "%04d-%02d-%02dT%02d:%02dZ" % (r.choice([2019, 2020, 2021]), r.randint(1, 12), r.randint(1, 31),
                                                r.choice([0, 1, 12, 22, 23, 24]), r.choice([0, 30, 59, 60]))
            if r.random() < 0.2:
                dt = r.choice(["2020-03-29", "2020-10-25T01:30Z", "20200101", "", "2020-02-30T10:00Z"])
            text = r.choice(['"plain"', '"with, comma"', '"say ""hi"""', "", "bare text", '" spaced "',
                             '"Přílišná ""žluť"""', '"unclosed'])
            lines.append("%s,%s,%s,%s" % (code, dt, r.choice(types), text))
        body = r.choice(["\r\n", "\n", "\r"]).join(lines) + r.choice(["", "\r\n"])
        enc = r.choice(["utf-8", "utf-8-sig", "utf-16-le", "utf-16-be", "utf-16"])
        data = ("\ufeff" + body).encode(enc) if enc in ("utf-16-le", "utf-16-be") and r.random() < 0.5 else \
            body.encode(enc)
        steps.append(("notes %d %s" % (f, enc), [("n%d.txt" % f, data)]))
    return steps


def zipped(entries):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for name, data in entries:
            z.writestr(name, data)
    return buf.getvalue()


def archive_case(r):
    """An archive of every kind of file, one of them in a further archive."""
    g = GUIDS
    inner = zipped([("deep/notes.txt", "GCZ01,2021-01-01T10:00Z,Found it,\"zipped twice\"\r\n")])
    outer = zipped([("b/list.htm", list_page([("40.5,10.5", "WM8A0")], [wm_row("WM8A0", g[30])])),
                    ("a/set.xml", data_set([wm_record("WM8A1")])),
                    ("notes.txt", "GCZ02,2021-02-01T10:00Z,Attended,\"zipped\"\r\n"),
                    ("single.html", single_page("WM8A2", g[31])), ("inner.zip", inner),
                    ("picture.jpg", b"\xff\xd8 not imported")])
    return [("archive", [("all.zip", outer)]), ("again", [("all.zip", outer)])]


def single_case(r):
    g = GUIDS
    return [("pages", [("s1.htm", single_page("WM3A0", g[20])),
                       ("s2.htm", single_page("WM3A1", g[21], coords="nowhere", listed="2020-01-02",
                                              loc="Germany", short="With\x02 &#65279;bom")),
                       ("s3.htm", single_page("WM3IO", g[22])),               # invalid code: unknown file
                       ("s4.htm", single_page("WM3A2", "")),                  # no guid: a parsing error
                       ("s5.htm", single_page("WM3A3", g[23], listed="")),    # no date: a parsing error
                       ("s6.htm", "<html>nothing here</html>")]),
            ("again", [("s1.htm", single_page("WM3A0", g[20], name="Renamed"))])]


def fn_gpx():
    tz = ('<gpxh:HarlixExtension><gpxh:Tags><gpxh:Tag Category="timezone">Europe/Prague</gpxh:Tag></gpxh:Tags>'
          '</gpxh:HarlixExtension>')
    found = '<gpxh:HarlixExtension><gpxh:Found>2019-01-01T08:00:00</gpxh:Found></gpxh:HarlixExtension>'
    return edgecases.gpx(edgecases.cache("GCFN01", "50.0", "14.0") +
                         edgecases.cache("GCFN02", "50.1", "14.1", after=tz) +
                         edgecases.cache("GCFN03", "50.2", "14.2", after=found) +
                         edgecases.cache("GCFN04", "50.3", "14.3", after=tz) +
                         edgecases.cache("GCFN05", "50.4", "14.4"), name="Field notes")


def fieldnotes_case(r):
    lines1 = ['GCFN01,2020-05-01T23:50Z,Found it,"Nice, dry ""cache"""',
              'GCFN02,2020-07-01T21:30Z,"Found it","Summer in Prague"',
              'GCFN02,2020-08-01T10:00Z,Found it,"Second find keeps the first date"',
              'GCFN03,2021-01-01T10:00Z,Found it,"Already found"',
              'GCNEW1,2021-02-02T10:00Z,Write note,"New cache by note"',
              'GCNEW2,2021-02-03T10:00Z,Didn\'t find it,',
              'gcnew3,2021-02-04T12:00Z,ATTENDED,"lower-case code"',
              'GC NEW,2021-02-04T12:00Z,Found it,"blank in code"',
              'GC,2021-02-04T12:00Z,Found it,"too short"',
              'GCNEW4,1899-12-30,Found it,"no date"',
              'GCNEW5,garbage,Found it,"odd date"',
              'GCFN04,2021-03-28T00:30Z,Webcam Photo Taken,unquoted, with comma',
              '"GCFN05",2021-10-31T00:30Z,found it,""',
              '', 'GCNEW6']
    text1 = "\r\n".join(lines1[:6]) + "\n" + "\r".join(lines1[6:10]) + "\r\n" + "\n".join(lines1[10:])
    lines2 = ['GCFN05,2021-04-01T10:00Z,Found it,"Žluťoučký kůň 😀"', 'GCNEW7,2022-04-01,Found it,"from UTF-16"']
    text2 = "\r\n".join(lines2) + "\r\n"
    lines3 = ['GCFN01,2022-05-01T10:00Z,Write note,"replaced note"', 'GCNEW8,2022-06-01T10:00Z,Found it,"eight"']
    text3 = "\r\n".join(lines3)
    files = [("notes1.txt", "\ufeff" + text1),
             ("notes2.txt", ("\ufeff" + text2).encode("utf-16-le")),
             ("notes3.txt", text3.encode("utf-16-le")),
             ("notes4.txt", ("\ufeff" + text3.replace("GCNEW8", "GCNEW9")).encode("utf-16-be")),
             ("notes5.txt", text2.replace("GCNEW7", "GCNEWA").encode("utf-16-be")),
             ("notes6.TXT", b"GCNEWB,2022-07-01T10:00Z,Found it,\"caf\xe9 in Latin-1\"\r\n")]
    return [("cache file", [("caches.gpx", fn_gpx())]), ("notes", files[:1]), ("more notes", files[1:]),
            ("bad time", [("notes7.txt", "GCNEWC,2022-01-01T10:00Z,Found it,\"c\"\r\n"
                                         "GCNEWD,2022-01-01T24:00Z,Found it,\"d\"\r\nGCNEWE,2022-01-01,Found it,e")])]


def lab_gpx(points, host=True):
    body = "".join('<wpt lat="%s" lon="%s"><name>LC%d</name>%s<groundspeak:cache><groundspeak:name>%s'
                   '</groundspeak:name><groundspeak:short_description>%s</groundspeak:short_description>'
                   '<groundspeak:long_description>%s</groundspeak:long_description></groundspeak:cache>%s</wpt>\n'
                   % (lat, lon, i, "<extensions>" if ext else "", name, short, long, "</extensions>" if ext else "")
                   for i, (lat, lon, name, short, long, ext) in enumerate(points))
    return ('<?xml version="1.0" encoding="utf-8"?>\n<gpx version="1.0" xmlns:groundspeak="http://www.groundspeak.'
            'com/cache/1/0/1">\n<desc>%s</desc>\n%s</gpx>\n' % ("https://%s/" % wmoracle.LAB_HOST.upper() if host
                                                              else "elsewhere", body))


def lab_case(r):
    parent = edgecases.gpx(edgecases.cache("GCLAB1", "50.0", "14.0") + edgecases.cache("GC1AB", "51.0", "15.0") +
                           edgecases.cache("GC_AB", "51.0", "15.0"), name="Parents")
    pts = [("50.01", "14.01", "Stage one", "Short &amp;amp; plain", "Line 1\nLine 2", False),
           ("50.02", "14.02", "Stage two", "", "", True),
           ("50.03", "14.03", "", "No name", "x", False),
           ("50.04", "14.04", "Stage one", "Same name again", "y", False)]
    # Codes GCLAB1-0 and -1 taken by other caches before the first lab import.
    taken = edgecases.gpx(edgecases.cache("GCLAB1-0", "1", "1") + edgecases.cache("GCLAB1-2", "1", "1"))
    many = [("50.1", "14.1", "Lab %d" % i, "", "", False) for i in range(34)]
    return [("parents", [("parents.gpx", parent), ("taken.gpx", taken)]),
            ("lab", ("GCLAB1", [("lab1.gpx", lab_gpx(pts))])),
            ("again", ("GCLAB1", [("lab1.gpx", lab_gpx(pts))])),
            ("many", ("GCLAB1", [("lab2.gpx", lab_gpx(many))])),
            ("no host", ("GCLAB1", [("lab3.gpx", lab_gpx(pts[:1], host=False))])),
            ("first parent", ("GC1AB", [("lab4.gpx", lab_gpx(pts[:2]))])),
            # A parent whose code holds a character the lookup's pattern could take as a wildcard.
            ("wildcard parent", ("GC_AB", [("lab5.gpx", lab_gpx(pts[:2]))]))]


def pq_case(r):
    """(files, archive, zips) of the pocket-query folder: mtimes in seconds."""
    t0 = int(time.mktime((2024, 3, 1, 10, 0, 0, 0, 0, -1)))
    c = edgecases.cache
    v1 = edgecases.gpx(c("GCPQ01", "50.0", "14.0", name="Version one") + c("GCPQ02", "50.1", "14.1"), name="Q")
    v2 = edgecases.gpx(c("GCPQ01", "50.0", "14.0", name="Version two") + c("GCPQ03", "50.2", "14.2"), name="Q")
    alpha = edgecases.gpx(c("GCPQ04", "50.3", "14.3", name="From alpha"), name="alpha")
    beta = edgecases.gpx(c("GCPQ04", "50.3", "14.3", name="From Beta") + c("GCPQ05", "50.4", "14.4"), name="Beta")
    old = edgecases.gpx(c("GCPQ06", "50.5", "14.5", name="Older than archive"), name="old")
    dotted = edgecases.gpx(c("GCPQ07", "50.6", "14.6", name="Dotted"), name="dotted")
    files = {"query.gpx": (v2, t0 + 3600), "Beta.gpx": (beta, t0), "alpha.gpx": (alpha, t0 + 60),
             "old.gpx": (old, t0 - 86400), "My.Query.gpx": (dotted, t0), "notes.txt": (b"left alone", t0)}
    archive = {"old.gpx": t0}
    inner = edgecases.gpx(c("GCPQ08", "50.7", "14.7", name="From a folder in the zip"), name="inner")
    zips = {"pq.zip": {"query.gpx": (v1, t0 + 600), "readme.txt": (b"x", t0), "sub/inner.gpx": (inner, t0)},
            "broken.zip": b"PK\x03\x04 not a zip"}
    return files, archive, zips


# ---------------------------------------------------------------- running one case

def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))
    return path


def compare_codes(label, stats, data, out):
    for fname, want in (("LastImport.hxt", stats.touched), ("LastNew.hxt", stats.new)):
        got = read_codes(os.path.join(data, fname))
        if got is None:
            out.append("%s: %s missing" % (label, fname))
        elif got != want:
            out.append("%s: %s: expected %s, found %s" % (label, fname, sorted(want), sorted(got)))


def run_case(harlix, work, name, steps):
    data = os.path.join(work, name.replace(" ", "_"))
    shutil.rmtree(data, ignore_errors=True)
    os.makedirs(data)
    model = base.Model()
    diffs = []
    for i, (step, files) in enumerate(steps):
        wm = wmoracle.WmModel(model)
        label = "%s %s" % (name, step)
        try:
            if isinstance(files, tuple):
                parent, files = files
                paths = [write(os.path.join(data, "in%d" % i, n), t) for n, t in files]
                for p in paths:
                    wm.lab_file(p, parent, os.path.basename(p))
                out = harlix.import_lab(data, paths, parent)
                got = {ln.split(" ", 1)[0]: set(ln.split()[1:]) for ln in out.splitlines()}
                for key, want in (("touched", wm.stats.touched), ("new", wm.stats.new)):
                    if got.get(key) != want:
                        diffs.append("%s: codes %s: expected %s, found %s" % (label, key, sorted(want),
                                                                               sorted(got.get(key, ()))))
            else:
                paths = [write(os.path.join(data, "in%d" % i, n), t) for n, t in files]
                for p in paths:
                    wmoracle.import_file(wm, p)
                harlix.import_files(data, paths)
        except RuntimeError as e:
            diffs.append("%s: %s" % (label, e))
            break
        lines = base.compare(base.expected(model), base.actual(os.path.join(data, "harlix.db3")))
        diffs += ["%s: %s" % (label, line) for line in lines]
        if not isinstance(steps[i][1], tuple) and not files[0][0].endswith(".gpx"):
            compare_codes(label, wm.stats, data, diffs)
    return diffs


def run_pq(harlix, work):
    data = os.path.join(work, "pqfolder")
    os.makedirs(os.path.join(data, "pq", "archive"))
    files, archive, zips = pq_case(None)
    pq = os.path.join(data, "pq")
    for n, (t, mtime) in files.items():
        os.utime(write(os.path.join(pq, n), t), (mtime, mtime))
    for n, mtime in archive.items():
        os.utime(write(os.path.join(pq, "archive", n), "archived"), (mtime, mtime))
    for zn, entries in zips.items():
        if isinstance(entries, bytes):
            write(os.path.join(pq, zn), entries)
            continue
        with zipfile.ZipFile(os.path.join(pq, zn), "w") as z:
            for en, (t, mtime) in entries.items():
                # A zip keeps the local time of the zone the program runs in.
                info = zipfile.ZipInfo(en, datetime.datetime.fromtimestamp(mtime, ZoneInfo(ENV_TZ)).timetuple()[:6])
                z.writestr(info, t)
    model = base.Model()
    wm = wmoracle.WmModel(model)
    enc = {n: (t.encode("utf-8") if isinstance(t, str) else t, m) for n, (t, m) in files.items()}
    zenc = {zn: e if isinstance(e, bytes) else
            {en: (t.encode("utf-8") if isinstance(t, str) else t, m) for en, (t, m) in e.items()}
            for zn, e in zips.items()}
    expect, order = wmoracle.pq_folder(wm, os.path.join(work, "pqmodel"), enc, archive, zenc)
    diffs = []
    try:
        harlix.import_pq(data)
    except RuntimeError as e:
        return ["pq folder: %s" % e]
    diffs += ["pq folder: %s" % line
              for line in base.compare(base.expected(model), base.actual(os.path.join(data, "harlix.db3")))]
    # A first import into an empty database: every cache stored is touched and new.
    for fname in ("LastImport.hxt", "LastNew.hxt"):
        got = read_codes(os.path.join(data, fname))
        if got != set(model.caches):
            diffs.append("pq folder: %s: expected %s, found %s" % (fname, sorted(model.caches), sorted(got or ())))
    found = {}
    for root, dirs, names in os.walk(pq):
        for n in names:
            rel = os.path.relpath(os.path.join(root, n), pq).replace(os.sep, "/")
            found[rel] = int(os.path.getmtime(os.path.join(root, n))) if rel.startswith("archive/") else None
        for d in dirs:
            if d != "archive":
                found[os.path.relpath(os.path.join(root, d), pq) + "/"] = None
    if found != expect:
        diffs.append("pq folder: files: expected %s, found %s (model's import order %s)"
                     % (sorted(expect.items()), sorted(found.items()), order))
    return diffs


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--harlix", required=True)
    ap.add_argument("--labdriver")
    ap.add_argument("--seeds", type=int, nargs="*", default=[1, 2])
    ap.add_argument("--image-server", default=wmoracle.WM_IMAGE_SERVER)
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--jobs", type=int, default=2)
    a = ap.parse_args()
    wmoracle.WM_IMAGE_SERVER = a.image_server
    work = tempfile.mkdtemp(prefix="hxwmoracle.")
    harlix = Harlix(os.path.abspath(a.harlix), a.labdriver and os.path.abspath(a.labdriver), work)
    jobs = []
    # The hand-made cases once (their order of records from the first seed), the random ones for every seed.
    r = random.Random(a.seeds[0] if a.seeds else 1)
    for cname, make in (("archive", archive_case), ("dataset", dataset_case), ("listpage", listpage_case),
                        ("single", single_case), ("fieldnotes", fieldnotes_case)):
        jobs.append((cname, make(r)))
    for seed in a.seeds:
        for cname, make in (("random list", random_list_case), ("random notes", random_notes_case),
                            ("random dataset", random_dataset_case), ("random single", random_single_case)):
            jobs.append(("seed %d %s" % (seed, cname), make(random.Random(seed * 7919))))
    if a.labdriver:
        jobs.append(("lab", lab_case(None)))
    diffs = []
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, a.jobs)) as pool:
            futures = [pool.submit(run_case, harlix, work, n, s) for n, s in jobs]
            futures.append(pool.submit(run_pq, harlix, work))
            for f in futures:
                diffs += f.result()
    finally:
        if a.keep:
            print("work folder:", work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    for line in diffs:
        print(line)
    print("%d cases, %d differences" % (len(jobs) + 1, len(diffs)))
    return 1 if diffs else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Write a pocket query of one cache with very many logs (and a small cache after it), to measure the memory
an import of such a record takes:

  gen_manylogs.py --logs 1000000 --out pq1_s1.gpx

Log ids, dates, types, finders and texts cycle, so the same arguments give the same bytes."""
import argparse

HEAD = """<?xml version="1.0" encoding="utf-8"?>
<gpx xmlns="http://www.topografix.com/GPX/1/0" version="1.0" creator="Groundspeak Pocket Query">
  <name>Many logs</name>
"""
WORDS = ("les hrad most potok kámen skála studánka vyhlídka kaple mlýn cesta louka údolí rybník věž "
         "forest bridge stream stone rock spring view chapel mill path meadow valley pond tower").split()
TYPES = ["Found it", "Found it", "Didn't find it", "Write note", "Owner Maintenance"]


def cache(code, number, logs, out):
    out.write("""  <wpt lat="49.500000" lon="14.500000">
    <time>2010-05-01T00:00:00</time>
    <name>%s</name>
    <urlname>Many logs %s</urlname>
    <sym>Geocache</sym>
    <type>Geocache|Traditional Cache</type>
    <groundspeak:cache id="%d" available="True" archived="False" xmlns:groundspeak="http://www.groundspeak.com/cache/1/0/1">
      <groundspeak:name>Many logs %s</groundspeak:name>
      <groundspeak:placed_by>Owner</groundspeak:placed_by>
      <groundspeak:type>Traditional Cache</groundspeak:type>
      <groundspeak:container>Small</groundspeak:container>
      <groundspeak:difficulty>2</groundspeak:difficulty>
      <groundspeak:terrain>2</groundspeak:terrain>
      <groundspeak:short_description html="False">A cache found very often.</groundspeak:short_description>
      <groundspeak:long_description html="True">&lt;p&gt;Long&lt;/p&gt;</groundspeak:long_description>
      <groundspeak:encoded_hints>hint</groundspeak:encoded_hints>
      <groundspeak:logs>
""" % (code, code, number, code))
    for j in range(logs):
        text = " ".join(WORDS[(j * 7 + k * 3) % len(WORDS)] for k in range(20 + j % 60))
        out.write("""        <groundspeak:log id="%d">
          <groundspeak:date>%04d-%02d-%02dT%02d:00:00Z</groundspeak:date>
          <groundspeak:type>%s</groundspeak:type>
          <groundspeak:finder id="%d">Finder %d</groundspeak:finder>
          <groundspeak:text encoded="False">%s</groundspeak:text>
        </groundspeak:log>
""" % (500000000 + number * 10000000 + j, 2000 + j % 26, 1 + j % 12, 1 + j % 28, j % 24, TYPES[j % 5],
       1 + j % 99991, j % 99991, text))
    out.write("""      </groundspeak:logs>
    </groundspeak:cache>
  </wpt>
""")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--logs", type=int, default=1000000)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    with open(a.out, "w", encoding="utf-8") as out:
        out.write(HEAD)
        cache("GC10000", 1, a.logs, out)
        cache("GC10001", 2, 5, out)
        out.write("</gpx>\n")


if __name__ == "__main__":
    main()

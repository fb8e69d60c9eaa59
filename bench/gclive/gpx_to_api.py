#!/usr/bin/env python3
"""Turn a pocket query (GPX 1.0 with the Groundspeak cache extension, as gen_pq.py writes it) into the JSON
array the Geocaching API answers for the same caches with the full listing's fields, so that the API import
and the GPX import of bench_gclive read the same caches.

  gpx_to_api.py pq.gpx caches.json
"""
import json
import sys
import xml.etree.ElementTree as ET

GPX = "{http://www.topografix.com/GPX/1/0}"
GS = "{http://www.groundspeak.com/cache/1/0/1}"

CACHE_TYPES = {"Traditional Cache": 2, "Multi-cache": 3, "Virtual Cache": 4, "Letterbox Hybrid": 5,
               "Event Cache": 6, "Unknown Cache": 8, "Webcam Cache": 11, "Cache In Trash Out Event": 13,
               "Mega-Event Cache": 453, "Earthcache": 137, "Wherigo Cache": 1858}
SIZES = {"Not chosen": 1, "Micro": 2, "Regular": 3, "Large": 4, "Virtual": 5, "Other": 6, "Small": 8}
LOG_TYPES = {"Found it": 2, "Didn't find it": 3, "Write note": 4, "Archive": 5, "Needs Archived": 7,
             "Will Attend": 9, "Attended": 10, "Webcam Photo Taken": 11, "Unarchive": 12,
             "Post Reviewer Note": 18, "Temporarily Disable Listing": 22, "Enable Listing": 23,
             "Publish Listing": 24, "Retract Listing": 25, "Needs Maintenance": 45, "Owner Maintenance": 46,
             "Update Coordinates": 47, "Announcement": 74}
BASE31 = "0123456789ABCDEFGHJKMNPQRTVWXYZ"


def code(prefix, number):
    """A reference code as the service writes it: hexadecimal below 65536, else base 31 from 411120 on."""
    if number < 0x10000:
        return prefix + format(number, "X")
    n, out = number + 411120, ""
    while n:
        n, d = divmod(n, 31)
        out = BASE31[d] + out
    return prefix + out


def text(node, tag):
    child = node.find(tag)
    return child.text or "" if child is not None else ""


def cache(wpt):
    gs = wpt.find(GS + "cache")
    owner = gs.find(GS + "owner")
    status = "Archived" if gs.get("archived") == "True" else (
        "Active" if gs.get("available") == "True" else "Disabled")
    logs = []
    for log in gs.iter(GS + "log"):
        finder = log.find(GS + "finder")
        logs.append({"referenceCode": code("GL", int(log.get("id"))),
                     "loggedDate": text(log, GS + "date").rstrip("Z"),
                     "geocacheLogType": {"id": LOG_TYPES.get(text(log, GS + "type"), 4)},
                     "owner": {"username": finder.text or ""},
                     "ownerCode": code("PR", int(finder.get("id"))),
                     "text": text(log, GS + "text")})
    return {
        "referenceCode": text(wpt, GPX + "name"),
        "name": text(gs, GS + "name"),
        "ownerAlias": text(gs, GS + "placed_by"),
        "owner": {"username": owner.text or ""},
        "ownerCode": code("PR", int(owner.get("id"))),
        "geocacheType": {"id": CACHE_TYPES.get(text(gs, GS + "type"), 8)},
        "geocacheSize": {"id": SIZES.get(text(gs, GS + "container"), 6)},
        "difficulty": float(text(gs, GS + "difficulty")),
        "terrain": float(text(gs, GS + "terrain")),
        "status": status,
        "placedDate": text(wpt, GPX + "time")[:19],
        "postedCoordinates": {"latitude": float(wpt.get("lat")), "longitude": float(wpt.get("lon"))},
        "location": {"country": text(gs, GS + "country"), "state": text(gs, GS + "state")},
        "isPremiumOnly": False,
        "favoritePoints": 0,
        "shortDescription": text(gs, GS + "short_description"),
        "longDescription": text(gs, GS + "long_description"),
        "containsHtml": gs.find(GS + "long_description").get("html") == "True",
        "hints": text(gs, GS + "encoded_hints"),
        "attributes": [{"id": int(a.get("id")), "isOn": a.get("inc") == "1"}
                       for a in gs.iter(GS + "attribute")],
        "geocacheLogs": logs,
        "additionalWaypoints": [],
    }


def main():
    root = ET.parse(sys.argv[1]).getroot()
    caches = [cache(w) for w in root.iter(GPX + "wpt") if w.find(GS + "cache") is not None]
    with open(sys.argv[2], "w", encoding="utf-8") as out:
        json.dump(caches, out, ensure_ascii=False)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the working list's images (list/NN-name.svg) and icons.qrc.

The images are 16 x 16. Cache types are rounded squares, waypoint types circles, each with a short label;
the state images of the status column use only the left 8 pixels of their canvas, because the list draws
them 8 pixels apart (the disabled/archived/visited mark, then listing above and comment below, then the
attachment). Run it after changing a shape and commit its output.
"""

import os

HERE = os.path.dirname(os.path.abspath(__file__))
LIST = os.path.join(HERE, "list")

HEAD = '<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">\n'
TAIL = "</svg>\n"


def label(text, color="#ffffff"):
    size = 10 if len(text) == 1 else 7
    return (f'  <text x="8" y="{8 + size * 0.36:.1f}" font-family="DejaVu Sans, Arial, sans-serif" '
            f'font-size="{size}" font-weight="bold" text-anchor="middle" fill="{color}">{text}</text>\n')


def cache_type(color, text):
    return (f'  <rect x="1" y="1" width="14" height="14" rx="3" fill="{color}" stroke="#000000" '
            f'stroke-opacity="0.4"/>\n' + label(text))


def waypoint_type(color, text):
    return f'  <circle cx="8" cy="8" r="6.5" fill="{color}" stroke="#000000" stroke-opacity="0.4"/>\n' + label(text)


def arrow(step):
    return (f'  <g transform="rotate({45 * step} 8 8)">\n'
            '    <path d="M8 1 L13 8 L9.5 8 L9.5 15 L6.5 15 L6.5 8 L3 8 Z" fill="#37474f"/>\n'
            '  </g>\n')


IMAGES = {
    0: ("cache", '  <rect x="1" y="5" width="14" height="9" rx="1" fill="#6d7f3a" stroke="#33401a"/>\n'
                 '  <rect x="1" y="2" width="14" height="4" rx="1" fill="#8a9d4b" stroke="#33401a"/>\n'
                 '  <rect x="6" y="5" width="4" height="2" fill="#33401a"/>\n'),
    1: ("found", '  <circle cx="8" cy="8" r="7" fill="#fdd835" stroke="#8d6e00"/>\n'
                 '  <circle cx="5.5" cy="6" r="1" fill="#3e2723"/>\n'
                 '  <circle cx="10.5" cy="6" r="1" fill="#3e2723"/>\n'
                 '  <path d="M4.5 9.5 Q8 13 11.5 9.5" fill="none" stroke="#3e2723" stroke-width="1.3"/>\n'),
    10: ("traditional", cache_type("#2e7d32", "T")),
    11: ("multi", cache_type("#ef6c00", "M")),
    12: ("unknown", cache_type("#1565c0", "?")),
    13: ("event", cache_type("#c62828", "E")),
    14: ("letterbox", cache_type("#283593", "L")),
    15: ("webcam", cache_type("#546e7a", "W")),
    16: ("virtual", cache_type("#6a1b9a", "V")),
    17: ("earthcache", cache_type("#795548", "G")),
    18: ("wherigo", cache_type("#0277bd", "Wg")),
    19: ("wpt-final", waypoint_type("#c62828", "F")),
    20: ("wpt-question", waypoint_type("#1565c0", "?")),
    21: ("wpt-reference", waypoint_type("#455a64", "R")),
    22: ("wpt-trailhead", waypoint_type("#2e7d32", "T")),
    23: ("wpt-stage", waypoint_type("#ef6c00", "S")),
    24: ("wpt-parking", waypoint_type("#1976d2", "P")),
    25: ("ape", cache_type("#33691e", "Ap")),
    26: ("gps-adventure", cache_type("#00838f", "A")),
    27: ("mega", cache_type("#ad1457", "Me")),
    28: ("locationless", cache_type("#8d6e63", "Lo")),
    29: ("cito", cache_type("#558b2f", "C")),
    30: ("waymark", '  <path d="M8 1 L15 8 L8 15 L1 8 Z" fill="#f9a825" stroke="#000000" stroke-opacity="0.4"/>\n'
                    + label("W", "#3e2723")),
    31: ("community", cache_type("#d84315", "Co")),
    32: ("state-disabled", '  <circle cx="4" cy="8" r="3.5" fill="#fb8c00"/>\n'
                           '  <rect x="1.5" y="7.2" width="5" height="1.6" fill="#ffffff"/>\n'),
    33: ("state-archived", '  <rect x="0.5" y="4.5" width="7" height="7" fill="#c62828"/>\n'
                           '  <path d="M2 6 L6 10 M6 6 L2 10" stroke="#ffffff" stroke-width="1.4"/>\n'),
    34: ("state-listing", '  <path d="M1 1 L5.5 1 L7 2.5 L7 7 L1 7 Z" fill="#ffffff" stroke="#1565c0"/>\n'
                          '  <path d="M2.5 3.5 H5.5 M2.5 5 H5.5" stroke="#1565c0" stroke-width="0.8"/>\n'),
    35: ("state-comment", '  <path d="M1 9 H7 V13 H4 L2.5 15 V13 H1 Z" fill="#fff59d" stroke="#8d6e00"/>\n'),
    36: ("state-attachment", '  <path d="M5.5 4 V11.5 A1.5 1.5 0 0 1 2.5 11.5 V3.5 A2 2 0 0 1 6.5 3.5 V12" '
                             'fill="none" stroke="#455a64" stroke-width="1.2"/>\n'),
    37: ("state-rtf", '  <path d="M0.5 2.5 L5.5 2.5 L7.5 4.5 L7.5 14 L0.5 14 Z" fill="#e3f2fd" stroke="#0d47a1"/>\n'
                      '  <path d="M2 6 H6 M2 8 H6 M2 10 H6 M2 12 H5" stroke="#0d47a1" stroke-width="0.8"/>\n'),
    38: ("lab", cache_type("#00897b", "Lb")),
    39: ("giga", cache_type("#880e4f", "Gi")),
    40: ("hq", cache_type("#f9a825", "HQ")),
    41: ("state-visited", '  <path d="M0.5 8.5 L3 11.5 L7.5 4" fill="none" stroke="#2e7d32" stroke-width="2"/>\n'),
}
for step, name in enumerate(["n", "ne", "e", "se", "s", "sw", "w", "nw"]):
    IMAGES[2 + step] = ("dir-" + name, arrow(step))


def main():
    os.makedirs(LIST, exist_ok=True)
    names = []
    for index in sorted(IMAGES):
        name, body = IMAGES[index]
        file = f"{index:02d}-{name}.svg"
        with open(os.path.join(LIST, file), "w", encoding="utf-8", newline="\n") as out:
            out.write(HEAD + body + TAIL)
        names.append("list/" + file)
    with open(os.path.join(HERE, "icons.qrc"), "w", encoding="utf-8", newline="\n") as out:
        out.write('<!DOCTYPE RCC>\n<RCC version="1.0">\n  <qresource prefix="/icons">\n')
        for n in names:
            out.write(f"    <file>{n}</file>\n")
        out.write("  </qresource>\n</RCC>\n")


if __name__ == "__main__":
    main()

# Prints XML files as Python's own reader sees them: one line per element with its attributes and its text
# (repr, so every character shows), indented by depth; a line "--" after each file.
import sys
import xml.etree.ElementTree as ET


def dump(e, depth):
    attrs = "".join(f" {k}={v!r}" for k, v in e.attrib.items())
    text = f" text={e.text!r}" if e.text and e.text.strip() else ""
    print("  " * depth + e.tag + attrs + text)
    for child in e:
        dump(child, depth + 1)


for name in sys.argv[1:]:
    dump(ET.parse(name).getroot(), 0)
    print("--")

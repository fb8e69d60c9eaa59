#!/usr/bin/env python3
"""Builds the country data files of the program from Debian's iso-codes and tzdata.

Writes, into this folder:
  iso3166.tab     tzdata's list of country codes and names, as it stands
  gsiso3166.tab   code, TAB, name of every ISO 3166-1 country (iso-codes)
  countryid.txt   country id|country name|state id|state name for every top-level ISO 3166-2 subdivision
                  (iso-codes); ids are 0: the numeric ids of the Geocaching service are not known here.
Run it again after the iso-codes or tzdata packages change and commit the output.
"""
import json
import pathlib
import shutil
import sys

ISO_CODES = pathlib.Path("/usr/share/iso-codes/json")
TZ_TAB = pathlib.Path("/usr/share/zoneinfo/iso3166.tab")
OUT = pathlib.Path(__file__).resolve().parent


def html_escape(text):
    # The reader decodes character entities; "&" and the field separator must not appear bare.
    return text.replace("&", "&amp;").replace("|", "&#124;")


def main():
    countries = json.loads((ISO_CODES / "iso_3166-1.json").read_text(encoding="utf-8"))["3166-1"]
    names = {c["alpha_2"]: c["name"] for c in countries}

    shutil.copyfile(TZ_TAB, OUT / "iso3166.tab")

    with open(OUT / "gsiso3166.tab", "w", encoding="utf-8", newline="\n") as f:
        f.write("# ISO 3166-1 alpha-2 codes and names, from Debian's iso-codes (LGPL-2.1+)\n")
        for code in sorted(names):
            f.write(f"{code}\t{names[code]}\n")

    subdivisions = json.loads((ISO_CODES / "iso_3166-2.json").read_text(encoding="utf-8"))["3166-2"]
    lines = []
    for s in subdivisions:
        if "parent" in s:
            continue  # only the first level: the states of a country
        country = names.get(s["code"].split("-")[0])
        if not country:
            continue
        lines.append((country, s["name"]))
    lines.sort()
    with open(OUT / "countryid.txt", "w", encoding="utf-8", newline="\n") as f:
        for country, state in lines:
            f.write(f"0|{html_escape(country)}|0|{html_escape(state)}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())

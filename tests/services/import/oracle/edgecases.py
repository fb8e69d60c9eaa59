"""Small hand-made GPX files imported one after another into one data folder: merges the generated pocket
queries do not reach (mystery caches at their final, log ids that repeat, listings and tags that change,
GPX 1.1, other code families, user-made waypoints)."""

import importoracle

HEAD10 = ('<?xml version="1.0" encoding="utf-8"?>\n<gpx version="1.0" xmlns="http://www.topografix.com/GPX/1/0" '
          'xmlns:groundspeak="http://www.groundspeak.com/cache/1/0/1" xmlns:gpxh="https://harlix.example/gpx/1" '
          'xmlns:cp="https://cp.example/1" xmlns:gsak="http://www.gsak.net/xmlv1/6">\n<name>%s</name>\n')
HEAD11 = ('<?xml version="1.0" encoding="utf-8"?>\n<gpx version="1.1" xmlns="http://www.topografix.com/GPX/1/1" '
          'xmlns:groundspeak="http://www.groundspeak.com/cache/1/0/1">\n<metadata><name>%s</name></metadata>\n')


def gpx(body, name="Edge", head=HEAD10):
    return head % name + body + "</gpx>\n"


def log(lid, date, ltype="Found it", finder="Finder", fid="11", text="Text", attrs=""):
    lid_attr = ' id="%s"' % lid if lid is not None else ""
    return ('<groundspeak:log%s%s><groundspeak:date>%s</groundspeak:date><groundspeak:type>%s</groundspeak:type>'
            '<groundspeak:finder id="%s">%s</groundspeak:finder><groundspeak:text encoded="False">%s'
            '</groundspeak:text></groundspeak:log>' % (lid_attr, attrs, date, ltype, fid, finder, text))


def cache(code, lat, lon, name="Cache", ctype="Traditional Cache", logs="", inner="", attrs="", after="",
          short="Short", long="Long", hint="Hint", owner_id="77", time="2015-06-01T00:00:00", html="True"):
    parts = ['<wpt lat="%s" lon="%s"><time>%s</time><name>%s</name><urlname>%s</urlname><sym>Geocache</sym>'
             '<type>Geocache|%s</type><groundspeak:cache id="123" available="True" archived="False"%s>'
             '<groundspeak:name>%s</groundspeak:name><groundspeak:placed_by>Owner</groundspeak:placed_by>'
             '<groundspeak:owner id="%s">Owner</groundspeak:owner><groundspeak:type>%s</groundspeak:type>'
             '<groundspeak:container>Small</groundspeak:container><groundspeak:difficulty>2</groundspeak:difficulty>'
             '<groundspeak:terrain>3</groundspeak:terrain>'
             % (lat, lon, time, code, name, ctype, attrs, name, owner_id, ctype)]
    if short is not None:
        parts.append('<groundspeak:short_description html="%s">%s</groundspeak:short_description>' % (html, short))
    if long is not None:
        parts.append('<groundspeak:long_description html="%s">%s</groundspeak:long_description>' % (html, long))
    if hint is not None:
        parts.append('<groundspeak:encoded_hints>%s</groundspeak:encoded_hints>' % hint)
    parts.append(inner)
    parts.append('<groundspeak:logs>%s</groundspeak:logs></groundspeak:cache>%s</wpt>\n' % (logs, after))
    return "".join(parts)


def wpt(code, lat, lon, desc, wtype, extra=""):
    return ('<wpt lat="%s" lon="%s"><name>%s</name><cmt>Comment of %s</cmt><desc>%s</desc><sym>%s</sym>'
            '<type>Waypoint|%s</type>%s</wpt>\n' % (lat, lon, code, code, desc, wtype, wtype, extra))


def attr(aid, inc, text):
    return '<groundspeak:attribute id="%s" inc="%s">%s</groundspeak:attribute>' % (aid, inc, text)


def cases():
    c = {}
    # A mystery cache stays where it is when a file gives its final's position; a traditional one moves.
    final = wpt("FIMYS1", "50.1", "14.1", "Final", "Final Location")
    c["mystery"] = [
        gpx(cache("GCMYS1", "50.0", "14.0", ctype="Unknown Cache") + cache("GCTRA1", "50.0", "14.0") + final +
            wpt("FITRA1", "50.1", "14.1", "Final", "Final Location")),
        gpx(cache("GCMYS1", "50.1", "14.1", ctype="Unknown Cache") + cache("GCTRA1", "50.1", "14.1")),
        gpx(cache("GCMYS1", "50.1000001", "14.100004", ctype="Unknown Cache") +
            cache("GCMYS2", "50.2", "14.2", ctype="Unknown Cache")),
        gpx(cache("GCMYS2", "50.2", "14.2", ctype="Unknown Cache") + cache("GCMYS1", "50.3", "14.3",
                                                                             ctype="Unknown Cache")),
    ]
    # Log ids that repeat: empty ids, one id in two caches, codes; owner logs; edits of known logs.
    logs1 = (log("", "2020-01-01T10:00:00Z", text="empty id one") + log("", "2020-01-02T10:00:00Z", text="empty two") +
             log("500", "2020-02-01T10:00:00Z", text="shared") + log(None, "2020-02-02T10:00:00Z", text="no id") +
             log("GLZZZZZ", "2020-03-01", ltype="Reviewer Attention Requested") +
             log("-2", "2020-03-02", finder="GSAK", text="GSAK note\nsecond line") +
             log("600", "2020-03-03T00:00:00Z", finder="opted-out") +
             log("601", "2020-03-04T12:00:00Z", text="Keep me"))
    many = "".join(log(str(7000 + i), "2021-%02d-01T12:00:00Z" % (i + 1), ltype=t, fid=f)
                   for i, (t, f) in enumerate([("Found it", "1"), ("Enable Listing", "1"), ("Found it", "77"),
                                               ("Publish Listing", "1"), ("Update Coordinates", "1"),
                                               ("Temporarily Disable Listing", "1"), ("Found it", "1"),
                                               ("Needs Maintenance", "1"), ("Found it", "77"), ("Write note", "1"),
                                               ("Found it", "1"), ("Owner Maintenance", "1")]))
    same_day = "".join(log(lid, "2022-05-05T12:00:00Z", text="same day " + lid) for lid in
                       ("9", "10", "100", "99", "1000", "8", "75", "700"))
    odd_ids = "".join(log(lid, "2023-0%d-01T12:00:00Z" % (i + 1), text="odd id %d" % i)
                      for i, lid in enumerate(["0500", " 500", "+500", "5e2", "500.0", "GL0", "GLg000", "-1"]))
    same = log("501", "2020-02-07T10:00:00Z", text="same bytes in two caches")
    c["logs"] = [
        gpx(cache("GCLOG1", "49.0", "15.0", logs=logs1) + cache("GCLOG2", "49.1", "15.1", logs=log(
            "500", "2020-02-05T10:00:00Z", text="shared, second cache")) +
            cache("GCLOG3", "49.2", "15.2", logs=many, owner_id="77") +
            cache("GCLOG4", "49.3", "15.3", logs=same_day) + cache("GCLOG5", "49.4", "15.4", logs=odd_ids + same) +
            cache("GCLOG6", "49.5", "15.5", logs=same)),
        gpx(cache("GCLOG1", "49.0", "15.0", logs=log("600", "2020-03-03T00:00:00Z", finder="opted-out", text="Changed")
                  + log("601", "2020-03-04T12:00:00Z", text="Content unavailable. Sorry")
                  + log("-2", "2020-03-02", finder="GSAK", text="Another note")) +
            cache("GCLOG2", "49.1", "15.1", logs=log("500", "2020-02-05T10:00:00Z", text="shared, second cache"))),
    ]
    # Listings: texts that change or not, flags that change without the texts, a hint alone, empty texts.
    c["listing"] = [
        gpx(cache("GCLST1", "48.0", "16.0") + cache("GCLST2", "48.1", "16.1", short=None, long=None, hint="Only hint")
            + cache("GCLST3", "48.2", "16.2", short="", long="", hint="") +
            cache("GCLST4", "48.3", "16.3", short=None, long="&lt;p&gt;A&lt;/p&gt;&lt;p&gt;Additional Hidden "
                  "Waypoints&lt;/p&gt;PK", hint="  padded\n hint  ")),
        gpx(cache("GCLST1", "48.0", "16.0", html="False") + cache("GCLST2", "48.1", "16.1", short="New short",
                                                                   long=None, hint=None) +
            cache("GCLST3", "48.2", "16.2", short=None, long=None, hint=None)),
    ]
    # Tags: attributes changing case or listed twice, notes present, absent and empty, images, member flags.
    imgs = ('<groundspeak:images><groundspeak:image><groundspeak:name>Spoiler  one</groundspeak:name>'
            '<groundspeak:url>https://img.example/1.jpg</groundspeak:url><groundspeak:desc>Under\n the   rock'
            '</groundspeak:desc></groundspeak:image><groundspeak:image><groundspeak:name>No url</groundspeak:name>'
            '</groundspeak:image></groundspeak:images>')
    c["tags"] = [
        gpx(cache("GCTAG1", "47.0", "17.0", inner="<groundspeak:attributes>" + attr("1", "1", "Dogs") +
                  attr("24", "0", "Wheelchair accessible") + attr("24", "0", "x") + attr("7", "1", "") +
                  attr("3", "1", "Climbing gear") + attr("5", "1", "no dogs") +
                  attr("7", "1", "Takes less than 1  hour") + attr("8", "1", "snomobiles allowed") +
                  attr("9", "0", "easy hike") + attr("4", "1", "Not difficult climbing") + "</groundspeak:attributes>"
                  "<groundspeak:personal_note>Note &amp;amp; more</groundspeak:personal_note>" + imgs,
                  attrs=' memberonly="True"') +
            cache("GCTAG2", "47.1", "17.1", inner="<groundspeak:images/><groundspeak:favorite_points>x"
                  "</groundspeak:favorite_points>",
                  after='<gpxh:HarlixExtension><gpxh:Tags><gpxh:Tag Category="Trip">Alps</gpxh:Tag>'
                        '<gpxh:Tag Category="Trip">alps</gpxh:Tag><gpxh:Tag Category="">none</gpxh:Tag>'
                        '</gpxh:Tags></gpxh:HarlixExtension>')),
        gpx(cache("GCTAG1", "47.0", "17.0", inner="<groundspeak:attributes>" + attr("1", "1", "DOGS") +
                  attr("25", "1", "Parking available") + "</groundspeak:attributes>", attrs=' memberonly="False"') +
            cache("GCTAG2", "47.1", "17.1", inner="<groundspeak:attributes/><groundspeak:personal_note/>",
                  after='<gpxh:HarlixExtension><gpxh:Tags><gpxh:Tag Category="Trip">ALPS</gpxh:Tag>'
                        '<gpxh:Tag Category="Trip">Tatry</gpxh:Tag></gpxh:Tags></gpxh:HarlixExtension>'),
            "Renamed query"),
        gpx(cache("GCTAG1", "47.0", "17.0", inner="<groundspeak:personal_note></groundspeak:personal_note>")),
    ]
    # GPX 1.1: metadata name, link instead of url, vendor elements under extensions; the unprefixed
    # geocache element; a point without any cache element.
    c["gpx11"] = [
        gpx('<wpt lat="46.5" lon="18.5"><time>2011-02-03T04:05:06Z</time><name>GCV11A</name>'
            '<link href="https://example.test/seek/cache_details.aspx?guid=0A1B2C3D-0000-4000-8000-000000000001">'
            '<text>Link name</text></link><sym>Geocache</sym><type>Geocache|Multi-cache</type><extensions>'
            '<groundspeak:cache available="False" archived="False"><groundspeak:type>Multi-cache</groundspeak:type>'
            '<groundspeak:difficulty>4.0</groundspeak:difficulty><groundspeak:logs>' +
            log("42", "2019-07-07T23:30:00Z", ltype="Attended") + '</groundspeak:logs></groundspeak:cache>'
            '</extensions></wpt>\n'
            '<wpt lat="46.6" lon="18.6"><name>OCV11B</name><urlname>Plain</urlname><sym>Geocache</sym>'
            '<type>Geocache</type><geocache status="Not Available"><name>Plain &amp;amp; simple</name>'
            '<owner>Someone</owner><type>multi</type><container>Regular</container><difficulty>1,5</difficulty>'
            '<terrain>2</terrain><country>Czech Republic</country><state>Vysocina</state>'
            '<summary>Sum &amp;lt;b&amp;gt;</summary><description>Desc\nline</description><hints>h</hints>'
            '</geocache></wpt>\n'
            '<wpt lat="46.7" lon="18.7"><name>GCV11C</name><sym>Geocache</sym><urlname>Bare point</urlname></wpt>\n'
            '<wpt lat="46.8" lon="18.8"><name>GCK25B</name><sym>Geocache</sym><urlname>HQ</urlname>'
            '<type>Geocache|Traditional Cache</type></wpt>\n', "Version 1.1", HEAD11),
    ]
    # Families and waypoint codes: OC and OS caches, a dash suffix and a blank after the family.
    c["families"] = [
        gpx(cache("OCFAM1", "45.0", "13.0", ctype="Other") + wpt("PKFAM1", "45.01", "13.01", "Parking", "Parking Area") +
            cache("OSFAM2", "45.1", "13.1") + wpt("XPKFAM2", "45.11", "13.11", "Park", "Parking Area") +
            cache("GCFAM3", "45.2", "13.2") + wpt("GCFAM3-1", "45.21", "13.21", "Stage one", "Stages of a Multicache") +
            wpt("GCFAM3-12", "45.22", "13.22", "Stage twelve", "Question to Answer") +
            wpt("GCFAM3 Parking", "45.23", "13.23", "Big parking", "Parking Area") +
            wpt("G FAM3", "45.24", "13.24", "Blank second", "Trailhead")),
        gpx(cache("OCFAM1", "45.0", "13.0", ctype="Other") + wpt("PKFAM1", "45.02", "13.02", "Parking", "Parking Area") +
            cache("GCFAM3", "45.2", "13.2") + wpt("GCFAM3-1", "45.31", "13.31", "Stage one", "Stages of a Multicache")),
    ]
    # Waypoints the user made are left alone by GPX waypoint points; a cp: waypoint changes all but the place.
    c["userwpt"] = [
        gpx(cache("GCUSR1", "44.0", "12.0") + wpt("PKUSR1", "44.1", "12.1", "Users", "Parking Area",
                                                  '<gpxh:HarlixExtension><gpxh:Flag>0</gpxh:Flag>'
                                                  '</gpxh:HarlixExtension>') +
            wpt("F0USR2", "44.3", "12.3", "Coordinate Override", "Final Location",
                '<gpxh:HarlixExtension><gpxh:Flag>0</gpxh:Flag></gpxh:HarlixExtension>')),
        gpx(cache("GCUSR1", "44.0", "12.0", inner='<cp:AdditionalWaypoints><cp:AdditionalWaypoint latit="44.5" '
                  'longtit="12.5" WID="wid1"><cp:Type>Parking Area</cp:Type><cp:Name prefix="PK">From cp'
                  '</cp:Name><cp:Note>cp note</cp:Note></cp:AdditionalWaypoint></cp:AdditionalWaypoints>') +
            wpt("PKUSR1", "44.2", "12.2", "Users again", "Parking Area") +
            cache("GCUSR2", "44.2", "12.2", attrs=' customcoords="true"')),
    ]
    # What the reader meets: a byte-order mark and CR LF line ends, a file cut short, UTF-16, CDATA
    # sections and character references in attributes, the gpx element below another root.
    three = (cache("GCRDR1", "42.0", "10.0", hint="a\r\nb") + cache("GCRDR2", "42.1", "10.1") +
             cache("GCRDR3", "42.2", "10.2"))
    whole = gpx(three, "Reader")
    c["reader"] = [
        b"\xef\xbb\xbf" + whole.replace("\n", "\r\n").encode("utf-8"),
        whole[:whole.index("GCRDR3") + 200].replace("GCRDR1", "GCRDR4").encode("utf-8"),
        "\ufeff".encode("utf-16-le") + whole.replace("GCRDR1", "GCRDR5").encode("utf-16-le"),
        gpx(cache("GCRDR6", "42&#46;6", "10.6", name="Name", short="<![CDATA[<p>Kra&amp;j</p>]]>",
                  long="a<![CDATA[ & ]]>b&#13;&#10;c", hint="<![CDATA[  ]]>")),
        ('<?xml version="1.0"?><root><other><name>Not it</name></other>' +
         gpx(cache("GCRDR7", "42.7", "10.7"), "Inner").split("?>", 1)[1] + "</root>"),
    ]
    # The cache extension in the default namespace (no prefix), logs and attributes without prefix too; a
    # prefix other than groundspeak is no cache element at all.
    c["unprefixed"] = [
        gpx('<wpt lat="40.0" lon="8.0"><time>2012-01-01T00:00:00</time><name>GCUNP1</name><urlname>U</urlname>'
            '<sym>Geocache</sym><type>Geocache|Virtual Cache</type><cache xmlns="http://www.groundspeak.com/cache/'
            '1/0/1" id="5" available="False" archived="True"><name>Unprefixed</name><placed_by>P</placed_by>'
            '<type>Virtual Cache</type><container>Virtual</container><difficulty>1.5</difficulty>'
            '<terrain>1</terrain><short_description html="True">S</short_description><encoded_hints>H'
            '</encoded_hints><attributes><attribute id="6" inc="1">Recommended for kids</attribute></attributes>'
            '<logs><log id="77"><date>2012-02-02T07:30:00Z</date><type>Found it</type><finder id="5">F</finder>'
            '<text>T</text></log></logs></cache></wpt>\n'
            '<wpt lat="40.1" lon="8.1"><name>GCUNP2</name><urlname>Other prefix</urlname><sym>Geocache</sym>'
            '<type>Geocache|Traditional Cache</type><gs:cache xmlns:gs="http://www.groundspeak.com/cache/1/0/1">'
            '<gs:name>Not read</gs:name></gs:cache></wpt>\n'
            '<wpt lat="40.2" lon="8.2"><name>STUNP2</name><desc>Plain</desc><type>Waypoint</type>'
            '<url>https://example.test/wpt.aspx?WID=0A1B2C3D-0000-4000-8000-00000000000F</url></wpt>\n'
            '<wpt lat="40.3" lon="8.3"><name>ST</name><desc>Too short</desc><type>Waypoint|Trailhead</type></wpt>\n')]
    # Dates in UTC near midnight and near the Pacific zone's clock changes, old and new.
    when = ["2021-03-14T07:30:00Z", "2021-03-14T10:30:00Z", "2021-11-07T08:30:00Z", "1970-04-26T09:30:00Z",
            "1955-07-01T06:59:00Z", "2030-12-31T23:59:00Z", "2004-02-29T05:00:00Z", "2019-07-07T24:00:00"]
    c["zones"] = [gpx("".join(cache("GCZON%d" % i, "39.%d" % i, "7.0", time=t, logs=log(str(8800 + i), t))
                              for i, t in enumerate(when)))]
    # One cache with very many logs and a long listing; the same records twice in one file, a waypoint
    # after caches of two families; the same waypoint bytes after another family in another file.
    biglogs = "".join(log(str(600000 + i), "20%02d-%02d-%02dT12:00:00Z" % (10 + i % 15, 1 + i % 12, 1 + i % 28),
                          ltype=["Found it", "Didn't find it", "Write note", "Needs Maintenance"][i % 4],
                          text="log %d " % i + "x" * (i % 50)) for i in range(1500))
    w1 = wpt("01DUP1", "38.01", "6.01", "Stage", "Physical Stage")
    c["repeats"] = [
        gpx(cache("GCBIG1", "38.5", "6.5", logs=biglogs, long="&lt;p&gt;" + "velmi dlouhý popis " * 120000) +
            cache("GCDUP1", "38.0", "6.0") + w1 + cache("OCDUP2", "38.1", "6.1") + w1 +
            cache("GCDUP1", "38.0", "6.0") + w1),
        gpx(cache("OCDUP3", "38.2", "6.2") + w1),
        gpx(cache("GCDUP1", "38.0", "6.0") + w1),
    ]
    # LOC files: over caches of a GPX file and of their own; names split at the last "by".
    loc = ('<?xml version="1.0" encoding="UTF-8"?>\n<loc version="1.0" src="Test">\n%s</loc>\n')
    lw = ('<waypoint><name id="%s">%s</name><coord lat="%s" lon="%s"/><type>%s</type>%s</waypoint>\n')
    c["loc"] = [
        gpx(cache("GCLOC1", "37.0", "5.0", attrs="") + cache("GCLOC2", "37.1", "5.1")),
        (loc % "".join([
            lw % ("GCLOC1", "<![CDATA[Old Mill by Jan Novak]]>", "37.05", "5.05", "Geocache",
                  "<difficulty>2.5</difficulty><terrain>1,5</terrain><container>8</container>"),
            lw % ("GCLOC2", "Ruby Lake", "37.15", "5.15", "Geocache|Multi-cache", "<container>7</container>"),
            lw % ("GCLOC3", "Plain &amp;amp; by by  ", "37.2", "5.2", "geocache", "<container>x</container>"),
            lw % ("WMLOC4", "Tower by Ann", "37.3", "5.3", "Waymark|Towers", "<container>2</container>"),
            lw % ("BMLOC5", "", "37.4", "5.4", "Benchmark", ""),
            lw % ("GCLOC6", "No place", "", "5.6", "Geocache", ""),
            lw % ("G", "Short code", "37.7", "5.7", "Geocache", ""),
            lw % ("GCLOC8", "Other type", "37.8", "5.8", "Virtual", ""),
            lw % ("GCLOC9", "by opted-out", "37.9", "5.9", "Geocache", "")])),
    ]
    # Codes that differ only in letter case, or hold characters other than letters and digits, with their
    # waypoints, tags and logs; a second file repeats some of them.
    odd = (cache("GCCAS1", "36.0", "4.0", logs=log("9100", "2020-01-01T12:00:00Z", text="upper")) +
           wpt("PKCAS1", "36.01", "4.01", "Park upper", "Parking Area") +
           cache("gccas1", "36.1", "4.1", logs=log("9101", "2020-01-02T12:00:00Z", text="lower")) +
           wpt("pkcas1", "36.11", "4.11", "Park lower", "Parking Area") +
           wpt("PKcas1", "36.12", "4.12", "Park mixed", "Parking Area") +
           cache("GC(1)'#", "36.2", "4.2", name="Odd & code".replace("&", "&amp;")) +
           cache("GC_A-B.C", "36.3", "4.3") + wpt("01_A-B.C", "36.31", "4.31", "Stage", "Stages") +
           cache("Gc1Mix", "36.4", "4.4", after='<gpxh:HarlixExtension><gpxh:Tags><gpxh:Tag Category="a b">'
                 'v</gpxh:Tag></gpxh:Tags></gpxh:HarlixExtension>'))
    c["kódy 'x'"] = [gpx(odd), gpx(cache("GCCAS1", "36.0", "4.0") + cache("gccas1", "36.5", "4.5") +
                                wpt("pkcas1", "36.15", "4.15", "Park lower", "Parking Area"))]
    # Waymarks as GPX points: the symbol's letter case, invalid codes, a waypoint after them takes the family
    # of the cache before the waymarks.
    def wm(code, sym, desc="", urlname="Waymark name", wtype="Waymark|Towers", lat="35.0", lon="3.0"):
        return ('<wpt lat="%s" lon="%s"><name>%s</name><desc>%s</desc><urlname>%s</urlname><sym>%s</sym>'
                '<type>%s</type></wpt>\n' % (lat, lon, code, desc, urlname, sym, wtype))
    c["waymarks"] = [
        gpx(cache("OCWMK1", "35.5", "3.5") + wm("WM1AB", "Waymark", "Desc &amp;amp; more") +
            wm("WM2CD", "waymark", "", "") + wm("WM3EF", "WAYMARK", wtype="") + wm("wm4gh", "Waymark") +
            wm("WMIO", "Waymark") + wm("WM5GH12345678", "Waymark") + wpt("PKWMK1", "35.51", "3.51", "P", "Parking Area")),
        gpx(wm("WM1AB", "Waymark", "", "Renamed", "Waymark|Bridges", "35.1", "3.1") +
            wm("WM2CD", "waymark", "Now a text")),
    ]
    # Blanks around values that are looked up or compared: tag values, attribute ids, finder and owner ids,
    # log types, the service's cache id, grades, country and state.
    blanks = ("".join(log(str(9300 + i), "2021-0%d-01T12:00:00Z" % (i + 1), ltype=t, fid=f)
                      for i, (t, f) in enumerate([(" Found it ", "77"), ("Found it", " 77"), ("Write note", "77 "),
                                                  (" Write note", "5"), ("Needs Maintenance ", "5"),
                                                  ("Found it", "5"), ("Write note", "5")])))
    c["blanks"] = [
        gpx(cache("GCBLK1", "34.0", "2.0", logs=blanks, owner_id=" 77",
                  inner="<groundspeak:attributes>" + attr(" 1", "1", "Dogs") + attr(" -1", "1", "x") +
                  attr("2 ", "0", "Access or parking fee") + "</groundspeak:attributes>"
                  "<groundspeak:country> Czechia </groundspeak:country><groundspeak:state> Jihocesky kraj "
                  "</groundspeak:state>",
                  after='<gpxh:HarlixExtension><gpxh:Tags><gpxh:Tag Category=" Trip ">Alps </gpxh:Tag>'
                        '<gpxh:Tag Category="Trip"> Alps</gpxh:Tag></gpxh:Tags></gpxh:HarlixExtension>')
            .replace('<groundspeak:cache id="123"', '<groundspeak:cache id=" GC1AB"')
            .replace("<groundspeak:difficulty>2<", "<groundspeak:difficulty> 2.0 <") +
            cache("GCBLK2", "34.1", "2.1", logs=blanks.replace('id="93', 'id="94'), owner_id="77",
                  after='<gpxh:HarlixExtension><gpxh:Tags><gpxh:Tag Category="Trip">Alps</gpxh:Tag>'
                        '</gpxh:Tags></gpxh:HarlixExtension>')),
    ]
    c["blanks"].append(c["blanks"][0].replace("Alps </gpxh:Tag>", "ALPS</gpxh:Tag>"))
    # A file cut short, then whole, then cut short with other texts in it, then whole again: what the cut
    # files stored stays, and the whole file stores the rest.
    body = "".join(cache("GCCUT%d" % i, "33.%d" % i, "1.0", logs=log(str(9500 + i), "2022-01-0%dT12:00:00Z" % (i + 1)),
                         long="Popis %d" % i) + wpt("PKCUT%d" % i, "33.%d5" % i, "1.05", "P", "Parking Area")
                   for i in range(6))
    whole_cut = gpx(body, "Cut")
    cut_at = whole_cut.index("GCCUT4") - 60
    c["cut"] = [whole_cut[:cut_at], whole_cut, whole_cut.replace("Popis", "Jiný popis")[:cut_at + 10], whole_cut]
    # On a re-import a cache's record takes a log another cache holds, before that cache's record comes:
    # with many caches before them, as the stored rows are read ahead.
    filler = "".join(cache("GCFL%03d" % i, "31.%03d" % i, "0.1", logs=log(str(20000 + i), "2022-03-03T12:00:00Z"))
                     for i in range(300))
    a1 = log("700", "2022-04-01T12:00:00Z", text="X")
    b1 = log("701", "2022-04-02T12:00:00Z", text="Y")
    b2 = log("702", "2022-04-03T12:00:00Z", text="W")
    c["moved logs"] = [
        gpx(filler + cache("GCMVA1", "30.0", "0.2", logs=a1) + cache("GCMVB1", "30.1", "0.3", logs=b1 + b2)),
        gpx(filler + cache("GCMVA1", "30.0", "0.2", logs=a1 + log("701", "2022-04-02T12:00:00Z", text="Z") + b2) +
            cache("GCMVB1", "30.1", "0.3", logs=b1 + b2)),
        gpx(cache("GCMVB1", "30.1", "0.3", logs=log("700", "2022-04-01T12:00:00Z", text="X2")) + filler +
            cache("GCMVA1", "30.0", "0.2", logs=a1)),
    ]
    # Control characters and NUL that only the entity decoding makes (escaped once more for XML): removed
    # from descriptions but for the last character, kept elsewhere.
    ctl = "&amp;#0;x&amp;#1;y&amp;#9;z&amp;#31;"
    c["controls"] = [gpx(
        cache("GCCTL1", "32.0", "0.5", name="N" + ctl, short="S" + ctl, long="L" + ctl + "w", hint="H" + ctl,
              logs=log("9600", "2022-02-02T12:00:00Z", finder="F" + ctl, text="T" + ctl),
              inner="<groundspeak:personal_note>P" + ctl + "</groundspeak:personal_note>"))]
    return c


def _drop_wpts(model, code, prefix):
    model.wpts[:] = [w for w in model.wpts if not (w["id"] == code and w["prefixid"] == prefix)]


def _set_wpts(model, code, prefix, **values):
    for w in model.wpts:
        if w["id"] == code and w["prefixid"] == prefix:
            w.update(values)


MOVE_BOXES = ("UPDATE wpt_coord_index SET minX=1.5, maxX=1.50001, minY=2.5, maxY=2.50001 WHERE key IN "
              "(SELECT key FROM waypoint WHERE id IN ('GCEDT1', 'GCEDT2', 'GCEDT3'))")


def edits():
    """Files imported again after the user changed rows in between: (name, steps), a step being a GPX text or
    (SQL statements, the same change on the model)."""
    cp = ('<cp:AdditionalWaypoints><cp:AdditionalWaypoint latit="43.5" longtit="11.5" WID="w"><cp:Type>Parking Area'
          '</cp:Type><cp:Name prefix="PK">Parking</cp:Name><cp:Note>n</cp:Note></cp:AdditionalWaypoint>'
          '</cp:AdditionalWaypoints>')
    gsak = ('<gsak:wptExtension><gsak:LatBeforeCorrect>43.0</gsak:LatBeforeCorrect><gsak:LonBeforeCorrect>11.0'
            '</gsak:LonBeforeCorrect></gsak:wptExtension>')
    first = gpx(cache("GCEDT1", "43.0", "11.0", inner=cp) + cache("GCEDT2", "43.2", "11.2", after=gsak) +
                cache("GCEDT3", "43.3", "11.3", ctype="Unknown Cache") +
                wpt("FIEDT3", "43.4", "11.4", "Final", "Final Location") +
                wpt("PKEDT3", "43.45", "11.45", "Parking", "Parking Area"))
    mystery_at_final = gpx(cache("GCEDT3", "43.4", "11.4", ctype="Unknown Cache"))
    def drop_cache(m, code):
        del m.caches[code]
    tagged = gpx(cache("GCTGA1", "41.0", "9.0", inner="<groundspeak:attributes>" + attr("1", "1", "Dogs") +
                       "</groundspeak:attributes><groundspeak:personal_note>n</groundspeak:personal_note>",
                       after='<gpxh:HarlixExtension><gpxh:Tags><gpxh:Tag Category="Trip">Alps</gpxh:Tag>'
                             '<gpxh:Tag Category="trip">x</gpxh:Tag></gpxh:Tags></gpxh:HarlixExtension>') +
                 cache("GCTGA2", "41.1", "9.1",
                       after='<gpxh:HarlixExtension><gpxh:Tags><gpxh:Tag Category="Trip">alps</gpxh:Tag>'
                             '<gpxh:Tag Category="Trip">ALPS</gpxh:Tag><gpxh:Tag Category="Trip">Šumava</gpxh:Tag>'
                             '<gpxh:Tag Category="Trip">šumava</gpxh:Tag></gpxh:Tags></gpxh:HarlixExtension>'),
                 "Query")
    def add_wpt(m, code, name, prefix, flag):
        w = m.new_wpt()
        w.update(id=code, name=name, prefixid=prefix, flag=flag, x="1.25", y="2.25", wpttype="Reference Point",
                 cmt="")
        m.save_wpt(w)
    unprefixed = [
        "INSERT INTO waypoint (id, name, prefixid, flag, x, y, wpttype, cmt) VALUES "
        "('GCEDT3', 'Parking', NULL, 1, '1.25', '2.25', 'Reference Point', ''), "
        "('GCEDT1', 'Parking', '', 1, '1.25', '2.25', 'Reference Point', ''), "
        "('GCEDT2', 'Coordinate Override', '', 0, '1.25', '2.25', 'Reference Point', '')",
        "INSERT INTO wpt_coord_index SELECT key, 1.25, 1.25001, 2.25, 2.25001 FROM waypoint WHERE x='1.25'"]
    def add_caches(m, codes):
        for code in codes:
            g = importoracle.new_cache(code)
            g["rowid"] = m.rowid()
            m.caches[code] = g
    lonely = gpx('<wpt lat="43.7" lon="11.7"><name>LONE</name><desc>Alone</desc><sym>Pin</sym></wpt>\n')
    xx = ["XX000009", "XX0000100", "XXABC"]
    return [
        ("codes of points of their own", [
            lonely,
            (["INSERT INTO geocache (id, x, y, name, author, cachetype, cachesize, difficulty, terrain, cachestatus, "
              "dthidden, dtlast, dtfound, dtfoundtime, userstatus) VALUES " + ", ".join(
                  "('%s', '0', '0', 'Unknown', 'Unknown', 'Traditional Cache', 'Micro', '1', '1', 3, 0, 0, 0, 0, 0)"
                  % c for c in xx)], lambda m: add_caches(m, xx)),
            lonely]),
        ("waypoints without prefix", [
            gpx(cache("GCEDT0", "43.9", "11.9")),
            (unprefixed, lambda m: [add_wpt(m, "GCEDT3", "Parking", "", 1), add_wpt(m, "GCEDT1", "Parking", "", 1),
                                    add_wpt(m, "GCEDT2", "Coordinate Override", "", 0)]),
            first, first]),
        ("cache row removed", [
            first, tagged,
            (["DELETE FROM geocache WHERE id IN ('GCEDT1', 'GCTGA1', 'GCTGA2')"],
             lambda m: [drop_cache(m, c) for c in ("GCEDT1", "GCTGA1", "GCTGA2")]),
            first, tagged, gpx(cache("GCTGA2", "41.1", "9.1"), "query")]),
        ("waypoints removed", [
            first, mystery_at_final,
            (["DELETE FROM waypoint WHERE id='GCEDT1' AND prefixid='PK'",
              "DELETE FROM waypoint WHERE id='GCEDT2' AND prefixid='F0'",
              "DELETE FROM waypoint WHERE id='GCEDT3' AND prefixid='FI'",
              "DELETE FROM waypoint WHERE id='GCEDT3' AND prefixid='PK'"],
             lambda m: [_drop_wpts(m, "GCEDT1", "PK"), _drop_wpts(m, "GCEDT2", "F0"), _drop_wpts(m, "GCEDT3", "FI"),
                        _drop_wpts(m, "GCEDT3", "PK")]),
            first, mystery_at_final]),
        ("waypoints moved", [
            first, mystery_at_final,
            (["UPDATE waypoint SET x='1.5', y='2.5' WHERE id IN ('GCEDT1', 'GCEDT2', 'GCEDT3')", MOVE_BOXES],
             lambda m: [w.update(x="1.5", y="2.5") for w in m.wpts if w["id"] in ("GCEDT1", "GCEDT2", "GCEDT3")]),
            first, mystery_at_final]),
        ("waypoints made the user's", [
            first,
            (["UPDATE waypoint SET flag=0, x='1.5', y='2.5' WHERE id IN ('GCEDT1', 'GCEDT2', 'GCEDT3')", MOVE_BOXES],
             lambda m: [w.update(flag=0, x="1.5", y="2.5") for w in m.wpts
                        if w["id"] in ("GCEDT1", "GCEDT2", "GCEDT3")]),
            first]),
    ]

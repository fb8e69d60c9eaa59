"""The image-tag rewrite a listing gets under Wine, modelled from its description with Python's HTML parser:
in every IMG tag the src value has "&amp;" made "&", alt and title go, every other attribute keeps its value;
everything outside image tags stays as it was. Tags are compared by name and attributes (the re-serialised
form of a tag is the implementer's), text and other markup as written."""

import html.parser
import random
import re

_ATTR = re.compile(r"""([^\s"'>/=]+)(?:=(?:"([^"]*)"|'([^']*)'|([^\s>]+)))?""")


class _Events(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=False)
        self.events = []

    def _raw(self, kind, text):
        if self.events and self.events[-1][0] == kind == "raw":
            self.events[-1] = ("raw", self.events[-1][1] + text)
        else:
            self.events.append((kind, text))

    def handle_starttag(self, tag, attrs):
        text = self.get_starttag_text()
        if tag == "img":
            body = text[4:].rstrip(">").rstrip("/")
            attrs = []
            for m in _ATTR.finditer(body):
                value = next((g for g in m.groups()[1:] if g is not None), None)
                attrs.append((m.group(1).lower(), value))
            self.events.append(("img", tuple(attrs)))
        else:
            self._raw("raw", text)

    handle_startendtag = handle_starttag

    def handle_endtag(self, tag):
        self._raw("raw", "</%s>" % tag)

    def handle_data(self, data):
        self._raw("raw", data)

    def handle_entityref(self, name):
        self._raw("raw", "&%s;" % name)

    def handle_charref(self, name):
        self._raw("raw", "&#%s;" % name)


def image_events(text):
    p = _Events()
    p.feed(text)
    p.close()
    return p.events


def image_expected(text):
    out = []
    for kind, value in image_events(text):
        if kind == "img":
            value = tuple((n, v.replace("&amp;", "&") if n == "src" and v is not None else v)
                          for n, v in value if n not in ("alt", "title"))
        out.append((kind, value))
    return out


def image_random_html(rng):
    def val(q):
        return "".join(rng.choice(["a", "b", ">", " ", "&amp;", "&", "=", "/", q == '"' and "'" or '"', "x.jpg"])
                       for _ in range(rng.randrange(0, 6)))

    def attr():
        name = rng.choice(["src", "SRC", "alt", "ALT", "title", "Title", "width", "border", "class"])
        form = rng.randrange(4)
        if form == 0:
            return " %s" % name if name in ("width", "border", "class") else " %s=\"\"" % name
        if form == 1:
            return " %s=%s" % (name, rng.choice(["5", "x.jpg", "a&amp;b"]))
        q = rng.choice(['"', "'"])
        return " %s=%s%s%s" % (name, q, val(q), q)

    pieces = []
    for _ in range(rng.randrange(1, 7)):
        r = rng.random()
        if r < 0.5:
            attrs = "".join(attr() for _ in range(rng.randrange(0, 5)))
            pieces.append("<%s%s%s>" % (rng.choice(["img", "IMG", "Img"]), attrs, rng.choice(["", "", " /"])))
        elif r < 0.65:
            pieces.append(rng.choice(["<p>", "</p>", "<b>", "<imgx a=1>", "<a href=\"x?a=1&amp;b=2\">", "</a>"]))
        else:
            pieces.append("".join(rng.choice(["t", " ", "&amp;", "é", "x"]) for _ in range(rng.randrange(1, 6))))
    return "".join(pieces)


def image_cases(seed, count):
    rng = random.Random(seed)
    return [image_random_html(rng) for _ in range(count)]


def image_check(text, got):
    want = image_expected(text)
    have = image_events(got)
    if want != have:
        return "model %r, program %r" % (want, have)
    return None

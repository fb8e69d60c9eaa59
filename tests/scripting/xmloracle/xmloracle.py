#!/usr/bin/env python3
"""An independent model of the scripts' XML documents (the SIMPLEXML unit), a generator of documents, edits,
files and texts, and a comparison with what the real program answers to a start-up script.

Documents are random XML texts: prefixed names, attributes in both quote kinds with white space around "=" and
inside their values, entity and character references (beyond the basic plane too), CDATA sections, comments,
white space alone between elements, mixed content, line ends of every kind, text beyond the basic plane, an XML
declaration, a DOCTYPE, a style sheet, deep nesting. Python's expat reads each (the reference for what the text
means) and the model maps what it reads onto the document's elements: a classic element per element, its name
split at the first colon into NameSpace and Name, its attributes in their order; a CDATA section and a comment
become children of their kinds; text becomes the element's Value when it comes before any other child, else a
text child; text of white space alone is no text unless it is all the element holds (white space written as a
character reference is text). The program's tree, walked by the script, must equal the model.

Each document is saved by the script and must equal, byte for byte, the form the writer gives: the declaration
(its version, an encoding name that says UTF-8 or else "UTF-8", standalone="yes" when it was), the prolog's
items, then one element a line indented by the document's IndentString a level, empty elements as "<a/>", a
value between its tags or, beside children, on the element's line before them, attributes as ' name="value"'
in their order, the five markup characters as entities (a carriage return, and in attributes tab and line feed,
as references), a comment's "--" as "- -", lines ended by CR LF. Read again by the program the saved text must
give the tree expat and the model give it (the reader leaves out the line break and indentation the writer puts
around a text beside children), and where the written form can hold a tree the tree it had before.

Edits are random sequences of the child-list and attribute-list routines (Add10 to Add13, AddFirst2, Insert5,
Delete3/4, Move, AddComment, AddCData, AddText, Properties.Add/Add3/Insert/Delete/Delete2, setting Name, Value,
IntValue) and queries (Items.Value/IntValue/IndexOf4, NamedElems counts, Properties.Value/IntValue/BoolValue)
under random indentation, applied to both the model and the program. Files are written in the encoding their
declaration names (UTF-8 with and without a byte-order mark, UTF-16 both ways, ISO-8859-1, windows-1252), read
with LoadFromFile and written with SaveToFile in each TJclStringEncoding. The text routines must write text
that reads back as what they encoded, and XMLDecode must turn the five entities and character references into
characters and keep anything else. Malformed texts (a wrong end tag, an attribute without quotes, a name after
a space, text beside the root, an unclosed comment or CDATA section) must end in the document's error, caught
by the script; texts cut short must not crash the program, whichever way it reads them.

Where the description leaves the choice to the program, by naming the library the program stands in for, the
model follows the program: names are found with letter case counting, by name or full name; a name given to a
routine is split at its first colon like a name read from a text; an integer read of a value that is no whole
number gives the default; every file is written as UTF-8 unless UTF-16 is asked for; Delete3 and Delete with an
index out of range are errors (edits keep indexes in range); two attributes of one name are never added.

  xmloracle.py HARLIX [--seed N] [--count N]    run the real program (offscreen) with a start-up script
"""

import argparse
import os
import random
import re
import shutil
import sys
import tempfile
import xml.parsers.expat as expat

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from harlixrun import script_answers  # noqa: E402

CRLF = "\r\n"
INDENT = "  "

# ---------------------------------------------------------------------------------------------------------------
# The model: a node is a dict kind (Classic, Text, CData, Comment), name, ns, value, props [[name, ns, value]],
# children [node].


def node(kind, name="", ns="", value=""):
    return {"kind": kind, "name": name, "ns": ns, "value": value, "props": [], "children": []}


def split_name(full):
    """(Name, NameSpace) of a name: split at its first colon, a colon that begins the name being part of it."""
    i = full.find(":")
    return (full, "") if i <= 0 else (full[i + 1:], full[:i])


class ModelError(Exception):
    pass


def is_ws(s):
    return s.strip(" \t\r\n") == ""


def layout_trimmed(v, has_prev, has_next, depth, indent):
    """A text beside other nodes without the line break and indentation the writer puts around it: after a
    sibling the break and the indentation of the element's children go, before the next sibling the same, and
    after the last child the break and the indentation of the element itself."""
    def pad(level):
        return "\n" + indent * level
    if has_prev and v.startswith(pad(depth)):
        v = v[len(pad(depth)):]
    trail = pad(depth) if has_next else pad(depth - 1)
    if (has_prev or has_next) and v.endswith(trail):
        v = v[:len(v) - len(trail)]
    return v


def model_load(text, indent=INDENT):
    """The element model of an XML text as expat reads it: the root element (a node). The first text of an
    element, before any other child, is its Value; later texts are text children. White space alone is no
    text, unless it is all the element holds."""
    p = expat.ParserCreate(encoding="UTF-8")
    p.ordered_attributes = True
    holder = node("Classic")
    stack = [(holder, [])]
    state = {"cdata": None}

    def add_raw(kind, data, written=False):
        raw = stack[-1][1]
        if kind == "text" and raw and raw[-1][0] == "text":
            raw[-1] = ("text", raw[-1][1] + data, raw[-1][2] or written)
        else:
            raw.append((kind, data, written))

    def start(name, attrs):
        n = node("Classic", *split_name(name))
        for i in range(0, len(attrs), 2):
            an, ans = split_name(attrs[i])
            n["props"].append([an, ans, attrs[i + 1]])
        add_raw("elem", n)
        stack.append((n, []))

    def end(name):
        n, raw = stack.pop()
        depth = len(stack)  # the root is at depth 1
        if not (len(raw) == 1 and raw[0][0] == "text"):
            raw = [r for r in raw if not (r[0] == "text" and is_ws(r[1]) and not r[2])]
        for i, (kind, data, _) in enumerate(raw):
            if kind == "text":
                if len(raw) > 1:
                    data = layout_trimmed(data, i > 0, i < len(raw) - 1, depth, indent)
                if not n["children"] and n["value"] == "":
                    n["value"] = data
                else:
                    n["children"].append(node("Text", value=data))
            elif kind == "elem":
                n["children"].append(data)
            elif kind in ("CData", "Comment"):
                n["children"].append(node(kind, value=data))

    def chars(data):
        if state["cdata"] is not None:
            state["cdata"].append(data)
        else:
            # White space written as a character reference is text of its own, not layout.
            add_raw("text", data, body[p.CurrentByteIndex:p.CurrentByteIndex + 1] == b"&")

    def start_cdata():
        state["cdata"] = []

    def end_cdata():
        add_raw("CData", "".join(state["cdata"]))
        state["cdata"] = None

    p.StartElementHandler = start
    p.EndElementHandler = end
    p.CharacterDataHandler = chars
    p.CommentHandler = lambda data: add_raw("Comment", data)
    p.ProcessingInstructionHandler = lambda target, data: add_raw("pi", None)
    p.StartCdataSectionHandler = start_cdata
    p.EndCdataSectionHandler = end_cdata

    def skipped(name, is_parameter):
        # An entity expat does not know beside an outside DTD: expat leaves it out, the program keeps the
        # reference as written; neither reads a document that defines it.
        raise ModelError("entity %s not declared" % name)
    p.SkippedEntityHandler = skipped
    body = text.encode("utf-8", "surrogatepass")
    try:
        p.Parse(body, True)
    except expat.ExpatError as e:
        raise ModelError(str(e))
    roots = [d for k, d, _ in stack[0][1] if k == "elem"]
    return roots[0]


# The script's dump of an element: "(" kind name ns value {"@" name ns value} {child} ")", texts as UTF-16 hex.

def hx(s):
    return s.encode("utf-16-be", "surrogatepass").hex().upper() or "-"


def dump(n):
    out = "(%s %s %s %s" % (n["kind"], hx(n["name"]), hx(n["ns"]), hx(n["value"]))
    for name, ns, value in n["props"]:
        out += " @%s,%s,%s" % (hx(name), hx(ns), hx(value))
    for c in n["children"]:
        out += " " + dump(c)
    return out + ")"


def undump(text):
    """A dump made readable for a difference report."""
    out = []
    for part in text.replace("(", " ( ").replace(")", " ) ").split():
        if part in "()" or part in KINDS:
            out.append(part)
        elif part.startswith("@"):
            out.append("@" + ",".join(repr(unhex(x)) for x in part[1:].split(",")))
        else:
            out.append(repr(unhex(part)))
    return " ".join(out)


KINDS = ("Classic", "Text", "CData", "Comment")


def unhex(h):
    if h == "-":
        return ""
    try:
        return bytes.fromhex(h).decode("utf-16-be", "surrogatepass")
    except ValueError:
        return h


# ---------------------------------------------------------------------------------------------------------------
# The written form


def enc(s, attr):
    """The five markup characters as entities; a carriage return, and any other control character but tab and
    line feed, as a decimal reference; in an attribute tab and line feed too (a reader turns them into spaces)."""
    out = []
    for c in s:
        o = ord(c)
        if c in ENTITIES:
            out.append(ENTITIES[c])
        elif c == "\r" or (o < 0x20 and (attr or c not in "\t\n")):
            out.append("&#%d;" % o)
        else:
            out.append(c)
    return "".join(out)


ENTITIES = {"&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&apos;"}


def comment_text(s):
    """A comment may hold no "--" and not end in "-"."""
    while "--" in s:
        s = s.replace("--", "- -", 1)
    return s + " " if s.endswith("-") else s


def full(name, ns):
    return ns + ":" + name if ns else name


def save_node(n, level, indent=INDENT):
    k = n["kind"]
    if k == "Comment":
        return level + "<!--" + comment_text(n["value"]) + "-->" + CRLF
    if k == "CData":
        return level + "<![CDATA[" + n["value"].replace("]]>", "]]]]><![CDATA[>") + "]]>" + CRLF
    if k == "Text":
        return level + enc(n["value"], False) + CRLF
    aname = full(n["name"], n["ns"])
    s = level + "<" + aname + "".join(' %s="%s"' % (full(a, ans), enc(v, True)) for a, ans, v in n["props"])
    if not n["children"]:
        if n["value"] == "":
            return s + "/>" + CRLF
        return s + ">" + enc(n["value"], False) + "</" + aname + ">" + CRLF
    s += ">" + enc(n["value"], False) + CRLF
    for c in n["children"]:
        s += save_node(c, level + indent, indent)
    return s + level + "</" + aname + ">" + CRLF


def save_doc(prolog, root, indent=INDENT):
    """The saved text without its declaration line (which save_matches checks on its own)."""
    out = ""
    for kind, value in prolog:
        if kind == "Comment":
            out += "<!--" + value + "-->" + CRLF
        elif kind == "DocType":
            out += "<!DOCTYPE " + value + ">" + CRLF
        elif kind == "Sheet":
            out += '<?xml-stylesheet type="%s" href="%s"?>' % value + CRLF
    return out + save_node(root, "", indent)


# ---------------------------------------------------------------------------------------------------------------
# Generator

ELEM_NAMES = ["a", "b", "item", "Item", "ITEM", "x-1", "y.z", "_u", "ns:a", "p:item", "caché", "東京", "n1",
              "wpt", "p:b"]
ATTR_NAMES = ["id", "ID", "k", "x:k", "xmlns:p", "data-v", "_", "é", "lat", "lon", "p:id"]
TEXT_CHARS = list("abcxyz019 ,.;:!?()[]{}/=+-*#@") + [">", "é", "ß", "€", "中", "😀", "𝄞", "\u00a0", '"',
                                                      "'"]
REFS = [("&amp; ", "& "), ("&lt;", "<"), ("&gt;", ">"), ("&quot;", '"'), ("&apos;", "'"), ("&#65;", "A"),
        ("&#x41;", "A"), ("&#xE9;", "é"), ("&#x1F600;", "😀"), ("&#128512;", "😀"), ("&#9;", "\t"),
        ("&#10;", "\n"), ("&#x20AC;", "€"), ("&#60;", "<"), ("&#x3e;", ">")]


def gen_text(rnd, n, attr_quote=None):
    """(raw text, its value): characters and references; in an attribute no raw "<", "&" or its own quote."""
    raw, val = [], []
    for _ in range(n):
        r = rnd.random()
        if r < 0.2:
            ref, v = rnd.choice(REFS)
            raw.append(ref)
            val.append(v)
            continue
        c = rnd.choice(TEXT_CHARS)
        if rnd.random() < 0.04:
            # Line ends read as one line feed; in an attribute every white space character reads as a space.
            raw_ws = rnd.choice(["\r\n", "\r", "\n", "\t"])
            if raw and raw[-1].endswith("\r") and raw_ws.startswith("\n"):
                raw_ws = "\t"
            raw.append(raw_ws)
            val.append(" " if attr_quote else "\n" if raw_ws != "\t" else "\t")
            continue
        if c == attr_quote:
            raw.append("&quot;" if c == '"' else "&apos;")
        elif c == "]" and raw and raw[-1] == "]":
            raw.append("x")  # no "]]>" in text
            c = "x"
        else:
            raw.append(c)
        val.append(c)
    return "".join(raw), "".join(val)


def gen_ws(rnd):
    return "".join(rnd.choice([" ", "\n", "\t", "  "]) for _ in range(rnd.choice([0, 1, 2, 3])))


def gen_attrs(rnd):
    names = rnd.sample(ATTR_NAMES, rnd.choice([0, 0, 1, 2, 3, 4]))
    out = ""
    for name in names:
        q = rnd.choice(['"', "'"])
        raw, _ = gen_text(rnd, rnd.choice([0, 1, 3, 6]), q)
        eq = rnd.choice(["=", "=", " = ", "= ", "\n=\t"])
        out += rnd.choice([" ", "  ", "\n", "\t"]) + name + eq + q + raw + q
    return out + rnd.choice(["", "", " ", "\n"])


def gen_element(rnd, depth, budget):
    name = rnd.choice(ELEM_NAMES)
    head = "<" + name + gen_attrs(rnd)
    r = rnd.random()
    if depth <= 0 or budget[0] <= 0 or r < 0.2:
        if r < 0.1:
            return head + rnd.choice(["/>", "/>", "></" + name + ">"])
        if r < 0.13:
            return head + ">" + rnd.choice([" ", "\t", "\n ", "  "]) + "</" + name + ">"  # white space alone
        raw, _ = gen_text(rnd, rnd.choice([1, 2, 4, 8]))
        if raw.strip(" \t\n") == "":
            raw += "v"
        return head + ">" + raw + "</" + name + ">"
    parts = []
    for _ in range(rnd.choice([1, 2, 3, 4])):
        budget[0] -= 1
        k = rnd.random()
        if k < 0.55:
            parts.append(gen_element(rnd, depth - 1, budget))
        elif k < 0.7:
            raw, _ = gen_text(rnd, rnd.choice([1, 3, 5]))
            parts.append(raw)
        elif k < 0.8:
            body = rnd.choice(["", "x", "<tag> & stuff", "a]b", "]]", "] ]>", "\n multi\nline ", "😀é"])
            parts.append("<![CDATA[" + body + "]]>")
        elif k < 0.87:
            parts.append("<!--" + rnd.choice(["", " c ", "note <b> & x", "é😀", "-x", "a - b"]) + "-->")
        elif k < 0.9:
            # A processing instruction is no element of the document, but it parts the texts beside it.
            parts.append(rnd.choice(["<?pi?>", "<?pi data?>", '<?app x="1"?>']))
        else:
            parts.append(gen_ws(rnd) or " ")
    body = ""
    for part in parts:
        body += part + (gen_ws(rnd) if rnd.random() < 0.5 else "")
    return head + ">" + body + "</" + name + ">"


def gen_deep(rnd, depth):
    names = [rnd.choice(ELEM_NAMES) for _ in range(depth)]
    inner = rnd.choice(["", "leaf", "<x/>"])
    return "".join("<%s>" % n for n in names) + inner + "".join("</%s>" % n for n in reversed(names))


def gen_document(rnd):
    """(text, prolog items [(kind, value)], declaration (version, encoding, standalone) or None)."""
    prolog, text, decl = [], "", None
    if rnd.random() < 0.6:
        version = "1.0"
        enc_name = rnd.choice([None, "UTF-8", "utf-8", "ISO-8859-1", "windows-1252"])
        sa = rnd.choice([None, "yes", "no"])
        q = rnd.choice(['"', "'"])
        text += "<?xml version=%s%s%s" % (q, version, q)
        if enc_name:
            text += " encoding=%s%s%s" % (q, enc_name, q)
        if sa:
            text += " standalone=%s%s%s" % (q, sa, q)
        text += rnd.choice(["?>", " ?>"]) + rnd.choice(["\n", "", "\r\n"])
        decl = (version, enc_name, sa)
    for _ in range(rnd.choice([0, 0, 1, 2])):
        k = rnd.random()
        if k < 0.5:
            c = rnd.choice([" made by a test ", "é", "x"])
            text += "<!--" + c + "-->" + gen_ws(rnd)
            prolog.append(("Comment", c))
        elif k < 0.75 and not any(p[0] == "DocType" for p in prolog):
            d = rnd.choice(["r", 'r SYSTEM "r.dtd"'])
            text += "<!DOCTYPE " + d + ">" + gen_ws(rnd)
            prolog.append(("DocType", d))
        elif k < 0.85:
            text += rnd.choice(["<?app x='1'?>", "<?other?>"]) + gen_ws(rnd)  # kept by no prolog item
        else:
            t, h = rnd.choice([("text/xsl", "a.xsl"), ("text/css", "s.css")])
            text += '<?xml-stylesheet type="%s" href="%s"?>' % (t, h) + gen_ws(rnd)
            prolog.append(("Sheet", (t, h)))
    if rnd.random() < 0.05:
        text += gen_deep(rnd, rnd.choice([30, 100, 200]))
    else:
        text += gen_element(rnd, rnd.choice([1, 2, 3, 5]), [rnd.choice([3, 6, 12])])
    return text + gen_ws(rnd), prolog, decl


MALFORMED = ["<a></b>", "<a><b></a></b>", "<a x=1/>", "< a/>", "abc<a/>", "<a/>tail", "<a/><![CDATA[x]]>",
             "<!--c-->x<a/>", "<a><!-- x", "<a><![CDATA[x</a>",
             "<a x='1\"/>", "<a>text</a >x</b>", "<a><b/></c>", "<a x=>", "<1a/>"]
CUT_SHORT = ["", "   ", "<a", "<a>", "<a><b>", "<a x='1'", "<?xml version='1.0'?>", "<a>text",
             "<a></a><b/>", "<!DOCTYPE", "\ufeff<a/>"]


# ---------------------------------------------------------------------------------------------------------------
# Edits: applied to the model and sent to the script. An element is named by the path of child indexes from the
# root ("" is the root). Names and values cross as hex.

OP_NAMES = ["a", "b", "B", "item", "new", "p:q", "x-y", "ö"]
OP_VALUES = ["", "v", "a & b < c > d", 'q"uo\'te', "12", "-7", "+3", "x\ty\nz", "a\r\nb\rc", "😀 €", " spaced ",
             "True", "abc", "]]>", "<!--x-->"]


def elements(root, path=""):
    out = [(path, root)]
    for i, c in enumerate(root["children"]):
        if c["kind"] == "Classic":
            out += elements(c, (path + "." if path else "") + str(i))
    return out


def named_index(items, name):
    """The first item whose name or full name is name (letter case counts)."""
    for i, it in enumerate(items):
        nm, ns = (it[0], it[1]) if isinstance(it, list) else (it["name"], it["ns"])
        if name in (nm, full(nm, ns)):
            return i
    return -1


def int_of(v, default):
    """An integer read of a value: the whole decimal number it is (a sign allowed), else the default."""
    body = v[1:] if v[:1] in "+-" else v
    if not body or not all("0" <= c <= "9" for c in body):
        return default
    n = int(v)
    return n if -(2 ** 63) <= n < 2 ** 63 else default


def split_op_name(name):
    """A name given to a routine: split at its first colon, as a name read from a text is."""
    return split_name(name)


def gen_ops(rnd, root, n):
    """[(op line, answer or None)]: applies each op to the model. Indexes are in range; an attribute is added
    only under a name the element does not have yet (two of one name make no XML)."""
    ops = []
    for _ in range(n):
        path, e = rnd.choice(elements(root))
        p = path or "-"
        kids = e["children"]
        props = e["props"]
        r = rnd.randrange(24)
        name, value = rnd.choice(OP_NAMES), rnd.choice(OP_VALUES)
        nm, ns = split_op_name(name)
        pname = rnd.choice(["k", "K", "p:k", "id", "z", "n", "ins"])
        has_prop = any(full(q[0], q[1]) == full(*split_op_name(pname)) for q in props)
        if r == 0:
            kids.append(node("Classic", nm, ns))
            ops.append(("A10 %s %s" % (p, hx(name)), None))
        elif r == 1:
            kids.append(node("Classic", nm, ns, value))
            ops.append(("A11 %s %s %s" % (p, hx(name), hx(value)), None))
        elif r == 2:
            k = rnd.choice([0, -5, 123456789012, -(2 ** 63)])
            kids.append(node("Classic", nm, ns, str(k)))
            ops.append(("A12 %s %s %d" % (p, hx(name), k), None))
        elif r == 3:
            b = rnd.choice([True, False])
            kids.append(node("Classic", nm, ns, "True" if b else "False"))
            ops.append(("A13 %s %s %d" % (p, hx(name), b), None))
        elif r == 4:
            kids.insert(0, node("Classic", nm, ns))
            ops.append(("AF2 %s %s" % (p, hx(name)), None))
        elif r == 5:
            i = rnd.randint(0, len(kids))
            kids.insert(i, node("Classic", nm, ns))
            ops.append(("I5 %s %s %d" % (p, hx(name), i), None))
        elif r == 6 and kids:
            i = rnd.randrange(len(kids))
            del kids[i]
            ops.append(("D3 %s %d" % (p, i), None))
        elif r == 7:
            i = named_index(kids, name)
            if i >= 0:
                del kids[i]
            ops.append(("D4 %s %s" % (p, hx(name)), None))
        elif r == 8 and kids:
            a, b = rnd.randrange(len(kids)), rnd.randrange(len(kids))
            kids.insert(b, kids.pop(a))
            ops.append(("MV %s %d %d" % (p, a, b), None))
        elif r == 9:
            v = rnd.choice(["", "note", "é😀", "a - b", "a--b", "x-"])
            kids.append(node("Comment", nm, ns, v))
            ops.append(("AC %s %s %s" % (p, hx(name), hx(v)), None))
        elif r == 10:
            v = rnd.choice(["", "raw <x> & y", "a]]>b", "]]", "]]>]]>"])
            kids.append(node("CData", nm, ns, v))
            ops.append(("AD %s %s %s" % (p, hx(name), hx(v)), None))
        elif r == 11 and not is_ws(value):
            kids.append(node("Text", nm, ns, value))
            ops.append(("AT %s %s %s" % (p, hx(name), hx(value)), None))
        elif r == 12 and not has_prop:
            props.append(list(split_op_name(pname)) + [value])
            ops.append(("PA %s %s %s" % (p, hx(pname), hx(value)), None))
        elif r == 13 and not has_prop:
            k = rnd.choice([0, 42, -1, 2 ** 40])
            props.append(list(split_op_name(pname)) + [str(k)])
            ops.append(("P3 %s %s %d" % (p, hx(pname), k), None))
        elif r == 14 and not has_prop:
            i = rnd.randint(0, len(props))
            props.insert(i, list(split_op_name(pname)) + [value])
            ops.append(("PI %s %d %s %s" % (p, i, hx(pname), hx(value)), None))
        elif r == 15 and props:
            i = rnd.randrange(len(props))
            del props[i]
            ops.append(("PD %s %d" % (p, i), None))
        elif r == 16:
            q = rnd.choice(["k", "K", "id", "ID", "n", "p:id", "none"])
            i = named_index(props, q)
            if i >= 0:
                del props[i]
            ops.append(("P2 %s %s" % (p, hx(q)), None))
        elif r == 22 and kids:
            i = rnd.randrange(len(kids))
            del kids[i]
            ops.append(("RM %s %d" % (p, i), str(i)))
        elif r == 23 and len(elements(root)) > 1:
            # An element moved below another one that is not inside it.
            src_path, moved = rnd.choice(elements(root)[1:])
            if (path + ".").startswith(src_path + "."):
                continue
            parent = root
            for step in src_path.split(".")[:-1]:
                parent = parent["children"][int(step)]
            ops.append(("AX %s %s" % (p, src_path), None))
            del parent["children"][next(j for j, c in enumerate(parent["children"]) if c is moved)]
            kids.append(moved)
        elif r == 17:
            e["value"] = value
            ops.append(("SV %s %s" % (p, hx(value)), None))
        elif r == 18:
            e["name"] = rnd.choice(["a", "B", "ö", "new"])
            ops.append(("SN %s %s" % (p, hx(e["name"])), None))
        elif r == 19:
            k = rnd.choice([7, -12, 0])
            e["value"] = str(k)
            ops.append(("SI %s %d" % (p, k), None))
        else:
            # Queries
            q = rnd.randrange(7)
            qn = rnd.choice(OP_NAMES + ["none", "A", "ITEM", "id", "k", "ns:a", "p:item", "item"])
            d = rnd.choice(["dflt", ""])
            if q == 0:
                i = named_index(kids, qn)
                ops.append(("QV %s %s %s" % (p, hx(qn), hx(d)), hx(kids[i]["value"] if i >= 0 else d)))
            elif q == 1:
                i = named_index(kids, qn)
                ops.append(("QI %s %s 99" % (p, hx(qn)), str(int_of(kids[i]["value"], 99) if i >= 0 else 99)))
            elif q == 2:
                ops.append(("QX %s %s" % (p, hx(qn)), str(named_index(kids, qn))))
            elif q == 3:
                i = named_index(props, qn)
                ops.append(("QP %s %s %s" % (p, hx(qn), hx(d)), hx(props[i][2] if i >= 0 else d)))
            elif q == 4:
                i = named_index(props, qn)
                ops.append(("QQ %s %s 99" % (p, hx(qn)), str(int_of(props[i][2], 99) if i >= 0 else 99)))
            elif q == 5:
                ops.append(("QN %s %s" % (p, hx(qn)), str(sum(1 for c in kids if c["name"] == qn))))
            else:
                ops.append(("QB %s %s" % (p, hx(qn)), None))  # BoolValue: only that it answers
    return ops


# ---------------------------------------------------------------------------------------------------------------
# The start-up script

SCRIPT = r"""program xmloracle;
uses SimpleXML;
function HexToStr(h: string): string;
var i: Integer;
begin
  Result := '';
  if h = '-' then Exit;
  i := 1;
  while i < Length(h) do
  begin
    Result := Result + Chr(StrToInt('$' + Copy(h, i, 4)));
    i := i + 4;
  end;
end;
function H(s: string): string;
var i: Integer;
begin
  Result := '';
  for i := 1 to Length(s) do
    Result := Result + IntToHex(Ord(s[i]), 4);
  if Result = '' then Result := '-';
end;
function Kind(E: TJclSimpleXMLElem): string;
begin
  Result := E.ClassName;
  if Copy(Result, 1, 17) = 'TJclSimpleXMLElem' then Result := Copy(Result, 18, 40);
end;
function Dump(E: TJclSimpleXMLElem): string;
var i: Integer; P: TJclSimpleXMLProp;
begin
  Result := '(' + Kind(E) + ' ' + H(E.Name) + ' ' + H(E.NameSpace) + ' ' + H(E.Value);
  for i := 0 to E.Properties.Count - 1 do
  begin
    P := E.Properties[i];
    Result := Result + ' @' + H(P.Name) + ',' + H(P.NameSpace) + ',' + H(P.Value);
  end;
  for i := 0 to E.Items.Count - 1 do
    Result := Result + ' ' + Dump(E.Items[i]);
  Result := Result + ')';
end;
function PrologDump(X: TJclSimpleXML): string;
var i: Integer;
begin
  Result := IntToStr(X.Prolog.Count);
  for i := 0 to X.Prolog.Count - 1 do
    Result := Result + ' ' + Kind(X.Prolog[i]) + ':' + H(X.Prolog[i].Value);
end;
function Word1(var s: string): string;
var n: Integer;
begin
  n := Pos(' ', s);
  if n = 0 then begin Result := s; s := ''; end
  else begin Result := Copy(s, 1, n - 1); s := Copy(s, n + 1, Length(s)); end;
end;
function Find(X: TJclSimpleXML; path: string): TJclSimpleXMLElem;
var n: Integer;
begin
  Result := X.Root;
  if path = '-' then Exit;
  path := path + '.';
  while path <> '' do
  begin
    n := Pos('.', path);
    Result := Result.Items[StrToInt(Copy(path, 1, n - 1))];
    path := Copy(path, n + 1, Length(path));
  end;
end;
function Op(X: TJclSimpleXML; line: string): string;
var c, p, a, b: string; E: TJclSimpleXMLElem;
begin
  Result := '';
  c := Word1(line);
  p := Word1(line);
  E := Find(X, p);
  a := Word1(line);
  b := Word1(line);
  if c = 'A10' then E.Items.Add10(HexToStr(a))
  else if c = 'A11' then E.Items.Add11(HexToStr(a), HexToStr(b))
  else if c = 'A12' then E.Items.Add12(HexToStr(a), StrToInt64(b))
  else if c = 'A13' then E.Items.Add13(HexToStr(a), b = '1')
  else if c = 'AF2' then E.Items.AddFirst2(HexToStr(a))
  else if c = 'I5' then E.Items.Insert5(HexToStr(a), StrToInt(b))
  else if c = 'D3' then E.Items.Delete3(StrToInt(a))
  else if c = 'D4' then E.Items.Delete4(HexToStr(a))
  else if c = 'MV' then E.Items.Move(StrToInt(a), StrToInt(b))
  else if c = 'AC' then E.Items.AddComment(HexToStr(a), HexToStr(b))
  else if c = 'AD' then E.Items.AddCData(HexToStr(a), HexToStr(b))
  else if c = 'AT' then E.Items.AddText(HexToStr(a), HexToStr(b))
  else if c = 'PA' then E.Properties.Add(HexToStr(a), HexToStr(b))
  else if c = 'P3' then E.Properties.Add3(HexToStr(a), StrToInt64(b))
  else if c = 'PI' then E.Properties.Insert(StrToInt(a), HexToStr(b), HexToStr(Word1(line)))
  else if c = 'PD' then E.Properties.Delete(StrToInt(a))
  else if c = 'P2' then E.Properties.Delete2(HexToStr(a))
  else if c = 'SV' then E.Value := HexToStr(a)
  else if c = 'SN' then E.Name := HexToStr(a)
  else if c = 'SI' then E.IntValue := StrToInt64(a)
  else if c = 'RM' then Result := IntToStr(E.Items.Remove(E.Items[StrToInt(a)]))
  else if c = 'AX' then E.Items.Add15(Find(X, a))
  else if c = 'QV' then Result := H(E.Items.Value(HexToStr(a), HexToStr(b)))
  else if c = 'QI' then Result := IntToStr(E.Items.IntValue(HexToStr(a), StrToInt64(b)))
  else if c = 'QN' then Result := IntToStr(E.Items.NamedElems[HexToStr(a)].Count)
  else if c = 'QX' then Result := IntToStr(E.Items.IndexOf4(HexToStr(a)))
  else if c = 'QP' then Result := H(E.Properties.Value(HexToStr(a), HexToStr(b)))
  else if c = 'QQ' then Result := IntToStr(E.Properties.IntValue(HexToStr(a), StrToInt64(b)))
  else if c = 'QB' then begin if E.Properties.BoolValue(HexToStr(a), False) then Result := 'T' else Result := 'F'; end
  else Result := 'unknown op ' + c;
end;
// One document: loaded, walked, saved, loaded again from what was saved and walked again.
function Whole(X: TJclSimpleXML): string;
var s, d: string;
begin
  Result := PrologDump(X) + #9 + Dump(X.Root);
  s := X.SaveToString;
  X.LoadFromString(s);
  d := Dump(X.Root);
  Result := Result + #9 + H(s) + #9 + d + #9 + PrologDump(X) + #9 + H(X.Prolog.Version) + #9
    + BoolToStr(X.Prolog.StandAlone, True);
end;
function StartupRun: Boolean;
var all, line, kind, a, doc, ops, o, r: string; n: Integer; X: TJclSimpleXML; outp: TStringList;
begin
  all := FileToString(Harlix_DataDir + '/cases.txt');
  outp := TStringList.Create;
  X := TJclSimpleXML.Create;
  while all <> '' do
  begin
    n := Pos(#10, all);
    line := Copy(all, 1, n - 1);
    all := Copy(all, n + 1, Length(all));
    kind := Word1(line);
    a := '';
    X.IndentString := '  ';
    try
      if kind = 'S' then
      begin
        X.LoadFromString(HexToStr(line));
        a := 'ok' + #9 + Whole(X);
      end
      else if kind = 'F' then
      begin
        doc := Word1(line);
        X.LoadFromFile(HexToStr(doc), seAuto, 0);
        a := 'ok' + #9 + PrologDump(X) + #9 + Dump(X.Root);
        doc := Word1(line);
        X.SaveToFile(HexToStr(doc), TJclStringEncoding(StrToInt(line)), 0);
      end
      else if kind = 'T' then
      begin
        doc := HexToStr(line);
        r := SimpleXMLEncode(doc);
        o := XMLDecode(doc);
        a := 'ok' + #9 + H(r) + #9 + H(XMLDecode(r)) + #9 + H(XMLEncode(doc)) + #9 + H(EntityEncode(doc)) + #9
          + H(EntityDecode(EntityEncode(doc))) + #9 + H(o);
      end
      else if kind = 'O' then
      begin
        X.IndentString := HexToStr(Word1(line));
        X.LoadFromString(HexToStr(Word1(line)));
        r := '';
        while line <> '' do
        begin
          n := Pos('|', line);
          o := Copy(line, 1, n - 1);
          line := Copy(line, n + 1, Length(line));
          r := r + Op(X, o) + ',';
        end;
        a := 'ok' + #9 + r + #9 + Whole(X);
      end;
    except
      a := 'E' + #9 + H(ExceptionParam);
      X.Free;
      X := TJclSimpleXML.Create;
    end;
    outp.Add(a);
  end;
  X.Free;
  outp.SaveToFile(Harlix_DataDir + '/answers.txt');
  outp.Free;
  Result := True;
end;
begin
end.
"""


# ---------------------------------------------------------------------------------------------------------------
# Checks

def check_whole(what, fields, prolog, decl, root, indent=INDENT):
    """fields: prolog dump, tree dump, saved text, tree dump after reloading, prolog dump after, version,
    standalone. Returns the differences."""
    diffs = []
    want_prolog = prolog_dump(prolog, decl is not None)
    if fields[0] != want_prolog:
        diffs.append("%s\n  prolog: model %s\n        program %s" % (what, want_prolog, fields[0]))
    want = dump(root)
    if fields[1] != want:
        diffs.append("%s\n  tree: model   %s\n        program %s" % (what, undump(want), undump(fields[1])))
        return diffs
    saved = unhex(fields[2])
    version = decl[0] if decl else "1.0"
    standalone = bool(decl and decl[2] == "yes")
    # The declaration keeps an encoding name that says UTF-8 in any letter case; else it names UTF-8.
    enc_name = decl[1] if decl and decl[1] and decl[1].upper() == "UTF-8" else "UTF-8"
    want_saved = declaration(version, enc_name, standalone) + save_doc(prolog, root, indent)
    if saved != want_saved:
        diffs.append("%s\n  saved: model   %r\n         program %r" % (what, want_saved, saved))
    try:
        back = model_load(saved, indent)
    except ModelError as e:
        diffs.append("%s\n  saved text is not well-formed (%s): %r" % (what, e, saved))
        return diffs
    if fields[3] != dump(back):
        diffs.append("%s\n  reloaded: model   %s\n            program %s" % (what, undump(dump(back)),
                                                                            undump(fields[3])))
    kept = comparable(root)
    if kept is not None and dump(back) != dump(kept):
        diffs.append("%s\n  not kept by saving and reading again: before %s\n  after %s" % (
            what, undump(dump(kept)), undump(dump(back))))
    want_prolog_after = prolog_dump(prolog, True)
    if fields[4] != want_prolog_after:
        diffs.append("%s\n  prolog after saving: model %s, program %s" % (what, want_prolog_after, fields[4]))
    if fields[5] != hx(version) or fields[6] != str(standalone):
        diffs.append("%s\n  version/standalone: model %s %s, program %s %s" % (what, version, standalone,
                                                                                fields[5], fields[6]))
    return diffs


def declaration(version, enc_name, standalone):
    return '<?xml version="%s" encoding="%s"%s?>' % (version, enc_name, ' standalone="yes"' if standalone
                                                     else "") + CRLF


def comparable(n):
    """What saving and reading again keeps of a tree, or None where the writer's form cannot keep it: a text
    child first among children, or right after the value, or beside another text, is read as one text with
    them and the writer's layout; a text beside children that is white space alone, or begins or ends with a
    line break, meets the writer's own layout; a CDATA section holding "]]>" is written as several. Names of
    texts, comments and CDATA sections are not written, a comment's "--" is written "- -", and an empty text
    is not written at all."""
    m = dict(n, props=[list(p) for p in n["props"]], children=[])
    if m["kind"] == "Comment":
        m["value"] = comment_text(m["value"])
    if m["kind"] == "CData" and "]]>" in m["value"]:
        return None
    if m["kind"] != "Classic":
        m["name"] = m["ns"] = ""
        return m
    texts = ([m["value"]] if n["children"] and m["value"] else []) + [
        c["value"] for c in n["children"] if c["kind"] == "Text" and c["value"]]
    if any(is_ws(t) or t[0] == "\n" or t[-1] == "\n" for t in texts):
        return None
    for c in n["children"]:
        c = comparable(c)
        if c is None:
            return None
        if c["kind"] == "Text":
            if c["value"] == "":
                continue
            if not m["children"] or m["children"][-1]["kind"] == "Text":
                return None
        m["children"].append(c)
    return m


def prolog_dump(prolog, with_header):
    items = ["Header:-"] if with_header else []
    for kind, value in prolog:
        if kind == "Comment":
            items.append("Comment:" + hx(value))
        elif kind == "DocType":
            items.append("DocType:" + hx(value))
        else:
            items.append("Sheet:-")
    return " ".join([str(len(items))] + items)


def make_cases(seed, count, tmp):
    rnd = random.Random(seed)
    cases = []  # (line, check(answer) -> [differences])
    for i in range(count):
        text, prolog, decl = gen_document(rnd)
        what = "seed %d case %d %r" % (seed, i, text)
        try:
            root = model_load(text)
        except ModelError as e:
            raise SystemExit("generator made a malformed document (%s): %r" % (e, text))
        kind = rnd.random()
        if kind < 0.55:
            if rnd.random() < 0.1:
                text = "\ufeff" + text  # a byte-order mark the text kept from its file
            cases.append(("S " + hx(text), lambda a, w=what, p=prolog, d=decl, r=root: check_s(a, w, p, d, r)))
        elif kind < 0.8:
            # The reader takes the document's indentation for the writer's layout it leaves out.
            indent = rnd.choice([INDENT, INDENT, "\t", "    ", " "])
            root = model_load(text, indent)
            ops = gen_ops(rnd, root, rnd.choice([1, 3, 6, 10]))
            line = "O %s %s %s" % (hx(indent), hx(text), "".join(o + "|" for o, _ in ops))
            w2 = what + " indent %r ops " % indent + "; ".join(describe_op(o) for o, _ in ops)
            cases.append((line, lambda a, w=w2, p=prolog, d=decl, r=root, o=ops, i=indent:
                          check_o(a, w, p, d, r, o, i)))
        else:
            cases.append(file_case(rnd, i, text, prolog, decl, root, what, tmp))
        if i % 9 == 8:
            bad = rnd.choice(MALFORMED)
            cases.append(("S " + hx(bad), lambda a, b=bad: [] if a.startswith("E\t") else
                          ["seed %d: malformed %r loaded without an error: %s" % (seed, b, a[:200])]))
            cut = rnd.choice(CUT_SHORT)
            cases.append(("S " + hx(cut), lambda a: []))
        if i % 5 == 4:
            cases += text_case(rnd, seed, i)
        if i % 3 == 1:
            cases.append(mutated_case(rnd, seed, i, text))
    return cases


TEXT_POOL = list("abc xyz019.,;") + ["<", ">", "&", '"', "'", "é", "€", "中", "😀", "\t", "\n", "\u00a0", "]]>"]
REF_POOL = [("&amp;", "&"), ("&lt;", "<"), ("&gt;", ">"), ("&quot;", '"'), ("&apos;", "'"), ("&#65;", "A"),
            ("&#x41;", "A"), ("&#X41;", "A"), ("&#233;", "é"), ("&#x20AC;", "€"), ("&#;", "&#;"),
            ("&#x;", "&#x;"), ("&#xZZ;", "&#xZZ;"), ("&foo;", "&foo;"), ("&", "&"),
            ("&#12a;", "&#12a;"), ("&#-5;", "&#-5;")]


def text_case(rnd, seed, i):
    """The text routines: what the encoders write reads back, as text content, as what was encoded; the
    decoder turns the five entities and character references into characters and keeps anything else."""
    plain = "".join(rnd.choice(TEXT_POOL) for _ in range(rnd.choice([0, 1, 3, 8])))
    refs = [rnd.choice(REF_POOL) if rnd.random() < 0.5 else (c, c)
            for c in (rnd.choice(TEXT_POOL[:13]) for _ in range(rnd.choice([1, 3, 6])))]
    coded = "".join(r for r, _ in refs)
    decoded = "".join(d for _, d in refs)
    what = "seed %d text %d %r / %r" % (seed, i, plain, coded)

    def read_as_text(enc):
        try:
            return model_load("<a>%s</a>" % enc)["value"]
        except ModelError as e:
            return "not XML: %s" % e

    def check(a):
        f = a.split("\t")
        if f[0] != "ok" or len(f) != 7:
            return ["%s\n  error: %s" % (what, a[:200])]
        enc, back, xenc, ent, entback, dec = (unhex(x) for x in f[1:])
        diffs = []
        for name, got in (("SimpleXMLEncode", enc), ("XMLEncode", xenc), ("EntityEncode", ent)):
            if read_as_text(got) != plain:
                diffs.append("%s\n  %s %r reads back as %r" % (what, name, got, read_as_text(got)))
        if back != plain:
            diffs.append("%s\n  XMLDecode(SimpleXMLEncode): %r" % (what, back))
        if entback != plain:
            diffs.append("%s\n  EntityDecode(EntityEncode): %r" % (what, entback))
        return diffs
    return [("T " + hx(plain), check),
            ("T " + hx(coded), lambda a: [] if len(a.split("\t")) == 7 and unhex(a.split("\t")[6]) == decoded
             else ["seed %d text %d XMLDecode(%r): model %r, program %r" % (
                 seed, i, coded, decoded, unhex(a.split("\t")[-1]))])]


MUTATIONS = ["<", ">", "&", "/", "=", '"', "'", ":", "!", "?", "[", "]", "-", ";", "#", " ", "\x00", "\x01", "\ufffe",
             "&#0;", "&#xD800;", "&#x110000;", "<!--", "]]>", "<![CDATA[", "</", "/>", "\ud800", "é", "xmlns:"]


def mutated_case(rnd, seed, i, text):
    """A document with a few characters deleted, doubled or put in. The program must answer; where expat still
    reads the text as XML, the program must read the model's tree from it and save XML that reads back the same.
    What expat refuses the program may refuse or read as it can (the library it stands in for reads leniently),
    but it must not end the script."""
    t = text
    for _ in range(rnd.choice([1, 2, 3])):
        at = rnd.randrange(len(t) + 1)
        k = rnd.random()
        if k < 0.4 and t:
            t = t[:at] + t[at + 1:]
        elif k < 0.6 and t:
            t = t[:at] + t[at:at + 3] + t[at:]
        else:
            t = t[:at] + rnd.choice(MUTATIONS) + t[at:]
    what = "seed %d case %d mutated %r" % (seed, i, t)
    try:
        root = model_load(t)
    except (ModelError, UnicodeEncodeError, IndexError):
        root = None
    if re.search(r":[\s=/>]", t):
        root = None  # a name that ends in a colon is XML, but no name of a namespace the writer could write
    if re.search(r"&(?!(amp|lt|gt|quot|apos);|#)", t):
        root = None  # an entity only an outside DTD could declare: see skipped() in model_load

    def check(a):
        f = a.split("\t")
        if root is None:
            return [] if f[0] in ("ok", "E") else ["%s\n  answer: %r" % (what, a[:300])]
        if f[0] != "ok" or len(f) < 8:
            return ["%s\n  expat reads it, the program does not: %s" % (what, unhex(f[1]) if len(f) > 1 else a)]
        if f[2] != dump(root):
            return ["%s\n  tree: model   %s\n        program %s" % (what, undump(dump(root)), undump(f[2]))]
        saved = unhex(f[3])
        try:
            back = model_load(saved)
        except ModelError as e:
            return ["%s\n  saved text is not XML (%s): %r" % (what, e, saved)]
        if f[4] != dump(back):
            return ["%s\n  reloaded: model   %s\n            program %s" % (what, undump(dump(back)),
                                                                        undump(f[4]))]
        return []
    return ("S " + t.encode("utf-16-be", "surrogatepass").hex().upper(), check)


def describe_op(o):
    parts = o.split(" ")
    return " ".join([parts[0], parts[1]] + [repr(unhex(x)) if len(x) % 4 == 0 and x != "-" and not
                                              x.lstrip("-").isdigit() else x for x in parts[2:]])


def check_s(a, what, prolog, decl, root):
    f = a.split("\t")
    if f[0] != "ok":
        return ["%s\n  error: %s" % (what, unhex(f[1]) if len(f) > 1 else a)]
    return check_whole(what, f[1:], prolog, decl, root)


def check_o(a, what, prolog, decl, root, ops, indent):
    f = a.split("\t")
    if f[0] != "ok":
        return ["%s\n  error: %s" % (what, unhex(f[1]) if len(f) > 1 else a)]
    diffs = []
    got = f[1].split(",")[:-1]
    for (o, want), g in zip(ops, got):
        if want is not None and g != want:
            diffs.append("%s\n  %s: model %s, program %s" % (what, describe_op(o), want, g))
    return diffs + check_whole(what, f[2:], prolog, decl, root, indent)


FILE_ENCODINGS = [("UTF-8", "utf-8", False), ("UTF-8", "utf-8", True), ("UTF-16", "utf-16-le", True),
                  ("UTF-16", "utf-16-be", True), ("ISO-8859-1", "latin-1", False),
                  ("windows-1252", "cp1252", False)]


def file_case(rnd, i, text, prolog, decl, root, what, tmp):
    label, codec, bom = rnd.choice(FILE_ENCODINGS)
    # The document's own declaration gives way to one naming the file's encoding.
    body = text[text.index("?>") + 2:] if text.startswith("<?xml ") else text
    doc = '<?xml version="1.0" encoding="%s"?>' % label + body
    try:
        data = doc.encode(codec)
    except UnicodeEncodeError:
        label, codec, bom = "UTF-8", "utf-8", False
        doc = '<?xml version="1.0" encoding="UTF-8"?>' + body
        data = doc.encode(codec)
    if bom:
        data = {"utf-8": b"\xef\xbb\xbf", "utf-16-le": b"\xff\xfe", "utf-16-be": b"\xfe\xff"}[codec] + data
    src = os.path.join(tmp, "in%d.xml" % i)
    dst = os.path.join(tmp, "out%d.xml" % i)
    with open(src, "wb") as fh:
        fh.write(data)
    save_as = rnd.randrange(4)  # seAnsi, seUTF8, seUTF16, seAuto
    what = "%s as a %s file%s, saved as %s" % (what, label, " with a byte-order mark" if bom else "",
                                               ["seAnsi", "seUTF8", "seUTF16", "seAuto"][save_as])

    def check(a):
        f = a.split("\t")
        if f[0] != "ok":
            return ["%s\n  error: %s" % (what, unhex(f[1]) if len(f) > 1 else a)]
        want = dump(root)
        if f[2] != want:
            return ["%s\n  tree: model   %s\n        program %s" % (what, undump(want), undump(f[2]))]
        # 8-bit text is UTF-8 here: every file is written as UTF-8, or as UTF-16 with its mark when asked.
        text16 = save_as == 2
        want_text = declaration("1.0", "UTF-16" if text16 else "UTF-8", False) + save_doc(prolog, root)
        want_bytes = (b"\xff\xfe" + want_text.encode("utf-16-le", "surrogatepass") if text16 else
                      want_text.encode("utf-8", "surrogatepass"))
        with open(dst, "rb") as fh:
            saved = fh.read()
        if saved != want_bytes:
            return ["%s\n  saved file: model   %r\n              program %r" % (what, want_bytes, saved)]
        return []
    return ("F %s %s %d" % (hx(src), hx(dst), save_as), check)


def run(harlix, seed, count):
    tmp = tempfile.mkdtemp(prefix="xmloracle-files")
    try:
        cases = make_cases(seed, count, tmp)
        answers = script_answers(harlix, SCRIPT, [line for line, _ in cases], "xmloracle").decode(
            "utf-8").splitlines()
        if len(answers) != len(cases):
            sys.exit("the script answered %d lines for %d cases" % (len(answers), len(cases)))
        diffs = []
        for (_, check), a in zip(cases, answers):
            diffs += check(a)
        return len(cases), diffs
    finally:
        shutil.rmtree(tmp)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("harlix")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=200)
    args = ap.parse_args()
    n, diffs = run(args.harlix, args.seed, args.count)
    for d in diffs:
        print(d)
    print("%d cases, %d differences" % (n, len(diffs)))
    return 1 if diffs else 0


if __name__ == "__main__":
    sys.exit(main())

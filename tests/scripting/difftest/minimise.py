"""Shrinks a program while a predicate (it still compiles with fpc and still prints differently) holds.

Works on the text as the generator lays it out (one statement per line, nested statements indented by two
more spaces): it drops whole statements with everything nested in them, unwraps compound statements, drops
single lines (declarations, routines' lines), then simplifies expressions: removes an operand of a binary
operator, replaces a parenthesised group by its content or by a small constant. Candidates are tried a few at
a time in parallel; the first in order that still fails is kept.
"""

import concurrent.futures
import re

PARALLEL = 4
CLOSERS = ('end', 'until', 'except', 'finally', 'else')


def indent(line):
    return len(line) - len(line.lstrip(' '))


def first_word(line):
    m = re.match(r"\s*([A-Za-z_]+)", line)
    return m.group(1).lower() if m else ''


def statement_end(lines, i):
    """Index past the statement that starts at line i: deeper-indented lines and closing lines of its level."""
    lvl = indent(lines[i])
    j = i + 1
    while j < len(lines):
        s = lines[j]
        if not s.strip():
            j += 1
            continue
        if indent(s) > lvl:
            j += 1
            continue
        if indent(s) == lvl and first_word(s) in CLOSERS and not first_word(lines[i]) in CLOSERS:
            j += 1
            continue
        break
    return j


def extent(lines, i):
    """Index past what starts at line i: a statement with its nested lines, or a whole routine."""
    if first_word(lines[i]) in ('procedure', 'function'):
        lvl = indent(lines[i])
        for j in range(i + 1, len(lines)):
            if indent(lines[j]) == lvl and first_word(lines[j]) == 'begin':
                return statement_end(lines, j)
        return i + 1
    return statement_end(lines, i)


INIT = re.compile(r"^\s*(Result|v\d+|p\d+)[\w.\[\]-]* := ('[^']*'|-?[\d.]+|True|False|e[A-Z]\w*|\[[\w, ]*\]);$"
                  r"|^\s*SetLength\(")


def protected(line):
    """A routine's first assignments to its locals and Result: without them the program reads undefined
    values, and the two compilers may differ for that reason alone. Assignments to Result at the top level
    of a routine's body count too."""
    return bool(INIT.match(line)) or (indent(line) == 2 and 'Result :=' in line)


def is_declaration(line):
    return first_word(line) in ('function', 'procedure', 'var', 'type', 'const', 'program') or \
        bool(re.match(r"^\s*[\w, ]+: [\w ]+;$", line)) or bool(re.match(r"^\s*T\w+ = ", line))


def line_candidates(lines, i):
    """Cuts at line i: the whole statement or routine, the statement without its header and closers (or with
    only its first branch), the line alone."""
    out = []
    routine = first_word(lines[i]) in ('procedure', 'function')
    if not routine and first_word(lines[i]) not in CLOSERS and indent(lines[i]) > 0:
        # this statement and every later one of its block: cuts off all that follows a difference at once
        j = i
        while j < len(lines) and indent(lines[j]) == indent(lines[i]) and first_word(lines[j]) not in CLOSERS:
            j = statement_end(lines, j)
        if j - i > 1 and not any(protected(l) for l in lines[i:j]):
            out.append(lines[:i] + lines[j:])
    if first_word(lines[i]) not in CLOSERS:
        j = extent(lines, i)
        if routine or not any(protected(l) for l in lines[i:j]):
            out.append(lines[:i] + lines[j:])
        if j - i > 1 and not routine and not protected(lines[i]):
            lvl = indent(lines[i])
            first, body = [], []
            seen_closer = False
            for l in lines[i + 1:j]:
                if indent(l) == lvl and first_word(l) in CLOSERS:
                    seen_closer = True
                    continue
                body.append(l)
                if not seen_closer:
                    first.append(l)
            for part in (first, body):
                dropped = [l for l in lines[i + 1:j] if l not in part]
                if any(protected(l) for l in dropped):
                    continue
                ded = [l[2:] if l.startswith('  ') else l for l in part]
                out.append(lines[:i] + ded + lines[j:])
    if not protected(lines[i]):
        out.append(lines[:i] + lines[i + 1:])
    seen, uniq = set(), []
    for c in out:
        key = tuple(c)
        if key not in seen and len(c) < len(lines):
            seen.add(key)
            uniq.append(c)
    return uniq


TOKEN = re.compile(r"'(?:[^']|'')*'|[A-Za-z_][A-Za-z_0-9]*|\d+\.\d+|\d+|<>|<=|>=|:=|\.\.|[^\sA-Za-z_0-9]")
BINOPS = {'+', '-', '*', '/', 'div', 'mod', 'and', 'or', 'xor', 'shl', 'shr', '=', '<>', '<', '>', '<=', '>='}


def operand_spans(toks):
    """(start, end) token spans of operands: an identifier with its selectors and call arguments, a literal, or a
    parenthesised group."""
    spans = []
    i = 0
    while i < len(toks):
        t = toks[i]
        if t == '(' or re.match(r"[A-Za-z_]", t) or t[0].isdigit() or t[0] == "'":
            j = i + 1
            if t == '(':
                j = match(toks, i) + 1
            while j < len(toks) and (toks[j] in ('(', '[') or (toks[j] == '.' and j + 1 < len(toks)
                                                              and re.match(r"[A-Za-z_]", toks[j + 1]))):
                if toks[j] == '.':
                    j += 2
                else:
                    j = match(toks, j) + 1
            if t.lower() not in BINOPS and t.lower() not in ('not', 'then', 'do', 'of', 'to', 'downto', 'if',
                                                               'while', 'until', 'case', 'begin', 'end'):
                spans.append((i, j))
            i = i + 1
        else:
            i += 1
    return spans


def match(toks, i):
    opener = toks[i]
    closer = ')' if opener == '(' else ']'
    depth = 0
    for j in range(i, len(toks)):
        if toks[j] == opener:
            depth += 1
        elif toks[j] == closer:
            depth -= 1
            if depth == 0:
                return j
    return len(toks) - 1


def join(toks):
    out = ''
    for t in toks:
        if out and (re.match(r"[A-Za-z_0-9']", t[0]) and re.match(r"[A-Za-z_0-9')\]]", out[-1])):
            out += ' '
        elif out and t in BINOPS | {':=', 'then', 'do', 'of'} or (out and out[-1] in ',=<>+-*/' and t not in ')]'):
            out += ' '
        out += t
    return out


def expr_candidates(line):
    if is_declaration(line):
        return []
    lead = line[:indent(line)]
    toks = TOKEN.findall(line.strip())
    if len(toks) < 4:
        return []
    out = []
    spans = operand_spans(toks)
    for a, b in spans:
        # A op B -> A, and A op B -> B
        if b + 1 < len(toks) and toks[b].lower() in BINOPS:
            for c, d in spans:
                if c == b + 1:
                    out.append(toks[:a] + toks[a:b] + toks[d:])
                    out.append(toks[:a] + toks[c:d] + toks[d:])
                    break
        if toks[a] == '(' and b - a > 2:
            out.append(toks[:a] + toks[a + 1:b - 1] + toks[b:])
        if b - a > 1:
            for lit in ('0', '1', 'True', "''", "'a'", '0.5', 'eRed', '[]'):
                out.append(toks[:a] + [lit] + toks[b:])
    return [lead + join(t) for t in out]


def minimise(src, still_fails, log=None):
    all_lines = src.rstrip('\n').split('\n')
    # The program line and the block that only Free Pascal reads stay as they are.
    keep = 1
    for k, l in enumerate(all_lines):
        if '{$ENDIF}' in l:
            keep = k + 1
            break
    head, lines = all_lines[:keep], all_lines[keep:]
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=PARALLEL)

    def first_failing(cands):
        for k in range(0, len(cands), PARALLEL):
            batch = cands[k:k + PARALLEL]
            results = list(pool.map(lambda c: still_fails('\n'.join(head + c) + '\n'), batch))
            for c, ok in zip(batch, results):
                if ok:
                    return c
        return None

    changed = True
    while changed:
        changed = False
        i = 0
        while i < len(lines):
            found = first_failing(line_candidates(lines, i))
            if found is not None:
                lines = found
                changed = True
                if log:
                    log.write('%d lines\n' % len(lines))
            else:
                i += 1
    changed = True
    while changed:
        changed = False
        for i in range(len(lines)):
            cands = [lines[:i] + [l] + lines[i + 1:] for l in expr_candidates(lines[i])]
            cands = [c for c in cands if len(c[i]) < len(lines[i])]
            found = first_failing(cands)
            if found is not None:
                lines = found
                changed = True
                if log:
                    log.write('line %d: %s\n' % (i + 1, lines[i].strip()))
    pool.shutdown()
    return '\n'.join(head + lines) + '\n'

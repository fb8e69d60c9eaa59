"""Seeded generator of random Pascal programs that Free Pascal and the script engine must run alike.

Every program is deterministic for its seed. Values are kept small by construction: each integer, float,
char and string expression carries the interval (or length range) its value lies in, worked out from the
expression's shape, and an assignment whose interval does not fit the target's is wrapped (mod, Abs, Copy or
a division) so that nothing overflows or leaves its type's range. Routines that are called inside
expressions are pure (they write no global and print nothing), so the order in which a compiler evaluates
operands cannot show in the output.
"""

import os
import random
import re

import edgegen

# An {$IFDEF FPC} block gives Free Pascal what the engine has built in. MINFPCONSTPREC 64: by default fpc types
# a real constant that Single holds exactly (2.25, -10.0) as Single, so Integer op 2.25 computes in Single; in
# Delphi's dialect such a constant never narrows the arithmetic below Double.
# {$codepage utf8} and cwstring: literals beyond ASCII are read, and UnicodeStrings written, as UTF-8.
FPC_MODES = '{$MODE OBJFPC}{$H+}{$R+}{$Q-}{$MINFPCONSTPREC 64}{$codepage utf8}'
FPC_USES = 'uses {$IFDEF UNIX}cwstring,{$ENDIF} SysUtils, Variants, Classes, StrUtils;'
FPC_PRELUDE = """{$IFDEF FPC}""" + FPC_MODES + """
""" + FPC_USES + """
type
  TIFException = (ErNoError, erCannotImport, erInvalidType, ErInternalError, erInvalidHeader, erInvalidOpcode,
    erInvalidOpcodeParameter, erNoMainProc, erOutOfGlobalVarsRange, erOutOfProcRange, ErOutOfRange,
    erOutOfStackRange, ErTypeMismatch, erUnexpectedEof, erVersionError, ErDivideByZero, ErMathError,
    erCouldNotCallProc, erOutofRecordRange, erOutOfMemory, erException, erNullPointerException,
    erNullVariantError, erInterfaceNotSupported, erCustomError);
procedure RaiseException(e: TIFException; const p: string);
begin
  raise Exception.Create(p);
end;
{$ENDIF}"""

LIM = 1000000          # no integer expression may exceed this in magnitude
FLIM = 1000000.0

# Integer types: (kind used for promotion, invariant low, invariant high).
INT_TYPES = {
    'Byte': ('u8', 0, 200),
    'ShortInt': ('i8', -100, 100),
    'Word': ('u16', 0, 1000),
    'SmallInt': ('i16', -1000, 1000),
    'Integer': ('i32', -1000, 1000),
    'Cardinal': ('u32', 0, 1000),
    'Int64': ('i64', -1000, 1000),
}
FLOAT_TYPES = ['Single', 'Double', 'Extended', 'Currency']
FLOAT_INV = 1000.0
ENUM_NAMES = ['eRed', 'eGreen', 'eBlue', 'eCyan', 'eGray']
STR_MAX = 12
PREC = {'*': 2, '/': 2, 'div': 2, 'mod': 2, 'and': 2, 'shl': 2, 'shr': 2,
        '+': 3, '-': 3, 'or': 3, 'xor': 3,
        '=': 4, '<>': 4, '<': 4, '>': 4, '<=': 4, '>=': 4, 'in': 4}


class Ty:
    """A type: kind is int, float, bool, char, str, enum, set, arr (static), dyn, rec or open (open array)."""

    def __init__(self, kind, name, **kw):
        self.kind = kind
        self.name = name
        self.__dict__.update(kw)

    def __repr__(self):
        return self.name


def int_ty(name):
    k, lo, hi = INT_TYPES[name]
    return Ty('int', name, ik=k, lo=lo, hi=hi)


class Var:
    def __init__(self, name, ty, readonly=False, ival=None, is_loop=False):
        self.name = name
        self.ty = ty
        self.readonly = readonly
        self.ival = ival          # a narrower interval for loop variables
        self.is_loop = is_loop
        self.hidden = False
        self.guard = False


class E:
    """An expression: text, precedence of its top operator (0 = primary), type and value range."""

    def __init__(self, text, ty, prec=0, lo=0, hi=0, ik='i32', maxlen=0, isint=False):
        self.text = text
        self.isint = isint        # a float expression whose value is an integer expression's
        self.ty = ty
        self.prec = prec
        self.lo = lo
        self.hi = hi
        self.ik = ik
        self.maxlen = maxlen
        self.uns = False          # Free Pascal types it unsigned (an unsigned variable, a literal >= 0)
        self.isconst = False      # a constant expression
        self.fconst = False       # a real constant (a literal, a named constant, folded from them)
        self.cur = getattr(ty, 'name', '') == 'Currency'   # Currency takes part in its value
        self.sgl = getattr(ty, 'name', '') == 'Single'     # a Single value fpc would compute with in Single

    def paren(self):
        return '(' + self.text + ')' if self.prec else self.text


def bits_bound(m):
    k = 1
    while (1 << k) <= m:
        k += 1
    return (1 << k) - 1


class Routine:
    def __init__(self, name, params, result, pure, level):
        self.name = name
        self.params = params      # list of (mode, name, ty); mode in '', 'const', 'var', 'out'
        self.result = result      # Ty or None
        self.pure = pure
        self.level = level


class Scope:
    def __init__(self, parent=None, routine=None):
        self.parent = parent
        self.vars = []
        self.routines = []
        self.routine = routine

    def all_vars(self):
        """The variables a name reaches: a nested function's Result hides the outer one."""
        s, out, names = self, [], set()
        while s:
            out.extend(v for v in s.vars if v.name not in names)
            names.update(v.name for v in s.vars)
            s = s.parent
        return out

    def all_routines(self):
        s, out = self, []
        while s:
            out.extend(s.routines)
            s = s.parent
        return out


class Gen:
    def __init__(self, seed, nested=False):
        self.nested = nested      # routines declared inside routines
        self.r = random.Random(seed)
        self.seed = seed
        self.counter = 0
        self.lines = []
        self.ind = 0
        self.label = 0
        self.in_try = 0          # run-time errors may be provoked only inside a try
        self.in_finally = 0
        self.loop_depth = 0
        self.pure = False        # generating the body of a pure routine
        self.cur_routine = None
        self.with_fields = []    # fields made visible by enclosing with statements
        self.with_indexed = 0    # enclosing with statements whose record is reached through an index
        self.budget = 0

    # ---------------------------------------------------------------- helpers
    def fresh(self, prefix):
        self.counter += 1
        return '%s%d' % (prefix, self.counter)

    def chance(self, p):
        return self.r.random() < p

    def pick(self, seq):
        return self.r.choice(seq)

    def emit(self, text):
        self.lines.append('  ' * self.ind + text)

    # ---------------------------------------------------------------- types
    def make_types(self):
        self.t_bool = Ty('bool', 'Boolean')
        self.t_char = Ty('char', 'Char')
        self.t_str = Ty('str', 'string')
        self.t_int = int_ty('Integer')
        self.t_enum = Ty('enum', 'TColor', values=ENUM_NAMES)
        self.t_set = Ty('set', 'TColors')
        self.floats = {n: Ty('float', n) for n in FLOAT_TYPES}
        self.ints = {n: int_ty(n) for n in INT_TYPES}
        scalars = list(self.ints.values()) + list(self.floats.values()) + [self.t_bool, self.t_char, self.t_str,
                                                                           self.t_enum]
        self.scalar_types = scalars
        self.type_decls = ['TColor = (%s);' % ', '.join(ENUM_NAMES), 'TColors = set of TColor;']
        self.arr_types = []
        self.dyn_types = []
        self.rec_types = []
        self.open_types = [Ty('open', 'array of Integer', elem=self.t_int),
                           Ty('open', 'array of Double', elem=self.floats['Double'])]
        # records, the later ones nesting the earlier ones and static arrays
        for ri in range(self.r.randint(1, 3)):
            name = 'TRec%d' % (ri + 1)
            fields = []
            for fi in range(self.r.randint(2, 4)):
                fname = 'f%s%d' % ('abc'[ri], fi + 1)
                choices = scalars + self.rec_types + self.arr_types
                ft = self.pick(choices) if self.chance(0.85) else self.t_int
                fields.append((fname, ft))
            t = Ty('rec', name, fields=fields)
            self.rec_types.append(t)
            self.type_decls.append('%s = record %s end;' % (
                name, ' '.join('%s: %s;' % (f, ft.name) for f, ft in fields)))
            if self.chance(0.7):
                self.static_array(self.r.randint(-3, 5), self.r.randint(2, 5), scalars)
        for _ in range(self.r.randint(1, 2)):
            self.static_array(self.r.randint(-2, 6), self.r.randint(1, 6), scalars)
        for di in range(self.r.randint(1, 2)):
            et = self.pick(scalars + self.rec_types + self.arr_types)
            dn = 'TDyn%d' % (di + 1)
            self.dyn_types.append(Ty('dyn', dn, elem=et))
            self.type_decls.append('%s = array of %s;' % (dn, et.name))

    def static_array(self, lo, n, scalars):
        et = self.pick(scalars + self.rec_types)
        an = 'TArr%d' % (len(self.arr_types) + 1)
        self.arr_types.append(Ty('arr', an, elem=et, lo=lo, hi=lo + n - 1))
        self.type_decls.append('%s = array[%d..%d] of %s;' % (an, lo, lo + n - 1, et.name))

    def any_type(self):
        x = self.r.random()
        if x < 0.55:
            return self.pick(self.scalar_types)
        if x < 0.7:
            return self.pick(self.rec_types)
        if x < 0.85:
            return self.pick(self.arr_types)
        return self.pick(self.dyn_types)

    # ---------------------------------------------------------------- variables and l-values
    def visible_vars(self):
        return self.scope.all_vars()

    def lvalues(self, ty_pred, writable, depth=0):
        """Paths (text, ty, var) reaching a value whose type satisfies ty_pred. A pure routine writes only
        its own variables, and nothing through a dynamic array, which may share its elements with a global."""
        out = []
        for v in self.visible_vars() + self.with_fields:
            if writable and (v.readonly or v.is_loop):
                continue
            if v.hidden and (v.guard or not (v.is_loop and not writable)):
                continue   # loop guards, and for counters outside their loop, hold no defined value
            if writable and self.pure and not (v in self.scope.vars or getattr(v, 'local', False)):
                continue
            self.paths(v.name, v.ty, ty_pred, out, v, 0, writable and self.pure)
        return out

    def paths(self, text, ty, pred, out, var, depth, no_dyn):
        if pred(ty):
            out.append((text, ty, var))
        if depth > 2:
            return
        if ty.kind == 'rec':
            for f, ft in ty.fields:
                self.paths(text + '.' + f, ft, pred, out, var, depth + 1, no_dyn)
        elif ty.kind in ('arr', 'open') or (ty.kind == 'dyn' and not no_dyn):
            self.paths(text + '[@]', ty.elem, pred, out, var, depth + 1, no_dyn)

    def fill_index(self, path, ty_root):
        """Replaces each [@] placeholder with an index that stays in range."""
        # Walk the path again to know each array's bounds.
        parts = []
        i = 0
        cur = ty_root
        while i < len(path):
            if path.startswith('[@]', i):
                parts.append(('idx', cur))
                cur = cur.elem
                i += 3
            elif path[i] == '.':
                j = i + 1
                while j < len(path) and (path[j].isalnum() or path[j] == '_'):
                    j += 1
                fname = path[i + 1:j]
                parts.append(('text', path[i:j]))
                cur = dict(cur.fields)[fname]
                i = j
            else:
                j = i
                while j < len(path) and path[j] not in '.[':
                    j += 1
                parts.append(('text', path[i:j]))
                i = j
        text = ''
        for kind, val in parts:
            if kind == 'text':
                text += val
            else:
                text += '[' + self.index_expr(val, text) + ']'
        return text

    def index_expr(self, aty, base):
        if aty.kind == 'arr':
            lo, hi = aty.lo, aty.hi
            n = hi - lo + 1
            x = self.r.random()
            if self.in_try and not self.pure and self.chance(0.03):
                return 'Idx(%d, 1000)' % (hi + 1)      # out of range on purpose, not a constant
            loops = [v for v in self.visible_vars() if v.is_loop and v.ival and lo <= v.ival[0] and v.ival[1] <= hi]
            if loops and x < 0.35:
                return self.pick(loops).name
            if x < 0.55 or self.budget <= 0:
                return str(self.r.randint(lo, hi))
            if x < 0.7:
                return 'Low(%s)' % base if self.chance(0.5) else 'High(%s)' % base
            e = self.int_expr(1)
            if x < 0.85 and self.idx_fn:
                return self.off(lo, '%s(%s, %d)' % (self.idx_fn, e.text, n))
            return self.off(lo, '%s mod %d' % (self.absi(e), n) if n > 1 else '0 * %s' % self.absi(e),
                            paren=True)
        # dynamic or open arrays: the length is at least one
        x = self.r.random()
        if x < 0.3 or self.budget <= 0:
            return self.pick(['0', 'High(%s)' % base, 'Low(%s)' % base])
        e = self.int_expr(1)
        if x < 0.6 and self.idx_fn:
            return '%s(%s, Length(%s))' % (self.idx_fn, e.text, base)
        return '%s mod Length(%s)' % (self.absi(e), base)

    def off(self, lo, text, paren=False):
        if lo == 0:
            return text
        t = '(%s)' % text if paren else text
        return '%d + %s' % (lo, t) if lo > 0 else '%s - %d' % (t, -lo)

    def pick_lvalue(self, pred, writable=True):
        cands = self.lvalues(pred, writable)
        if not cands:
            return None
        path, ty, var = self.pick(cands)
        return self.fill_index(path, var.ty), ty

    # ---------------------------------------------------------------- expressions
    def expr_of(self, ty, depth=2):
        k = ty.kind
        if k == 'int':
            return self.int_expr(depth)
        if k == 'float':
            return self.float_expr(depth)
        if k == 'bool':
            return self.bool_expr(depth)
        if k == 'char':
            return self.char_expr(depth)
        if k == 'str':
            return self.str_expr(depth)
        if k == 'enum':
            return self.enum_expr(depth)
        if k == 'set':
            return self.set_expr(depth)
        # structured values: a variable or an element of the same type, or a function result
        self.budget -= 1
        lv = self.pick_lvalue(lambda t: t is ty, writable=False)
        calls = [r for r in self.callable_funcs() if r.result is ty] if self.budget > 0 else []
        if calls and (lv is None or self.chance(0.3)):
            return self.call_expr(self.pick(calls))
        if lv is None:
            return None
        return E(lv[0], ty)

    def read_leaf(self, pred):
        lv = self.pick_lvalue(pred, writable=False)
        return lv

    def callable_funcs(self):
        return [r for r in self.scope.all_routines()
                if r.result is not None and r.pure and r is not self.cur_routine]

    def call_args(self, rt):
        if getattr(rt, 'rec_name', None):
            # the depth stays small: each call may make two more
            return [str(self.r.randint(0, 6)), self.fit(self.int_expr(1), self.t_int).text]
        args = []
        for mode, pname, pty in rt.params:
            if mode in ('var', 'out'):
                lv = self.pick_lvalue(lambda t: t is pty or (pty.kind == 'open' and t.kind in ('arr', 'dyn')
                                                             and t.elem is pty.elem), writable=True)
                if lv is None:
                    return None
                args.append(lv[0])
            elif pty.kind == 'open':
                lv = self.pick_lvalue(lambda t: t.kind in ('arr', 'dyn') and t.elem is pty.elem, writable=False)
                if lv is None or self.chance(0.3):
                    n = self.r.randint(0, 3)
                    items = [self.fit(self.expr_of(pty.elem, 1), pty.elem).text for _ in range(n)]
                    args.append('[' + ', '.join(items) + ']')
                else:
                    args.append(lv[0])
            else:
                e = self.expr_of(pty, 1)
                if e is None:
                    return None
                args.append(self.fit(e, pty).text)
        return args

    def call_expr(self, rt, args=None):
        if args is None:
            args = self.call_args(rt)
        if args is None:
            return None
        text = rt.name + ('(' + ', '.join(args) + ')' if args else '')
        ty = rt.result
        if ty.kind == 'int':
            r = E(text, ty, 0, ty.lo, ty.hi, ty.ik)
            r.uns = ty.ik in ('u8', 'u16', 'u32')
            return r
        if ty.kind == 'float':
            return E(text, ty, 0, -FLOAT_INV, FLOAT_INV)
        if ty.kind == 'str':
            return E(text, ty, maxlen=STR_MAX)
        if ty.kind == 'char':
            return E(text, ty, 0, 32, 126)
        if ty.kind == 'enum':
            return E(text, ty, 0, 0, len(ENUM_NAMES) - 1)
        return E(text, ty)

    def func_leaf(self, kind):
        fs = [r for r in self.callable_funcs() if r.result.kind == kind]
        if not fs:
            return None
        return self.call_expr(self.pick(fs))

    # integers
    def int_leaf(self):
        x = self.r.random()
        if x < 0.25:
            v = self.r.randint(-20, 60)
            e = E('(%d)' % v if v < 0 else str(v), self.t_int, 0, v, v, 'i32')
            e.uns, e.isconst = v >= 0, True
            return e
        if x < 0.65:
            lv = self.read_leaf(lambda t: t.kind == 'int')
            if lv:
                text, ty = lv
                var = None
                for v in self.visible_vars():
                    if v.name == text and v.ival:
                        var = v
                if var:
                    return E(text, ty, 0, var.ival[0], var.ival[1], 'i32')
                e = E(text, ty, 0, ty.lo, ty.hi, ty.ik)
                e.uns = ty.ik in ('u8', 'u16', 'u32')
                return e
        if x < 0.75 and self.budget > 0:
            f = self.func_leaf('int')
            if f:
                return f
        if x < 0.8:
            e = self.enum_expr(0)
            r = E('Ord(%s)' % e.text, self.t_int, 0, 0, len(ENUM_NAMES) - 1)
            r.uns = True
            r.isconst = e.text in ENUM_NAMES
            return r
        if x < 0.84:
            e = self.char_expr(0)
            r = E('Ord(%s)' % e.text, self.t_int, 0, e.lo, e.hi)
            r.uns = True
            r.isconst = e.text.startswith("'")
            return r
        if x < 0.86:
            e = self.str_expr(0)
            return E('Length(%s)' % e.text, self.t_int, 0, 0, e.maxlen)
        if x < 0.88:
            if self.chance(0.5) and self.consts:
                name, ty, val = self.pick(self.consts)
                if ty is self.t_int:
                    r = E(name, ty, 0, val, val)
                    r.isconst, r.uns = True, val >= 0
                    return r
            a, b = self.no_char(self.str_expr(0)), self.no_char(self.str_expr(1))
            return E('Pos(%s, %s)' % (a.text, b.text), self.t_int, 0, 0, b.maxlen)
        if x < 0.92 and self.budget > 0:
            e = self.float_expr(1)
            fn = self.pick(['Trunc', 'Round'])
            if e.fconst or (e.isint and e.isconst):
                # fpc folds it into an untyped constant, which takes the other operand's type (not of it
                # beside a Cardinal is a Cardinal); the engine keeps Int64
                r = E('%s(%s)' % (fn, e.text), self.t_int, 0, int(e.lo) - 1, int(e.hi) + 1, 'i32')
                r.isconst, r.uns = True, e.lo >= 1
                return r
            return E('%s(%s)' % (fn, e.text), self.ints['Int64'], 0, int(e.lo) - 1, int(e.hi) + 1, 'i64')
        lv = self.read_leaf(lambda t: t.kind in ('arr', 'dyn', 'open'))
        if lv:
            text, ty = lv
            if ty.kind == 'arr':
                r = E('%s(%s)' % (self.pick(['Low', 'High']), text), self.t_int, 0, ty.lo, ty.hi)
                r.isconst = True
                r.uns = ty.lo >= 0
                return r
            return E('%s(%s)' % (self.pick(['Length', 'High']), text), self.t_int, 0, -1, 1000)
        return E('7', self.t_int, 0, 7, 7)

    def int_expr(self, depth):
        self.budget -= 1
        if depth <= 0 or self.budget <= 0 or self.chance(0.25):
            return self.int_leaf()
        x = self.r.random()
        if x < 0.08:
            a = self.int_expr(depth - 1)
            a = self.signed(a)
            # The negative of a Byte or Word is an Integer to both compilers (not -b is no Byte)
            ik = 'i32' if a.ik in ('u8', 'u16') else a.ik
            r = E('-' + a.paren(), self.t_int, PREC['-'], -a.hi, -a.lo, ik)
            r.isconst = a.isconst
            return r
        if x < 0.13:
            a = self.signed(self.int_expr(depth - 1))
            if a.uns and a.ik not in ('u8', 'u16'):
                # Ord of a Char is a Byte to Free Pascal and a Word here: not would show the width
                a = self.as_integer(a)
            if a.ik in ('u8', 'u16'):
                # not of a Byte or Word stays in its type
                m = 255 if a.ik == 'u8' else 65535
                r = E('not ' + a.paren(), self.t_int, 1, m - a.hi, m - a.lo, 'i32')
                r.uns = True    # still a Byte or Word to fpc: shifted as a Cardinal
            else:
                r = E('not ' + a.paren(), self.t_int, 1, -a.hi - 1, -a.lo - 1, a.ik)
            r.isconst = a.isconst
            return r
        if x < 0.18:
            a = self.signed(self.int_expr(depth - 1))
            fn = self.pick(['Abs', 'Sqr', 'Succ', 'Pred'])
            if fn == 'Sqr':
                a = self.shrink(a, 1000)
                m = max(abs(a.lo), abs(a.hi))
                r = E('Sqr(%s)' % a.text, self.t_int, 0, 0, m * m, 'i64' if a.ik == 'i64' else 'i32')
                r.isconst = a.isconst
                return r
            if fn == 'Abs':
                a = self.signed(a)
                r = E(self.absi(a), self.t_int, 0, 0, max(abs(a.lo), abs(a.hi)), 'i64' if a.ik == 'i64' else 'i32')
                r.isconst = a.isconst
                return r
            a = self.signed(a)
            if (a.prec == 0 and getattr(a.ty, 'name', '') not in ('Integer', 'Int64')) or a.uns:
                # Succ and Pred of a narrow variable stay in its type: a range error to fpc at its ends; of Ord
                # of a Char a Byte to fpc, which not would show
                a = self.as_integer(a)
            d = 1 if fn == 'Succ' else -1
            r = E('%s(%s)' % (fn, a.text), self.t_int, 0, a.lo + d, a.hi + d, 'i64' if a.ik == 'i64' else 'i32')
            r.isconst = a.isconst
            return r
        op = self.pick(['+', '-', '*', 'div', 'mod', '+', '-', '*', 'and', 'or', 'xor', 'shl', 'shr'])
        a = self.int_expr(depth - 1)
        b = self.int_expr(depth - 1)
        return self.int_bin(op, a, b)

    def signed(self, a):
        """Cardinal operands of minus, not and shifts go through Integer: their unsigned wrap-around is not
        where the two compilers agree. So does a sum or product of unsigned operands, which Free Pascal computes
        as an unsigned 64-bit value."""
        if a.ik == 'u32' or (a.uns and a.prec != 0 and not a.isconst):
            return self.as_integer(a)
        return a

    def as_integer(self, a):
        r = E('Integer(%s)' % a.text, self.t_int, 0, a.lo, a.hi, 'i32')
        r.isconst = a.isconst
        return r

    def absi(self, a):
        """Abs of an integer expression: Free Pascal finds no single Abs for some mixes of narrow types."""
        if a.ik == 'i64':
            return 'Abs(Int64(%s))' % a.text
        return 'Abs(Integer(%s))' % a.text

    def shrink(self, a, m):
        """a, reduced to at most m in magnitude."""
        if max(abs(a.lo), abs(a.hi)) <= m:
            return a
        a = self.signed(a)
        r = E('%s mod %d' % (a.paren(), m + 1), self.t_int, PREC['mod'], -m if a.lo < 0 else 0, m, a.ik)
        r.uns = a.uns
        r.isconst = a.isconst
        return r

    def non_zero(self, a):
        a = self.signed(a)
        r = E('%s mod 7 + 1' % self.absi(a), self.t_int, PREC['+'], 1, 7, a.ik)
        r.isconst = a.isconst
        return r

    def int_bin(self, op, a, b):
        # A negative constant beside an unsigned operand is a compile-time range error to Free Pascal.
        if a.isconst and a.lo < 0 and b.uns:
            b = self.as_integer(b)
        if b.isconst and b.lo < 0 and a.uns:
            a = self.as_integer(a)
        if op in ('*', 'and'):
            # fpc folds x * 0 and x and 0 to 0 without computing x, and so drops a range error inside it
            if a.isconst and a.lo <= 0 <= a.hi and '[' in b.text:
                a = self.non_zero(a)
            if b.isconst and b.lo <= 0 <= b.hi and '[' in a.text:
                b = self.non_zero(b)
        uns = a.uns and b.uns
        if op in ('+', '*') and (a.uns or b.uns):
            # fpc keeps an unsigned sum or product unsigned beside a constant that cannot be negative
            uns = all(x.uns or (x.isconst and x.lo >= 0) for x in (a, b))
        isconst = a.isconst and b.isconst
        # Free Pascal keeps a Cardinal operation unsigned when the other operand is a constant or otherwise
        # cannot be negative; treat such a result as Cardinal so that minus and friends go through Integer.
        if 'i64' in (a.ik, b.ik):
            ik = 'i64'
        elif 'u32' in (a.ik, b.ik) and min(a.lo, b.lo) >= 0:
            ik = 'u32'
        else:
            ik = 'i32'
        if op in ('+', '-'):
            if op == '-' or a.lo < 0 or b.lo < 0:
                a, b = self.signed(a), self.signed(b)
                if ik == 'u32':
                    ik = 'i32'
            if op == '-' and a.isconst and b.isconst and a.uns and b.uns and a.lo < b.hi:
                # fpc folds a difference of unsigned constants unsigned: a negative one is a compile-time error
                a = self.as_integer(a)
            lo = a.lo + b.lo if op == '+' else a.lo - b.hi
            hi = a.hi + b.hi if op == '+' else a.hi - b.lo
        elif op == '*':
            if a.lo < 0 or b.lo < 0:
                a, b = self.signed(a), self.signed(b)
            ma, mb = max(abs(a.lo), abs(a.hi)), max(abs(b.lo), abs(b.hi))
            if ma * mb > LIM:
                a = self.shrink(a, 1000)
                b = self.shrink(b, 500)
            c = [a.lo * b.lo, a.lo * b.hi, a.hi * b.lo, a.hi * b.hi]
            lo, hi = min(c), max(c)
        elif op in ('div', 'mod'):
            if a.lo < 0 or b.lo < 0:
                a, b = self.signed(a), self.signed(b)
            # (a divisor that is zero on purpose is in raise_stmt: here it might be a constant to fpc)
            # fpc folds x mod 1 to 0 without computing x, and so drops a call or a range error inside it, also
            # where the divisor only folds to 1 (v * 0 inside it)
            no_one = op == 'mod' and b.lo <= 1 and b.hi >= -1
            if b.lo <= 0 <= b.hi or no_one:
                b2 = self.signed(b)
                k = 2 if no_one else 1
                b = E('%s mod 7 + %d' % (self.absi(b2), k), self.t_int, PREC['+'], k, 6 + k, b2.ik)
            ma = max(abs(a.lo), abs(a.hi))
            mb = max(abs(b.lo), abs(b.hi), 1)
            if op == 'div':
                lo, hi = (-ma if a.lo < 0 or b.lo < 0 else 0), ma
            else:
                lo, hi = (-mb if a.lo < 0 else 0), mb
        elif op in ('and', 'or', 'xor'):
            if a.uns != b.uns:
                # fpc widens an unsigned sum or product to 64 bits unsigned, and a signed operand beside it with
                # it: a negative constant that meets the result later is a compile-time error
                a, b = self.signed(a), self.signed(b)
            if a.lo < 0 or b.lo < 0:
                a, b = self.signed(a), self.signed(b)
                m = bits_bound(max(abs(a.lo), abs(a.hi), abs(b.lo), abs(b.hi)))
                lo, hi = -m - 1, m
            else:
                m = bits_bound(max(a.hi, b.hi))
                lo, hi = 0, (min(a.hi, b.hi) if op == 'and' else m)
        else:  # shl, shr
            a = self.signed(a)
            if a.uns and a.ik != 'i64':
                # Free Pascal shifts an unsigned operand (a Byte, a Word, Ord of a Char) as a Cardinal, whatever
                # the count's type; Delphi as an Integer: not and minus of the result go through Integer
                ik = 'u32'
            uns = a.uns    # and unsigned to fpc, whatever the count
            n = self.r.randint(0, 5)
            n_lo = n
            if self.chance(0.3):
                b = E('%s and 3' % b.paren(), self.t_int, PREC['and'], 0, 3)
                n, n_lo = 3, 0    # a count anywhere from 0 to 3
            else:
                b = E(str(n), self.t_int, 0, n, n)
            if op == 'shr':
                if a.lo < 0:
                    a = E(self.absi(a), self.t_int, 0, 0, max(-a.lo, a.hi), a.ik)
                lo, hi = 0, a.hi
            else:
                a = self.shrink(a, 10000)
                lo, hi = min(a.lo << n_lo, a.lo << n), max(a.hi << n_lo, a.hi << n)
        pa = a.paren() if a.prec > PREC[op] else a.text
        pb = b.paren() if b.prec >= PREC[op] else b.text
        if self.chance(0.1):
            pa = '(' + a.text + ')'
        e = E('%s %s %s' % (pa, op, pb), self.t_int, PREC[op], lo, hi, ik)
        e.uns = uns and op != '-'
        e.isconst = isconst
        if max(abs(lo), abs(hi)) > LIM:
            e = self.shrink(e, 1000)
        return e

    # floats
    def float_leaf(self):
        x = self.r.random()
        fc = [c for c in self.consts if c[1].kind == 'float']
        if x < 0.05 and fc:
            c = self.pick(fc)
            e = E(c[0], c[1], 0, c[2], c[2])
            e.fconst = True
            return e
        if x < 0.3:
            v = self.pick([0.5, 0.25, 1.5, 2.0, 3.0, 0.75, 2.5, 10.0, 0.125, 4.5, 1.0, 0.0, 12.0, 0.1, 1.25])
            if self.chance(0.2):
                v = -v
            t = ('%g' % v) if v != int(v) else '%.1f' % v
            e = E('(%s)' % t if t.startswith('-') else t, self.floats['Double'], 0, v, v)
            e.fconst = True
            return e
        if x < 0.65:
            lv = self.read_leaf(lambda t: t.kind == 'float')
            if lv:
                return E(lv[0], lv[1], 0, -FLOAT_INV, FLOAT_INV)
        if x < 0.75 and self.budget > 0:
            f = self.func_leaf('float')
            if f:
                return f
        e = self.int_expr(1)
        r = E(e.text, self.floats['Double'], e.prec, float(e.lo), float(e.hi), isint=True)
        r.uns, r.isconst = e.uns, e.isconst
        return r

    def float_expr(self, depth):
        self.budget -= 1
        if depth <= 0 or self.budget <= 0 or self.chance(0.25):
            return self.float_leaf()
        x = self.r.random()
        if x < 0.1:
            a = self.float_expr(depth - 1)
            fn = self.pick(['Abs', 'Sqr', 'Int', 'Sqrt', '-'])
            if a.isint and fn != '-':
                # an integer argument would pick an integer overload, or none for some narrow mixes
                a = E('1.0 * %s' % a.paren(), a.ty, 2, a.lo, a.hi)
            if fn in ('Sqr', 'Sqrt'):
                a = self.no_single(self.no_currency(a))
            m = max(abs(a.lo), abs(a.hi))
            if fn == '-':
                r = E('-' + a.paren(), a.ty, PREC['-'], -a.hi, -a.lo, isint=a.isint)
            elif fn == 'Sqr':
                if m > 1000:
                    return a
                r = E('Sqr(%s)' % a.text, a.ty, 0, 0, m * m, isint=a.isint)
            elif fn == 'Sqrt':
                r = E('Sqrt(Abs(%s))' % a.text, a.ty, 0, 0, m ** 0.5 + 1)
            else:
                r = E('%s(%s)' % (fn, a.text), a.ty, 0, -m, m, isint=a.isint and fn == 'Abs')
            r.cur = r.cur or a.cur
            return r
        op = self.pick(['+', '-', '*', '/', '+', '*'])
        a = self.float_expr(depth - 1)
        b = self.float_expr(depth - 1)
        if a.isint and b.isint:
            # integer operands follow the integer rules: no negative constant beside an unsigned value
            if a.isconst and a.lo < 0 and b.uns:
                b = E('Integer(%s)' % b.text, b.ty, 0, b.lo, b.hi, isint=True)
            if b.isconst and b.lo < 0 and a.uns:
                a = E('Integer(%s)' % a.text, a.ty, 0, a.lo, a.hi, isint=True)
            # an unsigned sum or product is unsigned 64-bit to fpc: a difference or a negative operand wraps
            if op == '-' or a.lo < 0 or b.lo < 0:
                if a.uns and a.prec != 0 and not a.isconst:
                    a = E('Integer(%s)' % a.text, a.ty, 0, a.lo, a.hi, isint=True)
                if b.uns and b.prec != 0 and not b.isconst:
                    b = E('Integer(%s)' % b.text, b.ty, 0, b.lo, b.hi, isint=True)
        a, b = self.no_single(a), self.no_single(b)
        # a Currency beside a real that is not an integer: fpc turns the real into a Currency first
        mixed = a.cur != b.cur and not (b.isint if a.cur else a.isint)
        if (a.cur or b.cur) and (op in ('*', '/') or (a.fconst and not a.isint) or (b.fconst and not b.isint) or mixed):
            a, b = self.no_currency(a), self.no_currency(b)
        ma, mb = max(abs(a.lo), abs(a.hi)), max(abs(b.lo), abs(b.hi))
        if op == '/':
            if b.lo <= 0.5 and b.hi >= -0.5:
                # an integer by 1.5 is inexact: Delphi's code keeps the quotient in Extended, fpc in Double
                b = E(self.pick(['2', '4.0', '0.5', '8'] + ([] if a.isint else ['1.5'])), self.floats['Double'], 0,
                      0.5, 8.0)
                b.lo = b.hi = float(b.text)
            mn = min(abs(b.lo), abs(b.hi))
            lo, hi = -ma / mn, ma / mn
        elif op == '*':
            if ma * mb > FLIM:
                # a real factor: an integer one beside an unsigned operand would be unsigned to fpc
                b = E(self.pick(['0.5', '3.0', '1.25']), self.floats['Double'])
                b.lo = b.hi = float(b.text)
                mb = b.hi
            lo, hi = -ma * mb, ma * mb
        else:
            lo, hi = -(ma + mb), ma + mb
        pa = a.paren() if a.prec > PREC[op] else a.text
        pb = b.paren() if b.prec >= PREC[op] else b.text
        r = E('%s %s %s' % (pa, op, pb), a.ty, PREC[op], lo, hi, isint=a.isint and b.isint and op != '/')
        r.uns = r.isint and op != '-' and (a.uns or b.uns) and all(
            x.uns or (op in ('+', '*') and x.isconst and x.lo >= 0) for x in (a, b))
        r.isconst = r.isint and a.isconst and b.isconst
        r.fconst = a.fconst and b.fconst
        r.cur = a.cur or b.cur
        return r

    def no_single(self, e):
        """fpc computes Single with Single, an integer or a Currency in Single or Currency, Delphi's code in
        Extended: a Single operand goes through Double, which both compute alike."""
        return self.as_double(e) if e.sgl else e

    def no_currency(self, e):
        """Currency products, quotients and Currency beside a real constant are computed differently: fpc
        turns the constant into a Currency and keeps a product unrounded until it is stored, the engine keeps
        the constant's precision and rounds each Currency result to four places (see open/). Such an operand
        goes through Double."""
        return self.as_double(e) if e.cur else e

    def as_double(self, e):
        w = E('Double(%s)' % e.text, self.floats['Double'], 0, e.lo, e.hi, isint=e.isint)
        w.uns, w.isconst = e.uns, e.isconst
        return w

    # Booleans
    def bool_expr(self, depth):
        self.budget -= 1
        if depth <= 0 or self.budget <= 0 or self.chance(0.2):
            return self.bool_leaf(depth)
        x = self.r.random()
        if x < 0.12:
            a = self.bool_expr(depth - 1)
            return E('not ' + a.paren(), self.t_bool, 1)
        if x < 0.45:
            return self.compare(depth)
        op = self.pick(['and', 'or', 'xor', 'and', 'or', '=', '<>'])
        a = self.bool_expr(depth - 1)
        b = self.bool_expr(depth - 1)
        pa = a.paren() if a.prec >= PREC[op] or (a.prec and PREC[op] == 4) else a.text
        pb = b.paren() if b.prec >= PREC[op] or (b.prec and PREC[op] == 4) else b.text
        if a.prec == 1 and PREC[op] != 4:
            pa = a.text
        return E('%s %s %s' % (pa, op, pb), self.t_bool, PREC[op])

    def bool_leaf(self, depth):
        x = self.r.random()
        if x < 0.15:
            return E(self.pick(['True', 'False']), self.t_bool)
        if x < 0.45:
            lv = self.read_leaf(lambda t: t.kind == 'bool')
            if lv:
                return E(lv[0], self.t_bool)
        if x < 0.55 and self.budget > 0:
            f = self.func_leaf('bool')
            if f:
                return f
        if x < 0.62:
            return E('Odd(%s)' % self.signed(self.int_expr(1)).text, self.t_bool)
        if x < 0.72:
            e = self.enum_expr(0)
            s = self.set_expr(1)
            if ('(' in e.text or '[' in e.text) and all(w in ENUM_NAMES for w in re.findall(r'\w+', s.text)):
                # fpc folds x in [] (also a constant set that comes out empty) to False without computing x,
                # and so drops a call or a range error inside it
                e = E(self.pick(ENUM_NAMES), self.t_enum)
            return E('%s in %s' % (e.paren(), s.paren()), self.t_bool, PREC['in'])
        return self.compare(0)

    def compare(self, depth):
        op = self.pick(['=', '<>', '<', '>', '<=', '>='])
        kind = self.pick(['int', 'int', 'int', 'float', 'char', 'str', 'enum', 'bool', 'set', 'intfloat'])
        if kind == 'int':
            a, b = self.int_expr(depth), self.int_expr(depth)
        elif kind == 'float':
            op = self.pick(['<', '>', '<=', '>='])
            a, b = self.float_expr(depth), self.float_expr(depth)
            if a.cur != b.cur:
                # Currency beside a real: fpc compares in Double, Delphi's code in Extended, where the Currency
                # 0.1 lies below the Double 0.1; through Double both agree.
                a, b = self.no_currency(a), self.no_currency(b)
        elif kind == 'intfloat':
            op = self.pick(['<', '>', '<=', '>='])
            a, b = self.int_expr(depth), self.float_expr(depth)
            if self.chance(0.5):
                a, b = b, a
        elif kind == 'char':
            a, b = self.char_expr(depth), self.char_expr(depth)
        elif kind == 'str':
            a, b = self.str_expr(depth), self.str_expr(depth)
        elif kind == 'enum':
            a, b = self.enum_expr(depth), self.enum_expr(depth)
        elif kind == 'bool':
            a, b = self.bool_expr(depth), self.bool_expr(depth)
        else:
            op = self.pick(['=', '<>', '<=', '>='])
            a, b = self.set_expr(depth), self.set_expr(depth)
        if kind in ('int', 'intfloat', 'float'):
            # fpc compares an unsigned sum (also of Ord of a Char) in 64-bit unsigned, where a negative constant
            # is a compile-time error and a negative value wraps
            def signed(e):
                return E('Integer(%s)' % e.text, e.ty, 0, e.lo, e.hi, isint=True)
            def integral(e):
                return e.ty.kind == 'int' or e.isint
            if a.lo < 0 and (b.uns or b.prec) and not b.isconst and integral(b):
                b = signed(b)
            if b.lo < 0 and (a.uns or a.prec) and not a.isconst and integral(a):
                a = signed(a)
        pa = a.paren() if a.prec >= 4 or (kind == 'bool' and a.prec) else a.text
        pb = b.paren() if b.prec >= 4 or (kind == 'bool' and b.prec) else b.text
        return E('%s %s %s' % (pa, op, pb), self.t_bool, 4)

    # chars
    def char_expr(self, depth):
        self.budget -= 1
        x = self.r.random()
        if x < 0.3:
            c = self.pick('abcdefgxyzABQ019 ')
            return E("'%s'" % c, self.t_char, 0, ord(c), ord(c))
        if x < 0.55:
            lv = self.read_leaf(lambda t: t.kind == 'char')
            if lv:
                return E(lv[0], self.t_char, 0, 32, 126)
        if x < 0.65 and self.budget > 0:
            f = self.func_leaf('char')
            if f:
                return f
        if x < 0.75 and depth > 0:
            e = self.signed(self.int_expr(depth - 1))
            return E("Chr(97 + %s mod 26)" % self.absi(e), self.t_char, 0, 97, 122)
        if x < 0.85 and depth > 0:
            e = self.char_expr(depth - 1)
            return E('UpCase(%s)' % e.text, self.t_char, 0, 32, 126)
        if x < 0.92 and depth > 0 and self.char_at_fn:
            s = self.str_expr(depth - 1)
            i = self.int_expr(depth - 1)
            return E('%s(%s, %s)' % (self.char_at_fn, s.text, i.text), self.t_char, 0, 32, 126)
        lv = self.read_leaf(lambda t: t.kind == 'str')
        if lv and depth > 0:
            # s[k] only where the string is known to be long enough
            return E("%s(%s, 1)" % (self.char_at_fn, lv[0]) if self.char_at_fn else "'q'", self.t_char, 0, 32, 126)
        return E("'k'", self.t_char, 0, 107, 107)

    # strings
    def str_expr(self, depth):
        self.budget -= 1
        x = self.r.random()
        if depth <= 0 or self.budget <= 0 or x < 0.25:
            return self.str_leaf()
        if x < 0.5:
            a, b = self.str_expr(depth - 1), self.str_expr(depth - 1)
            return E('%s + %s' % (a.text if a.prec <= 3 else a.paren(), b.paren() if b.prec >= 3 else b.text),
                     self.t_str, 3, maxlen=a.maxlen + b.maxlen)
        if x < 0.6:
            a, b = self.char_expr(depth - 1), self.str_expr(depth - 1)
            return E('%s + %s' % (a.text, b.paren() if b.prec >= 3 else b.text), self.t_str, 3, maxlen=1 + b.maxlen)
        if x < 0.7:
            a = self.str_expr(depth - 1)
            i = self.int_expr(depth - 1)
            n = self.int_expr(depth - 1)
            i = self.shrink(i, 20)
            # Copy from an index below one differs between the two libraries; keep it at one or above.
            return E('Copy(%s, 1 + %s, %s)' % (a.text, self.absi(i), self.shrink(n, 20).text), self.t_str,
                     maxlen=a.maxlen)
        if x < 0.78:
            e = self.int_expr(depth - 1)
            return E('IntToStr(%s)' % e.text, self.t_str, maxlen=8)
        if x < 0.84:
            a = self.no_char(self.str_expr(depth - 1))
            return E('%s(%s)' % (self.pick(['UpperCase', 'LowerCase', 'Trim']), a.text), self.t_str,
                     maxlen=a.maxlen)
        if x < 0.92:
            return self.format_expr(depth - 1)
        if x < 0.96:
            c = self.char_expr(depth - 1)
            n = self.r.randint(0, 4)
            return E('StringOfChar(%s, %d)' % (c.text, n), self.t_str, maxlen=n)
        f = self.func_leaf('str')
        return f if f else self.str_leaf()

    def no_char(self, a):
        """A one-character literal is a Char to Free Pascal, which then finds a Char overload (or two)."""
        if a.text.startswith("'") and len(a.text) == 3:
            return E("'%s'" % (a.text[1] * 2), self.t_str, maxlen=2)
        return a

    def str_leaf(self):
        x = self.r.random()
        sc = [c for c in self.consts if c[1] is self.t_str]
        if x < 0.08 and sc:
            c = self.pick(sc)
            return E(c[0], self.t_str, maxlen=len(c[2]))
        if x < 0.4:
            s = self.pick(['', 'a', 'ab', 'xyz', 'Hello', 'b c', '42', '-7', 'abcab', 'Q'])
            return E("'%s'" % s, self.t_str, maxlen=len(s))
        lv = self.read_leaf(lambda t: t.kind == 'str')
        if lv:
            return E(lv[0], self.t_str, maxlen=STR_MAX)
        return E("'zz'", self.t_str, maxlen=2)

    def format_expr(self, depth):
        parts, args = [], []
        ml = 0
        for _ in range(self.r.randint(1, 3)):
            k = self.pick(['d', 'f', 's', 'dw'])
            if k == 'd':
                parts.append('%d')
                args.append(self.int_expr(depth).text)
                ml += 8
            elif k == 'dw':
                parts.append('%4d')
                args.append(self.int_expr(depth).text)
                ml += 8
            elif k == 'f':
                parts.append('%.' + str(self.r.randint(0, 3)) + 'f')
                args.append(self.float_arg(self.float_expr(depth)))
                ml += 12
            else:
                parts.append('%s')
                a = self.str_expr(depth)
                args.append(a.text)
                ml += a.maxlen
        return E("Format('%s', [%s])" % ('|'.join(parts), ', '.join(args)), self.t_str, maxlen=ml + 3)

    # enumerations and sets
    def enum_expr(self, depth):
        self.budget -= 1
        x = self.r.random()
        n = len(ENUM_NAMES)
        if x < 0.35:
            i = self.r.randrange(n)
            return E(ENUM_NAMES[i], self.t_enum, 0, i, i)
        if x < 0.7:
            lv = self.read_leaf(lambda t: t.kind == 'enum')
            if lv:
                return E(lv[0], self.t_enum, 0, 0, n - 1)
        if x < 0.8 and self.budget > 0:
            f = self.func_leaf('enum')
            if f:
                return f
        if x < 0.9 and depth > 0:
            a = self.enum_expr(depth - 1)
            if a.hi < n - 1:
                return E('Succ(%s)' % a.text, self.t_enum, 0, a.lo + 1, a.hi + 1)
            if a.lo > 0:
                return E('Pred(%s)' % a.text, self.t_enum, 0, a.lo - 1, a.hi - 1)
            return a
        if depth > 0:
            e = self.signed(self.int_expr(depth - 1))
            return E('TColor(%s mod %d)' % (self.absi(e), n), self.t_enum, 0, 0, n - 1)
        return E('eBlue', self.t_enum, 0, 2, 2)

    def set_expr(self, depth):
        self.budget -= 1
        x = self.r.random()
        if depth <= 0 or x < 0.35:
            k = self.r.randint(0, 3)
            items = self.r.sample(ENUM_NAMES, k)
            if self.chance(0.2):
                items = ['eGreen..eCyan']
            return E('[%s]' % ', '.join(items), self.t_set)
        if x < 0.45:
            # elements computed at run time; ranges first (fpc refuses [v, Succ(v)..eGray]), and after the
            # first one each element reads a variable (fpc refuses a constant element twice)
            ranges, singles = [], []
            for k in range(self.r.randint(1, 3)):
                a = self.enum_expr(depth - 1)
                if k:
                    lv = self.read_leaf(lambda t: t.kind == 'enum')
                    if not lv:
                        break
                    a = E(lv[0], self.t_enum)
                if self.chance(0.4):
                    b = self.enum_expr(depth - 1)
                    ranges.append('%s..%s' % ((a.text, b.text) if self.chance(0.5) else (b.text, a.text)))
                else:
                    singles.append(a.text)
            return E('[%s]' % ', '.join(ranges + singles), self.t_set)
        if x < 0.65:
            lv = self.read_leaf(lambda t: t.kind == 'set')
            if lv:
                return E(lv[0], self.t_set)
        op = self.pick(['+', '*', '-'])
        a, b = self.set_expr(depth - 1), self.set_expr(depth - 1)
        pa = a.paren() if a.prec > PREC[op] else a.text
        pb = b.paren() if b.prec >= PREC[op] else b.text
        return E('%s %s %s' % (pa, op, pb), self.t_set, PREC[op])

    def float_arg(self, e):
        # Format's %f takes no integer argument; a real goes through Double, as in to_str (see open/)
        return '1.0 * (%s)' % e.text if e.isint else 'Double(%s)' % e.text

    # ---------------------------------------------------------------- fitting a value into a target type
    def fit(self, e, ty):
        """e, changed if need be so that its value lies in ty's invariant range."""
        if ty.kind == 'int':
            if ty.lo <= e.lo and e.hi <= ty.hi and not (e.ik == 'i64' and ty.ik != 'i64'):
                return e
            if ty.lo <= e.lo and e.hi <= ty.hi:
                return e
            a = self.signed(e)
            if ty.lo < 0:
                return E('%s mod %d' % (a.paren(), ty.hi + 1), ty, PREC['mod'], ty.lo, ty.hi)
            return E(self.absi(E('%s mod %d' % (a.paren(), ty.hi + 1), ty, 2, ik=a.ik)), ty, 0, 0, ty.hi)
        if ty.kind == 'float':
            m = max(abs(e.lo), abs(e.hi))
            if m <= FLOAT_INV:
                return e
            k = 1
            while m / k > FLOAT_INV:
                k *= 8
            e = self.no_currency(e)
            return E('%s / %d' % (e.paren() if e.prec >= 2 else e.text, k), ty, 2, -FLOAT_INV, FLOAT_INV)
        if ty.kind == 'str':
            if e.maxlen <= STR_MAX:
                return e
            return E('Copy(%s, 1, %d)' % (e.text, STR_MAX), ty, maxlen=STR_MAX)
        if ty.kind == 'char':
            if e.lo >= 32 and e.hi <= 126:
                return e
            return E("Chr(97 + Ord(%s) mod 26)" % e.text, ty, 0, 97, 122)
        return e

    # ---------------------------------------------------------------- printing values
    def to_str(self, text, ty, depth=0):
        k = ty.kind
        if k == 'int':
            return 'IntToStr(%s)' % text
        if k == 'float':
            # through Double: Format rounds an Extended's decimals differently in fpc's library (see open/);
            # a Currency with all its four places, since fewer often cut at a half (0.1245 to three places)
            places = self.r.randint(1, 4)
            if getattr(ty, 'name', '') == 'Currency':
                places = 4
            return "Format('%%.%df', [Double(%s)])" % (places, text)
        if k == 'floatint':
            return "Format('%%.%df', [1.0 * (%s)])" % (self.r.randint(1, 4), text)
        if k == 'bool':
            return 'B2S(%s)' % text
        if k == 'char':
            return text
        if k == 'str':
            return "'<' + %s + '>'" % text
        if k == 'enum':
            return 'IntToStr(Ord(%s))' % text
        if k == 'set':
            return 'S2S(%s)' % text
        return None

    def dump_stmts(self, name, ty, depth=0):
        """WriteLn statements printing every scalar reachable from name (arrays through a loop)."""
        s = self.to_str(name, ty)
        if s is not None:
            self.emit("WriteLn('%s=' + %s);" % (name.replace("'", ''), s))
            return
        if depth > 2:
            return
        if ty.kind == 'rec':
            for f, ft in ty.fields:
                self.dump_stmts(name + '.' + f, ft, depth + 1)
        elif ty.kind in ('arr', 'dyn', 'open'):
            if ty.kind == 'arr':
                elems = [str(i) for i in range(ty.lo, ty.hi + 1)]
            else:
                elems = ['0', 'High(%s)' % name]
            for ix in elems[:3]:
                self.dump_stmts('%s[%s]' % (name, ix), ty.elem, depth + 1)

    # ---------------------------------------------------------------- statements
    def stmt_list(self, n, depth):
        for _ in range(n):
            self.stmt(depth)

    def block(self, n, depth):
        self.emit('begin')
        self.ind += 1
        self.stmt_list(n, depth)
        self.ind -= 1
        self.emit('end;')

    def writable_int_scalar(self, local_only=False):
        vs = [v for v in self.visible_vars() if v.ty.kind == 'int' and not v.readonly and not v.is_loop
              and v.ty.name in ('Integer', 'Int64')]   # Inc past a narrow type's range is a range error to fpc
        if local_only:
            vs = [v for v in vs if v in self.scope.vars]
        return vs

    def stmt(self, depth):
        self.budget = 30
        x = self.r.random()
        if depth <= 0:
            x = x * 0.45      # no compound statements any deeper
        for limit, make in self.stmt_kinds:
            if x < limit:
                make(depth)
                return
        self.block(self.r.randint(1, 3), depth - 1)

    def assign(self):
        cands = self.lvalues(lambda t: t.kind in ('int', 'float', 'bool', 'char', 'str', 'enum', 'set', 'rec',
                                                  'arr', 'dyn'), True)
        if not cands:
            return
        path, ty, var = self.pick(cands)
        target = self.fill_index(path, var.ty)
        e = self.expr_of(ty, 2)
        if e is None:
            return
        e = self.fit(e, ty)
        self.emit('%s := %s;' % (target, e.text))

    def print_stmt(self):
        if self.pure:
            return
        self.label += 1
        ty = self.pick([self.t_int, self.t_int, self.t_int, self.pick(list(self.floats.values())), self.t_bool,
                        self.t_bool, self.t_str, self.t_char, self.t_enum, self.t_set])
        e = self.expr_of(ty, 3)
        if e is None:
            return
        if ty.kind == 'float' and e.isint:
            ty = Ty('floatint', 'Double')
        self.emit("WriteLn('%d: ' + %s);" % (self.label, self.to_str(e.text, ty)))

    def misc_stmt(self):
        x = self.r.random()
        if x < 0.1:
            # a string's characters, read and written where the string is long enough
            sv = self.pick_lvalue(lambda t: t.kind == 'str')
            if sv:
                k = self.signed(self.int_expr(1))
                ix = '1 + Idx(%s, Length(%s))' % (k.text, sv[0])
                if self.chance(0.5):
                    c = self.fit(self.char_expr(1), self.t_char)
                    self.emit('if Length(%s) > 0 then %s[%s] := %s;' % (sv[0], sv[0], ix, c.text))
                else:
                    cv = self.pick_lvalue(lambda t: t.kind == 'char')
                    if cv:
                        self.emit('if Length(%s) > 0 then %s := %s[%s];' % (sv[0], cv[0], sv[0], ix))
            return
        if x < 0.25:
            vs = self.writable_int_scalar(self.pure)
            if vs:
                v = self.pick(vs)
                if self.chance(0.5):
                    self.emit('%s(%s);' % (self.pick(['Inc', 'Dec']), v.name))
                else:
                    self.emit('%s(%s, %d);' % (self.pick(['Inc', 'Dec']), v.name, self.r.randint(1, 5)))
        elif x < 0.45:
            lv = self.pick_lvalue(lambda t: t.kind == 'set')
            if lv:
                self.emit('%s(%s, %s);' % (self.pick(['Include', 'Exclude']), lv[0], self.enum_expr(1).text))
        elif x < 0.75:
            lv = self.pick_lvalue(lambda t: t.kind == 'str')
            if lv:
                if self.chance(0.5):
                    self.emit('Delete(%s, %s, %s);' % (lv[0], self.shrink(self.int_expr(1), 15).text,
                                                       self.shrink(self.int_expr(1), 15).text))
                else:
                    src = self.str_expr(1)
                    self.emit('begin')
                    self.emit('  Insert(%s, %s, %s);' % (self.fit(src, self.t_str).text, lv[0],
                                                         self.shrink(self.int_expr(1), 15).text))
                    self.emit('  %s := Copy(%s, 1, %d);' % (lv[0], lv[0], STR_MAX))
                    self.emit('end;')
        else:
            lv = self.pick_lvalue(lambda t: t.kind == 'int' and t.name == 'Integer')
            if lv:
                if self.in_try and self.chance(0.3):
                    self.emit("%s := StrToInt(%s);" % (lv[0], self.pick(["'x1'", "''", "'12a'"])))
                else:
                    e = self.shrink(self.int_expr(2), 1000)
                    self.emit("%s := StrToInt(IntToStr(%s));" % (lv[0], e.text))

    def call_stmt(self):
        rs = [r for r in self.scope.all_routines() if r is not self.cur_routine]
        if self.pure or self.with_indexed:
            rs = [r for r in rs if r.pure and r.result is not None]
        if not rs:
            return
        rt = self.pick(rs)
        if rt.result is None:
            args = self.call_args(rt)
            if args is not None:
                self.emit(rt.name + ('(' + ', '.join(args) + ')' if args else '') + ';')
            return
        # A function's result goes to a variable of its type.
        # An impure function may change what an index reads, so its result goes to a variable or field.
        cands = [c for c in self.lvalues(lambda t: t is rt.result, True) if rt.pure or '[@]' not in c[0]]
        if not cands:
            return
        path, ty, var = self.pick(cands)
        target = self.fill_index(path, var.ty)
        e = self.call_expr(rt)
        if e is not None:
            self.emit('%s := %s;' % (target, self.fit(e, ty).text))

    def if_stmt(self, depth):
        c = self.bool_expr(3)
        self.emit('if %s then' % c.text)
        n0 = len(self.lines)
        self.sub_stmt(depth)
        if self.chance(0.4):
            then = self.lines[n0:]
            if then[0].strip() != 'begin' and any(l.lstrip().startswith('if ') for l in then):
                # an if without else inside (for ... do if ...) would take this else: close it in a block
                pad = '  ' * self.ind
                self.lines[n0:] = [pad + 'begin'] + then + [pad + 'end;']
            # the statement before else has no semicolon
            self.lines[-1] = self.lines[-1].rstrip(';')
            self.emit('else')
            self.sub_stmt(depth)

    def sub_stmt(self, depth):
        self.ind += 1
        if self.chance(0.5):
            self.ind -= 1
            self.block(self.r.randint(1, 3), depth - 1)
        else:
            n0 = len(self.lines)
            self.stmt(depth - 1)
            if len(self.lines) == n0:
                self.emit(';')
            self.ind -= 1

    def local_int_var(self):
        """A scalar Integer to count a loop: for loops need a local (or, in the main program, global) one."""
        used = set(v.name for v in self.visible_vars() if v.is_loop)
        for v in self.scope.vars:
            if v.ty.name == 'Integer' and v.name.startswith('k') and v.name not in used and v.readonly is False \
                    and getattr(v, 'counter', False):
                return v
        v = Var(self.fresh('k'), self.t_int)
        v.counter = True
        v.hidden = True
        self.scope.vars.append(v)
        self.counters.append(v)
        return v

    def for_stmt(self, depth):
        v = self.local_int_var()
        x = self.r.random()
        arrs = self.lvalues(lambda t: t.kind in ('arr', 'dyn', 'open'), False)
        if arrs and x < 0.4:
            path, ty, var = self.pick(arrs)
            base = self.fill_index(path, var.ty)
            if ty.kind == 'arr':
                lo, hi = ty.lo, ty.hi
            else:
                lo, hi = 0, 1000
            if self.chance(0.7):
                head = 'for %s := Low(%s) to High(%s) do' % (v.name, base, base)
            else:
                head = 'for %s := High(%s) downto Low(%s) do' % (v.name, base, base)
            ival = (lo, hi) if ty.kind == 'arr' else None
        else:
            a = self.r.randint(-3, 4)
            b = a + self.r.randint(-1, 6)
            if self.chance(0.3):
                e = self.shrink(self.int_expr(1), 6)
                hs = e.text
                ival = (min(a, e.lo), max(a, e.hi, b))
                b = e.hi
            else:
                hs = str(b)
                ival = (min(a, b), max(a, b))
            if self.chance(0.25):
                head = 'for %s := %s downto %d do' % (v.name, hs, a)
            else:
                head = 'for %s := %d to %s do' % (v.name, a, hs)
        self.emit(head)
        v.is_loop = True
        v.ival = ival
        self.loop_depth += 1
        self.sub_stmt(depth)
        self.loop_depth -= 1
        v.is_loop = False
        v.ival = None

    def loop_guard_var(self):
        v = Var(self.fresh('w'), self.t_int)
        v.hidden = True
        v.guard = True
        self.scope.vars.append(v)
        self.counters.append(v)
        v.is_loop = True          # nothing else writes it
        return v

    def guarded_loop(self, depth, repeat):
        """A while or repeat loop that a counter of its own ends after a few rounds."""
        v = self.loop_guard_var()
        n = self.r.randint(1 if repeat else 0, 5)
        self.emit('begin')
        self.ind += 1
        self.emit('%s := 0;' % v.name)
        if repeat:
            self.emit('repeat')
        else:
            self.emit('while (%s < %d) and (%s) do' % (v.name, n, self.bool_expr(2).text))
            self.emit('begin')
        self.ind += 1
        self.emit('%s := %s + 1;' % (v.name, v.name))
        self.loop_depth += 1
        self.stmt_list(self.r.randint(1, 3), depth - 1)
        self.loop_depth -= 1
        self.ind -= 1
        if repeat:
            self.emit('until (%s >= %d) or (%s);' % (v.name, n, self.bool_expr(2).text))
        else:
            self.emit('end;')
        self.ind -= 1
        self.emit('end;')

    def case_stmt(self, depth):
        kind = self.pick(['int', 'int', 'str', 'enum', 'char'])
        if kind == 'int':
            sel = self.int_expr(2)
            sel = self.shrink(sel, 12)
            pool = list(range(0 if sel.uns or sel.ik in ('u8', 'u16', 'u32') else -3, 13))
            self.r.shuffle(pool)
            labels = []
            for _ in range(self.r.randint(1, 4)):
                if len(pool) < 3:
                    break
                if self.chance(0.25):
                    a = pool.pop()
                    b = a + self.r.randint(1, 3)
                    if any(a <= p <= b for l in labels for p in l[1]):
                        continue
                    labels.append(('%d..%d' % (a, b), list(range(a, b + 1))))
                    pool = [p for p in pool if p < a or p > b]
                else:
                    k = self.r.randint(1, 2)
                    vals = [pool.pop() for _ in range(k)]
                    labels.append((', '.join(str(v) for v in vals), vals))
            labels = [l[0] for l in labels]
            seltext = sel.text
            if any('-' in l for l in labels):
                seltext = 'Integer(%s)' % sel.text   # negative labels need a signed selector
        elif kind == 'str':
            seltext = self.str_expr(2).text
            if (seltext.startswith("'") and seltext.count("'") == 2) or any(seltext == c[0] for c in self.consts):
                # a literal selector would be a constant (or a Char) to Free Pascal
                seltext = 'IntToStr(%s)' % self.int_expr(1).text
            pool = ['', 'a', 'ab', 'xyz', 'Hello', '42', 'Q', 'abcab', 'b c', '-7']
            self.r.shuffle(pool)
            labels = []
            for _ in range(self.r.randint(1, 3)):
                k = self.r.randint(1, 2)
                labels.append(', '.join("'%s'" % pool.pop() for _ in range(k)))
        elif kind == 'enum':
            seltext = self.enum_expr(2).text
            pool = list(ENUM_NAMES)
            self.r.shuffle(pool)
            labels = []
            for _ in range(self.r.randint(1, 3)):
                labels.append(pool.pop())
        else:
            seltext = self.char_expr(2).text
            pool = list('abcxyzQ0')
            self.r.shuffle(pool)
            labels = []
            for _ in range(self.r.randint(1, 3)):
                labels.append("'%s'" % pool.pop())
            if self.chance(0.4):
                labels.append("'d'..'m'")
        self.emit('case %s of' % seltext)
        self.ind += 1
        for lab in labels:
            self.emit('%s:' % lab)
            self.sub_stmt(depth)
        if self.chance(0.5):
            self.emit('else')
            self.sub_stmt(depth)
        self.ind -= 1
        self.emit('end;')

    def try_stmt(self, depth):
        if self.pure:
            return
        self.emit('try')
        self.ind += 1
        self.in_try += 1
        fin = self.chance(0.35)
        n = self.r.randint(1, 3)
        raise_at = self.r.randint(0, n) if self.chance(0.5) else -1
        for i in range(n):
            if i == raise_at:
                self.raise_stmt()
            self.stmt(depth - 1)
        self.in_try -= 1
        self.ind -= 1
        if fin:
            self.emit('finally')
        else:
            self.emit('except')
        self.ind += 1
        self.label += 1
        self.emit("WriteLn('%d: %s');" % (self.label, 'finally' if fin else 'caught'))
        if self.chance(0.3):
            self.in_finally += fin
            self.stmt(depth - 1)
            self.in_finally -= fin
        if not fin and self.chance(0.15) and self.loop_depth == 0:
            # an exception raised again reaches the handler around the whole program or an outer try
            self.emit('raise;')
        self.ind -= 1
        self.emit('end;')

    def raise_stmt(self):
        c = self.bool_expr(1)
        x = self.r.random()
        if x < 0.5:
            r = "RaiseException(erCustomError, 'r%d')" % self.r.randint(1, 99)
        elif x < 0.8:
            r = "raise Exception.Create('x%d')" % self.r.randint(1, 99)
        else:
            v = self.pick_lvalue(lambda t: t.kind == 'int' and t.name == 'Integer')
            if v is None:
                return
            r = "%s := %s div (%s - %s)" % (v[0], v[0], v[0], v[0])
        self.emit('if %s then %s;' % (c.text, r))

    def with_stmt(self, depth):
        cands = self.lvalues(lambda t: t.kind == 'rec', self.pure)
        if not cands:
            return
        path, ty, var = self.pick(cands)
        text = self.fill_index(path, var.ty)
        # Field names are unique across record types, so inside with they name this record's fields.
        names = set(v.name for v in self.with_fields)
        if any(f in names for f, _ in ty.fields):
            return
        self.emit('with %s do' % text)
        ro = var.readonly or var.is_loop
        added = [Var(f, ft, readonly=ro) for f, ft in ty.fields]
        for a in added:
            a.local = self.pure
        self.with_fields.extend(added)
        # the record of with is reached once: reassigning an array on its path inside (also in a routine
        # called) leaves it pointing at freed memory in fpc
        indexed = '[' in text
        was_ro = var.readonly
        if indexed:
            var.readonly = True
            self.with_indexed += 1
        self.sub_stmt(depth)
        if indexed:
            var.readonly = was_ro
            self.with_indexed -= 1
        for _ in added:
            self.with_fields.pop()

    def control_stmt(self):
        if self.in_finally:
            return    # Free Pascal allows no Break, Continue or Exit in a finally part
        c = self.bool_expr(2)
        if self.loop_depth > 0 and self.chance(0.7):
            self.emit('if %s then %s;' % (c.text, self.pick(['Break', 'Continue'])))
        elif self.cur_routine is not None and self.loop_depth == 0:
            self.emit('if %s then Exit;' % c.text)

    # ---------------------------------------------------------------- routines
    def edge_stmts(self, r):
        """Values outside the small intervals the rest keeps to: Cardinal and Int64 near 2^31 and 2^32 under
        shl/shr (by a variable and by a constant), Format with digits in its literal text and widths or
        precisions taken by '*', and conversions of numbers with blanks (spaces, tabs) at either end."""
        cards = [2147483647, 2147483648, 2147483649, 3000000000, 4000000000, 4294967295,
                 r.randint(2 ** 31, 2 ** 32 - 1), r.randint(0, 1000)]
        int64s = [2147483647, 2147483648, 4294967295, 4294967296, -2147483648, -2147483649, -4294967296,
                  r.randint(-2 ** 33, 2 ** 33)]

        def pas_str(text):
            # spaces stay inside the quotes, tabs become #9
            out, quoted = '', ''
            for ch in text:
                if ch == '\t':
                    if quoted:
                        out, quoted = out + "'%s'" % quoted, ''
                    out += '#9'
                else:
                    quoted += ch
            if quoted or not out:
                out += "'%s'" % quoted
            return out

        for _ in range(r.randint(2, 5)):
            self.label += 1
            lab = self.label
            kind = r.choice(['cshift', 'ishift', 'format', 'blanks'])
            if kind == 'cshift':
                op = r.choice(['shl', 'shr'])
                self.emit('EdgeC := %d; EdgeS := %d;' % (r.choice(cards), r.randint(0, 33)))
                self.emit("WriteLn('%d: ' + IntToStr(EdgeC %s EdgeS) + ' ' + IntToStr(EdgeC %s %d) + ' ' + "
                          "IntToStr(Cardinal(EdgeC %s EdgeS)));" % (lab, op, op, r.randint(0, 31), op))
                self.emit('EdgeC := EdgeC %s EdgeS;' % op)
                self.emit("WriteLn('%d: ' + IntToStr(EdgeC div 3) + ' ' + IntToStr(EdgeC mod 1000) + ' ' + "
                          "B2S(EdgeC > %d));" % (lab, r.choice(cards)))
                if r.random() < 0.5:
                    self.emit('EdgeI := EdgeC shl EdgeS;')
                    self.emit("WriteLn('%d: ' + IntToStr(EdgeI));" % lab)
            elif kind == 'ishift':
                self.emit('EdgeI := %d; EdgeS := %d;' % (r.choice(int64s), r.randint(0, 40)))
                self.emit("WriteLn('%d: ' + IntToStr(EdgeI shl EdgeS) + ' ' + IntToStr(EdgeI shr EdgeS) + ' ' + "
                          "IntToStr(EdgeI shr %d) + ' ' + IntToStr(EdgeI shl %d));"
                          % (lab, r.randint(0, 40), r.randint(0, 40)))
            elif kind == 'format':
                digits = ''.join(r.choice('0123456789') for _ in range(r.randint(1, 12)))
                ints = [r.choice([r.randint(-2 ** 31 + 1, 2 ** 31 - 1), r.randint(-2000000, 2000000),
                                  r.randint(-99, 99)]) for _ in range(2)]
                fmt, args = r.choice([
                    ("GC%s has %%d logs", [ints[0]]),
                    ("%s|%%*d|%%d", [r.randint(0, 12), ints[0], ints[1]]),
                    ("%%-*d|%s %%d", [r.randint(0, 12), ints[0], ints[1]]),
                    ("%%.*f %s|%%d", [r.randint(3, 6), 'Double(%d / 8)' % r.randint(-999, 999), ints[1]]),
                ])
                self.emit("WriteLn('%d: ' + Format('%s', [%s]));"
                          % (lab, fmt % digits, ', '.join(str(a) for a in args)))
            else:
                blanks = lambda: ''.join(r.choice([' ', '\t']) for _ in range(r.choice([0, 0, 1, 2])))
                num = str(r.randint(-99999, 99999))
                inner = r.choice([num, num, num[:len(num) // 2] + ' ' + num[len(num) // 2:]])
                text = pas_str(blanks() + inner + blanks())
                self.emit("WriteLn('%d: ' + IntToStr(StrToIntDef(%s, -1)) + ' ' + IntToStr(StrToInt64Def(%s, -1)) "
                          "+ ' ' + FloatToStr(StrToFloatDef(%s, -1)));" % (lab, text, text, text))
                self.emit('try')
                self.emit("  EdgeS := StrToInt(%s); WriteLn('%d: ' + IntToStr(EdgeS));" % (text, lab))
                self.emit('except')
                self.emit("  WriteLn('%d: E');" % lab)
                self.emit('end;')

    def edge_classes(self, r):
        """Byte strings, Variants, string lists and reals at the edges of Double (edgegen.py)."""
        def next_label():
            self.label += 1
            return self.label
        edgegen.EdgeGen(r, self.emit, next_label).stmts()

    def declare_vars(self, scope, n, globals_):
        decls = []
        for _ in range(n):
            ty = self.any_type()
            v = Var(self.fresh('g' if globals_ else 'v'), ty)
            scope.vars.append(v)
            decls.append(v)
        return decls

    def init_stmts(self, vs):
        """Gives every variable a defined value: dynamic arrays get a length of at least one."""
        for v in vs:
            self.init_value(v.name, v.ty, 0)

    def init_value(self, name, ty, depth):
        k = ty.kind
        if k == 'dyn':
            n = self.r.randint(1, 4 if depth == 0 else 2)
            self.emit('SetLength(%s, %d);' % (name, n))
            for i in range(n):
                self.init_value('%s[%d]' % (name, i), ty.elem, depth + 1)
        elif k == 'arr':
            for i in range(ty.lo, ty.hi + 1):
                self.init_value('%s[%d]' % (name, i), ty.elem, depth + 1)
        elif k == 'rec':
            for f, ft in ty.fields:
                self.init_value(name + '.' + f, ft, depth + 1)
        else:
            self.budget = 3
            e = self.simple_const(ty)
            self.emit('%s := %s;' % (name, e))

    def simple_const(self, ty):
        k = ty.kind
        if k == 'int':
            return str(self.r.randint(max(ty.lo, -20), min(ty.hi, 60)))
        if k == 'float':
            return self.pick(['0.5', '1.25', '3.0', '-2.5', '0.0', '7.75', '0.1', '100.0'])
        if k == 'bool':
            return self.pick(['True', 'False'])
        if k == 'char':
            return "'%s'" % self.pick('abcxyzQ')
        if k == 'str':
            return "'%s'" % self.pick(['', 'a', 'ab', 'xyz', 'Hello', '42', 'abcab'])
        if k == 'enum':
            return self.pick(ENUM_NAMES)
        if k == 'set':
            return '[%s]' % ', '.join(self.r.sample(ENUM_NAMES, self.r.randint(0, 3)))
        return '0'

    def routine(self, level, name):
        pure = self.chance(0.5)
        is_func = pure or self.chance(0.4)
        params = []
        for i in range(self.r.randint(0, 4)):
            modes = ['', 'const'] if pure else ['', 'const', 'var', 'var', 'out']
            mode = self.pick(modes)
            if self.chance(0.1):
                pty = self.pick(self.open_types)
                if mode == 'out':
                    mode = 'var'
            else:
                pty = self.any_type()
            if mode == 'out' and pty.kind in ('rec', 'arr', 'dyn'):
                mode = 'var'
            if mode == 'const' and not pure and pty.kind in ('rec', 'arr', 'open', 'str', 'dyn'):
                # fpc passes these by reference: a routine that changes the global it was given shows it there
                mode = ''
            params.append((mode, self.fresh('p'), pty))
        result = None
        if is_func:
            result = self.pick([self.t_int, self.t_int, self.floats['Double'], self.t_bool, self.t_str,
                                self.t_char, self.t_enum, self.ints['Int64']] + self.rec_types[:1])
        rt = Routine(name, params, result, pure, level)
        head = ('function ' if is_func else 'procedure ') + name
        if params:
            head += '(' + '; '.join('%s%s: %s' % (m + ' ' if m else '', n, t.name) for m, n, t in params) + ')'
        if is_func:
            head += ': ' + result.name
        head += ';'
        self.emit(head)
        scope = Scope(self.scope, rt)
        for m, n, t in params:
            v = Var(n, t, readonly=(m == 'const'))
            scope.vars.append(v)
        saved = (self.scope, self.pure, self.cur_routine, self.counters, self.loop_depth, self.with_fields,
                 self.with_indexed)
        self.scope = scope
        self.pure = pure
        self.cur_routine = rt
        self.counters = []
        self.loop_depth = 0
        self.with_fields = []
        self.with_indexed = 0
        if is_func:
            res = Var('Result', result)
            scope.vars.append(res)
        locals_ = self.declare_vars(scope, self.r.randint(0, 3), False)
        # nested routines see the outer locals
        body_start = len(self.lines)
        self.ind += 1
        if self.nested and level < 2 and self.chance(0.3):
            nested_name = self.fresh('N')
            self.routine(level + 1, nested_name)
        self.ind -= 1
        body_lines = self.lines[body_start:]
        del self.lines[body_start:]
        self.emit('begin')
        self.ind += 1
        for m, n, t in params:
            if m == 'out':
                self.init_value(n, t, 0)
        self.init_stmts(locals_)
        if is_func:
            self.init_value('Result', result, 0)
        self.stmt_list(self.r.randint(1, 5), 3)
        if not pure and self.chance(0.5):
            for v in locals_[:2]:
                self.dump_stmts(v.name, v.ty)
        self.ind -= 1
        self.emit('end;')
        code = self.lines[body_start:]
        del self.lines[body_start:]
        if self.counters or locals_:
            allv = locals_ + self.counters
            self.emit('var')
            for v in allv:
                self.emit('  %s: %s;' % (v.name, v.ty.name))
        self.lines.extend(body_lines)
        self.lines.extend(code)
        (self.scope, self.pure, self.cur_routine, self.counters, self.loop_depth, self.with_fields,
         self.with_indexed) = saved
        self.scope.routines.append(rt)
        return rt

    def recursive_func(self, name):
        """A pure recursive function: f(n) for n <= 0 is plain, else built from up to two calls of f(n - 1)."""
        self.emit('function %s(n: Integer; acc: Integer): Integer;' % name)
        rt = Routine(name, [('', 'n', self.t_int), ('', 'acc', self.t_int)], self.t_int, True, 0)
        scope = Scope(self.scope, rt)
        scope.vars += [Var('n', self.t_int, readonly=True, ival=(-1, 6)), Var('acc', self.t_int, readonly=True)]
        saved = (self.scope, self.pure, self.cur_routine, self.counters)
        self.scope, self.pure, self.cur_routine, self.counters = scope, True, rt, []
        self.emit('begin')
        self.ind += 1
        self.emit('Result := 0;')
        self.budget = 8
        base = self.fit(self.int_expr(2), self.t_int)
        self.emit('if n <= 0 then Result := %s' % base.text)
        self.emit('else')
        self.ind += 1
        self.budget = 8
        a = self.int_expr(1)
        calls = '%s(n - 1, %s)' % (name, self.fit(a, self.t_int).text)
        e = E(calls, self.t_int, 0, -1000, 1000)
        if self.chance(0.4):
            self.budget = 8
            e = self.int_bin(self.pick(['+', '-', 'xor']), e,
                             E('%s(n - 2, acc)' % name, self.t_int, 0, -1000, 1000))
        self.budget = 6
        e = self.int_bin(self.pick(['+', '-', '*']), e, self.int_expr(1))
        self.emit('Result := %s;' % self.fit(e, self.t_int).text)
        self.ind -= 2
        self.emit('end;')
        self.scope, self.pure, self.cur_routine, self.counters = saved
        self.scope.routines.append(rt)
        rt.params = [('', 'n', self.t_int), ('', 'acc', self.t_int)]
        rt.rec_name = name

    # ---------------------------------------------------------------- the program
    def program(self):
        # (cumulative probability, generator) of each kind of statement; the rest are blocks
        self.stmt_kinds = [
            (0.28, lambda d: self.assign()), (0.38, lambda d: self.print_stmt()), (0.43, lambda d: self.misc_stmt()),
            (0.48, lambda d: self.call_stmt()), (0.56, self.if_stmt), (0.64, self.for_stmt),
            (0.68, lambda d: self.guarded_loop(d, False)), (0.71, lambda d: self.guarded_loop(d, True)),
            (0.77, self.case_stmt), (0.84, self.try_stmt), (0.88, self.with_stmt),
            (0.93, lambda d: self.control_stmt())]
        self.make_types()
        self.scope = Scope()
        self.counters = []
        self.idx_fn = None
        self.char_at_fn = None
        self.consts = []
        self.type_decls_consts = []
        for i in range(self.r.randint(0, 3)):
            kind = self.pick(['int', 'int', 'str', 'float'])
            name = 'C%d' % (i + 1)
            if kind == 'int':
                v = self.r.randint(-20, 40)
                self.consts.append((name, self.t_int, v))
                self.type_decls_consts.append('%s = %d;' % (name, v))
            elif kind == 'str':
                v = self.pick(['ab', 'xyz', 'Hello'])
                self.consts.append((name, self.t_str, v))
                self.type_decls_consts.append("%s = '%s';" % (name, v))
            else:
                v = self.pick([0.5, 2.25, -1.5])
                self.consts.append((name, self.floats['Double'], v))
                self.type_decls_consts.append('%s = %s;' % (name, v))
        gvars = self.declare_vars(self.scope, self.r.randint(4, 9), True)
        helpers = [
            'function B2S(b: Boolean): string;',
            'begin',
            "  if b then Result := 'T' else Result := 'F';",
            'end;',
            'function S2S(const s: TColors): string;',
            'var c: TColor;',
            'begin',
            "  Result := '[';",
            '  for c := Low(TColor) to High(TColor) do',
            "    if c in s then Result := Result + IntToStr(Ord(c));",
            "  Result := Result + ']';",
            'end;',
            'function Idx(v, n: Integer): Integer;',
            'begin',
            '  Result := v mod n;',
            '  if Result < 0 then Result := Result + n;',
            'end;',
            'function CharAt(const s: string; i: Integer): Char;',
            'begin',
            "  if Length(s) = 0 then Result := '#' else Result := s[1 + Abs(i) mod Length(s)];",
            'end;',
        ]
        helpers += edgegen.HELPERS
        self.idx_fn = 'Idx'
        self.char_at_fn = 'CharAt'
        routines = []
        self.lines = []
        if self.chance(0.6):
            self.recursive_func('Rec')
        for i in range(self.r.randint(1, 5)):
            routines.append(self.routine(0, self.fresh('R')))
        routine_lines = self.lines
        self.lines = []
        self.ind = 1
        self.emit('try')
        self.ind += 1
        self.init_stmts(gvars)
        rec = [r for r in self.scope.routines if getattr(r, 'rec_name', None)]
        for r in rec:
            self.budget = 6
            self.label += 1
            self.emit("WriteLn('%d: ' + IntToStr(Rec(%d, %s)));" % (self.label, self.r.randint(0, 6),
                                                                    self.fit(self.int_expr(1), self.t_int).text))
        self.stmt_list(self.r.randint(4, 12), 3)
        # A random stream of their own: the statements above stay what they were for every seed.
        self.edge_stmts(random.Random(self.seed * 1000003 + 17))
        self.edge_classes(random.Random(self.seed * 1000033 + 29))
        for v in gvars:
            self.dump_stmts(v.name, v.ty)
        self.ind -= 1
        self.emit('except')
        self.emit("  WriteLn('uncaught');")
        self.emit('end;')
        main_lines = self.lines
        decls = ['type'] + ['  ' + d for d in self.type_decls]
        if self.type_decls_consts:
            decls += ['const'] + ['  ' + d for d in self.type_decls_consts]
        decls.append('var')
        decls += ['  %s: %s;' % (v.name, v.ty.name) for v in gvars]
        decls += ['  EdgeC: Cardinal;', '  EdgeI: Int64;', '  EdgeS: Integer;'] + edgegen.DECLS
        counters = ['  %s: %s;' % (v.name, v.ty.name) for v in self.counters]
        self.parts = (decls, counters, helpers + routine_lines, main_lines)
        return as_program(self.seed, self.parts)


def as_program(seed, parts):
    decls, counters, routines, main = parts
    out = ['program Diff%d;' % seed, FPC_PRELUDE] + decls + counters + routines + ['begin'] + main + ['end.']
    return '\n'.join(out) + '\n'


def as_unit(seed, parts):
    """The same program as a unit for Free Pascal alone, its main part as procedure Run: many of them compile
    in one fpc call, which costs far less than one call each."""
    decls, counters, routines, main = parts
    body = FPC_PRELUDE.split('\n')[2:-1]    # the types and routines, without {$IFDEF}, modes and uses
    out = ['unit Diff%d;' % seed, FPC_MODES, 'interface', 'procedure Run;', 'implementation',
           FPC_USES] + body + decls + routines + ['procedure Run;']
    if counters:
        out += ['var'] + counters
    out += ['begin'] + main + ['end;', 'end.']
    return '\n'.join(out) + '\n'


def _gen(seed, nested):
    if nested is None:
        nested = os.environ.get('DIFFTEST_NESTED', '') not in ('', '0')
    g = Gen(seed, nested)
    g.program()
    return g.parts


def generate(seed, nested=None):
    return as_program(seed, _gen(seed, nested))


def generate_both(seed, nested=None):
    """(program text, unit text) of a seed."""
    parts = _gen(seed, nested)
    return as_program(seed, parts), as_unit(seed, parts)


if __name__ == '__main__':
    import sys
    sys.stdout.write(generate(int(sys.argv[1]) if len(sys.argv) > 1 else 1))

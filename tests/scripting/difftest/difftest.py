#!/usr/bin/env python3
"""Differential tester: random Pascal programs run by Free Pascal and by pascal_run must print the same.

  difftest.py run --engine PASCAL_RUN [--seeds 1-300] [--random N] [--time SECONDS] [-j 4] [--keep DIR]
  difftest.py check --engine PASCAL_RUN FILE.pas        one program, both outputs and their difference
  difftest.py minimise --engine PASCAL_RUN FILE.pas [-o OUT.pas]
  difftest.py conformance [--update] FOLDER              conformance programs against fpc
  difftest.py gen SEED                                   print the program of a seed

`run` exits 1 when a program prints differently (or Free Pascal cannot compile one, which is a fault of the
generator), 0 otherwise. DIFFTEST_RANDOM=N and DIFFTEST_TIME=SECONDS add N new random seeds, run for at most
that long, to a fixed list.
"""

import argparse
import concurrent.futures
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pasgen  # noqa: E402
import minimise  # noqa: E402

TIMEOUT = 20


class Outcome:
    def __init__(self, status, out=b'', err=b''):
        self.status = status      # ok, error (run-time), compile (error), timeout
        self.out = out
        self.err = err

    def key(self):
        return (self.status, self.out)


def run_fpc(src, work):
    """Compiles src with fpc in work and runs it; None when fpc refuses the program."""
    path = os.path.join(work, 'p.pas')
    with open(path, 'w') as f:
        f.write(src)
    exe = os.path.join(work, 'p')
    if os.path.exists(exe):
        os.remove(exe)
    c = subprocess.run(['fpc', '-O-', '-v0', '-FE' + work, path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       cwd=work)
    if c.returncode != 0 or not os.path.exists(exe):
        return None, c.stdout.decode('utf-8', 'replace')
    try:
        r = subprocess.run([exe], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT, cwd=work)
    except subprocess.TimeoutExpired:
        return Outcome('timeout'), ''
    return Outcome('ok' if r.returncode == 0 else 'error', r.stdout, r.stderr), ''


def run_engine(engine, src, work):
    path = os.path.join(work, 'e.pas')
    with open(path, 'w') as f:
        f.write(src)
    try:
        r = subprocess.run([engine, path, '--check-temps'], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT,
                           cwd=work)
    except subprocess.TimeoutExpired:
        return Outcome('timeout')
    status = {0: 'ok', 1: 'compile'}.get(r.returncode, 'error')
    return Outcome(status, r.stdout, r.stderr)


def compare(engine, src, work):
    """(verdict, fpc outcome, engine outcome); verdict is same, differ or fpc-refuses."""
    f, log = run_fpc(src, work)
    if f is None:
        return 'fpc-refuses', log, None
    e = run_engine(engine, src, work)
    return ('same' if f.key() == e.key() else 'differ'), f, e


def keep_files(keep, seed, src, verdict, f, e):
    os.makedirs(keep, exist_ok=True)
    with open(os.path.join(keep, 'seed%d.pas' % seed), 'w') as out:
        out.write(src)
    if verdict == 'fpc-refuses':
        with open(os.path.join(keep, 'seed%d.fpc.log' % seed), 'w') as out:
            out.write(f)
        return
    with open(os.path.join(keep, 'seed%d.out' % seed), 'wb') as out:
        out.write(f.out)
    with open(os.path.join(keep, 'seed%d.engine' % seed), 'wb') as out:
        out.write(e.out + b'--- status ' + e.status.encode() + b'\n' + e.err)


def verdict_of(seed, src, f, e, keep):
    verdict = 'same' if f.key() == e.key() else 'differ'
    if verdict != 'same' and keep:
        keep_files(keep, seed, src, verdict, f, e)
    return seed, verdict, '' if verdict == 'same' else first_difference(f, e)


def one_seed(engine, seed, keep):
    """One program compiled on its own: slow, but names the program that fpc refuses."""
    work = tempfile.mkdtemp(prefix='difftest-')
    try:
        src = pasgen.generate(seed)
        f, log = run_fpc(src, work)
        if f is None and ('Internal error' in log or 'Error while linking' in log):
            # fpc's own faults (an internal error, a jump to a label it never emitted): nothing to compare
            return seed, 'fpc-fault', ' '.join(l for l in log.splitlines() if 'rror' in l)[:200]
        if f is None:
            if keep:
                keep_files(keep, seed, src, 'fpc-refuses', log, None)
            return seed, 'fpc-refuses', ' '.join(l for l in log.splitlines() if 'Error' in l or 'Fatal' in l)[:300]
        return verdict_of(seed, src, f, run_engine(engine, src, work), keep)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def one_batch(engine, seeds, keep):
    """Programs compiled by one fpc call as units of one program, which runs one of them per process."""
    work = tempfile.mkdtemp(prefix='difftest-')
    try:
        srcs = {}
        for seed in seeds:
            prog, unit = pasgen.generate_both(seed)
            srcs[seed] = prog
            with open(os.path.join(work, 'diff%d.pas' % seed), 'w') as out:
                out.write(unit)
        main = ['program Batch;', 'uses ' + ', '.join('Diff%d' % s for s in seeds) + ';', 'var s: string;', 'begin',
                '  s := ParamStr(1);']
        main += ["  if s = '%d' then Diff%d.Run;" % (s, s) for s in seeds]
        main.append('end.')
        path = os.path.join(work, 'batch.pas')
        with open(path, 'w') as out:
            out.write('\n'.join(main) + '\n')
        c = subprocess.run(['fpc', '-O-', '-v0', '-FE' + work, path], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, cwd=work)
        exe = os.path.join(work, 'batch')
        if c.returncode != 0 or not os.path.exists(exe):
            return [one_seed(engine, s, keep) for s in seeds]
        results = []
        for seed in seeds:
            try:
                r = subprocess.run([exe, str(seed)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT,
                                   cwd=work)
                f = Outcome('ok' if r.returncode == 0 else 'error', r.stdout, r.stderr)
            except subprocess.TimeoutExpired:
                f = Outcome('timeout')
            results.append(verdict_of(seed, srcs[seed], f, run_engine(engine, srcs[seed], work), keep))
        return results
    finally:
        shutil.rmtree(work, ignore_errors=True)


def first_difference(f, e):
    if f.status != e.status:
        msg = 'status fpc=%s engine=%s' % (f.status, e.status)
        if e.status == 'compile':
            msg += ': ' + e.err.decode('utf-8', 'replace').strip().splitlines()[0][:200]
        return msg
    fl, el = f.out.split(b'\n'), e.out.split(b'\n')
    for i in range(max(len(fl), len(el))):
        a = fl[i] if i < len(fl) else b'<none>'
        b = el[i] if i < len(el) else b'<none>'
        if a != b:
            return 'line %d: fpc %r engine %r' % (i + 1, a[:80], b[:80])
    return 'output'


def first_message(err):
    """The first compiler message without its file and position."""
    for line in err.decode('utf-8', 'replace').splitlines():
        if line.startswith('[Error]'):
            return re.sub(r'^\[Error\] [^:]*\([0-9:]+\): ', '', line)
    return ''


def parse_seeds(text):
    seeds = []
    for part in text.split(','):
        part = part.strip()
        if not part:
            continue
        if '-' in part[1:]:
            a, b = part.split('-', 1)
            seeds.extend(range(int(a), int(b) + 1))
        else:
            seeds.append(int(part))
    return seeds


def cmd_run(args):
    if shutil.which('fpc') is None:
        print('fpc (package fp-compiler) is not installed: skipped')
        return 77
    seeds = parse_seeds(args.seeds) if args.seeds else []
    nrandom = args.random if args.random is not None else int(os.environ.get('DIFFTEST_RANDOM', '0'))
    limit = args.time if args.time is not None else float(os.environ.get('DIFFTEST_TIME', '0') or 0)
    fixed = len(seeds)
    if nrandom:
        rnd = random.SystemRandom()
        seeds += [rnd.randrange(10 ** 6, 10 ** 9) for _ in range(nrandom)]
    start = time.time()
    fixed_set = set(seeds[:fixed])
    counts = {'same': 0, 'differ': 0, 'fpc-refuses': 0, 'fpc-fault': 0}
    failures = []
    # the fixed seeds and the random ones never share a batch, so the time bound stops only random ones
    batches = [seeds[i:min(i + args.batch, fixed)] for i in range(0, fixed, args.batch)]
    batches += [seeds[i:i + args.batch] for i in range(fixed, len(seeds), args.batch)]
    def summary():
        total = sum(counts.values())
        print('%d programs (%d fixed, %d random) in %.1f s: %d same, %d differ, %d not compiled by fpc, '
              '%d skipped for faults of fpc' % (total, min(total, fixed), max(0, total - fixed), time.time() - start,
                                                 counts['same'], counts['differ'], counts['fpc-refuses'],
                                                 counts['fpc-fault']), flush=True)

    def stopped(signum, frame):
        # a long run stopped from outside still reports what it reached (the batches under way are lost)
        print('stopped by signal %d' % signum)
        summary()
        os._exit(1)
    signal.signal(signal.SIGTERM, stopped)
    signal.signal(signal.SIGINT, stopped)
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        pending = set()
        it = iter(batches)
        done_feeding = False
        while True:
            while not done_feeding and len(pending) < args.jobs:
                b = next(it, None)
                if b is None or (limit and b[0] not in fixed_set and time.time() - start > limit):
                    done_feeding = True
                    break
                pending.add(pool.submit(one_batch, args.engine, b, args.keep))
            if not pending:
                break
            done, pending = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
            for fut in done:
                for seed, verdict, detail in fut.result():
                    counts[verdict] += 1
                    if verdict not in ('same', 'fpc-fault'):
                        failures.append((seed, verdict, detail))
                        if not args.quiet:
                            print('seed %d: %s %s' % (seed, verdict, detail), flush=True)
    summary()
    return 0 if not failures else 1


def cmd_check(args):
    src = open(args.file).read()
    work = tempfile.mkdtemp(prefix='difftest-')
    try:
        verdict, f, e = compare(args.engine, src, work)
        if verdict == 'fpc-refuses':
            print(f)
            return 2
        sys.stdout.write('--- fpc (%s)\n' % f.status)
        sys.stdout.write(f.out.decode('utf-8', 'replace'))
        sys.stdout.write('--- engine (%s)\n' % e.status)
        sys.stdout.write(e.out.decode('utf-8', 'replace') + e.err.decode('utf-8', 'replace'))
        print('--- %s' % verdict)
        if args.expected:
            with open(args.expected, 'wb') as out:
                out.write(f.out)
        return 0 if verdict == 'same' else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


def cmd_minimise(args):
    src = open(args.file).read()
    work = tempfile.mkdtemp(prefix='difftest-min-')
    try:
        base = compare(args.engine, src, work)
        if base[0] != 'differ':
            print('the program does not differ (%s)' % base[0])
            return 1
        want_compile = base[2].status == 'compile'
        want_message = first_message(base[2].err)

        def still_differs(text):
            own = tempfile.mkdtemp(prefix='difftest-min-')
            try:
                # The engine is quick and refuses most broken cuts: ask fpc only about the rest.
                e = run_engine(args.engine, text, own)
                if (e.status == 'compile') != want_compile:
                    return False
                if want_compile and first_message(e.err) != want_message:
                    return False
                f, _ = run_fpc(text, own)
            finally:
                shutil.rmtree(own, ignore_errors=True)
            if f is None or f.key() == e.key():
                return False
            # a shrunk program the engine refuses is another fault unless that was the fault to begin with
            if want_compile:
                return e.status == 'compile' and first_message(e.err) == want_message
            return e.status != 'compile'

        small = minimise.minimise(src, still_differs, log=None if args.quiet else sys.stderr)
        if args.output:
            with open(args.output, 'w') as out:
                out.write(small)
        else:
            sys.stdout.write(small)
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


def engine_only(folder):
    names = set()
    path = os.path.join(folder, 'engine_only.txt')
    if os.path.exists(path):
        for line in open(path):
            line = line.strip()
            if line and not line.startswith('#'):
                names.add(line.split(':', 1)[0].strip())
    return names


def cmd_conformance(args):
    """Each conformance program not listed as engine-only must print its .out when fpc compiles it."""
    if shutil.which('fpc') is None:
        print('fpc (package fp-compiler) is not installed: skipped')
        return 77
    folder = args.folder
    skip = engine_only(folder)
    names = sorted(f[:-4] for f in os.listdir(folder)
                   if f.endswith('.pas') and os.path.exists(os.path.join(folder, f[:-4] + '.out')))
    bad = 0
    env = dict(os.environ, LANG='C.UTF-8', LC_ALL='C.UTF-8')   # strings with accents go out as UTF-8
    for name in names:
        if name in skip:
            continue
        work = tempfile.mkdtemp(prefix='difftest-conf-')
        try:
            for f in os.listdir(folder):
                if f.endswith('.pas') or f.endswith('.inc'):
                    shutil.copy(os.path.join(folder, f), work)
            c = subprocess.run(['fpc', '-O-', '-v0', '-FE' + work, os.path.join(work, name + '.pas')],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=work)
            if c.returncode != 0:
                print('%s: fpc refuses it: %s' % (name, ' '.join(l for l in c.stdout.decode('utf-8', 'replace')
                                                               .splitlines() if 'Error' in l)[:300]))
                bad += 1
                continue
            try:
                r = subprocess.run([os.path.join(work, name)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   timeout=TIMEOUT, cwd=work, env=env)
            except subprocess.TimeoutExpired:
                print('%s: fpc\'s build did not end in %d s' % (name, TIMEOUT))
                bad += 1
                continue
            expected_path = os.path.join(folder, name + '.out')
            expected = open(expected_path, 'rb').read()
            if r.stdout != expected:
                if args.update:
                    with open(expected_path, 'wb') as out:
                        out.write(r.stdout)
                    print('%s: expected output rewritten from fpc' % name)
                else:
                    print('%s: fpc prints otherwise' % name)
                    bad += 1
        finally:
            shutil.rmtree(work, ignore_errors=True)
    print('%d conformance programs checked against fpc, %d engine-only, %d differ' % (
        len(names) - len(skip & set(names)), len(skip & set(names)), bad))
    return 1 if bad else 0


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest='cmd', required=True)
    r = sub.add_parser('run')
    r.add_argument('--engine', required=True)
    r.add_argument('--seeds', default='')
    r.add_argument('--random', type=int)
    r.add_argument('--time', type=float)
    r.add_argument('-j', '--jobs', type=int, default=4)
    r.add_argument('--keep')
    r.add_argument('--batch', type=int, default=20, help='programs per fpc call')
    r.add_argument('-q', '--quiet', action='store_true')
    c = sub.add_parser('check')
    c.add_argument('--engine', required=True)
    c.add_argument('--expected', help='write fpc\'s output here')
    c.add_argument('file')
    m = sub.add_parser('minimise')
    m.add_argument('--engine', required=True)
    m.add_argument('-o', '--output')
    m.add_argument('-q', '--quiet', action='store_true')
    m.add_argument('file')
    k = sub.add_parser('conformance')
    k.add_argument('--update', action='store_true', help='rewrite each .out with what fpc prints')
    k.add_argument('folder')
    g = sub.add_parser('gen')
    g.add_argument('seed', type=int)
    args = p.parse_args()
    if args.cmd == 'run':
        return cmd_run(args)
    if args.cmd == 'check':
        return cmd_check(args)
    if args.cmd == 'minimise':
        return cmd_minimise(args)
    if args.cmd == 'conformance':
        return cmd_conformance(args)
    sys.stdout.write(pasgen.generate(args.seed))
    return 0


if __name__ == '__main__':
    sys.exit(main())

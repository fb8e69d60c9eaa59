#!/usr/bin/env python3
"""An independent oracle for the cache codes, compression, Triple-DES, the stored-password form and the
encrypted-script format, written from their description alone, with Python's zlib and the Triple-DES of
`cryptography` (itself checked against the openssl command line where one is found) as references.

  codeoracle.py driver DRIVER [--seed N] [--count N]    the routines through code_oracle_driver
  codeoracle.py encryptor HXENCRYPT DRIVER              hxencrypt's command line, files and messages
  codeoracle.py script HARLIX DRIVER [--seed N]         the script functions as a start-up script sees them,
                                                        and encrypted scripts run and compile-tested by harlix

The two keys are the program's own choice: the driver answers the script key (held to the GUID shape the
description gives it), and the stored-password key is written below; everything else the model reckons itself.
Damaged encrypted files (flipped bytes, cuts, bytes added or taken out, another key, a marker changed, a huge
comment) must read as the model reads them, and in the real program's compile test fail with a report, never a
crash or a hang. Where the description leaves a choice open the model takes the program's:
- id2num of a code too long for 64 bits gives 0 (the description's integer has no bound).
- zDecompress ignores bytes after the end of the stream (as zlib's own one-call reader does) and has a bound of
  512 MiB (not reached here: inflating that much takes too long); the reader of encrypted scripts refuses bytes
  after the stream's end.
- ScriptEncrypt refuses a password or comment holding 0x1A, which no reader could take apart again.
- hxencrypt's "*.*" takes every file of the folder, with a point in its name or not (as the pattern does on the
  platform the description was written for), and an unwritable destination ends the program with a message and
  a non-zero code. Its usage text ends with exit code 2 and a refused run with 1, where the description has 0
  for every normal end: a known difference, kept.
- IsValidGS counts bytes: a first character outside ASCII makes the text fail (only IsvalidGC and IsvalidWM use
  it, whose first two characters are ASCII letters anyway).
Each difference is printed with its seed and input; the exit code is 1 when there is one, 77 when a reference
package is missing.
"""

import argparse
import base64
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zlib

sys.dont_write_bytecode = True  # no byte-code cache beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from harlixrun import harlix_env, script_answers  # noqa: E402

try:
    from cryptography.hazmat.primitives.ciphers import Cipher, modes
    try:
        from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
    except ImportError:
        from cryptography.hazmat.primitives.ciphers.algorithms import TripleDES
except ImportError:
    print("python3-cryptography is missing: skipped")
    sys.exit(77)

INT64_MAX = 2 ** 63 - 1

# ---------------------------------------------------------------------------------------------------------------
# Cache codes

ALPHABET = b"0123456789ABCDEFGHJKMNPQRTVWXYZ"
OFFSET = 411120


def m_num2id(n):
    if n <= 0:
        return b""
    base, v = (16, n) if n <= 0xFFFF else (31, n + OFFSET)
    out = b""
    while v:
        out = ALPHABET[v % base:v % base + 1] + out
        v //= base
    return out


def m_id2num(code):
    s = code.split(b"-", 1)[0]
    if not s:
        return 0
    hexa = len(s) <= 4 and s[0] in b"0123456789ABCDEF"
    base = 16 if hexa else 31
    total, weight = 0, 1
    for c in reversed(s):
        i = ALPHABET.find(bytes([c]))
        if i < 0:
            break
        total += i * weight
        weight *= base
    else:
        if not hexa:
            total -= OFFSET
    return total if -INT64_MAX <= total <= INT64_MAX else 0


ID_CHARS = set(b"!#$%&'()+,-.0123456789;=@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]_")


def m_chars(text):
    """The characters of a UTF-8 text (a stray byte counts as one)."""
    return text.decode("utf-8", "surrogateescape")


def m_isvalidid(text):
    t = m_chars(text)
    return 3 <= len(t) <= 64 and all(ord(c) < 128 and ord(c.upper()) in ID_CHARS for c in t)


def m_isvalidgs(text):
    return 3 <= len(text) <= 10 and all(c in ALPHABET for c in text[1:])


def m_isguid(text):
    t = m_chars(text)
    return len(t) == 36 and all(c in "0123456789abcdef-" for c in (ch.lower() if ch.isascii() else ch for ch in t))


def m_valid(text):
    gs = m_isvalidgs(text)
    return "".join("1" if b else "0" for b in (m_isvalidid(text), gs, gs and text[:2] == b"GC",
                                                gs and text[:2] == b"WM", m_isguid(text)))


def m_delwpt(text, flag):
    if flag == 1:
        heads = (b"<p>Additional Waypoints</p>", b"<p>Additional Hidden Waypoints</p>")
    else:
        heads = (b"\r\nAdditional Waypoints\r\n", b"\r\nAdditional Hidden Waypoints\r\n")
    for h in heads:
        i = text.rfind(h)
        if i >= 0:
            return text[:i]
    return text


# ---------------------------------------------------------------------------------------------------------------
# Triple-DES: the key cut or padded to 24 bytes (K3 = K1 for a key of 16 bytes or fewer), standard CBC over the
# full blocks with E(0) as its initial value, a short tail xored with E of the last chaining value.

def m_key24(key):
    k = (key + bytes(24))[:24]
    return k[:16] + k[:8] if len(key) <= 16 else k


def m_block(key24, block):
    return Cipher(TripleDES(key24), modes.ECB()).encryptor().update(block)


def xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def m_enc3(data, key):
    k = m_key24(key)
    iv = m_block(k, bytes(8))
    full = len(data) // 8 * 8
    out = Cipher(TripleDES(k), modes.CBC(iv)).encryptor().update(data[:full]) if full else b""
    if len(data) > full:
        cv = out[-8:] if full else iv
        out += xor(data[full:], m_block(k, cv))
    return out


def m_dec3(data, key):
    k = m_key24(key)
    iv = m_block(k, bytes(8))
    full = len(data) // 8 * 8
    out = Cipher(TripleDES(k), modes.CBC(iv)).decryptor().update(data[:full]) if full else b""
    if len(data) > full:
        cv = data[full - 8:full] if full else iv
        out += xor(data[full:], m_block(k, cv))
    return out


def openssl_block(key24, block):
    """One EDE block by the openssl command line, to check the model's reference; None without openssl."""
    exe = shutil.which("openssl")
    if not exe:
        return None
    p = subprocess.run([exe, "enc", "-des-ede3", "-nopad", "-K", key24.hex()], input=block, capture_output=True)
    return p.stdout if p.returncode == 0 else None


def check_reference():
    """The model's own vectors: the description's MurmurHash2 value, and EDE blocks against openssl's."""
    problems = []
    if zlib.decompress(zero_stream(3)) != bytes(3 * ZERO_CHUNK):
        problems.append("model zero_stream(3) is no stream of 3 MiB of zeros")
    if m_murmur(b"abc") != 1920975550:
        problems.append("model MurmurHash2(abc) = %d" % m_murmur(b"abc"))
    rnd = random.Random(99)
    for _ in range(3):
        k, b = rnd.randbytes(24), rnd.randbytes(8)
        ref = openssl_block(k, b)
        if ref is not None and ref != m_block(k, b):
            problems.append("openssl and cryptography differ for key %s block %s" % (k.hex(), b.hex()))
    return problems


# ---------------------------------------------------------------------------------------------------------------
# MurmurHash2, seed 0xc58f1a7b

from murmur2 import murmur2 as m_murmur  # noqa: E402


# ---------------------------------------------------------------------------------------------------------------
# Compression, the stored-password form and the encrypted-script format

ZLIB_CAP = 512 * 1024 * 1024


def m_zc(data):
    return zlib.compress(data)


def m_zd(data, whole=False):
    """The unpacked bytes, or "raise zlib" for what is not a whole zlib stream (nor, when whole, one followed by
    more bytes)."""
    if not data:
        return b""
    try:
        d = zlib.decompressobj()
        out = d.decompress(data, ZLIB_CAP + 1)
        if len(out) > ZLIB_CAP or not d.eof or (whole and d.unused_data):
            return "raise zlib"
        return out
    except zlib.error:
        return "raise zlib"


ZERO_CHUNK = 1 << 20


def zero_stream(chunks):
    """A zlib stream of chunks MiB of zeros, made without packing them all: after a full flush deflate starts
    afresh, so every further chunk packs to the same bytes; the trailer's checksum is reckoned apart."""
    c = zlib.compressobj(1)
    zeros = bytes(ZERO_CHUNK)
    first = c.compress(zeros) + c.flush(zlib.Z_FULL_FLUSH)
    again = c.compress(zeros) + c.flush(zlib.Z_FULL_FLUSH)
    end = c.flush()[:-4]
    adler = 1
    for _ in range(chunks):
        adler = zlib.adler32(zeros, adler)
    return first + again * (chunks - 1) + end + adler.to_bytes(4, "big")


# The stored-password key: 24 fixed characters that the description leaves to the program; this is its value.
STORED_KEY = b"MjjXft - xogozbyi wlilxc"


def m_pwenc(pw, key):
    return b"." + base64.b64encode(m_enc3(pw, key))


def m_pwdec(stored, key):
    if stored[:1] != b".":
        return stored
    return m_dec3(base64.b64decode(stored[1:]), key)


MAGIC = b"HXENCRYPT"


def m_senc(script, pw, key, comment=b"", level=-1):
    if script.startswith(MAGIC):
        return script
    if b"\x1a" in pw or b"\x1a" in comment:
        return "raise crypt"
    head = MAGIC + (b"\x09" + comment + b"\x1a" if comment else b"\x1a")
    return head + m_enc3(pw + b"\x1a" + zlib.compress(script, level), key)


def m_plain(data, key):
    i = data.find(b"\x1a")
    return m_dec3(data[i + 1:] if i >= 0 else data, key)


def m_sdec(data, key):
    if not data.startswith(MAGIC):
        return data
    p = m_plain(data, key)
    j = p.find(b"\x1a")
    return m_zd(p[j + 1:] if j >= 0 else p, whole=True)


def m_spass(data, key):
    if not data.startswith(MAGIC):
        return b""
    p = m_plain(data, key)
    j = p.find(b"\x1a")
    return p[:j] if j >= 0 else p


def m_scomment(data):
    if not data.startswith(MAGIC) or data[9:10] != b"\x09":
        return b""
    j = data.find(b"\x1a", 10)
    return data[10:j] if j >= 0 else data[10:]


# ---------------------------------------------------------------------------------------------------------------
# Generated inputs

def rnd_code(rnd):
    kind = rnd.random()
    n = rnd.choice([1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 14])
    if kind < 0.5:
        return bytes(rnd.choice(ALPHABET) for _ in range(n))
    if kind < 0.7:
        return bytes(rnd.choice(b"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ") for _ in range(n))
    if kind < 0.85:
        return bytes(rnd.choice(ALPHABET + b"-gcxa !\xc3\xa9") for _ in range(n))
    return bytes(rnd.choice(b"0123456789ABCDEF") for _ in range(rnd.randint(1, 5)))


def rnd_idtext(rnd):
    pool = [b"GC", b"WM", b"gc", b"wm", b"GC12AB", b"GCIO", b"TB", b"GL", b"PR", b" ", b"-", b"_", b"!#$%&'()+,.;=@[]",
            b"\"", b"*", b"/", b":", b"<", b"?", b"\\", b"^", b"`", b"{", b"|", b"}", b"~", b"\t", b"\x00", b"\xc3\xa9",
            b"\xe2\x82\xac", b"abcdefghijklmnopqrstuvwxyz", b"0123456789", b"ABCDEFGHJKMNPQRTVWXYZ", b"ILOSU"]
    out = b""
    for _ in range(rnd.randint(0, 6)):
        piece = rnd.choice(pool)
        if len(piece) > 3 and rnd.random() < 0.5:
            a = rnd.randrange(len(piece))
            piece = piece[a:a + rnd.randint(1, 4)]
        out += piece
    if rnd.random() < 0.15:
        out = bytes(rnd.choice(ALPHABET) for _ in range(rnd.randint(60, 70)))
    return out


def rnd_guid(rnd):
    t = bytes(rnd.choice(b"0123456789abcdefABCDEF") for _ in range(32))
    g = t[:8] + b"-" + t[8:12] + b"-" + t[12:16] + b"-" + t[16:20] + b"-" + t[20:]
    r = rnd.random()
    if r < 0.2:
        i = rnd.randrange(36)
        g = g[:i] + bytes([rnd.choice(b"gG -_{}xz\xc3")]) + g[i + 1:]
    elif r < 0.3:
        g = g[:rnd.randint(30, 35)] if rnd.random() < 0.5 else g + b"0"
    elif r < 0.4:
        g = b"-" * 36
    elif r < 0.5:
        g = bytes(rnd.choice(b"0123456789abcdefABCDEF-") for _ in range(36))
    return g


def rnd_bytes(rnd, most):
    r = rnd.random()
    n = rnd.randint(0, most)
    if r < 0.3:
        return rnd.randbytes(n)
    if r < 0.6:
        return bytes(rnd.choice(b"ab \r\n\x00\xff") for _ in range(n))
    return bytes(rnd.choice(b"begin end; writeln('x');\r\n") for _ in range(n))


def rnd_listing(rnd):
    pieces = [b"<p>Additional Waypoints</p>", b"<p>Additional Hidden Waypoints</p>", b"\r\nAdditional Waypoints\r\n",
              b"\r\nAdditional Hidden Waypoints\r\n", b"Additional Waypoints", b"<p>additional waypoints</p>",
              b"\nAdditional Waypoints\n", b"text ", b"<p>", b"</p>", b"\r\n", b"WP1 - N 50 12.345"]
    return b"".join(rnd.choice(pieces) for _ in range(rnd.randint(0, 6)))


def damage(rnd, data):
    """A damaged copy of an encrypted file: a flipped byte, a cut, a piece added or taken out."""
    r = rnd.random()
    if not data:
        return data
    if r < 0.4:
        i = rnd.randrange(len(data))
        return data[:i] + bytes([data[i] ^ (1 << rnd.randrange(8))]) + data[i + 1:]
    if r < 0.7:
        return data[:rnd.randrange(len(data))]
    if r < 0.85:
        i = rnd.randrange(len(data))
        return data[:i] + rnd.randbytes(rnd.randint(1, 9)) + data[i:]
    i = rnd.randrange(len(data))
    return data[:i] + data[i + rnd.randint(1, 9):]


# ---------------------------------------------------------------------------------------------------------------
# The routines through the driver

def hx(b):
    return b.hex() or "-"


def unhex(s):
    return b"" if s == "-" else bytes.fromhex(s)


def ask_driver(driver, lines):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write("".join(line + "\n" for line in lines))
        name = f.name
    try:
        p = subprocess.run([driver, name], capture_output=True, text=True, timeout=300)
    finally:
        os.unlink(name)
    answers = p.stdout.splitlines()
    if p.returncode != 0 or len(answers) != len(lines):
        sys.exit("driver failed (%d, %d answers for %d cases): %s" % (p.returncode, len(answers), len(lines),
                                                                      p.stderr[-2000:]))
    return answers


def script_key(driver):
    return unhex(ask_driver(driver, ["key"])[0])


def expect_text(want):
    """The driver's answer for a model result: bytes as hexadecimal, or "raise" for an error."""
    return want if isinstance(want, str) else hx(want)


def driver_cases(seed, count, key):
    rnd = random.Random(seed)
    cases = []  # (line, expected answer, what to show)

    def add(line, want, show):
        cases.append((line, want, show))

    # Codes: the description's values, both range ends, random numbers and random digit texts.
    nums = [1, 15, 16, 255, 4095, 4096, 65535, 65536, 65537, 100000, 512400, 512401, 10000000, 0, -1, -65536,
            2 ** 31 - 1, 2 ** 32, 2 ** 53, INT64_MAX - OFFSET, INT64_MAX - OFFSET + 1, INT64_MAX]
    nums += [rnd.randint(1, 70000) for _ in range(count // 8)] + [rnd.randint(1, 2 ** rnd.randint(17, 63) - 1)
                                                                   for _ in range(count // 8)]
    for n in nums:
        add("num2id\t%d" % n, hx(m_num2id(n)), "num2id(%d)" % n)
        if n > 0:
            add("id2num\t" + hx(m_num2id(n)), str(n), "id2num(num2id(%d))" % n)
    codes = [b"1G", b"GZ1-X", b"g000", b"AgZ", b"", b"-12", b"FFFF", b"G000", b"ZZZZ", b"10000", b"H4VQ", b"B8EKJ",
             b"FFFFF", b"GGGG", b"0000", b"00000", b"0G", b"Z" * 12, b"Z" * 13, b"Z" * 20, b"1" + b"0" * 12,
             b"BP03J95HJQXX5", b"BP03J95HJQXX6", b"BP03J95HJQXY0", b"a" + b"Z" * 13, b"12 34"]
    codes += [rnd_code(rnd) for _ in range(count // 4)]
    for c in codes:
        add("id2num\t" + hx(c), str(m_id2num(c)), "id2num(%r)" % c)

    # Validity tests.
    texts = [b"GC12AB", b"gc12ab", b"GC12IO", b"GC", b"GC1", b"WM1", b"WM", b"wm12", b"GC1234567", b"GC12345678",
             b"GC123456789", b"ab", b"abc", b"a b", b"A" * 64, b"A" * 65, b"-" * 36, b"\xc3\xa9C12", b"XGC1",
             b"GC-12", b"GCSU", b"GC\xc3\xa9", b"TB" + b"0" * 8]
    texts += [rnd_idtext(rnd) for _ in range(count // 2)] + [rnd_guid(rnd) for _ in range(count // 4)]
    for t in texts:
        add("valid\t" + hx(t), m_valid(t), "valid(%r) as ID GS GC WM GUID" % t)

    # The waypoint table cut.
    for _ in range(count // 4):
        t, flag = rnd_listing(rnd), rnd.choice([0, 1, 2, -1])
        add("delwpt\t%s\t%d" % (hx(t), flag), hx(m_delwpt(t, flag)), "DelAddWpt(%r, %d)" % (t, flag))

    # Compression: round trips, exact streams, other framings, damaged and cut streams.
    datas = [b"", b"a", b"\x00" * 100000, rnd.randbytes(300000), b"abc" * 70000]
    datas += [rnd_bytes(rnd, 400) for _ in range(count // 8)]
    for d in datas:
        z = m_zc(d)
        add("zc\t" + hx(d), hx(z), "zCompress(%r...) len %d" % (d[:20], len(d)))
        add("zd\t" + hx(z), hx(d), "zDecompress(zCompress(%r...)) len %d" % (d[:20], len(d)))
    bad = [b"x", b"\x78\x9c", b"\x78\x9c\x03\x00", b"\x78\x9c\x03\x00\x00\x00\x00\x01", zlib.compress(b"abc") + b"tail",
           zlib.compress(b"abc")[:-1], zlib.compress(b"abc", 9), zlib.compress(b"abc", 0), zlib.compress(b"abc", 1)]
    for d in [b"hello world" * 5, b"", rnd.randbytes(50)]:
        raw = zlib.compressobj(wbits=-15)
        gz = zlib.compressobj(wbits=31)
        bad += [raw.compress(d) + raw.flush(), gz.compress(d) + gz.flush()]
        dicted = zlib.compressobj(zdict=b"hello world")
        bad.append(dicted.compress(d) + dicted.flush())
        z = zlib.compress(d)
        bad += [z[:i] for i in range(0, len(z), max(1, len(z) // 6))]
        bad += [z[:-4] + bytes([z[-4] ^ 1]) + z[-3:], bytes([z[0] ^ 0x10]) + z[1:]]
    for _ in range(count // 8):
        z = zlib.compress(rnd_bytes(rnd, 300))
        bad.append(damage(rnd, z))
    bad.append(rnd.randbytes(4000))
    for d in bad:
        add("zd\t" + hx(d), expect_text(m_zd(d)), "zDecompress(%s)" % d[:60].hex())
    # Many MiB from a few bytes read whole (the 512 MiB bound itself takes too long to reach here).
    add("zd\t" + hx(zero_stream(4)), hx(bytes(4 * ZERO_CHUNK)), "zDecompress of 4 MiB of zeros")

    # Triple-DES: every length to 40 and a few long ones, keys of every length to 30.
    for n in list(range(0, 41)) + [rnd.randint(41, 5000) for _ in range(count // 20)]:
        data = rnd.randbytes(n)
        k = rnd.randbytes(rnd.choice([0, 1, 7, 8, 9, 15, 16, 17, 23, 24, 25, 30]))
        if rnd.random() < 0.3:
            k = bytes(rnd.choice(b"abcXYZ019 ") for _ in range(len(k)))
        c = m_enc3(data, k)
        add("enc3\t%s\t%s" % (hx(data), hx(k)), hx(c), "Encrypt3des(%s, key %s)" % (data.hex(), k.hex()))
        add("dec3\t%s\t%s" % (hx(c), hx(k)), hx(data), "Decrypt3des(%s, key %s)" % (c.hex(), k.hex()))
        other = rnd.randbytes(n)
        add("dec3\t%s\t%s" % (hx(other), hx(k)), hx(m_dec3(other, k)),
            "Decrypt3des(%s, key %s)" % (other.hex(), k.hex()))

    # MurmurHash2.
    hashed = [b"", b"a", b"ab", b"abc", b"abcd", b"abcde", b"\xff" * 7]
    hashed += [rnd_bytes(rnd, 70) for _ in range(count // 8)]
    for d in hashed:
        add("murmur\t" + hx(d), str(m_murmur(d)), "MurmurHash2(%s)" % d.hex())

    # The stored-password form, under a given key and under the program's own.
    for pw in [b"", b"secret", b"p\xe4ss w\xf6rd", b"x" * 8, b"y" * 9] + [rnd_bytes(rnd, 30) for _ in range(10)]:
        k = rnd.randbytes(rnd.choice([16, 24, 5]))
        add("pwenc\t%s\t%s" % (hx(pw), hx(k)), hx(m_pwenc(pw, k)), "EncodeStoredPassword(%r, %s)" % (pw, k.hex()))
        add("pwdec\t%s\t%s" % (hx(m_pwenc(pw, k)), hx(k)), hx(pw), "DecodeStoredPassword(encoded %r)" % pw)
        plain64 = b"." + base64.b64encode(pw)
        add("pwdec\t" + hx(plain64), hx(m_pwdec(plain64, STORED_KEY)),
            "DecodeStoredPassword(%r) under the built-in key" % plain64)
        if pw[:1] != b".":
            add("pwdec\t" + hx(pw), hx(pw), "DecodeStoredPassword(%r) plain" % pw)
    add("pwdec\t" + hx(b"."), "-", "DecodeStoredPassword(.)")
    add("pwenc\t" + hx(b"secret"), hx(m_pwenc(b"secret", STORED_KEY)), "EncodeStoredPassword(secret), built-in key")

    # The encrypted-script format: the writer against the model, the reader on the model's files, damaged ones.
    for _ in range(count // 4):
        script = rnd_bytes(rnd, rnd.choice([0, 10, 300, 3000]))
        pw = bytes(rnd.choice(b"abc XYZ\xe9\x00\x09") for _ in range(rnd.choice([0, 1, 5, 20])))
        comment = rnd.choice([b"", b"", b"by me", b"x\x00y", bytes(rnd.choice(b"ab\x09\r\n") for _ in range(9))])
        level = rnd.choice([-1, 9, 1, 0])
        if rnd.random() < 0.05:
            pw += b"\x1a"
        if rnd.random() < 0.05:
            comment += b"\x1a"
        if rnd.random() < 0.05:
            script = MAGIC + script
        want = m_senc(script, pw, key, comment, level)
        add("senc\t%s\t%s\t%s\t%s\t%d" % (hx(script), hx(pw), hx(key), hx(comment), level), expect_text(want),
            "ScriptEncrypt(%r..., %r, %r, level %d)" % (script[:30], pw, comment, level))
        if isinstance(want, str):
            continue
        files = [want] + [damage(rnd, want) for _ in range(3)]
        files.append(want[:9] + b"\x09" + want[10:])  # the marker turned into a comment mark
        files.append(want.lower()[:9] + want[9:])
        wrong = bytearray(key)
        wrong[rnd.randrange(24)] ^= 1
        for f in files:
            add("sisenc\t" + hx(f), "1" if f.startswith(MAGIC) else "0", "ScriptIsEncrypted(%s)" % f[:40].hex())
            add("sdec\t%s\t%s" % (hx(f), hx(key)), expect_text(m_sdec(f, key)), "ScriptDecrypt(%s)" % f.hex())
            add("spass\t%s\t%s" % (hx(f), hx(key)), expect_text(m_spass(f, key)), "ScriptPassword(%s)" % f.hex())
            add("scomment\t" + hx(f), hx(m_scomment(f)), "ScriptComment(%s)" % f[:60].hex())
        add("sdec\t%s\t%s" % (hx(want), hx(bytes(wrong))), expect_text(m_sdec(want, bytes(wrong))),
            "ScriptDecrypt under a key one bit off (%s)" % want.hex())
    for f in [b"", b"HXENCRYPT", b"HXENCRYPT\x1a", b"HXENCRYPT\x09", b"HXENCRYP", b"hxencrypt\x1a1234", b"xHXENCRYPT",
              b"HXENCRYPTx" + rnd.randbytes(30), b"HXENCRYPT\x09comment only", b"plain text\x1a",
              MAGIC + b"\x1a" + m_enc3(b"pw\x1a" + zlib.compress(b"abc") + b"more", key),
              MAGIC + b"\x09c\x1a" + m_enc3(b"no separator" + zlib.compress(b"abc"), key),
              MAGIC + b"\x1a" + m_enc3(b"pw\x1a", key), MAGIC + b"\x1a" + m_enc3(b"\x1a" + zlib.compress(b""), key)]:
        add("sdec\t%s\t%s" % (hx(f), hx(key)), expect_text(m_sdec(f, key)), "ScriptDecrypt(%r)" % f)
        add("spass\t%s\t%s" % (hx(f), hx(key)), expect_text(m_spass(f, key)), "ScriptPassword(%r)" % f)
        add("scomment\t" + hx(f), hx(m_scomment(f)), "ScriptComment(%r)" % f)
    return cases


def run_driver(driver, seed, count):
    key = script_key(driver)
    diffs = []
    if not re.fullmatch(rb"[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-", key):
        diffs.append("the script key %r is not the first 24 characters of a GUID-shaped text" % key)
    cases = driver_cases(seed, count, key)
    answers = ask_driver(driver, [line for line, _, _ in cases])
    for (line, want, show), got in zip(cases, answers):
        if got != want:
            diffs.append("seed %d: %s: program %s, model %s" % (seed, show, got[:200], want[:200]))
    return len(cases), diffs


# ---------------------------------------------------------------------------------------------------------------
# hxencrypt's command line

USAGE = "Script Encryptor for Harlix\n\nUsage:\nhxencrypt <script_filename> <destination_filename> <password> " \
        "[comment]\n\n"


def run_encryptor(exe, driver, seed):
    exe = os.path.abspath(exe)
    key = script_key(driver)
    rnd = random.Random(seed)
    diffs = []
    tmp = tempfile.mkdtemp(prefix="codeoracle-enc")

    def run(*args):
        p = subprocess.run([exe] + [os.fsencode(a) if isinstance(a, str) else a for a in args], capture_output=True,
                           timeout=60, cwd=tmp)
        return p.returncode, p.stdout.decode("latin-1").replace("\r\n", "\n")

    def path(*parts):
        return os.path.join(tmp, *parts)

    def write(rel, data):
        os.makedirs(os.path.dirname(path(rel)), exist_ok=True)
        with open(path(rel), "wb") as f:
            f.write(data)
        return path(rel)

    def read(p):
        with open(p, "rb") as f:
            return f.read()

    def same(what, got, want):
        if got != want:
            diffs.append("seed %d: %s: program %r, model %r" % (seed, what, got, want))

    def files_under(p):
        return sorted(os.path.relpath(os.path.join(d, n), p) for d, _, ns in os.walk(p) for n in ns)

    try:
        # Usage for fewer than three arguments, missing source, empty password; nothing written. The program ends
        # these with 2 (usage) and 1 (refused) where the description has 0 for every normal end: kept, known.
        for args in [(), ("a",), ("a", "b")]:
            same("hxencrypt %r" % (args,), run(*args), (2, USAGE))
        src = write("in/plain.pas", b"begin end.")
        same("missing source", run(path("nosuch.pas"), path("out/x.pas"), "pw"),
             (1, 'ERROR: File "%s" does not exists!\n' % path("nosuch.pas")))
        same("missing source and empty password", run(path("nosuch.pas"), path("out/x.pas"), ""),
             (1, 'ERROR: File "%s" does not exists!\n' % path("nosuch.pas")))
        same("empty password", run(src, path("out/x.pas"), ""), (1, "ERROR: Password cannot be empty!\n"))
        same("files after the refused runs", os.path.exists(path("out")), False)

        # Single files, under missing folders, with and without a comment, of random content: byte for byte the
        # model's writer at level 9, and read back by the model's reader.
        for i in range(25):
            data = rnd_bytes(rnd, rnd.choice([0, 0, 7, 100, 5000, 70000]))
            pw = bytes(rnd.choice(b"abcXYZ 09\xe9") for _ in range(rnd.randint(1, 12)))
            comment = rnd.choice([b"", b"", b"(c) me", b"x" * 300, b"t\xe9st"])
            s = write("in/f%d.pas" % i, data)
            d = path("out", "deep%d" % i, "sub", "f.pas")
            got = run(s, d, pw, comment) if comment else run(s, d, pw)
            same("hxencrypt file %d output" % i, got, (0, ""))
            if not os.path.exists(d):
                diffs.append("seed %d: file %d (%d bytes, comment %r): no file written" % (seed, i, len(data), comment))
                continue
            out = read(d)
            same("file %d (%d bytes, password %r, comment %r) as written" % (i, len(data), pw, comment), out,
                 m_senc(data, pw, key, comment, 9))
            same("file %d read back" % i, m_sdec(out, key), data)
            same("file %d password" % i, m_spass(out, key), pw)
            # Already encrypted: copied unchanged, whatever the new password and comment.
            d2 = path("out", "again%d.pas" % i)
            same("re-encrypt %d output" % i, run(d, d2, "other", "new comment"), (0, ""))
            same("re-encrypted file %d" % i, read(d2) if os.path.exists(d2) else None, out)

        # A folder with a trailing separator: every file, none of the sub-folder's; the destination made.
        names = {"a.pas": b"begin end.", "b.txt": rnd.randbytes(99), "noext": b"x", "empty.pas": b"",
                 ".hidden.pas": b"h"}
        for n, data in names.items():
            write(os.path.join("dir", n), data)
        write(os.path.join("dir", "sub", "inner.pas"), b"inner")
        same("folder run", run(path("dir") + "/", path("dirout", "x") + "/", "pw", "c"), (0, ""))
        same("folder files written", files_under(path("dirout")),
             sorted(os.path.join("x", n) for n in names))
        for n, data in names.items():
            p = path("dirout", "x", n)
            if os.path.exists(p):
                same("folder file %s" % n, read(p), m_senc(data, b"pw", key, b"c", 9))
        # Without their trailing separators, source and destination still name the folders (the text would join
        # the names to the bare texts, writing "pre" + name beside the folder; the program keeps the files in it).
        same("folder run, bare destination", run(path("dir") + "/", path("bare", "pre"), "pw"), (0, ""))
        same("bare destination files", files_under(path("bare")), sorted(os.path.join("pre", n) for n in names))
        same("folder run, bare source", run(path("dir"), path("none") + "/", "pw")[0], 0)
        same("bare source files", files_under(path("none")) if os.path.exists(path("none")) else [],
             sorted(names))

        # The separator byte in the password or comment, and an unwritable destination: a message, no crash, no
        # file; the unwritable destination ends with a non-zero code.
        for what, args in [("password with 0x1A", (src, path("sep1.pas"), b"p\x1aw")),
                           ("comment with 0x1A", (src, path("sep2.pas"), b"pw", b"c\x1ac"))]:
            code, out = run(*args)
            if code < 0 or os.path.exists(args[1]) or not out.strip():
                diffs.append("seed %d: %s: exit %d, output %r, file %s" % (seed, what, code, out,
                                                                             os.path.exists(args[1])))
        os.makedirs(path("isdir.pas"))
        code, out = run(src, path("isdir.pas"), "pw")
        if code <= 0 or not out.strip():
            diffs.append("seed %d: destination is a folder: exit %d, output %r" % (seed, code, out))
    finally:
        shutil.rmtree(tmp)
    return diffs


# ---------------------------------------------------------------------------------------------------------------
# The script functions and encrypted scripts in the real program

SCRIPT = r"""program codeoracle;
function HexToStr(h: string): string;
var i: Integer;
begin
  Result := '';
  i := 1;
  while i < Length(h) do
  begin
    Result := Result + Chr(StrToInt('$' + Copy(h, i, 4)));
    i := i + 4;
  end;
end;
function B(v: Boolean): string;
begin
  if v then Result := '1' else Result := '0';
end;
function StartupRun: Boolean;
var all, line, op, p, a, t: string; n: Integer; outp: TStringList;
begin
  all := FileToString(Harlix_DataDir + '/cases.txt');
  outp := TStringList.Create;
  while all <> '' do
  begin
    n := Pos(#10, all);
    line := Copy(all, 1, n - 1);
    all := Copy(all, n + 1, Length(all));
    op := Copy(line, 1, 2);
    p := Copy(line, 4, Length(line));
    if op = 'zc' then a := '=' + EncodeBase64(zCompress(DecodeBase64(p)))
    else if op = 'zd' then
    begin
      try
        a := '=' + EncodeBase64(zDecompress(DecodeBase64(p)));
      except
        a := 'raise';
      end;
    end
    else if op = 'mh' then a := IntToStr(MurmurHash(DecodeBase64(p)))
    else
    begin
      t := HexToStr(p);
      a := B(IsvalidID(t)) + B(IsvalidGC(t)) + B(IsvalidWM(t)) + B(IsGuid(t));
    end;
    outp.Add(a);
  end;
  outp.SaveToFile(Harlix_DataDir + '/answers.txt');
  outp.Free;
  Result := True;
end;
begin
end.
"""

# A start-up script that leaves its mark; what it writes names the file it came from.
MARK_SCRIPT = """program mark;
{INCLUDE}function StartupRun: Boolean;
begin
  StringToFile('{TAG}' + {EXTRA}, Harlix_DataDir + '/mark.txt');
  Result := True;
end;
begin
end.
"""


def b64(b):
    return base64.b64encode(b).decode()


def script_function_cases(rnd, count):
    cases = []
    for d in [b"", b"a", b"\x00\xff" * 50, rnd.randbytes(3000)] + [rnd_bytes(rnd, 200) for _ in range(count // 10)]:
        cases.append(("zc " + b64(d), "=" + b64(m_zc(d)), "zCompress(%s)" % d[:40].hex()))
        cases.append(("zd " + b64(m_zc(d)), "=" + b64(d), "zDecompress(zCompress(%s))" % d[:40].hex()))
        cases.append(("mh " + b64(d), str(m_murmur(d)), "MurmurHash(%s)" % d[:40].hex()))
    for d in [b"x", zlib.compress(b"abc")[:-1], zlib.compress(b"abc") + b"!"] + \
             [damage(rnd, zlib.compress(rnd_bytes(rnd, 100))) for _ in range(count // 20)]:
        want = m_zd(d)
        cases.append(("zd " + b64(d), "raise" if isinstance(want, str) else "=" + b64(want),
                      "zDecompress(%s)" % d.hex()))
    texts = [b"GC12AB", b"gc12ab", b"GC12IO", b"GC", b"WM1AB", b"wm1ab", b"-" * 36, b"a b"]
    texts += [rnd_idtext(rnd) for _ in range(count // 3)] + [rnd_guid(rnd) for _ in range(count // 6)]
    for t in texts:
        v = m_valid(t)
        units = m_chars(t).encode("utf-16-be", "surrogatepass").hex()
        if any("\udc80" <= ch <= "\udcff" for ch in m_chars(t)):
            continue  # a stray byte has no character to send
        cases.append(("va " + units, v[0] + v[2] + v[3] + v[4], "IsvalidID/GC/WM, IsGuid(%r)" % t))
    return cases


def run_harlix_file(harlix, tmp, script_path, tag):
    """Runs harlix with a start-up script; the mark it left, or None."""
    data = os.path.join(tmp, "data-" + tag)
    os.makedirs(data, exist_ok=True)
    p = subprocess.run([harlix, "-d=" + data + "/", "-s=" + script_path], capture_output=True, timeout=120,
                       env=harlix_env(os.path.join(tmp, "home")))
    mark = os.path.join(data, "mark.txt")
    if not os.path.exists(mark):
        return None, p.stdout.decode("latin-1") + p.stderr.decode("latin-1")
    with open(mark, "rb") as f:
        return f.read(), ""


def startup_error(harlix, tmp, script_path, tag, limit=90):
    """Starts harlix with a start-up script that cannot run and returns its output up to the first line that
    names the script, or all of it when no such line came within limit seconds. The program then stays open as
    after any start-up script that does not end it, so it is stopped here."""
    data = os.path.join(tmp, "data-" + tag)
    os.makedirs(data, exist_ok=True)
    p = subprocess.Popen([harlix, "-d=" + data + "/", "-s=" + script_path], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, env=harlix_env(os.path.join(tmp, "home")))
    lines = []

    def collect():
        for raw in p.stdout:
            lines.append(raw.decode("latin-1"))

    reader = threading.Thread(target=collect, daemon=True)
    reader.start()
    name = os.path.basename(script_path)
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline and p.poll() is None and not any(name in line for line in lines):
        time.sleep(0.2)
    p.terminate()
    try:
        p.wait(20)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
    reader.join(5)
    return "".join(lines)


def compile_test(harlix, tmp, script_path, tag):
    """The compile test of a file: exit code and report lines."""
    data = os.path.join(tmp, "data-" + tag)
    os.makedirs(data, exist_ok=True)
    report = os.path.join(tmp, tag + ".report")
    p = subprocess.run([harlix, "-c=" + script_path, "-r=" + report, "-d=" + data + "/"], capture_output=True,
                       timeout=120, env=harlix_env(os.path.join(tmp, "home")))
    lines = []
    if os.path.exists(report):
        with open(report, "rb") as f:
            lines = f.read().decode("latin-1").splitlines()
    return p.returncode, lines


def run_script(harlix, driver, hxencrypt, seed, count):
    key = script_key(driver)
    rnd = random.Random(seed)
    diffs = []
    cases = script_function_cases(rnd, count)
    answers = script_answers(harlix, SCRIPT, [c for c, _, _ in cases], "codeoracle").decode("latin-1").splitlines()
    if len(answers) != len(cases):
        return ["the script answered %d lines for %d cases" % (len(answers), len(cases))]
    for (_, want, show), got in zip(cases, answers):
        if got != want:
            diffs.append("seed %d: %s: program %s, model %s" % (seed, show, got[:200], want[:200]))

    tmp = tempfile.mkdtemp(prefix="codeoracle-run")
    try:
        def source(tag, include=""):
            return MARK_SCRIPT.replace("{INCLUDE}", include).replace("{TAG}", tag).replace(
                "{EXTRA}", "IncMark" if include else "''").encode()

        def put(name, data):
            p = os.path.join(tmp, name)
            with open(p, "wb") as f:
                f.write(data)
            return p

        # Files of the model's writer, at the default level and at 9, with a comment, under every tail length.
        runs = []
        for i, (level, comment, pw) in enumerate([(-1, b"", b"pw"), (9, b"a comment", b"secret"), (1, b"", b"x" * 7),
                                                   (-1, b"c", b"")]):
            tag = "model%d" % i
            runs.append((tag, put(tag + ".pas", m_senc(source(tag) + b" " * i, pw, key, comment, level))))
        # A file of hxencrypt.
        if hxencrypt:
            plain = put("forenc.pas", source("hxencrypt"))
            subprocess.run([hxencrypt, plain, os.path.join(tmp, "hxenc.pas"), "pw", "note"], capture_output=True,
                           timeout=60)
            runs.append(("hxencrypt", os.path.join(tmp, "hxenc.pas")))
        # An encrypted include file (the model's) and an encrypted unit (hxencrypt's) under plain scripts.
        put("inc.inc", m_senc(b"function IncMark: string; begin Result := '+inc'; end;\r\n", b"pw", key))
        runs.append(("incl", put("incl.pas", source("incl", "{$I inc.inc}\r\n"))))
        if hxencrypt:
            unit = put("plainunit.pas", b"unit encunit;\r\ninterface\r\nfunction IncMark: string;\r\nimplementation\r\n"
                                        b"function IncMark: string; begin Result := '+unit'; end;\r\nend.\r\n")
            subprocess.run([hxencrypt, unit, os.path.join(tmp, "encunit.pas"), "pw"], capture_output=True, timeout=60)
            runs.append(("unit", put("unit.pas", source("unit", "uses encunit;\r\n"))))
        for tag, p in runs:
            mark, log = run_harlix_file(harlix, tmp, p, tag)
            want = (tag + {"incl": "+inc", "unit": "+unit"}.get(tag, "")).encode()
            if mark != want:
                diffs.append("seed %d: encrypted start-up script %s: mark %r, wanted %r; %s" % (seed, tag, mark, want,
                                                                                               log[-500:]))
            code, report = compile_test(harlix, tmp, p, "ct-" + tag)
            if (code, report) != (0, ["OK!"]):
                diffs.append("seed %d: compile test of %s: exit %d, report %r" % (seed, tag, code, report))

        # Damaged files: wrong key, flipped bytes, cuts; each compile-tested. A file the model cannot read fails to
        # compile (exit 1) with a report; one it reads (damage in the password alone) compiles.
        good = m_senc(source("dmg"), b"a password long enough", key)
        wrong = bytearray(key)
        wrong[3] ^= 0x20
        damaged = [("wrong key", m_senc(source("dmg"), b"pw", bytes(wrong))), ("cut after magic", good[:10]),
                   ("marker only", b"HXENCRYPT\x1a"), ("no marker", b"HXENCRYPT" + good[10:]),
                   ("cut in the stream", good[:len(good) - 9]), ("a byte more", good + b"\x00"),
                   ("huge comment", b"HXENCRYPT\x09" + b"c" * 3000000 + good[9:])]
        for k in range(4):
            damaged.append(("damage %d" % k, damage(rnd, good)))
        for i, (what, data) in enumerate(damaged):
            p = put("damaged%d.pas" % i, data)
            readable = not isinstance(m_sdec(data, key), str)
            code, report = compile_test(harlix, tmp, p, "dmg%d" % i)
            if readable and m_sdec(data, key) == source("dmg"):
                ok = (code, report) == (0, ["OK!"])
            elif readable:
                ok = code in (0, 1)
            else:
                ok = code == 1 and report and report != ["OK!"]
            if not ok:
                diffs.append("seed %d: compile test of a damaged file (%s, %s): exit %d, report %r" % (
                    seed, what, "readable" if readable else "unreadable", code, report[:5]))
        # A damaged start-up script: the program says why it cannot read it.
        p = put("badstart.pas", m_senc(source("bad"), b"pw", bytes(wrong)))
        out = startup_error(harlix, tmp, p, "badstart")
        if not re.search(r"badstart\.pas: .*(header check|data check|invalid|ends early)", out):
            diffs.append("seed %d: a start-up script under another key: no reading error reported: %r" % (seed,
                                                                                                         out[-800:]))
        # The magic in lower case is plain text: a compile error, not a decryption.
        p = put("lower.pas", b"hxencrypt" + good[9:])
        code, report = compile_test(harlix, tmp, p, "lower")
        if code != 1 or report == ["OK!"]:
            diffs.append("seed %d: lower-case magic: exit %d, report %r" % (seed, code, report[:5]))
    finally:
        shutil.rmtree(tmp)
    return diffs


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("mode", choices=["driver", "encryptor", "script"])
    ap.add_argument("programs", nargs="+")
    ap.add_argument("--seed", type=int, action="append")
    ap.add_argument("--count", type=int, default=400)
    args = ap.parse_args()
    diffs = check_reference()
    checks = 0
    for seed in args.seed or [1]:
        if args.mode == "driver":
            n, d = run_driver(args.programs[0], seed, args.count)
            checks += n
        elif args.mode == "encryptor":
            d = run_encryptor(args.programs[0], args.programs[1], seed)
        else:
            hxenc = args.programs[2] if len(args.programs) > 2 else None
            d = run_script(args.programs[0], args.programs[1], hxenc, seed, args.count)
        diffs += d
    for d in diffs:
        print(d)
    print("%s%d differences" % ("%d checks, " % checks if checks else "", len(diffs)))
    return 1 if diffs else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The geodesy, UTM and shape routines against two kinds of reckoner, on random sweeps of generated inputs.

- A model: the program's own formulas, written again here from their description (Vincenty's inverse and direct
  formulas with their ellipsoids, the spherical distance, the compass sectors, Snyder's UTM series with the rounded
  e^2, the portal grid, the null and same-position tests, the crossing rule, the closest point of a segment, the
  near tests, Douglas-Peucker and the shape lines read and written). The program must agree with it to the
  rounding of its arithmetic.
- Independent reckoners that share nothing with either: GeographicLib (Karney's geodesics) on the same ellipsoids,
  PROJ's exact transverse Mercator (pyproj) on the same e^2, a haversine on the same sphere and shapely's planar
  geometry. They hold the model (and so the program) to what the formulas are meant to give, within the error of
  the formulas themselves (each tolerance is stated where it is used).

  geooracle.py DRIVER [--seed N]... [--count N]          run geo_oracle_driver on the cases of each seed
  geooracle.py --script HARLIX [--seed N]... [--count N] the script functions as a start-up script of the real
                                                         program sees them (PointDistance, PointProject, WGStoUTM,
                                                         UTMtoTLR, ...)

Every difference is printed with the seed and the inputs. Exit 0: no difference; 1: differences; 77: a reference
package is missing (the test is skipped).
"""

import argparse
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
from fractions import Fraction as F

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from harlixrun import script_answers  # noqa: E402

try:
    from geographiclib.geodesic import Geodesic
    import pyproj
    from shapely.geometry import LineString, Point, Polygon
except ImportError as e:  # the reference reckoners are what this test is about: without them it is skipped
    print("skipped: %s" % e)
    sys.exit(77)

RAD = math.pi / 180

# ---------------------------------------------------------------------------------------------------------------
# The model


def coord_distance(lat1, lon1, lat2, lon2, cos2sm_when_undefined=0.0):
    """Vincenty's inverse formula as the program reckons it: (km, azimuth in degrees, converged)."""
    if abs(lat1 - lat2) < 1e-6 and abs(lon1 - lon2) < 1e-6:
        return 0.0, 0.0, True
    a = 6378137.0
    b = 6356752.3142
    f = (a - b) / a
    L = (lon2 - lon1) * RAD
    U1 = math.atan((1 - f) * math.tan(lat1 * RAD))
    U2 = math.atan((1 - f) * math.tan(lat2 * RAD))
    sU1, cU1, sU2, cU2 = math.sin(U1), math.cos(U1), math.sin(U2), math.cos(U2)
    lam = L
    it = 0
    converged = False
    while True:
        sl, cl = math.sin(lam), math.cos(lam)
        ss = math.sqrt((cU2 * sl) ** 2 + (cU1 * sU2 - sU1 * cU2 * cl) ** 2)
        cs = sU1 * sU2 + cU1 * cU2 * cl
        sigma = math.atan2(ss, cs)
        sa = cU1 * cU2 * sl / ss if ss != 0 else 0.0
        c2a = 1 - sa * sa
        c2sm = cs - 2 * sU1 * sU2 / c2a if c2a != 0 else cos2sm_when_undefined
        C = f / 16 * c2a * (4 + f * (4 - 3 * c2a))
        lam_p = lam
        lam = L + (1 - C) * f * sa * (sigma + C * ss * (c2sm + C * cs * (-1 + 2 * c2sm * c2sm)))
        it += 1
        if abs(lam - lam_p) <= 1e-13:
            converged = True
            break
        if it > 50:
            break
    u2 = c2a * (a * a - b * b) / (b * b)
    A = 1 + u2 / 16384 * (4096 + u2 * (-768 + u2 * (320 - 175 * u2)))
    B = u2 / 1024 * (256 + u2 * (-128 + u2 * (74 - 47 * u2)))
    ds = B * ss * (c2sm + B / 4 * (cs * (-1 + 2 * c2sm * c2sm) - B / 6 * c2sm * (-3 + 4 * ss * ss) *
                                   (-3 + 4 * c2sm * c2sm)))
    s = b * A * (sigma - ds)
    az = modulus(math.atan2(cU2 * math.sin(lam), cU1 * sU2 - sU1 * cU2 * math.cos(lam)), 2 * math.pi) / RAD
    # A tiny negative angle taken modulus 2 pi rounds to 2 pi itself: the interface's range (below 360) takes it as 0.
    return s / 1000, (0.0 if az >= 360 else az), converged


def project_point(lat, lon, azimuth, distance, two_argument=False):
    """Vincenty's direct formula as the program reckons it: (new lat, new lon, converged)."""
    s = distance * 1000
    a = 6378137.0
    b = 6356752.314245
    f = 1 / 298.257223563
    a1 = azimuth * RAD
    sa1, ca1 = math.sin(a1), math.cos(a1)
    tU1 = (1 - f) * math.tan(lat * RAD)
    cU1 = 1 / math.sqrt(1 + tU1 * tU1)
    sU1 = tU1 * cU1
    # Single-argument arctangent: with cos(alpha1) < 0 sigma1 moves by pi, which 2 sigma_m does not see.
    sigma1 = math.atan(tU1 / ca1) if ca1 != 0 else math.copysign(math.pi / 2, tU1) * (1 if ca1 >= 0 else -1)
    sa = cU1 * sa1
    c2a = 1 - sa * sa
    u2 = c2a * (a * a - b * b) / (b * b)
    A = 1 + u2 / 16384 * (4096 + u2 * (-768 + u2 * (320 - 175 * u2)))
    B = u2 / 1024 * (256 + u2 * (-128 + u2 * (74 - 47 * u2)))
    sigma = s / (b * A)
    it = 1
    while True:
        c2sm = math.cos(2 * sigma1 + sigma)
        ss, cs = math.sin(sigma), math.cos(sigma)
        ds = B * ss * (c2sm + B / 4 * (cs * (-1 + 2 * c2sm * c2sm) - B / 6 * c2sm * (-3 + 4 * ss * ss) *
                                       (-3 + 4 * c2sm * c2sm)))
        sp = sigma
        sigma = s / (b * A) + ds
        if abs(sigma - sp) < 1e-13:
            break
        it += 1
        if it > 100:
            return 0.0, 0.0, False
    ss, cs = math.sin(sigma), math.cos(sigma)
    c2sm = math.cos(2 * sigma1 + sigma)
    tmp = sU1 * ss - cU1 * cs * ca1
    phi2 = math.atan((sU1 * cs + cU1 * ss * ca1) / ((1 - f) * math.sqrt(sa * sa + tmp * tmp)))
    den = cU1 * cs - sU1 * ss * ca1
    if two_argument:
        lam = math.atan2(ss * sa1, den)
    else:
        lam = math.atan(ss * sa1 / den) if den != 0 else math.copysign(math.pi / 2, ss * sa1)
    C = f / 16 * c2a * (4 + f * (4 - 3 * c2a))
    L = lam - (1 - C) * f * sa * (sigma + C * ss * (c2sm + C * cs * (-1 + 2 * c2sm * c2sm)))
    return phi2 / RAD, lon + L / RAD, True


def coord_distance4(lat1, lon1, lat2, lon2):
    """The spherical distance; None where the cosine falls below -1 (NaN, or pi R when clamped: both allowed)."""
    p1, p2 = lat1 * RAD, lat2 * RAD
    c = math.sin(p1) * math.sin(p2) + math.cos(p1) * math.cos(p2) * math.cos((lon2 - lon1) * RAD)
    if c > 1:
        c = 1.0
    if c < -1:
        return None
    return 6371.1 * math.acos(c)


def azimut_direction(az):
    if az < 22.5 or az >= 337.5:
        return 0
    return int((az - 22.5) // 45) + 1


def modulus(a, b):
    return a - math.floor(a / b) * b


UTM_E2 = 0.00669438
UTM_EP2 = UTM_E2 / (1 - UTM_E2)
UTM_K0 = 0.9996
UTM_A = 6378137.0
BANDS = "CDEFGHJKLMNPQRSTUVWX"


def _trunc(v):
    return float(math.trunc(v))


def utm_zone(lat, lon, force33):
    lt = (lon + 180) - _trunc((lon + 180) / 360) * 360 - 180
    if force33:
        return 33, lt
    zone = int(_trunc((lt + 180) / 6) + 1)
    if 56 <= lat < 64 and 3 <= lt < 12:
        zone = 32
    if 72 <= lat < 84:
        if 0 <= lt < 9:
            zone = 31
        elif 9 <= lt < 21:
            zone = 33
        elif 21 <= lt < 33:
            zone = 35
        elif 33 <= lt < 42:
            zone = 37
    return zone, lt


def utm_band(lat):
    if 72 <= lat < 84:
        return "X"
    if lat >= 84 or lat < -80:
        return "Z"
    return BANDS[math.floor((lat + 80) / 8)]


def ll_to_utm(lat, lon, force33):
    zone, lt = utm_zone(lat, lon, force33)
    lon0 = 6 * zone - 183
    phi = lat * RAD
    N = UTM_A / math.sqrt(1 - UTM_E2 * math.sin(phi) ** 2)
    T = math.tan(phi) ** 2
    C = UTM_EP2 * math.cos(phi) ** 2
    A = math.cos(phi) * (lt - lon0) * RAD
    M = UTM_A * (0.9983242984503243 * phi - 0.002514607064228144 * math.sin(2 * phi) +
                 2.6390466021299826e-06 * math.sin(4 * phi) - 3.418046101696858e-09 * math.sin(6 * phi))
    east = UTM_K0 * N * (A + (1 - T + C) * A ** 3 / 6 + (5 - 18 * T + T * T + 72 * C - 58 * UTM_EP2) * A ** 5 / 120) \
        + 500000
    north = UTM_K0 * (M + N * math.tan(phi) * (A * A / 2 + (5 - T + 9 * C + 4 * C * C) * A ** 4 / 24 +
                                               (61 - 58 * T + T * T + 600 * C - 330 * UTM_EP2) * A ** 6 / 720))
    if lat < 0:
        north += 10000000
    return north, east, zone, utm_band(lat)


def utm_to_ll(north, east, zone, letter):
    x = east - 500000
    y = north
    if letter < "N":
        y -= 10000000
    lon0 = 6 * zone - 183
    mu = y / UTM_K0 / 6367449.145945056
    r = math.sqrt(1 - UTM_E2)
    e1 = (1 - r) / (1 + r)
    p1 = mu + (3 * e1 / 2 - 27 * e1 ** 3 / 32) * math.sin(2 * mu) + \
        (21 * e1 ** 2 / 16 - 55 * e1 ** 4 / 32) * math.sin(4 * mu) + (151 * e1 ** 3 / 96) * math.sin(6 * mu)
    N1 = UTM_A / math.sqrt(1 - UTM_E2 * math.sin(p1) ** 2)
    T1 = math.tan(p1) ** 2
    C1 = UTM_EP2 * math.cos(p1) ** 2
    R1 = 6335439.32722994 / (1 - UTM_E2 * math.sin(p1) ** 2) ** 1.5
    D = x / (N1 * UTM_K0)
    lat = p1 - (N1 * math.tan(p1) / R1) * (D * D / 2 -
                                          (5 + 3 * T1 + 10 * C1 - 4 * C1 * C1 - 9 * UTM_EP2) * D ** 4 / 24 +
                                          (61 + 90 * T1 + 298 * C1 + 45 * T1 * T1 - 252 * UTM_EP2 - 3 * C1 * C1) *
                                          D ** 6 / 720)
    lon = lon0 + (D - (1 + 2 * T1 + C1) * D ** 3 / 6 + (5 - 2 * C1 + 28 * T1 - 3 * C1 * C1 + 8 * UTM_EP2 +
                                                          24 * T1 * T1) * D ** 5 / 120) / math.cos(p1) / RAD
    return lat / RAD, lon


def round_half_even(q):
    fl = math.floor(q)
    diff = q - fl
    if diff > F(1, 2) or (diff == F(1, 2) and fl % 2 == 1):
        return fl + 1
    return fl


def utm_to_tlr(north, east):
    """(north text, east text) of the portal grid, reckoned exactly from the inputs."""
    n = round_half_even((F(north) - 1300000) * 32)
    e = round_half_even((F(east) + 3700000) * 32)
    return "%07x" % n, "%07x" % e


def is_null(lat, lon):
    return abs(lat) <= 1e-6 and abs(lon) <= 1e-6


def same_coord(lat1, lon1, lat2, lon2):
    if abs(lat1) <= 1e-6 and abs(lat2) <= 1e-6:
        return False
    return abs(lat1 - lat2) <= 1e-5 and abs(lon1 - lon2) <= 1e-5


class Fragile:
    """Collects whether a decision of the model lay within rounding of its threshold (either answer is right)."""

    def __init__(self):
        self.hit = False

    def lt(self, a, b, scale=1.0, exact=False):
        """a < b; exact: both sides are reckoned without rounding (equal values then stay equal)."""
        if abs(a - b) <= 1e-9 * max(abs(a), abs(b), scale) and not (exact and a == b) and not (a == 0 and b == 0):
            self.hit = True
        return a < b


def inside_polygon(pts, x, y, fr):
    """The crossing rule; appends the closing point to pts as the program does to its shape."""
    if len(pts) < 3:
        return False
    xs = [p[0] for p in pts]
    ys = [p[1] for p in pts]
    if x < min(xs) or x > max(xs) or y < min(ys) or y > max(ys):
        return False
    if pts[-1] != pts[0]:
        pts.append(pts[0])
    inside = False
    for (xi, yi), (xj, yj) in zip(pts, pts[1:]):
        if (yj < y <= yi) or (yi < y <= yj):
            if xi <= x or xj <= x:
                xc = xj + (y - yj) / (yi - yj) * (xi - xj)
                # A crossing reckoned without rounding (points on edges of whole or dyadic degrees) is the same
                # in any precision and must decide by the rule; others are fragile only near the position.
                exact = F(xc) == F(xj) + (F(y) - F(yj)) / (F(yi) - F(yj)) * (F(xi) - F(xj))
                if fr.lt(xc, x, 1.0, exact):
                    inside = not inside
    return inside


def closest_point(px, py, ax, ay, bx, by):
    wx, wy = bx - ax, by - ay
    t = (px - ax) * wx + (py - ay) * wy
    b = wx * wx + wy * wy
    if t <= 0:
        return ax, ay
    if t >= b:
        return bx, by
    return ax + t / b * wx, ay + t / b * wy


# The near tests decide on the spherical distance: with the arccosine form word for word, the rounding of the
# cosine leaves up to 0.1 m between equal positions, and NearPoints would count a shape's point at the position
# itself, which it must not. They take the same distance by the haversine, exact there.


def near_points(pts, x, y, dist, fr):
    for px, py in pts:
        d = haversine(x, y, px, py)
        if fr.lt(0, d, 1e-3) and fr.lt(d, dist, 1e-3):
            return True
    return False


def poly_distance2(pts, x, y, dist, fr):
    if len(pts) < 2:
        return False
    for (ax, ay), (bx, by) in zip(pts, pts[1:]):
        cx, cy = closest_point(x, y, ax, ay, bx, by)
        d = haversine(x, y, cx, cy)
        if not fr.lt(dist, d, 1e-3):
            return True
    return False


def simplify(pts, tol, fr):
    """Indices of the points Douglas-Peucker keeps."""
    if len(pts) < 2:
        return []
    keep = [False] * len(pts)
    keep[0] = keep[-1] = True
    t2 = tol * tol
    stack = [(0, len(pts) - 1)]
    while stack:
        i, j = stack.pop()
        if j - i < 2:
            continue
        (fx, fy), (lx, ly) = pts[i], pts[j]
        wx, wy = lx - fx, ly - fy
        b = wx * wx + wy * wy
        best, best_d, second = -1, -1.0, -1.0
        for k in range(i + 1, j):
            kx, ky = pts[k]
            vx, vy = kx - fx, ky - fy
            e = vx * wx + vy * wy
            if e <= 0:
                d = vx * vx + vy * vy
            elif e <= b:
                qx, qy = fx + e / b * wx, fy + e / b * wy
                d = (kx - qx) ** 2 + (ky - qy) ** 2
            else:
                d = (kx - lx) ** 2 + (ky - ly) ** 2
            if d > best_d:
                best, second, best_d = k, best_d, d
            elif d > second:
                second = d
        if abs(best_d - second) <= 1e-9 * best_d:
            fr.hit = True  # two points nearly tie for the farthest
        if fr.lt(t2, best_d, 1e-18):
            keep[best] = True
            stack.append((i, best))
            stack.append((best, j))
    return [k for k in range(len(pts)) if keep[k]]


def _trim(text):
    """Blanks and control characters off both ends."""
    a, b = 0, len(text)
    while a < b and text[a] <= " ":
        a += 1
    while b > a and text[b - 1] <= " ":
        b -= 1
    return text[a:b]


def _number(text):
    """'.' as the decimal point; anything else than a plain decimal number counts as 0 (the generator makes no
    forms between the two, such as exponents or a leading '+')."""
    body = text[1:] if text.startswith("-") else text
    head, _, tail = body.partition(".")
    if not head.isdigit() or (tail and not tail.isdigit()) or body.endswith(".") or not body.isascii():
        return 0.0
    return float(text)


def load_from_strings(lines, name):
    """(name, points) after LoadFromStrings of a shape with that name."""
    pts = []
    prev = (0.0, 0.0)
    for line in lines:
        if "#@" in line:
            t = _trim(line[line.index("#@") + 2:])
            if t:
                name = t
        for cut in "#;/":
            line = line.split(cut, 1)[0]
        rest = _trim(line)
        if not rest:
            continue
        # Taken step by step, a line of one number would give the point (n, n) (the second number is the whole
        # rest when no separator follows); the format is two numbers a line, and the program drops such a line.
        if not any(sep in rest for sep in ", \t"):
            continue
        first = rest.split(",", 1)[0].split(" ", 1)[0].split("\t", 1)[0]
        second = rest
        for sep in ", \t":
            if sep in second:
                second = second.split(sep, 1)[1]
        x, y = _number(_trim(first)), _number(_trim(second))
        if x != 0 and y != 0 and (x, y) != prev:
            pts.append((x, y))
            prev = (x, y)
    return name, pts


def save_to_strings(name, pts):
    return ["# " + name] + ["%s %s" % ("%.15g" % x, "%.15g" % y) for x, y in pts]


# ---------------------------------------------------------------------------------------------------------------
# The independent reckoners

GEO_INVERSE = Geodesic(6378137.0, (6378137.0 - 6356752.3142) / 6378137.0)
GEO_DIRECT = Geodesic(6378137.0, 1 / 298.257223563)
_TM = {}


def exact_utm(lat, lon, zone):
    """PROJ's transverse Mercator (Poder/Engsager, exact to nanometres) on the same e^2 and central meridian."""
    if zone not in _TM:
        _TM[zone] = pyproj.Transformer.from_crs(
            "+proj=longlat +a=6378137 +es=0.00669438 +no_defs",
            "+proj=tmerc +lat_0=0 +lon_0=%d +k=0.9996 +x_0=500000 +y_0=0 +a=6378137 +es=0.00669438 +no_defs"
            % (6 * zone - 183), always_xy=True)
    east, north = _TM[zone].transform(lon, lat)
    return north + (10000000 if lat < 0 else 0), east


def haversine(lat1, lon1, lat2, lon2):
    p1, p2 = lat1 * RAD, lat2 * RAD
    h = math.sin((p2 - p1) / 2) ** 2 + math.cos(p1) * math.cos(p2) * math.sin((lon2 - lon1) * RAD / 2) ** 2
    return 2 * 6371.1 * math.asin(min(1.0, math.sqrt(h)))


def angle_diff(a, b):
    d = (a - b) % 360
    return min(d, 360 - d)


# ---------------------------------------------------------------------------------------------------------------
# Inputs


def rnd_lat(r):
    k = r.random()
    if k < 0.1:
        return r.choice([-1, 1]) * r.uniform(89, 90)  # near the poles
    if k < 0.2:
        return r.uniform(-1e-3, 1e-3)  # near the equator
    if k < 0.25:
        return 0.0
    return math.degrees(math.asin(r.uniform(-1, 1)))  # uniform over the sphere


def rnd_lon(r):
    k = r.random()
    if k < 0.15:
        return r.choice([-1, 1]) * r.uniform(179, 180)  # the date line
    if k < 0.2:
        return r.choice([-180.0, 180.0, 0.0])
    return r.uniform(-180, 180)


def distance_pairs(r, count):
    out = []
    for i in range(count):
        lat1, lon1 = rnd_lat(r), rnd_lon(r)
        k = i % 8
        if k == 0:  # tiny: centimetres to metres, some below the 1e-6 degree cut
            lat2, lon2 = lat1 + r.uniform(-3e-5, 3e-5), lon1 + r.uniform(-3e-5, 3e-5)
        elif k == 1:  # near-antipodal
            lat2 = max(-90.0, min(90.0, -lat1 + r.uniform(-0.5, 0.5) * r.choice([1, 1e-3, 1e-6])))
            lon2 = lon1 + 180 + r.uniform(-0.5, 0.5) * r.choice([1, 1e-3, 1e-6])
            if lon2 > 180:
                lon2 -= 360
        elif k == 2:  # along the equator or a meridian
            if r.random() < 0.5:
                lat2, lon2, lat1 = 0.0, rnd_lon(r), 0.0
            else:
                lat2, lon2 = rnd_lat(r), lon1
        elif k == 3:  # across the date line
            lon1 = r.uniform(170, 180)
            lat2, lon2 = lat1 + r.uniform(-5, 5), r.uniform(-180, -170)
            lat2 = max(-90.0, min(90.0, lat2))
        elif k == 4:  # short: up to 50 km
            lat2 = max(-90.0, min(90.0, lat1 + r.uniform(-0.4, 0.4)))
            lon2 = lon1 + r.uniform(-0.4, 0.4)
        else:
            lat2, lon2 = rnd_lat(r), rnd_lon(r)
        out.append((lat1, lon1, lat2, lon2))
    return out


def utm_points(r, count):
    out = []
    for i in range(count):
        k = i % 6
        if k == 0:  # the Norway and Svalbard exceptions and their edges
            lat = r.choice([56.0, 64.0, 72.0, 84.0, r.uniform(55, 65), r.uniform(71, 85)])
            lon = r.choice([0.0, 3.0, 9.0, 12.0, 21.0, 33.0, 42.0, r.uniform(-1, 43)])
        elif k == 1:  # zone edges
            lat = r.uniform(-80, 84)
            lon = 6 * r.randint(-30, 30) + r.choice([0.0, -1e-9, 1e-9])
        elif k == 2:  # band edges
            lat = -80 + 8 * r.randint(0, 20) + r.choice([0.0, -1e-9, 1e-9])
            lon = r.uniform(-180, 180)
        elif k == 3:  # beyond the usual ranges
            lat = r.uniform(-90, 90)
            lon = r.uniform(-540, 540)
        else:
            lat = r.uniform(-80, 84)
            lon = r.uniform(-180, 180)
        out.append((lat, lon, r.random() < 0.1))
    return out


def polygon(r):
    """A random shape: a star-shaped simple polygon, a self-crossing one, or one with nice vertices to test edges."""
    k = r.random()
    cx, cy = r.uniform(-60, 60), r.uniform(-170, 170)
    n = r.randint(3, 9)
    if k < 0.5:
        angles = sorted(r.uniform(0, 2 * math.pi) for _ in range(n))
        rad = [r.uniform(0.1, 2) for _ in range(n)]
        pts = [(cx + q * math.cos(t), cy + q * math.sin(t)) for q, t in zip(rad, angles)]
    elif k < 0.7:
        pts = [(cx + r.uniform(-1, 1), cy + r.uniform(-1, 1)) for _ in range(n)]
    else:  # small integers: points on edges and vertices reckon exactly
        cx, cy = float(r.randint(-50, 50)), float(r.randint(-50, 50))
        pts = [(cx + r.randint(-4, 4), cy + r.randint(-4, 4)) for _ in range(n)]
    if r.random() < 0.2:
        pts.append(pts[0])
    if r.random() < 0.1:
        pts = pts[:r.randint(0, 2)]
    return pts


def probe(r, pts):
    if not pts or r.random() < 0.3:
        return (r.uniform(-60, 60), r.uniform(-170, 170)) if not pts else \
            (pts[0][0] + r.uniform(-2, 2), pts[0][1] + r.uniform(-2, 2))
    a = r.choice(pts)
    b = r.choice(pts)
    k = r.random()
    if k < 0.3:
        return a
    if k < 0.6:  # on the line between two vertices, at a nice fraction
        t = r.choice([0.5, 0.25, 0.75])
        return (a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]))
    xs, ys = [p[0] for p in pts], [p[1] for p in pts]
    return (r.uniform(min(xs) - 0.1, max(xs) + 0.1), r.uniform(min(ys) - 0.1, max(ys) + 0.1))


def portal_inputs(r):
    """Northing and easting for the portal grid: halves of the grid's unit decide ties to even, and a script's
    values carry the extended type's 64 bits, so some lie a few units of its last place beside a tie (which a
    double would round to the tie itself)."""
    def grid(base, top):
        q = F(base + r.randint(0, top)) + F(r.randint(0, 63), 64)
        return q + r.choice([0, 0, F(1, 2 ** 40), -F(1, 2 ** 40)])
    return r.choice([grid(1300000, 10 ** 6), F(r.uniform(1300000, 9999999))]), \
        r.choice([grid(0, 10 ** 6), F(r.uniform(0, 999999))])


def shape_lines(r):
    """Lines of a shape file: numbers in the separators and comments the format knows, and what it drops."""
    def num():
        k = r.random()
        if k < 0.1:
            return r.choice(["0", "0.0", "-0", "abc", "N50", "1,5", ""])
        v = r.choice([r.uniform(-90, 90), float(r.randint(-180, 180)), round(r.uniform(-180, 180), r.randint(0, 6))])
        return "%.*f" % (r.randint(0, 12), v)
    lines = []
    last = None
    for _ in range(r.randint(0, 12)):
        k = r.random()
        if k < 0.1 and last:
            lines.append(last)  # the same point again
            continue
        if k < 0.2:
            lines.append(r.choice(["", "   ", "#@ " + r.choice(["Prague district 1", "", "\tZone\t"]),
                                   "x #@name", "# 50 14", "// 50 14", "; 50 14", "\t"]))
            continue
        sep = r.choice([",", " ", "\t", ", ", " , ", "  ", ",\t", ";", "/", " ,"])
        line = num() + sep + num()
        if r.random() < 0.1:
            line += r.choice([",300", " 300", "\t300"])
        if r.random() < 0.3:
            line = r.choice(["", " ", "\t"]) + line + r.choice(["", " ", " # c", "#@ Named", " // c", ";c", "\t"])
        lines.append(line)
        last = line
    return lines


# ---------------------------------------------------------------------------------------------------------------
# Running and comparing

class Report:
    def __init__(self, seed):
        self.seed = seed
        self.count = 0
        self.diffs = []

    def check(self, ok, what):
        self.count += 1
        if not ok:
            self.diffs.append("seed %d: %s" % (self.seed, what))
        return ok


def fx(v):
    return float(v).hex()


def ext_hex(q):
    """A dyadic fraction of at most 64 significant bits as a C hexadecimal literal that strtold reads exactly."""
    q = F(q)
    assert q.denominator & (q.denominator - 1) == 0 and abs(q.numerator).bit_length() <= 64, q
    return "%s0x%xp-%d" % ("-" if q < 0 else "", abs(q.numerator), q.denominator.bit_length() - 1)


def fnum(text):
    if text.lower() in ("nan", "-nan"):
        return math.nan
    if text.lower() in ("inf", "-inf"):
        return float(text)
    return float.fromhex(text)


def pts_args(pts):
    return [str(len(pts))] + [fx(c) for p in pts for c in p]


def close(a, b, abs_tol, rel_tol=0.0):
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return abs(a - b) <= max(abs_tol, rel_tol * max(abs(a), abs(b)))


def azimuth_lever(a, md, m12):
    """How far a turn of the azimuth moves things on the ground (km per radian): the shortest of the distance,
    the reduced length m12 (which shrinks towards the antipode) and the distance to the nearer pole."""
    polar = (90 - max(abs(a[0]), abs(a[2]))) * 111
    return max(min(md, m12, polar), 1e-12)


def same_distance(d, az, md, maz, across):
    """The program's CoordDistance against the model's, both converged: the same formulas in 64-bit doubles give
    the distance within rounding (1 um). The azimuth may take sin and cos of the last lambda or of the one
    before it (they differ by the iteration's stop, 1e-13 rad): held to 2 um across. Coincident points are 0 km
    apart with azimuth 0, also when they are the same point reached another way round (longitudes 360 degrees
    apart)."""
    return close(d, md, 1e-9, 1e-12) and (angle_diff(az, maz) * RAD * across <= 2e-9 or
                                          (md < 1e-9 and d == 0 and az == 0))


def build_cases(seed, count):
    r = random.Random(seed)
    cases = []  # (driver line, checker)

    def add(fields, check):
        cases.append(("\t".join(fields), check))

    # CoordDistance and CoordDistance4.
    for lat1, lon1, lat2, lon2 in distance_pairs(r, count):
        def check_dist(ans, rep, a=(lat1, lon1, lat2, lon2)):
            d, az = fnum(ans[0]), fnum(ans[1])
            md, maz, conv = coord_distance(*a)
            what = "CoordDistance(%r, %r, %r, %r): program %r km az %r, model %r km az %r" % (a + (d, az, md, maz))
            if not rep.check(0 <= az < 360, what + " (azimuth out of range)"):
                return
            g = GEO_INVERSE.Inverse(*a, outmask=Geodesic.STANDARD | Geodesic.REDUCEDLENGTH)
            gd, gaz, m12 = g["s12"] / 1000, g["azi1"] % 360, abs(g["m12"]) / 1000
            if not conv:
                # Where the iteration does not settle, the formula's last iterate stands (up to 130 km off near
                # the antipode); the program takes the great circle on the mean sphere instead, within 0.2 % of
                # the geodesic. Either is taken; the azimuth has no meaning left there.
                rep.check(close(d, md, 1e-6, 1e-12) or close(d, gd, 0, 2e-3), what + " (not converged)")
                return
            across = azimuth_lever(a, md, m12)
            rep.check(same_distance(d, az, md, maz, across), what)
            if md == 0:
                return
            # Converged Vincenty and Karney on the same ellipsoid differ by the series' truncation: 0.2 mm (measured
            # under 0.1 mm up to half the globe), the azimuth by 0.2 mm across (as above) or 2e-8 degrees.
            tol_az = max(2e-8, 2e-7 / across / RAD)
            rep.check(close(md, gd, 2e-7) and angle_diff(maz, gaz) <= tol_az,
                      "model against GeographicLib: CoordDistance(%r, %r, %r, %r) = %r km az %r, Karney %r km az %r"
                      % (a + (md, maz, gd, gaz)))
        add(["dist"] + [fx(v) for v in (lat1, lon1, lat2, lon2)], check_dist)

        def check_d4(ans, rep, a=(lat1, lon1, lat2, lon2)):
            d = fnum(ans[0])
            m = coord_distance4(*a)
            h = haversine(*a)
            what = "CoordDistance4(%r, %r, %r, %r): program %r, model %r, haversine %r" % (a + (d, m, h))
            if m is None:  # below -1: NaN, or the half circumference when clamped
                rep.check(math.isnan(d) or close(d, 6371.1 * math.pi, 1e-9), what)
                return
            # The arccosine of a rounded cosine is off by up to sqrt(2 eps) radians near 0 and pi, a few times over
            # for the rounding of the cosine's terms: 3e-4 km. The haversine, exact to the last places there, is
            # held to the same.
            rep.check(close(d, m, 3e-4, 1e-12) and close(d, h, 3e-4, 1e-12), what)
        add(["dist4"] + [fx(v) for v in (lat1, lon1, lat2, lon2)], check_d4)

    # ProjectPoint.
    for i in range(count):
        lat, lon = rnd_lat(r), rnd_lon(r)
        lat = max(-89.9, min(89.9, lat))  # at the pole itself tan(lat) is infinite
        az = r.choice([r.uniform(0, 360), r.uniform(-360, 720), float(r.choice([0, 90, 180, 270, 360]))])
        k = i % 4
        dist = [r.uniform(0, 0.05), r.uniform(0, 100), r.uniform(0, 5000), r.uniform(0, 40000)][k]
        if i % 17 == 0:
            dist = 0.0

        def check_proj(ans, rep, a=(lat, lon, az, dist)):
            nlat, nlon = fnum(ans[0]), fnum(ans[1])
            mlat, mlon, conv = project_point(*a)
            what = "ProjectPoint(%r, %r, %r, %r): program %r %r, model %r %r" % (a + (nlat, nlon, mlat, mlon))
            two = project_point(*a, two_argument=True)
            # Same formulas: within rounding (1e-10 degrees, 10 um), or the two-argument arctangent that the
            # program may use beyond a quarter of the globe.
            ok = close(nlat, mlat, 1e-10) and close(nlon, mlon, 1e-10, 1e-14)
            ok = ok or (close(nlat, two[0], 1e-10) and close(nlon, two[1], 1e-10, 1e-14))
            rep.check(ok, what)
            if not conv or a[3] == 0:
                rep.check(a[3] != 0 or (close(nlat, a[0], 1e-12) and close(nlon, a[1], 1e-12)), what + " (distance 0)")
                return
            g = GEO_DIRECT.Direct(a[0], a[1], a[2], a[3] * 1000)
            glat, glon = g["lat2"], g["lon2"]
            # The one-argument arctangent turns the longitude by 180 degrees once the path passes a pole or a
            # quarter of the globe, so Karney is held to the two-argument form: Vincenty and Karney agree to 0.1 mm
            # (1e-9 degrees) up to 20000 km, to 1 mm (1e-8) around the globe.
            mlat2, mlon2 = two[:2]
            tol = 1e-9 if a[3] <= 20000 else 1e-8
            rep.check(close(mlat2, glat, tol) and angle_diff(mlon2, glon) <= tol / max(math.cos(glat * RAD), 1e-6),
                      "model against GeographicLib: ProjectPoint(%r, %r, %r, %r) = %r %r, Karney %r %r"
                      % (a + (mlat2, mlon2, glat, glon)))
        add(["proj"] + [fx(v) for v in (lat, lon, az, dist)], check_proj)

    # AzimutDirection, the null and the same-position tests.
    for i in range(count // 4):
        az = r.choice([r.uniform(-30, 400), 22.5 + 45 * r.randint(-1, 8),
                       math.nextafter(22.5 + 45 * r.randint(0, 7), 0), 359.9, -10.0])
        add(["dir", fx(az)], lambda ans, rep, az=az: rep.check(
            int(ans[0]) == azimut_direction(az), "AzimutDirection(%r): program %s, model %d" %
            (az, ans[0], azimut_direction(az))))
        lat, lon = [r.choice([0.0, r.uniform(-2e-6, 2e-6), r.uniform(-90, 90)]) for _ in range(2)]
        lat2 = lat + r.choice([0.0, r.uniform(-2e-5, 2e-5)])
        lon2 = lon + r.choice([0.0, r.uniform(-2e-5, 2e-5)])

        def check_null(ans, rep, a=(lat, lon, lat2, lon2)):
            rep.check(ans[0] == str(int(is_null(a[0], a[1]))) and ans[1] == str(int(same_coord(*a))),
                      "isNullCoord(%r, %r) / sameCoord(%r, %r, %r, %r): program %s %s, model %d %d"
                      % ((a[0], a[1]) + a + (ans[0], ans[1], is_null(a[0], a[1]), same_coord(*a))))
        add(["null"] + [fx(v) for v in (lat, lon, lat2, lon2)], check_null)

    # LLtoUTM, UTMtoLL and the round trip; the portal grid.
    for lat, lon, force in utm_points(r, count):
        def check_utm(ans, rep, a=(lat, lon, force)):
            north, east, zone, letter = fnum(ans[0]), fnum(ans[1]), int(ans[2]), ans[3]
            mn, me, mz, ml = ll_to_utm(a[0], a[1], a[2])
            what = "LLtoUTM(force %s, %r, %r): program %r %r %d %s, model %r %r %d %s" % (
                a[2], a[0], a[1], north, east, zone, letter, mn, me, mz, ml)
            # Same series: within rounding (1 um; the far reaches of a forced zone grow large numbers).
            rep.check(zone == mz and letter == ml and close(north, mn, 1e-6, 1e-13) and close(east, me, 1e-6, 1e-13),
                      what)
            if abs(a[1]) > 180:
                return
            # Snyder's series against the exact projection on the same e^2: the truncation of the series (the
            # meridian arc's included) stays under 1 mm within 4 degrees of the central meridian, 3.3 mm within 5
            # and 11.4 mm within 6 (the wide Svalbard zones and the forced zone 33), all measured.
            dl = abs(a[1] - (6 * mz - 183))
            tol = 2e-3 if dl <= 4 else 5e-3 if dl <= 5 else 15e-3
            if dl <= 6 and abs(a[0]) < 84:
                en, ee = exact_utm(a[0], a[1], mz)
                rep.check(close(mn, en, tol) and close(me, ee, tol),
                          "model against PROJ: LLtoUTM(%r, %r) zone %d = %r %r, exact %r %r"
                          % (a[0], a[1], mz, mn, me, en, ee))
        add(["ll2utm", "1" if force else "0", fx(lat), fx(lon)], check_utm)

        mn, me, mz, ml = ll_to_utm(lat, lon, force)
        if abs(lon) > 180 or mz < 1:
            continue

        def check_back(ans, rep, a=(mn, me, mz, ml), orig=(lat, lon)):
            blat, blon = fnum(ans[0]), fnum(ans[1])
            mlat, mlon = utm_to_ll(*a)
            what = "UTMtoLL(%r, %r, %d, %s): program %r %r, model %r %r (from %r %r)" % (
                a + (blat, blon, mlat, mlon) + orig)
            rep.check(close(blat, mlat, 1e-11, 1e-9) and close(blon, mlon, 1e-11, 1e-9), what)
            # The inverse series returns the position within its truncation (measured in degrees of latitude, the
            # longitude's scaled by the cosine of the latitude: 8e-9 degrees within 3 degrees of the central
            # meridian, 6.5e-8 within 4, 3.1e-7 within 5, 1.1e-6 within 6).
            dl = abs(orig[1] - (6 * a[2] - 183))
            tol = 1e-8 if dl <= 3 else 1e-7 if dl <= 4 else 4e-7 if dl <= 5 else 1.5e-6
            # Band Z (beyond 84 N and 80 S) does not come before N: south of 80 S the way back takes the
            # position as northern, as the rule of the letters says, so it has no round trip.
            if dl <= 6 and a[3] != "Z":
                rep.check(close(mlat, orig[0], tol) and angle_diff(mlon, orig[1]) * math.cos(orig[0] * RAD) <= tol,
                          "model round trip: " + what)
        add(["utm2ll", fx(mn), fx(me), str(mz), ml], check_back)

    for i in range(count // 4):
        north, east = portal_inputs(r)
        add(["tlr", ext_hex(north), ext_hex(east)], lambda ans, rep, a=(north, east): rep.check(
            (ans[0], ans[1]) == utm_to_tlr(*a), "UTMtoTLR(%s, %s): program %s %s, model %s %s"
            % ((ext_hex(a[0]), ext_hex(a[1])) + tuple(ans[:2]) + utm_to_tlr(*a))))

    # Shapes.
    for i in range(count):
        pts = polygon(r)
        x, y = probe(r, pts)

        def check_inside(ans, rep, pts=pts, x=x, y=y):
            mp = list(pts)
            fr = Fragile()
            want = inside_polygon(mp, x, y, fr)
            what = "InsidePolygon(%r, %r, %r): program %s (%s points after), model %s (%d)" % (
                pts, x, y, ans[0], ans[1], want, len(mp))
            rep.check((fr.hit or ans[0] == str(int(want))) and int(ans[1]) == len(mp), what)
            poly = Polygon(pts) if len(pts) >= 3 else None
            if poly is not None and poly.is_valid and poly.exterior.distance(Point(x, y)) > 1e-9:
                rep.check(poly.contains(Point(x, y)) == want, "model against shapely: " + what)
        add(["inside", fx(x), fx(y)] + pts_args(pts), check_inside)

        dist = r.choice([r.uniform(0, 300), 1e-9, 0.0])

        def check_near(ans, rep, pts=pts, x=x, y=y, dist=dist):
            fr = Fragile()
            want = near_points(pts, x, y, dist, fr)
            rep.check(fr.hit or ans[0] == str(int(want)), "NearPoints(%r, %r, %r, %r): program %s, model %s"
                      % (pts, x, y, dist, ans[0], want))
            fr = Fragile()
            want = poly_distance2(pts, x, y, dist, fr)
            rep.check(fr.hit or ans[1] == str(int(want)), "PolyDistance2(%r, %r, %r, %r): program %s, model %s"
                      % (pts, x, y, dist, ans[1], want))
        add(["near", fx(x), fx(y), fx(dist)] + pts_args(pts), check_near)

        if len(pts) >= 2:
            a, b = pts[0], pts[1]
            if r.random() < 0.1:
                b = a

            def check_closest(ans, rep, p=(x, y), a=a, b=b):
                cx, cy, d = fnum(ans[0]), fnum(ans[1]), fnum(ans[2])
                mx, my = closest_point(*p, *a, *b)
                md = coord_distance4(p[0], p[1], mx, my)
                what = "ClosestPointOnSegmentFromPoint(%r, %r, %r): program %r %r (%r km), model %r %r (%r km)" % (
                    p, a, b, cx, cy, d, mx, my, md)
                rep.check(close(cx, mx, 1e-12) and close(cy, my, 1e-12) and close(d, md, 3e-4, 1e-12) and
                          close(d, haversine(p[0], p[1], mx, my), 3e-4, 1e-12), what)
                if a != b:
                    seg = LineString([a, b])
                    q = seg.interpolate(seg.project(Point(p)))
                    rep.check(close(mx, q.x, 1e-9) and close(my, q.y, 1e-9), "model against shapely: " + what)
            add(["closest", fx(x), fx(y), fx(a[0]), fx(a[1]), fx(b[0]), fx(b[1])], check_closest)

    for i in range(count // 3):
        n = r.randint(0, 40)
        x0, y0 = r.uniform(-60, 60), r.uniform(-170, 170)
        if i % 5 == 0:  # collinear
            pts = [(x0 + 0.001 * k, y0 + 0.002 * k) for k in range(n)]
        else:
            pts = []
            for _ in range(n):
                x0 += r.uniform(-0.005, 0.005)
                y0 += r.uniform(-0.005, 0.005)
                pts.append((x0, y0))
        tol = r.choice([0.002, 0.0005, 0.01, 0.0])

        def check_simplify(ans, rep, pts=pts, tol=tol):
            fr = Fragile()
            keep = simplify(pts, tol, fr)
            got = [(fnum(ans[k]), fnum(ans[k + 1])) for k in range(1, len(ans) - 1, 2)]
            want = [pts[k] for k in keep]
            what = "PolySimplify2D(%r, %r): program %s %r, model %d %r" % (pts, tol, ans[0], got, len(want), want)
            rep.check(fr.hit or (int(ans[0]) == len(want) and got == want), what)
            if len(pts) >= 2 and not fr.hit and tol > 0:
                s = LineString(pts).simplify(tol, preserve_topology=False)
                rep.check(list(s.coords) == want or len(set(pts)) < len(pts), "model against shapely: " + what)
        add(["simplify", fx(tol)] + pts_args(pts), check_simplify)
    # The shape lines: reading them, and writing a shape and reading its lines back.
    for i in range(count // 2):
        lines = shape_lines(r)

        def check_load(ans, rep, lines=lines):
            name, pts = load_from_strings(lines, "orig")
            got_name = bytes.fromhex(ans[0]).decode("latin-1") if ans[0] != "-" else ""
            got = [(fnum(ans[k]), fnum(ans[k + 1])) for k in range(2, len(ans) - 1, 2)]
            rep.check(got_name == name and int(ans[1]) == len(pts) and len(got) == len(pts) and
                      all(close(a, b, 0, 1e-15) for p, q in zip(got, pts) for a, b in zip(p, q)),
                      "LoadFromStrings(%r): program %r %r, model %r %r" % (lines, got_name, got, name, pts))
        add(["load"] + [line.encode("latin-1").hex() or "-" for line in lines], check_load)

        name, pts = load_from_strings(lines, "Area")
        pts = [(float(r.randint(1, 90)) if r.random() < 0.2 else x, y) for x, y in pts]

        def check_save(ans, rep, name=name, pts=pts):
            got = [bytes.fromhex(a).decode("latin-1") if a != "-" else "" for a in ans]
            want = save_to_strings(name, pts)
            back = load_from_strings(want, "Zone")
            rep.check(got == want and back == ("Zone", [p for k, p in enumerate(pts) if k == 0 or p != pts[k - 1]]),
                      "SaveToStrings(%r, %r): program %r, model %r" % (name, pts, got, want))
        add(["save", name.encode("latin-1").hex() or "-"] + pts_args(pts), check_save)
    return cases


def run_driver(program, seed, count):
    rep = Report(seed)
    cases = build_cases(seed, count)
    tmp = tempfile.mkdtemp(prefix="geooracle")
    try:
        path = os.path.join(tmp, "cases.txt")
        with open(path, "w") as f:
            f.write("".join(line + "\n" for line, _ in cases))
        out = subprocess.run([program, path], capture_output=True, text=True, timeout=150)
    finally:
        shutil.rmtree(tmp)
    if out.returncode != 0:
        sys.exit("driver failed (%d): %s" % (out.returncode, out.stderr))
    answers = out.stdout.splitlines()
    if len(answers) != len(cases):
        sys.exit("driver answered %d lines for %d cases" % (len(answers), len(cases)))
    for (line, check), answer in zip(cases, answers):
        check(answer.split("\t"), rep)
    return rep


# ---------------------------------------------------------------------------------------------------------------
# The script functions, in a start-up script of the real program

SCRIPT = r"""program geooracle;
function NextField(var line: string): string;
var p: Integer;
begin
  p := Pos(#9, line);
  if p = 0 then begin Result := line; line := ''; end
  else begin Result := Copy(line, 1, p - 1); line := Copy(line, p + 1, Length(line)); end;
end;
// hi * 2^32 + lo over 2^s: every bit of a double without a decimal reader in between.
function NextNum(var line: string): Extended;
var d, m: Extended; i: Integer; hi, lo: string;
begin
  hi := NextField(line);
  lo := NextField(line);
  d := 1;
  for i := 1 to StrToInt(NextField(line)) do d := d * 2;
  m := StrToInt64(hi);
  Result := (m * 4294967296 + StrToInt64(lo)) / d;
end;
function Num(x: Extended): string;
begin
  Result := FloatToStrF(x, ffExponent, 18, 0);
end;
function StartupRun: Boolean;
var all, line, op, outp, ns, es: string; p, zone: Integer; a, b, c, d, x, y, az: Extended; zc: char;
begin
  all := FileToString(Harlix_DataDir + '/cases.txt');
  outp := '';
  while all <> '' do
  begin
    p := Pos(#10, all);
    line := Copy(all, 1, p - 1);
    all := Copy(all, p + 1, Length(all));
    op := NextField(line);
    if op = 'dist' then
    begin
      a := NextNum(line); b := NextNum(line); c := NextNum(line); d := NextNum(line);
      az := -1;
      x := PointDistanceEx(a, b, c, d, az);
      outp := outp + Num(PointDistance(a, b, c, d)) + #9 + Num(PointAzimuth(a, b, c, d)) + #9 + Num(x) + #9 +
        Num(az) + #10;
    end
    else if op = 'proj' then
    begin
      a := NextNum(line); b := NextNum(line); c := NextNum(line); d := NextNum(line);
      x := 7; y := 7;
      PointProject(a, b, c, d, x, y);
      outp := outp + Num(x) + #9 + Num(y) + #10;
    end
    else if op = 'll2utm' then
    begin
      a := NextNum(line); b := NextNum(line);
      zone := -1; zc := '?';
      WGStoUTM(a, b, NextField(line) = '1', x, y, zone, zc);
      outp := outp + Num(x) + #9 + Num(y) + #9 + IntToStr(zone) + #9 + zc + #10;
    end
    else if op = 'utm2ll' then
    begin
      a := NextNum(line); b := NextNum(line);
      zone := StrToInt(NextField(line));
      ns := NextField(line);
      x := 7; y := 7;
      UTMtoWGS(a, b, zone, ns[1], x, y);
      outp := outp + Num(x) + #9 + Num(y) + #10;
    end
    else
    begin
      a := NextNum(line); b := NextNum(line);
      UTMtoTLR(a, b, ns, es);
      outp := outp + ns + #9 + es + #10;
    end;
  end;
  StringToFile(outp, Harlix_DataDir + '/answers.txt');
  Result := True;
end;
begin
end.
"""


def _scaled(v):
    """A double or a value of the extended type as an integer below 2**64 (in two halves, with the sign) over a
    power of two."""
    q = F(v)
    sign = -1 if q < 0 else 1
    a, s = abs(q), 0
    while a.denominator != 1:
        a *= 2
        s += 1
    n = a.numerator
    assert n < 2 ** 64, v
    return "%d\t%d\t%d" % (sign * (n >> 32), sign * (n & 0xFFFFFFFF), s)


def _dec(text):
    return float(text.replace(",", "."))


def run_script(harlix, seed, count):
    """The script names bound to the routines: their argument order, the force flag, the out parameters."""
    r = random.Random(seed)
    rep = Report(seed)
    lines, checks = [], []
    for lat1, lon1, lat2, lon2 in distance_pairs(r, count):
        a = (lat1, lon1, lat2, lon2)
        md, maz, conv = coord_distance(*a)
        if not conv:
            continue
        lines.append("dist\t" + "\t".join(_scaled(v) for v in a))

        g = GEO_INVERSE.Inverse(*a, outmask=Geodesic.REDUCEDLENGTH)
        across = azimuth_lever(a, md, abs(g["m12"]) / 1000)

        def check_dist(ans, a=a, md=md, maz=maz, across=across):
            d, az, dx, azx = (_dec(v) for v in ans)
            # Values pass through 18 decimal digits: a few units of the last place.
            rep.check(same_distance(d, az, md, maz, across) and same_distance(dx, azx, md, maz, across),
                      "PointDistance, PointAzimuth, PointDistanceEx(%r, %r, %r, %r): program %r %r %r %r, model %r %r"
                      % (a + (d, az, dx, azx, md, maz)))
        checks.append(check_dist)
    for i in range(count):
        a = (max(-89.9, min(89.9, rnd_lat(r))), rnd_lon(r), r.uniform(0, 360), r.uniform(0, 500))
        lines.append("proj\t" + "\t".join(_scaled(v) for v in a))

        def check_proj(ans, a=a):
            nlat, nlon = (_dec(v) for v in ans)
            mlat, mlon, _ = project_point(*a)
            two = project_point(*a, two_argument=True)
            rep.check((close(nlat, mlat, 1e-10) and close(nlon, mlon, 1e-10, 1e-14)) or
                      (close(nlat, two[0], 1e-10) and close(nlon, two[1], 1e-10, 1e-14)),
                      "PointProject(%r, %r, %r, %r): program %r %r, model %r %r" % (a + (nlat, nlon, mlat, mlon)))
        checks.append(check_proj)
    for lat, lon, force in utm_points(r, count):
        lines.append("ll2utm\t%s\t%s\t%d" % (_scaled(lat), _scaled(lon), force))
        want = ll_to_utm(lat, lon, force)

        def check_utm(ans, a=(lat, lon, force), want=want):
            north, east, zone, letter = _dec(ans[0]), _dec(ans[1]), int(ans[2]), ans[3]
            rep.check(zone == want[2] and letter == want[3] and close(north, want[0], 1e-6, 1e-13) and
                      close(east, want[1], 1e-6, 1e-13), "WGStoUTM(%r, %r, %s): program %r %r %d %s, model %r %r %d %s"
                      % (a + (north, east, zone, letter) + want))
        checks.append(check_utm)
        if want[3] == "Z" or not 1 <= want[2] <= 60:
            continue
        lines.append("utm2ll\t%s\t%s\t%d\t%s" % (_scaled(want[0]), _scaled(want[1]), want[2], want[3]))

        def check_back(ans, u=want):
            blat, blon = (_dec(v) for v in ans)
            mlat, mlon = utm_to_ll(*u)
            rep.check(close(blat, mlat, 1e-11, 1e-9) and close(blon, mlon, 1e-11, 1e-9),
                      "UTMtoWGS(%r, %r, %d, %s): program %r %r, model %r %r" % (u + (blat, blon, mlat, mlon)))
        checks.append(check_back)
    for i in range(count // 4):
        a = portal_inputs(r)
        lines.append("tlr\t%s\t%s" % (_scaled(a[0]), _scaled(a[1])))
        checks.append(lambda ans, a=a: rep.check(tuple(ans[:2]) == utm_to_tlr(*a), "UTMtoTLR(%s, %s): program %s %s, "
                                                 "model %s %s" % ((ext_hex(a[0]), ext_hex(a[1])) + tuple(ans[:2]) +
                                                                  utm_to_tlr(*a))))
    answers = script_answers(harlix, SCRIPT, lines, "geooracle").decode("latin-1").split("\n")[:-1]
    if len(answers) != len(lines):
        sys.exit("the script answered %d lines for %d cases" % (len(answers), len(lines)))
    for check, answer in zip(checks, answers):
        check(answer.split("\t"))
    return rep


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("program")
    ap.add_argument("--script", action="store_true")
    ap.add_argument("--seed", type=int, action="append")
    ap.add_argument("--count", type=int, default=2000)
    args = ap.parse_args()
    total, diffs = 0, []
    for seed in args.seed or [1]:
        rep = (run_script if args.script else run_driver)(args.program, seed, args.count)
        total += rep.count
        diffs += rep.diffs
    for d in diffs:
        print(d)
    print("%d checks, %d differences" % (total, len(diffs)))
    return 1 if diffs else 0


if __name__ == "__main__":
    sys.exit(main())

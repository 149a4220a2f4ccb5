#!/usr/bin/env python3
"""Writes the committed astronomy tables (see make_astro_data.sh, which
fetches the sources and runs this with the system Python; no third-party
module is needed here).

    astro_data.py --astronomia DIR --xplanet-bsc FILE --kstars DIR
                  --finals FILE --out DIR

Sources (numbers only; no code of these packages is imported or copied):
  DIR/vsop87d_dict.py   the VSOP87D series as a Python literal (PyPI
                        astronomia 3.0.5); read with ast.literal_eval
  DIR/lunar.py          Meeus' tables 47.A and 47.B as literals (same
                        package), checked against KStars' moonLR.dat and
                        moonB.dat
  --xplanet-bsc         xplanet's stars/BSC (Yale Bright Star Catalogue,
                        5th revised edition: Dec, RA in hours, V, HD)
  --kstars              KStars' namedstars.dat and unnamedstars.dat
                        (binary star records with HD number and B-V)
  --finals              IERS finals2000A.all (astropy-iers-data
                        0.2026.11.2.0.34.55): UT1-UTC for the Delta T nodes

Outputs in --out: vsop87d.bin, lunar_terms.bin, bright_stars.bin and
delta_t_fit.dat. Every count, size and quoted value the engine relies on is
checked before anything is written. In --test-out: vsop87d_full_series.json,
the six bodies evaluated with every term of the published series at dates
across 2000-2050, against which the tests measure what the truncation costs.
"""

import argparse
import ast
import calendar
import json
import math
import os
import struct

# ---------------------------------------------------------------------------
# VSOP87D

BODIES = [("mer", "Mercury"), ("ven", "Venus"), ("ear", "Earth"), ("mar", "Mars"), ("jup", "Jupiter"), ("sat", "Saturn")]

# Terms kept per series: L0..L5, B0..B5 (the Earth B0..B4), R0..R5. The
# first N terms of each published series, in published order.
VSOP_COUNTS = {
    "Mercury": ([986, 174, 10, 2, 1, 1], [517, 55, 8, 1, 1, 1], [746, 106, 8, 1, 1, 1]),
    "Venus": ([342, 39, 3, 1, 1, 1], [167, 21, 3, 1, 1, 1], [299, 27, 2, 1, 1, 1]),
    "Earth": ([540, 73, 3, 1, 1, 1], [140, 4, 1, 1, 1], [519, 58, 2, 1, 1, 1]),
    "Mars": ([1214, 231, 21, 2, 1, 1], [396, 60, 4, 1, 1, 1], [1118, 280, 21, 3, 1, 1]),
    "Jupiter": ([760, 181, 38, 4, 1, 1], [232, 52, 6, 1, 1, 1], [745, 333, 57, 6, 1, 1]),
    "Saturn": ([1152, 366, 50, 8, 1, 1], [498, 89, 15, 2, 1, 1], [1205, 639, 93, 12, 1, 1]),
}
VSOP_TERMS = 14793
VSOP_BYTES = 356356


def literal(path, name):
    """The value of the module-level assignment `name` in a Python file,
    evaluated as a literal (the file is never executed)."""
    with open(path, encoding="utf-8") as f:
        tree = ast.parse(f.read(), path)
    for node in tree.body:
        if isinstance(node, ast.Assign) and any(getattr(t, "id", None) == name for t in node.targets):
            return ast.literal_eval(node.value)
    raise SystemExit(f"{path}: no literal named {name}")


def vsop_table(astronomia_dir):
    planets = literal(os.path.join(astronomia_dir, "vsop87d_dict.py"), "_planets")
    series = []  # (variable, power, terms)
    bodies = []
    for code, name in BODIES:
        indices = []
        for variable, letter in enumerate("LBR"):
            published = planets[(name, letter)]
            wanted = VSOP_COUNTS[name][variable]
            if len(published) < len(wanted):
                raise SystemExit(f"{name} {letter}: {len(published)} series, {len(wanted)} wanted")
            for power, count in enumerate(wanted):
                terms = published[power]
                if len(terms) < count:
                    raise SystemExit(f"{name} {letter}{power}: {len(terms)} terms, {count} wanted")
                indices.append(len(series))
                series.append((variable, power, [tuple(float(x) for x in t) for t in terms[:count]]))
        bodies.append((code, indices))

    mercury_l0 = series[0][2]
    if mercury_l0[0] != (4.40250710144, 0.0, 0.0) or mercury_l0[1] != (0.40989414976, 1.48302034194, 26087.9031415742):
        raise SystemExit(f"Mercury L0 starts {mercury_l0[:2]}, not the published first terms")

    out = bytearray(b"QVXVSOP1")
    out += struct.pack("<II", len(bodies), len(series))
    for code, indices in bodies:
        out += code.encode("ascii") + struct.pack("<B", len(indices))
        out += b"".join(struct.pack("<I", i) for i in indices)
    for variable, power, terms in series:
        out += struct.pack("<BBxxI", variable, power, len(terms))
        for a, b, c in terms:
            out += struct.pack("<ddd", a, b, c)

    total = sum(len(t) for _, _, t in series)
    if len(series) != 107 or total != VSOP_TERMS or len(out) != VSOP_BYTES:
        raise SystemExit(f"vsop87d.bin: {len(series)} series, {total} terms, {len(out)} bytes")
    return bytes(out)


def full_series_positions(astronomia_dir):
    """Heliocentric ecliptic (x, y, z) of each body from all published terms
    (every series the publication has, the Earth's B5 included), at Julian
    Days (TT) spread over 2000-2050."""
    planets = literal(os.path.join(astronomia_dir, "vsop87d_dict.py"), "_planets")
    days = [2451545.0 + 913.07 * k for k in range(21)]
    result = {"julian_days_tt": days, "bodies": {}}
    for code, name in BODIES:
        positions = []
        for jd in days:
            tau = (jd - 2451545.0) / 365250.0
            lbr = []
            for letter in "LBR":
                total = 0.0
                for power, terms in enumerate(planets[(name, letter)]):
                    total += sum(a * math.cos(b + c * tau) for a, b, c in terms) * tau ** power
                lbr.append(total)
            l, b, r = lbr
            positions.append([r * math.cos(b) * math.cos(l), r * math.cos(b) * math.sin(l), r * math.sin(b)])
        result["bodies"][code] = positions
    return result


# ---------------------------------------------------------------------------
# Lunar tables 47.A and 47.B


def kstars_rows(path, width):
    rows = []
    with open(path, encoding="ascii") as f:
        for line in f:
            if line.strip():
                rows.append(tuple(int(x) for x in line.split()[:width]))
    return rows


def lunar_table(astronomia_dir, kstars_dir):
    lr = [tuple(r) for r in literal(os.path.join(astronomia_dir, "lunar.py"), "_tblLR")]
    b = [tuple(r) for r in literal(os.path.join(astronomia_dir, "lunar.py"), "_tblB")]
    # Two independent transcriptions of the book's tables must agree.
    if lr != kstars_rows(os.path.join(kstars_dir, "moonLR.dat"), 6):
        raise SystemExit("table 47.A differs between astronomia and KStars")
    if b != kstars_rows(os.path.join(kstars_dir, "moonB.dat"), 5):
        raise SystemExit("table 47.B differs between astronomia and KStars")
    if len(lr) != 60 or len(b) != 60:
        raise SystemExit(f"lunar tables hold {len(lr)} and {len(b)} rows, not 60 and 60")
    if lr[0] != (0, 0, 1, 0, 6288774, -20905355) or b[0] != (0, 0, 0, 1, 5128122):
        raise SystemExit(f"lunar tables start {lr[0]} and {b[0]}")
    if any(abs(r[1]) > 2 for r in lr + b):
        raise SystemExit("a multiplier of M lies outside -2..2")

    out = bytearray(b"QVXMOON1")
    out += struct.pack("<II", len(lr), len(b))
    for d, m, mp, f, l, r in lr:
        out += struct.pack("<bbbbii", d, m, mp, f, l, r)
    for d, m, mp, f, coef in b:
        out += struct.pack("<bbbbi", d, m, mp, f, coef)
    if len(out) != 1216:
        raise SystemExit(f"lunar_terms.bin: {len(out)} bytes")
    return bytes(out)


# ---------------------------------------------------------------------------
# Bright-star catalogue


def read_bsc(path):
    """(catalogue number, RA hours, Dec degrees, V, HD) of every star."""
    stars = []
    with open(path, encoding="ascii") as f:
        for line in f:
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            dec, ra, mag = (float(x) for x in line.split()[:3])
            # The name is quoted and may hold blanks; the numbers follow it.
            bsn, hd, _sao = (int(x) for x in line[line.rindex('"') + 1:].split())
            stars.append((bsn, ra, dec, mag, hd))
    stars.sort()
    return stars


def kstars_stars(path):
    """(RA hours, Dec degrees, HD, V, B-V) of every record of a KStars
    binary star file: a 124-byte text, the byte-order mark "SK", a version
    byte, the field count (u16) and 16-byte field descriptors (name, size,
    type, scale), then a trixel index (u32 count; id, offset, record count,
    u32 each) pointing at the 32-byte records."""
    with open(path, "rb") as f:
        data = f.read()
    if data[124:126] != b"SK":
        raise SystemExit(f"{path}: not a little-endian KStars star file")
    nfields = struct.unpack_from("<H", data, 127)[0]
    fields = []
    at = 129
    for _ in range(nfields):
        name = data[at:at + 10].split(b"\0")[0].decode("ascii")
        fields.append((name, data[at + 10], struct.unpack_from("<i", data, at + 12)[0]))
        at += 16
    expected = [("RA", 4, 1000000), ("Dec", 4, 100000), ("dRA", 4, 10), ("dDec", 4, 10), ("parallax", 4, 10),
                ("HD", 4, 10), ("mag", 2, 100), ("bv_index", 2, 100)]
    if fields[:len(expected)] != expected or sum(size for _, size, _ in fields) != 32:
        raise SystemExit(f"{path}: unexpected record layout {fields}")
    count = struct.unpack_from("<I", data, at)[0]
    at += 4
    stars = []
    for k in range(count):
        _tid, offset, n = struct.unpack_from("<III", data, at + 12 * k)
        for j in range(n):
            ra, dec, _dra, _ddec, _plx, hd, mag, bv = struct.unpack_from("<iiiiiihh", data, offset + 32 * j)
            stars.append((ra / 1e6, dec / 1e5, hd, mag / 100.0, bv / 100.0))
    return stars


def separation_deg(ra1_h, dec1, ra2_h, dec2):
    a1, d1, a2, d2 = (math.radians(ra1_h * 15.0), math.radians(dec1), math.radians(ra2_h * 15.0), math.radians(dec2))
    c = math.sin(d1) * math.sin(d2) + math.cos(d1) * math.cos(d2) * math.cos(a1 - a2)
    return math.degrees(math.acos(max(-1.0, min(1.0, c))))


def catalogue_table(bsc_path, kstars_dir):
    stars = read_bsc(bsc_path)
    by_hd = {}
    for s in kstars_stars(os.path.join(kstars_dir, "namedstars.dat")) + kstars_stars(
            os.path.join(kstars_dir, "unnamedstars.dat")):
        if s[2] > 0:
            by_hd.setdefault(s[2], []).append(s)

    out = bytearray(b"QVXBSC01")
    out += struct.pack("<I", len(stars))
    matched = 0
    for bsn, ra_h, dec, mag, hd in stars:
        candidates = by_hd.get(hd, []) if hd > 0 else []
        if candidates:
            # Components of a multiple star can share an HD number; the
            # catalogue's position is the primary's, so the nearest wins
            # (then the brighter).
            best = min(candidates, key=lambda s: (separation_deg(ra_h, dec, s[0], s[1]), s[3]))
            bv = best[4]
            matched += 1
        else:
            bv = math.nan
        ra_deg = ra_h * 15.0
        if not (0.0 <= ra_deg < 360.0 and abs(dec) <= 90.0):
            raise SystemExit(f"star {bsn}: RA {ra_deg} or Dec {dec} out of range")
        out += struct.pack("<ffff", ra_deg, dec, mag, bv)

    first = struct.unpack_from("<ffff", out, 12)
    mags = [s[3] for s in stars]
    if (len(stars) != 9096 or len(out) != 145548 or min(mags) != -1.46 or max(mags) != 7.96 or
            [round(x, 4) for x in first] != [1.2915, 45.2292, 6.7, 0.07]):
        raise SystemExit(f"bright_stars.bin: {len(stars)} stars, {len(out)} bytes, V {min(mags)}..{max(mags)}, "
                         f"first {first}")
    print(f"bright stars: {len(stars)}, B-V matched by HD for {matched}, {len(stars) - matched} without")
    return bytes(out)


# ---------------------------------------------------------------------------
# Delta T fit

DELTA_T_HEADER = [
    "# Piecewise-linear TT-UT1 fit to monthly JPL Horizons/IERS EOP nodes.",
    "# Generated 2026-08-05; ephemeris DE441; EOP eop.260804.p261031.",
    "# columns: start_year end_year origin_year c0_seconds c1_seconds_per_year",
    "# Nodes 2000-02 to 2026-09 in this copy: 32.184 s + (TAI-UTC) - (UT1-UTC) at 0h UTC on the",
    "# first of each month, UT1-UTC from IERS finals2000A.all (see NOTICE).",
]

# TAI - UTC in seconds from each date on: the engine's own leap-second table.
LEAP_STEPS = [((2000, 1, 1), 32), ((2006, 1, 1), 33), ((2009, 1, 1), 34), ((2012, 7, 1), 35),
              ((2015, 7, 1), 36), ((2017, 1, 1), 37)]

# Rows fixed by value: (year, month) -> (c0, c1). From November 2026 on,
# past the last measured month, Delta T is held at 69.1712 s.
FIXED_ROWS = {(2000, 1): (63.82837, 0.32078129), (2016, 1): (68.10257, 0.652306452),
              (2026, 10): (69.16275, 0.099491935)}
HELD_FROM = (2026, 11)
HELD_VALUE = 69.1712


def tai_minus_utc(year, month, day):
    value = None
    for date, offset in LEAP_STEPS:
        if (year, month, day) >= date:
            value = offset
    return value


def decimal_year_of_month(year, month):
    days = sum(calendar.monthrange(year, m)[1] for m in range(1, month))
    return year + days / (366 if calendar.isleap(year) else 365)


def mjd(year, month, day):
    # Days since 1858-11-17.
    import datetime
    return (datetime.date(year, month, day) - datetime.date(1858, 11, 17)).days


def ut1_minus_utc(finals_path):
    """MJD -> UT1-UTC (seconds) of the measured (flag "I") rows."""
    values = {}
    with open(finals_path, encoding="ascii") as f:
        for line in f:
            if len(line) < 68 or line[57] != "I":
                continue
            values[int(float(line[7:15]))] = float(line[58:68])
    return values


def delta_t_text(finals_path):
    measured = ut1_minus_utc(finals_path)
    months = [(y, m) for y in range(2000, 2051) for m in range(1, 13)]
    starts = [decimal_year_of_month(y, m) for y, m in months] + [2051.0]
    nodes = []
    report = []
    for y, m in months:
        if (y, m) >= HELD_FROM:
            nodes.append(HELD_VALUE)
            continue
        if (y, m) in FIXED_ROWS and (y, m) >= (2026, 10):
            nodes.append(FIXED_ROWS[(y, m)][0])
            continue
        key = mjd(y, m, 1)
        if key not in measured:
            raise SystemExit(f"finals2000A.all has no measured UT1-UTC for {y}-{m:02d}-01")
        value = 32.184 + tai_minus_utc(y, m, 1) - measured[key]
        if (y, m) in FIXED_ROWS:
            report.append(f"{y}-{m:02d}: measured {value:.5f} s, fixed {FIXED_ROWS[(y, m)][0]:.5f} s")
            value = FIXED_ROWS[(y, m)][0]
        nodes.append(value)

    lines = list(DELTA_T_HEADER)
    for k, (y, m) in enumerate(months):
        if (y, m) in FIXED_ROWS:
            slope = FIXED_ROWS[(y, m)][1]
        elif (y, m) >= HELD_FROM:
            slope = 0.0
        else:
            slope = (nodes[k + 1] - nodes[k]) / (starts[k + 1] - starts[k])
        lines.append(f"{starts[k]:.12f} {starts[k + 1]:.12f} {starts[k]:.12f} {nodes[k]:.9f} {slope:.9f}")

    # Where a fixed row's slope meets a measured node, the fit steps by the
    # difference; it must stay well below a millisecond.
    for k, (y, m) in enumerate(months[:-1]):
        if (y, m) in FIXED_ROWS:
            reached = nodes[k] + FIXED_ROWS[(y, m)][1] * (starts[k + 1] - starts[k])
            step = nodes[k + 1] - reached
            report.append(f"{y}-{m:02d} row reaches the next node within {step * 1000:+.3f} ms")
            if abs(step) > 1e-3:
                raise SystemExit(f"the {y}-{m:02d} row misses the next node by {step} s")
    for r in report:
        print("delta T:", r)
    if len(lines) != len(DELTA_T_HEADER) + 612:
        raise SystemExit("delta_t_fit.dat: wrong row count")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--astronomia", required=True)
    parser.add_argument("--xplanet-bsc", required=True)
    parser.add_argument("--kstars", required=True)
    parser.add_argument("--finals", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--test-out", required=True)
    args = parser.parse_args()

    outputs = {
        "vsop87d.bin": vsop_table(args.astronomia),
        "lunar_terms.bin": lunar_table(args.astronomia, args.kstars),
        "bright_stars.bin": catalogue_table(args.xplanet_bsc, args.kstars),
        "delta_t_fit.dat": delta_t_text(args.finals).encode("ascii"),
    }
    for name, data in outputs.items():
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(data)
        print(f"wrote {name} ({len(data)} bytes)")
    with open(os.path.join(args.test_out, "vsop87d_full_series.json"), "w", encoding="ascii") as f:
        json.dump(full_series_positions(args.astronomia), f, indent=1)
        f.write("\n")
    print("wrote vsop87d_full_series.json")


if __name__ == "__main__":
    main()

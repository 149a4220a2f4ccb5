#!/usr/bin/env python3
"""Writes the eleven-sample CIE 1931 2-degree colour-matching table of the
spectral atmosphere reference (380, 420, ..., 780 nm):

    python tools/colour_matching/make_cie_table.py src/shaders/atmosphere/cie_1931_2deg_40nm.wgsl

The values are those of the CIE 1931 2-degree standard observer as the
Python package colour-science (pinned in requirements.lock) tabulates it
at 1 nm; every 40th stored row from 380 nm is taken unchanged and written in the
shortest decimal form that reads back to the same double, so the WGSL
literal rounds to the same single-precision value as the table's entry.
"""

import sys

import colour

WAVELENGTHS_NM = list(range(380, 781, 40))
OBSERVER = "CIE 1931 2 Degree Standard Observer"


def literal(value):
    text = repr(float(value))
    if "." not in text and "e" not in text:
        text += ".0"
    return text


def table_text():
    cmfs = colour.MSDS_CMFS[OBSERVER]
    rows = []
    for nm in WAVELENGTHS_NM:
        # The stored row, not the interpolator (which adds rounding noise
        # even at its own samples).
        (index,) = [i for i, w in enumerate(cmfs.wavelengths) if w == nm]
        x, y, z = cmfs.values[index]
        rows.append(f"    vec3<f32>({literal(x)}, {literal(y)}, {literal(z)}),  // {nm} nm")
    return (
        "// The CIE 1931 2-degree colour-matching functions (x, y, z) at 380, 420, ...,\n"
        f"// 780 nm. Written by tools/colour_matching/make_cie_table.py from colour-science\n"
        f"// {colour.__version__} (see NOTICE beside this file); do not edit by hand.\n"
        f"const VODUZA_REF_CIE: array<vec3<f32>, {len(WAVELENGTHS_NM)}> = array<vec3<f32>, {len(WAVELENGTHS_NM)}>(\n"
        + "\n".join(rows)
        + "\n);\n"
    )


def main(argv):
    if len(argv) != 2:
        raise SystemExit(__doc__)
    with open(argv[1], "w", encoding="utf-8", newline="\n") as out:
        out.write(table_text())


if __name__ == "__main__":
    main(sys.argv)

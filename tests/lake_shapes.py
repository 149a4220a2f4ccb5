"""Rings like digitised lake shores, with islands: the holed polygons the
geometry tests and the vector benchmarks both draw. Kept free of pytest so
that a benchmark can import it."""

import math


def perturbed_circle(rng, cx, cy, r, n, amplitude):
    """A closed counter-clockwise ring of n vertices like a digitised lake
    shore: a circle perturbed by six random harmonics of up to amplitude / 3,
    each vertex's radius jittered by up to 1 %."""
    harmonics = [(rng.randint(2, 9), rng.uniform(0, amplitude / 3), rng.uniform(0, 2 * math.pi)) for _ in range(6)]
    ring = []
    for k in range(n):
        a = 2 * math.pi * k / n
        s = r * (1 + sum(h * math.sin(f * a + p) for f, h, p in harmonics)) * (1 + rng.uniform(-0.01, 0.01))
        ring.append([cx + s * math.cos(a), cy + s * math.sin(a)])
    return ring + [ring[0]]


def lake_rings(rng, cx, cy, n, holes):
    """The rings of a lake of n shore vertices centred at (cx, cy), radius 10,
    with `holes` islands (clockwise rings of 12 to n / 4 vertices) spread
    around a circle of radius 4.5 inside it."""
    rings = [perturbed_circle(rng, cx, cy, 10.0, n, 0.15)]
    for h in range(holes):
        a = 2 * math.pi * (h + rng.uniform(0.2, 0.8)) / holes
        hole = perturbed_circle(rng, cx + 4.5 * math.cos(a), cy + 4.5 * math.sin(a), 1.6 if holes > 1 else 2.5,
                                rng.randint(12, max(12, n // 4)), 0.05)
        rings.append(hole[::-1])
    return rings

"""Attribute arrays of small splat clouds for the splat tests."""

import numpy as np

F32 = np.float32


def splat_arrays(n=2, degree=0, seed=0):
    """Valid attributes of n splats: positions, sigmas, unit rotations,
    opacities, DC colours and, for degree >= 1, (n, K, 3) bands."""
    rng = np.random.default_rng(seed)
    rotations = rng.normal(size=(n, 4)).astype(F32)
    rotations /= np.linalg.norm(rotations, axis=1, keepdims=True)
    arrays = {
        "positions": rng.uniform(-5, 5, size=(n, 3)).astype(F32),
        "scales": rng.uniform(0.1, 2.0, size=(n, 3)).astype(F32),
        "rotations": rotations.astype(F32),
        "opacities": rng.uniform(0, 1, size=n).astype(F32),
        "sh0": rng.normal(size=(n, 3)).astype(F32),
    }
    if degree:
        arrays["sh_rest"] = rng.normal(scale=0.3, size=(n, (degree + 1) ** 2 - 1, 3)).astype(F32)
    return arrays

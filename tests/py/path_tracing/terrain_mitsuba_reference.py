"""The ridge scene of the terrain reference's comparison with Mitsuba 3: a
DEM of planar cells (a sharp ridge along a grid line, so the bilinear
surface equals its triangulation), the camera, the sun and a constant sky,
and Mitsuba's direct-illumination render of it (run in a child process by
the test and the benchmark)."""

import numpy as np

SIZE = 24
CELLS = 16
SUN_AZIMUTH, SUN_ELEVATION = 120.0, 35.0
SUN_COLOUR = (1.0, 0.97, 0.92)
SUN_INTENSITY = 2.5
ENV = 0.35
ALBEDO = (0.6, 0.55, 0.5)
CAMERA = {"origin": (0.0, 9.0, 10.0), "look_at": (0.0, 0.5, 0.0), "up": (0.0, 1.0, 0.0), "fov_y": 55.0}


def heightmap():
    """Rows along z, columns along x; the ridge runs along z at the middle
    column, 3 high, falling to 0 one column to either side."""
    x = np.arange(CELLS + 1, dtype=np.float32)
    row = 3.0 * np.maximum(0.0, 1.0 - np.abs(x - CELLS // 2))
    return np.tile(row.astype(np.float32), (CELLS + 1, 1))


def sun_direction():
    az, el = np.radians(SUN_AZIMUTH), np.radians(SUN_ELEVATION)
    return np.array([np.cos(el) * np.cos(az), np.sin(el), np.cos(el) * np.sin(az)])


def terrain_mesh():
    """The DEM's cells as triangles, centred on the origin like the render
    places them, wound counter-clockwise seen from above."""
    h = heightmap()
    rows, cols = h.shape
    x0, z0 = -(cols - 1) / 2.0, -(rows - 1) / 2.0
    vertices = [(x0 + c, float(h[r, c]), z0 + r) for r in range(rows) for c in range(cols)]
    triangles = []
    for r in range(rows - 1):
        for c in range(cols - 1):
            a, b, d, e = r * cols + c, r * cols + c + 1, (r + 1) * cols + c, (r + 1) * cols + c + 1
            triangles += [(a, d, b), (b, d, e)]
    return np.array(vertices, np.float64), np.array(triangles, np.int64)


def write_obj(path):
    vertices, triangles = terrain_mesh()
    with open(path, "w") as f:
        for v in vertices:
            f.write("v %.9g %.9g %.9g\n" % tuple(v))
        for t in triangles:
            f.write("f %d %d %d\n" % tuple(int(i) + 1 for i in t))


def scene_dict(mi, obj_path, spp, size):
    return {
        "type": "scene",
        "integrator": {"type": "direct"},
        "sensor": {
            "type": "perspective",
            "fov": CAMERA["fov_y"],
            "fov_axis": "y",
            "to_world": mi.ScalarTransform4f().look_at(origin=CAMERA["origin"], target=CAMERA["look_at"],
                                                       up=CAMERA["up"]),
            "sampler": {"type": "independent", "sample_count": spp},
            "film": {"type": "hdrfilm", "width": size, "height": size, "rfilter": {"type": "box"},
                     "pixel_format": "rgb"},
        },
        "terrain": {"type": "obj", "filename": str(obj_path), "face_normals": True,
                    "bsdf": {"type": "diffuse", "reflectance": {"type": "rgb", "value": ALBEDO}}},
        "sun": {"type": "directional", "direction": (-sun_direction()).tolist(),
                "irradiance": {"type": "rgb", "value": [np.pi * SUN_INTENSITY * c for c in SUN_COLOUR]}},
        "sky": {"type": "constant", "radiance": {"type": "rgb", "value": [ENV, ENV, ENV]}},
    }


# The terrain kernel jitters each sample around its pixel centre with a tent
# of half a pixel's radius; Mitsuba's own small filters splat like a box.
# So Mitsuba renders SUPERSAMPLE x SUPERSAMPLE box-filtered sub-pixels per
# pixel, weighted with that tent. Its direct integrator picks the sun or the
# sky at random for each sample, which leaves up to 8% noise per pixel at
# 1024 samples: the reference takes 16384 per pixel (256 per sub-pixel).
SUPERSAMPLE = 8
REFERENCE_SPP = 16384


def tent_weights(n):
    offsets = (np.arange(n) + 0.5) / n - 0.5
    w = 1.0 - 2.0 * np.abs(offsets)
    return w / w.sum()


def mitsuba_render(obj_path, spp=REFERENCE_SPP, size=SIZE, variant="scalar_rgb", supersample=SUPERSAMPLE):
    """Direct illumination: sun and sky over the diffuse terrain, no
    interreflection. Returns (size, size, 3) float64, row 0 at the top."""
    import mitsuba as mi

    mi.set_variant(variant)
    write_obj(obj_path)
    n = supersample
    scene = mi.load_dict(scene_dict(mi, obj_path, max(1, spp // (n * n)), size * n))
    fine = np.array(mi.render(scene), dtype=np.float64)[..., :3].reshape(size, n, size, n, 3)
    w = tent_weights(n)
    return np.einsum("ayxbc,y,b->axc", fine, w, w)

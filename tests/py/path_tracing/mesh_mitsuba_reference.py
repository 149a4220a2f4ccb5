"""The ground-and-box scene of the hybrid mesh render's comparison with
Mitsuba 3: its triangles, camera and sun, and Mitsuba's direct-illumination
render of it (run in a child process by the test)."""

import numpy as np

WIDTH, HEIGHT = 64, 48
ALBEDO = (0.7, 0.7, 0.8)
INTENSITY = 1.0
LIGHT_COLOUR = tuple(INTENSITY * c for c in (1.0, 0.95, 0.8))
AZIMUTH, ELEVATION = 30.0, 40.0
CAMERA = {"origin": (4.0, 3.0, -5.0), "look_at": (-0.5, 0.3, -0.5), "up": (0.0, 1.0, 0.0), "fov_y": 0.7}


def light_direction():
    az, el = np.radians(AZIMUTH), np.radians(ELEVATION)
    return np.array([np.cos(el) * np.cos(az), np.sin(el), np.cos(el) * np.sin(az)])


def scene_mesh():
    """A ground square at y = 0 and a box standing on it, every triangle
    wound counter-clockwise seen from outside (y is up)."""
    g = 400.0
    vertices = [(-g, 0, -g), (-g, 0, g), (g, 0, g), (g, 0, -g)]
    triangles = [(0, 1, 2), (0, 2, 3)]
    lo, hi = np.array([-0.6, 0.0, -0.6]), np.array([0.6, 1.2, 0.6])
    corners = [tuple(np.where([x, y, z], hi, lo)) for x in (0, 1) for y in (0, 1) for z in (0, 1)]
    base = len(vertices)
    vertices += corners
    # Corner index = 4x + 2y + z; each face listed counter-clockwise from outside.
    faces = [(0, 1, 3, 2), (4, 6, 7, 5),   # -x, +x
             (0, 4, 5, 1), (2, 3, 7, 6),   # -y, +y
             (0, 2, 6, 4), (1, 5, 7, 3)]   # -z, +z
    for a, b, c, d in faces:
        triangles += [(base + a, base + b, base + c), (base + a, base + c, base + d)]
    return np.array(vertices, np.float32), np.array(triangles, np.uint32)


def mitsuba_render(obj_path, spp=16):
    """Direct illumination from a directional emitter of irradiance
    pi x the light colour over a one-sided diffuse surface of the albedo:
    radiance albedo x colour x max(n . l, 0) where the sun is visible.
    Returns (HEIGHT, WIDTH, 3) float64, row 0 at the top."""
    import mitsuba as mi

    mi.set_variant("scalar_rgb")
    vertices, triangles = scene_mesh()
    with open(obj_path, "w") as f:
        for v in vertices:
            f.write("v %.9g %.9g %.9g\n" % tuple(v))
        for t in triangles:
            f.write("f %d %d %d\n" % tuple(int(i) + 1 for i in t))
    scene = mi.load_dict({
        "type": "scene",
        "integrator": {"type": "direct"},
        "sensor": {
            "type": "perspective",
            "fov": float(np.degrees(CAMERA["fov_y"])),
            "fov_axis": "y",
            "to_world": mi.ScalarTransform4f().look_at(origin=CAMERA["origin"], target=CAMERA["look_at"],
                                                       up=CAMERA["up"]),
            "sampler": {"type": "independent", "sample_count": spp},
            "film": {"type": "hdrfilm", "width": WIDTH, "height": HEIGHT, "rfilter": {"type": "box"},
                     "pixel_format": "rgb"},
        },
        "mesh": {"type": "obj", "filename": str(obj_path), "face_normals": True,
                 "bsdf": {"type": "diffuse", "reflectance": {"type": "rgb", "value": ALBEDO}}},
        "sun": {"type": "directional", "direction": (-light_direction()).tolist(),
                "irradiance": {"type": "rgb", "value": [np.pi * c for c in LIGHT_COLOUR]}},
    })
    return np.array(mi.render(scene), dtype=np.float64)[..., :3]

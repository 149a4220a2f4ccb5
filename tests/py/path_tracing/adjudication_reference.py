"""Independent integrators for the adjudication scene: the scene written out
again, an analytic primary-ray cast, the surface model in float64 with its
hemispherical integral over a constant environment, and the same scene and
surface model for Mitsuba 3 (imported only when a test asks for it).

The surface model is the path tracer's: Lambert weighted by one minus a
Schlick term (F0 0.04 for a dielectric) plus an isotropic GGX lobe with
alpha = max(0.02, roughness^2), the Smith-Schlick G with k = (alpha + 1)^2 / 8.
"""

import math

import numpy as np

# (centre, radius, albedo, roughness); entry 3 is the ground's material.
SPHERES = [
    ((-1.15, 1.0, 0.0), 1.0, (0.63, 0.28, 0.22), 0.7),
    ((1.3, 0.8, 0.55), 0.8, (0.24, 0.4, 0.62), 0.55),
    ((0.25, 0.5, -1.45), 0.5, (0.78, 0.68, 0.3), 0.85),
]
GROUND = ((0.42, 0.42, 0.42), 0.9)
HALF_EXTENT = 40.0
CAM_ORIGIN = np.array([0.0, 2.2, 6.5])
CAM_LOOK_AT = np.array([0.0, 0.9, 0.0])
FOV_Y_DEG = 40.0
SUN_DIRECTION = np.array([-0.45, -0.8, -0.3])
SUN_INTENSITY = 3.2
SUN_COLOR = np.array([1.0, 0.97, 0.92])
AMBIENT = np.array([0.4, 0.48, 0.62])
SKY = np.array([0.35, 0.45, 0.7])

SKY_ID = -1
GROUND_ID = 3


def camera_rays(width, height, offsets):
    """Unit ray directions, shape (len(offsets), height, width, 3), through
    each pixel at the sub-pixel offsets (dx, dy) in [-0.5, 0.5]."""
    forward = CAM_LOOK_AT - CAM_ORIGIN
    forward /= np.linalg.norm(forward)
    right = np.cross(forward, [0.0, 1.0, 0.0])
    right /= np.linalg.norm(right)
    up = np.cross(right, forward)
    half_h = math.tan(math.radians(FOV_Y_DEG) / 2)
    half_w = width / height * half_h
    xs, ys = np.meshgrid(np.arange(width), np.arange(height))
    rays = []
    for dx, dy in offsets:
        ndc_x = (xs + 0.5 + dx) / width * 2 - 1
        ndc_y = (1 - (ys + 0.5 + dy) / height) * 2 - 1
        d = ndc_x[..., None] * half_w * right + ndc_y[..., None] * half_h * up + forward
        rays.append(d / np.linalg.norm(d, axis=-1, keepdims=True))
    return np.stack(rays)


def primary_hits(directions):
    """The object id (0-2 spheres, 3 ground, -1 sky) and the distance of the
    nearest hit of camera rays along `directions` (..., 3)."""
    best = np.full(directions.shape[:-1], np.inf)
    ids = np.full(directions.shape[:-1], SKY_ID)
    for k, (centre, radius, _, _) in enumerate(SPHERES):
        oc = CAM_ORIGIN - np.array(centre)
        b = directions @ oc
        c = oc @ oc - radius * radius
        disc = b * b - c
        t = np.where(disc > 0, -b - np.sqrt(np.maximum(disc, 0)), np.inf)
        t = np.where(t > 1e-4, t, np.inf)
        closer = t < best
        best, ids = np.where(closer, t, best), np.where(closer, k, ids)
    t = np.where(directions[..., 1] < 0, -CAM_ORIGIN[1] / np.where(directions[..., 1] < 0, directions[..., 1], -1), np.inf)
    p = CAM_ORIGIN + directions * np.where(np.isfinite(t), t, 0)[..., None]
    inside = (np.abs(p[..., 0]) <= HALF_EXTENT) & (np.abs(p[..., 2]) <= HALF_EXTENT)
    t = np.where(inside, t, np.inf)
    closer = t < best
    return np.where(closer, GROUND_ID, ids), np.where(closer, t, best)


SUBPIXEL = [(dx, dy) for dx in (-0.45, -0.15, 0.15, 0.45) for dy in (-0.45, -0.15, 0.15, 0.45)]


# The four offsets nearest the pixel centre: the expectation changes slowly
# with the view direction, so they stand for the whole pixel.
CENTRAL_SUBPIXELS = [k for k, (dx, dy) in enumerate(SUBPIXEL) if abs(dx) < 0.2 and abs(dy) < 0.2]


def object_masks(width, height):
    """(height, width) object ids where every sub-pixel ray sees the same
    object, -2 on the boundaries; and the sub-pixel hits."""
    directions = camera_rays(width, height, SUBPIXEL)
    ids, t = primary_hits(directions)
    same = np.all(ids == ids[0], axis=0)
    return np.where(same, ids[0], -2), directions, ids, t


def surface_value(wo, wi, n, albedo, roughness):
    """f(wo, wi) per colour channel, for unit vectors (..., 3)."""
    albedo = np.asarray(albedo, dtype=np.float64)
    nl = np.maximum(np.sum(n * wi, -1), 0.0)
    nv = np.maximum(np.sum(n * wo, -1), 0.0)
    h = wi + wo
    h = h / np.maximum(np.linalg.norm(h, axis=-1, keepdims=True), 1e-300)
    a = max(0.02, roughness * roughness)
    nh = np.maximum(np.sum(n * h, -1), 0.0)
    vh = np.maximum(np.sum(wo * h, -1), 0.0)
    k = nh * nh * (a * a - 1) + 1
    d = a * a / np.maximum(math.pi * k * k, 1e-6)
    kg = (a + 1) ** 2 / 8
    g = nl / (nl * (1 - kg) + kg) * nv / (nv * (1 - kg) + kg)
    fresnel = 0.04 + 0.96 * (1 - np.clip(vh, 0, 1)) ** 5
    spec = d * g / np.maximum(4 * nl * nv, 1e-6) * fresnel
    value = albedo / math.pi * (1 - fresnel)[..., None] + spec[..., None]
    lit = (nl > 0) & (nv > 0)
    return np.where(lit[..., None], value, 0.0)


def hemispherical_albedo(wo, albedo, roughness, steps=384):
    """The integral of f(wo, wi) cos over the upper hemisphere of +y, float64
    midpoint rule in (cos theta, phi)."""
    mu = (np.arange(steps) + 0.5) / steps
    phi = (np.arange(2 * steps) + 0.5) / (2 * steps) * 2 * math.pi
    m, p = np.meshgrid(mu, phi, indexing="ij")
    s = np.sqrt(1 - m * m)
    wi = np.stack([s * np.cos(p), m, s * np.sin(p)], -1)
    n = np.array([0.0, 1.0, 0.0])
    f = surface_value(np.broadcast_to(wo, wi.shape), wi, n, albedo, roughness)
    weight = (1.0 / steps) * (2 * math.pi / (2 * steps))
    return np.sum(f * m[..., None], axis=(0, 1)) * weight


def far_ground_expectation(width, height, min_distance=20.0):
    """Pixels whose every sub-pixel ray hits the ground farther than
    `min_distance` from every sphere, and their expected radiance (the
    mean over the sub-pixel rays of ambient x albedo(wo) plus the sun
    term). Spheres there subtend under 0.3% of the hemisphere and shadow
    none of them."""
    masks, directions, ids, t = object_masks(width, height)
    points = CAM_ORIGIN + directions * np.where(np.isfinite(t), t, 0)[..., None]
    far = masks == GROUND_ID
    for centre, radius, _, _ in SPHERES:
        far &= np.all(np.linalg.norm(points - np.array(centre), axis=-1) - radius > min_distance, axis=0)
    sun = -SUN_DIRECTION / np.linalg.norm(SUN_DIRECTION)
    n = np.array([0.0, 1.0, 0.0])
    albedo, roughness = GROUND
    expected = {}
    for y, x in zip(*np.nonzero(far)):
        total = np.zeros(3)
        for s in CENTRAL_SUBPIXELS:
            wo = -directions[s, y, x]
            direct = surface_value(wo, sun, n, albedo, roughness) * SUN_INTENSITY * SUN_COLOR * sun[1]
            total += AMBIENT * hemispherical_albedo(wo, albedo, roughness, steps=96) + direct
        expected[(int(y), int(x))] = total / len(CENTRAL_SUBPIXELS)
    return expected


def mitsuba_render(width, height, spp, seed=0, variants=("llvm_ad_rgb", "scalar_rgb")):
    """The scene rendered by Mitsuba 3's path tracer with the surface model
    as a Python BSDF (cosine-sampled, like the path tracer's diffuse
    branch); camera rays that miss show the ambient colour there, not the
    backdrop. Returns (height, width, 3) float64, row 0 at the top."""
    import drjit as dr
    import mitsuba as mi

    for variant in variants:
        try:
            mi.set_variant(variant)
            break
        except (ImportError, AttributeError, RuntimeError):
            continue

    # Selects in place of drjit's minimum and maximum: the LLVM here cannot
    # lower the IEEE minimum/maximum those emit.
    def larger(x, c):
        return dr.select(x > c, x, c)

    def smaller(x, c):
        return dr.select(x < c, x, c)

    class TracerSurface(mi.BSDF):
        def __init__(self, props):
            mi.BSDF.__init__(self, props)
            self.albedo = mi.Color3f(props["albedo_r"], props["albedo_g"], props["albedo_b"])
            self.alpha = max(0.02, props["roughness"] ** 2)
            self.m_flags = mi.BSDFFlags.DiffuseReflection | mi.BSDFFlags.FrontSide
            self.m_components = [self.m_flags]

        def value(self, v, l):
            nl = larger(mi.Frame3f.cos_theta(l), 0.0)
            nv = larger(mi.Frame3f.cos_theta(v), 0.0)
            h = dr.normalize(l + v)
            nh = larger(mi.Frame3f.cos_theta(h), 0.0)
            vh = larger(dr.dot(v, h), 0.0)
            a2 = self.alpha * self.alpha
            k = nh * nh * (a2 - 1) + 1
            d = a2 / larger(dr.pi * k * k, 1e-6)
            kg = (self.alpha + 1) ** 2 / 8
            g = nl / (nl * (1 - kg) + kg) * nv / (nv * (1 - kg) + kg)
            fresnel = 0.04 + 0.96 * dr.power(1 - smaller(larger(vh, 0.0), 1.0), 5)
            spec = d * g / larger(4 * nl * nv, 1e-6) * fresnel
            f = self.albedo * dr.inv_pi * (1 - fresnel) + spec
            return dr.select((nl > 0) & (nv > 0), f, 0.0)

        def sample(self, ctx, si, sample1, sample2, active):
            wo = mi.warp.square_to_cosine_hemisphere(sample2)
            pdf = mi.warp.square_to_cosine_hemisphere_pdf(wo)
            bs = dr.zeros(mi.BSDFSample3f)
            bs.wo = wo
            bs.pdf = pdf
            bs.eta = 1.0
            bs.sampled_type = mi.UInt32(+mi.BSDFFlags.DiffuseReflection)
            bs.sampled_component = mi.UInt32(0)
            ok = active & (mi.Frame3f.cos_theta(si.wi) > 0) & (pdf > 0)
            weight = self.value(si.wi, wo) * mi.Frame3f.cos_theta(wo) / larger(pdf, 1e-12)
            return bs, dr.select(ok, weight, 0.0)

        def eval(self, ctx, si, wo, active):
            return dr.select(active, self.value(si.wi, wo) * larger(mi.Frame3f.cos_theta(wo), 0.0), 0.0)

        def pdf(self, ctx, si, wo, active):
            ok = active & (mi.Frame3f.cos_theta(si.wi) > 0)
            return dr.select(ok, mi.warp.square_to_cosine_hemisphere_pdf(wo), 0.0)

        def eval_pdf(self, ctx, si, wo, active):
            return self.eval(ctx, si, wo, active), self.pdf(ctx, si, wo, active)

        def to_string(self):
            return "TracerSurface"

    mi.register_bsdf("quarvex_tracer_surface", lambda props: TracerSurface(props))

    def surface(albedo, roughness):
        return {"type": "quarvex_tracer_surface", "albedo_r": albedo[0], "albedo_g": albedo[1],
                "albedo_b": albedo[2], "roughness": roughness}

    T = mi.ScalarTransform4f
    scene = {
        "type": "scene",
        # Sixteen surface hits with a light estimate at each, as the tracer.
        "integrator": {"type": "path", "max_depth": 17},
        "sensor": {
            "type": "perspective",
            "fov": FOV_Y_DEG,
            "fov_axis": "y",
            "to_world": T().look_at(origin=CAM_ORIGIN.tolist(), target=CAM_LOOK_AT.tolist(), up=[0, 1, 0]),
            "film": {"type": "hdrfilm", "width": width, "height": height, "rfilter": {"type": "box"},
                     "pixel_format": "rgb"},
            "sampler": {"type": "independent", "sample_count": spp, "seed": seed},
        },
        "sun": {"type": "directional", "direction": SUN_DIRECTION.tolist(),
                "irradiance": {"type": "rgb", "value": (SUN_INTENSITY * SUN_COLOR).tolist()}},
        "environment": {"type": "constant", "radiance": {"type": "rgb", "value": AMBIENT.tolist()}},
        "ground": {"type": "rectangle", "to_world": T().rotate(axis=[1, 0, 0], angle=-90).scale(HALF_EXTENT),
                   "bsdf": surface(*GROUND)},
    }
    for k, (centre, radius, albedo, roughness) in enumerate(SPHERES):
        scene[f"sphere{k}"] = {"type": "sphere", "center": list(centre), "radius": radius,
                               "bsdf": surface(albedo, roughness)}
    image = mi.render(mi.load_dict(scene))
    return np.array(image, dtype=np.float64)[..., :3]

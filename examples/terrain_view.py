"""Terrain settings for the examples: an oblique, sun-lit view of a height field.

TerrainRenderParams reads its settings object by attribute names only; the
settings here are the package's checked dataclasses, which refuse a setting
that does not exist or a value of the wrong type.
"""

import math
import os
import struct
import tempfile
import time

import numpy as np

import quarvex
# The settings dataclasses live in the package; the examples keep importing
# them from here.
from quarvex.terrain_params import (Clamp, Light, Lod, Pom, Sampling, Shadows, Sky,  # noqa: F401
                                    TerrainSettings, Triplanar)


# The material layers repeat five times across the terrain, whatever unit the
# terrain is laid out in: a repeat fixed in world units would be a few
# centimetres on a DEM in kilometres and a smear of sub-pixel repeats on one
# in metres.
MATERIAL_REPEATS_PER_SPAN = 5.0


def oblique_view(size, terrain_span, relief, z_scale=1.0, sun_azimuth_deg=135.0, sun_elevation_deg=30.0,
                 msaa_samples=1, shadows=True, sky=True, cam_theta_deg=40.0, distance=0.95):
    """Settings for a lit oblique view of a height field `terrain_span` wide whose
    heights span `relief` (in the same units): the sun casts soft (PCSS)
    shadows and a Hosek-Wilkie sky fills the background, unless switched off.
    `cam_theta_deg` is the camera's angle from the zenith: above about 72
    degrees the top of the image looks past the horizon into the sky.
    `distance` is the camera's distance from the centre in terrain spans: below
    about 0.7 the camera stands over the terrain, which then fills the lower
    part of the image up to its far edge. The material layers repeat
    MATERIAL_REPEATS_PER_SPAN times across the span."""
    radius = distance * terrain_span
    return TerrainSettings(
        size_px=tuple(size),
        terrain_span=float(terrain_span),
        msaa_samples=msaa_samples,
        z_scale=float(z_scale),
        cam_radius=radius,
        cam_theta_deg=float(cam_theta_deg),
        clip=(radius * 0.01, radius * 4.0 + relief * z_scale),
        light=Light(azimuth_deg=sun_azimuth_deg, elevation_deg=sun_elevation_deg),
        shadows=Shadows(enabled=bool(shadows), technique="PCSS", max_distance=terrain_span * 2.0),
        clamp=Clamp(height_range=(0.0, float(relief))),
        sky=Sky() if sky else None,
        triplanar=Triplanar(scale=float(terrain_span) / MATERIAL_REPEATS_PER_SPAN),
    )


def _examples_folder():
    """The examples' own folder under the per-user cache folder
    ($XDG_CACHE_HOME, else ~/.cache), owner-only; a private temporary folder
    when it cannot be made. Files kept there stay put between runs, so the
    engine finds the IBL maps it computed from them before."""
    base = os.environ.get("XDG_CACHE_HOME", "")
    if not os.path.isabs(base):
        base = os.path.join(os.path.expanduser("~"), ".cache")
    folder = os.path.join(base, "quarvex", "examples")
    try:
        os.makedirs(folder, mode=0o700, exist_ok=True)
        return folder
    except OSError:
        return tempfile.mkdtemp(prefix="quarvex-env-")


def neutral_environment(folder=None):
    """An IBL of a soft neutral sky (a smooth gradient, so the low quality tier
    loses nothing): a small Radiance file, bright above the
    horizon and darker below, written once into `folder` (by default the
    examples' folder in the per-user cache folder, so that a later run
    restores the sky's IBL maps from the engine's cache)."""
    folder = folder or _examples_folder()
    path = os.path.join(folder, "neutral_sky.hdr")
    if not os.path.exists(path):
        width, height = 64, 32
        rows = []
        for y in range(height):
            elevation = math.pi / 2 - math.pi * (y + 0.5) / height
            sky = 0.35 + 0.65 * max(math.sin(elevation), 0.0)
            ground = 0.25
            value = sky if elevation >= 0 else ground
            rgb = (value * 0.85, value * 0.92, value * 1.0)
            rows.append(b"".join(_rgbe(*rgb) for _ in range(width)))
        header = f"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y {height} +X {width}\n".encode()
        # Written under a name of its own and moved into place, so a run
        # started meanwhile never reads half a file.
        descriptor, partial = tempfile.mkstemp(prefix=".neutral_sky-", dir=folder)
        with os.fdopen(descriptor, "wb") as out:
            out.write(header + b"".join(rows))
        os.replace(partial, path)
    return quarvex.IBL.from_hdr(path, quality="low")


def _rgbe(r, g, b):
    brightest = max(r, g, b)
    if brightest < 1e-32:
        return b"\0\0\0\0"
    mantissa, exponent = math.frexp(brightest)
    scale = mantissa * 256.0 / brightest
    return struct.pack("BBBB", int(r * scale), int(g * scale), int(b * scale), exponent + 128)


def as_heightmap(values):
    """A C-contiguous float32 copy of a 2-D array of heights."""
    return np.ascontiguousarray(np.asarray(values, dtype=np.float32))


# The clipmap the oblique views draw: four rings around a centre block of
# `resolution` cells, each ring twice as coarse as the one inside it, on
# ground that heights raise along +Z.
CLIPMAP_RING_COUNT = 4
CLIPMAP_SKIRT_DEPTH = 10.0
CLIPMAP_MORPH_RANGE = 0.3
CLIPMAP_MAX_RESOLUTION = 256


def clipmap_camera_mode(image_width):
    """The Z-up clipmap camera mode for a picture `image_width` pixels wide.
    A ring's cells cover about as many pixels whatever the picture's size, so
    the resolution follows the width: a power of two near an eighth of it,
    16 to 256 (a 1920-pixel picture gets 256, the finest the mode takes).
    The outer rings of the finest then still hold about the samples of a DEM
    a few hundred samples wide, so a full HD picture in this mode shows
    what the full-resolution grid ("mesh:zup") shows."""
    resolution = 16
    while resolution < CLIPMAP_MAX_RESOLUTION and resolution * 8 < image_width:
        resolution *= 2
    return (f"clipmap:{CLIPMAP_RING_COUNT}:{resolution}:{resolution}:{CLIPMAP_SKIRT_DEPTH:g}:"
            f"{CLIPMAP_MORPH_RANGE:g}:zup")


def camera_eye(settings):
    """Where the orbit camera of `settings` stands, in the terrain's frame
    (ground along x and y, heights along +Z). A Z-up mode orbits around +Z,
    any other mode around +Y."""
    phi, theta = math.radians(settings.cam_phi_deg), math.radians(settings.cam_theta_deg)
    r = settings.cam_radius
    across, along = r * math.sin(theta) * math.cos(phi), r * math.sin(theta) * math.sin(phi)
    up = r * math.cos(theta)
    fields = [f.strip().lower() for f in settings.camera_mode.split(":")[1:]]
    offset = (across, along, up) if "zup" in fields else (across, up, along)
    return tuple(t + o for t, o in zip(settings.cam_target, offset))


def ground_point_near_camera(settings):
    """The point of the terrain's ground (x, y) nearest the camera: the point
    under it, or, for a camera beyond the terrain's edge, the nearest point
    of the edge. The clipmap centred there draws its finest rings on the
    nearest ground the camera sees."""
    half = 0.5 * max(float(settings.terrain_span), 1.0e-6)
    eye = camera_eye(settings)
    return tuple(min(max(float(c), -half), half) for c in eye[:2])


# The samples a side of the grid the mesh camera modes draw.
MESH_GRID_SAMPLES = 512


def streaming_lattice(heights):
    """(lod, tile_resolution) of a height-tile pyramid whose finest level
    holds, along a side, at least the samples of `heights` along its longer
    side and at least those of the mesh modes' grid: 4 x 4 tiles (lod 2), or
    more where one tile would exceed the 1024 samples a tile side may hold.
    Its tiles then resample the DEM without losing detail, and the normals,
    which step on the lattice, are no coarser than the grid's."""
    samples = max(max(heights.shape), MESH_GRID_SAMPLES)
    for lod in range(2, 7):
        tile_resolution = -(-(samples - 1) // (1 << lod)) + 1
        if tile_resolution <= 1024:
            return lod, tile_resolution
    raise ValueError(f"a DEM of {samples} samples a side is more than height streaming holds")


def stream_heights_near_camera(renderer, settings, heights, timeout_s=60.0, poll_s=0.002):
    """Streams `heights` (the DEM the frame draws, spread over
    settings.terrain_span) into `renderer` as height tiles, with the clipmap
    centred on the ground nearest the camera, and returns the streaming
    statistics once every tile the clipmap needs is resident. Streaming
    stays on: a later clipmap frame of the renderer follows that centre,
    until `renderer.disable_height_streaming()`. The tiles are read from the
    DEM by the renderer's own loader; the steps never block, so this waits
    between them, and gives up with a RuntimeError after `timeout_s`."""
    lod, tile_resolution = streaming_lattice(heights)
    renderer.enable_height_streaming(float(settings.terrain_span), ring_count=CLIPMAP_RING_COUNT, lod=lod,
                                     tile_resolution=tile_resolution, dem=as_heightmap(heights))
    x, y = ground_point_near_camera(settings)
    # The streaming camera is Y-up: its x and z are the ground's x and y.
    camera = (x, float(camera_eye(settings)[2]), y)
    deadline = time.monotonic() + timeout_s
    while True:
        stats = renderer.stream_height_tiles(camera, max_uploads=16)
        if stats["converged"]:
            return stats
        if time.monotonic() > deadline:
            raise RuntimeError(f"height tiles did not arrive within {timeout_s} s: {stats}")
        time.sleep(poll_s)

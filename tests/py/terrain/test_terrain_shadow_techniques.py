"""Every shadow technique on one scene: a straight wall on flat ground, lit by
a low sun square to it, seen from the sun's side and from high enough to look
over the wall. The sun-facing side of the wall and the ground in front of it
are lit, so every technique must show them as bright as PCF does; the ground
behind the wall lies in its shadow and must be clearly darker than the same
ground rendered without shadows.

Which pixel shows what is worked out on the host from the geometry: the CPU
projection of the settings' camera gives the terrain coordinate seen at each
pixel, and the wall's height and the sun's elevation give where its shadow
falls."""
import dataclasses
import math
import os

import numpy as np
import pytest

import quarvex as qv
import terrain_view

N = 64                      # height samples per side
SPAN = 2.0                  # terrain width in world units
Z_SCALE = 0.6               # the wall's height in world units (heights are 0 or 1)
WALL = (36, 41)             # first and last column of the wall's crest
SUN_ELEVATION_DEG = 30.0    # the sun shines from +x (azimuth 0), square to the wall
SIZE = (128, 96)
TECHNIQUES = ["Hard", "PCF", "PCSS", "VSM", "EVSM", "MSM"]

# Largest difference, in 8-bit levels per channel, between a technique and
# PCF on lit surfaces. PCSS's wider blocker search shows faint self-shadowing
# stripes of up to 3 levels on the grazing-lit ground.
LIT_TOLERANCE = 4
# The ground in the wall's shadow keeps the sky light only; in this scene
# that is about 0.63 of its fully lit luminance.
SHADOWED_AT_MOST = 0.75


def column_x(column):
    """World x of a height column (the terrain spans [-SPAN/2, SPAN/2])."""
    return (column / (N - 1) - 0.5) * SPAN


def wall_heights():
    heights = np.zeros((N, N), np.float32)
    heights[:, WALL[0]:WALL[1] + 1] = 1.0
    return terrain_view.as_heightmap(heights)


def wall_settings(technique, shadows=True):
    view = terrain_view.oblique_view(SIZE, SPAN, 1.0, z_scale=Z_SCALE, sun_azimuth_deg=0.0,
                                     sun_elevation_deg=SUN_ELEVATION_DEG, shadows=shadows, sky=False)
    return dataclasses.replace(
        view, cam_radius=4.0, cam_phi_deg=0.0, cam_theta_deg=40.0, cam_target=[-0.3, 0.0, -0.3], fov_y_deg=30.0,
        clip=(0.05, 20.0), albedo_mode="material", light=dataclasses.replace(view.light, intensity=6.0),
        shadows=dataclasses.replace(view.shadows, technique=technique, resolution=512, cascades=1,
                                    max_distance=20.0))


def erode(mask):
    """Only pixels whose eight neighbours are in the mask too: pixels on a
    silhouette or a class border mix both sides."""
    kept = mask.copy()
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            kept &= np.roll(np.roll(mask, dy, 0), dx, 1)
    kept[[0, -1], :] = False
    kept[:, [0, -1]] = False
    return kept


def pixel_classes():
    """Masks of the pixels that show the wall's sun-facing side, the lit
    ground in front of it and the shadowed ground behind it."""
    params = qv.TerrainRenderParams(wall_settings("PCF"))
    uv = params.unproject_terrain_depth(params.project_terrain_depth(wall_heights(), SIZE))
    x = (uv[..., 0] - 0.5) * SPAN
    y = (uv[..., 1] - 0.5) * SPAN
    inside = np.abs(y) < 0.9 * SPAN / 2
    # The sun-facing side is the ramp from the last crest column down to the
    # next one. Shading normals are central differences over one column, so
    # the ground is flat-lit only from two columns past the crest.
    face = (x > column_x(WALL[1])) & (x < column_x(WALL[1] + 1))
    lit_ground = (x > column_x(WALL[1] + 2) + 0.03) & (x < 0.95) & inside
    # A sun ray leaving the ground at x clears the crest's far edge once it
    # has risen the wall's height over the distance to it.
    shadow_end = column_x(WALL[0]) - Z_SCALE / math.tan(math.radians(SUN_ELEVATION_DEG))
    shadowed_ground = (x < column_x(WALL[0] - 2)) & (x > shadow_end + 0.1) & inside
    return {"face": erode(face), "lit_ground": erode(lit_ground), "shadowed_ground": erode(shadowed_ground)}


@pytest.fixture(scope="module")
def classes():
    return pixel_classes()


@pytest.fixture(scope="module")
def environment(sky_folder):
    return terrain_view.neutral_environment(sky_folder)


def render(renderer, environment, settings):
    frame = renderer.render_terrain_pbr_pom(qv.MaterialSet.terrain_default(), environment,
                                            qv.TerrainRenderParams(settings), wall_heights())
    return np.asarray(frame.to_numpy())[..., :3].astype(int)


@pytest.fixture(scope="module")
def unshadowed(renderer, environment):
    return render(renderer, environment, wall_settings("PCF", shadows=False))


@pytest.fixture(scope="module")
def pcf(renderer, environment):
    return render(renderer, environment, wall_settings("PCF"))


def luminance(pixels):
    return pixels @ np.array([0.2126, 0.7152, 0.0722])


def largest_difference(image, reference, mask):
    return int(np.abs(image - reference).max(axis=-1)[mask].max())


def test_the_scene_shows_each_class(classes):
    # Enough pixels of each kind for the checks below to mean something.
    for name, mask in classes.items():
        assert mask.sum() >= 300, (name, int(mask.sum()))
    rows = {name: np.nonzero(mask)[0] for name, mask in classes.items()}
    # Top to bottom: the ground behind the wall, the wall, the ground in front.
    assert rows["shadowed_ground"].max() < rows["face"].min()
    assert rows["face"].max() < rows["lit_ground"].min()


def test_pcf_lights_the_wall_and_shades_the_ground_behind_it(classes, unshadowed, pcf):
    # The reference: on lit surfaces PCF changes nothing, behind the wall it
    # takes the sun away.
    assert largest_difference(pcf, unshadowed, classes["face"]) <= LIT_TOLERANCE
    assert largest_difference(pcf, unshadowed, classes["lit_ground"]) <= LIT_TOLERANCE
    behind = classes["shadowed_ground"]
    ratio = luminance(pcf)[behind] / luminance(unshadowed)[behind]
    assert ratio.max() <= SHADOWED_AT_MOST, ratio.max()


@pytest.mark.parametrize("technique", TECHNIQUES)
def test_technique_lights_the_sun_side_and_shades_the_ground_behind(renderer, environment, classes, unshadowed,
                                                                    pcf, technique):
    image = render(renderer, environment, wall_settings(technique))
    assert largest_difference(image, pcf, classes["face"]) <= LIT_TOLERANCE, "sun-facing side of the wall"
    assert largest_difference(image, pcf, classes["lit_ground"]) <= LIT_TOLERANCE, "lit ground in front"
    behind = classes["shadowed_ground"]
    ratio = luminance(image)[behind] / luminance(unshadowed)[behind]
    assert ratio.max() <= SHADOWED_AT_MOST, ("ground behind the wall", ratio.max())
    # The umbra is as dark as PCF's: no technique leaks light into it.
    assert largest_difference(image, pcf, behind) <= LIT_TOLERANCE, "ground behind the wall against PCF"


def test_the_aov_beauty_casts_the_walls_shadow_like_the_one_shot_frame(renderer, environment, classes, unshadowed,
                                                                       pcf):
    frame, _ = renderer.render_with_aov(qv.MaterialSet.terrain_default(), environment,
                                        qv.TerrainRenderParams(wall_settings("PCF")), wall_heights())
    image = np.asarray(frame.to_numpy())[..., :3].astype(int)
    if os.environ.get("QV_TERRAIN_TEST_PNG_DIR"):
        frame.save(os.path.join(os.environ["QV_TERRAIN_TEST_PNG_DIR"], "py_aov_wall_shadow.png"))
    assert largest_difference(image, pcf, classes["face"]) <= LIT_TOLERANCE, "sun-facing side of the wall"
    assert largest_difference(image, pcf, classes["lit_ground"]) <= LIT_TOLERANCE, "lit ground in front"
    behind = classes["shadowed_ground"]
    ratio = luminance(image)[behind] / luminance(unshadowed)[behind]
    assert ratio.max() <= SHADOWED_AT_MOST, ("ground behind the wall", ratio.max())


def save_png(name, image):
    folder = os.environ.get("QV_TERRAIN_TEST_PNG_DIR")
    if folder:
        from PIL import Image
        Image.fromarray(image.astype(np.uint8)).save(os.path.join(folder, name))


@pytest.mark.parametrize("mode", ["clipmap:zup", "clipmap:3:32:32:zup"])
def test_a_clipmap_frame_shades_its_own_surface_as_the_mesh_frame_does(renderer, environment, classes, unshadowed,
                                                                        pcf, mode):
    # A clipmap frame casts its shadows from its own rings. Where it draws
    # the mesh's surface (its unshadowed picture matches the mesh frame's,
    # a pixel away from where it does not: the notches its ring seams cut
    # into the wall's crest), its shadowed picture matches the mesh frame's
    # too: the wall's face and the ground in front lit, the ground behind in
    # the wall's shadow. Casters of a finer surface than the one drawn would
    # shade the drawn one wherever it dips below them (the full grid as
    # caster darkens the face by up to 59 levels here). The one allowance:
    # the three pixels of the face at each seam, darkened by up to 10
    # levels where the seam's skirt stands above the coarser ring's edge.
    def clipmap_settings(shadows):
        return dataclasses.replace(wall_settings("PCF", shadows=shadows), camera_mode=mode)

    clipmap_unshadowed = render(renderer, environment, clipmap_settings(False))
    image = render(renderer, environment, clipmap_settings(True))
    save_png(f"py_wall_shadow_{mode.replace(':', '_')}.png", image)
    save_png("py_wall_shadow_mesh.png", pcf)
    same_surface = erode(np.abs(clipmap_unshadowed - unshadowed).max(axis=-1) <= LIT_TOLERANCE)
    for name, mask in classes.items():
        kept = mask & same_surface
        assert kept.sum() >= 0.4 * mask.sum(), (name, int(kept.sum()), int(mask.sum()))
        off = np.abs(image - pcf).max(axis=-1)[kept]
        assert (off > LIT_TOLERANCE).sum() <= 8, (name, "against the mesh frame", int((off > LIT_TOLERANCE).sum()))
        assert off.max() <= 12, (name, "against the mesh frame", int(off.max()))
    behind = classes["shadowed_ground"]
    ratio = luminance(image)[behind] / luminance(clipmap_unshadowed)[behind]
    assert ratio.max() <= SHADOWED_AT_MOST, ("ground behind the wall", ratio.max())

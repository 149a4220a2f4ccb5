"""Scene spot lights cast the terrain's shadow: ground hidden from the light
by a plateau keeps its unlit colour, ground the light sees brightens, and
with the light's shadows off the hidden ground brightens too."""
import math

import numpy as np

import _quarvex as q
from scene_views import flat_scene, ground_point, project, save

# A ridge across the whole terrain, 0.3 high over 0 <= x <= 0.4.
RIDGE_X = (0.0, 0.4)
RIDGE_HEIGHT = 0.3
LIGHT = np.array([-0.6, 1.0, 0.0])
AIM = np.array([0.9, 0.0, 0.0])  # where the spot light points
INNER_DEG, OUTER_DEG = 100.0, 120.0


def ridge_heights(size=96):
    """Heights over x, z in [-1.5, 1.5]: columns run along x."""
    h = np.zeros((size, size), np.float32)
    x = -1.5 + 3.0 * (np.arange(size) + 0.5) / size
    h[:, (x >= RIDGE_X[0]) & (x <= RIDGE_X[1])] = RIDGE_HEIGHT
    return h


def clearance(ground):
    """How far above the ridge's top the ray from a ground point right of
    the ridge to the light passes where it leaves the ridge (x = 0.4):
    negative means the ridge hides the light."""
    t = (ground[0] - RIDGE_X[1]) / (ground[0] - LIGHT[0])
    return t * LIGHT[1] - RIDGE_HEIGHT


def inside_inner_cone(ground, margin_deg=5.0):
    axis = (AIM - LIGHT) / np.linalg.norm(AIM - LIGHT)
    ray = (ground - LIGHT) / np.linalg.norm(ground - LIGHT)
    return math.degrees(math.acos(np.clip(ray @ axis, -1, 1))) < INNER_DEG / 2 - margin_deg


def ridge_scene():
    """The ridge seen straight down from 3.5 above the origin (closer than
    the flat scene's camera, for more pixels on the shadow)."""
    s = flat_scene()
    s.set_height_from_r32f(ridge_heights())
    s.set_camera_look_at((0.0, 3.5, 0.0), (0.0, 0.0, 0.0), (0.0, 0.0, -1.0), 45.0, 0.1, 100.0)
    return s


def test_a_ridge_shades_the_ground_behind_it_from_a_spot_light():
    # The light stands 1 above x = -0.6, left of the ridge, and shines down
    # to the right. Ground right of the ridge out to x = 0.829 (where the ray
    # to the light just grazes the ridge's right edge) lies in its shadow;
    # ground further right and ground left of the ridge see the light. The
    # edges (the ridge's own, the shadow's) are left out by 0.12 and by a
    # clearance of 0.06 for the grid's and the map's texels. With the ambient
    # term off, shadowed ground keeps the colour it has without the light.
    s = ridge_scene()
    off = s.render_rgba().astype(int)
    s.enable_point_spot_lights()
    s.set_ambient_lighting(0, 0, 0, 0)
    spot = s.add_spot_light(*LIGHT, *(AIM - LIGHT), 1, 1, 1, 3.0, 5.0, INNER_DEG, OUTER_DEG, 0.5)
    shadowed = s.render_rgba().astype(int)
    s.set_light_shadows(spot, False)
    unshadowed = s.render_rgba().astype(int)
    save("ridge_spot_off", off)
    save("ridge_spot_shadowed", shadowed)
    save("ridge_spot_unshadowed", unshadowed)

    gain = (shadowed - off)[..., :3].sum(axis=2)
    gain_without = (unshadowed - off)[..., :3].sum(axis=2)
    pixel = 2.0 / (project(s, (1, 0, 0))[0] - project(s, (-1, 0, 0))[0])
    counts = {"shadow": 0, "lit_behind": 0, "lit_before": 0}
    for row in range(64):
        for column in range(96):
            p = ground_point(s, column, row)
            if max(abs(p[0]), abs(p[2])) > 1.5 - 2 * pixel or not inside_inner_cone(p):
                continue
            if RIDGE_X[0] - 0.12 < p[0] < RIDGE_X[1] + 0.12:
                continue  # the ridge and its walls
            if p[0] > RIDGE_X[1] and clearance(p) < -0.06:
                assert gain[row, column] <= 3, ("shadow", row, column, gain[row, column])
                assert gain_without[row, column] > 60, ("unshadowed", row, column, gain_without[row, column])
                counts["shadow"] += 1
            elif p[0] > RIDGE_X[1] and clearance(p) > 0.06:
                assert gain[row, column] > 60, ("behind", row, column, gain[row, column])
                assert abs(gain[row, column] - gain_without[row, column]) <= 3, (row, column)
                counts["lit_behind"] += 1
            elif p[0] < RIDGE_X[0]:
                assert gain[row, column] > 60, ("before", row, column, gain[row, column])
                counts["lit_before"] += 1
    assert counts["shadow"] > 150 and counts["lit_behind"] > 300 and counts["lit_before"] > 60, counts


def test_with_shadow_quality_off_no_light_casts_a_shadow():
    s = ridge_scene()
    s.enable_point_spot_lights()
    s.set_ambient_lighting(0, 0, 0, 0)
    s.add_spot_light(*LIGHT, *(AIM - LIGHT), 1, 1, 1, 3.0, 5.0, INNER_DEG, OUTER_DEG, 0.5)
    s.set_shadow_quality("off")
    quality_off = s.render_rgba().astype(int)
    s2 = ridge_scene()
    s2.enable_point_spot_lights()
    s2.set_ambient_lighting(0, 0, 0, 0)
    light = s2.add_spot_light(*LIGHT, *(AIM - LIGHT), 1, 1, 1, 3.0, 5.0, INNER_DEG, OUTER_DEG, 0.5)
    s2.set_light_shadows(light, False)
    assert np.array_equal(quality_off, s2.render_rgba().astype(int))


def test_a_light_later_in_a_longer_list_reads_its_own_layer():
    # The spot light first shades the ground alone; then two dark lights
    # join and the spot light comes back last in the list, so its depth
    # lies in the third layer of a map that had to grow. The picture stays
    # the same.
    s = ridge_scene()
    s.enable_point_spot_lights()
    s.set_ambient_lighting(0, 0, 0, 0)
    spot = s.add_spot_light(*LIGHT, *(AIM - LIGHT), 1, 1, 1, 3.0, 5.0, INNER_DEG, OUTER_DEG, 0.5)
    alone = s.render_rgba().astype(int)
    s.add_point_light(1.0, 0.5, 1.0, 1, 1, 1, 0.0, 2.0)
    s.add_point_light(-1.0, 0.5, -1.0, 1, 1, 1, 0.0, 2.0)
    assert s.remove_light(spot) is True
    s.add_spot_light(*LIGHT, *(AIM - LIGHT), 1, 1, 1, 3.0, 5.0, INNER_DEG, OUTER_DEG, 0.5)
    last = s.render_rgba().astype(int)
    save("ridge_spot_third_layer", last)
    assert np.array_equal(last, alone)

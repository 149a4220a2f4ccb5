"""Scene instanced meshes: batches, their placements, where they draw and
how the default light shades them."""
import numpy as np
import pytest

import _quarvex as q
from scene_pictures import keep, pixel_ray

W, H = 96, 64
CLEAR = (5, 5, 8)
PX_PER_UNIT = 32 / (10 * np.tan(np.radians(22.5)))  # at 10 units from a 45-degree camera, 64 px high

SQUARE = np.array([[-0.5, -0.5, 0], [0.5, -0.5, 0], [0.5, 0.5, 0], [-0.5, 0.5, 0]], np.float32)
TRIANGLES = np.array([[0, 1, 2], [0, 2, 3]], np.uint32)


def moved(x, y, z):
    return [1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1]


def facing_camera(scene):
    """Camera on +z looking at the origin: x right, y up, 7.73 px a unit."""
    scene.disable_terrain()
    scene.set_camera_look_at((0.0, 0.0, 10.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0)


@pytest.fixture(scope="module")
def scene():
    return q.Scene(W, H, 8)


@pytest.mark.parametrize("positions, indices, transforms, message", [
    (np.zeros((3, 4), np.float32), np.zeros((1, 2), np.uint32), np.zeros((1, 12), np.float32),
     "positions must have shape (N,3)"),
    (SQUARE, np.zeros((2, 4), np.uint32), np.zeros((1, 16), np.float32), "indices must have shape (M,3)"),
    (SQUARE, TRIANGLES, np.zeros((1, 12), np.float32), "transforms must have shape (K,16) row-major 4x4"),
])
def test_shapes_are_checked_in_order(scene, positions, indices, transforms, message):
    with pytest.raises(ValueError) as caught:
        scene.add_instanced_mesh(positions, indices, transforms)
    assert str(caught.value) == message


@pytest.mark.parametrize("kwargs, word", [
    ({"positions": SQUARE.astype(np.float64)}, "positions"),
    ({"indices": TRIANGLES.astype(np.int32)}, "indices"),
    ({"color": [1, 1, 1, 1]}, "color"),
    ({"color": (1, 1, 1)}, "color"),
    ({"light_dir": (1, 1)}, "light_dir"),
])
def test_arguments_of_the_wrong_type_are_refused_naming_them(scene, kwargs, word):
    args = {"positions": SQUARE, "indices": TRIANGLES, "transforms": np.zeros((1, 16), np.float32), **kwargs}
    with pytest.raises((TypeError, ValueError)) as caught:
        scene.add_instanced_mesh(**args)
    assert word in str(caught.value)


def test_batch_indices_count_from_zero_again_after_a_clear():
    s = q.Scene(16, 16, 4)
    t = np.array([moved(0, 0, 0)], np.float32)
    assert [s.add_instanced_mesh(SQUARE, TRIANGLES, t) for _ in range(2)] == [0, 1]
    with pytest.raises(IndexError) as caught:
        s.update_instanced_transforms(2, t)
    assert str(caught.value) == "instanced batch index out of range"
    with pytest.raises(ValueError) as caught:
        s.update_instanced_transforms(1, np.zeros((1, 12), np.float32))
    assert str(caught.value) == "transforms must have shape (K,16) row-major 4x4"
    with pytest.raises(OverflowError, match="batch_index"):
        s.update_instanced_transforms(-1, t)
    s.clear_instanced_meshes()
    assert s.add_instanced_mesh(SQUARE, TRIANGLES, t) == 0


def square_box(cx, cy):
    """Pixel box (x0, y0, x1, y1) of a unit square centred at world (cx, cy, 0)."""
    px, py = W / 2 + cx * PX_PER_UNIT, H / 2 - cy * PX_PER_UNIT
    h = 0.5 * PX_PER_UNIT
    return px - h, py - h, px + h, py + h


def covered_mask(boxes, inset):
    ys, xs = np.mgrid[0:H, 0:W] + 0.5
    mask = np.zeros((H, W), bool)
    for x0, y0, x1, y1 in boxes:
        mask |= (xs > x0 + inset) & (xs < x1 - inset) & (ys > y0 + inset) & (ys < y1 - inset)
    return mask


def test_two_transforms_draw_two_squares_where_they_project():
    s = q.Scene(W, H, 8)
    facing_camera(s)
    # An empty batch is kept and draws nothing.
    batch = s.add_instanced_mesh(SQUARE, TRIANGLES, np.zeros((0, 16), np.float32), color=(1.0, 0.2, 0.2, 1.0),
                                 light_dir=(0.0, 0.0, 1.0), light_intensity=1.0)
    assert np.all(s.render_rgba()[:, :, :3] == CLEAR)

    s.update_instanced_transforms(batch, np.array([moved(-2, 0, 0), moved(2, 1, 0)], np.float32))
    pixels = s.render_rgba()
    keep("instanced_two", pixels)
    rgb = pixels[:, :, :3].astype(int)
    boxes = [square_box(-2, 0), square_box(2, 1)]
    inside = covered_mask(boxes, 0.5)
    outside = ~covered_mask(boxes, -0.5)
    assert inside.sum() > 80  # each square is 7.7 px wide
    lit = rgb[inside]
    assert np.all(lit[:, 0] > 3 * lit[:, 1]) and np.all(lit[:, 0] > 100)  # the reddish colour, lit
    assert np.all(lit == lit[0])  # one flat face under one light
    assert np.all(rgb[outside] == CLEAR)


def test_batches_follow_the_scene_into_multisampling():
    s = q.Scene(W, H, 8)
    facing_camera(s)
    s.add_instanced_mesh(SQUARE, TRIANGLES, np.array([moved(-2, 0, 0)], np.float32), color=(1.0, 0.2, 0.2, 1.0),
                         light_dir=(0.0, 0.0, 1.0), light_intensity=1.0)
    single = s.render_rgba()
    assert s.set_msaa_samples(4) == 4
    multi = s.render_rgba()
    keep("instanced_msaa", multi)
    box = [square_box(-2, 0)]
    inside, outside = covered_mask(box, 0.5), ~covered_mask(box, -0.5)
    assert np.all(multi[inside] == single[inside])
    assert np.all(multi[outside][:, :3] == CLEAR)


def unit_cube():
    """A unit cube about the origin: four vertices a face, each face wound
    counter-clockwise seen from outside, with its outward normal."""
    positions, normals, triangles = [], [], []
    for axis in range(3):
        for sign in (1.0, -1.0):
            n = np.zeros(3)
            n[axis] = sign
            a, b = np.roll(np.eye(3), 1, axis=0)[axis], np.roll(np.eye(3), 2, axis=0)[axis]
            if sign > 0:  # a x b is -n before the swap
                a, b = b, a
            first = len(positions)
            for u, v in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
                positions.append(0.5 * (n + u * a + v * b))
                normals.append(n)
            triangles += [[first, first + 1, first + 2], [first, first + 2, first + 3]]
    return (np.array(positions, np.float32), np.array(triangles, np.uint32), np.array(normals, np.float32))


def cube_faces_under_pixels(uniforms, margin):
    """For each pixel centre, the outward normal of the unit cube's face its
    ray meets first (away from the face's edges by `margin`), or None; and
    whether the ray misses the cube with `margin` to spare."""
    faces, misses = {}, set()
    for row in range(H):
        for col in range(W):
            eye, d = pixel_ray(uniforms, col, row, W, H)
            with np.errstate(divide="ignore"):
                t0, t1 = (-0.5 - eye) / d, (0.5 - eye) / d
            near, far = np.minimum(t0, t1), np.maximum(t0, t1)
            grown = (np.minimum((-0.5 - margin - eye) / d, (0.5 + margin - eye) / d),
                     np.maximum((-0.5 - margin - eye) / d, (0.5 + margin - eye) / d))
            if grown[0].max() > grown[1].min():
                misses.add((row, col))
                continue
            if near.max() > far.min():
                continue
            axis = int(np.argmax(near))
            hit = eye + d * near[axis]
            others = [i for i in range(3) if i != axis]
            if np.all(np.abs(hit[others]) < 0.5 - margin):
                n = np.zeros(3)
                n[axis] = np.sign(hit[axis])
                faces[(row, col)] = n
    return faces, misses


def test_the_default_light_shines_from_above_on_a_red_cube():
    s = q.Scene(W, H, 8)
    s.disable_terrain()
    s.set_camera_look_at((2.0, 2.5, 3.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0)
    positions, triangles, normals = unit_cube()
    colour = np.array([1.0, 0.2, 0.2])
    s.add_instanced_mesh(positions, triangles, np.array([moved(0, 0, 0)], np.float32), normals=normals,
                         color=(*colour, 1.0))
    pixels = keep("instanced_cube_default_light", s.render_rgba())[:, :, :3]

    # The renderer's shading: an ambient fifth plus 0.7 of the Lambert term
    # times the intensity, for light from (0.3, 0.7, 0.2) at 1.2.
    light = np.array([0.3, 0.7, 0.2]) / np.linalg.norm([0.3, 0.7, 0.2])
    faces, misses = cube_faces_under_pixels(s.debug_uniforms_f32(), 0.06)
    seen = {}
    for (row, col), n in faces.items():
        shade = 0.2 + 0.7 * max(float(n @ light), 0.0) * 1.2
        want = np.round(255 * colour * shade)
        assert np.all(np.abs(pixels[row, col] - want) <= 1), (row, col, n, pixels[row, col], want)
        seen[tuple(n)] = pixels[row, col]
    # The top, the +x and the +z faces are in view, each over many pixels.
    assert set(seen) == {(0.0, 1.0, 0.0), (1.0, 0.0, 0.0), (0.0, 0.0, 1.0)}
    assert seen[(0.0, 1.0, 0.0)][0] > seen[(1.0, 0.0, 0.0)][0] > seen[(0.0, 0.0, 1.0)][0] > 51
    assert all(tuple(pixels[p]) == CLEAR for p in misses) and len(misses) > 3000


def scaled(size, x, y, z):
    return [size, 0, 0, x, 0, size, 0, y, 0, 0, size, z, 0, 0, 0, 1]


def grid_of_squares(columns, rows, size, pitch):
    """Placements of squares `size` units wide, `pitch` apart, centred on the origin."""
    xs = (np.arange(columns) - (columns - 1) / 2) * pitch
    ys = (np.arange(rows) - (rows - 1) / 2) * pitch
    return np.array([scaled(size, x, y, 0.0) for y in ys for x in xs], np.float32)


def test_a_thousand_one_instance_batches_draw_as_one_batch_of_a_thousand(capfd):
    # 40 x 25 squares 0.2 units wide, 0.3 apart: 1.5 px each, 2.3 px apart,
    # every one of them inside the frame. Drawn as 1000 batches of one
    # placement each, the frame must be the frame of one batch of all 1000:
    # the last batch drawn as surely as the first.
    placements = grid_of_squares(40, 25, 0.2, 0.3)
    assert len(placements) == 1000
    one = q.Scene(W, H, 8)
    facing_camera(one)
    one.add_instanced_mesh(SQUARE, TRIANGLES, placements, color=(1.0, 0.2, 0.2, 1.0), light_dir=(0.0, 0.0, 1.0),
                           light_intensity=1.0)
    many = q.Scene(W, H, 8)
    facing_camera(many)
    for placement in placements:
        many.add_instanced_mesh(SQUARE, TRIANGLES, placement[None, :], color=(1.0, 0.2, 0.2, 1.0),
                                light_dir=(0.0, 0.0, 1.0), light_intensity=1.0)
    expected = keep("instanced_thousand_one_batch", one.render_rgba())
    for frame in range(2):  # every frame, not just the first
        shown = keep(f"instanced_thousand_batches_{frame}", many.render_rgba())
        assert np.array_equal(shown, expected)
    assert "slot pool exhausted" not in capfd.readouterr().err
    # Each square's centre pixel is lit red, the last row of squares too.
    red = expected[..., 0] > 100
    for placement in placements[::37].tolist() + placements[-1:].tolist():
        px, py = W / 2 + placement[3] * PX_PER_UNIT, H / 2 - placement[7] * PX_PER_UNIT
        assert red[int(py), int(px)], (placement[3], placement[7])
    assert (expected[..., :3] == CLEAR).all(axis=2).sum() > 0.4 * W * H


def test_a_translucent_batch_drawn_first_lets_the_one_behind_it_show_through():
    # Two half-transparent squares, the near one (z = 0) added first, the far
    # one (z = -1, shifted right) behind it. Where they overlap, the far one
    # is blended over the near one as alpha blending of the two predicts;
    # each one's own colour is read where it is alone over the clear.
    def square_scene(batches):
        s = q.Scene(W, H, 8)
        facing_camera(s)
        for z, x, colour in batches:
            s.add_instanced_mesh(SQUARE, TRIANGLES, np.array([scaled(2.0, x, 0.0, z)], np.float32), color=colour,
                                 light_dir=(0.0, 0.0, 1.0), light_intensity=1.0)
        return s

    near, far = (0.0, -0.6, (1.0, 0.2, 0.2, 0.5)), (-1.0, 0.6, (0.2, 0.3, 1.0, 0.5))
    both = keep("instanced_translucent_pair", square_scene([near, far]).render_rgba())
    near_alone = square_scene([near]).render_rgba().astype(float)
    far_alone = square_scene([far]).render_rgba().astype(float)
    clear = np.array(CLEAR, float)
    # The near square spans x in [-1.6, 0.4] at 7.73 px a unit, columns 35.6
    # to 51.1; the far one, 11 units away (7.03 px a unit), x in [-0.4, 1.6],
    # columns 45.2 to 59.2: column 48 sees both.
    row, column = H // 2, 48
    assert (near_alone[row, column, :3] != clear).any() and (far_alone[row, column, :3] != clear).any()
    near_colour = (near_alone[row, column, :3] - 0.5 * clear) / 0.5
    far_colour = (far_alone[row, column, :3] - 0.5 * clear) / 0.5
    expected = 0.5 * far_colour + 0.5 * near_alone[row, column, :3]
    assert np.abs(both[row, column, :3] - expected).max() <= 2, (both[row, column], expected)
    assert np.abs(both[row, column, :3] - near_alone[row, column, :3]).max() > 20
    assert np.abs(near_colour - far_colour).max() > 100


def test_a_scene_cleared_of_more_batches_than_the_first_pool_draws_anew_as_a_fresh_one(capfd):
    # 600 opaque and 600 translucent one-square batches outgrow the first
    # 512 draw slots of both the opaque and the translucent draws; a clear
    # gives the grown slots back, and the batches added afterwards, more than
    # 512 again, draw exactly as in a scene that never held the others.
    placements = grid_of_squares(40, 30, 0.2, 0.3)
    opaque, translucent = (1.0, 0.2, 0.2, 1.0), (0.2, 0.3, 1.0, 0.5)

    def add(scene, colour, chosen):
        for placement in chosen:
            scene.add_instanced_mesh(SQUARE, TRIANGLES, placement[None, :], color=colour, light_dir=(0.0, 0.0, 1.0),
                                     light_intensity=1.0)

    used = q.Scene(W, H, 8)
    facing_camera(used)
    add(used, opaque, placements[:600])
    add(used, translucent, placements[600:])
    keep("instanced_before_clear", used.render_rgba())
    used.clear_instanced_meshes()
    fresh = q.Scene(W, H, 8)
    facing_camera(fresh)
    for s in (used, fresh):
        add(s, translucent, placements[:700])
    expected = keep("instanced_fresh_after_clear", fresh.render_rgba())
    assert np.array_equal(keep("instanced_after_clear", used.render_rgba()), expected)
    assert (expected[..., :3] != CLEAR).any(axis=2).sum() > 1000
    assert "slot pool exhausted" not in capfd.readouterr().err

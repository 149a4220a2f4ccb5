"""The reflection scene's preset file as the viewer reads it from its
working folder, for the tests that write their own."""
import json

PRESET = "assets/p5/p5_ssr_scene.json"


def default_spheres(count=9):
    """The built-in row of spheres (its first `count`)."""
    return [dict(offset_x=0.15 + 0.0875 * i, center_y=0.63, radius=0.11, roughness=0.1 * (i + 1))
            for i in range(count)]


def write_preset(folder, value):
    path = folder / PRESET
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(value))
    return path

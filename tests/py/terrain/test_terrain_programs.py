"""The terrain's two programs: the bindless one, which adapters with texture
binding arrays take, and the portable one. QUARVEX_TEST_TERRAIN_PROGRAM picks
either whatever the adapter offers (once per process, so each runs in a
child). The bindless program's layouts must be valid where its features
are; where they are not, forcing it must end in the engine's error, not a
crash."""
import json
import os
import subprocess
import sys

import numpy as np
import pytest

import quarvex as qv

from helpers import ROOT, child_env, keep_picture

BINDLESS_FEATURES = {"texture_binding_array", "sampled_texture_and_storage_buffer_array_non_uniform_indexing",
                     "texture_compression_bc"}

# A ridge seen from above at an angle, without shadows or sky: both programs
# shade it alike, the bindless one only fetching its material atlases
# through an array.
CHILD = """
import json, sys
import numpy as np
import quarvex as qv
sys.path.insert(0, sys.argv[1] + "/examples")
from terrain_view import neutral_environment, oblique_view
try:
    renderer = qv.TerrainRenderer(qv.Session())
    s = oblique_view((48, 32), 1.0, 0.4, shadows=False, sky=False)
    x = np.linspace(-1.0, 1.0, 64, dtype=np.float32)
    ridge = np.tile(np.maximum(0.0, 0.4 - np.abs(x) * 0.6).astype(np.float32), (64, 1))
    image = renderer.render_terrain_pbr_pom(qv.MaterialSet.terrain_default(), neutral_environment(sys.argv[2]),
                                            qv.TerrainRenderParams(s), ridge).to_numpy()
    np.save(sys.argv[3], image)
    print(json.dumps({"type": None}))
except RuntimeError as error:
    print(json.dumps({"type": "RuntimeError", "message": str(error)}))
"""


def render_with(program, tmp_path):
    env = child_env()
    env["QUARVEX_TEST_TERRAIN_PROGRAM"] = program
    (tmp_path / "sky").mkdir(exist_ok=True)
    picture = tmp_path / f"{program}.npy"
    done = subprocess.run([sys.executable, "-c", CHILD, str(ROOT), str(tmp_path / "sky"), str(picture)], env=env,
                          text=True, capture_output=True, timeout=240)
    # A signal (a negative code) is a crash, never an answer.
    assert done.returncode == 0, done.stderr[-2000:]
    outcome = json.loads(done.stdout.strip().splitlines()[-1])
    if outcome["type"] is None:
        outcome["image"] = np.load(picture)
    return outcome


def test_the_bindless_program_renders_what_the_portable_one_does_or_is_refused_cleanly(tmp_path):
    capable = BINDLESS_FEATURES <= set(qv.capabilities()["granted"])
    bindless = render_with("bindless", tmp_path)
    if not capable:
        # The device refuses the atlas array itself; the layouts around it
        # no longer mix it with uniform buffers.
        assert bindless["type"] == "RuntimeError", bindless
        message = bindless["message"]
        assert message.startswith("Failed to create TerrainRenderer: creating bind group layout "
                                  "'terrain_pbr_pom.material_layer_bind_group_layout' failed"), message
        assert "TEXTURE_BINDING_ARRAY" in message, message
        assert "both a binding array and a uniform buffer" not in message, message
        return
    portable = render_with("portable", tmp_path)
    assert bindless["type"] is None and portable["type"] is None, (bindless, portable)
    keep_picture(_Picture(bindless["image"]), "terrain_program_bindless.png")
    keep_picture(_Picture(portable["image"]), "terrain_program_portable.png")
    difference = np.abs(bindless["image"].astype(np.int16) - portable["image"].astype(np.int16))
    assert difference.max() <= 2, difference.max()


class _Picture:
    def __init__(self, pixels):
        self.pixels = pixels

    def save(self, path):
        from PIL import Image
        Image.fromarray(np.ascontiguousarray(self.pixels)).save(path)

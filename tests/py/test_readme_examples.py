"""The README's examples run as written: every fenced python block, in a
fresh namespace and an empty folder, except the few marked
`<!-- readme-example: skip (why) -->` on the line before them (a display, a
file the reader brings). A picture an example writes under the name of one
in docs/images is compared with it."""

import re
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

ROOT = Path(__file__).resolve().parents[2]
README = ROOT / "README.md"
IMAGES = ROOT / "docs" / "images"
SKIP = re.compile(r"^<!-- readme-example: skip \((.+)\) -->$")


def python_blocks(text):
    """[(first line number, code, skip reason or None)] of the text's ```python blocks."""
    lines = text.splitlines()
    blocks, i = [], 0
    while i < len(lines):
        if lines[i].strip() == "```python":
            start = i + 1
            end = next(j for j in range(start, len(lines)) if lines[j].strip() == "```")
            before = next((lines[j].strip() for j in range(i - 1, -1, -1) if lines[j].strip()), "")
            marked = SKIP.match(before)
            blocks.append((start + 1, "\n".join(lines[start:end]) + "\n", marked.group(1) if marked else None))
            i = end
        i += 1
    return blocks


BLOCKS = python_blocks(README.read_text(encoding="utf-8"))


def test_the_extractor_finds_blocks_and_honours_the_skip_mark():
    text = "\n".join(["intro", "```python", "a = 1", "```", "<!-- readme-example: skip (needs a display) -->",
                      "", "```python", "b = 2", "```", "```sh", "echo no", "```"])
    assert python_blocks(text) == [(3, "a = 1\n", None), (8, "b = 2\n", "needs a display")]


def test_few_examples_are_skipped_and_the_pictures_run():
    skipped = [line for line, _, reason in BLOCKS if reason]
    assert len(BLOCKS) >= 16 and len(skipped) <= 3
    written = " ".join(code for _, code, reason in BLOCKS if not reason)
    for picture in ("scene_hill.png", "label.png", "vector_overlay.png", "path_traced.png",
                    # and the topics a picture explains best
                    "meshes.png", "point_cloud.png", "splats.png", "globe.png", "smoke.png", "night_sky.png"):
        assert f'"{picture}"' in written


def test_every_picture_the_readme_shows_exists():
    shown = re.findall(r"\]\((docs/images/[^)]+)\)", README.read_text(encoding="utf-8"))
    assert shown and [p for p in shown if not (ROOT / p).is_file()] == []


def assert_like_reference(made, reference):
    got = np.asarray(Image.open(made).convert("RGBA"), np.int16)
    want = np.asarray(Image.open(reference).convert("RGBA"), np.int16)
    assert got.shape == want.shape, reference.name
    # The same program on another driver may round a few pixels differently;
    # a changed picture moves many.
    off = np.abs(got - want).max(axis=-1) > 8
    assert off.mean() < 0.005, (reference.name, off.mean())


@pytest.mark.parametrize("line, code, reason", BLOCKS, ids=[f"line{b[0]}" for b in BLOCKS])
def test_a_readme_example_runs_as_written(line, code, reason, tmp_path, monkeypatch):
    if reason:
        pytest.skip(reason)
    monkeypatch.chdir(tmp_path)
    exec(compile(code, f"README.md:{line}", "exec"), {"__name__": "__readme__"})
    for made in sorted(tmp_path.glob("*.png")):
        if (IMAGES / made.name).exists():
            assert_like_reference(made, IMAGES / made.name)

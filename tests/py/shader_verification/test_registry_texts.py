"""The engine's WGSL front end over every text the renderers created while
the test suite ran: test builds keep each text the device accepted in the
folder QUARVEX_SHADER_TEXT_DIR names (scripts/test.sh sets it for the whole
run and runs this file again once the suite is done). Each must parse,
lower and validate as the device accepted it; the test lists every text
that does not, by the label it was created under, and prints how long the
front end took over all of them (a proof report runs it twice per target,
so it must stay well under a second)."""

import os
import re
import time
from pathlib import Path

import pytest

import _quarvex as q

_FOLDER = os.environ.get("QUARVEX_SHADER_TEXT_DIR", "")


def _recorded_texts():
    if not _FOLDER or not Path(_FOLDER).is_dir():
        return []
    return sorted(Path(_FOLDER).glob("*.wgsl"))


@pytest.mark.skipif(not _recorded_texts(), reason="no recorded shader texts (QUARVEX_SHADER_TEXT_DIR)")
def test_every_recorded_registry_text_validates():
    texts = []
    for path in _recorded_texts():
        label_path = path.with_suffix(".label")
        label = label_path.read_text() if label_path.exists() else "?"
        texts.append((f"{label} ({path.stem[:12]})", path.read_text()))
    # Processor time: the front end's work, which a busy machine does not stretch.
    start = time.process_time()
    results = [q._wgsl_validate_for_test(text) for _, text in texts]
    elapsed = time.process_time() - start
    refused = [f"{name}: {result['error']}" for (name, _), result in zip(texts, results) if not result["ok"]]
    size = sum(len(text) for _, text in texts)
    print(f"{len(texts)} recorded shader texts ({size} bytes) parsed, lowered and validated in {elapsed:.3f} s, "
          f"{len(refused)} refused")
    assert not refused, f"{len(refused)} of {len(texts)} texts refused:\n" + "\n".join(refused)
    for (name, _), result in zip(texts, results):
        assert result["functions"], name
    # A throughput, so that the gate keeps its meaning as the recorded set
    # grows: the front end does about 14 MB of these texts a second on a
    # quiet machine, and half that beside busy cores sharing its caches.
    assert elapsed < max(1.0, size / 5e6), f"{size / elapsed / 1e6:.1f} MB/s"


_ROOT = Path(__file__).resolve().parents[3]


@pytest.mark.skipif(not _recorded_texts(), reason="no recorded shader texts (QUARVEX_SHADER_TEXT_DIR)")
def test_every_library_text_that_needs_its_renderer_was_validated_as_created():
    """A library text that names what only its renderer writes in front of it
    (a settings block, a picked variant) cannot be validated alone; each
    must then have been validated as part of a recorded text, which holds
    every function it declares."""
    recorded = [path.read_text() for path in _recorded_texts()]
    unseen = []
    needs_renderer = 0
    for path in sorted((_ROOT / "src" / "shaders").rglob("*.wgsl")):
        text = path.read_text()
        body = "\n".join(line for line in text.split("\n") if not line.strip().startswith("#include"))
        result = q._wgsl_validate_for_test(body)
        if result["ok"] or not re.search(r": unknown (name|type|function) ", result["error"]):
            continue
        needs_renderer += 1
        functions = re.findall(r"^\s*fn\s+(\w+)\s*\(", text, re.M)
        if not any(all(f"fn {name}(" in whole for name in functions) for whole in recorded):
            unseen.append(str(path.relative_to(_ROOT)))
    print(f"{needs_renderer} library texts need their renderer's blocks; {len(unseen)} not seen in a recorded text")
    assert needs_renderer > 0
    assert not unseen, "\n".join(unseen)

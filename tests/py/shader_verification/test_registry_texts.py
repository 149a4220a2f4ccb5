"""The engine's WGSL front end over every text the renderers created while
the test suite ran: test builds keep each text the device accepted in the
folder QUARVEX_SHADER_TEXT_DIR names (scripts/test.sh sets it for the whole
run and runs this file again once the suite is done). Each must parse,
lower and validate as the device accepted it; the test lists every text
that does not, by the label it was created under, and prints how long the
front end took over all of them (a proof report runs it twice per target,
so it must stay well under a second)."""

import os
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
    start = time.perf_counter()
    results = [q._wgsl_validate_for_test(text) for _, text in texts]
    elapsed = time.perf_counter() - start
    refused = [f"{name}: {result['error']}" for (name, _), result in zip(texts, results) if not result["ok"]]
    size = sum(len(text) for _, text in texts)
    print(f"{len(texts)} recorded shader texts ({size} bytes) parsed, lowered and validated in {elapsed:.3f} s, "
          f"{len(refused)} refused")
    assert not refused, f"{len(refused)} of {len(texts)} texts refused:\n" + "\n".join(refused)
    for (name, _), result in zip(texts, results):
        assert result["functions"], name
    assert elapsed < 1.0

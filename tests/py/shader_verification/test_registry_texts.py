"""The engine's WGSL front end over every text the renderers created while
the test suite ran: test builds keep each text the device accepted in the
folder QUARVEX_SHADER_TEXT_DIR names (scripts/test.sh sets it for the whole
run and runs this file again once the suite is done). Each must parse,
lower and validate as the device accepted it; the test lists every text
that does not, by the label it was created under."""

import os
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
    refused = []
    checked = 0
    for path in _recorded_texts():
        label_path = path.with_suffix(".label")
        label = label_path.read_text() if label_path.exists() else "?"
        result = q._wgsl_validate_for_test(path.read_text())
        checked += 1
        if not result["ok"]:
            refused.append(f"{label} ({path.stem[:12]}): {result['error']}")
        else:
            assert result["functions"], label
    print(f"{checked} recorded shader texts validated, {len(refused)} refused")
    assert not refused, f"{len(refused)} of {checked} texts refused:\n" + "\n".join(refused)

"""One proof target verified through `_shader_verify`: the contract alarms
(missing text, refused text, missing entry, path mismatch, expiry), the
parse alarm, the contract's semantic check, function selection, the
claims, the timing and the parsed flag of the verdict."""

import json
from pathlib import Path

import pytest

import _quarvex as q

ROOT = Path(__file__).resolve().parents[3]
FIXTURE = "fn unguarded_zero_div(denom: f32) -> f32 {\n    return 1.0 / denom;\n}\n"
FIXTURE_PATH = "tests/data/shader_proofs/unguarded_zero_div.wgsl"
FIXTURE_KEY = "shaders/contracts/unguarded_zero_div.toml"
HALF = "fn half_plus_one(x: f32) -> f32 { return x * 0.5 + 1.0; }\n"
CLAIMS_TAIL = ["no_nan", "no_inf", "no_oob_index", "declared_output_ranges"]


def contract(path="src/shaders/fixture.wgsl", entry="half_plus_one", inputs=("value:x:0:1",),
             outputs=("return:1:1.5",), expiry="2027-12-30"):
    return "\n".join(["[module]", f'path = "{path}"', 'owner = "verify"', f'expiry = "{expiry}"', "", "[[entry]]",
                      f'name = "{entry}"', 'proof_status = "proven"', f"inputs = {json.dumps(list(inputs))}",
                      f"outputs = {json.dumps(list(outputs))}"]) + "\n"


def verify(source=HALF, entry="half_plus_one", path="src/shaders/fixture.wgsl", key="fixture.toml",
           module="fixture", text=None, today="2026-12-30"):
    return q._shader_verify(module, path, entry, source, key, contract_text=text, today=today)


def kinds(verdict):
    return [(a["kind"], a["file"], a["line"]) for a in verdict["alarms"]]


def test_verdict_layout():
    v = verify(text=contract())
    assert list(v) == ["module", "path", "entry_point", "contract", "proof_status", "claims", "alarms", "timing_ms",
                       "parsed_by_qwgsl"]
    assert (v["module"], v["path"], v["entry_point"], v["contract"]) == (
        "fixture", "src/shaders/fixture.wgsl", "half_plus_one", "fixture.toml")
    assert v["claims"] == ["kind:fixture"] + CLAIMS_TAIL
    assert isinstance(v["timing_ms"], float) and v["timing_ms"] >= 0.0
    assert v["parsed_by_qwgsl"] is True


@pytest.mark.parametrize("source, parsed, expected", [
    (HALF, True, [("contract_io", "nope.toml", 1)]),
    ("fn broken(", False, [("contract_io", "nope.toml", 1), ("parse", "src/shaders/fixture.wgsl", 1)]),
])
def test_unknown_contract_key(source, parsed, expected):
    v = verify(source=source, key="nope.toml")
    assert kinds(v) == expected
    assert v["alarms"][0]["detail"] == "contract is not embedded in the verifier resource table"
    assert v["proof_status"] == "unproven"
    assert v["parsed_by_qwgsl"] is parsed
    if not parsed:
        assert v["alarms"][1]["detail"] == "qwgsl rejected the post-preprocess WGSL source"


def test_embedded_fixture_contract_is_found():
    v = q._shader_verify("unguarded_zero_div", FIXTURE_PATH, "unguarded_zero_div", FIXTURE, FIXTURE_KEY,
                         today="2026-12-30")
    assert len(FIXTURE) == 69
    assert not [a for a in v["alarms"] if a["file"] == FIXTURE_KEY]
    assert v["proof_status"] == "unproven"


def test_refused_contract_text():
    v = verify(text="[module]\n")
    assert [a["kind"] for a in v["alarms"]] == ["contract_invalid"]
    assert v["alarms"][0]["file"] == "fixture.toml"


@pytest.mark.parametrize("path, expected", [
    ("src/shaders/fixture.wgsl", [("contract_entry_missing", 'contract has no entry "x"')]),
    ("src/shaders/a.wgsl", [("contract_entry_missing", 'contract has no entry "x"'),
                            ("contract_path_mismatch", 'contract names "src/shaders/a.wgsl", target is '
                                                       '"src/shaders/fixture.wgsl"')]),
])
def test_missing_entry_is_not_interpreted(path, expected):
    v = verify(entry="x", text=contract(path=path))
    assert [(a["kind"], a["detail"]) for a in v["alarms"]] == expected
    assert all(a["file"] == "fixture.toml" and a["line"] == 1 for a in v["alarms"])
    assert v["proof_status"] == "unproven"


def test_path_mismatch_alone_goes_on_to_the_function():
    v = verify(text=contract(path="src/shaders/other.wgsl"))
    assert v["alarms"][0]["kind"] == "contract_path_mismatch"
    # What follows comes from the steps after the contract's: the function
    # is still selected and examined.
    assert len(v["alarms"]) >= 2
    assert all(a["file"] == "src/shaders/fixture.wgsl" for a in v["alarms"][1:])


def test_unparsable_source_with_its_entry():
    v = verify(source="fn half_plus_one(x: f32) -> f32 { return x * ; }\n", text=contract())
    assert [a["kind"] for a in v["alarms"]] == ["parse", "ir_validation"]
    assert v["alarms"][0]["detail"] == "qwgsl rejected the post-preprocess WGSL source"
    assert v["alarms"][1]["detail"]  # the front end's own message
    assert v["parsed_by_qwgsl"] is False


def test_missing_function():
    v = verify(source="fn g(x: f32) -> f32 { return x; }\n", entry="f", text=contract(entry="f"))
    assert v["alarms"][-1] == {"file": "src/shaders/fixture.wgsl", "kind": "ir_validation",
                               "detail": 'Qwgsl module has no function "f"', "line": 1}


def test_semantic_mismatch():
    v = verify(text=contract(inputs=("value:y:0:1",)))
    semantic = [a for a in v["alarms"] if a["kind"] == "contract_semantic"]
    assert semantic == [{"file": "fixture.toml", "kind": "contract_semantic", "line": 1,
                         "detail": 'contract input mismatch; missing=["x"], extra=["y"], wrong_kind=[]'}]


@pytest.mark.parametrize("today, expired", [("2027-01-17", False), ("2027-01-18", True)])
def test_expired_contract(today, expired):
    v = verify(text=contract(expiry="2027-01-17"), today=today)
    found = [a for a in v["alarms"] if a["kind"] == "contract_expired"]
    assert found == ([{"file": "fixture.toml", "kind": "contract_expired", "detail": "expired on 2027-01-17",
                       "line": 1}] if expired else [])
    assert v["proof_status"] == "unproven" if expired else True


@pytest.mark.parametrize("row, path, kind", [
    (0, None, "lemma"),
    (117, None, "entry"),
    # The kind follows the module and the entry point, whatever the path.
    (124, "src/shaders/elsewhere.wgsl", "entry"),
])
def test_claims_name_the_table_kind(row, path, kind):
    t = q._shader_proof_targets()[row]
    v = q._shader_verify(t["module"], path or t["path"], t["entry_point"], "fn f() {}\n", t["contract"],
                         today="2026-12-30")
    assert v["claims"] == [f"kind:{kind}"] + CLAIMS_TAIL


def test_library_polygon_fill_passes_its_contract_checks():
    t = q._shader_proof_targets()[117]
    source = (ROOT / t["path"]).read_text()
    v = q._shader_verify(t["module"], t["path"], t["entry_point"], source, t["contract"], today="2026-12-30")
    assert not [a for a in v["alarms"] if a["file"] == t["contract"]]
    assert v["parsed_by_qwgsl"] is True


def test_today_must_be_a_date():
    with pytest.raises(ValueError, match="^today: "):
        verify(text=contract(), today="tomorrow")

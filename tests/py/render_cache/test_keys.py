"""Render-cache keys and the engine fingerprint, checked against an
independent computation of the framed-segment layout with hashlib."""

import hashlib
import json
import re
import struct
from pathlib import Path

import pytest

import _quarvex

ROOT = Path(__file__).resolve().parents[3]
LENGTH_MESSAGE = "DIZUVIZUZ key must contain exactly 64 hexadecimal characters"
DIGIT_MESSAGE = "DIZUVIZUZ key contains non-hexadecimal characters"


def framed_key(segments):
    """SHA-256 over (u64 LE name length, name, u64 LE data length, data) per segment."""
    h = hashlib.sha256()
    for name, data in segments:
        h.update(struct.pack("<Q", len(name)) + name + struct.pack("<Q", len(data)) + data)
    return h.hexdigest()


def independent_pass_key(label, pipeline, uniforms, inputs, capability, engine):
    segments = [(b"domain", b"quarvex.dizuvizuz/1"), (b"label", label.encode()),
                (b"pipeline_descriptor_hash", hashlib.sha256(pipeline).digest()), (b"uniform_bytes", uniforms)]
    for binding, key in sorted((b.encode(), bytes.fromhex(k)) for b, k in inputs):
        segments += [(b"input_binding", binding), (b"input_key", key)]
    segments += [(b"capability_fingerprint", capability), (b"engine_fingerprint", engine)]
    return framed_key(segments)


def test_leaf_key_of_abc_follows_the_framed_layout():
    expected = framed_key([(b"domain", b"quarvex.dizuvizuz/1/leaf"), (b"content", b"abc")])
    assert expected == "d8342aba66aaa906a894b9d9a205a97ee7bed1926e5fc77a5f079220ef713b0b"
    assert _quarvex.dizuvizuz_leaf_key(b"abc") == expected


@pytest.mark.parametrize("content", [b"", [], bytearray(), memoryview(b"")])
def test_empty_contents_give_one_key(content):
    empty = framed_key([(b"domain", b"quarvex.dizuvizuz/1/leaf"), (b"content", b"")])
    assert _quarvex.dizuvizuz_leaf_key(content) == empty


def test_byte_strings_of_any_sequence_form_agree():
    assert _quarvex.dizuvizuz_leaf_key([0, 255, 7]) == _quarvex.dizuvizuz_leaf_key(bytearray(b"\x00\xff\x07"))
    assert _quarvex.dizuvizuz_leaf_key(content=b"\x00\xff\x07") == _quarvex.dizuvizuz_leaf_key(b"\x00\xff\x07")


@pytest.mark.parametrize("content", ["abc", 5, [256], [1.0]])
def test_leaf_key_refuses_what_is_not_a_byte_string(content):
    with pytest.raises(TypeError, match="content"):
        _quarvex.dizuvizuz_leaf_key(content)


KEY_A = _quarvex.dizuvizuz_leaf_key(b"a")
KEY_B = _quarvex.dizuvizuz_leaf_key(b"b")


def test_pass_key_follows_the_framed_layout_with_sorted_inputs():
    inputs = [("ab", KEY_B), ("a", KEY_A), ("ab", KEY_A)]
    args = ("terrain.forward", b"\x01pipeline", b"\x00\x01\x02", inputs, b'{"backend":"vulkan"}', b"engine")
    assert _quarvex.dizuvizuz_pass_key(*args) == independent_pass_key(*args)


def test_pass_key_without_inputs_and_with_empty_bytes():
    args = ("p", b"", b"", [], b"", b"")
    assert _quarvex.dizuvizuz_pass_key(*args) == independent_pass_key(*args)


def test_pass_key_ignores_input_order_and_key_case():
    base = _quarvex.dizuvizuz_pass_key("p", b"d", b"u", [("x", KEY_A), ("y", KEY_B)], b"c", b"e")
    assert _quarvex.dizuvizuz_pass_key("p", b"d", b"u", (("y", KEY_B), ("x", KEY_A)), b"c", b"e") == base
    assert _quarvex.dizuvizuz_pass_key(
        label="p", pipeline_descriptor=b"d", uniform_bytes=b"u", input_keys=[("x", KEY_A.upper()), ("y", KEY_B)],
        capability_fingerprint=b"c", engine_fingerprint=b"e") == base


@pytest.mark.parametrize("key_text, message", [
    (KEY_A[:63], LENGTH_MESSAGE),
    (KEY_A + "0", LENGTH_MESSAGE),
    ("g" + KEY_A[1:], DIGIT_MESSAGE),
    ("é" + KEY_A[2:], DIGIT_MESSAGE),  # 64 bytes, one character not a digit
])
def test_pass_key_refuses_malformed_input_keys(key_text, message):
    with pytest.raises(ValueError) as err:
        _quarvex.dizuvizuz_pass_key("p", b"", b"", [("x", key_text)], b"", b"")
    assert str(err.value) == message


@pytest.mark.parametrize("input_keys, error", [
    ([["x", KEY_A]], TypeError),
    ([("x", KEY_A, "extra")], ValueError),
    ([("x",)], ValueError),
    ([("x", 5)], TypeError),
    ("not a sequence of tuples", TypeError),
    (None, TypeError),
])
def test_pass_key_refuses_malformed_input_structure(input_keys, error):
    with pytest.raises(error, match="input_keys"):
        _quarvex.dizuvizuz_pass_key("p", b"", b"", input_keys, b"", b"")


def test_engine_fingerprint_is_compact_json_of_the_build():
    text = _quarvex.dizuvizuz_engine_fingerprint()
    record = json.loads(text)
    assert list(record) == ["module_version", "git_sha", "shader_translator_version", "wgsl_tree_sha256"]
    assert json.dumps(record, separators=(",", ":"), ensure_ascii=False) == text
    assert record["module_version"] == _quarvex.__version__
    assert re.fullmatch("[0-9a-f]{40}", record["git_sha"])
    assert record["shader_translator_version"]
    # The digest of the sorted "<file digest>  <path>" lines of the shader tree.
    shaders = sorted(p.relative_to(ROOT).as_posix() for p in (ROOT / "src" / "shaders").rglob("*.wgsl"))
    manifest = "".join(f"{hashlib.sha256((ROOT / p).read_bytes()).hexdigest()}  {p}\n" for p in shaders)
    assert record["wgsl_tree_sha256"] == hashlib.sha256(manifest.encode()).hexdigest()


def test_engine_fingerprint_text_reproduces_a_renderers_key():
    engine = _quarvex.dizuvizuz_engine_fingerprint().encode()
    args = ("terrain.resolve", b"desc", b"", [], b"{}", engine)
    assert _quarvex.dizuvizuz_pass_key(*args) == independent_pass_key(*args)


@pytest.mark.parametrize("name, params", [
    ("dizuvizuz_leaf_key", "(content)"),
    ("dizuvizuz_pass_key",
     "(label, pipeline_descriptor, uniform_bytes, input_keys, capability_fingerprint, engine_fingerprint)"),
    ("dizuvizuz_engine_fingerprint", "()"),
    ("dizuvizuz_store_put_leaf", "(root, blob, label, max_bytes)"),
    ("dizuvizuz_store_get", "(root, key, max_bytes)"),
    ("dizuvizuz_store_verify", "(root, max_bytes)"),
    ("dizuvizuz_store_gc", "(root, max_bytes)"),
    ("dizuvizuz_restore_rgba8", "(blob, width, height)"),
])
def test_functions_carry_their_text_signature_and_no_documentation(name, params):
    fn = getattr(_quarvex, name)
    assert fn.__text_signature__ == params
    assert not fn.__doc__


@pytest.mark.parametrize("label, input_keys, name", [
    ("lone\ud800", [], "label"),
    ("p", [("x\udcff", KEY_A)], "input_keys"),
])
def test_texts_without_a_utf8_form_are_refused_naming_the_argument(label, input_keys, name):
    with pytest.raises(UnicodeEncodeError) as err:
        _quarvex.dizuvizuz_pass_key(label, b"", b"", input_keys, b"", b"")
    assert f"argument '{name}'" in str(err.value)
    assert isinstance(err.value.__cause__, UnicodeEncodeError)

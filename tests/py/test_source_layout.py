"""The source tree's layering: src/ is a handful of domains, each a folder of
libraries, in two stacks (a CPU data stack and the GPU stack beside it); a
domain includes only the domains it is allowed to use, folders form no
include cycles, and only the WebGPU layer touches WebGPU itself."""

import re
from pathlib import Path

import pytest

SRC = Path(__file__).resolve().parents[2] / "src"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

# Two stacks of domains. The data stack works on the CPU alone, from the
# bottom up: foundation, file formats, the models renderers draw (triangle
# meshes, point clouds, text), then geospatial data; it never includes the
# GPU stack. The GPU stack stands beside it and may use all of it: the WGSL
# library, the GPU layer, reproducibility, the building blocks renderers
# share, the renderers (terrain and scene, side by side, not each other), the
# viewer, the bindings. Each domain lists the domains it may include.
DATA_STACK = {
    "foundation": set(),                                             # util, core, crypto, memory, json, math
    "formats": {"foundation"},                                       # file formats and codecs
    "mesh": {"foundation", "formats"},                               # triangle meshes, their files, BVHs
    "points": {"foundation", "formats"},                             # point clouds on the host
    "text": {"foundation", "formats", "mesh"},                       # glyph outlines, text meshes, labels
    "vector": {"foundation"},                                        # vector geometry, exact overlay
    "geo": {"foundation", "formats", "mesh", "points", "text", "vector"},  # projections, rasters, GeoTIFF, tiles
}
_DATA = set(DATA_STACK)
GPU_STACK = {
    "shaders": _DATA,                                                # the WGSL library and its assembly
    "gpu": _DATA | {"shaders"},                                      # the WebGPU layer and what GPU users share
    "repro": _DATA | {"shaders", "gpu"},                             # certificates, timing, render cache
    "render": _DATA | {"shaders", "gpu", "repro"},                   # what renderers share
    "terrain": _DATA | {"shaders", "gpu", "repro", "render"},        # the terrain renderer
    "scene": _DATA | {"shaders", "gpu", "repro", "render"},          # the raster Scene
    "viewer": _DATA | {"shaders", "gpu", "repro", "render", "terrain", "scene"},  # the interactive viewer
    "py": _DATA | {"shaders", "gpu", "repro", "render", "terrain", "scene", "viewer"},  # the bindings
}
ALLOWED_INCLUDES = {**DATA_STACK, **GPU_STACK}


def source_files(src=SRC):
    # List files (.inc) carry includes of their own.
    for path in sorted(src.rglob("*")):
        if path.suffix in (".cpp", ".hpp", ".inc"):
            yield path


def include_targets(path, src=SRC):
    """Files under src/ that the file includes."""
    for included in INCLUDE.findall(path.read_text(encoding="utf-8")):
        target = src / included
        if target.exists():
            yield target


def domain_of(path, src=SRC):
    return path.relative_to(src).parts[0]


def includes_across_the_stacks(src=SRC):
    """Every include from one domain into a domain it may not use."""
    found = set()
    for path in source_files(src):
        domain = domain_of(path, src)
        for target in include_targets(path, src):
            other = domain_of(target, src)
            if other != domain and other not in ALLOWED_INCLUDES.get(domain, set()):
                found.add(f"{path.relative_to(src).as_posix()} -> {target.relative_to(src).as_posix()}")
    return sorted(found)


def folder_includes():
    edges = {}
    for path in source_files():
        folder = path.parent.relative_to(SRC).as_posix()
        for target in include_targets(path):
            if target.parent != path.parent:
                edges.setdefault(folder, set()).add(target.parent.relative_to(SRC).as_posix())
    return edges


def test_every_folder_of_src_is_a_domain_of_a_stack():
    folders = {p.name for p in SRC.iterdir() if p.is_dir()}
    assert folders == set(ALLOWED_INCLUDES)


def test_no_library_repeats_its_domain_in_its_name():
    found = [f"{domain.name}/{library.name}" for domain in SRC.iterdir() if domain.is_dir()
             for library in domain.iterdir() if (library / "CMakeLists.txt").exists()
             and library.name.startswith(domain.name)]
    assert found == []


def test_a_domain_includes_only_the_domains_it_may_use():
    assert includes_across_the_stacks() == []


def test_the_data_stack_never_reaches_into_the_gpu_stack():
    assert all(not (allowed & set(GPU_STACK)) for allowed in DATA_STACK.values())


@pytest.mark.parametrize("includer, included, refused", [
    ("geo/warp/planted.cpp", "gpu/webgpu/device.hpp", True),       # data stack into the GPU stack
    ("mesh/bvh/planted.cpp", "render/frames/frame.hpp", True),
    ("formats/image/planted.cpp", "mesh/bvh/build.hpp", True),      # down the data stack only
    ("terrain/clipmap/planted.cpp", "scene/raster/scene.hpp", True),  # renderers side by side
    ("render/frames/planted.cpp", "mesh/bvh/build.hpp", False),     # the GPU stack uses the data stack
    ("geo/warp/planted.cpp", "mesh/bvh/build.hpp", False),
])
def test_a_planted_include_is_judged_by_the_stacks(tmp_path, includer, included, refused):
    (tmp_path / included).parent.mkdir(parents=True, exist_ok=True)
    (tmp_path / included).write_text("#pragma once\n", encoding="utf-8")
    (tmp_path / includer).parent.mkdir(parents=True, exist_ok=True)
    (tmp_path / includer).write_text(f'#include "{included}"\n', encoding="utf-8")
    expected = [f"{includer} -> {included}"] if refused else []
    assert includes_across_the_stacks(tmp_path) == expected


def test_no_two_source_folders_include_each_other():
    edges = folder_includes()

    def reaches(start, goal):
        seen, stack = set(), [start]
        while stack:
            for nxt in edges.get(stack.pop(), ()):
                if nxt == goal:
                    return True
                if nxt not in seen:
                    seen.add(nxt)
                    stack.append(nxt)
        return False

    cycles = sorted(f"{a} -> {b}" for a, targets in edges.items() for b in targets if reaches(b, a))
    assert cycles == []


# What only the WebGPU layer (src/gpu/webgpu) may do: include the WebGPU
# headers, call the loaded WebGPU function table, fill raw WebGPU descriptors.
# Everything above it goes through the layer's helpers and descriptions.
GPU_LAYER = SRC / "gpu" / "webgpu"
RAW_WEBGPU = [
    ("includes a WebGPU header", re.compile(r'^\s*#\s*include\s+[<"](?:webgpu/)?w(?:eb)?gpu\.h[>"]', re.M)),
    ("calls the loaded function table", re.compile(r"\bloaded_api\s*\(|(?:\.|->)\s*wgpu[A-Z]\w*\s*\(|\bwgpu[A-Z]\w*\s*\(")),
    ("fills a raw descriptor", re.compile(r"\bWGPU_\w+_INIT\b|\bWGPU\w*Descriptor\b")),
]
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)


def test_only_the_gpu_layer_touches_webgpu_itself():
    found = []
    for path in sorted(SRC.rglob("*")):
        if path.suffix not in (".cpp", ".hpp", ".h") or GPU_LAYER in path.parents:
            continue
        text = COMMENT.sub("", path.read_text(encoding="utf-8"))
        for what, pattern in RAW_WEBGPU:
            if pattern.search(text):
                found.append(f"{path.relative_to(SRC).as_posix()} {what}")
    assert found == []


# The binding layer converts arguments, results and errors only: it creates no
# GPU objects (the engine libraries below it do), and it raises Python errors
# through py/exceptions.* alone, so that every error reaches Python one way.
BINDINGS = SRC / "py"
GPU_CREATION_HEADERS = re.compile(
    r'^\s*#\s*include\s+"gpu/(?:webgpu/(?:bind_groups|buffers|commands|fullscreen|mapping|pipelines|queries|samplers|'
    r'shader_module|sync|textures|texture_readback)|resources/(?:tracked|shader_registry))\.hpp"', re.M)
GPU_CREATION_CALLS = re.compile(
    r"\btracked_create_\w+\s*\(|\bgpu::(?:create|write|submit|begin)_\w+\s*\(|\bcreate_labeled_shader_module\s*\(|"
    r"\bcreate_\w+_pipeline_scoped\s*\(")
SETS_PYTHON_ERROR = re.compile(
    r"\bPyErr_(?:SetString|SetObject|SetNone|Format\w*|SetFromErrno\w*|Restore)\s*\(|\bpyb(?:ind11)?::set_error\s*\(")
SETS_C_STRING_ERROR = re.compile(r"\bPyErr_SetString\s*\(")
EXCEPTION_MAPPING = {BINDINGS / "exceptions.cpp", BINDINGS / "exceptions.hpp"}


def binding_sources():
    for path in sorted(BINDINGS.rglob("*")):
        if path.suffix in (".cpp", ".hpp"):
            yield path, COMMENT.sub("", path.read_text(encoding="utf-8"))


def test_bindings_create_no_gpu_objects():
    found = []
    for path, text in binding_sources():
        for what, pattern in [("includes a GPU creation header", GPU_CREATION_HEADERS),
                              ("creates GPU objects", GPU_CREATION_CALLS)]:
            if pattern.search(text):
                found.append(f"{path.relative_to(SRC).as_posix()} {what}")
    assert found == []


def test_only_the_exception_mapping_sets_python_errors():
    found = [path.relative_to(SRC).as_posix() for path, text in binding_sources()
             if path not in EXCEPTION_MAPPING and SETS_PYTHON_ERROR.search(text)]
    assert found == []
    mapping = COMMENT.sub("", (BINDINGS / "exceptions.cpp").read_text(encoding="utf-8"))
    assert not SETS_C_STRING_ERROR.search(mapping), "the mapping sets errors as objects, not C strings"


def test_the_checks_see_what_they_look_for():
    assert GPU_CREATION_HEADERS.search('#include "gpu/webgpu/textures.hpp"')
    assert GPU_CREATION_HEADERS.search('#include "gpu/resources/tracked.hpp"')
    assert not GPU_CREATION_HEADERS.search('#include "gpu/webgpu/adapter.hpp"')
    assert GPU_CREATION_CALLS.search("auto t = resources::tracked_create_texture(device, spec);")
    assert GPU_CREATION_CALLS.search("gpu::write_texture(queue, {}, pixels, layout, size);")
    assert SETS_PYTHON_ERROR.search('PyErr_SetString(PyExc_ValueError, "x");')
    assert SETS_PYTHON_ERROR.search('PyErr_Format(PyExc_ValueError, "%s", text);')
    assert not SETS_PYTHON_ERROR.search("PyErr_Clear();")

"""The source tree's layering: src/ is a handful of domains, each a folder of
libraries, in two stacks (a CPU data stack and the GPU stack beside it); a
domain includes only the domains it is allowed to use, folders form no
include cycles, only the WebGPU layer touches WebGPU itself, and the exact
overlay's inline error-free transformations are compiled without
floating-point contraction wherever they are included."""

import os
import re
from collections import deque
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
    "shader_check": {"foundation"},                                  # shader verification: the WGSL front end, proof contracts
    "simulation": {"foundation"},                                    # CPU simulations: smoke on a voxel grid
}
_DATA = set(DATA_STACK)
GPU_STACK = {
    "shaders": _DATA,                                                # the WGSL library and its assembly
    "gpu": _DATA | {"shaders"},                                      # the WebGPU layer and what GPU users share
    "repro": _DATA | {"shaders", "gpu"},                             # certificates, timing, render cache
    "render": _DATA | {"shaders", "gpu", "repro"},                   # what renderers share
    "terrain": _DATA | {"shaders", "gpu", "repro", "render"},        # the terrain renderer
    "scene": _DATA | {"shaders", "gpu", "repro", "render"},          # the raster Scene
    "trace": _DATA | {"shaders", "gpu", "repro", "render"},          # the path tracers
    "viewer": _DATA | {"shaders", "gpu", "repro", "render", "terrain", "scene"},  # the interactive viewer
    "py": _DATA | {"shaders", "gpu", "repro", "render", "terrain", "scene", "trace", "viewer"},  # the bindings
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


ADD_LIBRARY = re.compile(r"^\s*add_library\(\s*(quarvex_[a-z0-9_]+)", re.M)


def target_names_for(folder):
    """The names a library folder's target may take: the folder's path from
    any depth down ("overlay_sweep", "sweep"), or its domain with its last
    folder ("viewer_scene_draw"); a GPU half (a gpu/ folder) may say "_gpu",
    and the CPU half beside one "_cpu", "_model" or "_math"."""
    parts = list(folder)
    gpu_half = parts[-1] == "gpu"
    base = parts[:-1] if gpu_half else parts
    stems = {"_".join(base[i:]) for i in range(len(base))} | {f"{base[0]}_{base[-1]}"}
    suffixes = ("", "_gpu") if gpu_half else ("", "_cpu", "_model", "_math")
    return {f"quarvex_{stem}{suffix}" for stem in stems for suffix in suffixes}


def targets_not_named_after_their_folders(src=SRC):
    """Library targets whose names do not come from their folders. A folder
    that declares several targets names each after itself and what it holds
    ("quarvex_adjudication_pair")."""
    found = []
    for lists in sorted(src.rglob("CMakeLists.txt")):
        folder = lists.parent.relative_to(src).parts
        if not folder:
            continue
        targets = ADD_LIBRARY.findall(CMAKE_COMMENT.sub("", lists.read_text(encoding="utf-8")))
        allowed = target_names_for(folder)
        for target in targets:
            named = target in allowed or (len(targets) > 1 and any(target.startswith(a + "_") for a in allowed))
            if not named:
                found.append(f"{'/'.join(folder)}: {target}")
    return found


def test_every_library_target_is_named_after_its_folder():
    assert targets_not_named_after_their_folders() == []


@pytest.mark.parametrize("folder, text, refused", [
    ("mesh/bvh", "add_library(quarvex_mesh_bvh STATIC a.cpp)", False),
    ("mesh/bvh", "add_library(quarvex_bvh STATIC a.cpp)", False),
    ("mesh/bvh", "add_library(quarvex_accel STATIC a.cpp)", True),
    ("render/lighting/gpu", "add_library(quarvex_lighting STATIC a.cpp)", False),
    ("render/lighting/gpu", "add_library(quarvex_lighting_cpu STATIC a.cpp)", True),
    ("viewer/terrain/scene_draw", "add_library(quarvex_viewer_scene_draw STATIC a.cpp)", False),
    ("trace/adjudication", "add_library(quarvex_adjudication_pair STATIC a.cpp)\n"
                           "add_library(quarvex_adjudication_reference STATIC b.cpp)", False),
    ("trace/adjudication", "add_library(quarvex_adjudication_pair STATIC a.cpp)\n"
                           "add_library(quarvex_pair_reference STATIC b.cpp)", True),
    ("render/lighting", "# add_library(quarvex_sun_ephemeris STATIC a.cpp)", False),
])
def test_a_planted_target_name_is_judged_by_its_folder(tmp_path, folder, text, refused):
    (tmp_path / folder).mkdir(parents=True)
    (tmp_path / folder / "CMakeLists.txt").write_text(text + "\n", encoding="utf-8")
    assert bool(targets_not_named_after_their_folders(tmp_path)) == refused


def internal_header(target, src=SRC):
    """A header in a subfolder of its library (a folder without a
    CMakeLists.txt of its own): the library's own business."""
    return target.suffix == ".hpp" and not (target.parent / "CMakeLists.txt").exists()


def internals_included_across_domains(src=SRC):
    """Every include of another domain's internal header."""
    found = set()
    for path in source_files(src):
        domain = domain_of(path, src)
        for target in include_targets(path, src):
            name = target.relative_to(src).as_posix()
            if domain_of(target, src) != domain and internal_header(target, src):
                found.add(f"{path.relative_to(src).as_posix()} -> {name}")
    return sorted(found)


def test_no_domain_includes_another_domains_internals():
    assert internals_included_across_domains() == []


@pytest.mark.parametrize("includer, included, refused", [
    ("viewer/core/a.cpp", "terrain/renderer/cache/restore.hpp", True),    # another domain's internals
    ("viewer/core/a.cpp", "terrain/renderer/renderer.hpp", False),        # its public header
    ("terrain/frame/a.cpp", "terrain/renderer/cache/restore.hpp", False),  # within the domain
    ("viewer/core/a.cpp", "terrain/renderer/gpu/kernels.hpp", False),     # a library of its own
])
def test_a_planted_include_of_internals_is_judged(tmp_path, includer, included, refused):
    for library in ("viewer/core", "terrain/renderer", "terrain/frame", "terrain/renderer/gpu"):
        (tmp_path / library).mkdir(parents=True, exist_ok=True)
        (tmp_path / library / "CMakeLists.txt").write_text("")
    (tmp_path / included).parent.mkdir(parents=True, exist_ok=True)
    (tmp_path / included).write_text("#pragma once\n")
    (tmp_path / includer).write_text(f'#include "{included}"\n')
    assert bool(internals_included_across_domains(tmp_path)) == refused


def internals_reached_across_domains(src=SRC):
    """Every internal header of another domain that a file reaches through
    its includes, directly or through other headers (a public header that
    includes internals hands them on to every includer), each with the
    first way there: "file -> header -> ... -> internal"."""
    includes = {path: list(include_targets(path, src)) for path in source_files(src)}
    found = {}
    for start in includes:
        domain = domain_of(start, src)
        came_from, queue = {start: None}, deque([start])
        while queue:
            node = queue.popleft()
            for target in includes.get(node, ()):
                if target in came_from:
                    continue
                came_from[target] = node
                queue.append(target)
                if domain_of(target, src) != domain and internal_header(target, src):
                    chain, step = [], target
                    while step is not None:
                        chain.append(step.relative_to(src).as_posix())
                        step = came_from[step]
                    found.setdefault((domain, target), " -> ".join(reversed(chain)))
    return sorted(found.values())


def test_no_domain_reaches_another_domains_internals_through_headers():
    assert internals_reached_across_domains() == []


@pytest.mark.parametrize("files, found", [
    # Through a public header that includes its library's internals.
    ({"viewer/core/a.cpp": '#include "terrain/renderer/renderer.hpp"\n',
      "terrain/renderer/renderer.hpp": '#pragma once\n#include "terrain/renderer/scene/scene.hpp"\n'},
     ["viewer/core/a.cpp -> terrain/renderer/renderer.hpp -> terrain/renderer/scene/scene.hpp"]),
    # Through another domain's public header, and through the includer's own internals.
    ({"py/a.cpp": '#include "viewer/core/view.hpp"\n',
      "viewer/core/view.hpp": '#pragma once\n#include "viewer/core/detail/held.hpp"\n',
      "viewer/core/detail/held.hpp": '#pragma once\n#include "terrain/renderer/renderer.hpp"\n',
      "terrain/renderer/renderer.hpp": '#pragma once\n#include "terrain/renderer/scene/scene.hpp"\n'},
     ["py/a.cpp -> viewer/core/view.hpp -> viewer/core/detail/held.hpp",
      "py/a.cpp -> viewer/core/view.hpp -> viewer/core/detail/held.hpp -> terrain/renderer/renderer.hpp"
      " -> terrain/renderer/scene/scene.hpp",
      "viewer/core/detail/held.hpp -> terrain/renderer/renderer.hpp -> terrain/renderer/scene/scene.hpp"]),
    # Within the domain, and public headers all the way: nothing to refuse.
    ({"terrain/frame/a.cpp": '#include "terrain/renderer/renderer.hpp"\n',
      "terrain/renderer/renderer.hpp": '#pragma once\n#include "terrain/renderer/scene/scene.hpp"\n'}, []),
    ({"viewer/core/a.cpp": '#include "terrain/renderer/renderer.hpp"\n',
      "terrain/renderer/renderer.hpp": '#pragma once\n#include "terrain/renderer/scene.hpp"\n'}, []),
])
def test_a_planted_way_into_internals_is_judged(tmp_path, files, found):
    for library in ("viewer/core", "terrain/renderer", "terrain/frame", "py"):
        (tmp_path / library).mkdir(parents=True, exist_ok=True)
        (tmp_path / library / "CMakeLists.txt").write_text("")
    for name, text in {"terrain/renderer/scene/scene.hpp": "#pragma once\n",
                       "terrain/renderer/scene.hpp": "#pragma once\n", **files}.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text(text, encoding="utf-8")
    assert internals_reached_across_domains(tmp_path) == found


DIRECTIVES = re.compile(r'^\s*#\s*(?:include\s*["<][^">]*[">]|pragma\s+once)\s*$', re.M)


def forwarding_headers(src=SRC):
    """Public headers with nothing of their own: only includes, at least one
    of them of an internal header. Such a header makes internals public in
    all but name; what other domains need is declared in a public header."""
    found = []
    for path in source_files(src):
        if path.suffix != ".hpp" or internal_header(path, src):
            continue
        own = DIRECTIVES.sub("", COMMENT.sub("", path.read_text(encoding="utf-8"))).strip()
        if not own and any(internal_header(target, src) for target in include_targets(path, src)):
            found.append(path.relative_to(src).as_posix())
    return found


def test_no_public_header_only_forwards_to_internals():
    assert forwarding_headers() == []


@pytest.mark.parametrize("text, refused", [
    ('// The depth restore.\n#pragma once\n\n#include "terrain/renderer/cache/restore.hpp"\n', True),
    ('#pragma once\n#include "terrain/renderer/cache/restore.hpp"\n#include "terrain/renderer/frame.hpp"\n', True),
    ('#pragma once\n#include "terrain/renderer/cache/restore.hpp"\n'
     "namespace qv::terrain::renderer { struct Restore; }\n", False),
    ('#pragma once\n#include "terrain/renderer/frame.hpp"\n', False),       # gathers public headers only
    ('#pragma once\n#include <vector>\n', False),
])
def test_a_planted_forwarder_is_refused(tmp_path, text, refused):
    library = tmp_path / "terrain" / "renderer"
    (library / "cache").mkdir(parents=True)
    (library / "CMakeLists.txt").write_text("")
    (library / "cache" / "restore.hpp").write_text("#pragma once\n")
    (library / "frame.hpp").write_text("#pragma once\nstruct Frame {};\n")
    (library / "planted.hpp").write_text(text, encoding="utf-8")
    assert forwarding_headers(tmp_path) == (["terrain/renderer/planted.hpp"] if refused else [])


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


# The exact overlay's error-free transformations (two_sum, two_product and the
# like) are inline functions in a header: they are compiled with the flags of
# whichever target includes them, and they are exact only without
# floating-point contraction (a fused multiply-add changes the error they
# compute; GCC contracts by default). So every source file that reaches such a
# header, directly or through other headers, belongs to a target whose
# CMakeLists.txt builds it with -ffp-contract=off; and nothing under
# src/vector asks for fast-math or for contraction, which would undo that.
ROOT = SRC.parent
NATIVE_TREES = ("src", "tests/native", "fuzz", "bench", "tools")
INCLUDE_ROOTS = ("src", "tests/native")
INLINE_ERROR_FREE_TRANSFORMATION = re.compile(r"^\s*inline\s+TwoDoubles\s+\w+\s*\(", re.M)
CMAKE_COMMAND = re.compile(r"\b(add_library|add_executable|quarvex_add_test|target_compile_options)\s*\(([^)]*)\)")
CMAKE_COMMENT = re.compile(r"#[^\n]*")
CONTRACTION_OFF = "-ffp-contract=off"
UNDOES_EXACTNESS = re.compile(r"fast-math|-Ofast\b|-funsafe-math-optimizations|-fassociative-math|"
                              r"-ffp-contract=(?!off\b)|FP_CONTRACT\s+ON")
# Words of add_library/add_executable that are not source files.
TARGET_KEYWORDS = {"STATIC", "SHARED", "MODULE", "OBJECT", "INTERFACE", "EXCLUDE_FROM_ALL", "WIN32", "MACOSX_BUNDLE"}
TEST_KEYWORDS = {"SOURCES", "LIBRARIES", "PYTHON"}


def normalised(path):
    """The path without "." and ".." parts; the roots below are resolved once,
    so this names each file one way."""
    return Path(os.path.normpath(path))


def native_sources(root):
    for tree in NATIVE_TREES:
        if (root / tree).is_dir():
            for path in sorted((root / tree).rglob("*")):
                if path.suffix in (".cpp", ".hpp", ".h", ".inc"):
                    yield path


def resolved_includes(path, root):
    """The files the file includes, looked up as the compiler does: beside it,
    then in the include roots."""
    for included in INCLUDE.findall(path.read_text(encoding="utf-8")):
        for base in (path.parent, *(root / r for r in INCLUDE_ROOTS)):
            if (base / included).is_file():
                yield normalised(base / included)
                break


def error_free_transformation_headers(root):
    return {path for path in native_sources(root) if path.suffix != ".cpp"
            and INLINE_ERROR_FREE_TRANSFORMATION.search(COMMENT.sub("", path.read_text(encoding="utf-8")))}


def files_reaching(targets, root):
    """Every source file that includes one of the targets, directly or through
    other files."""
    includers = {}
    for path in native_sources(root):
        for included in resolved_includes(path, root):
            includers.setdefault(included, set()).add(path)
    reaching, stack = set(targets), list(targets)
    while stack:
        for includer in includers.get(stack.pop(), ()):
            if includer not in reaching:
                reaching.add(includer)
                stack.append(includer)
    return reaching - set(targets)


def cmake_commands(lists):
    text = CMAKE_COMMENT.sub("", lists.read_text(encoding="utf-8"))
    for command, arguments in CMAKE_COMMAND.findall(text):
        yield command, arguments.split()


def target_of(source, lists):
    """The target of the folder's CMakeLists.txt that compiles the file, or
    nothing when none names it."""
    folder = lists.parent
    for command, words in cmake_commands(lists):
        if not words:
            continue
        if command in ("add_library", "add_executable"):
            named = {normalised(folder / w) for w in words[1:] if w not in TARGET_KEYWORDS}
            if source in named:
                return words[0]
        elif command == "quarvex_add_test":
            # Without SOURCES a test compiles every .cpp file of its folder.
            if "SOURCES" in words:
                start = words.index("SOURCES") + 1
                end = next((i for i in range(start, len(words)) if words[i] in TEST_KEYWORDS), len(words))
                if source in {normalised(folder / w) for w in words[start:end]}:
                    return f"{words[0]}_tests"
            elif source.parent == folder:
                return f"{words[0]}_tests"
    return None


def builds_without_contraction(target, lists):
    return any(command == "target_compile_options" and words and words[0] == target and CONTRACTION_OFF in words
               for command, words in cmake_commands(lists))


def contracted_error_free_transformations(root=ROOT):
    """Every source file compiled with the inline error-free transformations
    that its target's CMakeLists.txt does not build with -ffp-contract=off."""
    root = root.resolve()
    found = []
    for source in sorted(files_reaching(error_free_transformation_headers(root), root)):
        if source.suffix != ".cpp":
            continue  # headers are compiled only as part of the files that include them
        name = source.relative_to(root).as_posix()
        lists = next((folder / "CMakeLists.txt" for folder in source.parents
                      if (folder / "CMakeLists.txt").is_file()), None)
        target = target_of(source, lists) if lists else None
        if target is None:
            found.append(f"{name}: in no target of its folder's CMakeLists.txt")
        elif not builds_without_contraction(target, lists):
            found.append(f"{name}: {target} lacks {CONTRACTION_OFF}")
    return found


def exactness_undone_under(folder):
    """Every file under the folder that asks for fast-math or contraction."""
    found = []
    for path in sorted(folder.rglob("*")):
        if path.name == "CMakeLists.txt":
            text = CMAKE_COMMENT.sub("", path.read_text(encoding="utf-8"))
        elif path.suffix in (".cpp", ".hpp", ".h", ".inc"):
            text = COMMENT.sub("", path.read_text(encoding="utf-8"))
        else:
            continue
        if UNDOES_EXACTNESS.search(text):
            found.append(path.relative_to(folder).as_posix())
    return found


def test_inline_error_free_transformations_are_compiled_without_contraction():
    headers = error_free_transformation_headers(ROOT)
    assert SRC / "vector" / "exact" / "predicates" / "predicates.hpp" in headers
    assert contracted_error_free_transformations() == []


def test_nothing_under_src_vector_asks_for_fast_math_or_contraction():
    assert exactness_undone_under(SRC / "vector") == []


HOLDER = "src/vector/exact/predicates/predicates.hpp"
HOLDER_TEXT = "#pragma once\nstruct TwoDoubles { double hi, lo; };\ninline TwoDoubles two_sum(double a, double b) {}\n"
FLAGGED_LIBRARY = ("add_library(quarvex_planted STATIC\n  planted.cpp\n)\n"
                   "target_compile_options(quarvex_planted PRIVATE -ffp-contract=off)\n")
PLAIN_LIBRARY = "add_library(quarvex_planted STATIC planted.cpp)\n"


@pytest.mark.parametrize("files, found", [
    # Directly, in a library built without contraction, and in one built the default way.
    ({"src/vector/planted/CMakeLists.txt": FLAGGED_LIBRARY,
      "src/vector/planted/planted.cpp": f'#include "{HOLDER[4:]}"\n'}, []),
    ({"src/vector/planted/CMakeLists.txt": PLAIN_LIBRARY,
      "src/vector/planted/planted.cpp": f'#include "{HOLDER[4:]}"\n'},
     ["src/vector/planted/planted.cpp: quarvex_planted lacks -ffp-contract=off"]),
    # Through another header, in another domain.
    ({"src/geo/planted/CMakeLists.txt": PLAIN_LIBRARY,
      "src/geo/planted/planted.cpp": '#include "geo/planted/crossing.hpp"\n',
      "src/geo/planted/crossing.hpp": f'#pragma once\n#include "{HOLDER[4:]}"\n'},
     ["src/geo/planted/planted.cpp: quarvex_planted lacks -ffp-contract=off"]),
    # The flag set for the folder's other target only; a comment is no flag.
    ({"src/vector/planted/CMakeLists.txt": PLAIN_LIBRARY + "add_library(quarvex_other STATIC other.cpp)\n"
      "target_compile_options(quarvex_other PRIVATE -ffp-contract=off)\n"
      "# target_compile_options(quarvex_planted PRIVATE -ffp-contract=off)\n",
      "src/vector/planted/planted.cpp": f'#include "{HOLDER[4:]}"\n'},
     ["src/vector/planted/planted.cpp: quarvex_planted lacks -ffp-contract=off"]),
    # A test folder: its target is the test name with _tests.
    ({"tests/native/vector/planted/CMakeLists.txt": "quarvex_add_test(planted LIBRARIES quarvex_planted)\n",
      "tests/native/vector/planted/planted_test.cpp": f'#include "{HOLDER[4:]}"\n'},
     ["tests/native/vector/planted/planted_test.cpp: planted_tests lacks -ffp-contract=off"]),
    ({"tests/native/vector/planted/CMakeLists.txt": "quarvex_add_test(planted LIBRARIES quarvex_planted)\n"
      "target_compile_options(planted_tests PRIVATE -ffp-contract=off)\n",
      "tests/native/vector/planted/planted_test.cpp": f'#include "{HOLDER[4:]}"\n'}, []),
    # A file no target names.
    ({"bench/CMakeLists.txt": "add_executable(quarvex_bench_x x.cpp)\n",
      "bench/planted.cpp": f'#include "{HOLDER[4:]}"\n'},
     ["bench/planted.cpp: in no target of its folder's CMakeLists.txt"]),
    # A second header holding inline transformations of its own.
    ({"src/vector/planted/CMakeLists.txt": PLAIN_LIBRARY,
      "src/vector/planted/planted.cpp": '#include "vector/planted/sums.hpp"\n',
      "src/vector/planted/sums.hpp": "#pragma once\ninline TwoDoubles fast_two_sum(double a, double b) {}\n"},
     ["src/vector/planted/planted.cpp: quarvex_planted lacks -ffp-contract=off"]),
    # Not reaching the transformations: no flag needed.
    ({"src/vector/planted/CMakeLists.txt": PLAIN_LIBRARY,
      "src/vector/planted/planted.cpp": '#include <cmath>\n'}, []),
])
def test_a_planted_includer_of_the_transformations_is_judged_by_its_flags(tmp_path, files, found):
    for name, text in {HOLDER: HOLDER_TEXT, **files}.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text(text, encoding="utf-8")
    assert contracted_error_free_transformations(tmp_path) == found


@pytest.mark.parametrize("name, text, refused", [
    ("exact/planted/CMakeLists.txt", "target_compile_options(quarvex_planted PRIVATE -ffast-math)\n", True),
    ("exact/planted/CMakeLists.txt", "target_compile_options(quarvex_planted PRIVATE -Ofast)\n", True),
    ("exact/planted/CMakeLists.txt", "target_compile_options(quarvex_planted PRIVATE -ffp-contract=fast)\n", True),
    ("exact/planted/CMakeLists.txt", "target_compile_options(quarvex_planted PRIVATE -ffp-contract=off)\n", False),
    ("exact/planted/CMakeLists.txt", "# never -ffast-math here\n", False),
    ("exact/planted/planted.cpp", '#pragma GCC optimize("fast-math")\n', True),
    ("exact/planted/planted.cpp", "__attribute__((optimize(\"-ffast-math\"))) double f();\n", True),
    ("exact/planted/planted.cpp", "#pragma STDC FP_CONTRACT ON\n", True),
    ("exact/planted/planted.cpp", "// fast-math would break the error terms\n", False),
])
def test_a_planted_request_for_fast_math_is_found(tmp_path, name, text, refused):
    (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
    (tmp_path / name).write_text(text, encoding="utf-8")
    assert exactness_undone_under(tmp_path) == ([name] if refused else [])


# The certified interval arithmetic steps every round-to-nearest bound one
# double outward; a contracted multiply-add would round differently from
# the bound it steps, so its library is built without contraction, and
# nothing in its tree asks for fast-math.
def test_the_certified_arithmetic_is_built_without_contraction():
    library = SRC / "trace" / "geometry_cert" / "CMakeLists.txt"
    text = CMAKE_COMMENT.sub("", library.read_text(encoding="utf-8"))
    options = [args for command, args in CMAKE_COMMAND.findall(text) if command == "target_compile_options"]
    assert any("quarvex_geometry_cert" in args and CONTRACTION_OFF in args for args in options)
    assert not UNDOES_EXACTNESS.search(text)

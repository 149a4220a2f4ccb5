// The render cache's Python functions: keys derived exactly as the renderers
// derive them, the engine fingerprint, direct use of a store folder, and the
// restore of an RGBA8 blob onto the current device. Each call converts its
// arguments first, in parameter order, then does the work; nothing is kept
// between calls.
#include <Python.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "context/gpu_context.hpp"
#include "gpu/buffers.hpp"
#include "gpu/textures.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "readback/texture_readback.hpp"
#include "render_cache/fingerprint.hpp"
#include "render_cache/key.hpp"
#include "render_cache/store.hpp"
#include "resources/tracked.hpp"
#include "crypto/sha256.hpp"

namespace qv::py {

namespace {

namespace rc = render_cache;

constexpr const char* kRestoreSizeMessage = "DIZUVIZUZ RGBA8 restore requires width*height*4 tightly packed bytes";

[[noreturn]] void raise_with(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw pyb::error_already_set();
}

// Store failures reach Python as RuntimeError carrying the store's text,
// whatever their kind (a refused bound included), without a kind prefix.
[[noreturn]] void raise_store(const Error& error) { raise_with(PyExc_RuntimeError, error.full_text()); }

template <class T>
T unwrap_store(Result<T>&& result) {
    if (!result.ok()) raise_store(result.error());
    return std::move(result).value();
}

rc::PassKey parse_key(const std::string& text) {
    auto key = rc::PassKey::from_hex(text);
    if (!key.ok()) raise(key.error());
    return *key;
}

// A str, or an os.PathLike whose path is a str; encoded for the file
// system the way the interpreter encodes file names.
std::string path_argument(const pyb::handle& value, const char* name) {
    pyb::object path;
    if (PyUnicode_Check(value.ptr())) {
        path = pyb::reinterpret_borrow<pyb::object>(value);
    } else if (PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(value.ptr())), "__fspath__")) {
        PyObject* fspath = PyOS_FSPath(value.ptr());
        if (!fspath) throw pyb::error_already_set();
        path = pyb::reinterpret_steal<pyb::object>(fspath);
    }
    if (!path || !PyUnicode_Check(path.ptr())) {
        throw pyb::type_error(std::string("argument '") + name + "' must be str or os.PathLike, not " +
                              python_type_name(value));
    }
    PyObject* encoded = PyUnicode_EncodeFSDefault(path.ptr());
    if (!encoded) throw pyb::error_already_set();
    const auto bytes = pyb::reinterpret_steal<pyb::bytes>(encoded);
    return std::string(bytes);
}

struct InputKeyText {
    std::string binding;
    std::string key;
};

// A sequence (not a str) of (binding, key text) tuples of exactly two str.
std::vector<InputKeyText> input_keys_argument(const pyb::handle& value) {
    if (PyUnicode_Check(value.ptr()) || !PySequence_Check(value.ptr())) {
        throw pyb::type_error("argument 'input_keys' must be a sequence of (binding, key) tuples, not " +
                              python_type_name(value));
    }
    std::vector<InputKeyText> out;
    std::size_t index = 0;
    for (auto item : pyb::reinterpret_borrow<pyb::sequence>(value)) {
        const std::string where = "argument 'input_keys': item " + std::to_string(index++);
        if (!PyTuple_Check(item.ptr())) {
            throw pyb::type_error(where + " must be a tuple of two str, not " + python_type_name(item));
        }
        const auto pair = pyb::reinterpret_borrow<pyb::tuple>(item);
        if (pair.size() != 2) {
            throw pyb::value_error(where + " must be a tuple of exactly two str, not of " +
                                   std::to_string(pair.size()));
        }
        if (!PyUnicode_Check(pair[0].ptr()) || !PyUnicode_Check(pair[1].ptr())) {
            throw pyb::type_error(where + " must hold two str");
        }
        out.push_back({pair[0].cast<std::string>(), pair[1].cast<std::string>()});
    }
    return out;
}

// The Python functions open their store with the caller's bound (0 taken as
// 1) and verification on; collection opens it unbounded.
rc::ContentStore open_store(const std::string& root, std::uint64_t max_bytes) {
    return unwrap_store(rc::ContentStore::open(root, std::max<std::uint64_t>(max_bytes, 1), true));
}

std::string leaf_key(const pyb::object& content) {
    const auto bytes = bytes_argument(content, "content");
    return rc::leaf_key(bytes).to_hex();
}

std::string pass_key(const pyb::object& label, const pyb::object& pipeline_descriptor,
                     const pyb::object& uniform_bytes, const pyb::object& input_keys,
                     const pyb::object& capability_fingerprint, const pyb::object& engine_fingerprint) {
    const auto label_text = text_argument(label, "label");
    const auto pipeline = bytes_argument(pipeline_descriptor, "pipeline_descriptor");
    const auto uniforms = bytes_argument(uniform_bytes, "uniform_bytes");
    const auto input_texts = input_keys_argument(input_keys);
    const auto capability = bytes_argument(capability_fingerprint, "capability_fingerprint");
    const auto engine = bytes_argument(engine_fingerprint, "engine_fingerprint");

    std::vector<rc::InputKey> inputs;
    inputs.reserve(input_texts.size());
    for (const auto& input : input_texts) inputs.push_back({input.binding, parse_key(input.key)});
    return rc::pass_key(label_text, pipeline, uniforms, inputs, capability, engine).key.to_hex();
}

std::string engine_fingerprint() { return rc::EngineFingerprint::current().canonical_bytes(); }

std::string store_put_leaf(const pyb::object& root, const pyb::object& blob, const pyb::object& label,
                           const pyb::object& max_bytes) {
    const auto root_path = path_argument(root, "root");
    const auto bytes = bytes_argument(blob, "blob");
    const auto label_text = text_argument(label, "label");
    const auto bound = u64_argument(max_bytes, "max_bytes");

    const auto store = open_store(root_path, bound);
    const rc::PassKey key = rc::leaf_key(bytes);
    unwrap_store(store.put_derivation(key, bytes, label_text, 0.0, {},
                                      rc::LeafDerivation{rc::PassKey(crypto::sha256(bytes))}));
    return key.to_hex();
}

pyb::object store_get(const pyb::object& root, const pyb::object& key, const pyb::object& max_bytes) {
    const auto root_path = path_argument(root, "root");
    const auto key_text = text_argument(key, "key");
    const auto bound = u64_argument(max_bytes, "max_bytes");

    // A malformed key is refused before anything is created on disk.
    const rc::PassKey parsed = parse_key(key_text);
    const auto store = open_store(root_path, bound);
    auto entry = unwrap_store(store.get(parsed));
    if (!entry) return pyb::none();
    return pyb::bytes(reinterpret_cast<const char*>(entry->blob.data()), entry->blob.size());
}

pyb::dict store_verify(const pyb::object& root, const pyb::object& max_bytes) {
    const auto root_path = path_argument(root, "root");
    const auto bound = u64_argument(max_bytes, "max_bytes");  // converted, but verification applies no bound

    const auto store = open_store(root_path, bound);
    const auto report = unwrap_store(rc::verify_store(store));
    pyb::dict out;
    out["valid"] = report.valid;
    out["quarantined"] = report.quarantined;
    out["bytes_checked"] = report.bytes_checked;
    return out;
}

std::uint64_t store_gc(const pyb::object& root, const pyb::object& max_bytes) {
    const auto root_path = path_argument(root, "root");
    const auto target = u64_argument(max_bytes, "max_bytes");

    const auto store =
        unwrap_store(rc::ContentStore::open(root_path, std::numeric_limits<std::uint64_t>::max(), false));
    return unwrap_store(store.gc_to(target));
}

pyb::bytes restore_rgba8(const pyb::object& blob, const pyb::object& width, const pyb::object& height) {
    const auto pixels = bytes_argument(blob, "blob");
    const std::uint32_t w = u32_argument(width, "width");
    const std::uint32_t h = u32_argument(height, "height");
    const unsigned __int128 expected = static_cast<unsigned __int128>(w) * h * 4;
    if (w == 0 || h == 0 || expected != pixels.size()) throw pyb::value_error(kRestoreSizeMessage);

    const context::GpuContext* ctx = unwrap(context::try_ctx());
    const auto& device = ctx->device();
    const auto& queue = ctx->queue();

    // A size the device cannot hold fails here, before the texture is
    // written or copied.
    const resources::TrackedTexture texture = unwrap(resources::tracked_create_texture(
        device, gpu::texture_2d("dizuvizuz.portable.restore.rgba8", w, h, WGPUTextureFormat_RGBA8Unorm,
                                WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst)));
    gpu::write_texture(queue, {.texture = texture.texture()}, pixels, {0, w * 4, h}, {w, h, 1});

    auto read = readback::read_texture_tight(device, queue, texture, w, h, WGPUTextureFormat_RGBA8Unorm);
    if (!read) {
        PyErr_SetString(PyExc_RuntimeError, read.error().full_text().c_str());
        throw pyb::error_already_set();
    }
    return pyb::bytes(reinterpret_cast<const char*>(read->data()), read->size());
}

}  // namespace

void contribute_render_cache(BindingCatalog& catalog) {
    using pyb::arg;
    add_function(catalog, "dizuvizuz_leaf_key", "content", &leaf_key, arg("content"));
    add_function(catalog, "dizuvizuz_pass_key",
        "label, pipeline_descriptor, uniform_bytes, input_keys, capability_fingerprint, engine_fingerprint",
        &pass_key, arg("label"), arg("pipeline_descriptor"), arg("uniform_bytes"), arg("input_keys"),
        arg("capability_fingerprint"), arg("engine_fingerprint"));
    add_function(catalog, "dizuvizuz_engine_fingerprint", "", &engine_fingerprint);
    add_function(catalog, "dizuvizuz_store_put_leaf", "root, blob, label, max_bytes", &store_put_leaf, arg("root"),
        arg("blob"), arg("label"), arg("max_bytes"));
    add_function(catalog, "dizuvizuz_store_get", "root, key, max_bytes", &store_get, arg("root"), arg("key"),
        arg("max_bytes"));
    add_function(catalog, "dizuvizuz_store_verify", "root, max_bytes", &store_verify, arg("root"), arg("max_bytes"));
    add_function(catalog, "dizuvizuz_store_gc", "root, max_bytes", &store_gc, arg("root"), arg("max_bytes"));
    add_function(catalog, "dizuvizuz_restore_rgba8", "blob, width, height", &restore_rgba8, arg("blob"), arg("width"),
        arg("height"));
}

}  // namespace qv::py

// The render cache's Python functions: keys derived exactly as the renderers
// derive them, the engine fingerprint, direct use of a store folder, and the
// restore of an RGBA8 blob onto the current device. Each call converts its
// arguments first, in parameter order, then does the work; nothing is kept
// between calls.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "gpu/context/gpu_context.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "gpu/readback/rgba8_restore.hpp"
#include "repro/render_cache/fingerprint.hpp"
#include "repro/render_cache/key.hpp"
#include "repro/render_cache/store.hpp"
#include "foundation/crypto/sha256.hpp"

namespace qv::py::render_cache {

namespace {

namespace rc = repro::render_cache;

// Store failures reach Python as RuntimeError carrying the store's text,
// whatever their kind (a refused bound included), without a kind prefix.
template <class T>
T unwrap_store(Result<T>&& result) {
    if (!result.ok()) raise_as(PyExc_RuntimeError, result.error(), ErrorText::Full);
    return std::move(result).value();
}

rc::PassKey parse_key(const std::string& text) { return unwrap(rc::PassKey::from_hex(text)); }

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
    const auto input_texts = text_pairs_argument(input_keys, "input_keys", "(binding, key)");
    const auto capability = bytes_argument(capability_fingerprint, "capability_fingerprint");
    const auto engine = bytes_argument(engine_fingerprint, "engine_fingerprint");

    std::vector<rc::InputKey> inputs;
    inputs.reserve(input_texts.size());
    for (const auto& [binding, key] : input_texts) inputs.push_back({binding, parse_key(key)});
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
                                      rc::LeafDerivation{rc::PassKey(foundation::crypto::sha256(bytes))}));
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
    const rc::GcOutcome outcome = unwrap_store(store.gc_to(target));
    // A target out of reach is no failure: what could go went, and the
    // caller hears how far the store stayed above it.
    if (!outcome.reached) {
        const std::string text = outcome.shortfall_text(target);
        if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) != 0) throw pyb::error_already_set();
    }
    return outcome.freed_bytes;
}

pyb::bytes restore_rgba8(const pyb::object& blob, const pyb::object& width, const pyb::object& height) {
    const auto pixels = bytes_argument(blob, "blob");
    const std::uint32_t w = u32_argument(width, "width");
    const std::uint32_t h = u32_argument(height, "height");
    unwrap(gpu::readback::check_rgba8_restore_size(pixels.size(), w, h));

    const gpu::context::GpuContext* ctx = unwrap(gpu::context::try_ctx());
    auto restored = gpu::readback::restore_rgba8(ctx->device(), ctx->queue(), pixels, w, h);
    // A failed readback is a RuntimeError with its own text; the rest
    // (the texture's creation) follow the kinds.
    if (!restored && restored.error().kind() == ErrorKind::Readback)
        raise_as(PyExc_RuntimeError, restored.error(), ErrorText::Full);
    const std::vector<std::uint8_t> read = unwrap(std::move(restored));
    return pyb::bytes(reinterpret_cast<const char*>(read.data()), read.size());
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

}  // namespace qv::py::render_cache

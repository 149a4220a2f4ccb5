// Render execution captures driven from Python, the execution report and
// certificate signing.
#include <optional>

#include "repro/certificate/capture.hpp"
#include "repro/certificate/finish.hpp"
#include "repro/certificate/poster_inputs.hpp"
#include "repro/certificate/signing.hpp"
#include "foundation/crypto/ed25519.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"

namespace qv::py::diagnostics {

namespace {

using repro::certificate::RenderCaptureGuard;

// The guard of the capture begun from Python on this thread, kept between
// the begin and finish calls. Replacing it abandons an open capture.
std::optional<RenderCaptureGuard>& python_capture_slot() {
    // Being thread_local, the slot ties begin, finish and abort to one thread. A finish made from
    // another Python thread sees that thread's own empty slot and raises, while the first capture
    // stays open.
    thread_local std::optional<RenderCaptureGuard> slot;
    return slot;
}

// The label is converted before the slot is touched, so a bad entry_point raises and leaves an
// already open capture as it was.
void begin_capture(const pyb::object& entry_point) {
    const std::string label = text_argument(entry_point, "entry_point");
    // This reset has to come first. The argument of emplace is evaluated before emplace destroys
    // the old guard, so without it the new capture would begin while the previous one was still
    // open, and the old guard would be torn down afterwards.
    python_capture_slot().reset();
    python_capture_slot().emplace(repro::certificate::begin_render_capture_with_resources(label, {}));
    // Python-driven work is not timed on the GPU unless a native render
    // inside it opens a capture of its own.
    repro::certificate::set_capture_uses_gpu(false);
}

// Both arguments are converted before the slot is read, so a bad label or draw count raises with
// the capture still open and the caller can finish it again.
void finish_capture(const pyb::object& pass_label, const pyb::object& draw_calls) {
    const std::string label = text_argument(pass_label, "pass_label");
    const std::uint32_t draws = u32_argument(draw_calls, "draw_calls");
    auto& slot = python_capture_slot();
    if (!slot) raise(Error::render("no Python render capture is active"));
    // The guard moves into a local so that it leaves the slot whatever happens next. If a later
    // step throws, unwinding destroys it here and the next finish reports that no capture is
    // active.
    RenderCaptureGuard guard = std::move(*slot);
    // Moving out of an optional leaves it engaged with a moved-from value. The reset makes it
    // truly empty, which the check above relies on.
    slot.reset();
    // The single pass gets a time of 0.0 because no GPU timing is taken for Python-driven work. It
    // is recorded before finish consumes the guard, since record_pass is given no guard and works
    // on the capture in progress.
    repro::certificate::record_pass(label, 0.0, draws);
    std::move(guard).finish();
}

std::string report() { return unwrap(repro::certificate::execution_report_json()); }

// Conversion runs in parameter order and the first bad value raises, so the inputs are handed over
// complete or not at all.
void record_poster_inputs(const pyb::object& camera_model, const pyb::object& albedo_map_sha256,
                          const pyb::object& albedo_sampling, const pyb::object& poster_full_width,
                          const pyb::object& poster_full_height, const pyb::object& tile_columns,
                          const pyb::object& tile_rows) {
    repro::certificate::PosterInputs inputs;
    inputs.camera_model = text_argument(camera_model, "camera_model");
    inputs.albedo_map_sha256 = text_argument(albedo_map_sha256, "albedo_map_sha256");
    inputs.albedo_sampling = text_argument(albedo_sampling, "albedo_sampling");
    inputs.full_width = u32_argument(poster_full_width, "poster_full_width");
    inputs.full_height = u32_argument(poster_full_height, "poster_full_height");
    inputs.tile_columns = u32_argument(tile_columns, "tile_columns");
    inputs.tile_rows = u32_argument(tile_rows, "tile_rows");
    unwrap(repro::certificate::record_poster_inputs(inputs), ErrorText::Bare);
}

// Returns a pair of hex strings, the signature first and the public key second.
pyb::tuple sign_digest(const pyb::object& seed_arg, const pyb::object& digest_arg) {
    std::vector<std::uint8_t> seed = bytes_argument(seed_arg, "seed");
    const std::vector<std::uint8_t> digest = bytes_argument(digest_arg, "digest");
    // The result is held without unwrapping, because unwrap throws on failure and would skip the
    // wipe on the next line.
    auto signed_digest = repro::certificate::sign_certificate_digest(seed, digest);
    // Overwrites the local seed copy whether signing succeeded or failed, which is why seed is not
    // const, unlike digest.
    foundation::crypto::wipe_secret(seed);
    const repro::certificate::SignedDigest signature = unwrap(std::move(signed_digest));
    return pyb::make_tuple(signature.signature_hex, signature.public_key_hex);
}

constexpr const char* kReportProse =
    "Outside RERORU's render-certificate scope: serialized JSON execution report\n"
    "for the LAST completed native render; this is a getter and renders nothing.\n"
    "The report includes\n"
    "engine revision + WGSL hashes, adapter/capabilities, live per-pass GPU\n"
    "timings, peak allocation ledger, and recorded degradations. Raises when no\n"
    "render has completed in this process yet.";

}  // namespace

// Each catalog entry is a callback that builds its function once it is given the module. The
// temporary string behind each c_str() lives until the end of the full expression, long enough for
// pybind11 to copy the text.
void contribute_capture_functions(BindingCatalog& catalog) {
    catalog.add_function("begin_render_execution_capture", [](pyb::module_& m) {
        return pyb::cpp_function(&begin_capture, pyb::name("begin_render_execution_capture"), pyb::scope(m),
                                 pyb::arg("entry_point"),
                                 pyb::doc(signature_doc("begin_render_execution_capture", "entry_point").c_str()));
    });
    catalog.add_function("finish_render_execution_capture", [](pyb::module_& m) {
        return pyb::cpp_function(
            &finish_capture, pyb::name("finish_render_execution_capture"), pyb::scope(m), pyb::arg("pass_label"),
            pyb::arg("draw_calls") = 1,
            pyb::doc(signature_doc("finish_render_execution_capture", "pass_label, draw_calls=1").c_str()));
    });
    // Dropping the guard without calling finish abandons the capture. With an empty slot this does
    // nothing, so an abort is harmless in a Python cleanup block.
    add_nullary_function(catalog, "abort_render_execution_capture", [] { python_capture_slot().reset(); });
    add_nullary_function(catalog, "render_execution_report", &report, kReportProse);
    catalog.add_function("_record_terrain_poster_certificate_inputs", [](pyb::module_& m) {
        // This text only feeds the docstring. The names Python accepts as keywords come from the
        // pyb::arg list below, so the two must be kept in step by hand.
        const char* params =
            "camera_model, albedo_map_sha256, albedo_sampling, poster_full_width, poster_full_height, "
            "tile_columns, tile_rows";
        return pyb::cpp_function(&record_poster_inputs, pyb::name("_record_terrain_poster_certificate_inputs"),
                                 pyb::scope(m), pyb::arg("camera_model"), pyb::arg("albedo_map_sha256"),
                                 pyb::arg("albedo_sampling"), pyb::arg("poster_full_width"),
                                 pyb::arg("poster_full_height"), pyb::arg("tile_columns"), pyb::arg("tile_rows"),
                                 pyb::doc(signature_doc("_record_terrain_poster_certificate_inputs", params).c_str()));
    });
    catalog.add_function("sign_render_certificate_digest", [](pyb::module_& m) {
        return pyb::cpp_function(
            &sign_digest, pyb::name("sign_render_certificate_digest"), pyb::scope(m), pyb::arg("seed"),
            pyb::arg("digest"),
            pyb::doc(signature_doc("sign_render_certificate_digest", "seed, digest",
                                   "Sign a canonical RenderCertificate SHA256 digest with `OpenSSL`.")
                         .c_str()));
    });
}

}  // namespace qv::py::diagnostics

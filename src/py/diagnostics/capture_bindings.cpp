// Render execution captures driven from Python, the execution report and
// certificate signing.
#include <optional>

#include "certificate/capture.hpp"
#include "certificate/finish.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/sha256.hpp"

namespace qv::py {

namespace {

using certificate::RenderCaptureGuard;

// The guard of the capture begun from Python on this thread, kept between
// the begin and finish calls. Replacing it abandons an open capture.
std::optional<RenderCaptureGuard>& python_capture_slot() {
    thread_local std::optional<RenderCaptureGuard> slot;
    return slot;
}

void begin_capture(const pyb::object& entry_point) {
    const std::string label = text_argument(entry_point, "entry_point");
    python_capture_slot().reset();
    python_capture_slot().emplace(certificate::begin_render_capture_with_resources(label, {}));
    // Python-driven work is not timed on the GPU unless a native render
    // inside it opens a capture of its own.
    certificate::set_capture_uses_gpu(false);
}

void finish_capture(const pyb::object& pass_label, const pyb::object& draw_calls) {
    const std::string label = text_argument(pass_label, "pass_label");
    const std::uint32_t draws = u32_argument(draw_calls, "draw_calls");
    auto& slot = python_capture_slot();
    if (!slot) raise(Error::render("no Python render capture is active"));
    RenderCaptureGuard guard = std::move(*slot);
    slot.reset();
    certificate::record_pass(label, 0.0, draws);
    std::move(guard).finish();
}

std::string report() { return unwrap(certificate::execution_report_json()); }

bool is_lower_hex_digest(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

void record_poster_inputs(const pyb::object& camera_model, const pyb::object& albedo_map_sha256,
                          const pyb::object& albedo_sampling, const pyb::object& poster_full_width,
                          const pyb::object& poster_full_height, const pyb::object& tile_columns,
                          const pyb::object& tile_rows) {
    const std::string camera = text_argument(camera_model, "camera_model");
    const std::string digest = text_argument(albedo_map_sha256, "albedo_map_sha256");
    const std::string sampling = text_argument(albedo_sampling, "albedo_sampling");
    const std::uint32_t width = u32_argument(poster_full_width, "poster_full_width");
    const std::uint32_t height = u32_argument(poster_full_height, "poster_full_height");
    const std::uint32_t columns = u32_argument(tile_columns, "tile_columns");
    const std::uint32_t rows = u32_argument(tile_rows, "tile_rows");
    if (camera != "pinhole" && camera != "orthographic" && camera != "off_axis")
        throw pyb::value_error("invalid camera_model");
    if (sampling != "bilinear" && sampling != "nearest") throw pyb::value_error("invalid albedo_sampling");
    if (digest != "none" && !is_lower_hex_digest(digest))
        throw pyb::value_error("albedo_map_sha256 must be 'none' or 64 lowercase hex");
    if (rows == 0 || columns == 0 || height == 0 || width == 0)
        throw pyb::value_error("poster dimensions and grid must be nonzero");
    certificate::record_input("camera_model", camera);
    certificate::record_input("sensor_rect", "0,0,1,1");
    certificate::record_input("albedo_map_sha256", digest);
    certificate::record_input("albedo_sampling", sampling);
    certificate::record_input("poster_full_width", std::to_string(width));
    certificate::record_input("poster_full_height", std::to_string(height));
    certificate::record_input("poster_tile_layout", std::to_string(columns) + "x" + std::to_string(rows));
}

pyb::tuple sign_digest(const pyb::object& seed_arg, const pyb::object& digest_arg) {
    std::vector<std::uint8_t> seed = bytes_argument(seed_arg, "seed");
    const std::vector<std::uint8_t> digest = bytes_argument(digest_arg, "digest");
    if (seed.size() != 32) raise(Error::render("certificate signing seed must contain exactly 32 bytes"));
    if (digest.size() != 32) raise(Error::render("certificate payload digest must contain exactly 32 bytes"));
    const std::string domain = "quarvex.render_certificate.v1";
    std::vector<std::uint8_t> message(domain.begin(), domain.end());
    message.insert(message.end(), digest.begin(), digest.end());
    auto signed_digest = crypto::ed25519_sign(std::span<const std::uint8_t, 32>(seed.data(), 32), message);
    std::fill(seed.begin(), seed.end(), 0);
    if (!signed_digest) raise(signed_digest.error());
    return pyb::make_tuple(crypto::to_hex(signed_digest->signature), crypto::to_hex(signed_digest->public_key));
}

constexpr const char* kReportProse =
    "Outside RERORU's render-certificate scope: serialized JSON execution report\n"
    "for the LAST completed native render; this is a getter and renders nothing.\n"
    "The report includes\n"
    "engine revision + WGSL hashes, adapter/capabilities, live per-pass GPU\n"
    "timings, peak allocation ledger, and recorded degradations. Raises when no\n"
    "render has completed in this process yet.";

}  // namespace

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
    add_nullary_function(catalog, "abort_render_execution_capture", [] { python_capture_slot().reset(); });
    add_nullary_function(catalog, "render_execution_report", &report, kReportProse);
    catalog.add_function("_record_terrain_poster_certificate_inputs", [](pyb::module_& m) {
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

}  // namespace qv::py

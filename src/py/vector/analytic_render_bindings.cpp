// The analytic coverage rasteriser from Python: `vector_render_analytic_py`
// renders a scene text through the compiled-scene cache and the three GPU
// passes (on every call, also on a cache hit; the cache only takes scenes
// that rendered), and `vector_coverage_primitives_py` returns the boundary
// records a scene ingests to, without compiling or touching the GPU.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "gpu/context/gpu_context.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/certified_render.hpp"
#include "py/exceptions.hpp"
#include "render/vector_coverage/coverage_execution.hpp"
#include "repro/certificate/capture.hpp"
#include "repro/certificate/finish.hpp"
#include "vector/coverage/compiled_scene.hpp"
#include "vector/coverage/geometry_ingest.hpp"
#include "vector/coverage/scene_json.hpp"

namespace qv::py::vector {

namespace {

namespace acov = ::qv::vector::coverage;

// Renders a coverage scene to NumPy arrays with a report, or lists its primitives without
// rendering. The render path converts its arguments, opens a certificate capture, looks up the
// compiled scene, renders it on the GPU, stores a new cache entry, closes the capture and only
// then reads the execution report. The primitives path stops after decoding and ingesting the
// scene text. Both use the same record and colour conversion, so their records have the same form.
const char* analytic_fill_rule_name(std::uint32_t rule) { return rule == acov::kFillEvenOdd ? "evenodd" : "nonzero"; }

pyb::list analytic_float_list(const std::array<float, 4>& values) {
    pyb::list out;
    for (const float v : values) out.append(static_cast<double>(v));
    return out;
}

}  // namespace

// Keeps the order of the span, so the position in the list is the index of the record in the
// geometry.
pyb::list primitive_records_py(std::span<const acov::PrimitiveRecord> records) {
    pyb::list out;
    for (const acov::PrimitiveRecord& record : records) {
        pyb::dict item;
        // The kind is reduced to a plain flag: 1 for an arc, 0 for whatever else the record holds.
        item["kind"] = record.kind() == acov::kPrimitiveArc ? 1 : 0;
        item["geometry"] = analytic_float_list(record.geometry);
        item["bounds"] = analytic_float_list(record.bounds);
        item["layer"] = record.layer();
        item["winding"] = record.winding();
        item["stable_id"] = record.stable_id();
        out.append(std::move(item));
    }
    return out;
}

// Joins values from two sources: size, layer names and fill rules come from the geometry, counters
// and timings from the render output. The per-layer statistics are computed here on the CPU from
// output.coverage, which must therefore hold width * height floats for each layer of the same
// geometry.
pyb::dict coverage_report_py(const acov::CoverageGeometry& geometry,
                             const render::vector_coverage::CoverageRenderOutput& output, const std::string& execution_report) {
    pyb::dict report;
    report["quality"] = "analytic";
    report["width"] = geometry.width;
    report["height"] = geometry.height;
    report["layer_count"] = geometry.layers.size();
    report["primitive_count"] = output.primitive_count;
    report["line_count"] = output.line_count;
    report["arc_count"] = output.arc_count;
    report["tile_columns"] = output.tile_columns;
    report["tile_rows"] = output.tile_rows;
    report["tile_capacity"] = output.tile_capacity;
    report["measured_memberships"] = output.measured_memberships;
    report["written_memberships"] = output.written_memberships;
    report["populated_tiles"] = output.populated_tiles;
    report["active_pixel_count"] = output.active_pixel_count;
    report["resolve_pixel_count"] = output.resolve_pixel_count;
    report["dispatch_retries"] = output.dispatch_retries;
    report["allocation_bytes"] = output.allocation_bytes;
    report["wall_ms"] = output.wall_ms;
    report["output_sha256"] = output.output_sha256;
    pyb::list errors;
    for (const std::uint32_t word : output.structured_errors) errors.append(word);
    report["structured_errors"] = errors;
    report["execution_report_json"] = execution_report;
    pyb::list layers;
    // One factor is widened first so that the product is formed in std::size_t. In 32 bits, 65536
    // by 65536 would wrap to 0.
    const std::size_t pixels = std::size_t{geometry.width} * geometry.height;
    for (std::size_t l = 0; l < geometry.layers.size(); ++l) {
        // Starting from the infinities lets the first value that is not NaN replace both extremes.
        // A layer with no such value reports them unchanged, as inf and -inf.
        float minimum = std::numeric_limits<float>::infinity();
        float maximum = -std::numeric_limits<float>::infinity();
        // Negative zero is the true neutral element of floating-point addition: -0.0 + -0.0 stays
        // -0.0 and -0.0 + 0.0 gives 0.0, whereas a start at 0.0 would lose the sign of a sum of
        // negative zeros.
        double sum = -0.0;
        std::uint64_t nonzero = 0;
        for (std::size_t i = 0; i < pixels; ++i) {
            // Layers lie one after another, each a full image in row order. With a 4 by 2 image,
            // pixel 3 of layer 1 is at 1 * 8 + 3 = 11.
            const float v = output.coverage[l * pixels + i];
            if (!std::isnan(v)) {
                minimum = std::min(minimum, v);
                maximum = std::max(maximum, v);
            }
            // The sum takes NaN values as well, unlike the extremes, so a single NaN pixel makes
            // the layer's mean NaN. The comparison below is false for NaN, so such a pixel is not
            // counted as nonzero.
            sum += static_cast<double>(v);
            if (v > 0.0f) ++nonzero;
        }
        pyb::dict entry;
        entry["name"] = geometry.layers[l].name;
        entry["fill_rule"] = analytic_fill_rule_name(geometry.layers[l].fill_rule);
        entry["minimum"] = static_cast<double>(minimum);
        entry["maximum"] = static_cast<double>(maximum);
        entry["mean"] = sum / static_cast<double>(pixels);
        entry["nonzero_pixels"] = nonzero;
        layers.append(std::move(entry));
    }
    report["layers"] = layers;
    return report;
}

namespace {

// The flags affect only what is copied into the result: the render itself is the same, and the
// report, with its per-layer statistics, is built either way.
pyb::dict vector_render_analytic(const pyb::object& scene_value, const pyb::object& coverage_flag,
                                 const pyb::object& records_flag, const pyb::object& certificate) {
    const std::string text = text_argument(scene_value, "scene_json");
    const bool include_coverage = bool_argument(coverage_flag, "include_coverage");
    const bool include_records = bool_argument(records_flag, "include_records");
    // Parsed along with the other arguments, so an unusable certificate value is refused before a
    // capture is opened or the GPU is used.
    const CertificateRequest request = CertificateRequest::from_argument(certificate);

    // Opened before the scene lookup, so that compiling, rendering and storing all happen while
    // the capture is open.
    auto capture = repro::certificate::begin_render_capture_with_resources("vector_render_analytic_py", {});
    acov::CompiledCoverageSceneLookup lookup = unwrap(acov::compiled_coverage_scene(text));
    // Refers to the object behind lookup.scene, not to lookup.entry. The entry is moved into the
    // cache further down, while scene is still read after that for the array shapes and the
    // report.
    const acov::CoverageCompiledScene& scene = *lookup.scene;
    const gpu::context::GpuContext* ctx = unwrap(gpu::context::try_ctx());
    render::vector_coverage::CoverageRenderOutput output =
        unwrap(render::vector_coverage::render_compiled_coverage(ctx->device(), ctx->queue(), scene));
    // A failed render leaves through unwrap above, so this line is reached only after success.
    // Without an entry in the lookup there is nothing to store.
    if (lookup.entry) unwrap(acov::coverage_scene_cache().store(std::move(*lookup.entry)));
    std::move(capture).finish();
    // Order matters from here: the capture is finished first, then the execution report is read,
    // and the certificate is emitted last.
    const std::string execution_report = unwrap(repro::certificate::execution_report_json());
    request.emit();

    const auto height = static_cast<pyb::ssize_t>(scene.geometry.height);
    const auto width = static_cast<pyb::ssize_t>(scene.geometry.width);
    pyb::dict result;
    pyb::array_t<std::uint8_t> rgba({height, width, static_cast<pyb::ssize_t>(4)});
    // Copies as many bytes as the output holds, so output.rgba must be exactly height * width * 4
    // bytes long to match the array made above.
    std::memcpy(rgba.mutable_data(), output.rgba.data(), output.rgba.size());
    result["rgba"] = rgba;
    if (include_coverage) {
        // The shape (layers, height, width) in C order matches the layer-after-layer layout of
        // output.coverage, so one flat copy is enough. Its size is counted in floats, hence the
        // factor sizeof(float).
        pyb::array_t<float> coverage(
            {static_cast<pyb::ssize_t>(scene.geometry.layers.size()), height, width});
        std::memcpy(coverage.mutable_data(), output.coverage.data(), output.coverage.size() * sizeof(float));
        result["coverage"] = coverage;
    }
    if (include_records) result["records"] = primitive_records_py(scene.geometry.primitives);
    result["report"] = coverage_report_py(scene.geometry, output, execution_report);
    return result;
}

// The fill_rules and colors lists run parallel, one item per layer in geometry order. The records
// form a single list over all layers, and each carries its own layer number to tie it back to
// them.
pyb::dict vector_coverage_primitives(const pyb::object& scene_value) {
    const std::string text = text_argument(scene_value, "scene_json");
    const acov::CoverageSceneInput decoded = unwrap(acov::decode_coverage_scene(text));
    const acov::CoverageGeometry geometry = unwrap(acov::ingest_coverage_scene(decoded));
    pyb::dict out;
    out["width"] = geometry.width;
    out["height"] = geometry.height;
    pyb::list rules, colors;
    for (const acov::CoverageGeometryLayer& layer : geometry.layers) {
        rules.append(analytic_fill_rule_name(layer.fill_rule));
        colors.append(analytic_float_list(layer.color));
    }
    out["fill_rules"] = rules;
    out["colors"] = colors;
    out["records"] = primitive_records_py(geometry.primitives);
    return out;
}

}  // namespace

void contribute_vector_analytic_render(BindingCatalog& catalog) {
    // Built by hand because three parameters have defaults. The signature text spells those
    // defaults out a second time and must be kept in step with the pyb::arg values.
    catalog.add_function("vector_render_analytic_py", [](pyb::module_& m) {
        return pyb::cpp_function(
            &vector_render_analytic, pyb::name("vector_render_analytic_py"), pyb::scope(m), pyb::arg("scene_json"),
            pyb::arg("include_coverage") = pyb::bool_(false), pyb::arg("include_records") = pyb::bool_(false),
            pyb::arg("certificate") = pyb::none(),
            pyb::doc(signature_doc("vector_render_analytic_py",
                                   "scene_json, include_coverage=False, include_records=False, certificate=None")
                         .c_str()));
    });
    add_function(catalog, "vector_coverage_primitives_py", "scene_json", &vector_coverage_primitives,
                 pyb::arg("scene_json"));
}

}  // namespace qv::py::vector

/*
 * Turns the state collected by a thread's outermost capture into a FinishedCapture, writes it as
 * the certificate JSON and keeps it as that thread's last capture. finish_render_capture drives
 * this: it ends the ledger, degradation, shader and observation captures, adds what the GPU
 * context tells, and moves inputs, models and evidence out of the thread state. certificate_json
 * is a plain function of the FinishedCapture, so execution_report_json can produce the text again
 * later from the stored value. The GPU context is looked up but never created here.
 */
#include "repro/certificate/finish.hpp"

#include <algorithm>

#include "repro/certificate/python_sink.hpp"
#include "gpu/context/gpu_context.hpp"
#include "foundation/core/capabilities.hpp"
#include "foundation/core/runtime_contracts.hpp"
#include "foundation/memory/ledger.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "foundation/util/json_text.hpp"
#include "foundation/util/number_text.hpp"

namespace qv::repro::certificate {

namespace {

// The last certificate of each thread: a render reads its own certificate
// back, whatever other threads finish meanwhile.
std::optional<FinishedCapture>& thread_last() {
    // Empty until the thread finishes its first outermost capture. An abandoned capture does not
    // touch it, so the certificate before it stays readable.
    thread_local std::optional<FinishedCapture> last;
    return last;
}

constexpr const char* kEngineVersion = "1.44.0";

// Reports the features that the context wanted but was not granted. With A and B wanted and A
// granted, B alone gets a record, and not even B if the render already recorded capability_absent
// under the same key.
void add_capability_absences(std::vector<Degradation>& records, const CapabilitySet& caps) {
    for (const auto& row : optional_feature_table()) {
        if (!caps.wanted.contains(row.feature) || caps.granted.contains(row.feature)) continue;
        const bool present = std::any_of(records.begin(), records.end(), [&](const Degradation& d) {
            return d.kind == "capability_absent" && d.name == row.key;
        });
        if (!present) records.push_back({"capability_absent", std::string(row.key), std::string(row.consequence)});
    }
}

std::vector<std::string> names(FeatureSet set) {
    std::vector<std::string> out;
    for (auto n : CapabilitySet::wanted_names(set)) out.emplace_back(n);
    return out;
}

// The adapter and capabilities of the context, when the capture ran on the
// GPU and a context exists; never creates one.
void describe_adapter(FinishedCapture& c, bool uses_gpu) {
    // A CPU capture stops here, so its requested and granted lists and its limits stay empty and
    // are written as such.
    if (!uses_gpu) {
        c.adapter = {"cpu", "python", "cpu", ""};
        return;
    }
    const gpu::context::GpuContext* ctx = gpu::context::existing_ctx();
    if (!ctx) return;
    auto info = gpu::adapter_info(ctx->adapter);
    if (info) {
        std::string backend(gpu::display_name(info->backend));
        // tolower is undefined for negative values other than EOF, hence the unsigned char
        // parameter. A backend shown as "Vulkan" becomes "vulkan".
        std::transform(backend.begin(), backend.end(), backend.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        c.adapter = {std::to_string(info->vendor), info->name, backend, info->driver_info};
    }
    c.requested = names(ctx->caps.wanted);
    c.granted = names(ctx->caps.granted);
    if (auto limits = ctx->device_context.limits()) {
        c.limits = {
            {"max_texture_dimension_2d", limits->max_texture_dimension_2d},
            {"max_buffer_size", limits->max_buffer_size},
            {"max_bind_groups", limits->max_bind_groups},
            {"max_storage_buffers_per_shader_stage", limits->max_storage_buffers_per_shader_stage},
            {"min_uniform_buffer_offset_alignment", limits->min_uniform_buffer_offset_alignment},
            {"min_storage_buffer_offset_alignment", limits->min_storage_buffer_offset_alignment},
        };
    }
}

namespace json = foundation::util::json;

// A std::map is walked in key order, so equal contents give the same text whatever order they were
// recorded in. The same holds for number_map: max_bind_groups comes out ahead of
// max_texture_dimension_2d.
std::string text_map(const std::map<std::string, std::string>& m) {
    json::ObjectWriter o;
    for (const auto& [k, v] : m) o.member(k, json::quote(v));
    return o.finish();
}

std::string number_map(const std::map<std::string, std::uint64_t>& m) {
    json::ObjectWriter o;
    for (const auto& [k, v] : m) o.member(k, json::unsigned_number(v));
    return o.finish();
}

std::string text_list(const std::vector<std::string>& items) {
    json::ArrayWriter a;
    for (const auto& s : items) a.item(json::quote(s));
    return a.finish();
}

}  // namespace

// Orders by kind, then name. The consequence is not compared, so records equal in both keep the
// order they were recorded in, which is why the sort is stable.
void sort_degradations(std::vector<Degradation>& records) {
    std::stable_sort(records.begin(), records.end(), [](const Degradation& a, const Degradation& b) {
        return std::tie(a.kind, a.name) < std::tie(b.kind, b.name);
    });
}

std::string certificate_json(const FinishedCapture& c) {
    json::ArrayWriter passes;
    // Passes stay in recording order. A gpu_ms that is not finite becomes null, since JSON has no
    // form for NaN or infinity.
    for (const auto& p : c.passes) {
        passes.item(json::ObjectWriter()
                        .member("label", json::quote(p.label))
                        .member("gpu_ms", evidence_number(p.gpu_ms))
                        .member("draw_calls", json::unsigned_number(p.draw_calls))
                        .finish());
    }
    json::ArrayWriter degradations;
    for (const auto& d : c.degradations) {
        degradations.item(json::ObjectWriter()
                              .member("kind", json::quote(d.kind))
                              .member("name", json::quote(d.name))
                              .member("consequence", json::quote(d.consequence))
                              .finish());
    }
    json::ObjectWriter root;
    root.member("schema", json::quote("quarvex.render_certificate/1"));
    root.member("engine", json::ObjectWriter()
                              .member("version", json::quote(kEngineVersion))
                              .member("git_sha", json::quote("unknown"))
                              .member("wgsl_module_hashes", text_map(c.wgsl_module_hashes))
                              .finish());
    root.member("adapter", json::ObjectWriter()
                               .member("vendor", json::quote(c.adapter.vendor))
                               .member("device", json::quote(c.adapter.device))
                               .member("backend", json::quote(c.adapter.backend))
                               .member("driver_info", json::quote(c.adapter.driver_info))
                               .finish());
    root.member("capabilities", json::ObjectWriter()
                                    .member("requested", text_list(c.requested))
                                    .member("granted", text_list(c.granted))
                                    .member("limits", number_map(c.limits))
                                    .finish());
    // inputs, and models below, are left out when empty, whereas passes and degradations are
    // written even as empty arrays.
    if (!c.inputs.empty()) root.member("inputs", text_map(c.inputs));
    root.member("passes", passes.finish());
    if (!c.models.empty()) root.member("models", text_map(c.models));
    root.member("allocations", json::ObjectWriter()
                                   .member("peak_host_visible_bytes", json::unsigned_number(c.peak_host_visible_bytes))
                                   .member("peak_device_local_bytes", json::unsigned_number(c.peak_device_local_bytes))
                                   .member("by_label", number_map(c.bytes_by_label))
                                   .finish());
    root.member("degradations", degradations.finish());
    // The object text goes in unquoted, so evidence_json must return complete, valid JSON or the
    // whole certificate becomes unreadable.
    for (const auto& [name, object] : c.evidence) root.member(name, object);
    return root.finish();
}

// Covers the calling thread alone: a render finished on another thread still leaves this one with
// the error.
Result<std::string> execution_report_json() {
    const std::optional<FinishedCapture>& last = thread_last();
    if (!last) {
        return unexpected(Error::render(
            "no completed render capture available; run a native render (begin/finish_render_capture) before "
            "requesting the execution report"));
    }
    return certificate_json(*last);
}

namespace detail {

std::string finish_render_capture() {
    auto& t = thread_capture();
    // Read once, so that the capability records and the adapter description agree even if another
    // thread changes the flag during this finish.
    const bool gpu = uses_gpu();
    FinishedCapture c;
    // Copied, while models and inputs are moved out: recorded_passes still returns this render's
    // passes until the next outermost begin.
    c.passes = t.passes;
    c.models = std::exchange(t.models, {});
    const foundation::memory::LedgerReport ledger = foundation::memory::finish_ledger_capture();
    c.peak_host_visible_bytes = ledger.peak_host_visible_bytes;
    c.peak_device_local_bytes = ledger.peak_device_local_bytes;
    c.bytes_by_label = ledger.peak_bytes_per_label;
    // value_or turns a capture that yields nothing into an empty list; the shader hashes and
    // observations below are treated alike.
    c.degradations = take_degradation_capture().value_or(std::vector<Degradation>{});
    notify_python_degradation_capture("finish_capture");
    if (gpu) {
        if (const auto* ctx = gpu::context::existing_ctx()) add_capability_absences(c.degradations, ctx->caps);
    }
    // Has to follow add_capability_absences, which appends at the end, so that its records are
    // sorted in with the others.
    sort_degradations(c.degradations);
    c.wgsl_module_hashes = gpu::resources::shader_registry::take_shader_capture().value_or(std::map<std::string, std::string>{});
    // Observations do not enter the certificate; they replace the previously stored ones, with an
    // empty list if none were taken.
    replace_last_observations(take_observation_capture().value_or(std::vector<RuntimeContractObservation>{}));
    describe_adapter(c, gpu);
    c.inputs = std::exchange(t.inputs, {});
    // The exchange empties the thread's slots while the loop walks the old ones. A slot whose
    // record was never set yields no object and is skipped. json can be called unchecked because
    // update_evidence runs typed_record, which sets it, on the slots it gets.
    for (const EvidenceSlot& slot : std::exchange(t.evidence, {})) {
        if (auto object = slot.json(slot.record.get())) c.evidence.emplace_back(slot.name, std::move(*object));
    }
    // Must be built before c is moved into the thread's last capture on the next line.
    std::string json = certificate_json(c);
    thread_last() = std::move(c);
    // Set to 0 rather than lowered by one: with an inner guard still open the depth would be 2,
    // and the next begin would join a capture that has ended.
    t.depth = 0;
    return json;
}

}  // namespace detail

}  // namespace qv::repro::certificate

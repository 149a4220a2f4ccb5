#include "repro/render_cache/scheduler.hpp"

#include <chrono>
#include <cmath>
#include <set>

#include "foundation/util/debug_text.hpp"

namespace qv::render_cache {

namespace {

using util::debug_quote;


}  // namespace

Result<ResourceKeys> GraphScheduler::execute_graph_with(const render_graph::RendererGraphPlan& plan,
                                                        const ResourceKeys& initial_keys,
                                                        const PassExecutor& executor) {
    ResourceKeys keys = initial_keys;
    // Outputs of a pass that is not cached, and of everything computed from
    // them: their keys describe the declared inputs only, not what the pass
    // actually produced, so nothing downstream of them may be restored.
    std::set<render_graph::ResourceHandle> uncached_outputs;

    for (const std::string& name : plan.pass_order) {
        const render_graph::PassDesc& pass = plan.pass_descs.at(name);
        std::vector<InputKey> inputs;
        bool reads_uncached = false;
        for (const auto handle : pass.reads) {
            auto resource = plan.resources.find(handle);
            if (resource == plan.resources.end()) {
                return unexpected(
                    Error::invalid_argument("framegraph pass " + debug_quote(name) + " reads an unknown resource"));
            }
            auto key = keys.find(handle);
            if (key == keys.end()) {
                return unexpected(Error::invalid_argument("framegraph pass " + debug_quote(name) + " reads resource " +
                                                          debug_quote(resource->second.desc.label) +
                                                          " before it has a key"));
            }
            inputs.push_back({resource->second.desc.label, key->second});
            reads_uncached = reads_uncached || uncached_outputs.count(handle) > 0;
        }
        const DerivedPassKey derived = pass_key(name, pass.pipeline_descriptor, pass.parameter_bytes, inputs,
                                                capability_fingerprint_bytes, engine_fingerprint_bytes);
        auto barriers = plan.barriers_before(name);
        const bool uncached = !store || pass.cache_disabled_reason.has_value() || reads_uncached;

        if (uncached) {
            auto produced = executor(name, ExecutePass{std::move(barriers), false});
            if (!produced) return unexpected(std::move(produced).error());
            if (!*produced) {
                return unexpected(
                    Error::invalid_data("uncached graph pass " + debug_quote(name) + " did not execute"));
            }
            if (store) report_.misses.push_back(name);
        } else {
            auto entry = store->get(derived.key);
            if (!entry) return unexpected(std::move(entry).error());
            if (*entry) {
                const StoreEntry& found = **entry;
                auto restored = executor(name, RestorePass{&found.blob, std::move(barriers)});
                if (!restored) return unexpected(std::move(restored).error());
                if (*restored) {
                    return unexpected(Error::invalid_data("graph pass " + debug_quote(name) +
                                                          " executed during a cache restoration"));
                }
                report_.hits.push_back(name);
                report_.bytes_read += found.blob.size();
                const double saved = found.metadata.measured_wall_ms;
                report_.wall_ms_saved += (std::isnan(saved) || saved < 0) ? 0.0 : saved;
            } else {
                const auto start = std::chrono::steady_clock::now();
                auto produced = executor(name, ExecutePass{std::move(barriers), true});
                const auto elapsed = std::chrono::steady_clock::now() - start;
                if (!produced) return unexpected(std::move(produced).error());
                if (!*produced) {
                    return unexpected(
                        Error::invalid_data("graph pass " + debug_quote(name) + " restored without a cached blob"));
                }
                const double measured_ms =
                    std::max(0.0, std::chrono::duration<double, std::milli>(elapsed).count());
                auto stored = store->put_measured(derived.key, **produced, derived.material, measured_ms);
                if (!stored) return unexpected(std::move(stored).error());
                report_.misses.push_back(name);
                report_.bytes_written += (*produced)->size();
            }
        }
        for (const auto handle : pass.writes) {
            keys[handle] = derived.key;
            if (uncached) {
                uncached_outputs.insert(handle);
            } else {
                uncached_outputs.erase(handle);
            }
        }
    }
    return keys;
}

}  // namespace qv::render_cache

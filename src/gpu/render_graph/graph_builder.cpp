/*
 * Collects resource and pass declarations and compiles them into a plan with an execution order,
 * barriers and metrics. Handles are numbered in declaration order, and the maps keyed by them are
 * walked as program order. Compiling first links passes through the resources they share, then
 * estimates aliasing, sorts the passes and derives barriers from the sorted order, so these steps
 * cannot be swapped freely. A summary of the latest successful compile is kept in a process-wide
 * slot behind a mutex, where other threads can read it.
 */
#include "gpu/render_graph/graph_builder.hpp"

#include <algorithm>
#include <set>
#include <tuple>

#include "foundation/util/debug_text.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::gpu::render_graph {

namespace {

using foundation::util::debug_quote;

// Guards report_slot, which all builders in the process share: a later successful compile replaces
// the report of an earlier one.
std::mutex report_mutex;
RendererGraphReport report_slot;

bool lists(const std::vector<ResourceHandle>& handles, ResourceHandle h) {
    return std::find(handles.begin(), handles.end(), h) != handles.end();
}

// Two passes may share several resources but must be linked once. The topological sort starts from
// the length of the dependency list and counts down once per dependent entry, so a duplicate on
// one side alone would upset the count.
void add_unique(std::vector<PassHandle>& list, PassHandle h) {
    if (std::find(list.begin(), list.end(), h) == list.end()) list.push_back(h);
}

// Whether the pass writes matters for colour and depth targets alone: attachment when written,
// sampled otherwise. A storage buffer has the same usage either way, so going from a write to a
// read of it yields no barrier.
std::uint32_t required_usage(ResourceClass c, bool written) {
    switch (c) {
        case ResourceClass::ColorTarget:
        case ResourceClass::DepthTarget: return written ? kRenderAttachment : kTextureBinding;
        case ResourceClass::StorageBuffer: return kStorage;
        case ResourceClass::UniformBuffer: return kUniform;
        case ResourceClass::SampledTexture: return kTextureBinding;
    }
    return kTextureBinding;
}

// Bytes a resource would occupy, for the aliasing estimate (four bytes a
// texel). Counted in 64 bits: large textures must not wrap the estimate.
std::uint64_t estimated_bytes(const ResourceDesc& d) {
    // An explicit size wins over the extent; a resource with neither counts as zero bytes.
    if (d.size) return *d.size;
    if (d.extent) {
        // The first factor is widened so that the whole product is 64-bit: 32768 x 32768 x 1 x 4
        // is 4294967296, one more than 32 bits can hold.
        return std::uint64_t{d.extent->width} * d.extent->height * d.extent->depth_or_array_layers * 4;
    }
    return 0;
}

}  // namespace

ResourceHandle RendererGraphBuilder::add_resource(ResourceDesc desc) {
    const ResourceHandle handle{next_resource_id_++};
    ResourceInfo info;
    // Must be read before the description is moved from on the next line.
    info.transient = desc.transient;
    info.desc = std::move(desc);
    resources_.emplace(handle, std::move(info));
    return handle;
}

Result<PassHandle> RendererGraphBuilder::add_pass(std::string_view label, const PassSetup& setup) {
    // The number is used up even if the pass is refused below. That leaves a gap in the handles
    // but keeps their order, which is what the later steps rely on.
    const PassHandle handle{next_pass_id_++};
    PassDesc desc;
    desc.label = std::string(label);
    // The callback may change the whole description, label included, so the checks below use
    // desc.label instead of the argument.
    QV_TRY(setup(desc));
    if (desc.pipeline_descriptor.empty()) {
        return unexpected(Error::render("framegraph pass " + debug_quote(desc.label) +
                                              " omitted its pipeline descriptor"));
    }
    // Having no reason at all is fine; a reason that is present must contain more than white
    // space.
    if (desc.cache_disabled_reason && foundation::util::trim_white_space(*desc.cache_disabled_reason).empty()) {
        return unexpected(Error::render("framegraph pass " + debug_quote(desc.label) +
                                              " has an empty cache-disabled reason"));
    }
    // The compiled plan keys its pass maps by label, where emplace would silently drop a second
    // pass of the same name.
    for (const auto& [_, pass] : passes_) {
        if (pass.desc.label == desc.label) {
            return unexpected(Error::render("duplicate framegraph pass label " + debug_quote(desc.label)));
        }
    }
    // Runs after all checks, so a refused pass leaves no trace in the use spans. Spans follow
    // declaration order: the first use is set once, the last use moves with each new pass.
    // Undeclared handles are skipped.
    auto note_use = [&](ResourceHandle h) {
        auto it = resources_.find(h);
        if (it == resources_.end()) return;
        if (!it->second.first_use) it->second.first_use = handle;
        it->second.last_use = handle;
    };
    for (auto h : desc.reads) note_use(h);
    for (auto h : desc.writes) note_use(h);
    PassInfo info;
    info.desc = std::move(desc);
    info.handle = handle;
    passes_.emplace(handle, std::move(info));
    return handle;
}

// Passes are linked by the data flow of each resource, taking declaration
// order as program order: a read follows the latest earlier write, a write
// follows the earlier write and every read of that earlier write's data.
// A read with no earlier write consumes whatever any pass writes, so it
// follows every writer of the resource (a pass that reads and writes such a
// resource therefore forms a cycle with its fellow writers).
void RendererGraphBuilder::build_dependencies() {
    for (auto& [_, pass] : passes_) {
        pass.dependencies.clear();
        pass.dependents.clear();
    }
    auto link = [&](PassHandle before, PassHandle after) {
        // A pass that reads and writes one resource would otherwise wait for itself and never
        // become ready.
        if (before == after) return;
        add_unique(passes_.at(after).dependencies, before);
        add_unique(passes_.at(before).dependents, after);
    };

    std::set<ResourceHandle> handles;
    for (const auto& [_, pass] : passes_) {
        handles.insert(pass.desc.reads.begin(), pass.desc.reads.end());
        handles.insert(pass.desc.writes.begin(), pass.desc.writes.end());
    }
    // If passes 1 to 4 write, read, write and read one resource, the links are 1 to 2, 1 to 3, 2
    // to 3 and 3 to 4.
    for (ResourceHandle h : handles) {
        std::vector<PassHandle> writers;
        for (const auto& [handle, pass] : passes_) {
            if (lists(pass.desc.writes, h)) writers.push_back(handle);
        }
        std::optional<PassHandle> last_writer;
        std::vector<PassHandle> readers_of_last_write;
        for (const auto& [handle, pass] : passes_) {
            // Reads are handled before writes, so a pass doing both is linked to the previous
            // writer before it becomes the last writer itself.
            if (lists(pass.desc.reads, h)) {
                if (last_writer) {
                    link(*last_writer, handle);
                    readers_of_last_write.push_back(handle);
                } else {
                    // Declaration order gives way here: if pass 1 reads and pass 2 is the sole
                    // writer, pass 2 runs first.
                    for (PassHandle w : writers) link(w, handle);
                }
            }
            if (lists(pass.desc.writes, h)) {
                if (last_writer) link(*last_writer, handle);
                for (PassHandle r : readers_of_last_write) link(r, handle);
                last_writer = handle;
                // The next writer need not be linked to these readers directly; it follows this
                // pass, which already follows them.
                readers_of_last_write.clear();
            }
        }
    }
    for (auto& [_, pass] : passes_) {
        std::sort(pass.dependencies.begin(), pass.dependencies.end());
        std::sort(pass.dependents.begin(), pass.dependents.end());
    }
}

void RendererGraphBuilder::analyse_aliasing(FrameGraphMetrics& metrics) {
    for (auto a = resources_.begin(); a != resources_.end(); ++a) {
        for (auto b = std::next(a); b != resources_.end(); ++b) {
            const ResourceInfo& x = a->second;
            ResourceInfo& y = b->second;
            // A resource that no accepted pass uses has no span and is left out.
            const bool candidates = x.desc.aliasable && y.desc.aliasable && x.desc.transient && y.desc.transient &&
                                    x.desc.resource_class == y.desc.resource_class && x.first_use && x.last_use &&
                                    y.first_use && y.last_use;
            if (!candidates) continue;
            // The spans may not share a pass. Last use in pass 2 and first use in pass 3 are
            // disjoint; last and first use both in pass 2 are not.
            const bool disjoint = *x.last_use < *y.first_use || *y.last_use < *x.first_use;
            if (!disjoint) continue;
            y.alias_of = a->first;
            metrics.aliased_resource_count += 1;
            metrics.aliased_bytes_saved += estimated_bytes(y.desc);
            // Stops at the first match, so one earlier resource takes at most one partner in this
            // walk.
            break;
        }
    }
}

Result<std::vector<PassHandle>> RendererGraphBuilder::topological_order() const {
    std::map<PassHandle, std::size_t> in_degree;
    // Ready passes run alphabetically by label; labels are unique.
    auto key = [&](PassHandle h) { return std::tuple(std::string_view(passes_.at(h).desc.label), h); };
    auto before = [&](PassHandle x, PassHandle y) { return key(x) < key(y); };
    std::set<PassHandle, decltype(before)> ready(before);
    for (const auto& [handle, pass] : passes_) {
        in_degree[handle] = pass.dependencies.size();
        if (pass.dependencies.empty()) ready.insert(handle);
    }
    std::vector<PassHandle> order;
    while (!ready.empty()) {
        const PassHandle next = *ready.begin();
        ready.erase(ready.begin());
        order.push_back(next);
        for (PassHandle d : passes_.at(next).dependents) {
            // A pass becomes ready when the last of its dependencies has been placed. It may then
            // run ahead of passes that were ready earlier, since the set is ordered by label.
            if (--in_degree[d] == 0) ready.insert(d);
        }
    }
    // Passes on a cycle, and those that depend on one, never reach a count of zero, so they are
    // absent from the order.
    if (order.size() < passes_.size()) return unexpected(Error::render("Circular dependency in framegraph"));
    return order;
}

std::vector<ResourceBarrier> RendererGraphBuilder::derive_barriers(const std::vector<PassHandle>& order) const {
    std::vector<ResourceBarrier> barriers;
    std::map<ResourceHandle, std::pair<StateKind, std::uint32_t>> states;
    for (PassHandle p : order) {
        const PassDesc& desc = passes_.at(p).desc;
        std::vector<ResourceHandle> entries = desc.reads;
        entries.insert(entries.end(), desc.writes.begin(), desc.writes.end());
        std::vector<std::pair<ResourceHandle, std::pair<StateKind, std::uint32_t>>> required;
        for (ResourceHandle h : entries) {
            auto it = resources_.find(h);
            if (it == resources_.end()) continue;
            const ResourceClass c = it->second.desc.resource_class;
            const StateKind kind = is_buffer_class(c) ? StateKind::Buffer : StateKind::Texture;
            // The usage depends on whether the pass writes the handle at all. One that is both
            // read and written therefore gets the written usage for both entries, and the two
            // cannot disagree.
            required.push_back({h, {kind, required_usage(c, lists(desc.writes, h))}});
        }
        // Every entry is compared with the state before this pass.
        for (const auto& [h, state] : required) {
            auto it = states.find(h);
            // The first use of a resource has no earlier state and needs no barrier. A colour
            // target written by one pass and read by the next gets a barrier at the second, from
            // attachment to texture binding.
            if (it != states.end() && it->second.first == state.first && it->second.second != state.second) {
                barriers.push_back({h, p, state.first, it->second.second, state.second});
            }
        }
        for (const auto& [h, state] : required) states[h] = state;
    }
    return barriers;
}

Result<RendererGraphPlan> RendererGraphBuilder::compile() && {
    build_dependencies();
    FrameGraphMetrics metrics;
    metrics.pass_count = passes_.size();
    metrics.resource_count = resources_.size();
    analyse_aliasing(metrics);
    for (const auto& [_, r] : resources_) metrics.transient_resource_count += r.transient ? 1 : 0;

    auto order = topological_order();
    // A cycle returns before the report is stored, so the slot keeps the previous successful
    // compile.
    if (!order.ok()) return unexpected(std::move(order).error());

    RendererGraphPlan plan;
    plan.barriers = derive_barriers(*order);
    metrics.barrier_count = plan.barriers.size();
    std::vector<std::string> cache_disabled;
    for (PassHandle h : *order) {
        const PassInfo& pass = passes_.at(h);
        plan.pass_order.push_back(pass.desc.label);
        plan.pass_descs.emplace(pass.desc.label, pass.desc);
        plan.pass_handles.emplace(pass.desc.label, h);
        if (pass.desc.cache_disabled_reason) cache_disabled.push_back(pass.desc.label);
    }
    // This list is alphabetical, while the plan's pass order is the execution order.
    std::sort(cache_disabled.begin(), cache_disabled.end());
    // Copied after the aliasing step, so the plan's resources carry their alias marks and use
    // spans.
    plan.resources = resources_;
    plan.metrics = metrics;
    {
        std::lock_guard lock(report_mutex);
        report_slot = RendererGraphReport{plan.pass_order, std::move(cache_disabled), metrics, metrics.barrier_count};
    }
    return plan;
}

RendererGraphReport last_graph_report() {
    // The return value is copied while the lock is held, so a compile on another thread cannot
    // change it halfway. Before the first successful compile it is a default report.
    std::lock_guard lock(report_mutex);
    return report_slot;
}

}  // namespace qv::gpu::render_graph

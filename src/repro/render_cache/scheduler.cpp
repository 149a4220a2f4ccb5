#include "repro/render_cache/scheduler.hpp"

#include <chrono>
#include <cmath>
#include <future>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "foundation/util/debug_text.hpp"

namespace qv::repro::render_cache {

namespace {

using foundation::util::debug_quote;

// A pass's key and whether it may be restored, or why its key cannot be
// derived.
struct PlannedPass {
    DerivedPassKey derived;
    bool uncached = false;
};

// The keys a pass's outputs get do not depend on whether it ran or was
// restored, so every pass's key is known before the first one runs.
class PlanKeyWalk {
public:
    PlanKeyWalk(const gpu::render_graph::RendererGraphPlan& plan, const ResourceKeys& initial, bool has_store,
                  const Bytes& capability, const Bytes& engine)
        : plan_(plan), keys_(initial), has_store_(has_store), capability_(capability), engine_(engine) {}

    // The next pass of the plan's order; its outputs take its key.
    Result<PlannedPass> next(const std::string& name) {
        const gpu::render_graph::PassDesc& pass = plan_.pass_descs.at(name);
        std::vector<InputKey> inputs;
        bool reads_uncached = false;
        for (const auto handle : pass.reads) {
            auto resource = plan_.resources.find(handle);
            if (resource == plan_.resources.end()) {
                return unexpected(
                    Error::invalid_argument("framegraph pass " + debug_quote(name) + " reads an unknown resource"));
            }
            auto key = keys_.find(handle);
            if (key == keys_.end()) {
                return unexpected(Error::invalid_argument("framegraph pass " + debug_quote(name) + " reads resource " +
                                                          debug_quote(resource->second.desc.label) +
                                                          " before it has a key"));
            }
            inputs.push_back({resource->second.desc.label, key->second});
            reads_uncached = reads_uncached || uncached_outputs_.count(handle) > 0;
        }
        PlannedPass out;
        out.derived = pass_key(name, pass.pipeline_descriptor, pass.parameter_bytes, inputs, capability_, engine_);
        out.uncached = !has_store_ || pass.cache_disabled_reason.has_value() || reads_uncached;
        for (const auto handle : pass.writes) {
            keys_[handle] = out.derived.key;
            if (out.uncached) {
                uncached_outputs_.insert(handle);
            } else {
                uncached_outputs_.erase(handle);
            }
        }
        return out;
    }

    ResourceKeys take_keys() && { return std::move(keys_); }

private:
    const gpu::render_graph::RendererGraphPlan& plan_;
    ResourceKeys keys_;
    // Outputs of a pass that is not cached, and of everything computed from
    // them: their keys describe the declared inputs only, not what the pass
    // actually produced, so nothing downstream of them may be restored.
    std::set<gpu::render_graph::ResourceHandle> uncached_outputs_;
    bool has_store_;
    const Bytes& capability_;
    const Bytes& engine_;
};

using EntryRead = Result<std::optional<StoreEntry>>;

}  // namespace

Result<ResourceKeys> GraphScheduler::execute_graph_with(const gpu::render_graph::RendererGraphPlan& plan,
                                                        const ResourceKeys& initial_keys,
                                                        const PassExecutor& executor) {
    // Reading an entry means checking its whole blob's hash, which for a
    // frame-sized pass takes longer than restoring it: the entries of the
    // passes that may be restored are read ahead on threads of their own
    // while the passes run in order. Each read holds its whole blob until
    // its pass's turn, so only a few are ahead at any time (the next is
    // started as one is taken). A key that comes back in a later pass is
    // read when that pass's turn comes, after the earlier pass may have
    // stored it.
    constexpr std::size_t kReadsAhead = 4;
    std::vector<std::pair<std::string, PassKey>> to_read;
    if (store) {
        PlanKeyWalk ahead(plan, initial_keys, true, capability_fingerprint_bytes, engine_fingerprint_bytes);
        std::set<PassKey> asked;
        for (const std::string& name : plan.pass_order) {
            auto lookup = ahead.next(name);
            if (!lookup) break;  // the run below stops there, with this error
            if (lookup->uncached || !asked.insert(lookup->derived.key).second) continue;
            to_read.emplace_back(name, lookup->derived.key);
        }
    }
    std::map<std::string, std::future<EntryRead>> prefetched;
    std::size_t next_read = 0;
    auto read_ahead = [&] {
        for (; next_read < to_read.size() && prefetched.size() < kReadsAhead; ++next_read) {
            const auto& [name, key] = to_read[next_read];
            prefetched.emplace(name, std::async(std::launch::async, [this, &name, &key] {
                                   EntryRead read = store->get(key);
                                   // Work ahead of its turn, which the run does itself
                                   // when it was not done: a failure here is not the read's.
                                   if (after_read_ahead && read && *read) {
                                       try {
                                           after_read_ahead(name, **read);
                                       } catch (...) {
                                       }
                                   }
                                   return read;
                               }));
        }
    };
    read_ahead();

    PlanKeyWalk derivation(plan, initial_keys, store.has_value(), capability_fingerprint_bytes,
                             engine_fingerprint_bytes);
    for (const std::string& name : plan.pass_order) {
        auto lookup = derivation.next(name);
        if (!lookup) return unexpected(std::move(lookup).error());
        const DerivedPassKey& derived = lookup->derived;
        const bool uncached = lookup->uncached;
        auto barriers = plan.barriers_before(name);

        if (uncached) {
            auto produced = executor(name, ExecutePass{std::move(barriers), false});
            if (!produced) return unexpected(std::move(produced).error());
            if (!*produced) {
                return unexpected(
                    Error::invalid_data("uncached graph pass " + debug_quote(name) + " did not execute"));
            }
            if (store) report_.misses.push_back(name);
        } else {
            auto ahead = prefetched.find(name);
            auto entry = [&]() -> EntryRead {
                if (ahead == prefetched.end()) return store->get(derived.key);
                EntryRead read = ahead->second.get();
                prefetched.erase(ahead);
                read_ahead();
                return read;
            }();
            if (!entry) return unexpected(std::move(entry).error());
            // Runs the pass and stores what it made under its key.
            auto run_and_store = [&](std::vector<const gpu::render_graph::ResourceBarrier*> pass_barriers)
                -> Result<void> {
                const auto start = std::chrono::steady_clock::now();
                auto produced = executor(name, ExecutePass{std::move(pass_barriers), true});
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
                return {};
            };
            if (!*entry) {
                QV_TRY(run_and_store(std::move(barriers)));
                continue;
            }
            StoreEntry& found = **entry;
            const std::uint64_t blob_bytes = found.blob.size();
            auto restored = executor(name, RestorePass{&found.blob, std::move(barriers)});
            if (!restored && restored.error().kind() == ErrorKind::InvalidData) {
                // A stored output this run cannot take is a miss, like a
                // damaged entry. Running the pass writes every one of its
                // outputs over whatever the failed restore wrote, before any
                // later pass reads them, so later passes may still be
                // restored.
                QV_TRY(store->set_aside_unusable(derived.key, restored.error().full_text()));
                QV_TRY(run_and_store(plan.barriers_before(name)));
                continue;
            }
            if (!restored) return unexpected(std::move(restored).error());
            if (*restored) {
                return unexpected(Error::invalid_data("graph pass " + debug_quote(name) +
                                                      " executed during a cache restoration"));
            }
            report_.hits.push_back(name);
            report_.bytes_read += blob_bytes;
            const double saved = found.metadata.measured_wall_ms;
            report_.wall_ms_saved += (std::isnan(saved) || saved < 0) ? 0.0 : saved;
        }
    }
    return std::move(derivation).take_keys();
}

}  // namespace qv::repro::render_cache

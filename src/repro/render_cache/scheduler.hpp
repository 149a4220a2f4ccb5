// Runs a compiled render graph pass by pass through the content store: each
// pass is keyed from its declaration and the keys of what it reads; a stored
// output is restored instead of running the pass, a fresh one is stored.
// Without a store every pass runs, and every key is still derived.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "foundation/core/error.hpp"
#include "repro/render_cache/key.hpp"
#include "repro/render_cache/store.hpp"
#include "gpu/render_graph/plan.hpp"

namespace qv::repro::render_cache {

struct CacheReport {
    std::vector<std::string> hits;
    std::vector<std::string> misses;
    std::uint64_t bytes_read = 0;
    std::uint64_t bytes_written = 0;
    double wall_ms_saved = 0.0;
};

// What the renderer's executor is asked to do for one pass.
struct ExecutePass {
    std::vector<const gpu::render_graph::ResourceBarrier*> barriers;
    bool keep_output = false;  // whether the returned bytes will be stored
};
struct RestorePass {
    // The stored output. The executor may take the bytes (move them out)
    // when it keeps them past the call; the report has counted them first.
    Bytes* blob = nullptr;
    std::vector<const gpu::render_graph::ResourceBarrier*> barriers;
};
using PassAction = std::variant<ExecutePass, RestorePass>;

// Execute returns the pass's output bytes; Restore rebuilds the outputs from
// the blob and returns nothing. A failure of the executor ends the run and
// is passed on unchanged, as are the store's, with one exception: a restore
// that fails with InvalidData says the stored bytes, whole as the store
// checked them, do not fit what the run declared for the pass (another
// writer's layout or size). That entry is set aside with one warning and the
// same pass is then asked to execute, its output stored anew, so the
// executor must leave a pass whose restore failed ready to run.
using PassExecutor = std::function<Result<std::optional<Bytes>>(const std::string& pass, const PassAction& action)>;

using ResourceKeys = std::map<gpu::render_graph::ResourceHandle, PassKey>;

class GraphScheduler {
public:
    Bytes capability_fingerprint_bytes;
    Bytes engine_fingerprint_bytes;
    std::optional<ContentStore> store;
    // Work that needs nothing but a stored entry, done on the thread that
    // read the entry ahead of its pass's turn, once it is checked: its
    // restore then finds it done. It runs beside the passes and the other
    // reads, and must leave the entry as it is. Entries read at their turn
    // get none; an entry is read ahead at most once per run.
    std::function<void(const std::string& pass, const StoreEntry& entry)> after_read_ahead;

    // Calls the executor once per pass, in plan order; the first failure
    // ends the run. Returns every resource's key after the run.
    Result<ResourceKeys> execute_graph_with(const gpu::render_graph::RendererGraphPlan& plan,
                                            const ResourceKeys& initial_keys, const PassExecutor& executor);
    CacheReport into_report() && { return std::move(report_); }
    const CacheReport& report() const noexcept { return report_; }

private:
    CacheReport report_;
};

}  // namespace qv::repro::render_cache

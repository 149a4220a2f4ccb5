#include "terrain/renderer/cache/height_key_memo.hpp"

#include <mutex>
#include <system_error>

#include "foundation/util/fork_safe_registry.hpp"

namespace qv::terrain::renderer {

namespace {

struct LastRecord {
    std::mutex mutex;
    std::shared_ptr<const terrain::cache::Bytes> record;
    repro::render_cache::PassKey key;
};

// Outlives the statics (a key may still be worked out while the process
// exits) and starts over in a forked child, whose copy of the lock may be
// held by a thread the child does not have.
LastRecord& last_record() { return foundation::util::fork_safe_registry<LastRecord>(); }

}  // namespace

std::shared_future<repro::render_cache::PassKey> height_leaf_key(std::shared_ptr<const terrain::cache::Bytes> record) {
    const auto work = [record = std::move(record)] {
        LastRecord& last = last_record();
        std::shared_ptr<const terrain::cache::Bytes> kept;
        repro::render_cache::PassKey kept_key;
        {
            std::lock_guard lock(last.mutex);
            kept = last.record;
            kept_key = last.key;
        }
        // Equal bytes, compared in full: the same key.
        if (kept && *kept == *record) return kept_key;
        const repro::render_cache::PassKey key = repro::render_cache::leaf_key(*record);
        if (record->size() <= kRememberedHeightRecordBytes) {
            std::lock_guard lock(last.mutex);
            last.record = record;
            last.key = key;
        }
        return key;
    };
    try {
        return std::async(std::launch::async, work).share();
    } catch (const std::system_error&) {
        // No thread to spare: the key is worked out when the frame asks.
        return std::async(std::launch::deferred, work).share();
    }
}

}  // namespace qv::terrain::renderer

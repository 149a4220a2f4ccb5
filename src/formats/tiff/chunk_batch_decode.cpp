/*
 * Alternates two phases until all chunks are done: the calling thread fetches stored chunks one by
 * one into a batch, then the batch is decoded, on that thread alone or spread over several, and
 * each result goes to the callback. Failures are gathered per batch, and the first in request
 * order ends the run. A process-wide budget bounds both the batch and the number of threads.
 */
#include "formats/tiff/chunk_batch_decode.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/core/interruption.hpp"
#include "foundation/util/first_failure.hpp"
#include "foundation/util/parallel_chunks.hpp"
#include "foundation/util/progress_log.hpp"

namespace qv::formats::tiff {

namespace {

// Chunks handed to a thread at a time: small hand-outs, so that a thread
// held up by the rest of the machine leaves its share to the others.
constexpr std::size_t kHandOutsPerThread = 4;

struct BudgetOverride {
    std::mutex mutex;
    std::optional<ChunkBatchBudget> budget;
};

BudgetOverride& budget_override() {
    static BudgetOverride instance;
    return instance;
}

// Returns a copy, so the lock is not held while decoding and a budget set during a run takes
// effect from the next call.
ChunkBatchBudget batch_budget() {
    BudgetOverride& o = budget_override();
    const std::lock_guard lock(o.mutex);
    return o.budget.value_or(ChunkBatchBudget{});
}

}  // namespace

void set_chunk_batch_budget_for_test(std::optional<ChunkBatchBudget> budget) {
    BudgetOverride& o = budget_override();
    const std::lock_guard lock(o.mutex);
    o.budget = budget;
}

TiffResult<void> decode_chunks(TiffDecoder& decoder, std::uint64_t count,
                               const std::function<std::uint64_t(std::uint64_t)>& index_of, unsigned threads,
                               const std::function<void(std::uint64_t index, const DecodedChunk&)>& use) {
    const ChunkBatchBudget budget = batch_budget();
    std::vector<StoredChunk> batch;
    foundation::util::ProgressLog progress("quarvex::formats::tiff");
    for (std::uint64_t next = 0; next < count;) {
        batch.clear();
        std::uint64_t stored_bytes = 0;
        std::optional<TiffError> fetch_failure;
        // An empty batch takes a chunk whatever the budget, so every round moves forward. The byte
        // total is tested before a fetch, so the last chunk may overshoot: with 15 MiB held of 16,
        // a 3 MiB chunk is still added.
        while (next < count &&
               (batch.empty() || (batch.size() < budget.chunks && stored_bytes < budget.stored_bytes))) {
            // Between chunks read (a remote source may take long over each)
            // and between batches decoded: a stop drops what was decoded.
            if (interrupt_requested())
                return fail(TiffError::source(interrupted_error("the TIFF read after " + std::to_string(next) + " of " +
                                                                std::to_string(count) + " chunks")
                                                  .message()));
            auto stored = decoder.fetch_chunk(index_of(next));
            if (!stored) {
                // Leaving the loop instead of returning lets the chunks already in the batch be
                // decoded first.
                fetch_failure = std::move(stored).error();
                break;
            }
            ++next;
            stored_bytes += stored->bytes.size();
            batch.push_back(std::move(stored).value());
        }

        // The chunks fetched before a failed fetch come first in chunk
        // order: one of them failing to decode is the error to report.
        const std::size_t size = batch.size();
        // Starts at 1 because it is a divisor below, and the batch is empty when its first fetch
        // failed.
        std::uint64_t largest = 1;
        for (const StoredChunk& stored : batch) largest = std::max(largest, stored.decoded_bytes);
        foundation::util::FirstFailure<TiffError> failure;
        const auto decode_range = [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end && failure.comes_first(i); ++i) {
                auto chunk = decoder.decode_chunk(batch[i]);
                if (chunk) {
                    use(batch[i].index, *chunk);
                } else {
                    // Recorded under the position in the batch, not the chunk's image index, since
                    // index_of may hand out indices in any order.
                    failure.record(i, std::move(chunk).error());
                }
            }
        };
        // With 512 MiB allowed and a largest chunk of 100 MiB, five chunks may be in flight, so
        // eight requested threads become five. A 600 MiB chunk gives 0, raised to 1.
        const std::uint64_t fit = std::max<std::uint64_t>(1, budget.decoded_in_flight_bytes / largest);
        const std::uint64_t wanted = std::min<std::uint64_t>(size, fit);
        // A thread count of 0 is taken as 1, and an empty batch also gives 1, whose
        // decode_range(0, 0) does nothing.
        const auto used = static_cast<unsigned>(std::clamp<std::uint64_t>(wanted, 1, std::max(threads, 1u)));
        if (used <= 1) {
            decode_range(0, size);
        } else {
            // 100 chunks on 4 threads go out 6 at a time (100 / 16); 10 chunks would give 0, hence
            // the minimum of 1.
            const std::size_t hand_out = std::max<std::size_t>(1, size / (std::size_t{used} * kHandOutsPerThread));
            foundation::util::parallel_chunks(size, hand_out, used, decode_range);
        }
        if (auto error = failure.take()) return fail(std::move(*error));
        if (fetch_failure) return fail(std::move(*fetch_failure));
        progress.report([&] { return "TIFF read: " + std::to_string(next) + " of " + std::to_string(count) + " chunks"; });
    }
    return {};
}

}  // namespace qv::formats::tiff

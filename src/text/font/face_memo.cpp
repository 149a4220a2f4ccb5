#include "text/font/face_memo.hpp"

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>

#include "text/font/font_collection.hpp"

namespace qv::text::font {

namespace {

// Enough for the threads that shape at once; more are parsed and dropped.
constexpr std::size_t kMaxIdleFaces = 8;

}  // namespace

namespace {

// No advance is this: they are 32-bit values (known_advance reads it too).
constexpr std::int64_t kUnknownAdvance = std::numeric_limits<std::int64_t>::min();

}  // namespace

FaceMemo::FaceMemo() = default;
FaceMemo::~FaceMemo() {
    delete advance_cache_.load();
    delete spare_face_.load();
}

std::unique_ptr<ParsedFace> FaceMemo::take_idle_face() {
    if (ParsedFace* spare = spare_face_.exchange(nullptr, std::memory_order_acquire))
        return std::unique_ptr<ParsedFace>(spare);
    const std::lock_guard lock(mutex_);
    if (idle_faces_.empty()) return nullptr;
    auto face = std::move(idle_faces_.back());
    idle_faces_.pop_back();
    return face;
}

void FaceMemo::return_idle_face(std::unique_ptr<ParsedFace> face) {
    ParsedFace* empty = nullptr;
    if (spare_face_.compare_exchange_strong(empty, face.get(), std::memory_order_release, std::memory_order_relaxed)) {
        (void)face.release();
        return;
    }
    const std::lock_guard lock(mutex_);
    if (idle_faces_.size() < kMaxIdleFaces) idle_faces_.push_back(std::move(face));
}

TableBytes FaceMemo::table(std::uint32_t tag, const std::function<std::optional<std::vector<std::uint8_t>>()>& read) {
    {
        const std::lock_guard lock(mutex_);
        if (const auto found = tables_.find(tag); found != tables_.end()) return found->second;
    }
    // Read without the lock: two threads may both read, and the first kept
    // wins; the bytes are the same.
    auto bytes = read();
    TableBytes shared = bytes ? std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)) : nullptr;
    const std::lock_guard lock(mutex_);
    return tables_.try_emplace(tag, std::move(shared)).first->second;
}

std::optional<std::int32_t> FaceMemo::advance(std::uint16_t glyph, std::uint32_t glyph_count,
                                             const std::function<std::optional<std::int32_t>()>& read) {
    if (glyph >= glyph_count) return read();
    AdvanceCache* cache = advance_cache_.load(std::memory_order_acquire);
    if (!cache) {
        auto made = std::make_unique<AdvanceCache>();
        made->glyph_count = glyph_count;
        made->values = std::make_unique<std::atomic<std::int64_t>[]>(glyph_count);
        for (std::uint32_t i = 0; i < glyph_count; ++i) made->values[i].store(kUnknownAdvance, std::memory_order_relaxed);
        AdvanceCache* expected = nullptr;
        if (advance_cache_.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) cache = made.release();
        else cache = expected;  // another thread's came first
    }
    if (cache->glyph_count == glyph_count) {
        const std::int64_t known = cache->values[glyph].load(std::memory_order_relaxed);
        if (known != kUnknownAdvance) return static_cast<std::int32_t>(known);
        const auto value = read();
        if (value) cache->values[glyph].store(*value, std::memory_order_relaxed);
        return value;
    }
    {
        const std::lock_guard lock(mutex_);
        if (advances_.size() == glyph_count && advances_[glyph]) return advances_[glyph];
    }
    const auto value = read();
    if (!value) return value;
    const std::lock_guard lock(mutex_);
    if (advances_.size() != glyph_count) advances_.assign(glyph_count, std::nullopt);
    advances_[glyph] = value;
    return value;
}

bool FaceMemo::other_lookup_validated(std::uint32_t table_tag, std::uint16_t lookup) const {
    const std::lock_guard lock(mutex_);
    return validated_.contains({table_tag, lookup});
}

void FaceMemo::set_lookup_validated(std::uint32_t table_tag, std::uint16_t lookup) {
    const std::uint64_t bit = std::uint64_t{1} << (lookup % 64);
    if (table_tag == kGsubTag) {
        validated_gsub_[lookup / 64].fetch_or(bit, std::memory_order_release);
        return;
    }
    if (table_tag == kGposTag) {
        validated_gpos_[lookup / 64].fetch_or(bit, std::memory_order_release);
        return;
    }
    const std::lock_guard lock(mutex_);
    validated_.insert({table_tag, lookup});
}

std::shared_ptr<void> FaceMemo::shaping_data(const std::function<std::shared_ptr<void>()>& make) {
    {
        const std::lock_guard lock(mutex_);
        if (shaping_data_) return shaping_data_;
    }
    // Made without the lock, as tables are: the first kept wins.
    auto made = make();
    const std::lock_guard lock(mutex_);
    if (!shaping_data_) shaping_data_ = std::move(made);
    return shaping_data_;
}

}  // namespace qv::text::font

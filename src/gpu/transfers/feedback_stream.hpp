// The shader feedback stream: the words shaders write to say which pages
// they sampled, and their decoding into distinct page entries.
//
// Stream (unsigned 32-bit little-endian words): word 0 the count of list
// slots filled, word 1 the overflow (samples dropped because the set was
// full), then 65536 payload words. List encoding: slot i holds id + 1, or 0
// when empty. Bitmask encoding: bit b of payload word i set means id 32i + b
// was sampled (the count is not used).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace qv::gpu::transfers {

inline constexpr std::uint32_t kFeedbackSlotCapacity = 65536;
// Header and payload: 262144 + 8 bytes.
inline constexpr std::uint64_t kFeedbackStreamBytes = 8 + 4 * std::uint64_t{kFeedbackSlotCapacity};

// The divisors that turn an id into an entry; 0 counts as 1.
struct FeedbackLayout {
    std::uint32_t tiles_x = 1;
    std::uint32_t tiles_y = 1;
    std::uint32_t mip_levels = 1;
    std::uint32_t material_count = 1;
};

// A sampled page: tile x and y at mip level `mip`, and a key whose value
// minus one splits into a family (quotient by the material count) and a
// material (the remainder).
struct FeedbackEntry {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t mip = 0;
    std::uint32_t key = 0;
    bool operator==(const FeedbackEntry&) const = default;
};

// x = id mod W, then y, mip and the rest r by successive division; the entry
// (x, y, mip, r + 1) is kept when r < 3 * M (or 3 * M passes 32 bits).
std::optional<FeedbackEntry> decode_feedback_id(const FeedbackLayout& layout, std::uint32_t id) noexcept;

struct DecodedFeedback {
    std::vector<FeedbackEntry> entries;  // each once, in no defined order
    std::uint32_t overflow = 0;          // the stream's overflow word
};

// Decodes a stream; only whole words are read. A stream shorter than the
// header reads count and overflow as 0. An overflow and trailing bytes are
// logged as warnings (target "quarvex::core::feedback_buffer"); decoding goes
// on. List slots at or past min(slot_capacity, count) are ignored.
DecodedFeedback decode_feedback_stream(std::span<const std::uint8_t> bytes, const FeedbackLayout& layout, bool bitmask,
                                       std::uint32_t slot_capacity = kFeedbackSlotCapacity);

}  // namespace qv::gpu::transfers

template <>
struct std::hash<qv::gpu::transfers::FeedbackEntry> {
    std::size_t operator()(const qv::gpu::transfers::FeedbackEntry& e) const noexcept;
};

#include "terrain/renderer/state/lod_draw_resources.hpp"

#include <string>
#include <utility>

namespace qv::terrain::renderer {

std::optional<LodReadbackTicket> LodSelectionReadbacks::reserve(std::uint64_t tag) {
    std::lock_guard lock(mutex_);
    for (std::uint32_t slot = 0; slot < kSlotCount; ++slot) {
        Slot& s = slots_[slot];
        if (s.state != LodReadbackState::Free) continue;
        const LodReadbackTicket ticket{next_sequence_, slot, tag};
        // 0 never names a selection, so a wrapped counter skips it.
        next_sequence_ = next_sequence_ + 1 == 0 ? 1 : next_sequence_ + 1;
        s.ticket = ticket;
        s.state = LodReadbackState::Encoded;
        s.mapping.reset();
        return ticket;
    }
    return std::nullopt;
}

bool LodSelectionReadbacks::mark_submitted(const gpu::Device& device, const LodReadbackTicket& ticket) {
    std::lock_guard lock(mutex_);
    if (ticket.slot >= kSlotCount) return false;
    Slot& s = slots_[ticket.slot];
    if (s.state != LodReadbackState::Encoded || s.ticket != ticket) return false;
    s.state = LodReadbackState::Submitted;
    s.refused.reset();
    const gpu::Buffer& buffer = buffers_[ticket.slot].buffer();
    auto mapping = gpu::BufferMapping::request(device, buffer, gpu::MapMode::Read, 0,
                                               buffers_[ticket.slot].size());
    if (mapping) {
        s.mapping = std::move(*mapping);
    } else {
        // Refused on the spot: the answer is already known, and the drain
        // reports it like a mapping that failed later.
        s.mapping.reset();
        s.refused = mapping.error().message();
    }
    return true;
}

void LodSelectionReadbacks::cancel(const LodReadbackTicket& ticket) {
    std::lock_guard lock(mutex_);
    if (ticket.slot >= kSlotCount) return;
    Slot& s = slots_[ticket.slot];
    if (s.mapping || s.state != LodReadbackState::Encoded || s.ticket != ticket) return;
    s.state = LodReadbackState::Free;
    s.ticket.reset();
}

std::optional<CompletedLodReadback> LodSelectionReadbacks::take_completed() {
    std::lock_guard lock(mutex_);
    std::optional<std::uint32_t> oldest;
    for (std::uint32_t slot = 0; slot < kSlotCount; ++slot) {
        const Slot& s = slots_[slot];
        if (s.state != LodReadbackState::Submitted) continue;
        if (!oldest || s.ticket->sequence < slots_[*oldest].ticket->sequence) oldest = slot;
    }
    if (!oldest) return std::nullopt;
    Slot& s = slots_[*oldest];
    const std::uint64_t tag = s.ticket->tag;
    auto finish = [&](Result<std::vector<std::uint8_t>> bytes) {
        s.mapping.reset();  // unmaps the buffer
        s.refused.reset();
        s.state = LodReadbackState::Free;
        s.ticket.reset();
        return CompletedLodReadback{tag, std::move(bytes)};
    };
    if (s.refused) return finish(unexpected(Error::readback("LOD selection map failed: " + *s.refused)));
    if (!s.mapping) return std::nullopt;
    const std::optional<gpu::MapOutcome> outcome = s.mapping->outcome();
    if (!outcome) return std::nullopt;
    switch (outcome->status) {
        case gpu::MapStatus::Success: {
            const auto mapped = s.mapping->bytes();
            return finish(std::vector<std::uint8_t>(mapped.begin(), mapped.end()));
        }
        case gpu::MapStatus::CallbackCancelled:
            // The request went away without an answer of its own.
            return finish(unexpected(Error::readback("LOD selection callback dropped")));
        default:
            return finish(unexpected(Error::readback("LOD selection map failed: " + outcome->message)));
    }
}

LodReadbackState LodSelectionReadbacks::state(std::uint32_t slot) const {
    std::lock_guard lock(mutex_);
    return slots_.at(slot).state;
}

std::optional<LodReadbackTicket> LodSelectionReadbacks::ticket(std::uint32_t slot) const {
    std::lock_guard lock(mutex_);
    return slots_.at(slot).ticket;
}

}  // namespace qv::terrain::renderer

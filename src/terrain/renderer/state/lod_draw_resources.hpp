// The GPU side of one clipmap's level-of-detail selection: the buffers the
// selection reads and writes, its bind group, and the two readback slots
// through which a selection's result travels back to the host. A selection
// takes a slot when it is encoded, the slot waits for its mapping once the
// command buffer was submitted, and is free again once the mapped result
// was taken or the encoded selection was abandoned.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/mapping.hpp"
#include "gpu/resources/tracked.hpp"
#include "terrain/renderer/base/lod_selection_buffers.hpp"

namespace qv::terrain::renderer {

// Identifies one selection's readback: the encode's sequence number (never
// 0), the slot it holds, and the caller's tag.
struct LodReadbackTicket {
    std::uint64_t sequence = 0;
    std::uint32_t slot = 0;
    std::uint64_t tag = 0;
    bool operator==(const LodReadbackTicket&) const = default;
};

enum class LodReadbackState : std::uint8_t {
    Free,
    Encoded,    // the copy into the slot's buffer is recorded, not yet submitted
    Submitted,  // submitted; the mapping was requested
};

// A readback that finished mapping: its tag and the mapped bytes, or why
// they could not be read (a Readback error).
struct CompletedLodReadback {
    std::uint64_t tag = 0;
    Result<std::vector<std::uint8_t>> bytes;
};

class LodSelectionReadbacks {
public:
    static constexpr std::uint32_t kSlotCount = 2;

    explicit LodSelectionReadbacks(std::array<gpu::resources::TrackedBuffer, kSlotCount> buffers)
        : buffers_(std::move(buffers)) {}
    LodSelectionReadbacks(const LodSelectionReadbacks&) = delete;
    LodSelectionReadbacks& operator=(const LodSelectionReadbacks&) = delete;

    // Takes slot 0 if free, else slot 1 if free, as Encoded under a fresh
    // ticket; none when both are busy (the selection then runs without a
    // readback).
    std::optional<LodReadbackTicket> reserve(std::uint64_t tag);

    // After the command buffer holding the ticket's copy was submitted:
    // requests the mapping of the slot's buffer and marks it Submitted.
    // False (nothing changes) unless the slot holds exactly this ticket in
    // state Encoded.
    bool mark_submitted(const gpu::Device& device, const LodReadbackTicket& ticket);

    // Frees the slot of an encoded selection that will not be submitted;
    // a submitted selection, another ticket's slot or a slot index past the
    // last is left as it is.
    void cancel(const LodReadbackTicket& ticket);

    // The submitted readback with the smallest sequence, once its mapping
    // has answered: its bytes (copied out, the buffer unmapped) and the
    // slot freed. None when nothing submitted has answered yet.
    std::optional<CompletedLodReadback> take_completed();

    const gpu::Buffer& buffer(std::uint32_t slot) const { return buffers_.at(slot).buffer(); }
    LodReadbackState state(std::uint32_t slot) const;
    std::optional<LodReadbackTicket> ticket(std::uint32_t slot) const;

private:
    struct Slot {
        std::optional<LodReadbackTicket> ticket;
        LodReadbackState state = LodReadbackState::Free;
        std::optional<gpu::BufferMapping> mapping;
        // The device's text when it refused the mapping request on the spot.
        std::optional<std::string> refused;
    };

    mutable std::mutex mutex_;
    std::array<gpu::resources::TrackedBuffer, kSlotCount> buffers_;
    std::array<Slot, kSlotCount> slots_{};
    std::uint64_t next_sequence_ = 1;
};

// Everything one tile set's selection owns. Not movable (the readback
// slots hold a lock): held through a pointer.
struct GpuLodDrawResources {
    gpu::resources::TrackedBuffer params;          // "lod_params_buffer"
    gpu::resources::TrackedBuffer input_tiles;     // "lod_input_tiles"
    gpu::resources::TrackedBuffer templates;       // "lod_draw_templates"
    gpu::resources::TrackedBuffer output_tiles;    // "lod_output_tiles"
    gpu::resources::TrackedBuffer indirect_args;   // "terrain.clipmap.indirect_args"
    gpu::resources::TrackedBuffer draw_instances;  // "terrain.clipmap.draw_instances"
    gpu::resources::TrackedBuffer output_header;   // "lod_output_header"
    gpu::BindGroup bind_group;                // "lod_select_bind_group"
    std::uint32_t tile_count = 0;
    std::uint32_t variant_count = 1;
    LodSelectionReadbacks readbacks;

    LodSelectionBuffers buffers() const noexcept {
        return {&output_header.buffer(), &output_tiles.buffer(), &indirect_args.buffer(), &draw_instances.buffer(),
                tile_count};
    }
};

}  // namespace qv::terrain::renderer

// Mapping buffers into host memory. A mapping is a request whose answer
// arrives later, from whatever thread wgpu-native answers on; the object
// here owns that request and leaves the buffer unmapped when it goes,
// whether the answer came, failed or never arrived.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::gpu {

enum class MapMode : std::uint8_t { Read, Write };

// How a mapping request was answered.
enum class MapStatus : std::uint8_t { Success, CallbackCancelled, Error, Aborted, Unknown };

// "Success", "CallbackCancelled", "Error", "Aborted", "Unknown".
std::string_view map_status_name(MapStatus status) noexcept;

struct MapOutcome {
    MapStatus status = MapStatus::Unknown;
    std::string message;  // wgpu-native's text, empty on success
    // What the answer's handling threw (running out of memory copying the
    // message, which is then empty); null when nothing did. The status
    // holds either way.
    std::exception_ptr failure;
};

class BufferMapping {
public:
    // Asks for [offset, offset + size) of the buffer. A request the device
    // refuses at once (a buffer without the map usage, a range outside it)
    // is a Readback error "mapping a buffer for reading|writing failed: ...".
    static Result<BufferMapping> request(const Device& device, const Buffer& buffer, MapMode mode,
                                         std::uint64_t offset, std::uint64_t size);

    BufferMapping(BufferMapping&& other) noexcept;
    BufferMapping& operator=(BufferMapping&& other) noexcept;
    BufferMapping(const BufferMapping&) = delete;
    BufferMapping& operator=(const BufferMapping&) = delete;
    // Unmaps a mapped buffer, and cancels a request still unanswered.
    ~BufferMapping();

    // The answer, if it has come; never waits.
    std::optional<MapOutcome> outcome() const;
    // Polls the device without blocking, yielding between polls, until the
    // answer comes or the time bound (none: no bound) passes.
    std::optional<MapOutcome> wait(const Device& device,
                                   std::optional<std::chrono::nanoseconds> timeout = std::nullopt) const;

    // The mapped range once the answer was Success; empty otherwise (or when
    // wgpu-native gives no range).
    std::span<const std::uint8_t> bytes() const;
    std::span<std::uint8_t> writable_bytes() const;

    // Ends the mapping now (what destruction would do).
    void release() noexcept;

private:
    struct State;
    explicit BufferMapping(std::shared_ptr<State> state) noexcept : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace qv::gpu

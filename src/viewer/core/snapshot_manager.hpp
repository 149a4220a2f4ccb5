// The viewer's snapshots: the pending request with its serial, the
// automatic one the environment asks for, the frame's picture at the
// snapshot size while a request is pending, and the outcome a waiting
// caller takes. Writing the PNG is the last step of every frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::viewer {

// What the frame that took a request made of it: nothing when the PNG was
// written, else the "Snapshot failed: ..." line it printed.
struct SnapshotOutcome {
    std::uint64_t serial = 0;
    std::optional<std::string> failure;
};

class SnapshotManager {
public:
    // Asks for a PNG of the next frame, replacing a request no frame took
    // yet. Every request gets the next serial (from 1), so a caller waiting
    // for its picture can tell its own outcome from a later request's.
    void request(std::string path) {
        pending_ = std::move(path);
        pending_serial_ = ++request_serial_;
    }
    std::uint64_t request_serial() const { return request_serial_; }
    // Taken once; a later outcome replaces one not taken.
    std::optional<SnapshotOutcome> take_outcome() { return std::exchange(outcome_, std::nullopt); }
    bool pending() const { return pending_.has_value(); }
    const std::optional<std::string>& pending_path() const { return pending_; }

    // The path of the automatic snapshot (none without one), exactly as read.
    void set_auto_path(std::optional<std::string> path) { auto_path_ = std::move(path); }
    // The automatic snapshot becomes the pending request (serial 0) once
    // per viewer, on the first call with no other request pending; true
    // when it did now.
    bool take_auto_request();
    // The pending request dropped with its failure line as the outcome.
    void fail(std::string line);

    // The frame's picture at the snapshot size, made by whichever pass
    // draws the snapshot first.
    std::optional<gpu::resources::TrackedTexture>& target() { return target_; }
    const std::optional<gpu::resources::TrackedTexture>& target() const { return target_; }

    // The frame's last step: the pending request's picture read back, put
    // in RGBA order with opaque alpha and written as a PNG. One attempt per
    // request; a failure is printed and the request dropped. A frame that
    // drew no picture leaves the request to a later one.
    void write(const gpu::Device& device, const gpu::Queue& queue);

private:
    std::optional<std::string> pending_;
    // The serial of the pending request (0 for the automatic snapshot).
    std::uint64_t pending_serial_ = 0;
    std::uint64_t request_serial_ = 0;
    std::optional<SnapshotOutcome> outcome_;
    std::optional<std::string> auto_path_;
    bool auto_consumed_ = false;
    std::optional<gpu::resources::TrackedTexture> target_;
};

}  // namespace qv::viewer

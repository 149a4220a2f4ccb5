// A compiled animation frame: one canonical, hashed JSON record (schema
// "quarvex.vidovez.compiled_frame/1") of everything that determines a frame
// -- frame index, seeds, sample count, camera and scene with their hashes,
// clipmap levels, virtual-texture residency and frozen labels. The record's
// canonical text is the frame's identity, and a stored text is accepted
// back only when building the payload again from the text's own inputs
// reproduces it byte for byte, which proves every hash and derived section
// in it at once.
//
// Usable from C++ without the JSON library: a renderer given a compiled
// frame as text calls CompiledFrame::from_canonical and reads state().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "terrain/frame_compiler/canonical_json.hpp"
#include "terrain/frame_compiler/frame_state.hpp"
#include "foundation/memory/ledger.hpp"

namespace qv::terrain::frame_compiler {

inline constexpr std::string_view kCompiledFrameSchema = "quarvex.vidovez.compiled_frame/1";

// The engine revision recorded in every payload ("1.44.0+unknown"): a text
// compiled by another revision does not re-validate.
std::string engine_revision();

// Books `bytes` of a frame's text against the host-visible memory budget
// for as long as the returned handle lives. Over the budget it fails under
// the policy enforce with "Memory budget exceeded: current {} bytes +
// requested {} bytes would exceed limit of {} bytes" and is logged and
// booked under the policy warn; beyond what the process can still obtain it
// fails under either policy with the registry's out-of-memory error.
Result<foundation::memory::ResourceHandle> tracked_payload_handle(std::uint64_t bytes);

class CompiledFrame {
public:
    // Checks the inputs (samples first, then the camera and scene objects),
    // derives seeds, labels, levels and residency, hashes camera, scene and
    // each section and assembles the payload object.
    static Result<Json> build_payload(std::uint64_t frame_index, std::uint64_t base_seed,
                                            std::uint32_t samples, const Json& camera, const Json& scene);

    // Compiles a frame from its inputs and books its text.
    static Result<CompiledFrame> compile(std::uint64_t frame_index, std::uint64_t base_seed,
                                               std::uint32_t samples, const Json& camera, const Json& scene);
    // The same from JSON texts of the camera and the scene; a text that does
    // not read fails as "camera_json parse failed" or "scene_json parse
    // failed", caused by the reader's error (so the full text reads
    // "camera_json parse failed: {reader's message}").
    static Result<CompiledFrame> compile_texts(std::uint64_t frame_index, std::uint64_t base_seed,
                                                     std::uint32_t samples, std::string_view camera_json,
                                                     std::string_view scene_json);

    // Accepts a stored canonical text only when it rebuilds byte for byte
    // ("compiled frame payload failed canonical/hash revalidation").
    static Result<CompiledFrame> from_canonical(std::string_view text);

    CompiledFrame(CompiledFrame&&) noexcept = default;
    CompiledFrame& operator=(CompiledFrame&&) noexcept = default;

    const std::string& canonical_text() const noexcept { return canonical_text_; }
    const VidovezFrameState& state() const noexcept { return state_; }
    const FrozenLabelSet& labels() const noexcept { return labels_; }
    const Json& payload() const noexcept { return *payload_; }
    const foundation::memory::ResourceHandle& booking() const noexcept { return booking_; }

    // A string member of the payload, or "compiled frame missing '{}'".
    Result<std::string> payload_string(std::string_view member) const;

private:
    CompiledFrame(std::string canonical_text, VidovezFrameState state, FrozenLabelSet labels,
                  foundation::memory::ResourceHandle booking, std::shared_ptr<const Json> payload);
    // The steps both routes end in, once the payload's state is read: the
    // label set, the booking and the record.
    static Result<CompiledFrame> finish(std::string canonical_text, Json payload, VidovezFrameState state);

    std::string canonical_text_;
    VidovezFrameState state_;
    FrozenLabelSet labels_;
    foundation::memory::ResourceHandle booking_;
    std::shared_ptr<const Json> payload_;
};

// Binds the pixels of an already rendered frame to the compiled frame that
// drove it: the canonical record of the payload's identity members, the
// payload itself under "compiled_frame" and the SHA-256 of the pixel bytes
// under "pixel_hash".
Result<std::string> pixel_provenance_record(const CompiledFrame& frame, std::string_view pixels);

}  // namespace qv::terrain::frame_compiler

// Stored compiled frames: the canonical JSON text, read back and rebuilt
// from its own inputs.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "terrain/frame_compiler/compiled_frame.hpp"
#include "support/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto frame = qv::terrain::frame_compiler::CompiledFrame::from_canonical(text);
    // Accepted only when it rebuilds byte for byte.
    if (frame) QV_FUZZ_CHECK(frame->canonical_text() == text);
    return 0;
}

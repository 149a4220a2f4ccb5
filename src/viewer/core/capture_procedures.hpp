// The procedures the queued verification captures run at the end of a
// frame, one a capture kind, and the prefix of each one's failure line.
// Every viewer starts with the procedures of `default_capture_procedure`;
// a kind without one fails when it runs, saying so.
#pragma once

#include <functional>
#include <string_view>

#include "foundation/core/error.hpp"
#include "viewer/core/scene_settings.hpp"

namespace qv::viewer {

class Viewer;

using CaptureProcedure = std::function<Result<void>(Viewer&)>;

inline constexpr std::size_t kCaptureKindCount = 8;

// The procedure a new viewer runs for the kind (empty: none is built in).
CaptureProcedure default_capture_procedure(CaptureKind kind);

// "[P5.1] Cornell split failed: " and the others: the text before the
// error's message in the line a failed capture prints on standard error.
std::string_view capture_failure_prefix(CaptureKind kind) noexcept;

}  // namespace qv::viewer

// The identity of a label in the viewer's store, and of the label that
// occupies a box on the screen.
#pragma once

#include <cstdint>

namespace qv::text::labels {

using LabelId = std::uint64_t;

}  // namespace qv::text::labels

// Process settings the GPU context reads from the environment: the
// deterministic-mode flags (latched on first use) and the backend pin (read
// anew at every creation attempt, so it can be set before the first one).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/backend.hpp"

namespace qv::gpu::context {

// wgpu's own backend-selection variables: the list form is read first.
inline constexpr const char* kBackendListVariable = "WGPU_BACKENDS";
inline constexpr const char* kSingleBackendVariable = "WGPU_BACKEND";

// The variable's value, or nothing when unset or not valid UTF-8.
std::optional<std::string> read_environment_text(const char* name);

// True for "1", "on", "yes" and "true" in any letter case; nothing trimmed.
bool is_on_flag(std::string_view value);

// QUARVEX_DETERMINISTIC and QUARVEX_DETERMINISTIC_ALLOW_SOFTWARE, each read
// once per process.
bool deterministic_mode();
bool deterministic_allow_software();

struct BackendPin {
    std::string value;  // as read, untrimmed
    gpu::Backend backend;
};

// The pin named by the first of the two variables that is set; nothing when
// neither is. A value that names no single backend is a Device error.
Result<std::optional<BackendPin>> requested_backend_from_env();
// The same decision over given values (nothing = unset).
Result<std::optional<BackendPin>> backend_pin_from(const std::optional<std::string>& list_value,
                                                         const std::optional<std::string>& single_value);

}  // namespace qv::gpu::context

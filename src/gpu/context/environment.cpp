/*
 * Turns environment variables into settings for the GPU context. Every read goes through
 * read_environment_text, which treats undecodable text as unset. The two deterministic flags are
 * latched on first use, while the backend pin is parsed afresh on each call. The parsing itself is
 * kept in backend_pin_from, which touches no environment.
 */
#include "gpu/context/environment.hpp"

#include <cstdlib>

#include "foundation/util/unicode_text.hpp"

namespace qv::gpu::context {

namespace {

// An unset variable and an unrecognised word both give false.
bool latched_flag(const char* name) {
    const auto value = read_environment_text(name);
    return value && is_on_flag(*value);
}

}  // namespace

std::optional<std::string> read_environment_text(const char* name) {
    const char* raw = std::getenv(name);
    if (!raw) return std::nullopt;
    // Copied at once, since a later change to the environment may invalidate getenv's pointer.
    std::string value(raw);
    if (!foundation::util::is_valid_utf8(value)) return std::nullopt;
    return value;
}

bool is_on_flag(std::string_view value) {
    // Full Unicode lower-casing maps no non-ASCII character onto the letters
    // of these words, so lowering ASCII alone decides the same.
    const std::string lowered = foundation::util::ascii_lower(value);
    return lowered == "1" || lowered == "on" || lowered == "yes" || lowered == "true";
}

bool deterministic_mode() {
    // A function-local static is initialised once, even with several threads calling, so changing
    // the variable after the first call has no effect.
    static const bool latched = latched_flag("QUARVEX_DETERMINISTIC");
    return latched;
}

bool deterministic_allow_software() {
    static const bool latched = latched_flag("QUARVEX_DETERMINISTIC_ALLOW_SOFTWARE");
    return latched;
}

Result<std::optional<BackendPin>> backend_pin_from(const std::optional<std::string>& list_value,
                                                         const std::optional<std::string>& single_value) {
    // The list variable wins whenever it is set, even if its value is wrong: "foo" there is an
    // error although the single variable says "metal".
    const std::optional<std::string>& value = list_value ? list_value : single_value;
    if (!value) return std::optional<BackendPin>();
    // Trimming and lowering let " Vulkan " pass, but "vulkan,dx12" matches no name below and is
    // refused.
    const std::string name = foundation::util::ascii_lower(foundation::util::trim_white_space(*value));
    std::optional<gpu::Backend> backend;
    if (name == "vulkan") backend = gpu::Backend::Vulkan;
    else if (name == "metal") backend = gpu::Backend::Metal;
    else if (name == "dx12") backend = gpu::Backend::Dx12;
    else if (name == "gl") backend = gpu::Backend::Gl;
    else if (name == "webgpu") backend = gpu::Backend::BrowserWebGpu;
    if (!backend) {
        return unexpected(Error::device(std::string("Unrecognized or ambiguous ") + kBackendListVariable +
                                              " value '" + *value +
                                              "'. Exactly one backend is required: vulkan|dx12|metal|gl|webgpu"));
    }
    // Keeps the text as the user wrote it, for error messages that quote it.
    return std::optional<BackendPin>(BackendPin{*value, *backend});
}

// A list variable that is not valid UTF-8 reads as unset, so the single variable then decides.
Result<std::optional<BackendPin>> requested_backend_from_env() {
    return backend_pin_from(read_environment_text(kBackendListVariable),
                            read_environment_text(kSingleBackendVariable));
}

}  // namespace qv::gpu::context

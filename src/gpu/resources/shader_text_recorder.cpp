#include "gpu/resources/shader_text_recorder.hpp"

#ifdef QUARVEX_TEST_HOOKS

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "foundation/util/private_files.hpp"

#endif

namespace qv::gpu::resources::shader_registry {

#ifdef QUARVEX_TEST_HOOKS

namespace {

// Writes under a name of this process first and renames into place, so a
// reader in another process never sees half a text.
bool write_whole_file(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::path partial = path;
    partial += ".partial." + std::to_string(::getpid());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return !foundation::util::replace_private_file(path, partial, std::span(bytes, text.size())).has_value();
}

}  // namespace

void record_accepted_shader_text(std::string_view label, std::string_view digest,
                                 std::string_view normalized_source) {
    const char* folder = std::getenv("QUARVEX_SHADER_TEXT_DIR");
    if (folder == nullptr || *folder == '\0') return;
    const std::filesystem::path base(folder);
    std::error_code error;
    std::filesystem::create_directories(base, error);
    const std::filesystem::path text_path = base / (std::string(digest) + ".wgsl");
    if (std::filesystem::exists(text_path, error)) return;
    // The label goes first: a text present means its label is too.
    if (!write_whole_file(base / (std::string(digest) + ".label"), label)) return;
    write_whole_file(text_path, normalized_source);
}

#else

void record_accepted_shader_text(std::string_view, std::string_view, std::string_view) {}

#endif

}  // namespace qv::gpu::resources::shader_registry

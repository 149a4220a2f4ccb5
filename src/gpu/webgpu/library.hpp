// Run-time binding to wgpu-native. The engine compiles against the WebGPU
// headers but never links the library: importing the Python module must work
// on machines without it, so the library is opened at the first GPU use.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/api_functions.hpp"
#include "webgpu.h"
#include "wgpu.h"

namespace qv::gpu {

// One pointer per entry point, typed from the header's own declaration.
struct Api {
#define QV_GPU_API_MEMBER(name) decltype(&::name) name = nullptr;
    QV_GPU_API_FUNCTIONS(QV_GPU_API_MEMBER)
#undef QV_GPU_API_MEMBER
};

// Environment setting naming the library file; when set and non-empty it
// wins over the locator.
inline constexpr const char* kLibraryPathSetting = "QUARVEX_WEBGPU_LIBRARY";

// Answers where the library is when the setting is absent (the Python binding
// points it at the installed wheel's copy).
using LibraryLocator = std::function<std::optional<std::string>()>;

// Finds, opens and binds one library. A failed attempt leaves nothing behind,
// so the next call looks again (the setting may have been fixed meanwhile); a
// successful one is kept and never closed, since handles released later still
// call into it.
class LibraryLoader {
public:
    LibraryLoader() = default;
    LibraryLoader(const LibraryLoader&) = delete;
    LibraryLoader& operator=(const LibraryLoader&) = delete;

    void set_locator(LibraryLocator locator);
    Result<const Api*> load();
    std::optional<std::string> loaded_path() const;
    // Sets an environment variable unless the process already has it, under
    // the same lock the loader reads its own setting with.
    void set_environment_default(const char* name, const char* value);

private:
    Result<std::string> resolve_path();

    mutable std::mutex mutex_;
    LibraryLocator locator_;
    std::unique_ptr<Api> table_;
    std::string path_;
    std::atomic<const Api*> loaded_{nullptr};
};

// The process-wide loader used by everything above this layer.
void set_library_locator(LibraryLocator locator);
Result<const Api*> api();
std::optional<std::string> loaded_library_path();
void set_environment_default(const char* name, const char* value);

// The table of the process-wide loader once api() has succeeded. Only code
// that already holds a live object (and so had a successful load) may use it.
const Api& loaded_api() noexcept;

}  // namespace qv::gpu

/*
 * Finds the wgpu-native file, opens it with dlopen and fills a table of entry points that the free
 * functions at the end share through one process-wide loader. Loading resolves a path, binds the
 * symbols into a fresh table and publishes that table only when none is missing. One mutex guards
 * the locator, table and path, while an atomic pointer lets later calls skip the lock. A failure
 * to find, open or bind the library returns an error value ending in the same hint.
 */
#include "gpu/webgpu/library.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <exception>

namespace qv::gpu {
namespace {

std::string hint() {
    return std::string(" Set ") + kLibraryPathSetting + " to the path of a wgpu-native library.";
}

std::string loader_reason() {
    const char* reason = dlerror();
    return reason ? reason : "unknown loader error";
}

// Built on first use, so a call made during another file's static initialisation still finds a
// constructed loader.
LibraryLoader& process_loader() {
    static LibraryLoader loader;
    return loader;
}

}  // namespace

void LibraryLoader::set_locator(LibraryLocator locator) {
    std::lock_guard lock(mutex_);
    locator_ = std::move(locator);
}

std::optional<std::string> LibraryLoader::loaded_path() const {
    std::lock_guard lock(mutex_);
    if (!table_) return std::nullopt;
    return path_;
}

void LibraryLoader::set_environment_default(const char* name, const char* value) {
    std::lock_guard lock(mutex_);
    // An empty value counts as set here and is kept, whereas resolve_path treats an empty library
    // setting as absent.
    if (std::getenv(name) == nullptr) ::setenv(name, value, 0);
}

Result<std::string> LibraryLoader::resolve_path() {
    LibraryLocator locator;
    {
        std::lock_guard lock(mutex_);
        const char* setting = std::getenv(kLibraryPathSetting);
        if (setting != nullptr && *setting != '\0') return std::string(setting);
        // Copied so that the call below works on its own locator even if set_locator replaces the
        // member meanwhile.
        locator = locator_;
    }
    if (!locator)
        return unexpected(Error::device(
            std::string("WebGPU library location is unknown: ") + kLibraryPathSetting +
            " is not set and no library locator is installed." + hint()));
    // The locator runs unlocked: the binding's one takes the interpreter lock,
    // and holding ours meanwhile could deadlock against a thread doing the reverse.
    std::optional<std::string> found;
    try {
        found = locator();
    } catch (const std::exception& e) {
        return unexpected(Error::device(
            std::string("WebGPU library locator failed: ") + e.what() + "." + hint()));
    }
    if (!found || found->empty())
        return unexpected(Error::device(
            std::string("WebGPU library location is unknown: ") + kLibraryPathSetting +
            " is not set and the library locator found no library." + hint()));
    return std::move(*found);
}

Result<const Api*> LibraryLoader::load() {
    // Pairs with the release store at the end: a thread that sees the pointer also sees the filled
    // table.
    if (const Api* done = loaded_.load(std::memory_order_acquire)) return done;

    auto path = resolve_path();
    QV_TRY(path);

    std::lock_guard lock(mutex_);
    // Two threads may both get past the first check and resolve a path; the second to take the
    // lock finds the table here and drops its own path.
    if (table_) return static_cast<const Api*>(table_.get());

    void* library = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return unexpected(Error::device("WebGPU library could not be loaded from '" + *path +
                                              "': " + loader_reason() + "." + hint()));

    auto table = std::make_unique<Api>();
    std::string missing;
// Binding stops at the first missing name, so no later dlsym or dlerror call replaces the message
// that loader_reason reads afterwards.
#define QV_GPU_API_BIND(name)                                                    \
    if (missing.empty()) {                                                       \
        dlerror();                                                               \
        void* symbol = dlsym(library, #name);                                    \
        if (symbol == nullptr)                                                   \
            missing = #name;                                                     \
        else                                                                     \
            table->name = reinterpret_cast<decltype(table->name)>(symbol);       \
    }
    QV_GPU_API_FUNCTIONS(QV_GPU_API_BIND)
#undef QV_GPU_API_BIND
    if (!missing.empty()) {
        // Read before dlclose, which may replace the pending dlerror text.
        std::string reason = loader_reason();
        dlclose(library);
        return unexpected(Error::device("WebGPU library loaded from '" + *path +
                                              "' lacks the entry point '" + missing + "': " +
                                              reason + "." + hint()));
    }

    table_ = std::move(table);
    path_ = std::move(*path);
    // Stored last, once table_ and path_ are in place.
    loaded_.store(table_.get(), std::memory_order_release);
    return static_cast<const Api*>(table_.get());
}

void set_library_locator(LibraryLocator locator) { process_loader().set_locator(std::move(locator)); }

Result<const Api*> api() { return process_loader().load(); }

std::optional<std::string> loaded_library_path() { return process_loader().loaded_path(); }

void set_environment_default(const char* name, const char* value) {
    process_loader().set_environment_default(name, value);
}

const Api& loaded_api() noexcept {
    // A live object proves an earlier load succeeded, so this only reads the
    // kept table; anything else is a broken invariant and ends the process.
    return *process_loader().load().value();
}

}  // namespace qv::gpu

// Finding and opening wgpu-native at run time: where the path comes from,
// what a failure says, and that a failure is never remembered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gpu/webgpu/library.hpp"

namespace qv::gpu {
namespace {

// Checks how a LibraryLoader picks the library path, what it reports when loading fails, and what
// it keeps between calls. Each test puts the environment setting in place through SettingOverride,
// calls load() or the process-wide api(), and looks at the result and the recorded path. The
// setting belongs to the whole process, so the fixture copies the real path out of it before a
// test starts to change it. Tests on a local LibraryLoader start fresh; the last one works on
// state the process shares and depends on running before any other load.
constexpr const char* kMissing = "/nonexistent/quarvex/libwgpu_native.so";
// A real shared library that has none of the WebGPU entry points.
constexpr const char* kNoEntryPoints = "libm.so.6";

// Sets (or unsets) the library setting for one test and restores it after.
class SettingOverride {
public:
    // The old value is copied into a string before set() runs, since a later setenv or unsetenv
    // may invalidate the pointer getenv returned.
    explicit SettingOverride(std::optional<std::string> value) {
        if (const char* old = std::getenv(kLibraryPathSetting)) saved_ = old;
        set(value);
    }
    // An empty optional means the setting did not exist before, so set() removes it again instead
    // of leaving an empty value.
    ~SettingOverride() { set(saved_); }
    void set(const std::optional<std::string>& value) {
        if (value)
            ::setenv(kLibraryPathSetting, value->c_str(), 1);
        else
            ::unsetenv(kLibraryPathSetting);
    }

private:
    std::optional<std::string> saved_;
};

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv(kLibraryPathSetting);
        // An empty setting counts as missing, and a skip raised in SetUp keeps the test body from
        // running at all.
        if (path == nullptr || *path == '\0')
            GTEST_SKIP() << kLibraryPathSetting << " must name the real library (the test environment sets it)";
        valid_ = path;
    }
    std::string valid_;
};

// What the loader under test is given: None installs no locator, Valid returns the real path,
// Nothing returns an empty optional, and Throws raises an exception that load() must turn into an
// error value.
enum class Locator { None, Valid, Nothing, Throws };

struct LoadCase {
    const char* name;
    std::optional<std::string> setting;  // nullopt: unset; "valid": the real library
    Locator locator;
    bool loads;
    std::vector<std::string> message_parts;  // "valid" stands for the real path
};

TEST_F(LoaderTest, PathResolutionAndFailureMessages) {
    const std::vector<LoadCase> cases = {
        {"setting names the library", "valid", Locator::None, true, {}},
        {"setting wins over the locator", kMissing, Locator::Valid, false,
         {"could not be loaded from '" + std::string(kMissing) + "'", "No such file", kLibraryPathSetting}},
        {"missing file", kMissing, Locator::None, false,
         {"WebGPU library could not be loaded from '" + std::string(kMissing) + "': ", kLibraryPathSetting}},
        {"library without the entry points", kNoEntryPoints, Locator::None, false,
         {"'libm.so.6'", "lacks the entry point 'wgpuCreateInstance'", "undefined symbol", kLibraryPathSetting}},
        {"locator used when the setting is unset", std::nullopt, Locator::Valid, true, {}},
        {"locator used when the setting is empty", "", Locator::Valid, true, {}},
        {"neither setting nor locator", std::nullopt, Locator::None, false,
         {"QUARVEX_WEBGPU_LIBRARY is not set and no library locator is installed"}},
        {"locator finds nothing", std::nullopt, Locator::Nothing, false, {"the library locator found no library"}},
        {"locator fails", std::nullopt, Locator::Throws, false, {"locator failed: wheel not installed"}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The real path is known only at run time, so the table writes "valid" and the swap
        // happens here. An unset case compares unequal to "valid" and passes through as nullopt.
        SettingOverride setting(c.setting == "valid" ? std::optional(valid_) : c.setting);
        // Each case needs a new loader, because one that has loaded a library keeps it and would
        // ignore the next setting.
        LibraryLoader loader;
        if (c.locator == Locator::Valid) loader.set_locator([&] { return std::optional(valid_); });
        if (c.locator == Locator::Nothing) loader.set_locator([] { return std::optional<std::string>(); });
        if (c.locator == Locator::Throws)
            loader.set_locator([]() -> std::optional<std::string> { throw std::runtime_error("wheel not installed"); });

        auto loaded = loader.load();
        ASSERT_EQ(loaded.ok(), c.loads) << (loaded.ok() ? "" : loaded.error().display());
        if (c.loads) {
            EXPECT_NE((*loaded)->wgpuCreateInstance, nullptr);
            EXPECT_EQ(loader.loaded_path(), valid_);
            continue;
        }
        EXPECT_EQ(loaded.error().kind(), ErrorKind::Device);
        // Only fragments are matched, so the system's own wording around them may vary.
        for (const std::string& part : c.message_parts)
            EXPECT_NE(loaded.error().message().find(part), std::string::npos)
                << "'" << part << "' missing from: " << loaded.error().message();
        EXPECT_EQ(loader.loaded_path(), std::nullopt);
    }
}

TEST_F(LoaderTest, FailureIsNotLatchedButSuccessIsKept) {
    LibraryLoader loader;
    SettingOverride setting(kMissing);
    ASSERT_FALSE(loader.load().ok());
    setting.set(kNoEntryPoints);
    ASSERT_FALSE(loader.load().ok());

    setting.set(valid_);
    auto loaded = loader.load();
    ASSERT_TRUE(loaded.ok()) << loaded.error().display();
    // Once loaded, the library stays, whatever the setting says later.
    setting.set(kMissing);
    auto again = loader.load();
    ASSERT_TRUE(again.ok());
    // Both calls must give the same pointer, not merely a second successful load.
    EXPECT_EQ(*again, *loaded);
    EXPECT_EQ(loader.loaded_path(), valid_);
}

// The process-wide loader keeps the first library it loads: this test needs a
// process that has not loaded one yet.
class LoaderFreshProcess : public LoaderTest {};

TEST_F(LoaderFreshProcess, ProcessWideLoaderRecoversFromABadSetting) {
    ASSERT_FALSE(loaded_library_path()) << "this process already loaded the library";
    SettingOverride setting(kMissing);
    // This failure goes through the shared loader; were it remembered, the api() call after the
    // setting is repaired would fail too.
    auto failed = api();
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().message().find(kMissing), std::string::npos);

    setting.set(valid_);
    auto loaded = api();
    ASSERT_TRUE(loaded.ok()) << loaded.error().display();
    EXPECT_EQ(loaded_library_path(), valid_);
    EXPECT_EQ(&loaded_api(), *loaded);
}

}  // namespace
}  // namespace qv::gpu

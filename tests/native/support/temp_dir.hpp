// A private temporary folder, removed with everything in it when dropped;
// and a test fixture that gives each test one.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::testing {

class TempDir {
public:
    // Creates "<system temp>/quarvex-<prefix>-XXXXXX"; an empty path if the
    // folder cannot be made (the caller asserts on `ok()`).
    explicit TempDir(std::string_view prefix);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const noexcept { return !path_.empty(); }
    const std::filesystem::path& path() const noexcept { return path_; }
    std::string file(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

class TempDirTest : public ::testing::Test {
protected:
    explicit TempDirTest(std::string_view prefix = "test") : prefix_(prefix) {}
    void SetUp() override {
        temp_.emplace(prefix_);
        ASSERT_TRUE(temp_->ok()) << "cannot create a temporary folder";
        dir_ = temp_->path();
    }
    void TearDown() override { temp_.reset(); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;

private:
    std::string prefix_;
    std::optional<TempDir> temp_;
};

}  // namespace qv::testing

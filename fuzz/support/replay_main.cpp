// The entry point of a fuzz target built into the engine's own build: it
// feeds every file it is given (a folder: every regular file in it, in name
// order) to LLVMFuzzerTestOneInput once, as libFuzzer does when it is handed
// files, and fails on the first input that breaks a check (the process
// aborts and names the input) or that runs longer than the per-input limit.
//
//   fuzz_<target> [-timeout=SECONDS] [-rss_limit_mb=MB] PATH...
//
// This keeps every target compiling against the engine's own objects and
// every seed passing on each test run, without a second, instrumented
// compile of the libraries; the coverage-guided runs under the sanitizers
// stay in the clang build that scripts/fuzz.sh makes.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The same bounds as scripts/fuzz.sh's runs unless given.
struct Limits {
    double timeout_s = 10.0;
    std::uint64_t memory_mb = 2048;
};

bool read_file(const fs::path& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The regular files a path names: itself, or a folder's own files sorted.
bool collect(const fs::path& path, std::vector<fs::path>& files) {
    std::error_code error;
    if (fs::is_regular_file(path, error)) {
        files.push_back(path);
        return true;
    }
    if (!fs::is_directory(path, error)) return false;
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
        if (entry.is_regular_file(error)) found.push_back(entry.path());
    }
    if (error) return false;
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return true;
}

bool parse_flag(std::string_view arg, std::string_view name, double& value) {
    if (arg.substr(0, name.size()) != name) return false;
    value = std::strtod(std::string(arg.substr(name.size())).c_str(), nullptr);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Limits limits;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        double value = 0.0;
        if (parse_flag(arg, "-timeout=", value)) {
            limits.timeout_s = value;
        } else if (parse_flag(arg, "-rss_limit_mb=", value)) {
            limits.memory_mb = static_cast<std::uint64_t>(value);
        } else if (!arg.empty() && arg.front() == '-') {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        } else if (!collect(argv[i], files)) {
            std::fprintf(stderr, "%s is neither a regular file nor a readable folder\n", argv[i]);
            return 2;
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s [-timeout=SECONDS] [-rss_limit_mb=MB] PATH...\n", argv[0]);
        return 2;
    }
    // Without the sanitizers' allocator the address space stands in for the
    // resident-memory bound: an input that makes a parser reserve more fails
    // its allocation instead of taking the machine's memory.
    const rlimit memory{limits.memory_mb << 20, limits.memory_mb << 20};
    setrlimit(RLIMIT_AS, &memory);

    std::vector<std::uint8_t> bytes;
    for (const fs::path& file : files) {
        if (!read_file(file, bytes)) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 1;
        }
        // Named before it runs: a failed check aborts the process.
        std::fprintf(stderr, "input %s (%zu bytes)\n", file.c_str(), bytes.size());
        const auto start = std::chrono::steady_clock::now();
        // libFuzzer never hands over a null pointer, even for an empty input.
        static const std::uint8_t kEmpty = 0;
        LLVMFuzzerTestOneInput(bytes.empty() ? &kEmpty : bytes.data(), bytes.size());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (took.count() > limits.timeout_s) {
            std::fprintf(stderr, "slow input %s: %.1f s, over the %.1f s limit\n", file.c_str(), took.count(),
                         limits.timeout_s);
            return 1;
        }
    }
    std::fprintf(stderr, "%zu inputs passed\n", files.size());
    return 0;
}

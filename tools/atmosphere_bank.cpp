// Bakes the precomputed atmosphere bank: the five turbidity nodes of the
// shipped configuration, each with the offline bake, written in the bank
// layout. With --check it bakes the same way and compares the result with
// an existing bank file byte for byte instead of writing.
//
//   quarvex_atmosphere_bank (--output FILE | --check FILE) [--threads N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/atmosphere/bake.hpp"
#include "render/atmosphere/bank_layout.hpp"
#include "foundation/crypto/sha256.hpp"

namespace {

// Status 2 marks a wrong command line; failures and mismatches return 1.
int usage() {
    std::fprintf(stderr, "usage: quarvex_atmosphere_bank (--output FILE | --check FILE) [--threads N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string output;
    std::string check;
    // Stays 0 when no count is given, and strtoul also yields 0 for text that is not a number; the
    // bake receives the value as it is.
    unsigned threads = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Every option takes a value, so one in last place is an error, and the ++i below stays in
        // range.
        if (i + 1 >= argc) return usage();
        if (arg == "--output") output = argv[++i];
        else if (arg == "--check") check = argv[++i];
        else if (arg == "--threads") threads = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else return usage();
    }
    // Equal means both or neither were given; exactly one must be. An empty file name counts as
    // not given.
    if (output.empty() == check.empty()) return usage();

    std::vector<std::uint8_t> existing;
    // Read before the bake, so an unreadable file fails at once and not after all the work.
    if (!check.empty()) {
        std::ifstream in(check, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", check.c_str());
            return 1;
        }
        existing.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    std::vector<std::uint8_t> bank;
    bank.reserve(qv::render::atmosphere::kBankBytes);
    // Entries are appended in index order, which fixes their place in the bank. Any failure
    // returns before the output file is opened, so an existing bank is left as it was.
    for (std::size_t entry = 0; entry < qv::render::atmosphere::kBankEntryCount; ++entry) {
        const auto entry_started = Clock::now();
        auto luts = qv::render::atmosphere::bake_atmosphere_luts(qv::render::atmosphere::bank_node_config(entry), {threads});
        if (!luts.ok()) {
            std::fprintf(stderr, "entry %zu: %s\n", entry, luts.error().message().c_str());
            return 1;
        }
        auto bytes = qv::render::atmosphere::encode_bank_entry(*luts);
        if (!bytes.ok()) {
            std::fprintf(stderr, "entry %zu: %s\n", entry, bytes.error().message().c_str());
            return 1;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - entry_started).count();
        std::printf("entry %zu turbidity %g: %.1f s, deltas", entry,
                    static_cast<double>(qv::render::atmosphere::kBankTurbidities[entry]), seconds);
        for (float d : luts->order_deltas) std::printf(" %.6g", static_cast<double>(d));
        // The hash covers this entry's encoded bytes alone, so comparing the logs of two runs
        // shows which entry differs.
        std::printf(", sha256 %s\n", qv::foundation::crypto::to_hex(qv::foundation::crypto::sha256(*bytes)).c_str());
        // Shows each entry's line as it finishes, even when stdout is a pipe or a file.
        std::fflush(stdout);
        bank.insert(bank.end(), bytes->begin(), bytes->end());
    }
    const double total = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("total %.1f s\n", total);

    if (!check.empty()) {
        // Vectors of different length compare unequal, so a truncated or longer file is a mismatch
        // too.
        if (bank != existing) {
            std::printf("MISMATCH: the bake differs from %s\n", check.c_str());
            return 1;
        }
        std::printf("identical to %s\n", check.c_str());
        return 0;
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bank.data()), static_cast<std::streamsize>(bank.size()));
    // Closing flushes the buffer, so the test below also catches a write that fails only at that
    // point, as well as a file that never opened.
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}

/*
 * Compares three path sets with one another and returns the registered paths found in neither of
 * the other two. The checks run in a fixed order and stop at the first failure, so one message
 * reports one kind of mistake. The merging algorithms need sorted input, which std::set supplies,
 * and that same order makes messages and results repeatable.
 */
#include "shader_check/verify/ledger_coverage.hpp"

#include <algorithm>
#include <iterator>

namespace qv::shader_check::verify {

namespace {

// ["a", "b"]: each path in double quotes, a backslash before an inner quote
// or backslash; the set gives the byte order.
std::string quoted_path_list(const std::vector<std::string>& paths) {
    // The path a"b comes out as ["a\"b"], and an empty list as [].
    std::string out = "[";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i != 0) out += ", ";
        out += '"';
        for (const char c : paths[i]) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "]";
}

// The order of arguments matters: this is what a holds and b lacks.
std::vector<std::string> difference(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::vector<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

std::vector<std::string> intersection(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::vector<std::string> out;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

}  // namespace

contract::ContractResult<std::vector<std::string>> validate_ledger_coverage(const std::set<std::string>& registered,
                                                                            const std::set<std::string>& proven,
                                                                            const std::set<std::string>& ledger) {
    if (const auto unregistered = difference(proven, registered); !unregistered.empty())
        return contract::contract_failure("proven list contains unregistered modules: " + quoted_path_list(unregistered));
    if (const auto overlap = intersection(ledger, proven); !overlap.empty())
        return contract::contract_failure("ledger overlaps proven modules: " + quoted_path_list(overlap));
    if (const auto unregistered = difference(ledger, registered); !unregistered.empty())
        return contract::contract_failure("ledger contains unregistered modules: " + quoted_path_list(unregistered));
    // By now both sets are disjoint subsets of the registered paths, so the counts add up: with 5
    // registered, 3 proven and 1 in the ledger, exactly 1 is missing.
    std::vector<std::string> missing;
    for (const std::string& path : registered)
        if (proven.count(path) == 0 && ledger.count(path) == 0) missing.push_back(path);
    return missing;
}

}  // namespace qv::shader_check::verify

/*
 * Finds or creates the evidence slots in the thread's capture state and formats the numbers that
 * go into certificates.
 */
#include "repro/certificate/evidence.hpp"

#include <cmath>
#include <stdexcept>

#include "repro/certificate/finish.hpp"
#include "foundation/util/number_text.hpp"

namespace qv::repro::certificate {

std::string evidence_number(double value) { return std::isfinite(value) ? foundation::util::plain_number(value) : "null"; }
std::string evidence_number(float value) { return std::isfinite(value) ? foundation::util::plain_number(value) : "null"; }

namespace detail {

EvidenceSlot* evidence_slot(std::string_view name) {
    ThreadCapture& t = thread_capture();
    if (t.depth == 0) return nullptr;
    for (EvidenceSlot& slot : t.evidence)
        if (slot.name == name) return &slot;
    // Appending keeps the slots in the order of first use, which is the order the certificate
    // writes. The new slot has just a name; typed_record fills in the rest.
    return &t.evidence.emplace_back(EvidenceSlot{.name = std::string(name)});
}

void evidence_type_clash(std::string_view name) {
    throw std::logic_error("two evidence record types share the name '" + std::string(name) + "'");
}

}  // namespace detail

}  // namespace qv::repro::certificate

// Turning a finished outermost capture into the render certificate, and the
// certificate's JSON.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "repro/certificate/capture.hpp"
#include "repro/certificate/evidence.hpp"
#include "foundation/core/degradation.hpp"
#include "foundation/core/error.hpp"

namespace qv::repro::certificate {

struct AdapterSnapshot {
    std::string vendor;
    std::string device;
    std::string backend;
    std::string driver_info;
};

struct FinishedCapture {
    std::map<std::string, std::string> wgsl_module_hashes;
    AdapterSnapshot adapter;
    std::vector<std::string> requested;
    std::vector<std::string> granted;
    std::map<std::string, std::uint64_t> limits;
    std::map<std::string, std::string> inputs;
    std::vector<PassRecord> passes;
    std::map<std::string, std::string> models;
    std::uint64_t peak_host_visible_bytes = 0;
    std::uint64_t peak_device_local_bytes = 0;
    std::map<std::string, std::uint64_t> bytes_by_label;
    std::vector<Degradation> degradations;
    // (name, JSON object) in the order the capture first received them.
    std::vector<std::pair<std::string, std::string>> evidence;
};

// The compact JSON of the last certificate made on this thread (schema
// "quarvex.render_certificate/1"), or a Render error before the first one.
// Another thread's renders never replace it.
Result<std::string> execution_report_json();

// The JSON of one certificate.
std::string certificate_json(const FinishedCapture& capture);

// Sorts by kind, then name (stable: equal pairs keep their recorded order).
void sort_degradations(std::vector<Degradation>& records);

namespace detail {

struct ThreadCapture {
    std::uint64_t depth = 0;
    std::vector<PassRecord> passes;
    std::map<std::string, std::string> inputs;
    std::map<std::string, std::string> models;
    std::deque<EvidenceSlot> evidence;  // stable addresses while a record is updated
};

ThreadCapture& thread_capture();
bool uses_gpu();
void reset_thread_records(ThreadCapture& t);
// Makes the certificate of the thread's outermost capture, keeps it as the
// thread's last and returns its JSON.
std::string finish_render_capture();

}  // namespace detail

}  // namespace qv::repro::certificate

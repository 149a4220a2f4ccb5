// What the inverse tests share: the process device and one compiled
// pipeline set (the module is large; it is compiled once per binary).
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "gpu/context/gpu_context.hpp"
#include "trace/inverse/pipeline.hpp"

namespace qv::path_tracing::inverse::testing {

inline const gpu::Device& inverse_device() { return (*context::try_ctx())->device(); }
inline const gpu::Queue& inverse_queue() { return (*context::try_ctx())->queue(); }

// The standard pipelines, or nullptr (with a test failure) when they cannot be made.
inline const InversePipelines* shared_pipelines() {
    static std::optional<InversePipelines> made = [] {
        std::optional<InversePipelines> result;
        auto context = context::try_ctx();
        if (!context.ok()) return result;
        auto pipelines = InversePipelines::create((*context)->device());
        if (pipelines.ok()) result.emplace(std::move(*pipelines));
        else ADD_FAILURE() << pipelines.error().full_text();
        return result;
    }();
    return made ? &*made : nullptr;
}

}  // namespace qv::path_tracing::inverse::testing

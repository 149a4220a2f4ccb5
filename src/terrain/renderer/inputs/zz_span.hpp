#pragma once
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
struct ZzSpan {
    const char* name; std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    explicit ZzSpan(const char* n) : name(n) {}
    ~ZzSpan() { if (std::getenv("QV_ZZ")) std::fprintf(stderr, "ZZ %-28s %8.2f ms\n", name, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count()); }
};

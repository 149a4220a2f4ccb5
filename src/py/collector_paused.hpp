// The cyclic garbage collector held off while a binding makes or walks many
// Python objects with the lock held all along, so no other code runs
// meanwhile: the new lists and dicts hold no cycle, and a collection every
// few hundred of them (each one walking all the younger objects, a large
// input's millions of lists among them) can cost as much as the work. The
// collector's own state is put back, whatever it was.
#pragma once

#include <Python.h>

namespace qv::py {

class CollectorPaused {
public:
    CollectorPaused() : was_enabled_(PyGC_Disable() != 0) {}
    CollectorPaused(const CollectorPaused&) = delete;
    CollectorPaused& operator=(const CollectorPaused&) = delete;
    ~CollectorPaused() {
        if (was_enabled_) PyGC_Enable();
    }

private:
    bool was_enabled_;
};

}  // namespace qv::py

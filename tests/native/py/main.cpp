/*
 * Registers _quarvex as a built-in module, which must precede interpreter start, then runs the
 * tests inside.
 */
#include <gtest/gtest.h>
#include <pybind11/embed.h>

extern "C" PyObject* PyInit__quarvex();

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    PyImport_AppendInittab("_quarvex", &PyInit__quarvex);
    pybind11::scoped_interpreter interpreter;
    return RUN_ALL_TESTS();
}

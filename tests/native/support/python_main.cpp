// The main of the tests that run inside an embedded interpreter: the
// interpreter starts with the module compiled in, as if it were installed.
#include <Python.h>
#include <gtest/gtest.h>

extern "C" PyObject* PyInit__quarvex();

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (PyImport_AppendInittab("_quarvex", &PyInit__quarvex) != 0) return 2;
    Py_InitializeEx(0);
    const int status = RUN_ALL_TESTS();
    // Finalising would run the module's and pybind11's teardown after the
    // tests' objects are gone; the process ends here anyway.
    return status;
}

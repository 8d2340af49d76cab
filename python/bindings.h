// The parts of the module `orrery._orrery`, each adding its names.
#ifndef ORRERY_PYTHON_BINDINGS_H_
#define ORRERY_PYTHON_BINDINGS_H_

#include <pybind11/pybind11.h>

namespace orrery::python {

namespace py = pybind11;

// orrery.Lodestar: an object made in-process, its members called through
// the ILodestar vtable.
void BindLodestar(py::module_& module);

// orrery.Dispatch: an object created by program identifier through the
// loader, its members reached by name through IDispatch.
void BindDispatch(py::module_& module);

}  // namespace orrery::python

#endif  // ORRERY_PYTHON_BINDINGS_H_

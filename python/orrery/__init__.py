"""Orrery's certificate component, driven from Python as scripts drive it.

``orrery.Dispatch()`` creates the registered object ("Orrery.Lodestar") through
the loader and calls its members by name through IDispatch;
``orrery.Lodestar()`` makes an object in-process and calls the same members
directly. Both give a method's status (its [out, retval]) as the result, with
the other [out] values after it in a tuple, and raise ``ComError`` when a call
fails with an HRESULT. A non-zero status is a result, not an exception:
``status_text`` tells what it means.
"""

from orrery._orrery import (
    ComError,
    Dispatch,
    DispatchMethod,
    Lodestar,
    register,
    status_text,
    unregister,
)

__all__ = [
    "ComError",
    "Dispatch",
    "DispatchMethod",
    "Lodestar",
    "register",
    "status_text",
    "unregister",
]

"""Shared set-up of the Python suites: a registry store of their own, the
fixtures' bytes, and both ways of making an object."""

import atexit
import os
import pathlib
import shutil
import tempfile

import pytest

# Set before the module is imported: nothing in these suites may touch the
# user's store.
STORE = tempfile.mkdtemp(prefix="orrery-python-store-")
os.environ["ORRERY_REGISTRY_DIR"] = STORE
atexit.register(shutil.rmtree, STORE, ignore_errors=True)

import orrery  # noqa: E402

SOURCE_DIR = pathlib.Path(os.environ.get("ORRERY_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
DATA_DIR = pathlib.Path(os.environ.get("ORRERY_TEST_DATA_DIR", SOURCE_DIR / "tests" / "data"))


def data(name):
    return (DATA_DIR / name).read_bytes()


@pytest.fixture(scope="session")
def registered():
    assert orrery.register() == STORE


FORMS = {"Dispatch": orrery.Dispatch, "Lodestar": orrery.Lodestar}


@pytest.fixture(params=sorted(FORMS))
def make(request, registered):
    """Makes objects of one form: late-bound through Dispatch, or direct."""
    return FORMS[request.param]


@pytest.fixture
def tool(make):
    return make()

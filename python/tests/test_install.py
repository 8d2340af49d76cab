"""The installed module, imported from outside the build tree, as the
README's install steps leave it."""

import os
import pathlib
import shutil
import subprocess
import sys

from conftest import SOURCE_DIR

BINARY_DIR = pathlib.Path(os.environ["ORRERY_BINARY_DIR"])
SITE = os.environ["ORRERY_PYTHON_INSTALL_DIR"]

# The one-liner the README promises, run from the source tree.
ONE_LINER = ("import orrery; o = orrery.Dispatch(); print(o.SetCertificate(open("
             "'tests/data/national_org.der','rb').read()), o.bstrSubject)")
WHERE = ("import orrery, re; o = orrery.Lodestar(); "
         "print(orrery.__file__); "
         "print(*sorted({m for m in re.findall(r'\\S*liborrery[^ \\n]*', "
         "open('/proc/self/maps').read())}))")


def test_installed_module_runs_the_readme_one_liner(tmp_path):
    prefix = tmp_path / "prefix"
    # The sanitizer runtime preloaded for the interpreter clashes with the
    # one linked into the build's own programs, which the install may run.
    cmake_env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    subprocess.run(["cmake", "--install", BINARY_DIR, "--prefix", prefix], check=True,
                   capture_output=True, env=cmake_env)
    package = prefix / SITE / "orrery"
    for name in ("__init__.py", "__init__.pyi", "py.typed"):
        assert (package / name).is_file(), name
    assert len(list(package.glob("_orrery*.so"))) == 1

    # Nothing of the build tree on the path: the installed package, which
    # finds the installed library.
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env.update(PYTHONPATH=str(prefix / SITE), ORRERY_REGISTRY_DIR=str(tmp_path / "store"))
    run = lambda code: subprocess.run([sys.executable, "-c", code], cwd=SOURCE_DIR, env=env,
                                      capture_output=True, text=True, check=True).stdout
    module, library = run(WHERE).splitlines()
    assert pathlib.Path(module).is_relative_to(prefix)
    assert pathlib.Path(library).is_relative_to(prefix)

    assert run("import orrery; print(orrery.register())").strip() == str(tmp_path / "store")
    # Registration names the installed library: the one Dispatch then loads.
    hives = [p.read_text() for p in (tmp_path / "store").iterdir() if p.suffix == ".reg"]
    assert any(str(pathlib.Path(library).resolve()) in hive for hive in hives)
    expected = ("0 C=TW,L=臺北市,O=範例科技股份有限公司,OU=資訊安全部,"
                "CN=範例科技股份有限公司,S=12345675\n")
    assert run(ONE_LINER) == expected

    # The python3 on PATH, when it is another interpreter of the same
    # version (pyenv, a virtual environment), runs it as well.
    other = shutil.which("python3", path=env.get("PATH"))
    version = "import sys; print(sys.version_info[:2])"
    if other and subprocess.run([other, "-c", version], capture_output=True, text=True,
                                env=env).stdout == run(version):
        result = subprocess.run([other, "-c", ONE_LINER], cwd=SOURCE_DIR, env=env,
                                capture_output=True, text=True)
        assert result.stdout == expected, result.stderr

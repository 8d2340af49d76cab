#!/usr/bin/env python3
"""The installed package as its users meet it. The build is installed once
into a temporary prefix; everything after that uses the installed tree
alone: programs built with find_package(Orrery) and with pkg-config (with
no language flag of their own), one of them creating the class by program
identifier through the loader; the README's C++ example, taken from
README.md as it stands; the man page as man shows it; the bash completion.

CTest runs it with ORRERY_BINARY_DIR (the build to install), ORRERY_SOURCE_DIR,
ORRERY_CXX (the build's compiler) and ORRERY_SANITIZE set.
"""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(os.environ.get("ORRERY_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BINARY = Path(os.environ.get("ORRERY_BINARY_DIR", SOURCE / "build"))
DATA = SOURCE / "tests/data"
SANITIZE = os.environ.get("ORRERY_SANITIZE") == "1"
COMPILER = os.environ.get("ORRERY_CXX", "c++")
SANITIZER_FLAGS = ["-fsanitize=address,undefined"] if SANITIZE else []

NATIONAL_SUBJECT = ("C=TW,L=臺北市,O=範例科技股份有限公司,OU=資訊安全部,"
                    "CN=範例科技股份有限公司,S=12345675")
SUBCOMMANDS = ["inspect", "verify-cert", "verify", "crl-check", "sha1", "keygen", "register",
               "unregister", "host"]

# Creates the class as a script host does: program identifier, class
# identifier, the registered library, then a member by name through
# IDispatch. Every loader function is called once.
LOADER_CONSUMER = r"""
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "component/automation_conversions.h"
#include "component/tool_object.h"
#include "platform/code_page.h"
#include "platform/loader.h"

using namespace orrery;
using namespace orrery::platform;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<uint8_t> der{std::istreambuf_iterator<char>(file), {}};

  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(u"Orrery.Lodestar", &clsid);
  std::printf("CLSIDFromProgID %08x %s\n", static_cast<unsigned>(hr), FormatGuid(clsid).c_str());
  IClassFactory* factory = nullptr;
  hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                        reinterpret_cast<void**>(&factory));
  std::printf("CoGetClassObject %08x\n", static_cast<unsigned>(hr));
  if (factory != nullptr) factory->Release();
  IDispatch* dispatch = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                        reinterpret_cast<void**>(&dispatch));
  std::printf("CoCreateInstance %08x servers %zu\n", static_cast<unsigned>(hr), LoadedServerCount());
  if (FAILED(hr)) return 1;

  ILodestar* tool = nullptr;
  dispatch->QueryInterface(IID_ILodestar, reinterpret_cast<void**>(&tool));
  VARIANT cert;
  VariantInit(&cert);
  if (FAILED(BytesToVariant(der, &cert))) return 1;
  int32_t status = -1;
  tool->SetCertificate(cert, &status);
  VariantClear(&cert);
  tool->Release();
  std::printf("SetCertificate %08x\n", static_cast<unsigned>(status));

  OLECHAR name[] = u"bstrSubject";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  VARIANT subject;
  VariantInit(&subject);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                        &subject, nullptr, nullptr);
  const int32_t units = static_cast<int32_t>(SysStringLen(subject.bstrVal));
  std::string text(static_cast<size_t>(units) * 3, '\0');
  text.resize(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, subject.bstrVal, units,
                                                       text.data(), static_cast<int32_t>(text.size()),
                                                       nullptr, nullptr)));
  std::printf("bstrSubject %d %08x %s\n", id, static_cast<unsigned>(hr), text.c_str());
  VariantClear(&subject);
  dispatch->Release();
  CoFreeUnusedLibraries();
  std::printf("servers %zu\n", LoadedServerCount());
  return 0;
}
"""


def run(command, **kwargs):
    return subprocess.run([str(c) for c in command], capture_output=True, timeout=300, **kwargs)


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="orrery-package-"))
        cls.prefix = cls.tmp / "prefix"
        installed = run(["cmake", "--install", BINARY, "--prefix", cls.prefix])
        if installed.returncode != 0:
            shutil.rmtree(cls.tmp, True)
            raise AssertionError(installed.stdout.decode() + installed.stderr.decode())
        cls.libdir = next(cls.prefix.glob("lib*/**/liborrery.so.1")).parent
        cls.include = cls.prefix / "include/orrery"
        cls.tool = cls.prefix / "bin/orrery"
        cls.store = cls.tmp / "registry"
        cls.env = dict(os.environ, ORRERY_REGISTRY_DIR=str(cls.store),
                       LD_LIBRARY_PATH=str(cls.libdir))
        cls.env.pop("ORRERY_ACP", None)
        cls.pc_env = dict(os.environ, PKG_CONFIG_PATH=str(cls.libdir / "pkgconfig"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, True)

    def check(self, result):
        self.assertEqual(result.returncode, 0,
                         result.stdout.decode(errors="replace") + result.stderr.decode(errors="replace"))
        return result.stdout.decode()

    def build_with_pkg_config(self, source, name):
        """Builds with the compiler and what pkg-config gives, and nothing else
        (no -std): the .pc file must carry the language level."""
        flags = self.check(run(["pkg-config", "--cflags", "--libs", "orrery"],
                               env=self.pc_env)).split()
        (self.tmp / f"{name}.cpp").write_text(source)
        binary = self.tmp / name
        self.check(run([COMPILER, *SANITIZER_FLAGS, self.tmp / f"{name}.cpp", *flags,
                        "-o", binary]))
        return binary

    def build_with_cmake(self, source, name):
        project = self.tmp / name
        project.mkdir()
        (project / "main.cpp").write_text(source)
        (project / "CMakeLists.txt").write_text(
            "cmake_minimum_required(VERSION 3.25)\nproject(consumer CXX)\n"
            "find_package(Orrery 1.0 REQUIRED)\n"
            "add_executable(consumer main.cpp)\n"
            "target_link_libraries(consumer PRIVATE Orrery::orrery)\n")
        build = project / "build"
        self.check(run(["cmake", "-S", project, "-B", build, f"-DCMAKE_PREFIX_PATH={self.prefix}",
                        f"-DCMAKE_CXX_COMPILER={COMPILER}",
                        f"-DCMAKE_CXX_FLAGS={' '.join(SANITIZER_FLAGS)}"]))
        self.check(run(["cmake", "--build", build]))
        return build / "consumer"

    def test_pkg_config_file(self):
        cflags = self.check(run(["pkg-config", "--cflags", "orrery"], env=self.pc_env)).split()
        self.assertIn("-std=c++20", cflags)
        self.assertIn(self.include.resolve(),
                      [Path(f[2:]).resolve() for f in cflags if f.startswith("-I")])

    def test_headers_alone_give_the_library_integer_size(self):
        """A program built with pkg-config's flags alone sees the integer cap
        the library was built with: a header with another cap would declare
        integers of another size, whose functions the library lacks."""
        cap = int(os.environ.get("ORRERY_MAX_RSA_BITS", "2559"))
        binary = self.build_with_pkg_config(
            '#include "crypto/big_integer.h"\n'
            f"static_assert(orrery::kMaxRsaBits == {cap});\n"
            "int main() {\n"
            '  return orrery::BigInteger::FromHex("10001").BitLength() == 17 ? 0 : 1;\n'
            "}\n", "integer_cap")
        self.check(run([binary], env=self.env))

    def test_installed_headers_declare_only_what_the_library_defines(self):
        """Every function the installed headers declare without defining it
        is exported by the installed library, so no program that includes
        them fails to link. clang lists the declarations."""
        headers = sorted(p.relative_to(self.include) for p in self.include.rglob("*.h"))
        unit = self.tmp / "all_headers.cpp"
        unit.write_text("".join(f'#include "{h}"\n' for h in headers))
        ast = self.check(run(["clang++", "-std=c++20", f"-I{self.include}", "-fsyntax-only",
                              "-Xclang", "-ast-dump=json", "-Xclang", "-ast-dump-filter",
                              "-Xclang", "orrery", unit]))
        decoder = json.JSONDecoder()
        roots, at = [], 0
        while True:
            while at < len(ast) and ast[at].isspace():
                at += 1
            if at == len(ast):
                break
            node, at = decoder.raw_decode(ast, at)
            roots.append(node)

        functions = {"FunctionDecl", "CXXMethodDecl", "CXXConstructorDecl",
                     "CXXDestructorDecl", "CXXConversionDecl"}
        declared, defined = {}, set()

        def has_definition(node):
            return (any(child.get("kind") == "CompoundStmt" for child in node.get("inner") or [])
                    or any(node.get(k) for k in ("inline", "constexpr", "consteval",
                                                 "explicitlyDefaulted", "explicitlyDeleted",
                                                 "pure")))

        # Bodiless member functions of each class template, by name: an
        # instance's member is the library's to define when its pattern has
        # no body in the headers (an explicit instantiation declaration).
        bodiless_patterns = {}

        def collect_patterns(node):
            if node.get("kind") == "ClassTemplateDecl":
                for record in node.get("inner") or []:
                    if record.get("kind") == "CXXRecordDecl":
                        for member in record.get("inner") or []:
                            if member.get("kind") in functions and not has_definition(member):
                                bodiless_patterns.setdefault(node["name"], set()).add(member["name"])
            for child in node.get("inner") or []:
                collect_patterns(child)

        def walk(node, outer):
            """`outer`: the enclosing template or class template instance."""
            kind = node.get("kind")
            if kind == "NamespaceDecl" and not node.get("name"):
                return
            if kind in functions and "mangledName" in node and not node.get("isImplicit"):
                name = node["mangledName"]
                if has_definition(node):
                    defined.add(name)
                elif node.get("storageClass") == "static":
                    pass
                elif outer is None:
                    declared[name] = node.get("name")
                elif outer.get("kind") == "FunctionTemplateDecl":
                    patterns = [c for c in outer.get("inner") or []
                                if c.get("kind") == "FunctionDecl" and "mangledName" not in c]
                    if patterns and not any(has_definition(p) for p in patterns):
                        declared[name] = node.get("name")
                elif outer.get("kind") == "ClassTemplateSpecializationDecl":
                    if node.get("name") in bodiless_patterns.get(outer.get("name"), ()):
                        declared[name] = node.get("name")
            if kind in ("ClassTemplateDecl", "FunctionTemplateDecl",
                        "ClassTemplatePartialSpecializationDecl",
                        "ClassTemplateSpecializationDecl"):
                outer = node
            for child in node.get("inner") or []:
                walk(child, outer)

        for root in roots:
            collect_patterns(root)
        for root in roots:
            walk(root, None)
        needed = set(declared) - defined
        self.assertIn("_ZN6orrery8platform16CoCreateInstanceERKNS0_4GUIDEPNS0_8IUnknownEjS3_PPv",
                      needed)
        self.assertTrue(any("BasicBigInteger" in name for name in needed))
        exported = set(self.check(run(["nm", "-D", "--defined-only",
                                       self.libdir / "liborrery.so"])).split())
        missing = sorted(needed - exported)
        demangled = self.check(run(["c++filt", *missing])) if missing else ""
        self.assertEqual(missing, [], demangled)

    def test_loader_consumers(self):
        """A program that creates the class by program identifier links
        against the installed library and runs, built with CMake and with
        pkg-config."""
        registered = run([self.tool, "register"], env=self.env)
        self.check(registered)
        for binary in (self.build_with_cmake(LOADER_CONSUMER, "loader-cmake"),
                       self.build_with_pkg_config(LOADER_CONSUMER, "loader-pc")):
            with self.subTest(binary=binary.name):
                lines = self.check(run([binary, DATA / "national_org.der"],
                                       env=self.env)).splitlines()
                self.assertEqual(lines, [
                    "CLSIDFromProgID 00000000 {3D8B2E41-7C65-4A09-B1F3-5E2A90C4D718}",
                    "CoGetClassObject 00000000",
                    "CoCreateInstance 00000000 servers 1",
                    "SetCertificate 00000000",
                    f"bstrSubject 10 00000000 {NATIONAL_SUBJECT}",
                    "servers 0",
                ])

    def test_readme_example(self):
        """The README's C++ program, as README.md has it, builds against the
        installed package and prints what the tool reports."""
        readme = (SOURCE / "README.md").read_text()
        blocks = re.findall(r"^```cpp\n(.*?)^```", readme, re.S | re.M)
        self.assertEqual(len(blocks), 1)
        binary = self.build_with_pkg_config(blocks[0], "subject")
        for name in ("national_org.der", "leaf.der", "san_all_kinds.der"):
            with self.subTest(certificate=name):
                # The texts, whatever the exit status says of the rest.
                report = json.loads(run([self.tool, "inspect", "--json", DATA / name],
                                        env=self.env).stdout)
                output = self.check(run([binary, DATA / name], env=self.env))
                self.assertEqual(output, f"subject:   {report['bstrSubject']}\n"
                                         f"not after: {report['bstrNotAfter']}\n")
        self.assertIn("SetCertificate: 0x720000f1",
                      run([binary, SOURCE / "README.md"], env=self.env).stderr.decode())

    def test_man_page(self):
        page = self.prefix / "share/man/man1/orrery.1"
        self.assertTrue(page.exists())
        shown = self.check(run(["man", "-l", page],
                               env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="0",
                                        MANPAGER="cat", PAGER="cat")))
        shown = re.sub(r".\x08", "", shown)  # overstrike bold and underline
        sections = re.findall(r"^([A-Z][A-Z ]+)$", shown, re.M)
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "SUBCOMMANDS",
                        "EXIT STATUS", "ENVIRONMENT", "EXAMPLES", "SEE ALSO"):
            self.assertIn(section, sections)
        long_lines = [line for line in shown.splitlines() if len(line) > 80]
        self.assertEqual(long_lines, [])

        def section(name):
            following = sections[sections.index(name) + 1]
            return "\n" + shown.split(f"\n{name}\n", 1)[1].split(f"\n\n{following}\n", 1)[0]

        exit_status = section("EXIT STATUS")
        for subcommand in SUBCOMMANDS:
            self.assertRegex(exit_status, rf"\n {{7}}(\S+, )*{subcommand}\b", subcommand)
            self.assertRegex(section("SUBCOMMANDS"), rf"\n {{3}}{subcommand}\n", subcommand)
        for variable in ("ORRERY_ACP", "ORRERY_REGISTRY_DIR", "XDG_CONFIG_HOME"):
            self.assertRegex(section("ENVIRONMENT"), rf"\n {{7}}{variable}\n", variable)
        # Options are typed with ASCII hyphens, and nothing is hyphenated.
        self.assertIn("--half-bits", shown)
        self.assertNotIn("\u2010", shown)
        self.assertNotIn("\u2212", shown)

    def test_bash_completion(self):
        completions = list(self.prefix.glob("share/bash-completion/completions/orrery"))
        self.assertEqual(len(completions), 1, list(self.prefix.rglob("*completion*")))
        cases = [
            # words typed so far (the last is being completed), expected replies
            ([""], SUBCOMMANDS),
            (["ver"], ["verify-cert", "verify"]),
            (["--v"], ["--version"]),
            (["inspect", "--j"], ["--json"]),
            (["--version", "keygen", "--half"], ["--half-bits"]),
            (["verify-cert", "--is"], ["--issuer"]),
            (["host", "--progid", "Orrery.L"], ["Orrery.Lodestar", "Orrery.Lodestar.1"]),
            (["crl-check", "leaf.der", "crl_ca1_lists_l"],
             ["crl_ca1_lists_leaf.der", "crl_ca1_lists_leaf.pem"]),
        ]
        script = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); '
                  '_orrery; printf "%s\\n" "${COMPREPLY[@]}"')
        for words, expected in cases:
            with self.subTest(words=words):
                output = self.check(run(["bash", "-c", script, "bash", completions[0],
                                         self.tool, *words], env=self.env, cwd=DATA))
                self.assertEqual(sorted(output.split()), sorted(expected))


if __name__ == "__main__":
    unittest.main()

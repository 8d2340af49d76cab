#!/usr/bin/env python3
"""The orrery tool run as a user runs it: a process, its output, its exit
status. Every subcommand, DER and PEM, standard input, JSON and text, and the
error exits. OpenSSL and hashlib serve as independent oracles.

CTest runs one test class at a time (cli_test.py -v InspectTest); the
environment names the tool (ORRERY_TOOL), the fixtures (ORRERY_TEST_DATA_DIR)
and the build's cap on RSA moduli (ORRERY_MAX_RSA_BITS). Every process gets
its own registry store in a temporary directory, never the user's.
"""

import base64
import hashlib
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

TOOL = os.environ.get("ORRERY_TOOL", "orrery")
DATA = Path(os.environ.get("ORRERY_TEST_DATA_DIR", Path(__file__).resolve().parents[2] / "tests/data"))
SOURCE = Path(os.environ.get("ORRERY_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BINARY = Path(os.environ.get("ORRERY_BINARY_DIR", SOURCE / "build"))
SANITIZE = os.environ.get("ORRERY_SANITIZE") == "1"
KEYS = DATA / "keys"
# The longest RSA modulus the tool's integers hold, and the half key lengths
# and integer capacity derived from it as the library derives them.
MAX_RSA_BITS = int(os.environ.get("ORRERY_MAX_RSA_BITS", "2559"))
MAX_HALF_BITS = (MAX_RSA_BITS + 1) // 2
MAX_LIMBS = (MAX_RSA_BITS // 8 + 1 + 3) // 4

NATIONAL_SUBJECT = ("C=TW,L=臺北市,O=範例科技股份有限公司,OU=資訊安全部,"
                    "CN=範例科技股份有限公司,S=12345675")
CA1_NAME = "C=TW,O=Orrery Test PKI,CN=Orrery Test Root CA 1"
INSPECT_KEYS = [
    "SetCertificate", "derCertSN", "derPubKey", "derSubject", "derIssuer", "bstrCertSN",
    "bstrIssuer", "bstrSubject", "derCert", "bstrNotBefore", "bstrNotAfter",
    "bstrSubjectAltName", "derExtensions", "GetCardType", "GetCertType",
    "GetUnifromOrganizationID", "notBefore", "notAfter", "sha256Fingerprint", "sha1Fingerprint",
    "subjectAltNames", "subjectRFC4514", "issuerRFC4514",
]
OK = "0x00000000"


class ToolTestCase(unittest.TestCase):
    """Runs the tool with a private registry store and working directory."""

    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="orrery-cli-"))
        self.store = self.tmp / "registry"
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def run_tool(self, *args, stdin=b"", env=None):
        environment = dict(os.environ, ORRERY_REGISTRY_DIR=str(self.store))
        environment.pop("ORRERY_ACP", None)
        environment.update(env or {})
        return subprocess.run([TOOL, *map(str, args)], input=stdin, capture_output=True,
                              env=environment, cwd=self.tmp, timeout=120)

    def run_json(self, *args, stdin=b"", expect=0):
        result = self.run_tool(*args, "--json", stdin=stdin)
        self.assertEqual(result.returncode, expect, result.stderr.decode(errors="replace"))
        return json.loads(result.stdout)

    def run_text(self, *args, stdin=b"", expect=0):
        result = self.run_tool(*args, stdin=stdin)
        self.assertEqual(result.returncode, expect, result.stderr.decode(errors="replace"))
        return result.stdout.decode()

    def assert_usage_error(self, result, mentions=None):
        self.assertEqual(result.returncode, 2, result.stdout)
        self.assertEqual(result.stdout, b"")
        message = result.stderr.decode(errors="replace")
        self.assertTrue(message.strip())
        if mentions:
            self.assertIn(mentions, message)

    def fields(self, text):
        """The "label: value" lines of a text report as a dict."""
        out = {}
        for line in text.splitlines():
            label, _, value = line.partition(":")
            out[label] = value.strip()
        return out


def openssl(*args, stdin=None):
    return subprocess.run(["openssl", *map(str, args)], input=stdin, capture_output=True,
                          check=True).stdout


def tlv(tag, content):
    """One DER element, the length in its shortest form."""
    if len(content) < 0x80:
        return bytes([tag, len(content)]) + content
    length = len(content).to_bytes((len(content).bit_length() + 7) // 8, "big")
    return bytes([tag, 0x80 | len(length)]) + length + content


def header_length(element):
    return 2 if element[1] < 0x80 else 2 + (element[1] & 0x7F)


def elements(element):
    """The whole elements of a constructed element's content."""
    content, out = element[header_length(element):], []
    while content:
        size = header_length(content)
        if content[1] >= 0x80:
            size += int.from_bytes(content[2:size], "big")
        else:
            size += content[1]
        out.append(content[:size])
        content = content[size:]
    return out


def with_rsa_modulus(certificate, modulus):
    """The certificate with its key replaced by an RSAPublicKey of `modulus`
    (the INTEGER's content) and exponent 65537; the signature is kept."""
    tbs, algorithm, signature = elements(certificate)
    fields = elements(tbs)
    # After version (when present), serial, signature, issuer, validity and
    # subject.
    key_info = 6 if fields[0][0] == 0xA0 else 5
    key = tlv(0x30, tlv(0x02, modulus) + tlv(0x02, b"\x01\x00\x01"))
    fields[key_info] = tlv(0x30, elements(fields[key_info])[0] + tlv(0x03, b"\x00" + key))
    return tlv(0x30, tlv(0x30, b"".join(fields)) + algorithm + signature)


class UsageTest(ToolTestCase):
    SUBCOMMANDS = ["inspect", "verify-cert", "verify", "crl-check", "sha1", "keygen",
                   "register", "unregister", "host"]

    def test_version_names_the_module_version_and_the_build(self):
        result = self.run_tool("--version")
        self.assertEqual(result.returncode, 0)
        lines = result.stdout.decode().splitlines()
        self.assertEqual(lines[0], "orrery 1.0.0.5")
        self.assertTrue(lines[1].startswith("build: "), lines)

    def test_every_subcommand_has_help(self):
        top = self.run_text("--help")
        for name in self.SUBCOMMANDS:
            with self.subTest(name):
                self.assertIn(name, top)
                help_text = self.run_text(name, "--help")
                self.assertIn("Usage:", help_text.replace("USAGE", "Usage"))
                self.assertIn(name, help_text)

    def test_usage_errors_exit_2_with_a_message(self):
        leaf = DATA / "leaf.der"
        rows = [
            [],
            ["frobnicate"],
            ["inspect"],
            ["inspect", "--bogus", leaf],
            ["inspect", leaf, leaf],
            ["verify-cert", leaf],
            ["verify-cert", leaf, "--issuer", leaf, "--key", KEYS / "ca1.rsapub.der"],
            ["verify", "--key", KEYS / "leaf.rsapub.der", "--cert", leaf, leaf, leaf],
            ["verify", "--key", KEYS / "leaf.rsapub.der", leaf],
            ["crl-check", leaf],
            ["sha1", leaf, leaf],
            ["keygen", "--half-bits", "many", "--public", "p", "--private", "k"],
            ["keygen", "--half-bits", "99999999999", "--public", "p", "--private", "k"],
            ["keygen", "--half-bits", "256", "--public", "p"],
            ["keygen", "--half-bits", "", "--public", "p", "--private", "k"],
            ["keygen", "--half-bits", "-256", "--public", "p", "--private", "k"],
            ["keygen", "--bits", "511", "--public", "p", "--private", "k"],
            ["keygen", "--bits", "0", "--public", "p", "--private", "k"],
            ["keygen", "--bits", 2 * MAX_HALF_BITS + 2, "--public", "p", "--private", "k"],
            ["keygen", "--half-bits", "0", "--public", "p", "--private", "k"],
            ["keygen", "--half-bits", MAX_HALF_BITS + 1, "--public", "p", "--private", "k"],
            ["keygen", "--bits", "512", "--half-bits", "256", "--public", "p", "--private", "k"],
        ]
        for args in rows:
            with self.subTest(args=[str(a) for a in args]):
                result = self.run_tool(*args)
                # Nothing is written; what a faulty row writes is removed so
                # that the next row fails, if at all, for a reason of its own.
                written = sorted(p for p in self.tmp.iterdir() if p != self.store)
                for path in written:
                    path.unlink()
                self.assert_usage_error(result)
                self.assertEqual([p.name for p in written], [])

    def test_input_errors_exit_2_with_a_message(self):
        bad = self.tmp / "bad.pem"
        unterminated = self.tmp / "unterminated.pem"
        bad.write_text("-----BEGIN CERTIFICATE-----\nnot*base64\n-----END CERTIFICATE-----\n")
        unterminated.write_text("-----BEGIN CERTIFICATE-----\nQUJD\n")
        crl_pem = DATA / "crl_ca1_lists_leaf.pem"
        rows = [
            (["inspect", self.tmp / "missing.der"], "missing.der"),
            (["inspect", self.tmp], "Is a directory"),
            (["inspect", bad], "Base64"),
            (["inspect", unterminated], "no END"),
            (["inspect", crl_pem], "X509 CRL"),
            (["crl-check", DATA / "leaf.der", DATA / "leaf.pem"], "CERTIFICATE"),
            (["verify", "--key", DATA / "leaf.pem", DATA / "message.bin", DATA / "message.bin"],
             "PUBLIC KEY"),
            (["crl-check", "-", "-"], "standard input"),
            (["verify-cert", "-", "--issuer", "-"], "standard input"),
            (["sha1", self.tmp / "missing.bin"], "missing.bin"),
        ]
        for args, mentions in rows:
            with self.subTest(args=[str(a) for a in args]):
                self.assert_usage_error(self.run_tool(*args), mentions)

    def test_unknown_subcommand_lists_the_subcommands(self):
        result = self.run_tool("frobnicate", "x")
        self.assert_usage_error(result, "unknown subcommand frobnicate")
        for name in self.SUBCOMMANDS:
            self.assertIn(name, result.stderr.decode())

    def test_help_states_each_exit_rule(self):
        for name in self.SUBCOMMANDS:
            with self.subTest(name):
                self.assertIn("Exit status:", self.run_text(name, "--help"))

    def test_inputs_over_their_bound_exit_2(self):
        # A certificate, key or signature is at most 64 MiB, a list 4 GiB:
        # an endless device stops at the bound, a larger file is not read.
        huge = self.tmp / "huge"
        with open(huge, "wb") as f:
            f.truncate((64 << 20) + 1)
        larger = self.tmp / "larger"
        with open(larger, "wb") as f:
            f.truncate((4 << 30) + 1)
        rows = [
            (["inspect", "-"], b"text, and no end of it\n" * ((64 << 20) // 23 + 1)),
            (["inspect", huge], b""),
            (["verify-cert", DATA / "leaf.der", "--key", huge], b""),
            (["verify", "--key", KEYS / "leaf.rsapub.der", DATA / "message.bin", huge], b""),
            (["crl-check", DATA / "leaf.der", larger], b""),
            (["sha1", larger], b""),
        ]
        for args, stdin in rows:
            with self.subTest(args=[str(a) for a in args]):
                self.assert_usage_error(self.run_tool(*args, stdin=stdin), "larger than")

    def test_inputs_that_cannot_start_der_or_pem_are_read_no_further(self):
        # An endless device, or a SEQUENCE that declares more than the
        # bound, fails as a malformed input would, without reading on to
        # the bound (4 GiB of /dev/zero for a list).
        leaf = DATA / "leaf.der"
        beyond_list = b"\x30\x84\xff\xff\xff\xff" + bytes(1 << 20)
        beyond_certificate = b"\x30\x84\x04\x00\x00\x00" + bytes(1 << 20)
        rows = [
            (["crl-check", leaf, "/dev/zero"], b"", "CheckCertStatusFromCRL"),
            (["crl-check", leaf, "-"], beyond_list, "CheckCertStatusFromCRL"),
            (["crl-check", "/dev/zero", DATA / "crl_ca1_lists_leaf.der"], b"", "SetCertificate"),
            (["inspect", "/dev/zero"], b"", "SetCertificate"),
            (["inspect", "-"], beyond_certificate, "SetCertificate"),
        ]
        for args, stdin, operation in rows:
            with self.subTest(args=[str(a) for a in args]):
                result = self.run_tool(*args, "--json", stdin=stdin)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(json.loads(result.stdout)[operation], "0x720000f1")

    def test_unwritable_output_is_an_error(self):
        with open("/dev/full", "wb") as full:
            result = subprocess.run([TOOL, "sha1", DATA / "message.bin"], stdout=full,
                                    stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"standard output", result.stderr)


class InspectTest(ToolTestCase):
    def test_national_sample_in_json(self):
        report = self.run_json("inspect", DATA / "national_org.der")
        self.assertEqual(list(report), INSPECT_KEYS)
        der = (DATA / "national_org.der").read_bytes()
        self.assertEqual(report["SetCertificate"], OK)
        self.assertEqual(report["derCertSN"], "02081a2b3c4d5e6f0001")
        self.assertEqual(report["bstrCertSN"], "1A2B3C4D5E6F0001")
        self.assertEqual(report["derPubKey"], (KEYS / "national.rsapub.der").read_bytes().hex())
        self.assertEqual(report["derCert"], der.hex())
        self.assertIn(bytes.fromhex(report["derSubject"]), der)
        self.assertIn(bytes.fromhex(report["derExtensions"]), der)
        self.assertEqual(report["bstrSubject"], NATIONAL_SUBJECT)
        self.assertEqual(report["bstrIssuer"], CA1_NAME)
        self.assertEqual(report["bstrNotBefore"], "250301000000Z")
        self.assertEqual(report["bstrNotAfter"], "300228235959Z")
        self.assertEqual(report["bstrSubjectAltName"], "")
        self.assertEqual(report["GetCardType"], {"status": OK, "value": "HCA"})
        self.assertEqual(report["GetCertType"], {"status": OK, "value": "2.16.886.1.100.3.1.1"})
        self.assertEqual(report["GetUnifromOrganizationID"], {
            "0": {"status": OK, "value": "2.16.886.1.100.3.3.12345675"},
            "1": {"status": OK, "value": "12345675"},
        })
        # The issuer's DER is ca1's subject, as ca1's own report gives it.
        ca1 = self.run_json("inspect", DATA / "ca1.der")
        self.assertEqual(report["derIssuer"], ca1["derSubject"])

    def test_national_sample_in_text(self):
        fields = self.fields(self.run_text("inspect", DATA / "national_org.der"))
        self.assertEqual(fields["SetCertificate"], "0x00000000: success")
        self.assertEqual(fields["bstrSubject"], NATIONAL_SUBJECT)
        self.assertEqual(fields["GetCardType"], "HCA (0x00000000: success)")
        self.assertEqual(fields["GetUnifromOrganizationID(0)"],
                         "2.16.886.1.100.3.3.12345675 (0x00000000: success)")
        self.assertEqual(fields["GetUnifromOrganizationID(1)"], "12345675 (0x00000000: success)")
        self.assertEqual(fields["derCertSN"], "02081a2b3c4d5e6f0001")

    def test_standard_input_der_and_pem(self):
        expected = self.run_json("inspect", DATA / "national_org.der")
        for name in ("national_org.der", "national_org.pem"):
            with self.subTest(name):
                self.assertEqual(
                    self.run_json("inspect", "-", stdin=(DATA / name).read_bytes()), expected)

    def test_bundle_inspects_every_certificate(self):
        names = ["leaf", "ca1", "national_org"]
        bundle = self.tmp / "bundle.pem"
        # A key block in between is not a certificate and is skipped.
        bundle.write_bytes((DATA / "leaf.pem").read_bytes() + (KEYS / "ca1.spki.pem").read_bytes()
                           + (DATA / "ca1.pem").read_bytes()
                           + (DATA / "national_org.pem").read_bytes())
        reports = self.run_json("inspect", bundle)
        self.assertIsInstance(reports, list)
        self.assertEqual(len(reports), 3)
        for name, report in zip(names, reports):
            result = self.run_tool("inspect", "--json", DATA / f"{name}.der")
            self.assertEqual(report, json.loads(result.stdout), name)
        text = self.run_text("inspect", bundle)
        self.assertIn("# certificate 1 of 3\n", text)
        self.assertIn("# certificate 3 of 3\n", text)
        self.assertEqual(text.count("SetCertificate:"), 3)

    def test_certificate_without_national_attributes_exits_0(self):
        # What a classification does not find is information: "absent".
        report = self.run_json("inspect", DATA / "leaf.der")
        self.assertEqual(report["SetCertificate"], OK)
        self.assertEqual(report["bstrSubjectAltName"], "leaf.orrery.test")
        self.assertEqual(report["GetCardType"], {"status": "0xa000008b", "value": None})
        fields = self.fields(self.run_text("inspect", DATA / "leaf.der"))
        self.assertEqual(fields["GetCertType"],
                         "absent (0xa000008b: the certificate has no such extension)")
        # In the system's CA bundle (no certificate has the national
        # attributes) only keys the component cannot take fail, each named.
        bundle = Path("/etc/ssl/certs/ca-certificates.crt")
        if bundle.exists():
            result = self.run_tool("inspect", "--json", bundle)
            reports = json.loads(result.stdout)
            self.assertGreater(len(reports), 100)
            failed = [r for r in reports if r["SetCertificate"] != OK]
            self.assertEqual(result.returncode, 1 if failed else 0)
            lines = result.stderr.decode().splitlines()
            self.assertEqual(len(lines), len(failed))
            for line in lines:
                self.assertRegex(
                    line, rf"(is not supported|RSA key of \d+ bits: the limit is {MAX_RSA_BITS})$")

    def test_undecodable_input_says_so_in_one_line(self):
        truncated = self.tmp / "truncated.der"
        truncated.write_bytes((DATA / "leaf.der").read_bytes()[:500])
        # The shortest modulus the integers cannot hold: a sign byte and
        # 4 MAX_LIMBS bytes, 32 MAX_LIMBS bits.
        over_cap = self.tmp / "over_cap.der"
        over_cap.write_bytes(with_rsa_modulus((DATA / "selfsigned_rsa4096.der").read_bytes(),
                                              b"\x00" + b"\xc3" * (4 * MAX_LIMBS)))
        rows = [
            (DATA / "message.bin", "did not decode as a certificate (0x720000f1: malformed"),
            (truncated, "did not decode as a certificate (0x720000f1: malformed"),
            (DATA / "ec_p256.der",
             "public key algorithm id-ecPublicKey (1.2.840.10045.2.1) is not supported"),
            (over_cap, f"RSA key of {32 * MAX_LIMBS} bits: the limit is {MAX_RSA_BITS}"),
        ]
        if MAX_RSA_BITS < 4096:
            rows.append((DATA / "selfsigned_rsa4096.pem",
                         f"RSA key of 4096 bits: the limit is {MAX_RSA_BITS}"))
        else:
            # A build widened to 4096 bits takes the key, and the
            # certificate verifies under it.
            report = self.run_json("inspect", DATA / "selfsigned_rsa4096.pem")
            self.assertEqual(report["SetCertificate"], OK)
            self.assertEqual(report["derPubKey"], (KEYS / "rsa4096.rsapub.der").read_bytes().hex())
            report = self.run_json("verify-cert", DATA / "selfsigned_rsa4096.pem", "--issuer",
                                   DATA / "selfsigned_rsa4096.pem")
            self.assertEqual(report["VerifyCertificate"], OK)
        for path, message in rows:
            with self.subTest(path.name):
                result = self.run_tool("inspect", path)
                self.assertEqual(result.returncode, 1)
                lines = result.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertIn(message, lines[0])
                self.assertIn(path.name, lines[0])
        # The key's reason also replaces "malformed DER" in the report.
        fields = self.fields(self.run_text("inspect", DATA / "ec_p256.der", expect=1))
        self.assertEqual(fields["SetCertificate"], "0x720000f1: public key algorithm "
                         "id-ecPublicKey (1.2.840.10045.2.1) is not supported")

    def test_dates_fingerprints_and_names_agree_with_openssl(self):
        names = ["leaf", "ca1", "national_org", "names_mixed_types", "san_all_kinds",
                 "selfsigned_rsa4096", "ec_p256", "national_org_long"]
        for name in names:
            with self.subTest(name):
                pem = DATA / f"{name}.pem"
                result = self.run_tool("inspect", "--json", pem)
                report = json.loads(result.stdout)
                dates = openssl("x509", "-in", pem, "-noout", "-startdate", "-enddate",
                                "-dateopt", "iso_8601").decode().splitlines()
                self.assertEqual(report["notBefore"],
                                 dates[0].split("=", 1)[1].replace(" ", "T"))
                self.assertEqual(report["notAfter"], dates[1].split("=", 1)[1].replace(" ", "T"))
                for digest in ("sha256", "sha1"):
                    line = openssl("x509", "-in", pem, "-noout", "-fingerprint", f"-{digest}")
                    expected = line.decode().split("=", 1)[1].strip().replace(":", "").lower()
                    self.assertEqual(report[f"{digest}Fingerprint"], expected)
                for field in ("subject", "issuer"):
                    line = openssl("x509", "-in", pem, "-noout", f"-{field}", "-nameopt",
                                   "RFC2253,-esc_msb").decode().strip()
                    self.assertEqual(self.rdns(report[f"{field}RFC4514"]),
                                     self.rdns(line.split("=", 1)[1]))
        short = self.run_text("inspect", "--fingerprint", DATA / "leaf.pem")
        leaf = self.run_json("inspect", DATA / "leaf.pem")
        self.assertEqual(short, f"sha256:{leaf['sha256Fingerprint']} "
                         f"sha1:{leaf['sha1Fingerprint']} {leaf['subjectRFC4514']}\n")
        result = self.run_tool("inspect", "--fingerprint", DATA / "message.bin")
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertIn(b"not a certificate", result.stderr)

    @staticmethod
    def rdns(text):
        """An RFC 4514 name as its RDNs, each a sorted list of members:
        openssl writes a multi-valued RDN's members last first."""
        return [sorted(re.split(r"(?<!\\)\+", rdn)) for rdn in re.split(r"(?<!\\),", text)]

    def test_every_subject_alternative_name_with_its_kind(self):
        report = self.run_json("inspect", DATA / "san_all_kinds.der")
        self.assertEqual(report["bstrSubjectAltName"], "www.orrery.test")
        self.assertEqual(report["subjectAltNames"], [
            {"kind": "otherName", "value": "1.3.6.1.4.1.311.20.2.3:alice@corp.orrery.test"},
            {"kind": "rfc822Name", "value": "alice@orrery.test"},
            {"kind": "uniformResourceIdentifier", "value": "https://www.orrery.test/alice"},
            {"kind": "dNSName", "value": "www.orrery.test"},
            {"kind": "iPAddress", "value": "192.168.1.1"},
            {"kind": "iPAddress", "value": "2001:db8::1"},
            {"kind": "directoryName", "value": "CN=Alice Directory,O=Orrery Test PKI,C=TW"},
            {"kind": "registeredID", "value": "1.2.3.4.5"},
        ])
        self.assertEqual(self.run_json("inspect", DATA / "national_org.der")["subjectAltNames"],
                         [])

    def test_long_der_fields_are_abbreviated_in_text(self):
        report = self.run_json("inspect", DATA / "leaf.der")
        short = self.fields(self.run_text("inspect", DATA / "leaf.der"))
        full = self.fields(self.run_text("inspect", "--der", DATA / "leaf.der"))
        for name in ("derCert", "derPubKey", "derExtensions"):
            with self.subTest(name):
                size = len(report[name]) // 2
                self.assertTrue(short[name].startswith(f"({size} bytes) {report[name][:32]}..."))
                self.assertEqual(full[name], report[name])
        self.assertEqual(short["derCertSN"], report["derCertSN"])

    def test_bytes_that_are_no_certificate_still_report_every_field(self):
        report = self.run_json("inspect", DATA / "message.bin", expect=1)
        self.assertEqual(list(report), INSPECT_KEYS)
        self.assertNotEqual(report["SetCertificate"], OK)
        self.assertEqual(report["derCert"], "")
        self.assertEqual(report["bstrSubject"], "")
        self.assertEqual(report["GetCardType"], {"status": "0x90000002", "value": None})

    def test_empty_input_is_passed_to_the_component(self):
        report = self.run_json("inspect", "-", stdin=b"", expect=1)
        self.assertEqual(report["SetCertificate"], "0x720000f1")

    def test_text_fields_stay_on_their_lines(self):
        # Every line of a text report is one field; names with long texts
        # included.
        text = self.run_text("inspect", DATA / "national_org_long.der")
        for line in text.splitlines():
            self.assertRegex(line, r"^[A-Za-z0-9()]+:( |$)")
            self.assertFalse(any(ord(c) < 0x20 for c in line), line)


class InspectFixturesTest(ToolTestCase):
    def test_pem_and_der_give_the_same_report_for_every_fixture(self):
        names = sorted(p.stem for p in DATA.glob("*.der") if not p.name.startswith("crl_"))
        self.assertGreater(len(names), 15)
        for name in names:
            with self.subTest(name):
                der = self.run_tool("inspect", "--json", DATA / f"{name}.der")
                pem = self.run_tool("inspect", "--json", DATA / f"{name}.pem")
                self.assertIn(der.returncode, (0, 1))
                self.assertEqual(pem.returncode, der.returncode)
                self.assertEqual(json.loads(pem.stdout), json.loads(der.stdout))
                # Exit 0 exactly when SetCertificate succeeds.
                report = json.loads(der.stdout)
                self.assertEqual(der.returncode, 0 if report["SetCertificate"] == OK else 1)


class VerifyCertTest(ToolTestCase):
    def test_issuer_certificate_table(self):
        rows = [
            ("leaf.der", "ca1.der", OK),
            ("leaf.pem", "ca1.pem", OK),
            ("national_org.der", "ca1.pem", OK),
            ("selfsigned_rsa512.der", "selfsigned_rsa512.der", OK),
            ("leaf.der", "ca2.der", "0x800000fa"),
            ("leaf_sig_unused_bits4.der", "ca1.der", "0x98000002"),
        ]
        for cert, issuer, status in rows:
            with self.subTest(cert=cert, issuer=issuer):
                report = self.run_json("verify-cert", DATA / cert, "--issuer", DATA / issuer,
                                       expect=0 if status == OK else 1)
                self.assertEqual(list(report), ["SetCertificate", "issuer", "VerifyCertificate"])
                self.assertEqual(report["issuer"]["certificate"], 1)
                self.assertEqual(report["issuer"]["SetCertificate"], OK)
                inspected = json.loads(self.run_tool("inspect", "--json", DATA / issuer).stdout)
                self.assertEqual(report["issuer"]["derPubKey"], inspected["derPubKey"])
                self.assertEqual(report["VerifyCertificate"], status)

    def test_openssl_agrees_on_the_issuer_table(self):
        for cert, issuer in [("leaf.pem", "ca1.pem"), ("leaf.pem", "ca2.pem")]:
            with self.subTest(cert=cert, issuer=issuer):
                oracle = subprocess.run(
                    ["openssl", "verify", "-partial_chain", "-CAfile", DATA / issuer, DATA / cert],
                    capture_output=True)
                result = self.run_tool("verify-cert", DATA / cert, "--issuer", DATA / issuer)
                self.assertEqual(result.returncode == 0, oracle.returncode == 0)

    def test_key_file_forms(self):
        rows = [
            (KEYS / "ca1.rsapub.der", 0),
            (self.pem("RSA PUBLIC KEY", KEYS / "ca1.rsapub.der"), 0),
            (KEYS / "ca2.rsapub.der", 1),
        ]
        for key, exit_status in rows:
            with self.subTest(key=str(key)):
                result = self.run_tool("verify-cert", DATA / "leaf.der", "--key", key)
                self.assertEqual(result.returncode, exit_status, result.stdout)

    def test_subject_public_key_info_keys(self):
        # openssl's default key form works; the component gets the
        # RSAPublicKey inside it. A key of another algorithm is named.
        rows = [(KEYS / "ca1.spki.pem", 0), (KEYS / "ca1.spki.der", 0),
                (KEYS / "ca2.spki.pem", 1)]
        for key, exit_status in rows:
            with self.subTest(key=key.name):
                self.run_json("verify-cert", DATA / "leaf.der", "--key", key, expect=exit_status)
        self.assert_usage_error(
            self.run_tool("verify-cert", DATA / "leaf.der", "--key", KEYS / "ec_p256.spki.der"),
            "id-ecPublicKey (1.2.840.10045.2.1) is not supported")

    def test_issuer_is_found_in_a_bundle_by_subject(self):
        bundle = self.tmp / "bundle.pem"
        bundle.write_bytes(b"".join((DATA / f"{n}.pem").read_bytes()
                                    for n in ("ca2", "leaf", "ca1")))
        report = self.run_json("verify-cert", DATA / "leaf.der", "--issuer", bundle)
        self.assertEqual(report["issuer"]["certificate"], 3)
        self.assertEqual(report["issuer"]["subject"], "CN=Orrery Test Root CA 1,O=Orrery Test PKI,C=TW")
        self.assertEqual(report["VerifyCertificate"], OK)
        text = self.run_text("verify-cert", DATA / "leaf.der", "--issuer", bundle)
        self.assertIn("certificate 3 of 3", self.fields(text)["issuer used"])
        # The system's CA bundle holds the issuer of its own roots.
        system = Path("/etc/ssl/certs/ca-certificates.crt")
        if system.exists():
            first = system.read_text().split("-----END CERTIFICATE-----")[5]
            root = self.tmp / "root.pem"
            root.write_text(first.strip() + "\n-----END CERTIFICATE-----\n")
            report = self.run_json("verify-cert", root, "--issuer", system)
            self.assertEqual(report["issuer"]["certificate"], 6)
        no_issuer = self.tmp / "no_issuer.pem"
        no_issuer.write_bytes((DATA / "ca2.pem").read_bytes() + (DATA / "leaf.pem").read_bytes())
        self.assert_usage_error(self.run_tool("verify-cert", DATA / "leaf.der", "--issuer",
                                              no_issuer), "Orrery Test Root CA 1")

    def test_weak_digests_warn_without_changing_the_exit_status(self):
        rows = [("leaf_md5.der", "md5"), ("leaf_sha1.pem", "sha1"), ("leaf.der", None)]
        for cert, digest in rows:
            with self.subTest(cert):
                result = self.run_tool("verify-cert", DATA / cert, "--issuer", DATA / "ca1.pem")
                self.assertEqual(result.returncode, 0, result.stderr)
                if digest:
                    self.assertIn(f"weak digest {digest}", result.stderr.decode())
                else:
                    self.assertEqual(result.stderr, b"")

    def test_later_operations_run_after_a_failed_one(self):
        report = self.run_json("verify-cert", DATA / "message.bin", "--issuer", DATA / "ca1.der",
                               expect=1)
        self.assertNotEqual(report["SetCertificate"], OK)
        self.assertEqual(report["VerifyCertificate"], "0x90000002")

    def test_certificate_from_standard_input(self):
        report = self.run_json("verify-cert", "-", "--issuer", DATA / "ca1.der",
                               stdin=(DATA / "leaf.pem").read_bytes())
        self.assertEqual(report["VerifyCertificate"], OK)
        text = self.run_text("verify-cert", DATA / "leaf.der", "--issuer", "-",
                             stdin=(DATA / "ca2.pem").read_bytes(), expect=1)
        self.assertEqual(self.fields(text)["VerifyCertificate"],
                         "0x800000fa: the signature does not verify")

    def pem(self, label, der_path):
        path = self.tmp / (der_path.name + ".pem")
        body = base64.encodebytes(der_path.read_bytes()).decode()
        path.write_text(f"-----BEGIN {label}-----\n{body}-----END {label}-----\n")
        return path


class VerifyTest(ToolTestCase):
    def test_signatures_by_key_and_by_certificate(self):
        message = DATA / "message.bin"
        for digest in ("sha1", "sha256", "md5"):
            signature = DATA / f"message.leaf.{digest}.sig"
            with self.subTest(digest=digest):
                report = self.run_json("verify", "--key", KEYS / "leaf.rsapub.der", message,
                                       signature)
                self.assertEqual(report, {"VerifySignatureByRSAPublicKey": OK})
                report = self.run_json("verify", "--cert", DATA / "leaf.pem", message, signature)
                self.assertEqual(report, {"VerifySignatureByCertificate": OK})

    def test_openssl_signatures_with_other_digests(self):
        message = self.tmp / "other.txt"
        message.write_bytes(b"a message signed by openssl\n")
        for digest in ("sha384", "sha512"):
            with self.subTest(digest=digest):
                signature = self.tmp / f"sig.{digest}"
                openssl("dgst", f"-{digest}", "-sign", KEYS / "leaf.key.pem", "-out", signature,
                        message)
                self.run_json("verify", "--cert", DATA / "leaf.der", message, signature)

    def test_wrong_message_or_key(self):
        signature = DATA / "message.leaf.sha256.sig"
        text = self.run_text("verify", "--key", KEYS / "leaf.rsapub.der", "-", signature,
                             stdin=b"another message", expect=1)
        self.assertEqual(self.fields(text)["VerifySignatureByRSAPublicKey"],
                         "0x800000fa: the signature does not verify")
        report = self.run_json("verify", "--cert", DATA / "ca1.der", DATA / "message.bin",
                               signature, expect=1)
        self.assertEqual(report["VerifySignatureByCertificate"], "0x800000fa")

    def test_signature_from_standard_input(self):
        signature = (DATA / "message.leaf.sha1.sig").read_bytes()
        self.run_json("verify", "--key", KEYS / "leaf.rsapub.der", DATA / "message.bin", "-",
                      stdin=signature)

    def test_subject_public_key_info_and_weak_digests(self):
        for key in (KEYS / "leaf.spki.pem", KEYS / "leaf.spki.der", KEYS / "leaf.rsapub.der"):
            for digest in ("md5", "sha1", "sha256"):
                with self.subTest(key=key.name, digest=digest):
                    result = self.run_tool("verify", "--key", key, DATA / "message.bin",
                                           DATA / f"message.leaf.{digest}.sig")
                    self.assertEqual(result.returncode, 0, result.stderr)
                    warned = f"weak digest {digest}".encode() in result.stderr
                    self.assertEqual(warned, digest != "sha256", result.stderr)
        result = self.run_tool("verify", "--cert", DATA / "leaf.pem", DATA / "message.bin",
                               DATA / "message.leaf.md5.sig")
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"weak digest md5", result.stderr)


    def test_key_files_that_hold_no_public_key_are_named(self):
        # Read as an RSAPublicKey, a certificate or a private key gave "key
        # too large".
        traditional, pkcs8 = self.tmp / "rsa.der", self.tmp / "pkcs8.der"
        ec_private = self.tmp / "ec.der"
        openssl("rsa", "-in", KEYS / "leaf.key.pem", "-outform", "DER", "-traditional", "-out",
                traditional)
        openssl("pkcs8", "-topk8", "-nocrypt", "-in", KEYS / "leaf.key.pem", "-outform", "DER",
                "-out", pkcs8)
        openssl("ec", "-in", KEYS / "ec_p256.key.pem", "-outform", "DER", "-out", ec_private)
        # A certificate in a block that claims to be a public key.
        labelled = self.tmp / "labelled.pem"
        body = base64.encodebytes((DATA / "leaf.der").read_bytes()).decode()
        labelled.write_text(f"-----BEGIN RSA PUBLIC KEY-----\n{body}-----END RSA PUBLIC KEY-----\n")
        message = [DATA / "message.bin", DATA / "message.leaf.sha256.sig"]
        rows = [
            (["verify", "--key", labelled, *message], "holds a certificate"),
            (["verify", "--key", DATA / "ec_p256.der", *message],
             "holds a certificate, not an RSA public key (--cert takes a certificate)"),
            (["verify", "--key", DATA / "leaf.der", *message], "holds a certificate"),
            (["verify-cert", DATA / "leaf.der", "--key", DATA / "ca1.der"],
             "holds a certificate, not an RSA public key (--issuer takes a certificate)"),
            (["verify", "--key", traditional, *message], "holds an RSA private key"),
            (["verify", "--key", pkcs8, *message], "holds a private key (PKCS #8)"),
            (["verify", "--key", ec_private, *message], "holds an EC private key"),
            (["verify", "--key", KEYS / "ec_p256.spki.der", *message], "id-ecPublicKey"),
        ]
        for args, mentions in rows:
            with self.subTest(args=[str(a) for a in args]):
                self.assert_usage_error(self.run_tool(*args), mentions)


class CrlCheckTest(ToolTestCase):
    def test_revocation_table(self):
        rows = [
            ("crl_ca1_lists_leaf.der", 3, 1),
            ("crl_ca1_lists_leaf.pem", 3, 1),
            ("crl_ca1_v1.der", 3, 1),
            ("crl_ca1_no_next_update.pem", 3, 1),
            ("crl_ca1_not_listing_leaf.der", 0, 0),
            ("crl_ca1_empty.der", 0, 0),
            ("crl_ca2_lists_leaf_serial.der", 0, 0),
            ("crl_ca1_utf8_issuer_lists_leaf.der", 0, 0),
        ]
        for crl, exit_status, listed in rows:
            with self.subTest(crl=crl):
                report = self.run_json("crl-check", DATA / "leaf.pem", DATA / crl,
                                       expect=exit_status)
                self.assertEqual(list(report)[:3], ["SetCertificate", "CheckCertStatusFromCRL",
                                                    "o_intStatus"])
                self.assertEqual([report["SetCertificate"], report["CheckCertStatusFromCRL"],
                                  report["o_intStatus"]], [OK, OK, listed])
                self.assertIsNone(report["crlSignature"])

    def test_text_report(self):
        text = self.run_text("crl-check", DATA / "leaf.der", DATA / "crl_ca1_lists_leaf.der",
                             expect=3)
        fields = self.fields(text)
        self.assertEqual(fields["o_intStatus"], "1 (the list names the certificate)")
        self.assertTrue(fields["crlSignature"].startswith("not checked"))
        self.assertEqual(fields["thisUpdate"], "2025-06-01T00:00:00Z")

    def test_list_signature_and_dates_with_the_issuer(self):
        corrupted = self.tmp / "corrupted.der"
        der = bytearray((DATA / "crl_ca1_lists_leaf.der").read_bytes())
        der[-10] ^= 1
        corrupted.write_bytes(der)
        rows = [
            ("crl_ca1_lists_leaf.pem", "ca1.pem", OK, 3, "2025-07-01T00:00:00Z"),
            ("crl_ca1_no_next_update.der", "ca1.der", OK, 3, None),
            ("crl_ca1_not_listing_leaf.der", "ca1.der", OK, 0, "2025-07-01T00:00:00Z"),
            ("crl_ca1_lists_leaf.der", "ca2.pem", "0x800000fa", 1, "2025-07-01T00:00:00Z"),
            (corrupted, "ca1.pem", "0x800000fa", 1, "2025-07-01T00:00:00Z"),
        ]
        for crl, issuer, status, exit_status, next_update in rows:
            with self.subTest(crl=str(crl), issuer=issuer):
                report = self.run_json("crl-check", DATA / "leaf.der", DATA / crl, "--issuer",
                                       DATA / issuer, expect=exit_status)
                self.assertEqual(report["crlSignature"], status)
                self.assertEqual(report["thisUpdate"], "2025-06-01T00:00:00Z")
                self.assertEqual(report["nextUpdate"], next_update)
                # The lists' nextUpdate lies in the past.
                self.assertEqual(report["timeliness"],
                                 "expired" if next_update else "current")
                form = "PEM" if str(crl).endswith(".pem") else "DER"
                oracle = subprocess.run(["openssl", "crl", "-inform", form, "-in", DATA / crl,
                                         "-noout", "-CAfile", DATA / issuer.replace(".der", ".pem")],
                                        capture_output=True)
                self.assertEqual(status == OK, b"verify OK" in oracle.stdout + oracle.stderr)

    def test_undecodable_inputs(self):
        report = self.run_json("crl-check", DATA / "leaf.der", DATA / "message.bin", expect=1)
        self.assertNotEqual(report["CheckCertStatusFromCRL"], OK)
        self.assertIsNone(report["o_intStatus"])
        report = self.run_json("crl-check", DATA / "message.bin",
                               DATA / "crl_ca1_lists_leaf.der", expect=1)
        self.assertNotEqual(report["SetCertificate"], OK)
        self.assertEqual(report["CheckCertStatusFromCRL"], "0x90000002")
        self.assertIsNone(report["o_intStatus"])

    def test_list_from_standard_input(self):
        self.run_json("crl-check", DATA / "leaf.der", "-", expect=3,
                      stdin=(DATA / "crl_ca1_lists_leaf.pem").read_bytes())

    def test_large_list(self):
        big = self.tmp / "big.crl"
        subprocess.run([SOURCE / "scripts/make_fixtures.sh", "--big-crl", big, "20000"],
                       check=True, capture_output=True)
        report = self.run_json("crl-check", DATA / "leaf.der", big, expect=3)
        self.assertEqual(report["o_intStatus"], 1)


class Sha1Test(ToolTestCase):
    def test_digests_against_hashlib(self):
        big = self.tmp / "big.bin"
        big.write_bytes(os.urandom(1 << 20))
        rows = [("empty", b""), ("abc", b"abc"), ("binary", bytes(range(256)) * 3)]
        for name, data in rows:
            with self.subTest(name):
                path = self.tmp / name
                path.write_bytes(data)
                expected = hashlib.sha1(data).hexdigest()
                self.assertEqual(self.run_json("sha1", path),
                                 {"SHA1": OK, "o_VarHashValue": expected})
                self.assertEqual(self.run_json("sha1", stdin=data)["o_VarHashValue"], expected)
                self.assertEqual(self.run_json("sha1", "-", stdin=data)["o_VarHashValue"],
                                 expected)
        self.assertEqual(self.run_json("sha1", big)["o_VarHashValue"],
                         hashlib.sha1(big.read_bytes()).hexdigest())

    def test_pem_is_hashed_as_it_is(self):
        pem = (DATA / "leaf.pem").read_bytes()
        self.assertEqual(self.run_json("sha1", DATA / "leaf.pem")["o_VarHashValue"],
                         hashlib.sha1(pem).hexdigest())

    def test_text_report(self):
        fields = self.fields(self.run_text("sha1", stdin=b"abc"))
        self.assertEqual(fields, {"SHA1": "0x00000000: success",
                                  "o_VarHashValue": "a9993e364706816aba3e25717850c26c9cd0d89d"})


class KeygenTest(ToolTestCase):
    def keygen(self, *args, expect=0):
        return self.run_json("keygen", *args, expect=expect)

    def modulus(self, *args):
        return openssl(*args, "-noout", "-modulus").strip()

    def test_rsa_public_key_and_private_key_in_der(self):
        public, private = self.tmp / "pub.der", self.tmp / "key.der"
        result = self.run_tool("keygen", "--json", "--half-bits", "512", "--public", public,
                               "--private", private)
        self.assertEqual(result.returncode, 0, result.stderr)
        report = json.loads(result.stdout)
        self.assertEqual(report, {"ComKeyGeneration": OK, "PubKeyDer": str(public),
                                  "PriKeyDer": str(private)})
        self.assertEqual(stat.S_IMODE(private.stat().st_mode), 0o600)
        self.assertIn(b"RSA key ok", openssl("rsa", "-inform", "DER", "-in", private, "-check",
                                             "-noout"))
        self.assertEqual(self.modulus("rsa", "-RSAPublicKey_in", "-inform", "DER", "-in", public),
                         self.modulus("rsa", "-inform", "DER", "-in", private))
        # The private key appears nowhere in the output.
        key = private.read_bytes()
        for form in (key.hex().encode(), key[-40:]):
            self.assertNotIn(form, result.stdout + result.stderr)

        # A signature made with the new private key verifies with the new
        # public key.
        message = self.tmp / "message"
        message.write_bytes(b"signed with a key the component made\n")
        signature = self.tmp / "signature"
        openssl("dgst", "-sha256", "-keyform", "DER", "-sign", private, "-out", signature, message)
        self.run_json("verify", "--key", public, message, signature)

    def test_subject_public_key_info_in_pem(self):
        public, private = self.tmp / "pub.pem", self.tmp / "key.pem"
        text = self.run_text("keygen", "--half-bits", "256", "--spki", "--pem", "--public", public,
                             "--private", private)
        fields = self.fields(text)
        self.assertEqual(fields["SPKIKeyGeneration"], "0x00000000: success")
        self.assertIn(str(public), fields["SPKIDer"])
        self.assertTrue(public.read_text().startswith("-----BEGIN PUBLIC KEY-----\n"))
        self.assertTrue(private.read_text().startswith("-----BEGIN RSA PRIVATE KEY-----\n"))
        self.assertEqual(self.modulus("rsa", "-pubin", "-in", public),
                         self.modulus("rsa", "-in", private))
        self.assertNotIn("PRIVATE", text)

    def test_existing_files_are_kept_without_force(self):
        public, private = self.tmp / "pub.der", self.tmp / "key.der"
        for existing in (private, public):
            with self.subTest(existing=existing.name):
                for path in (public, private):
                    path.unlink(missing_ok=True)
                existing.write_bytes(b"precious")
                result = self.run_tool("keygen", "--half-bits", "256", "--public", public,
                                       "--private", private)
                self.assert_usage_error(result, "--force")
                self.assertEqual(existing.read_bytes(), b"precious")
                other = public if existing == private else private
                self.assertFalse(other.exists())

    def test_force_replaces_and_keeps_the_private_mode(self):
        public, private = self.tmp / "pub.der", self.tmp / "key.der"
        private.write_bytes(b"old")
        private.chmod(0o644)
        public.write_bytes(b"old")
        self.keygen("--half-bits", "256", "--force", "--public", public, "--private", private)
        self.assertEqual(stat.S_IMODE(private.stat().st_mode), 0o600)
        self.assertNotEqual(private.read_bytes(), b"old")
        self.assertNotEqual(public.read_bytes(), b"old")
        self.assertEqual(sorted(p.name for p in self.tmp.iterdir() if p.is_file()),
                         ["key.der", "pub.der"])

    def test_bits_is_twice_half_bits(self):
        public, private = self.tmp / "pub.der", self.tmp / "key.der"
        self.keygen("--bits", "512", "--public", public, "--private", private)
        text = openssl("rsa", "-inform", "DER", "-in", private, "-noout", "-text").decode()
        self.assertIn("Private-Key: (512 bit", text)

    def test_force_replaces_only_regular_files_and_plain_links(self):
        # Renaming a key over a device, FIFO, socket or directory would
        # replace that part of the system with a key file (as root,
        # --private /dev/stdout --force did).
        import socket
        regular = self.tmp / "regular"
        regular.write_bytes(b"old")
        link_to_file = self.tmp / "link_to_file"
        link_to_file.symlink_to(regular)
        fifo = self.tmp / "fifo"
        os.mkfifo(fifo)
        directory = self.tmp / "directory"
        directory.mkdir()
        sock_path = self.tmp / "socket"
        server = socket.socket(socket.AF_UNIX)
        server.bind(str(sock_path))
        self.addCleanup(server.close)
        link_to_null = self.tmp / "link_to_null"
        link_to_null.symlink_to("/dev/null")
        link_to_fifo = self.tmp / "link_to_fifo"
        link_to_fifo.symlink_to(fifo)
        refused = [fifo, directory, sock_path, link_to_null, link_to_fifo, "/dev/null",
                   "/dev/orrery-no-such-file",
                   "/dev/stdout", "/proc/self/fd/1"]
        for destination in refused:
            self.assert_keygen_refuses(destination, ["--force"], "--force replaces only regular files")
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        self.assertTrue(stat.S_ISSOCK(os.lstat(sock_path).st_mode))
        self.assertEqual(os.readlink(link_to_null), "/dev/null")
        for destination in (regular, link_to_file):
            with self.subTest(destination=destination.name):
                self.keygen("--half-bits", "256", "--force", "--public", self.tmp / "p.der",
                            "--private", destination)
                self.assertTrue(stat.S_ISREG(os.lstat(destination).st_mode))
                self.assertEqual(stat.S_IMODE(os.lstat(destination).st_mode), 0o600)

    def assert_keygen_refuses(self, destination, options, *mentions):
        # As either key's destination, with the other key going to a plain
        # file that must not be written either.
        for option in ("--private", "--public"):
            with self.subTest(destination=str(destination), option=option):
                other = self.tmp / "other.der"
                args = ["--public", other, "--private", destination]
                if option == "--public":
                    args = ["--public", destination, "--private", other]
                result = self.run_tool("keygen", "--half-bits", "256", *options, *args)
                self.assert_usage_error(result, mentions[0])
                for mention in mentions[1:]:
                    self.assertIn(mention, result.stderr.decode())
                self.assertFalse(other.exists())

    def test_without_force_keys_go_only_to_new_regular_files(self):
        # As root, a new name under /dev became a key file among the devices.
        fifo = self.tmp / "fifo"
        os.mkfifo(fifo)
        linked_dev = self.tmp / "linked_dev"
        linked_dev.symlink_to("/dev")
        # "linked_shm/.." is /dev, where the kernel goes, though dropping
        # both names as text would say the test's own directory.
        linked_shm = self.tmp / "linked_shm"
        linked_shm.symlink_to("/dev/shm")
        rows = [
            ("/dev/orrery-no-such-file", "is in /dev or /proc"),
            (linked_dev / "orrery-no-such-file", "is in /dev or /proc"),
            (linked_shm / ".." / "orrery-no-such-file", "is in /dev or /proc"),
            ("/proc/self/fd/1", "is in /dev or /proc"),
            (fifo, "is a FIFO"),
            (self.tmp, "is a directory"),
        ]
        for destination, mentions in rows:
            self.assert_keygen_refuses(destination, [], mentions,
                                       "keys are written only to regular files")
        self.assertFalse(os.path.lexists("/dev/orrery-no-such-file"))

    def test_failed_generation_writes_nothing(self):
        # Sizes out of the component's range are usage errors (UsageTest).
        rows = [("100", "0x00000001")]
        for half_bits, status in rows:
            with self.subTest(half_bits=half_bits):
                public, private = self.tmp / "pub.der", self.tmp / "key.der"
                report = self.keygen("--half-bits", half_bits, "--public", public, "--private",
                                     private, expect=1)
                self.assertEqual(report, {"ComKeyGeneration": status, "PubKeyDer": None,
                                          "PriKeyDer": None})
                self.assertFalse(public.exists() or private.exists())

    def test_public_key_on_standard_output(self):
        private = self.tmp / "key.der"
        result = self.run_tool("keygen", "--half-bits", "256", "--public", "-", "--private",
                               private)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"ComKeyGeneration: 0x00000000: success", result.stderr)
        public = self.tmp / "pub.der"
        public.write_bytes(result.stdout)
        self.assertEqual(self.modulus("rsa", "-RSAPublicKey_in", "-inform", "DER", "-in", public),
                         self.modulus("rsa", "-inform", "DER", "-in", private))

    def test_refused_destinations(self):
        rows = [
            (["--public", "p", "--private", "-"], "private"),
            (["--public", "same", "--private", "same"], "same file"),
            (["--json", "--public", "-", "--private", "k"], "--json"),
        ]
        for args, mentions in rows:
            with self.subTest(args=args):
                self.assert_usage_error(self.run_tool("keygen", "--half-bits", "256", *args),
                                        mentions)
        self.assertEqual(list(self.tmp.iterdir()), [])


class HostTest(ToolTestCase):
    def host(self, requests, expect=0, args=()):
        lines = "".join(json.dumps(r) + "\n" if not isinstance(r, str) else r + "\n"
                        for r in requests)
        result = self.run_tool("host", *args, stdin=lines.encode())
        self.assertEqual(result.returncode, expect, result.stderr.decode(errors="replace"))
        return [json.loads(line) for line in result.stdout.decode().splitlines()]

    def register(self):
        report = self.run_json("register")
        self.assertEqual(report["DllRegisterServer"], OK)
        self.assertEqual(Path(report["store"]).parent, self.store)
        self.assertTrue(Path(report["store"]).exists())
        return report

    def test_register_reports_library_and_store(self):
        text = self.run_text("register")
        fields = self.fields(text)
        self.assertEqual(fields["DllRegisterServer"], "0x00000000: success")
        self.assertTrue(fields["store"].startswith(str(self.store)))
        self.assertTrue(Path(fields["library"]).exists())
        # The store names the library's real file.
        store_text = Path(fields["store"]).read_text()
        self.assertIn(os.path.realpath(fields["library"]), store_text)
        fields = self.fields(self.run_text("unregister"))
        self.assertEqual(fields["DllUnregisterServer"], "0x00000000: success")
        self.assertNotIn(os.path.realpath(fields["library"]),
                         Path(fields["store"]).read_text())

    def test_register_loads_only_a_library_no_other_user_could_write(self):
        # register runs the library as object creation would, under the
        # same rule: neither it nor its directories writable by others.
        library = Path(os.path.realpath(Path(TOOL).parent / "liborrery.so.1"))
        open_directory = self.tmp / "open"
        open_directory.mkdir()
        shutil.copy(library, open_directory / library.name)
        open_directory.chmod(0o777)
        private = self.tmp / "private"
        private.mkdir()
        writable_file = private / library.name
        shutil.copy(library, writable_file)
        writable_file.chmod(0o666)
        link = private / "link.so"
        link.symlink_to(open_directory / library.name)
        rows = [
            (open_directory / library.name, f"{open_directory} is writable by its group"),
            (writable_file, f"{writable_file} is writable by its group"),
            (link, f"{open_directory} is writable by its group"),
        ]
        for path, mentions in rows:
            with self.subTest(path=path.name):
                result = self.run_tool("register", "--library", path)
                self.assert_usage_error(result, mentions)
                self.assertIn("fix: chmod go-w", result.stderr.decode())
                self.assertFalse(self.store.exists())
        trusted = self.tmp / "trusted"
        trusted.mkdir(mode=0o755)
        shutil.copy(library, trusted / library.name)
        (trusted / library.name).chmod(0o755)
        report = self.run_json("register", "--library", trusted / library.name)
        self.assertEqual(report["DllRegisterServer"], OK)

    def test_a_session_shares_the_object(self):
        self.register()
        answers = self.host([
            ["SetCertificate", {"file": str(DATA / "national_org.der")}],
            ["bstrSubject"],
            ["GetUnifromOrganizationID", 1],
            ["GetUnifromOrganizationID", 0],
            ["derCertSN"],
            ["SHA1", {"hex": "616263"}],
            ["sha1", [97, 98, 99]],
            ["SetCertificate", {"file": str(DATA / "leaf.pem")}],
            ["SetCertificate", {"hex": (DATA / "leaf.der").read_bytes().hex()}],
            ["GetCardType"],
            ["CheckCertStatusFromCRL", {"file": str(DATA / "crl_ca1_lists_leaf.der")}],
            ["ReadAndSetCert", str(DATA / "national_org.der")],
            ["Parsing"],
            ["bstrCertSN"],
        ])
        self.assertEqual(answers[0], {"member": "SetCertificate", "hresult": OK,
                                      "hresult_text": "success", "retval": OK,
                                      "status_text": "success", "out": {}})
        self.assertEqual(answers[1]["retval"], NATIONAL_SUBJECT)
        self.assertEqual(answers[2]["out"], {"o_VarOrgID": "12345675"})
        self.assertEqual(answers[3]["out"], {"o_VarOrgID": "2.16.886.1.100.3.3.12345675"})
        self.assertEqual(answers[4], {"member": "derCertSN", "hresult": OK,
                                      "hresult_text": "success",
                                      "retval": "02081a2b3c4d5e6f0001", "out": {}})
        digest = "a9993e364706816aba3e25717850c26c9cd0d89d"
        self.assertEqual(answers[5]["out"], {"o_VarHashValue": digest})
        # Names are found whatever their case; the answer gives the member's own.
        self.assertEqual(answers[6]["member"], "SHA1")
        self.assertEqual(answers[6]["out"], {"o_VarHashValue": digest})
        # A PEM file reaches the component as its DER, as on the command line.
        self.assertEqual(answers[7]["retval"], OK)
        self.assertEqual(answers[8]["retval"], OK)
        # A status that is not 0 leaves the [out] parameter unwritten.
        self.assertEqual(answers[9]["retval"], "0xa000008b")
        self.assertEqual(answers[9]["status_text"], "the certificate has no such extension")
        self.assertEqual(answers[9]["out"], {})
        self.assertEqual(answers[10]["out"], {"o_intStatus": 1})
        self.assertEqual(answers[11]["retval"], OK)
        self.assertEqual(answers[12]["retval"], OK)
        self.assertEqual(answers[13]["retval"], "1A2B3C4D5E6F0001")

    def test_malformed_lines_get_an_error_and_the_host_goes_on(self):
        self.register()
        answers = self.host([
            "not json",
            "{}",
            "[]",
            "[1, 2]",
            ["SHA1", {"hex": "zz"}],
            ["SHA1", {"file": str(self.tmp / "missing")}],
            ["SHA1", {"colour": "blue"}],
            ["SHA1", 4294967296],
            "",
            ["SHA1", {"hex": ""}],
        ])
        self.assertEqual(len(answers), 9)
        for answer in answers[:8]:
            self.assertIn("error", answer)
            self.assertNotIn("hresult", answer)
        self.assertEqual(answers[4]["member"], "SHA1")
        self.assertEqual(answers[8]["out"], {"o_VarHashValue": hashlib.sha1(b"").hexdigest()})

    def test_file_arguments_must_be_regular_files(self):
        # A FIFO without a writer, an endless device and the host's own
        # request stream are refused at once instead of hanging the host.
        self.register()
        fifo = self.tmp / "fifo"
        os.mkfifo(fifo)
        answers = self.host([
            ["SHA1", {"file": str(fifo)}],
            ["SHA1", {"file": "/dev/zero"}],
            ["SHA1", {"file": "/dev/stdin"}],
            ["SHA1", {"file": str(self.tmp)}],
            ["SHA1", {"hex": "616263"}],
        ])
        self.assertEqual(len(answers), 5)
        for answer in answers[:4]:
            self.assertIn("not a regular file", answer["error"])
        self.assertEqual(answers[4]["out"], {"o_VarHashValue": hashlib.sha1(b"abc").hexdigest()})

    def test_failed_calls_report_their_hresult(self):
        self.register()
        answers = self.host([
            ["NoSuchMember"],
            ["SetCertificate"],
            ["SetCertificate", 1.5],
            ["SHA1", 1.5],
            ["GetUnifromOrganizationID", "one"],
        ])
        self.assertEqual(answers[0]["hresult"], "0x80020006")
        self.assertIn("error", answers[0])
        self.assertEqual(answers[1]["hresult"], "0x8002000e")
        self.assertEqual(answers[1]["hresult_text"], "wrong number of parameters")
        self.assertIn("SetCertificate(i_VarCert) takes 1 argument, 0 given", answers[1]["error"])
        # A rejected input VARIANT: SetCertificate fails the call itself,
        # SHA1 reports it in its status.
        self.assertEqual(answers[2]["hresult"], "0x80020009")
        self.assertEqual(answers[2]["exception"]["scode"], "0x8004f011")
        self.assertEqual(answers[3]["hresult"], OK)
        self.assertEqual(answers[3]["retval"], "0x8004f011")
        self.assertEqual(answers[4]["hresult"], "0x80020005")
        self.assertEqual(answers[4]["argument"], 1)

    def test_members_are_listed(self):
        self.register()
        answers = self.host([["?"], ["SHA1"]])
        members = {m["name"]: m for m in answers[0]["members"]}
        self.assertEqual(len(members), 26)
        self.assertEqual(members["SHA1"], {"name": "SHA1", "kind": "method",
                                           "in": ["i_VarInput"], "out": ["o_VarHashValue"]})
        self.assertEqual(members["derCert"]["kind"], "property")
        self.assertIn("SHA1(i_VarInput) takes 1 argument, 0 given", answers[1]["error"])

    def test_hostile_requests_are_refused_and_the_host_goes_on(self):
        # 100,000 levels of nesting crashed the host; a refused request's
        # text is never echoed whole.
        self.register()
        deep = '["SHA1", {"a": ' + "[" * 100000 + "]" * 100000 + "}]"
        wide = json.dumps(["SHA1", {"colour": "x" * 100000}])
        answers = self.host([deep, ["SHA1", {"hex": "616263"}], wide, ["SHA1", [1, [2]]],
                             ["SHA1", {"hex": ""}], ["SHA1\u0000", {"hex": "616263"}]])
        self.assertEqual(len(answers), 6)
        self.assertIn("nests", answers[0]["error"])
        self.assertEqual(answers[1]["out"], {"o_VarHashValue": hashlib.sha1(b"abc").hexdigest()})
        self.assertLess(len(json.dumps(answers[2])), 300)
        self.assertIn("error", answers[3])
        self.assertEqual(answers[4]["out"], {"o_VarHashValue": hashlib.sha1(b"").hexdigest()})
        # A name with a NUL inside is not the name before the NUL.
        self.assertEqual(answers[5]["hresult"], "0x80020006")
        self.assertNotIn("out", answers[5])

    def test_over_long_lines_are_skipped_unread(self):
        # A line over the bound (16 MiB) gets an error that does not repeat it, is read past
        # without being held whole, and the next line is answered.
        import resource
        self.register()
        bound = 16 << 20
        environment = dict(os.environ, ORRERY_REGISTRY_DIR=str(self.store))
        host = subprocess.Popen([TOOL, "host"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                env=environment)
        piece = b"1," * (1 << 19)
        host.stdin.write(b'["SHA1", [')
        written = 10
        while written <= 2 * bound:
            host.stdin.write(piece)
            written += len(piece)
        host.stdin.write(b'1]]\n["SHA1", {"hex": "616263"}]\n')
        host.stdin.close()
        output = host.stdout.read()
        host.stdout.close()
        self.assertEqual(host.wait(timeout=120), 0)
        answers = [json.loads(line) for line in output.decode().splitlines()]
        self.assertEqual(len(answers), 2)
        self.assertIn("longer than 16 MiB", answers[0]["error"])
        self.assertLess(len(output), 1000)
        self.assertEqual(answers[1]["out"], {"o_VarHashValue": hashlib.sha1(b"abc").hexdigest()})
        # Held up to the bound, and no further.
        peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss << 10
        self.assertLess(peak, bound + (128 << 20))

    def test_array_elements_are_bytes(self):
        # The component keeps the low byte of each number: 300 and -1 would
        # arrive as 44 and 255.
        self.register()
        answers = self.host([["SHA1", [97, 300]], ["SHA1", [-1]], ["SHA1", [97, 98, 99]],
                             ["SHA1", [0, 255]]])
        self.assertIn("element 2 of the array is 300, not a byte (0 to 255)", answers[0]["error"])
        self.assertIn("element 1 of the array is -1", answers[1]["error"])
        for answer in answers[:2]:
            self.assertNotIn("hresult", answer)
        self.assertEqual(answers[2]["out"], {"o_VarHashValue": hashlib.sha1(b"abc").hexdigest()})
        self.assertEqual(answers[3]["out"],
                         {"o_VarHashValue": hashlib.sha1(b"\x00\xff").hexdigest()})

    def test_standard_input_file_is_refused(self):
        # With the script as a regular file on standard input, the file that
        # is standard input, by any name, would read the script itself.
        self.register()
        script = self.tmp / "script.jsonl"
        requests = [["SHA1", {"file": name}] for name in
                    ("/dev/stdin", "/proc/self/fd/0", str(self.tmp / "script.jsonl"))]
        requests.append(["SHA1", {"hex": "616263"}])
        script.write_text("".join(json.dumps(r) + "\n" for r in requests))
        with open(script, "rb") as stdin:
            result = subprocess.run([TOOL, "host"], stdin=stdin, capture_output=True, timeout=60,
                                    env=dict(os.environ, ORRERY_REGISTRY_DIR=str(self.store)))
        answers = [json.loads(line) for line in result.stdout.decode().splitlines()]
        self.assertEqual(len(answers), 4)
        for answer in answers[:3]:
            self.assertIn("standard input", answer["error"])
        self.assertEqual(answers[3]["out"], {"o_VarHashValue": hashlib.sha1(b"abc").hexdigest()})

    def test_store_errors_are_named(self):
        # A lock file planted as a symbolic link is refused by the store;
        # the tool names the Win32 error instead of "unknown status".
        self.store.mkdir(mode=0o700)
        (self.store / "HKCR.lock").symlink_to(self.tmp / "elsewhere")
        result = self.run_tool("register")
        self.assertNotEqual(result.returncode, 0)
        self.assertRegex(self.fields(result.stdout.decode())["DllRegisterServer"],
                         r"^0x8007[0-9a-f]{4}: ERROR_[A-Z_]+: ")
        self.assertNotIn(b"unknown status", result.stdout)

    def test_host_needs_a_registered_class(self):
        result = self.run_tool("host", stdin=b'["SHA1", {"hex": ""}]\n')
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"Orrery.Lodestar", result.stderr)
        self.assertEqual(result.stdout, b"")
        self.register()
        self.host([["SHA1", {"hex": ""}]], args=["--progid", "Orrery.Lodestar.1"])
        result = self.run_tool("host", "--progid", "No.Such.Class", stdin=b"")
        self.assertEqual(result.returncode, 2)
        self.run_json("unregister")
        self.assertEqual(self.run_tool("host", stdin=b"").returncode, 2)


class InstallTest(ToolTestCase):
    CONSUMER = r"""
#include <cstdio>
#include "component/tool_object.h"
#include "platform/automation.h"
#include "platform/status_codes.h"

int main() {
  using namespace orrery;
  void* raw = nullptr;
  if (CLodestar::Create(IID_ILodestar, &raw) != platform::S_OK) return 2;
  auto* object = static_cast<ILodestar*>(raw);
  platform::SAFEARRAY* array = platform::SafeArrayCreateVector(platform::VT_UI1, 0, 3);
  static_cast<unsigned char*>(array->pvData)[0] = 'a';
  static_cast<unsigned char*>(array->pvData)[1] = 'b';
  static_cast<unsigned char*>(array->pvData)[2] = 'c';
  platform::VARIANT input, digest;
  platform::VariantInit(&input);
  platform::VariantInit(&digest);
  input.vt = platform::VT_ARRAY | platform::VT_UI1;
  input.parray = array;
  int32_t status = -1;
  object->SHA1(input, &digest, &status);
  const auto* bytes = static_cast<const unsigned char*>(digest.parray->pvData);
  for (unsigned i = 0; i < digest.parray->rgsabound[0].cElements; ++i) std::printf("%02x", bytes[i]);
  std::printf(" %s\n", StatusName(static_cast<StatusCode>(status)));
  platform::VariantClear(&input);
  platform::VariantClear(&digest);
  object->Release();
  return 0;
}
"""

    def test_install_layout_and_consumers(self):
        prefix = self.tmp / "prefix"
        subprocess.run(["cmake", "--install", BINARY, "--prefix", prefix], check=True,
                       capture_output=True)
        libdirs = [p for p in prefix.glob("lib*/**/liborrery.so.1")]
        self.assertEqual(len(libdirs), 1, list(prefix.rglob("*")))
        libdir = libdirs[0].parent
        self.assertTrue((libdir / "liborrery.so").is_symlink())
        self.assertTrue((libdir / "cmake/Orrery/OrreryConfig.cmake").exists())
        self.assertTrue((libdir / "cmake/Orrery/OrreryConfigVersion.cmake").exists())
        self.assertTrue((libdir / "pkgconfig/orrery.pc").exists())
        include = prefix / "include/orrery"
        for header in ("component/tool_object.h", "component/automation_conversions.h",
                       "platform/loader.h", "platform/code_page.h", "platform/status_codes.h",
                       "rsa/signing_token.h", "crypto/crypto_buffer.h", "component/module.h"):
            self.assertTrue((include / header).exists(), header)
        if shutil.which("help2man"):
            man = (prefix / "share/man/man1/orrery.1").read_text()
            self.assertIn("SUBCOMMANDS", man)
            self.assertIn("crl-check", man)

        # The installed tool finds the installed library.
        tool = prefix / "bin/orrery"
        result = subprocess.run([tool, "register", "--json"], capture_output=True,
                                env=dict(os.environ, ORRERY_REGISTRY_DIR=str(self.store)))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(Path(json.loads(result.stdout)["library"]).parent, libdir)

        flags = ["-fsanitize=address,undefined"] if SANITIZE else []
        compiler = os.environ.get("ORRERY_CXX", "c++")
        expected = "a9993e364706816aba3e25717850c26c9cd0d89d success"
        run_env = dict(os.environ, ORRERY_REGISTRY_DIR=str(self.store),
                       LD_LIBRARY_PATH=str(libdir))
        (self.tmp / "main.cpp").write_text(self.CONSUMER)

        # find_package(Orrery)
        project = self.tmp / "cmake-consumer"
        project.mkdir()
        (project / "CMakeLists.txt").write_text(
            "cmake_minimum_required(VERSION 3.25)\nproject(consumer CXX)\n"
            "find_package(Orrery 1.0 REQUIRED)\n"
            f"add_executable(consumer {self.tmp / 'main.cpp'})\n"
            "target_link_libraries(consumer PRIVATE Orrery::orrery)\n")
        build = project / "build"
        for command in (["cmake", "-S", project, "-B", build, f"-DCMAKE_PREFIX_PATH={prefix}",
                         f"-DCMAKE_CXX_COMPILER={compiler}",
                         f"-DCMAKE_CXX_FLAGS={' '.join(flags)}"],
                        ["cmake", "--build", build]):
            done = subprocess.run(command, capture_output=True)
            self.assertEqual(done.returncode, 0, done.stdout.decode() + done.stderr.decode())
        output = subprocess.run([build / "consumer"], capture_output=True, env=run_env)
        self.assertEqual(output.stdout.decode().strip(), expected, output.stderr)

        # pkg-config
        pc_env = dict(os.environ, PKG_CONFIG_PATH=str(libdir / "pkgconfig"))
        pc_flags = subprocess.run(["pkg-config", "--cflags", "--libs", "orrery"], check=True,
                                  capture_output=True, env=pc_env).stdout.decode().split()
        self.assertIn(str(include), [os.path.realpath(f[2:]) for f in pc_flags if f.startswith("-I")])
        binary = self.tmp / "pc-consumer"
        built = subprocess.run([compiler, "-std=c++20", *flags, self.tmp / "main.cpp", *pc_flags,
                                "-o", binary], capture_output=True)
        self.assertEqual(built.returncode, 0, built.stderr.decode())
        output = subprocess.run([binary], capture_output=True, env=run_env)
        self.assertEqual(output.stdout.decode().strip(), expected, output.stderr)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""The orrery tool run as a user runs it: a process, its output, its exit
status. Every subcommand, DER and PEM, standard input, JSON and text, and the
error exits. OpenSSL and hashlib serve as independent oracles.

CTest runs one test class at a time (cli_test.py -v InspectTest); the
environment names the tool (ORRERY_TOOL) and the fixtures
(ORRERY_TEST_DATA_DIR). Every process gets its own registry store in a
temporary directory, never the user's.
"""

import base64
import hashlib
import json
import os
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

NATIONAL_SUBJECT = ("C=TW,L=臺北市,O=範例科技股份有限公司,OU=資訊安全部,"
                    "CN=範例科技股份有限公司,S=12345675")
CA1_NAME = "C=TW,O=Orrery Test PKI,CN=Orrery Test Root CA 1"
INSPECT_KEYS = [
    "SetCertificate", "derCertSN", "derPubKey", "derSubject", "derIssuer", "bstrCertSN",
    "bstrIssuer", "bstrSubject", "derCert", "bstrNotBefore", "bstrNotAfter",
    "bstrSubjectAltName", "derExtensions", "GetCardType", "GetCertType",
    "GetUnifromOrganizationID",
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
        ]
        for args in rows:
            with self.subTest(args=[str(a) for a in args]):
                self.assert_usage_error(self.run_tool(*args))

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
        ca1 = self.run_json("inspect", DATA / "ca1.der", expect=1)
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
        reports = self.run_json("inspect", bundle, expect=1)
        self.assertIsInstance(reports, list)
        self.assertEqual(len(reports), 3)
        for name, report in zip(names, reports):
            result = self.run_tool("inspect", "--json", DATA / f"{name}.der")
            self.assertEqual(report, json.loads(result.stdout), name)
        text = self.run_text("inspect", bundle, expect=1)
        self.assertIn("# certificate 1 of 3\n", text)
        self.assertIn("# certificate 3 of 3\n", text)
        self.assertEqual(text.count("SetCertificate:"), 3)

    def test_certificate_without_national_attributes_exits_1(self):
        report = self.run_json("inspect", DATA / "leaf.der", expect=1)
        self.assertEqual(report["SetCertificate"], OK)
        self.assertEqual(report["bstrSubjectAltName"], "leaf.orrery.test")
        self.assertEqual(report["GetCardType"], {"status": "0xa000008b", "value": None})
        fields = self.fields(self.run_text("inspect", DATA / "leaf.der", expect=1))
        self.assertEqual(fields["GetCertType"],
                         "(0xa000008b: the certificate has no such extension)")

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
                # Exit 0 exactly when every status is 0.
                report = json.loads(der.stdout)
                statuses = [report["SetCertificate"], report["GetCardType"]["status"],
                            report["GetCertType"]["status"],
                            report["GetUnifromOrganizationID"]["0"]["status"],
                            report["GetUnifromOrganizationID"]["1"]["status"]]
                self.assertEqual(der.returncode, 0 if set(statuses) == {OK} else 1)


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

    def test_subject_public_key_info_is_named_in_the_message(self):
        for key in (KEYS / "ca1.spki.pem", KEYS / "ca1.spki.der"):
            with self.subTest(key=key.name):
                text = self.run_text("verify-cert", DATA / "leaf.der", "--key", key, expect=1)
                self.assertIn("SubjectPublicKeyInfo", self.fields(text)["VerifyCertificate"])
                result = self.run_tool("verify-cert", "--json", DATA / "leaf.der", "--key", key)
                self.assertEqual(result.returncode, 1)
                self.assertNotEqual(json.loads(result.stdout)["VerifyCertificate"], OK)
                self.assertIn(b"SubjectPublicKeyInfo", result.stderr)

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

    def test_subject_public_key_info_is_named_in_the_message(self):
        text = self.run_text("verify", "--key", KEYS / "leaf.spki.pem", DATA / "message.bin",
                             DATA / "message.leaf.sha1.sig", expect=1)
        self.assertIn("SubjectPublicKeyInfo", self.fields(text)["VerifySignatureByRSAPublicKey"])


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
                self.assertEqual(report, {"SetCertificate": OK, "CheckCertStatusFromCRL": OK,
                                          "o_intStatus": listed})

    def test_text_report(self):
        text = self.run_text("crl-check", DATA / "leaf.der", DATA / "crl_ca1_lists_leaf.der",
                             expect=3)
        self.assertEqual(self.fields(text)["o_intStatus"], "1 (the list names the certificate)")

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

    def test_failed_generation_writes_nothing(self):
        rows = [("100", "0x00000001"), ("0", "0x80070057"), ("1281", "0x80070057")]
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
        self.assertEqual(answers[0], {"member": "SetCertificate", "hresult": OK, "retval": OK,
                                      "out": {}})
        self.assertEqual(answers[1]["retval"], NATIONAL_SUBJECT)
        self.assertEqual(answers[2]["out"], {"o_VarOrgID": "12345675"})
        self.assertEqual(answers[3]["out"], {"o_VarOrgID": "2.16.886.1.100.3.3.12345675"})
        self.assertEqual(answers[4], {"member": "derCertSN", "hresult": OK,
                                      "retval": "02081a2b3c4d5e6f0001", "out": {}})
        digest = "a9993e364706816aba3e25717850c26c9cd0d89d"
        self.assertEqual(answers[5]["out"], {"o_VarHashValue": digest})
        # Names are found whatever their case; the answer gives the member's own.
        self.assertEqual(answers[6]["member"], "SHA1")
        self.assertEqual(answers[6]["out"], {"o_VarHashValue": digest})
        # A PEM file is bytes like any other: the component does not decode it.
        self.assertNotEqual(answers[7]["retval"], OK)
        self.assertEqual(answers[8]["retval"], OK)
        # A status that is not 0 leaves the [out] parameter unwritten.
        self.assertEqual(answers[9]["retval"], "0xa000008b")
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
        # A rejected input VARIANT: SetCertificate fails the call itself,
        # SHA1 reports it in its status.
        self.assertEqual(answers[2]["hresult"], "0x80020009")
        self.assertEqual(answers[2]["exception"]["scode"], "0x8004f011")
        self.assertEqual(answers[3]["hresult"], OK)
        self.assertEqual(answers[3]["retval"], "0x8004f011")
        self.assertEqual(answers[4]["hresult"], "0x80020005")
        self.assertEqual(answers[4]["argument"], 1)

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
#include "der/status_codes.h"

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
                       "platform/loader.h", "platform/code_page.h", "der/status_codes.h",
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

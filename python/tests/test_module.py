"""The module as scripts use it: each behaviour is one table, run through
Dispatch and through direct calls alike (the `tool` and `make` fixtures)."""

import ast
import concurrent.futures
import hashlib
import os
import pathlib
import subprocess
import sys

import pytest

import orrery
from conftest import DATA_DIR, SOURCE_DIR, STORE, data

NATIONAL_SUBJECT = ("C=TW,L=臺北市,O=範例科技股份有限公司,OU=資訊安全部,"
                    "CN=範例科技股份有限公司,S=12345675")
CA1_NAME = "C=TW,O=Orrery Test PKI,CN=Orrery Test Root CA 1"

S_OK = 0
VARIANT_REJECTED = 0x8004F011
SIGNATURE_INVALID = 0x800000FA
MALFORMED_DER = 0x720000F1
NO_SUBJECT_DIRECTORY_ATTRIBUTES = 0xA000008B
ATTRIBUTE_NOT_PRESENT = 0x64
TOKEN_NOT_LIVE = 0x800000FF
E_INVALIDARG = 0x80070057
DISP_E_MEMBERNOTFOUND = 0x80020003
CO_E_CLASSSTRING = 0x800401F3
TYPE_E_LIBNOTREGISTERED = 0x8002801D


@pytest.mark.parametrize("fixture, expected", [
    ("national_org.der", {
        "bstrCertSN": "1A2B3C4D5E6F0001", "bstrSubject": NATIONAL_SUBJECT,
        "bstrIssuer": CA1_NAME, "bstrNotBefore": "250301000000Z",
        "bstrNotAfter": "300228235959Z", "bstrSubjectAltName": "",
        "derCertSN": bytes.fromhex("02081a2b3c4d5e6f0001"),
        "derPubKey": data("keys/national.rsapub.der"), "derCert": data("national_org.der")}),
    ("leaf.der", {
        "bstrCertSN": "8F01", "bstrIssuer": CA1_NAME, "bstrNotBefore": "250101000000Z",
        "bstrNotAfter": "341231235959Z", "bstrSubjectAltName": "leaf.orrery.test",
        "bstrSubject": "C=TW,O=Orrery Test PKI,OU=Engineering,CN=leaf.orrery.test",
        "derCertSN": bytes.fromhex("0203008f01"), "derPubKey": data("keys/leaf.rsapub.der"),
        "derCert": data("leaf.der")}),
    ("san_all_kinds.der", {"bstrSubjectAltName": "www.orrery.test"}),
])
@pytest.mark.parametrize("wrap", [bytes, bytearray, memoryview])
def test_set_certificate_then_read_properties(tool, fixture, expected, wrap):
    assert tool.SetCertificate(wrap(data(fixture))) == S_OK
    for name, value in expected.items():
        assert getattr(tool, name) == value, name
    issuer = orrery.Lodestar()
    assert issuer.SetCertificate(data("ca1.der")) == S_OK
    assert tool.derIssuer == issuer.derSubject
    assert tool.derSubject[0] == tool.derExtensions[0] == 0x30


@pytest.mark.parametrize("fixture, call, expected", [
    ("national_org.der", ("GetCardType",), (S_OK, "HCA")),
    ("national_org.der", ("GetCertType",), (S_OK, "2.16.886.1.100.3.1.1")),
    ("national_org.der", ("GetUnifromOrganizationID", 1), (S_OK, "12345675")),
    ("national_org.der", ("GetUnifromOrganizationID", 0), (S_OK, "2.16.886.1.100.3.3.12345675")),
    ("national_org_cardtype_ia5.der", ("GetCardType",), (S_OK, "")),
    ("national_org_attr_empty_set.der", ("GetCardType",), (ATTRIBUTE_NOT_PRESENT, None)),
    ("national_org_attr_empty_set.der", ("GetUnifromOrganizationID", 1), (S_OK, "1234567")),
    ("national_org_no_sda.der", ("GetCertType",), (NO_SUBJECT_DIRECTORY_ATTRIBUTES, None)),
    ("national_org_no_sda.der", ("GetUnifromOrganizationID", 1),
     (NO_SUBJECT_DIRECTORY_ATTRIBUTES, None)),
])
def test_classifications(tool, fixture, call, expected):
    assert tool.SetCertificate(data(fixture)) == S_OK
    name, *args = call
    assert getattr(tool, name)(*args) == expected


@pytest.mark.parametrize("crl, expected", [
    ("crl_ca1_lists_leaf.der", (S_OK, 1)),
    ("crl_ca1_v1.der", (S_OK, 1)),
    ("crl_ca1_not_listing_leaf.der", (S_OK, 0)),
    ("crl_ca2_lists_leaf_serial.der", (S_OK, 0)),
])
def test_revocation_list(tool, crl, expected):
    assert tool.SetCertificate(data("leaf.der")) == S_OK
    assert tool.CheckCertStatusFromCRL(data(crl)) == expected
    status, _ = tool.CheckCertStatusFromCRL(b"\x30\x00")
    assert status == MALFORMED_DER


MESSAGE = data("message.bin")


@pytest.mark.parametrize("member, args, expected", [
    ("VerifySignatureByCertificate",
     (MESSAGE, data("message.leaf.sha256.sig"), data("leaf.der")), S_OK),
    ("VerifySignatureByCertificate",
     (memoryview(MESSAGE), bytearray(data("message.leaf.md5.sig")), data("leaf.der")), S_OK),
    ("VerifySignatureByCertificate",
     (MESSAGE + b"!", data("message.leaf.sha256.sig"), data("leaf.der")), SIGNATURE_INVALID),
    ("VerifySignatureByRSAPublicKey",
     (MESSAGE, data("message.leaf.sha1.sig"), data("keys/leaf.rsapub.der")), S_OK),
    ("VerifySignatureByRSAPublicKey",
     (MESSAGE, data("message.leaf.sha1.sig"), data("keys/ca1.rsapub.der")), SIGNATURE_INVALID),
    ("VerifySignatureByRSAPublicKey", (MESSAGE, 7, data("keys/leaf.rsapub.der")),
     VARIANT_REJECTED),
    ("VerifyCertificate", (data("keys/ca1.rsapub.der"),), S_OK),
    ("VerifyCertificate", (data("keys/ca2.rsapub.der"),), SIGNATURE_INVALID),
])
def test_signatures(tool, member, args, expected):
    assert tool.SetCertificate(data("leaf.der")) == S_OK
    assert getattr(tool, member)(*args) == expected


@pytest.mark.parametrize("value, expected", [
    (b"", (S_OK, hashlib.sha1(b"").digest())),
    (b"abc", (S_OK, hashlib.sha1(b"abc").digest())),
    ("abc", (S_OK, hashlib.sha1(b"abc").digest())),
    (bytearray(MESSAGE), (S_OK, hashlib.sha1(MESSAGE).digest())),
    (memoryview(b"xabcx")[1:4], (S_OK, hashlib.sha1(b"abc").digest())),
    # A VARIANT that is no byte source: the status tells, the call succeeds.
    (5, (VARIANT_REJECTED, None)),
])
def test_sha1(tool, value, expected):
    assert tool.SHA1(value) == expected
    assert tool.SHA1(i_VarInput=value) == expected


@pytest.mark.parametrize("member, half, expected_status, public_length", [
    ("ComKeyGeneration", 256, S_OK, range(70, 80)),
    ("SPKIKeyGeneration", 256, S_OK, range(90, 100)),
    ("ComKeyGeneration", 0, E_INVALIDARG, None),
])
def test_key_generation(tool, member, half, expected_status, public_length):
    status, public, private = getattr(tool, member)(half)
    assert status == expected_status
    if public_length is None:
        assert public is None and private is None
        return
    assert len(public) in public_length and public[0] == 0x30
    assert len(private) > len(public) and private[0] == 0x30


@pytest.mark.parametrize("call, hresult", [
    (lambda t: t.SetCertificate(5), VARIANT_REJECTED),
    (lambda t: t.ReadAndSetCert(5), VARIANT_REJECTED),
    (lambda t: t.VerifyCertificate(5), VARIANT_REJECTED),
    (lambda t: t.CheckCertStatusFromCRL(5), VARIANT_REJECTED),
    (lambda t: t.SignByToken(1, 5), VARIANT_REJECTED),
])
def test_failed_call_raises_com_error(tool, call, hresult):
    assert tool.SetCertificate(data("leaf.der")) == S_OK
    with pytest.raises(orrery.ComError) as raised:
        call(tool)
    error = raised.value
    assert error.hresult == hresult
    assert error.member in str(error) and f"{hresult:#010x}" in str(error)
    if isinstance(tool, orrery.Dispatch):
        assert error.source == "Orrery.Lodestar" and error.description
    else:
        assert error.source is None and error.description is None
    # The holder is untouched and a status is no exception.
    assert tool.bstrCertSN == "8F01"
    assert tool.SignByToken(1, b"text") == (TOKEN_NOT_LIVE, b"")


@pytest.mark.parametrize("call, hresult", [
    (lambda: orrery.Dispatch("Orrery.NoSuchClass"), CO_E_CLASSSTRING),
    (lambda: setattr(orrery.Dispatch(), "bstrSubject", "x"), DISP_E_MEMBERNOTFOUND),
])
def test_dispatch_failures_raise_com_error(registered, call, hresult):
    with pytest.raises(orrery.ComError) as raised:
        call()
    assert raised.value.hresult == hresult


def test_dispatch_without_type_library_raises_com_error(registered):
    # A fresh process: the type information, once loaded, is kept.
    script = ("import orrery\n"
              "o = orrery.Dispatch()\n"
              "orrery.unregister()\n"
              "try:\n"
              "    o.bstrSubject\n"
              "except orrery.ComError as e:\n"
              "    print(hex(e.hresult), e.member)\n")
    env = dict(os.environ, ORRERY_REGISTRY_DIR=str(pathlib.Path(STORE) / "own"))
    subprocess.run([sys.executable, "-c", "import orrery; orrery.register()"], env=env,
                   check=True)
    result = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True,
                            text=True, check=True)
    assert result.stdout.split() == [hex(TYPE_E_LIBNOTREGISTERED), "bstrSubject"]


@pytest.mark.parametrize("call, error, fragment", [
    (lambda t: t.SetCertificate(1.5), TypeError, "'i_VarCert'"),
    (lambda t: t.SetCertificate(None), TypeError, "'i_VarCert'"),
    (lambda t: t.SetCertificate(True), TypeError, "'i_VarCert'"),
    (lambda t: t.SetCertificate([0x30, 0x00]), TypeError, "'i_VarCert'"),
    (lambda t: t.SetCertificate(memoryview(b"abcd")[::2]), TypeError, "'i_VarCert'"),
    (lambda t: t.VerifySignatureByCertificate(b"", {}, b""), TypeError, "'i_VarSignature'"),
    (lambda t: t.GetUnifromOrganizationID("1"), TypeError, "'i_longAppType'"),
    (lambda t: t.ComKeyGeneration(b"\x01"), TypeError, "'halfKeyLen'"),
    (lambda t: t.SignByToken(2**32, b""), OverflowError, "'i_longTokenAddress'"),
    (lambda t: t.SetCertificate(), TypeError, "'i_VarCert'"),
    (lambda t: t.SetCertificate(b"", b""), TypeError, "SetCertificate()"),
    (lambda t: t.SHA1(b"", i_VarInput=b""), TypeError, "'i_VarInput'"),
    (lambda t: t.SHA1(data=b""), TypeError, "'data'"),
    (lambda t: t.NoSuchMember, AttributeError, "NoSuchMember"),
])
def test_wrong_arguments_raise(tool, call, error, fragment):
    with pytest.raises(error, match=None) as raised:
        call(tool)
    assert fragment in str(raised.value)


@pytest.mark.parametrize("name", ["bstrSubject", "bstrsubject", "BSTRSUBJECT", "BstrSubject"])
def test_member_names_ignore_case(tool, name):
    assert tool.setcertificate(data("national_org.der")) == S_OK
    assert getattr(tool, name) == NATIONAL_SUBJECT
    assert tool.SETCERTIFICATE(I_VARCERT=data("leaf.der")) == S_OK


@pytest.mark.parametrize("code, text", [
    (0, "success"),
    (VARIANT_REJECTED, "an input value has a type that cannot be converted to bytes"),
    (SIGNATURE_INVALID - 2**32, "the signature does not verify"),
    (0x12345678, None),
])
def test_status_text(code, text):
    assert orrery.status_text(code) == text


def test_status_text_rejects_wider_numbers():
    with pytest.raises(ValueError):
        orrery.status_text(2**32)


def test_registration(registered):
    assert orrery.unregister() == STORE
    with pytest.raises(orrery.ComError) as raised:
        orrery.Dispatch()
    assert raised.value.hresult == CO_E_CLASSSTRING
    assert orrery.register() == STORE
    for prog_id in ("Orrery.Lodestar", "Orrery.Lodestar.1", "orrery.lodestar"):
        assert orrery.Dispatch(prog_id).SHA1(b"abc")[0] == S_OK


def stub_members():
    tree = ast.parse((pathlib.Path(orrery.__file__).parent / "__init__.pyi").read_text())
    interface = next(n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "_ILodestar")
    return {f.name: [a.arg for a in f.args.args[1:]] for f in interface.body
            if isinstance(f, ast.FunctionDef) and not f.name.startswith("__")}


@pytest.mark.parametrize("name, help_string", [
    ("SetCertificate", "method SetCertificate"),
    ("bstrIssuer", "property szIssuer"),
    ("SHA1", "method SHA_1"),
    ("derExtensions", "property Extensions"),
    ("GetUnifromOrganizationID", "method GetUnifromOrganizationID"),
])
def test_docstrings_come_from_the_type_library(registered, name, help_string):
    direct = getattr(orrery.Lodestar, name).__doc__
    assert direct.endswith("\n\n" + help_string)
    dispatch = orrery.Dispatch()
    if not isinstance(getattr(orrery.Lodestar, name), property):
        assert getattr(dispatch, name).__doc__ == direct


def test_stubs_match_the_type_library(registered):
    members = stub_members()
    assert sorted(members) == sorted(dir(orrery.Dispatch()))
    for name, parameters in members.items():
        signature = getattr(orrery.Lodestar, name).__doc__.split("\n")[0]
        declared = signature.partition("(")[2].partition(")")[0]
        assert [p.split(":")[0] for p in declared.split(", ") if p] == parameters, name


FIXTURES = ["national_org.der", "leaf.der", "names_mixed_types.der", "san_all_kinds.der",
            "selfsigned_rsa512.der", "national_org_long.der"]


def sequence(make, fixture):
    tool = make()
    status = tool.SetCertificate(data(fixture))
    return (status, tool.bstrSubject, tool.bstrCertSN, tool.GetCardType(),
            tool.SHA1(tool.derCert), tool.CheckCertStatusFromCRL(data("crl_ca1_lists_leaf.der")))


def test_separate_objects_on_separate_threads(registered):
    expected = {f: sequence(orrery.Lodestar, f) for f in FIXTURES}
    jobs = [(make, f) for f in FIXTURES for make in (orrery.Dispatch, orrery.Lodestar)] * 4
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(lambda job: sequence(*job), jobs))
    assert results == [expected[f] for _, f in jobs]


def test_example_gives_the_same_report_in_both_forms(registered):
    example = SOURCE_DIR / "examples" / "inspect_certificate.py"
    result = subprocess.run([sys.executable, example, DATA_DIR], capture_output=True, text=True,
                            check=True)
    dispatch, _, direct = result.stdout.partition("== direct\n")
    assert dispatch.removeprefix("== Dispatch\n") == direct
    for line in (f"  bstrSubject: {NATIONAL_SUBJECT}",
                 "  GetCardType: HCA 0x00000000 (success)",
                 "  VerifyCertificate(ca1): 0x00000000 (success)",
                 "CheckCertStatusFromCRL(crl_ca1_lists_leaf.der): revoked 0x00000000 (success)",
                 "CheckCertStatusFromCRL(crl_ca1_not_listing_leaf.der): not listed 0x00000000 "
                 "(success)",
                 "VerifySignatureByCertificate(message.bin): 0x00000000 (success)"):
        assert line in direct.splitlines()

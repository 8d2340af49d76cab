#!/usr/bin/env python3
"""Inspects the bundled national-style certificate, checks the leaf certificate
against two revocation lists and verifies a signature, once through Dispatch
(late-bound, as a script host calls the object) and once directly.

Usage: inspect_certificate.py [DATA_DIR]

DATA_DIR holds the fixtures (default: tests/data of the source tree). The
Dispatch half needs the component registered once:
    python3 -c "import orrery; print(orrery.register())"
"""

import pathlib
import sys

import orrery


def describe(status):
    return f"{status:#010x} ({orrery.status_text(status)})"


def inspect(tool, data):
    """Runs the sequence on one object; gives the report lines."""
    lines = []
    national = (data / "national_org.der").read_bytes()
    lines.append(f"SetCertificate(national_org.der): {describe(tool.SetCertificate(national))}")
    for name in ("bstrCertSN", "bstrSubject", "bstrIssuer", "bstrNotBefore", "bstrNotAfter"):
        lines.append(f"  {name}: {getattr(tool, name)}")
    lines.append(f"  derCert: {len(tool.derCert)} bytes")
    status, card = tool.GetCardType()
    lines.append(f"  GetCardType: {card} {describe(status)}")
    status, cert_type = tool.GetCertType()
    lines.append(f"  GetCertType: {cert_type} {describe(status)}")
    status, org_id = tool.GetUnifromOrganizationID(1)
    lines.append(f"  GetUnifromOrganizationID(1): {org_id} {describe(status)}")

    # The issuer's key, as the issuer's certificate gives it.
    tool.SetCertificate((data / "ca1.der").read_bytes())
    issuer_key = tool.derPubKey
    tool.SetCertificate(national)
    lines.append(f"  VerifyCertificate(ca1): {describe(tool.VerifyCertificate(issuer_key))}")

    tool.SetCertificate((data / "leaf.der").read_bytes())
    for crl in ("crl_ca1_lists_leaf.der", "crl_ca1_not_listing_leaf.der"):
        status, listed = tool.CheckCertStatusFromCRL((data / crl).read_bytes())
        verdict = "revoked" if listed else "not listed"
        lines.append(f"CheckCertStatusFromCRL({crl}): {verdict} {describe(status)}")

    message = (data / "message.bin").read_bytes()
    signature = (data / "message.leaf.sha256.sig").read_bytes()
    status = tool.VerifySignatureByCertificate(message, signature, (data / "leaf.der").read_bytes())
    lines.append(f"VerifySignatureByCertificate(message.bin): {describe(status)}")
    status = tool.VerifySignatureByCertificate(message + b"!", signature, tool.derCert)
    lines.append(f"VerifySignatureByCertificate(altered message): {describe(status)}")
    return lines


def main():
    default = pathlib.Path(__file__).resolve().parent.parent / "tests" / "data"
    data = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else default
    for title, make in (("Dispatch", orrery.Dispatch), ("direct", orrery.Lodestar)):
        print(f"== {title}")
        try:
            tool = make()
        except orrery.ComError as error:
            print(f"cannot create the object: {error}")
            return 1
        print("\n".join(inspect(tool, data)))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The call sequence that the Windows clients of Orrery.dll run, and the
comparison of their results with the Linux build's.

  sequence.py reference ORRERY_TOOL DATA_DIR   the Linux build's answers
      (through `orrery host`), written as the clients write theirs
  sequence.py compare REFERENCE NAME=FILE...   compares each client's lines
      with the reference; prints PASS/FAIL lines, exits 1 on a difference

A line is a label, then KEY=VALUE fields: retval (a status as a decimal or
hexadecimal number, a text, or a byte array in hexadecimal), the [out]
parameters by name, or hresult when the call failed. Generated keys differ
from run to run: they are compared by their structure (an RSAPublicKey and
an RSAPrivateKey of the same modulus whose parts fit together).
"""
import json
import math
import re
import subprocess
import sys

# Labels whose retval is a status, and the [out] parameters of each call.
METHODS = {
    "SetCertificate(ca1)": [],
    "SetCertificate(national_org)": [],
    "GetCardType": ["o_VarCardType"],
    "GetUnifromOrganizationID(1)": ["o_VarOrgID"],
    "GetUnifromOrganizationID(0)": ["o_VarOrgID"],
    "VerifyCertificate": [],
    "CheckCertStatusFromCRL(national_org)": ["o_intStatus"],
    "SetCertificate(leaf)": [],
    "CheckCertStatusFromCRL(leaf)": ["o_intStatus"],
    "SHA1": ["o_VarHashValue"],
    "ComKeyGeneration": ["PubKeyDer", "PriKeyDer"],
}
# JScript passes arguments by value: a call with [out] parameters is
# refused with DISP_E_TYPEMISMATCH, on both platforms' dispatch.
TYPE_MISMATCH = "0x80020005"


def reference(tool, data):
    host = subprocess.Popen([tool, "host"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            text=True, encoding="utf-8")

    def ask(*request):
        host.stdin.write(json.dumps(request) + "\n")
        host.stdin.flush()
        return json.loads(host.stdout.readline())

    def line(label, answer):
        if answer.get("hresult") != "0x00000000" or "exception" in answer:
            scode = answer.get("exception", {}).get("scode", answer.get("hresult"))
            print(f"{label} hresult={scode}")
            return
        fields = [f"retval={answer['retval']}"]
        fields += [f"{name}={answer['out'][name]}" for name in METHODS.get(label, [])]
        print(label + " " + " ".join(fields))

    def file(name):
        return {"file": f"{data}/{name}.der"}

    line("SetCertificate(ca1)", ask("SetCertificate", file("ca1")))
    key = ask("derPubKey")
    line("derPubKey(ca1)", key)
    line("SetCertificate(national_org)", ask("SetCertificate", file("national_org")))
    line("bstrSubject", ask("bstrSubject"))
    line("GetCardType", ask("GetCardType"))
    line("GetUnifromOrganizationID(1)", ask("GetUnifromOrganizationID", 1))
    line("GetUnifromOrganizationID(0)", ask("GetUnifromOrganizationID", 0))
    line("VerifyCertificate", ask("VerifyCertificate", {"hex": key["retval"]}))
    crl = file("crl_ca1_lists_leaf")
    line("CheckCertStatusFromCRL(national_org)", ask("CheckCertStatusFromCRL", crl))
    line("SetCertificate(leaf)", ask("SetCertificate", file("leaf")))
    line("CheckCertStatusFromCRL(leaf)", ask("CheckCertStatusFromCRL", crl))
    line("SHA1", ask("SHA1", {"hex": "616263"}))
    line("ComKeyGeneration", ask("ComKeyGeneration", 512))
    host.stdin.close()
    host.wait()
    print("DONE")


def der_integers(hex_text):
    """The INTEGERs of a DER SEQUENCE of INTEGERs, or None."""
    data = bytes.fromhex(hex_text)

    def item(offset):
        tag = data[offset]
        length = data[offset + 1]
        offset += 2
        if length & 0x80:
            count = length & 0x7F
            length = int.from_bytes(data[offset:offset + count], "big")
            offset += count
        return tag, data[offset:offset + length], offset + length

    try:
        tag, content, end = item(0)
        if tag != 0x30 or end != len(data):
            return None
        data = content
        values, offset = [], 0
        while offset < len(data):
            tag, value, offset = item(offset)
            if tag != 0x02:
                return None
            values.append(int.from_bytes(value, "big", signed=True))
        return values
    except (IndexError, ValueError):
        return None


def key_pair_shape(public_hex, private_hex):
    public = der_integers(public_hex)
    private = der_integers(private_hex)
    if not public or len(public) != 2 or not private or len(private) != 9:
        return "malformed"
    n, e = public
    version, n2, e2, d, p, q, dp, dq, qinv = private
    phi = (p - 1) * (q - 1) // math.gcd(p - 1, q - 1)
    consistent = (version == 0 and n2 == n and e2 == e and p * q == n and d * e % phi == 1
                  and dp == d % (p - 1) and dq == d % (q - 1) and qinv * q % p == 1)
    return f"n={n.bit_length()}bits,e={e},{'consistent' if consistent else 'INCONSISTENT'}"


def parse(text):
    lines = {}
    for raw in text.splitlines():
        raw = raw.strip("\r\ufeff")
        if not raw or raw == "DONE":
            continue
        label, _, rest = raw.partition(" ")
        fields = {}
        for part in re.split(r" (?=[A-Za-z_]+=)", rest):
            key, _, value = part.partition("=")
            fields[key] = value
        lines[label] = fields
    return lines, "DONE" in text.split()


def normalise(label, fields):
    fields = dict(fields)
    if "hresult" in fields:
        return {"hresult": "0x%08x" % (int(fields["hresult"], 16) & 0xFFFFFFFF)}
    if label in METHODS:
        fields["retval"] = "0x%08x" % (int(fields["retval"], 0) & 0xFFFFFFFF)
    if label == "ComKeyGeneration" and "PubKeyDer" in fields:
        fields["PubKeyDer"] = key_pair_shape(fields.pop("PubKeyDer"), fields.pop("PriKeyDer", ""))
    return fields


def compare(reference_file, clients):
    with open(reference_file, encoding="utf-8") as f:
        expected, _ = parse(f.read())
    failed = False
    for client in clients:
        name, _, path = client.partition("=")
        with open(path, encoding="utf-8") as f:
            got, done = parse(f.read())
        if not done:
            print(f"FAIL {name}: no DONE marker (the client stopped early)")
            failed = True
        for label, fields in expected.items():
            want = normalise(label, fields)
            if name == "jscript" and METHODS.get(label):
                want = {"hresult": TYPE_MISMATCH}
            have = normalise(label, got[label]) if label in got else None
            if have == want:
                print(f"PASS {name}: {label} {' '.join(f'{k}={v}' for k, v in want.items())}"[:160])
            else:
                print(f"FAIL {name}: {label}: expected {want}, got {have}")
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "reference":
        reference(sys.argv[2], sys.argv[3])
    elif len(sys.argv) >= 4 and sys.argv[1] == "compare":
        sys.exit(compare(sys.argv[2], sys.argv[3:]))
    else:
        sys.exit(__doc__)

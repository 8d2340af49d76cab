#!/usr/bin/env python3
"""Hand-built DER for the test fixtures that the openssl command cannot express.

Called by make_fixtures.sh; signs with the openssl command over the bytes it
writes, so a non-DER to-be-signed part stays signed exactly as written.

  make_fixtures_der.py sda VARIANT            hex of a subjectDirectoryAttributes value
  make_fixtures_der.py handbuilt DATA_DIR     certificates and lists built by hand
  make_fixtures_der.py big-crl OUT N DATA_DIR revocation list of N entries by ca1
  make_fixtures_der.py render FILE...         display texts of certificates and lists
  make_fixtures_der.py check-nonder DATA_DIR  proves the DER re-encodings lose the signatures
"""

import os
import subprocess
import sys

# ---------------------------------------------------------------- DER writing


def der_length(n):
    if n < 0x80:
        return bytes([n])
    body = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(body)]) + body


def tlv(tag, content):
    return bytes([tag]) + der_length(len(content)) + content


def seq(*items):
    return tlv(0x30, b"".join(items))


def set_of(*items, sort=True):
    # DER orders SET OF members by their encodings; sort=False writes them as
    # given, which is how the non-DER fixtures are made.
    members = sorted(items) if sort else list(items)
    return tlv(0x31, b"".join(members))


def oid(dotted):
    arcs = [int(a) for a in dotted.split(".")]
    body = bytearray()
    first = arcs[0] * 40 + arcs[1]
    for arc in [first] + arcs[2:]:
        chunk = [arc & 0x7F]
        arc >>= 7
        while arc:
            chunk.append(0x80 | (arc & 0x7F))
            arc >>= 7
        body.extend(reversed(chunk))
    return tlv(0x06, bytes(body))


def integer(value):
    if isinstance(value, bytes):
        body = value
    else:
        body = value.to_bytes(max(1, (value.bit_length() + 8) // 8), "big", signed=True)
    return tlv(0x02, body)


def printable(s):
    return tlv(0x13, s.encode("ascii"))


def utf8(s):
    return tlv(0x0C, s.encode("utf-8"))


def ia5(s):
    return tlv(0x16, s.encode("ascii"))


def bmp(s):
    return tlv(0x1E, s.encode("utf-16-be"))


def teletex(raw):
    return tlv(0x14, raw)


def utc_time(text):
    assert len(text) == 13
    return tlv(0x17, text.encode("ascii"))


def generalized_time(text):
    assert len(text) == 15
    return tlv(0x18, text.encode("ascii"))


def octets(b):
    return tlv(0x04, b)


def bit_string(b, unused=0):
    return tlv(0x03, bytes([unused]) + b)


def explicit(number, content):
    return tlv(0xA0 | number, content)


def boolean(value, raw=None):
    return tlv(0x01, bytes([raw if raw is not None else (0xFF if value else 0x00)]))


def extension(ext_oid, value, critical=None):
    # critical=None omits the BOOLEAN (DER for FALSE); critical=False writes
    # 01 01 00, which DER forbids for a DEFAULT value.
    parts = [oid(ext_oid)]
    if critical is not None:
        parts.append(boolean(critical))
    parts.append(octets(value))
    return seq(*parts)


def atv(type_oid, value_der):
    return seq(oid(type_oid), value_der)


def name(rdns, sort=True):
    """rdns: list of RDNs, each a list of (type OID, value DER)."""
    return seq(*[set_of(*[atv(t, v) for t, v in rdn], sort=sort) for rdn in rdns])


SHA256_RSA = seq(oid("1.2.840.113549.1.1.11"), tlv(0x05, b""))

OID_C, OID_O, OID_OU, OID_L, OID_CN = "2.5.4.6", "2.5.4.10", "2.5.4.11", "2.5.4.7", "2.5.4.3"
OID_SERIAL, OID_ST, OID_TITLE = "2.5.4.5", "2.5.4.8", "2.5.4.12"
OID_EMAIL = "1.2.840.113549.1.9.1"

# ---------------------------------------------------------------- DER reading


def read_tlv(buf, off=0):
    """Returns (tag, content start, content end) of the element at off."""
    tag = buf[off]
    first = buf[off + 1]
    pos = off + 2
    if first < 0x80:
        length = first
    else:
        count = first & 0x7F
        length = int.from_bytes(buf[pos:pos + count], "big")
        pos += count
    end = pos + length
    if end > len(buf):
        raise ValueError("element runs past its container")
    return tag, pos, end


def children(buf, start=0, end=None):
    """The elements inside buf[start:end], as whole byte strings."""
    end = len(buf) if end is None else end
    out = []
    off = start
    while off < end:
        _, _, e = read_tlv(buf, off)
        out.append(buf[off:e])
        off = e
    return out


def content(element):
    _, s, e = read_tlv(element)
    return element[s:e]


class Cert:
    def __init__(self, der):
        self.der = der
        self.tbs, self.sig_alg, self.sig = children(content(der))
        fields = children(content(self.tbs))
        if fields[0][0] == 0xA0:
            fields = fields[1:]
        self.serial, _, self.issuer, self.validity, self.subject, self.spki = fields[:6]
        self.extensions = {}
        for f in fields[6:]:
            if f[0] == 0xA3:
                for ext in children(content(content(f))):
                    parts = children(content(ext))
                    self.extensions[decode_oid(content(parts[0]))] = content(parts[-1])

    def key_id(self):
        return content(self.extensions["2.5.29.14"])


def decode_oid(body):
    arcs, value = [], 0
    for b in body:
        value = (value << 7) | (b & 0x7F)
        if not b & 0x80:
            arcs.append(value)
            value = 0
    first = min(arcs[0] // 40, 2)
    return ".".join(str(a) for a in [first, arcs[0] - 40 * first] + arcs[1:])


def load(path):
    with open(path, "rb") as f:
        return f.read()


def save(path, data):
    with open(path, "wb") as f:
        f.write(data)


# ---------------------------------------------------------------- signing


def openssl(args, data=None):
    run = subprocess.run(["openssl"] + args, input=data, capture_output=True)
    if run.returncode != 0:
        sys.stderr.write(run.stderr.decode(errors="replace"))
        raise SystemExit("openssl %s failed" % " ".join(args))
    return run.stdout


def sign(tbs, key_path):
    # RSA PKCS#1 v1.5 is deterministic, so re-running gives the same bytes.
    return openssl(["dgst", "-sha256", "-sign", key_path], tbs)


def signed(tbs, key_path, unused_bits=0):
    return seq(tbs, SHA256_RSA, bit_string(sign(tbs, key_path), unused_bits))


# ---------------------------------------------------------------- national attributes

ATTR_CERT_TYPE = "2.16.886.1.100.2.1"
ATTR_CARD_TYPE = "2.16.886.1.100.2.2"
ATTR_ORG_ID_TEXT = "2.16.886.1.100.2.101"
ATTR_ORG_ID_OID = "2.16.886.1.100.2.102"

CERT_TYPE = "2.16.886.1.100.3.1.1"
ORG_ID = "12345675"
ORG_ID_OID = "2.16.886.1.100.3.3.12345675"
LONG_ORG_ID = "0123456789" * 60                      # 600 bytes
LONG_ORG_ID_OID = "2.16.886.1.100.3.3" + ".2147483647" * 50  # 568 characters as text


def attribute(type_oid, *values):
    # Values kept in the order given: the "odd" variant writes an unsorted SET.
    return seq(oid(type_oid), set_of(*values, sort=False))


def sda(variant):
    if variant == "main":
        attrs = [attribute(ATTR_CERT_TYPE, oid(CERT_TYPE)),
                 attribute(ATTR_CARD_TYPE, printable("HCA")),
                 attribute(ATTR_ORG_ID_TEXT, utf8(ORG_ID)),
                 attribute(ATTR_ORG_ID_OID, oid(ORG_ID_OID))]
    elif variant == "ia5":
        attrs = [attribute(ATTR_CERT_TYPE, oid(CERT_TYPE)),
                 attribute(ATTR_CARD_TYPE, ia5("HCA")),
                 attribute(ATTR_ORG_ID_TEXT, utf8(ORG_ID)),
                 attribute(ATTR_ORG_ID_OID, oid(ORG_ID_OID))]
    elif variant == "odd":
        attrs = [attribute(ATTR_CERT_TYPE, oid(CERT_TYPE)),
                 attribute(ATTR_CARD_TYPE),
                 attribute(ATTR_CARD_TYPE, printable("HCA")),
                 attribute(ATTR_ORG_ID_TEXT, utf8(ORG_ID), utf8("1234567")),
                 attribute(ATTR_ORG_ID_OID, oid(ORG_ID_OID))]
    elif variant == "long":
        attrs = [attribute(ATTR_CERT_TYPE, oid(CERT_TYPE)),
                 attribute(ATTR_CARD_TYPE, printable("HCA")),
                 attribute(ATTR_ORG_ID_TEXT, utf8(LONG_ORG_ID)),
                 attribute(ATTR_ORG_ID_OID, oid(LONG_ORG_ID_OID))]
    else:
        raise SystemExit("unknown sda variant " + variant)
    return seq(*attrs)


# ---------------------------------------------------------------- hand-built certificates


def tbs_certificate(serial, issuer, not_before, not_after, subject, spki, extensions):
    return seq(explicit(0, integer(2)), integer(serial), SHA256_RSA, issuer,
               seq(not_before, not_after), subject, spki,
               explicit(3, seq(*extensions)))


def end_entity_extensions(ca, key_usage_critical=True):
    # keyUsage digitalSignature, basicConstraints CA:FALSE, key identifiers.
    return [extension("2.5.29.19", seq(), critical=True),
            extension("2.5.29.15", bit_string(b"\x80", 7),
                      critical=True if key_usage_critical else False),
            extension("2.5.29.35", seq(tlv(0x80, ca.key_id())))]


def build_certificates(data):
    ca1 = Cert(load(os.path.join(data, "ca1.der")))
    leaf = Cert(load(os.path.join(data, "leaf.der")))
    ca1_key = os.path.join(data, "keys", "ca1.key.pem")
    leaf_spki = load(os.path.join(data, "keys", "leaf.spki.der"))

    # Every string type the renderer distinguishes, in one subject.
    subject = name([
        [(OID_C, printable("TW"))],
        [(OID_O, utf8("範例股份有限公司"))],
        [(OID_OU, bmp("東京"))],
        [(OID_L, teletex("Zürich".encode("latin-1")))],
        [(OID_TITLE, printable("Senior Engineer"))],
        [(OID_SERIAL, printable("A123456789")), (OID_ST, printable("Taipei City"))],
        [(OID_EMAIL, ia5("alice.chen@example.com"))],
        [(OID_EMAIL, printable("alice.chen@example.org"))],
        [(OID_CN, printable("  Alice   Chen "))],
    ])
    tbs = tbs_certificate(0x1201, ca1.subject, generalized_time("20250101000000Z"),
                          utc_time("351231235959Z"), subject, leaf_spki,
                          end_entity_extensions(ca1))
    save(os.path.join(data, "names_mixed_types.der"), signed(tbs, ca1_key))

    # A two-member RDN written against DER order.
    members = [(OID_CN, printable("Bob Lin")), (OID_OU, printable("Sales"))]
    encodings = [atv(t, v) for t, v in members]
    if encodings == sorted(encodings):
        members.reverse()
    assert [atv(t, v) for t, v in members] != sorted(atv(t, v) for t, v in members)
    subject = name([[(OID_C, printable("TW"))], [(OID_O, printable("Orrery Test PKI"))],
                    members], sort=False)
    tbs = tbs_certificate(0x1301, ca1.subject, utc_time("250101000000Z"),
                          utc_time("351231235959Z"), subject, leaf_spki,
                          end_entity_extensions(ca1))
    save(os.path.join(data, "nonder_rdn_unsorted.der"), signed(tbs, ca1_key))

    # keyUsage with critical FALSE spelled out.
    subject = name([[(OID_C, printable("TW"))], [(OID_O, printable("Orrery Test PKI"))],
                    [(OID_CN, printable("Explicit False"))]])
    tbs = tbs_certificate(0x1302, ca1.subject, utc_time("250101000000Z"),
                          utc_time("351231235959Z"), subject, leaf_spki,
                          end_entity_extensions(ca1, key_usage_critical=False))
    assert b"\x01\x01\x00" in tbs
    save(os.path.join(data, "nonder_critical_false.der"), signed(tbs, ca1_key))

    # The leaf with its signature BIT STRING claiming 4 unused bits.
    save(os.path.join(data, "leaf_sig_unused_bits4.der"),
         seq(leaf.tbs, leaf.sig_alg, bit_string(content(leaf.sig)[1:], 4)))


# ---------------------------------------------------------------- hand-built revocation lists

REASON_KEY_COMPROMISE = 1
REASON_SUPERSEDED = 4
LEAF_SERIAL = 0x8F01
THIS_UPDATE = "250601000000Z"
NEXT_UPDATE = "250701000000Z"


def entry(serial, date, reason=None):
    parts = [integer(serial), utc_time(date)]
    if reason is not None:
        parts.append(seq(extension("2.5.29.21", tlv(0x0A, bytes([reason])))))
    return seq(*parts)


def list_extensions(ca, number):
    return explicit(0, seq(extension("2.5.29.35", seq(tlv(0x80, ca.key_id()))),
                           extension("2.5.29.20", integer(number))))


def tbs_cert_list(issuer, version=1, next_update=True, entries=None, extensions=None):
    parts = []
    if version is not None:
        parts.append(integer(version))
    parts += [SHA256_RSA, issuer, utc_time(THIS_UPDATE)]
    if next_update:
        parts.append(utc_time(NEXT_UPDATE))
    if entries is not None:
        parts.append(seq(*entries))
    if extensions is not None:
        parts.append(extensions)
    return seq(*parts)


def build_lists(data):
    ca1 = Cert(load(os.path.join(data, "ca1.der")))
    key = os.path.join(data, "keys", "ca1.key.pem")
    listed = [entry(0x1000, "250510000000Z"),
              entry(LEAF_SERIAL, "250515120000Z", REASON_KEY_COMPROMISE)]

    def write(file_name, tbs):
        save(os.path.join(data, file_name), signed(tbs, key))

    write("crl_ca1_no_next_update.der",
          tbs_cert_list(ca1.issuer, next_update=False, entries=listed,
                        extensions=list_extensions(ca1, 20)))
    write("crl_ca1_only_extensions.der",
          tbs_cert_list(ca1.issuer, next_update=False, extensions=list_extensions(ca1, 21)))
    write("crl_ca1_v1_minimal.der",
          tbs_cert_list(ca1.issuer, version=None, next_update=False))
    write("crl_ca1_empty_entries_seq.der",
          tbs_cert_list(ca1.issuer, entries=[], extensions=list_extensions(ca1, 22)))
    write("crl_ca1_version0.der",
          tbs_cert_list(ca1.issuer, version=0, entries=[entry(LEAF_SERIAL, "250515120000Z")]))
    # ca1's name with every PrintableString turned into a UTF8String.
    utf8_issuer = name([[(OID_C, printable("TW"))], [(OID_O, utf8("Orrery Test PKI"))],
                        [(OID_CN, utf8("Orrery Test Root CA 1"))]])
    assert utf8_issuer != ca1.subject
    write("crl_ca1_utf8_issuer_lists_leaf.der",
          tbs_cert_list(utf8_issuer, entries=listed, extensions=list_extensions(ca1, 23)))


def big_crl(out, count, data):
    ca1 = Cert(load(os.path.join(data, "ca1.der")))
    key = os.path.join(data, "keys", "ca1.key.pem")
    date = utc_time("250515120000Z")
    reason = seq(extension("2.5.29.21", tlv(0x0A, bytes([REASON_SUPERSEDED]))))
    entries = []
    for i in range(count - 1):
        body = integer(0x01000000 + i) + date
        if i % 4 == 3:
            body += reason
        entries.append(tlv(0x30, body))
    # The leaf's serial last, so a lookup that finds it has walked the whole list.
    entries.append(entry(LEAF_SERIAL, "250515120000Z", REASON_KEY_COMPROMISE))
    tbs = tbs_cert_list(ca1.issuer, entries=entries, extensions=list_extensions(ca1, 100))
    save(out, signed(tbs, key))


# ---------------------------------------------------------------- checks and rendering


def check_nonder(data):
    """The DER re-encoding of each non-DER fixture must lose its signature."""
    pub = os.path.join(data, "keys", "ca1.spki.pem")
    for file_name in ["nonder_rdn_unsorted.der", "nonder_critical_false.der"]:
        cert = Cert(load(os.path.join(data, file_name)))
        tbs = canonical(cert.tbs)
        assert tbs != cert.tbs, file_name
        sig = content(cert.sig)[1:]
        for message, want in [(cert.tbs, True), (tbs, False)]:
            sig_path = os.path.join(data, ".sig.tmp")
            save(sig_path, sig)
            run = subprocess.run(["openssl", "dgst", "-sha256", "-verify", pub,
                                  "-signature", sig_path], input=message, capture_output=True)
            os.unlink(sig_path)
            if (run.returncode == 0) != want:
                raise SystemExit("%s: signature over %s bytes %s" % (
                    file_name, "original" if want else "re-encoded",
                    "fails" if want else "verifies"))


def canonical(tbs):
    """The to-be-signed part as DER: RDN members sorted, FALSE criticals dropped."""
    fields = children(content(tbs))
    out = []
    for index, f in enumerate(fields):
        if index in (3, 5):  # issuer, subject (after version and serial, algorithm)
            rdns = [set_of(*children(content(r))) for r in children(content(f))]
            f = seq(*rdns)
        elif f[0] == 0xA3:
            exts = []
            for ext in children(content(content(f))):
                parts = children(content(ext))
                if len(parts) == 3 and parts[1] == b"\x01\x01\x00":
                    parts = [parts[0], parts[2]]
                exts.append(seq(*parts))
            f = explicit(3, seq(*exts))
        out.append(f)
    return seq(*out)


LABELS = {OID_C: "C=", OID_O: "O=", OID_OU: "OU=", OID_L: "L=", OID_CN: "CN=",
          OID_SERIAL: "S=", OID_ST: "ST=", OID_EMAIL: "E="}


def collapse_spaces(raw):
    return b" ".join(w for w in raw.split(b" ") if w)


def render_value(value):
    tag, body = value[0], content(value)
    if tag == 0x13:
        return collapse_spaces(body)
    if tag == 0x0C:
        return body.decode("utf-8").encode("cp950")
    if tag == 0x1E:
        return body.decode("utf-16-be").encode("cp950")
    if tag == 0x14:
        return body
    return None


def render_name(der):
    """Display text of a name: members in sorted order, Big5 for UTF8/BMP."""
    out = []
    for rdn in children(content(der)):
        for member in sorted(children(content(rdn))):
            type_der, value = children(content(member))
            label = LABELS.get(decode_oid(content(type_der)))
            text = render_value(value) if label else None
            if text is not None:
                out.append(label.encode() + text.split(b"\x00")[0])
    return b",".join(out)


def show(raw):
    """Bytes as text: ASCII as is, other bytes as \\xNN."""
    return "".join(chr(b) if 0x20 <= b < 0x7F and b != 0x5C else "\\x%02x" % b for b in raw)


def time_text(element):
    return content(element).decode("ascii")


def render(paths):
    for path in paths:
        der = load(path)
        top = children(content(der))
        fields = children(content(top[0]))
        base = os.path.basename(path)
        if base.startswith("crl_"):
            if fields[0][0] == 0x02:
                fields = fields[1:]
            issuer, this_update = fields[1], fields[2]
            rest = fields[3:]
            next_update = rest[0] if rest and rest[0][0] in (0x17, 0x18) else None
            serials = []
            for f in rest:
                if f[0] == 0x30:
                    serials = ["%X" % int.from_bytes(content(children(content(e))[0]), "big")
                               for e in children(content(f))]
            print("%s\tissuer=%s\tthisUpdate=%s\tnextUpdate=%s\tserials=%s" % (
                base, show(render_name(issuer)), time_text(this_update),
                time_text(next_update) if next_update else "-", ",".join(serials) or "-"))
        else:
            cert = Cert(der)
            serial = content(cert.serial).lstrip(b"\x00") or b"\x00"
            validity = children(content(cert.validity))
            print("%s\tserial=%s\tissuer=%s\tsubject=%s\tnotBefore=%s\tnotAfter=%s" % (
                base, serial.hex().upper(), show(render_name(cert.issuer)),
                show(render_name(cert.subject)), time_text(validity[0]),
                time_text(validity[1])))


def main(argv):
    if len(argv) < 2:
        raise SystemExit(__doc__)
    command = argv[1]
    if command == "sda" and len(argv) == 3:
        print(sda(argv[2]).hex().upper())
    elif command == "handbuilt" and len(argv) == 3:
        build_certificates(argv[2])
        build_lists(argv[2])
    elif command == "big-crl" and len(argv) == 5:
        count = int(argv[3])
        if count < 1:
            raise SystemExit("big-crl: N must be at least 1")
        big_crl(argv[2], count, argv[4])
    elif command == "render":
        render(argv[2:])
    elif command == "check-nonder" and len(argv) == 3:
        check_nonder(argv[2])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)

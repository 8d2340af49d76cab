#!/usr/bin/env bash
# Makes the certificate and revocation-list fixtures in tests/data with the
# openssl command, plus make_fixtures_der.py for the DER that openssl cannot
# write (non-DER encodings, odd string types, lists without nextUpdate, ...).
#
#   scripts/make_fixtures.sh                 rebuild every fixture in tests/data
#   scripts/make_fixtures.sh --big-crl OUT N write to OUT a list of N entries
#                                            signed by ca1 (tests and benchmarks)
#
# Keys are made once and kept in tests/data/keys; with fixed keys, serials and
# dates (and RSA PKCS#1 v1.5 signatures being deterministic) a rebuild gives
# the same bytes. The rebuild writes only inside tests/data; it stops at the
# first failing command or check.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
data=$root/tests/data
keys=$data/keys
helper=$root/scripts/make_fixtures_der.py

usage() {
  sed -n '6,8p' "${BASH_SOURCE[0]}" | sed 's/^# *//' >&2
  exit 2
}

if [[ ${1:-} == --big-crl ]]; then
  [[ $# -eq 3 && $3 =~ ^[0-9]+$ ]] || usage
  exec python3 "$helper" big-crl "$2" "$3" "$data"
fi
[[ $# -eq 0 ]] || usage

fail() {
  echo "make_fixtures: $*" >&2
  exit 1
}

mkdir -p "$keys"
work=$data/.work
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# Stale outputs go first so that a renamed fixture cannot linger.
rm -f "$data"/*.der "$data"/*.pem "$data"/*.sig "$data"/message.bin

# ------------------------------------------------------------------ keys

rsa_key() { # name bits
  local key=$keys/$1.key.pem
  if [[ ! -f $key ]]; then
    openssl genpkey -algorithm RSA -pkeyopt "rsa_keygen_bits:$2" -out "$key" 2>/dev/null
  fi
  openssl rsa -in "$key" -RSAPublicKey_out -outform DER -out "$keys/$1.rsapub.der" 2>/dev/null
  openssl pkey -in "$key" -pubout -outform DER -out "$keys/$1.spki.der"
  openssl pkey -in "$key" -pubout -out "$keys/$1.spki.pem"
}

rsa_key ca1 2048
rsa_key ca2 2048
rsa_key leaf 2048
rsa_key national 2048
rsa_key rsa512 512
rsa_key rsa4096 4096
if [[ ! -f $keys/ec_p256.key.pem ]]; then
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 \
    -pkeyopt ec_param_enc:named_curve -out "$keys/ec_p256.key.pem"
fi
openssl pkey -in "$keys/ec_p256.key.pem" -pubout -outform DER -out "$keys/ec_p256.spki.der"

# ------------------------------------------------------------------ certificates

db=$work/db
mkdir -p "$db/new"
: >"$db/index.txt"
ca_cnf() { # database, then extra [ca_default] lines on stdin
  cat <<EOF
[ca]
default_ca = ca_default

[ca_default]
dir = $db
database = $1
new_certs_dir = $db/new
serial = $db/serial
default_md = sha256
policy = policy_any
unique_subject = no
preserve = yes
email_in_dn = yes
copy_extensions = none
string_mask = pkix
$(cat)

[policy_any]
countryName = optional
stateOrProvinceName = optional
localityName = optional
organizationName = optional
organizationalUnitName = optional
commonName = optional
serialNumber = optional
emailAddress = optional

[crl_ext]
authorityKeyIdentifier = keyid:always
EOF
}
ca_cnf "$db/index.txt" </dev/null >"$db/ca.cnf"

# Extension sections; the national ones are appended below with their
# subjectDirectoryAttributes values.
ext=$work/ext.cnf
cat >"$ext" <<'EOF'
[v3_ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash

[v3_self]
basicConstraints = critical, CA:TRUE
keyUsage = critical, digitalSignature, keyCertSign
subjectKeyIdentifier = hash

[v3_leaf]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth, clientAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = DNS:leaf.orrery.test

[v3_ec]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid

[v3_san_all]
basicConstraints = critical, CA:FALSE
authorityKeyIdentifier = keyid
subjectAltName = @san_all

[san_all]
otherName.1 = 1.3.6.1.4.1.311.20.2.3;UTF8:alice@corp.orrery.test
email.1 = alice@orrery.test
URI.1 = https://www.orrery.test/alice
DNS.1 = www.orrery.test
IP.1 = 192.168.1.1
IP.2 = 2001:db8::1
dirName.1 = san_dir
RID.1 = 1.2.3.4.5

[san_dir]
C = TW
O = Orrery Test PKI
CN = Alice Directory

[v3_san_email_dns]
basicConstraints = critical, CA:FALSE
authorityKeyIdentifier = keyid
subjectAltName = email:alice@orrery.test, DNS:alice.orrery.test

[v3_san_dirname]
basicConstraints = critical, CA:FALSE
authorityKeyIdentifier = keyid
subjectAltName = dirName:san_dir
EOF

national_ext() { # section sda-variant (or "none")
  cat >>"$ext" <<EOF

[$1]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, nonRepudiation
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
crlDistributionPoints = URI:http://crl.orrery.test/ca1.crl
EOF
  if [[ $2 != none ]]; then
    echo "2.5.29.9 = DER:$(python3 "$helper" sda "$2")" >>"$ext"
  fi
}
national_ext v3_national main
national_ext v3_national_ia5 ia5
national_ext v3_national_odd odd
national_ext v3_national_none none
national_ext v3_national_long long

csr() { # out key string-mask, then the [dn] lines on stdin
  {
    printf '[req]\nprompt = no\nutf8 = yes\ndistinguished_name = dn\nstring_mask = %s\n[dn]\n' "$3"
    cat
  } >"$work/req.cnf"
  openssl req -new -config "$work/req.cnf" -key "$2" -out "$1"
}

issue() { # name csr serial start end section signer (ca1 | ca2 | self:KEY)
  local signer_args
  case $7 in
    self:*) signer_args=(-selfsign -keyfile "${7#self:}") ;;
    *) signer_args=(-cert "$data/$7.pem" -keyfile "$keys/$7.key.pem") ;;
  esac
  echo "$3" >"$db/serial"
  openssl ca -batch -notext -preserveDN -config "$db/ca.cnf" -in "$2" -out "$work/$1.pem" \
    -startdate "$4" -enddate "$5" -extfile "$ext" -extensions "$6" -md "${digest:-sha256}" \
    "${signer_args[@]}" 2>"$work/ca.log" || { cat "$work/ca.log" >&2; fail "issuing $1"; }
  openssl x509 -in "$work/$1.pem" -outform DER -out "$data/$1.der"
}

csr "$work/ca1.csr" "$keys/ca1.key.pem" pkix <<'EOF'
C = TW
O = Orrery Test PKI
CN = Orrery Test Root CA 1
EOF
issue ca1 "$work/ca1.csr" 01 240101000000Z 431231235959Z v3_ca "self:$keys/ca1.key.pem"
openssl x509 -inform DER -in "$data/ca1.der" -out "$data/ca1.pem"

csr "$work/ca2.csr" "$keys/ca2.key.pem" pkix <<'EOF'
C = TW
O = Orrery Test PKI
CN = Orrery Test Root CA 2
EOF
issue ca2 "$work/ca2.csr" 02 240101000000Z 431231235959Z v3_ca "self:$keys/ca2.key.pem"
openssl x509 -inform DER -in "$data/ca2.der" -out "$data/ca2.pem"

csr "$work/leaf.csr" "$keys/leaf.key.pem" pkix <<'EOF'
C = TW
O = Orrery Test PKI
OU = Engineering
CN = leaf.orrery.test
EOF
issue leaf "$work/leaf.csr" 8F01 250101000000Z 341231235959Z v3_leaf ca1
# The leaf signed with the weak digests that still verify: the tool warns.
digest=md5 issue leaf_md5 "$work/leaf.csr" 8F05 250101000000Z 341231235959Z v3_leaf ca1
digest=sha1 issue leaf_sha1 "$work/leaf.csr" 8F06 250101000000Z 341231235959Z v3_leaf ca1

# A company certificate in the style of the national infrastructure: UTF8String
# Chinese names, PrintableString country and serialNumber (openssl's tables pin
# those two), the classification attributes in 2.5.29.9.
csr "$work/national.csr" "$keys/national.key.pem" utf8only <<'EOF'
C = TW
L = 臺北市
O = 範例科技股份有限公司
OU = 資訊安全部
CN = 範例科技股份有限公司
serialNumber = 12345675
EOF
issue national_org "$work/national.csr" 1A2B3C4D5E6F0001 250301000000Z 300228235959Z v3_national ca1
issue national_org_cardtype_ia5 "$work/national.csr" 1A2B3C4D5E6F0002 250301000000Z 300228235959Z v3_national_ia5 ca1
issue national_org_attr_empty_set "$work/national.csr" 1A2B3C4D5E6F0003 250301000000Z 300228235959Z v3_national_odd ca1
issue national_org_no_sda "$work/national.csr" 1A2B3C4D5E6F0004 250301000000Z 300228235959Z v3_national_none ca1

# Every value kept within openssl's upper bounds (64 for O, OU and CN); the
# rendering still passes 1024 bytes through the number of units.
{
  echo "C = TW"
  echo "O = Orrery Long Distinguished Name Test Organisation, Taipei Office"
  for i in $(seq -w 0 17); do
    echo "$((10#$i)).OU = Division $i of the Orrery Long Distinguished Name Test Org"
  done
  echo "CN = Orrery Long Distinguished Name Subject With A Twenty Byte Serial"
} | csr "$work/national_long.csr" "$keys/national.key.pem" utf8only
issue national_org_long "$work/national_long.csr" 5F0102030405060708090A0B0C0D0E0F10111213 \
  250301000000Z 300228235959Z v3_national_long ca1

csr "$work/san.csr" "$keys/leaf.key.pem" pkix <<'EOF'
C = TW
O = Orrery Test PKI
CN = Alice Chen
EOF
issue san_all_kinds "$work/san.csr" 1101 250101000000Z 341231235959Z v3_san_all ca1
issue san_email_then_dns "$work/san.csr" 1102 250101000000Z 341231235959Z v3_san_email_dns ca1
issue san_dirname_only "$work/san.csr" 1103 250101000000Z 341231235959Z v3_san_dirname ca1

csr "$work/ec.csr" "$keys/ec_p256.key.pem" pkix <<'EOF'
C = TW
O = Orrery Test PKI
CN = EC P-256 Subject
EOF
issue ec_p256 "$work/ec.csr" 1401 250101000000Z 341231235959Z v3_ec ca1

csr "$work/rsa512.csr" "$keys/rsa512.key.pem" pkix <<'EOF'
C = TW
O = Orrery Test PKI
CN = Self-Signed RSA 512
EOF
issue selfsigned_rsa512 "$work/rsa512.csr" 0512 250101000000Z 351231235959Z v3_self "self:$keys/rsa512.key.pem"

# notAfter past 2049, so openssl writes it as a GeneralizedTime.
csr "$work/rsa4096.csr" "$keys/rsa4096.key.pem" pkix <<'EOF'
C = TW
O = Orrery Test PKI
CN = Self-Signed RSA 4096
EOF
issue selfsigned_rsa4096 "$work/rsa4096.csr" 4096 250101000000Z 20540101000000Z v3_self "self:$keys/rsa4096.key.pem"

# ------------------------------------------------------------------ revocation lists

# The index is written by hand so that revocation dates and reasons are fixed.
# Reason field: "keyTime,<time>" is keyCompromise with an invalidity date,
# "holdInstruction,<oid>" is certificateHold with its instruction code.
crl() { # name signer crl-number-or-none, then index lines on stdin
  local dir=$work/crl_$1
  mkdir -p "$dir"
  cat >"$dir/index.txt"
  if [[ $3 == none ]]; then
    ca_cnf "$dir/index.txt" </dev/null >"$dir/ca.cnf"
  else
    echo "$3" >"$dir/crlnumber"
    printf 'crlnumber = %s\ncrl_extensions = crl_ext\n' "$dir/crlnumber" |
      ca_cnf "$dir/index.txt" >"$dir/ca.cnf"
  fi
  openssl ca -batch -gencrl -config "$dir/ca.cnf" -cert "$data/$2.pem" \
    -keyfile "$keys/$2.key.pem" -crl_lastupdate 250601000000Z \
    -crl_nextupdate 250701000000Z -out "$dir/crl.pem" 2>"$dir/log" ||
    { cat "$dir/log" >&2; fail "making $1"; }
  openssl crl -in "$dir/crl.pem" -outform DER -out "$data/$1.der"
}

T=$'\t'
crl crl_ca1_lists_leaf ca1 01 <<EOF
R${T}351231235959Z${T}250510000000Z${T}1000${T}unknown${T}/CN=Revoked Without Reason
V${T}351231235959Z${T}${T}1001${T}unknown${T}/CN=Still Valid
R${T}351231235959Z${T}250520000000Z,superseded${T}1002${T}unknown${T}/CN=Superseded
R${T}351231235959Z${T}250525000000Z,holdInstruction,holdInstructionReject${T}1003${T}unknown${T}/CN=On Hold
R${T}341231235959Z${T}250515120000Z,keyTime,20250514000000Z${T}8F01${T}unknown${T}/CN=leaf.orrery.test
EOF
crl crl_ca1_not_listing_leaf ca1 02 <<EOF
R${T}351231235959Z${T}250510000000Z${T}1000${T}unknown${T}/CN=Revoked Without Reason
R${T}351231235959Z${T}250520000000Z,superseded${T}1002${T}unknown${T}/CN=Superseded
V${T}341231235959Z${T}${T}8F01${T}unknown${T}/CN=leaf.orrery.test
EOF
crl crl_ca2_lists_leaf_serial ca2 01 <<EOF
R${T}341231235959Z${T}250515120000Z,keyCompromise${T}8F01${T}unknown${T}/CN=Other Issuer Same Serial
EOF
crl crl_ca1_empty ca1 03 </dev/null
# No list extensions and no entry reasons: openssl then writes a version 1 list.
crl crl_ca1_v1 ca1 none <<EOF
R${T}351231235959Z${T}250510000000Z${T}1000${T}unknown${T}/CN=Revoked Without Reason
R${T}341231235959Z${T}250515120000Z${T}8F01${T}unknown${T}/CN=leaf.orrery.test
EOF

# ------------------------------------------------------------------ hand-built DER

python3 "$helper" handbuilt "$data"

# ------------------------------------------------------------------ raw signatures

printf 'Orrery signs this message with PKCS #1 v1.5.\n' >"$data/message.bin"
for md in sha1 sha256 md5; do
  openssl dgst "-$md" -sign "$keys/leaf.key.pem" -out "$data/message.leaf.$md.sig" "$data/message.bin"
done

# ------------------------------------------------------------------ PEM copies

# Written from the DER bytes, not re-encoded by openssl, so that the
# deliberately malformed fixtures keep their exact bytes.
for f in "$data"/*.der; do
  label=CERTIFICATE
  [[ $(basename "$f") == crl_* ]] && label="X509 CRL"
  { echo "-----BEGIN $label-----"; openssl base64 -in "$f"; echo "-----END $label-----"; } >"${f%.der}.pem"
done

# ------------------------------------------------------------------ checks

certs=(ca1 ca2 leaf leaf_md5 leaf_sha1 national_org national_org_cardtype_ia5 national_org_attr_empty_set
  national_org_no_sda national_org_long names_mixed_types san_all_kinds san_email_then_dns
  san_dirname_only nonder_rdn_unsorted nonder_critical_false leaf_sig_unused_bits4
  selfsigned_rsa512 selfsigned_rsa4096 ec_p256)
for c in "${certs[@]}"; do
  openssl x509 -inform DER -in "$data/$c.der" -noout -text >/dev/null || fail "$c does not parse"
done
for f in "$data"/*.der; do
  cmp -s "$f" <(sed '1d;$d' "${f%.der}.pem" | openssl base64 -d) || fail "$f and its PEM differ"
done

verifies() { # ca-pem cert-name [extra verify options]
  local ca=$1 c=$2
  shift 2
  openssl verify -no_check_time "$@" -CAfile "$data/$ca.pem" "$data/$c.pem" >"$work/verify.log" 2>&1
}
for c in ca1 leaf leaf_sha1 national_org national_org_cardtype_ia5 national_org_attr_empty_set \
  national_org_no_sda national_org_long names_mixed_types san_all_kinds san_email_then_dns \
  san_dirname_only nonder_rdn_unsorted nonder_critical_false ec_p256; do
  verifies ca1 "$c" || { cat "$work/verify.log" >&2; fail "$c does not verify under ca1"; }
done
verifies ca1 leaf_md5 -auth_level 0 || { cat "$work/verify.log" >&2; fail "leaf_md5 does not verify"; }
verifies ca2 ca2 || fail "ca2 does not verify"
verifies ca2 leaf && fail "leaf verifies under ca2"
verifies ca1 leaf_sig_unused_bits4 && fail "leaf_sig_unused_bits4 verifies"
verifies selfsigned_rsa512 selfsigned_rsa512 -auth_level 0 || { cat "$work/verify.log" >&2; fail "selfsigned_rsa512 does not verify"; }
verifies selfsigned_rsa4096 selfsigned_rsa4096 || fail "selfsigned_rsa4096 does not verify"

# The DER re-encoding of the non-DER certificates must not carry the signature.
python3 "$helper" check-nonder "$data"

for f in "$data"/crl_*.der; do
  c=$(basename "$f" .der)
  ca=ca1
  [[ $c == crl_ca2_* ]] && ca=ca2
  out=$(openssl crl -inform DER -in "$f" -noout -text -CAfile "$data/$ca.pem" 2>&1) || fail "$c: $out"
  grep -q "verify OK" <<<"$out" || fail "$c does not verify under $ca"
done

for md in sha1 sha256 md5; do
  openssl dgst "-$md" -verify "$keys/leaf.spki.pem" -signature "$data/message.leaf.$md.sig" \
    "$data/message.bin" >/dev/null || fail "message.leaf.$md.sig does not verify"
done

# Spot checks of what the tests rely on (outputs captured first: with
# pipefail, grep -q could otherwise fail the pipe by closing it early).
out=$(openssl asn1parse -inform DER -in "$data/leaf.der")
grep -q 'INTEGER *:8F01' <<<"$out" || fail "leaf serial"
out=$(openssl crl -inform DER -in "$data/crl_ca1_v1.der" -noout -text)
grep -q 'Version 1 (0x0)' <<<"$out" || fail "crl_ca1_v1 is not a version 1 list"
out=$(openssl crl -inform DER -in "$data/crl_ca1_empty.der" -noout -text)
grep -q 'No Revoked Certificates' <<<"$out" || fail "crl_ca1_empty has entries"
out=$(openssl x509 -inform DER -in "$data/selfsigned_rsa4096.der" -noout -enddate)
[[ $out == *2054* ]] || fail "selfsigned_rsa4096 notAfter"

size=$(du -sb "$data" | cut -f1)
((size < 2000000)) || fail "tests/data holds $size bytes"
echo "make_fixtures: $(find "$data" -type f | wc -l) files, $size bytes in tests/data"

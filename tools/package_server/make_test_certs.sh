#!/usr/bin/env bash
# Certificates for the HTTPS tests: a CA of the tests' own (ca.der, which a test trusts in its
# prefix for as long as it runs) and server certificates for localhost signed by it: good.pem
# (valid for ten years), expired.pem (valid only in January 2020); and selfsigned.pem, signed by
# nobody. Each .pem holds the certificate followed by its key.
#   tools/package_server/make_test_certs.sh OUT_DIR
set -euo pipefail
out="$1"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
cat > ca.cnf <<'CNF'
[ca]
default_ca = local
[local]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = anything
copy_extensions = none
[anything]
commonName = supplied
[v3_ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[v3_server]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost
authorityKeyIdentifier = keyid
CNF
touch index.txt
echo "unique_subject = no" > index.txt.attr
echo 01 > serial
quiet() { "$@" >/dev/null 2>&1 || { echo "make_test_certs: $* failed" >&2; "$@"; exit 1; }; }
quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 \
  -subj "/CN=Package Tests CA" -extensions v3_ca -config ca.cnf
server() {  # name startdate enddate
  quiet openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=localhost"
  quiet openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in "$1.csr" -out "$1.crt" \
    -extensions v3_server -startdate "$2" -enddate "$3" -notext
  cat "$1.crt" "$1.key" > "$out/$1.pem"
}
server good "$(date -u -d '-1 day' +%Y%m%d%H%M%SZ)" "$(date -u -d '+3650 days' +%Y%m%d%H%M%SZ)"
server expired 20200101000000Z 20200201000000Z
quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.crt -days 3650 \
  -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost"
cat self.crt self.key > "$out/selfsigned.pem"
openssl x509 -in ca.pem -outform DER -out "$out/ca.der"

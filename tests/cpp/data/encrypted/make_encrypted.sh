#!/usr/bin/env bash
# Regenerates the encrypted fixtures of test_reader_crypt.cpp with the qpdf
# command line (Debian's qpdf; 11.3 made the committed files):
#   METHOD.pdf          objects stored directly in the file
#   METHOD-objstm.pdf   objects in object streams, a cross-reference stream
# for METHOD in rc4-40, rc4-128, aes-128, aes-256-r5, aes-256-r6, all with
# the empty user password, and two files whose user password is "user":
#   rc4-128-user.pdf, aes-256-r6-user-objstm.pdf (printing not allowed).
# The source document is written below: a catalog with /Lang (en-GB), a page
# with a content stream and a text annotation whose /Contents is (A note),
# and an Info dictionary with /Title (Secret title) and a hexadecimal
# /Subject. qpdf picks new keys and a new second /ID string on each run.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/source.pdf" <<'PY'
import sys
content = b"BT /F1 12 Tf 10 10 Td (Hello) Tj ET"
bodies = [
    b"<< /Type /Catalog /Pages 2 0 R /Lang (en-GB) >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
    b" /Annots [<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (A note) >>] >>",
    b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
    b"<< /Title (Secret title) /Subject <48657820737472696e67> >>",
]
out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
offsets = []
for number, body in enumerate(bodies, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(bodies) + 1)
out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
document_id = b"<00112233445566778899aabbccddeeff>"
out += b"trailer\n<< /Size %d /Root 1 0 R /Info 5 0 R /ID [%s %s] >>\nstartxref\n%d\n%%%%EOF\n" % (
    len(bodies) + 1, document_id, document_id, xref)
open(sys.argv[1], "wb").write(out)
PY

encrypt() {  # output, object streams (disable|generate), user password, key length and options...
    local output=$1 streams=$2 user=$3
    shift 3
    qpdf --allow-weak-crypto --object-streams="$streams" --encrypt "$user" owner "$@" -- "$work/source.pdf" "$output"
}
for streams in disable generate; do
    suffix=$([ "$streams" = generate ] && echo -objstm || true)
    encrypt "rc4-40$suffix.pdf" "$streams" "" 40
    encrypt "rc4-128$suffix.pdf" "$streams" "" 128 --use-aes=n
    encrypt "aes-128$suffix.pdf" "$streams" "" 128 --use-aes=y
    encrypt "aes-256-r5$suffix.pdf" "$streams" "" 256 --force-R5
    encrypt "aes-256-r6$suffix.pdf" "$streams" "" 256
done
encrypt rc4-128-user.pdf disable user 128 --use-aes=n --print=none
encrypt aes-256-r6-user-objstm.pdf generate user 256 --print=none

"""Attaches a small CSV file to a PDF/A-3 document as an associated file:
listed in the EmbeddedFiles name tree and in the catalog /AF, with
/AFRelationship /Data and a MIME subtype.

    python3 attach_file.py input.pdf output.pdf
"""

import sys

import pikepdf
from pikepdf import AttachedFileSpec, Name


def main(source: str, target: str) -> None:
    with pikepdf.open(source) as pdf:
        spec = AttachedFileSpec(
            pdf, b"name,amount\nletter,1\n", filename="data.csv", description="Letter data",
            mime_type="text/csv", relationship=Name.Data,
        )
        pdf.attachments["data.csv"] = spec
        reference = pdf.Root.Names.EmbeddedFiles.Names[1]
        pdf.Root.AF = pikepdf.Array([reference])
        pdf.save(target, deterministic_id=True)


if __name__ == "__main__":
    main(*sys.argv[1:])

#!/usr/bin/env bash
# Regenerates the PDFs in this folder from the sources beside it:
#   letter.fodt, report.fodt (+ chart.png, photo.jpg drawn by make_images.py)
#       -> LibreOffice Writer's PDF export, plain, PDF/A and tagged PDF/UA
#   form.fodt (text field, check box, list box and two links)
#       -> LibreOffice Writer's PDF export, PDF/A-2b and tagged PDF/UA
#   tagged.fodt (+ chart.png) -> tagged PDF/UA and tagged PDF/A-2
#   letter.fodt -> PDF/A-3b, with a CSV file attached by attach_file.py
#   drawing.ps (+ pdfa_def.ps for the output intent)
#       -> Ghostscript's pdfwrite, plain and PDF/A-2
#   cjk.fodt (Japanese), cjk-noto.fodt and cjk-noto.typ (Japanese, Chinese, Korean)
#       -> LibreOffice's PDF/A and PDF/UA exports, Typst's PDF/A-2u, PDF/A-3u and
#          PDF/UA-1 output, and Ghostscript's PDF/A-1 and PDF/A-2 rewrite of Typst's
#   cjk-cmaps.ps (+ cidfmap) -> Ghostscript's pdfwrite, PDF/A-1 and PDF/A-2
#       (name_cmaps.py names the PDF/A-2 file's CMaps instead of embedding them,
#       the vertical one through a small embedded CMap with a usecmap base)
#   cjk.html -> WeasyPrint's PDF/UA-1 output
#   report.typ, report.html -> Typst's PDF/A-1b, 2a, 3u and PDF/UA-1 output,
#       WeasyPrint's PDF/UA-1 and PDF/A-2b output
#   lmodern.tex -> pdfTeX's PDF/A-2b output (the pdfx package) in Latin Modern
# and derives from those, with qpdf and the two scripts here, files with
# object and cross-reference streams, a linearized file, incremental updates
# and streams under every filter the reader decodes.
#
# Needs (only to make fixtures; the tests use the committed PDFs):
#   apt-get install --no-install-recommends libreoffice-writer-nogui ghostscript qpdf fonts-dejavu-core
#       fonts-ipafont-gothic fonts-noto-cjk fonts-nanum
#   apt-get install --no-install-recommends texlive-latex-extra texlive-fonts-recommended lmodern
#   pip install pikepdf typst weasyprint
# The output differs from run to run in dates and IDs only.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 make_images.py .

# LibreOffice names its output after the input, so each export goes to its
# own folder first.
lo_export() {  # source, output, filter options (JSON)
    mkdir -p "$work/lo"
    soffice --headless -env:UserInstallation=file://"$work/profile" \
        --convert-to "pdf:writer_pdf_Export:$3" --outdir "$work/lo" "$1" >/dev/null
    mv "$work/lo/${1%.fodt}.pdf" "$2"
}
lo_export letter.fodt lo-writer-plain.pdf '{}'
lo_export letter.fodt lo-writer-pdfa1b.pdf '{"SelectPdfVersion":{"type":"long","value":"1"}}'
lo_export report.fodt lo-writer-image-table.pdf '{}'
lo_export report.fodt lo-writer-pdfua-pdfa2b.pdf \
    '{"SelectPdfVersion":{"type":"long","value":"2"},"PDFUACompliance":{"type":"boolean","value":"true"},"UseTaggedPDF":{"type":"boolean","value":"true"}}'
lo_export form.fodt lo-writer-form-pdfa2b.pdf '{"SelectPdfVersion":{"type":"long","value":"2"}}'
lo_export form.fodt lo-writer-form-pdfua.pdf \
    '{"PDFUACompliance":{"type":"boolean","value":"true"},"UseTaggedPDF":{"type":"boolean","value":"true"}}'
# Every element kind of a tagged document (headings on three levels, a table
# with a header row, a bulleted and a numbered list, a figure with alternative
# text, a footnote, an endnote, a link): tagged PDF/UA, and tagged PDF/A-2.
lo_export tagged.fodt lo-writer-tagged-pdfua.pdf \
    '{"PDFUACompliance":{"type":"boolean","value":"true"},"UseTaggedPDF":{"type":"boolean","value":"true"}}'
lo_export tagged.fodt lo-writer-tagged-pdfa2.pdf \
    '{"SelectPdfVersion":{"type":"long","value":"2"},"UseTaggedPDF":{"type":"boolean","value":"true"}}'
lo_export letter.fodt lo-writer-pdfa3b.pdf '{"SelectPdfVersion":{"type":"long","value":"3"}}'
# The PDF/A-3b export with an associated CSV file (/AFRelationship /Data).
python3 attach_file.py lo-writer-pdfa3b.pdf lo-writer-pdfa3b-attachment.pdf
# Japanese text in IPAGothic (apt-get install fonts-ipafont-gothic): subset
# TrueType fonts with ToUnicode maps, as PDF/A-2, PDF/A-3 and tagged PDF/UA.
lo_export cjk.fodt lo-writer-cjk-pdfa2b.pdf '{"SelectPdfVersion":{"type":"long","value":"2"}}'
lo_export cjk.fodt lo-writer-cjk-pdfa3b.pdf '{"SelectPdfVersion":{"type":"long","value":"3"}}'
lo_export cjk.fodt lo-writer-cjk-pdfua.pdf \
    '{"SelectPdfVersion":{"type":"long","value":"2"},"PDFUACompliance":{"type":"boolean","value":"true"},"UseTaggedPDF":{"type":"boolean","value":"true"}}'
# Japanese, Chinese and Korean text in Noto Sans CJK (apt-get install
# fonts-noto-cjk fonts-ipafont-gothic). LibreOffice 7.4 writes the OpenType
# CFF faces as simple Type 1 subsets of at most 255 glyphs each, with
# ToUnicode maps.
lo_export cjk-noto.fodt lo-writer-cjk-noto-pdfa2b.pdf '{"SelectPdfVersion":{"type":"long","value":"2"}}'
lo_export cjk-noto.fodt lo-writer-cjk-noto-pdfa3b.pdf '{"SelectPdfVersion":{"type":"long","value":"3"}}'
lo_export cjk-noto.fodt lo-writer-cjk-noto-pdfua.pdf \
    '{"SelectPdfVersion":{"type":"long","value":"2"},"PDFUACompliance":{"type":"boolean","value":"true"},"UseTaggedPDF":{"type":"boolean","value":"true"}}'
# Typst (pip install typst==0.15.2) writes composite fonts: Type0 with
# Identity-H over CIDFontType0 (CFF) and CIDFontType2 (TrueType) subsets,
# each with a /CIDSet and a ToUnicode map.
typst_export() {  # output, standard
    python3 -c 'import sys, typst; typst.compile("cjk-noto.typ", output=sys.argv[1], pdf_standards=[sys.argv[2]], timestamp=1700000000)' "$1" "$2"
}
typst_export typst-cjk-pdfa2u.pdf a-2u
typst_export typst-cjk-pdfa3u.pdf a-3u
typst_export typst-cjk-pdfua.pdf ua-1
# WeasyPrint (pip install weasyprint==70.0) writes Type0 fonts too, its
# OpenType CFF one with the whole OpenType file as program.
python3 -c 'import sys, weasyprint; weasyprint.HTML(sys.argv[1]).write_pdf(sys.argv[2], pdf_variant=sys.argv[3])' \
    cjk.html weasyprint-cjk-pdfua.pdf pdf/ua-1
# A short report (outline, headings, link, footnote, lists, figures with
# alternative text, table, equation) from both: Typst's PDF/A-1b (the opaque
# input swaps the chart's PNG with alpha for the photo), PDF/A-2a, PDF/A-3u
# and PDF/UA-1; WeasyPrint's PDF/UA-1 and PDF/A-2b.
typst_report() {  # output, standard, opaque (yes or no)
    python3 -c 'import sys, typst; typst.compile("report.typ", output=sys.argv[1], pdf_standards=[sys.argv[2]], timestamp=1700000000, sys_inputs={"opaque": sys.argv[3]})' "$1" "$2" "$3"
}
typst_report typst-report-pdfa1b.pdf a-1b yes
typst_report typst-report-pdfa2a.pdf a-2a no
typst_report typst-report-pdfa3u.pdf a-3u no
typst_report typst-report-pdfua.pdf ua-1 no
weasyprint_report() {  # output, variant
    python3 -c 'import sys, weasyprint; weasyprint.HTML(sys.argv[1]).write_pdf(sys.argv[2], pdf_variant=sys.argv[3])' report.html "$1" "$2"
}
weasyprint_report weasyprint-report-pdfua.pdf pdf/ua-1
weasyprint_report weasyprint-report-pdfa2b.pdf pdf/a-2b
# Ghostscript re-distils Typst's composite fonts as composite fonts; under
# PDF/A-1 it writes a /CIDSet for every CIDFont subset, under PDF/A-2 none.
cjk_icc=$(ls /usr/share/ghostscript/*/iccprofiles/srgb.icc | head -n 1)
for part in 1 2; do
    gs -q -dBATCH -dNOPAUSE -dSAFER --permit-file-read="$cjk_icc" -sPDFAICC="$cjk_icc" \
        -dPDFA=$part -dPDFACompatibilityPolicy=1 -sColorConversionStrategy=RGB \
        -sDEVICE=pdfwrite -sOutputFile=gs-pdfwrite-cjk-pdfa${part}b.pdf pdfa_def.ps typst-cjk-pdfa2u.pdf
done
# Text shown through predefined CMaps (Shift-JIS, GBK, Unified Hangul Code)
# over CIDFontType2 fonts that Ghostscript builds from NanumGothic
# (apt-get install fonts-nanum; see cidfmap): Ghostscript embeds the CMaps.
for part in 1 2; do
    gs -q -dBATCH -dNOPAUSE -dSAFER -I. --permit-file-read=/usr/share/fonts/ \
        --permit-file-read="$cjk_icc" -sPDFAICC="$cjk_icc" \
        -dPDFA=$part -dPDFACompatibilityPolicy=1 -sColorConversionStrategy=RGB \
        -sDEVICE=pdfwrite -sOutputFile=gs-pdfwrite-cjk-cmaps-pdfa${part}b.pdf pdfa_def.ps cjk-cmaps.ps
done
# The same PDF/A-2 file with its CMaps named instead of embedded (all four
# are predefined ones), read through the validator's own resources; the
# vertical one is named as the usecmap base of a small embedded CMap.
python3 name_cmaps.py gs-pdfwrite-cjk-cmaps-pdfa2b.pdf gs-pdfwrite-cjk-cmaps-named-pdfa2b.pdf

# pdfTeX with pdfx: Latin Modern Type 1 subsets, whose charstrings write
# fractional advances as "1125 2 div hsbw". Two runs, as LaTeX documents take;
# the fixed source date makes the output the same on every run.
mkdir -p "$work/tex"
cp lmodern.tex "$work/tex/"
(cd "$work/tex" && for run in 1 2; do
    SOURCE_DATE_EPOCH=1700000000 FORCE_SOURCE_DATE=1 \
        pdflatex -interaction=nonstopmode -halt-on-error -jobname=pdftex-lmodern-pdfa2b lmodern.tex >/dev/null
done)
mv "$work/tex/pdftex-lmodern-pdfa2b.pdf" .

icc=$(ls /usr/share/ghostscript/*/iccprofiles/srgb.icc | head -n 1)
gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -sOutputFile=gs-pdfwrite.pdf drawing.ps
gs -q -dBATCH -dNOPAUSE -dSAFER --permit-file-read="$icc" -sPDFAICC="$icc" \
    -dPDFA=2 -dPDFACompatibilityPolicy=1 -sColorConversionStrategy=RGB \
    -sDEVICE=pdfwrite -sOutputFile=gs-pdfwrite-pdfa2b.pdf pdfa_def.ps drawing.ps
# A Flate stream whose data end in a CR byte, before a lone LF and endstream.
gs -q -dBATCH -dNOPAUSE -dSAFER --permit-file-read="$icc" -sPDFAICC="$icc" \
    -dPDFA=2 -dPDFACompatibilityPolicy=1 -sColorConversionStrategy=RGB \
    -sDEVICE=pdfwrite -sOutputFile=gs-pdfwrite-pdfa2b-cr-stream.pdf pdfa_def.ps cr-stream.ps

# Object streams with a cross-reference stream.
qpdf --object-streams=generate gs-pdfwrite.pdf gs-pdfwrite-objstm.pdf
qpdf --object-streams=generate lo-writer-pdfua-pdfa2b.pdf lo-writer-pdfua-objstm.pdf
# Linearized (first-page cross-reference section, hint stream).
qpdf --linearize lo-writer-image-table.pdf qpdf-linearized.pdf
# Incremental updates: one with a cross-reference table after a table, one
# with a cross-reference stream after a cross-reference stream.
python3 append_update.py lo-writer-image-table.pdf lo-writer-incremental.pdf
python3 append_update.py gs-pdfwrite-objstm.pdf gs-pdfwrite-objstm-incremental.pdf --xref-stream
# Every decodable filter and both predictor families on real content.
python3 reencode_filters.py gs-pdfwrite-pdfa2b.pdf gs-pdfwrite-filters.pdf

ls -l ./*.pdf

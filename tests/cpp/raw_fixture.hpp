#pragma once
// Small classic PDF files written byte by byte for the raw scanner and
// repair tests: objects 1..n, one cross-reference section, correct offsets.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/text.hpp"

namespace raw_fixture {

struct ClassicPdf {
    std::string text;
    std::vector<std::size_t> object_offsets;  // header offset of object k + 1
    std::size_t xref_offset = 0;
};

inline std::string ten_digits(std::size_t value) {
    std::string digits = std::to_string(value);
    return std::string(10 - digits.size(), '0') + digits;
}

struct Layout {
    std::string_view entry_eol = " \n";      // ends every cross-reference entry
    std::string_view trailer_extra = "";     // more trailer entries
    std::string_view prefix = "";            // bytes before the header, counted in every offset
    std::string_view header = "%PDF-1.4\n";
};

// `bodies[k]` is written between "k+1 0 obj\n" and "\nendobj\n".
inline ClassicPdf classic_pdf(const std::vector<std::string>& bodies, const Layout& layout = {}) {
    ClassicPdf pdf;
    pdf.text = std::string(layout.prefix) + std::string(layout.header);
    for (std::size_t k = 0; k < bodies.size(); ++k) {
        pdf.object_offsets.push_back(pdf.text.size());
        pdf.text += vaskel::format("{} 0 obj\n{}\nendobj\n", k + 1, bodies[k]);
    }
    pdf.xref_offset = pdf.text.size();
    pdf.text += vaskel::format("xref\n0 {}\n0000000000 65535 f{}", bodies.size() + 1, layout.entry_eol);
    for (const std::size_t offset : pdf.object_offsets) {
        pdf.text += ten_digits(offset) + " 00000 n" + std::string(layout.entry_eol);
    }
    pdf.text += vaskel::format("trailer\n<< /Size {} /Root 1 0 R{} >>\nstartxref\n{}\n%%EOF\n", bodies.size() + 1,
                               layout.trailer_extra, pdf.xref_offset);
    return pdf;
}

inline const std::vector<std::string> simple_bodies = {
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
    "<< /Length 11 >>\nstream\n0 0 m 1 1 l\nendstream",
};

}  // namespace raw_fixture

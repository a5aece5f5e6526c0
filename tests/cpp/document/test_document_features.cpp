/*
 * Checks two document-feature helpers: is_mime_type, which the cases expect to accept one type and
 * one subtype joined by a single slash with no spaces or parameters, and
 * collect_object_references, which gathers every reference from an array and from the arrays
 * nested inside it.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "document/document.hpp"
#include "document/features.hpp"

using namespace vaskel;

namespace {

TEST(MimeType, TypeSlashSubtype) {
    const std::pair<std::string, bool> cases[] = {
        {"text/plain", true},  {"application/vnd.ms-excel", true}, {"image/svg+xml", true},
        {"a_b/c-d.e", true},   {"text", false},                    {"/plain", false},
        {"text/", false},      {"text/plain/x", false},            {"text/plain;charset=utf-8", false},
        {"text /plain", false}, {"", false},                       {"/", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(document_features::is_mime_type(text), valid) << text;
}

TEST(ObjectReferences, NestedArraysWithoutFollowingReferences) {
    pdf::Array inner;
    inner.items.push_back(pdf::Object(pdf::Reference{{2, 0}}));
    inner.items.push_back(pdf::Object(pdf::String{"group", false}));
    pdf::Array order;
    order.items.push_back(pdf::Object(pdf::Reference{{1, 0}}));
    order.items.push_back(pdf::Object(std::move(inner)));
    // A deep nesting is walked without recursion.
    pdf::Array deep;
    deep.items.push_back(pdf::Object(pdf::Reference{{3, 1}}));
    // 2000 wrappers leave the 3 1 R reference at nesting depth 2001.
    for (int i = 0; i < 2000; ++i) {
        pdf::Array wrapper;
        wrapper.items.push_back(pdf::Object(std::move(deep)));
        deep = std::move(wrapper);
    }
    order.items.push_back(pdf::Object(std::move(deep)));
    std::set<PdfObjectId> ids;
    document_features::collect_object_references(order, ids);
    // The result is a set, so ids come out ordered by number and then generation, and the string
    // item adds nothing.
    EXPECT_EQ(ids, (std::set<PdfObjectId>{{1, 0}, {2, 0}, {3, 1}}));
}

}  // namespace

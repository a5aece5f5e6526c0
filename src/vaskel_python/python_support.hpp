#pragma once
// Internal helpers shared by the files of the `_vaskel` extension module:
// text forms, enumeration members, and the class interface that the module
// functions use to wrap engine results.

#include "python_common.hpp"

#include <string>
#include <string_view>

#include "engine/limits.hpp"
#include "engine/report.hpp"

namespace vaskel::python {

// The quoted form used by the reprs: double quotes, a backslash before a
// double quote or backslash, \t \r \n \0, and \u{hex} for other
// characters that are not printable.
std::string quoted_text(std::string_view text);

// A member of `vaskel._enums.<class_name>` built from its value text.
PyObject* enum_member(const char* class_name, std::string_view value);

// Readies the seven classes and adds them to the module in their fixed order.
// Returns false with an exception set on failure.
bool add_classes(PyObject* module);

bool is_safety_limits(PyObject* object);
const SafetyLimits& safety_limits_value(PyObject* object);

PyObject* wrap_report(ValidationReport report);

}  // namespace vaskel::python

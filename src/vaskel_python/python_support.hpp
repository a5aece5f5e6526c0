#pragma once
// Internal helpers shared by the files of the `_vaskel` extension module:
// an owning reference holder, text conversion, and the class interface that
// the module functions use to wrap engine results.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "engine/limits.hpp"
#include "engine/report.hpp"

namespace vaskel::python {

// Owns one strong reference; releases it when destroyed.
class Ref {
public:
    Ref() = default;
    explicit Ref(PyObject* object) : object_(object) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            Py_XDECREF(object_);
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    ~Ref() { Py_XDECREF(object_); }

    PyObject* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // Hands the reference over to the caller.
    PyObject* release() { return std::exchange(object_, nullptr); }

private:
    PyObject* object_ = nullptr;
};

// A Python str from engine text; bytes that are not valid UTF-8 become U+FFFD.
PyObject* unicode_from(std::string_view text);

// The quoted form used by the reprs: double quotes, a backslash before a
// double quote or backslash, \t \r \n \0, and \u{hex} for other
// characters that are not printable.
std::string quoted_text(std::string_view text);

// Replaces a pending TypeError by "argument '{name}': {original message}";
// any other pending exception stays as it is.
void rename_type_error(const char* name);

// A member of `vaskel._enums.<class_name>` built from its value text.
PyObject* enum_member(const char* class_name, std::string_view value);

// Readies the seven classes and adds them to the module in their fixed order.
// Returns false with an exception set on failure.
bool add_classes(PyObject* module);

bool is_safety_limits(PyObject* object);
const SafetyLimits& safety_limits_value(PyObject* object);

PyObject* wrap_report(ValidationReport report);

}  // namespace vaskel::python

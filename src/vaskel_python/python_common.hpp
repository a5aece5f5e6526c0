#pragma once
// What the two extension modules share: `vaskel._vaskel` (the public
// validator) and `vaskel._engine` (the engine's tables and declarations for
// the Python package). An owning reference holder, text conversion, the
// input arguments (a path or bytes), the SafetyLimits fields, the interpreter
// lock around engine work, and engine errors raised as Python exceptions.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/error.hpp"
#include "engine/limits.hpp"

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

// Replaces a pending exception of type `kind` (or a subclass) by a `kind`
// with "argument '{name}': {original message}"; any other pending exception
// stays as it is.
void name_argument(PyObject* kind, const char* name);
inline void rename_type_error(const char* name) { name_argument(PyExc_TypeError, name); }

// The SafetyLimits fields in their order: Python name, class attribute of
// the default, engine member and default value.
struct LimitField {
    const char* name;
    const char* default_name;
    std::uint64_t SafetyLimits::*member;
    std::uint64_t default_value;
};

inline constexpr LimitField limit_fields[] = {
    {"max_input_size", "DEFAULT_MAX_INPUT_SIZE", &SafetyLimits::max_input_size, SafetyLimits::default_max_input_size},
    {"max_decoded_stream_size", "DEFAULT_MAX_DECODED_STREAM_SIZE", &SafetyLimits::max_decoded_stream_size,
     SafetyLimits::default_max_decoded_stream_size},
    {"max_total_decoded_content_size", "DEFAULT_MAX_TOTAL_DECODED_CONTENT_SIZE",
     &SafetyLimits::max_total_decoded_content_size, SafetyLimits::default_max_total_decoded_content_size},
    {"max_form_invocations", "DEFAULT_MAX_FORM_INVOCATIONS", &SafetyLimits::max_form_invocations,
     SafetyLimits::default_max_form_invocations},
    {"max_object_count", "DEFAULT_MAX_OBJECT_COUNT", &SafetyLimits::max_object_count,
     SafetyLimits::default_max_object_count},
    {"max_reference_depth", "DEFAULT_MAX_REFERENCE_DEPTH", &SafetyLimits::max_reference_depth,
     SafetyLimits::default_max_reference_depth},
    {"max_xref_revisions", "DEFAULT_MAX_XREF_REVISIONS", &SafetyLimits::max_xref_revisions,
     SafetyLimits::default_max_xref_revisions},
    {"max_table_span", "DEFAULT_MAX_TABLE_SPAN", &SafetyLimits::max_table_span, SafetyLimits::default_max_table_span},
    {"max_table_grid_rows", "DEFAULT_MAX_TABLE_GRID_ROWS", &SafetyLimits::max_table_grid_rows,
     SafetyLimits::default_max_table_grid_rows},
    {"max_table_grid_columns", "DEFAULT_MAX_TABLE_GRID_COLUMNS", &SafetyLimits::max_table_grid_columns,
     SafetyLimits::default_max_table_grid_columns},
    {"max_table_grid_cells", "DEFAULT_MAX_TABLE_GRID_CELLS", &SafetyLimits::max_table_grid_cells,
     SafetyLimits::default_max_table_grid_cells},
    {"max_unicode_cmap_mappings", "DEFAULT_MAX_UNICODE_CMAP_MAPPINGS", &SafetyLimits::max_unicode_cmap_mappings,
     SafetyLimits::default_max_unicode_cmap_mappings},
};
inline constexpr std::size_t limit_count = std::size(limit_fields);

// The document a call reads: a file path or a copy of bytes, converted while
// the interpreter lock is held.
struct Input {
    std::optional<std::filesystem::path> path;  // path input
    Ref path_object;                            // the path as the caller gave it, for OSError.filename
    std::string bytes;                          // bytes input
};

// A path argument (str, bytes or os.PathLike): "argument '{name}': ..." on a
// TypeError.
bool convert_path(PyObject* source, const char* name, Input& input);
// A bytes argument (subclasses accepted), copied; "argument '{name}':
// expected bytes, not ..." (TypeError) for anything else.
bool copy_bytes(PyObject* source, const char* name, Input& input);

// The bytes of the input: the file read under the input-size limit (kept in
// `storage`), or the copy of the bytes given.
ValidationResult<std::string_view> input_bytes(const Input& input, const SafetyLimits& limits, std::string& storage);

// The exception types of the validator module that engine errors map to.
struct ErrorTypes {
    PyObject* parse;
    PyObject* safety_limit;
    PyObject* profile;
};

// Raises the Python exception of an engine error and returns nullptr. A file
// that cannot be read gives OSError built from its errno (so the subclass
// for that errno: FileNotFoundError, IsADirectoryError, PermissionError, ...)
// with the error's message as `strerror` and `filename` the path as given;
// every other error carries its message as the single argument.
PyObject* raise_error(const ValidationError& error, const ErrorTypes& types, PyObject* filename);

// Runs `work` with the interpreter lock released. The engine reports its
// errors as values; an exception escaping it (memory exhaustion) is turned
// into a Python exception once the lock is held again.
template <class Work>
auto without_lock(Work&& work) -> std::optional<decltype(work())> {
    std::optional<decltype(work())> result;
    bool out_of_memory = false;
    bool failed = false;
    Py_BEGIN_ALLOW_THREADS
    try {
        result.emplace(work());
    } catch (const std::bad_alloc&) {
        out_of_memory = true;
    } catch (...) {
        failed = true;
    }
    Py_END_ALLOW_THREADS
    if (out_of_memory) PyErr_NoMemory();
    if (failed) PyErr_SetString(PyExc_RuntimeError, "internal validator failure");
    return result;
}

}  // namespace vaskel::python

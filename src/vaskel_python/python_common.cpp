/*
 * Implements the shared helpers: decoding engine text, renaming argument errors, turning a path or
 * bytes argument into an `Input`, getting the document bytes under the limits, and mapping engine
 * errors to Python exceptions. The converters run with the interpreter lock held and fill `Input`.
 * `input_bytes` reads only from `Input` and may run without the lock, and `raise_error` needs the
 * lock again.
 */
#include "python_common.hpp"

#include "engine/validation.hpp"

namespace vaskel::python {

PyObject* unicode_from(std::string_view text) {
    // `"replace"` turns invalid UTF-8 into U+FFFD, so nullptr comes only from failures such as
    // memory exhaustion.
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

void name_argument(PyObject* kind, const char* name) {
    if (!PyErr_ExceptionMatches(kind)) return;
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    // Normalizing makes `value` the exception instance, so `str()` gives its message; the Refs
    // release the old exception and traceback after the new one is set.
    PyErr_NormalizeException(&type, &value, &traceback);
    Ref owned_type(type), owned_value(value), owned_traceback(traceback);
    Ref text(value != nullptr ? PyObject_Str(value) : nullptr);
    if (!text) return;  // the failure of str() stays pending
    PyErr_Format(kind, "argument '%s': %U", name, text.get());
}

bool convert_path(PyObject* source, const char* name, Input& input) {
    PyObject* converted = nullptr;
    // Accepts `str`, `bytes` and `os.PathLike`, encoding `str` with the filesystem encoding;
    // `converted` is a new reference, owned by `path_bytes` below.
    if (!PyUnicode_FSConverter(source, &converted)) {
        rename_type_error(name);
        return false;
    }
    Ref path_bytes(converted);
    try {
        input.path = std::filesystem::path(std::string(PyBytes_AS_STRING(converted),
                                                       static_cast<std::size_t>(PyBytes_GET_SIZE(converted))));
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return false;
    }
    // Kept so `OSError.filename` is the very object the caller passed.
    input.path_object = Ref(Py_NewRef(source));
    return true;
}

bool copy_bytes(PyObject* source, const char* name, Input& input) {
    // `PyBytes_Check` admits bytes subclasses but not `bytearray` or `memoryview`.
    if (!PyBytes_Check(source)) {
        PyErr_Format(PyExc_TypeError, "argument '%s': expected bytes, not %.200s", name, Py_TYPE(source)->tp_name);
        return false;
    }
    try {
        input.bytes.assign(PyBytes_AS_STRING(source), static_cast<std::size_t>(PyBytes_GET_SIZE(source)));
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return false;
    }
    return true;
}

ValidationResult<std::string_view> input_bytes(const Input& input, const SafetyLimits& limits, std::string& storage) {
    // Bytes input is returned as a view without any limit check here; only a file goes through
    // `read_file` with the limits.
    if (!input.path) return std::string_view(input.bytes);
    auto bytes = read_file(*input.path, limits);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    storage = std::move(*bytes);
    return std::string_view(storage);
}

PyObject* raise_error(const ValidationError& error, const ErrorTypes& types, PyObject* filename) {
    Ref message(unicode_from(error.message()));
    if (!message) return nullptr;
    switch (error.classify()) {
        case ValidationErrorKind::InputIo: {
            // OSError(errno, strerror, filename) picks the subclass of the errno.
            Ref arguments(Py_BuildValue("(iOO)", error.io.value(), message.get(), filename ? filename : Py_None));
            if (arguments) PyErr_SetObject(PyExc_OSError, arguments.get());
            return nullptr;
        }
        // Each remaining kind carries the message as its only argument, raised as the matching
        // type from `types`.
        case ValidationErrorKind::Parser: PyErr_SetObject(types.parse, message.get()); break;
        case ValidationErrorKind::SafetyLimit: PyErr_SetObject(types.safety_limit, message.get()); break;
        case ValidationErrorKind::Profile: PyErr_SetObject(types.profile, message.get()); break;
    }
    return nullptr;
}

}  // namespace vaskel::python

// The extension module `vaskel._vaskel`: its four functions, four exception
// types and initialisation. Each function converts its arguments while
// holding the interpreter lock, copies the input into memory the engine owns,
// and releases the lock for reading and validating, so that several Python
// threads can validate in parallel.

#include "python_support.hpp"

#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "metadata/metadata.hpp"
#include "engine/text.hpp"
#include "engine/validation.hpp"

namespace vaskel::python {

// The engine's quoted form, the one its messages use.
std::string quoted_text(std::string_view text) { return vaskel::quoted_text(text); }

// Imports `vaskel._enums` on every call and calls the named class with the text; an import, lookup
// or call failure returns nullptr with that exception pending.
PyObject* enum_member(const char* class_name, std::string_view value) {
    Ref module(PyImport_ImportModule("vaskel._enums"));
    if (!module) return nullptr;
    Ref cls(PyObject_GetAttrString(module.get(), class_name));
    if (!cls) return nullptr;
    Ref text(unicode_from(value));
    if (!text) return nullptr;
    return PyObject_CallOneArg(cls.get(), text.get());
}

namespace {

// The exception types, created once per process. An unknown profile text
// raises `unknown_profile_error`, a ProfileError that is also a ValueError:
// it is not a module attribute, so the module's contents stay the four
// documented types.
PyObject* validation_error = nullptr;
// Strong references kept for the life of the process; all stay null until `create_exceptions`
// succeeds.
PyObject* parse_error = nullptr;
PyObject* safety_limit_error = nullptr;
PyObject* profile_error = nullptr;
PyObject* unknown_profile_error = nullptr;

// Can be called repeatedly: `validation_error` is set only after all five types exist, so a call
// after a failure starts over.
bool create_exceptions() {
    if (validation_error != nullptr) return true;
    // The dotted name gives the type `__module__` `_vaskel` and the last part as its name.
    PyObject* base = PyErr_NewExceptionWithDoc("_vaskel.ValidationError", nullptr, PyExc_Exception, nullptr);
    if (base == nullptr) {
        PyErr_Clear();
        PyErr_SetString(PyExc_RuntimeError, "Failed to initialize new exception type.");
        return false;
    }
    PyObject* parse = PyErr_NewExceptionWithDoc("_vaskel.ParseError", nullptr, base, nullptr);
    PyObject* limit = PyErr_NewExceptionWithDoc("_vaskel.SafetyLimitError", nullptr, base, nullptr);
    PyObject* profile = PyErr_NewExceptionWithDoc("_vaskel.ProfileError", nullptr, base, nullptr);
    // With `ProfileError` and `ValueError` as bases, `except ValueError` also catches an unknown
    // profile; each step runs only if the previous object was created.
    Ref unknown_bases(profile != nullptr ? PyTuple_Pack(2, profile, PyExc_ValueError) : nullptr);
    PyObject* unknown = unknown_bases ? PyErr_NewExceptionWithDoc("_vaskel.UnknownProfileError", nullptr,
                                                                   unknown_bases.get(), nullptr)
                                      : nullptr;
    // Any failure releases what was created, leaves every global null and replaces the pending
    // error by one `RuntimeError`.
    if (parse == nullptr || limit == nullptr || profile == nullptr || unknown == nullptr) {
        Py_XDECREF(parse);
        Py_XDECREF(limit);
        Py_XDECREF(profile);
        Py_XDECREF(unknown);
        Py_DECREF(base);
        PyErr_Clear();
        PyErr_SetString(PyExc_RuntimeError, "Failed to initialize new exception type.");
        return false;
    }
    validation_error = base;
    parse_error = parse;
    safety_limit_error = limit;
    profile_error = profile;
    unknown_profile_error = unknown;
    return true;
}

// `validation_error` is not in `ErrorTypes`; each exception raised is one of its subclasses or an
// `OSError`.
PyObject* raise(const ValidationError& error, PyObject* filename) {
    return raise_error(error, ErrorTypes{parse_error, safety_limit_error, profile_error}, filename);
}

// The profile argument: None, a str, or a member of
// vaskel._enums.ValidationProfile (whose value text is parsed).
bool convert_profile(PyObject* profile, std::optional<ValidationProfile>& out) {
    // `None` leaves `out` as it was.
    if (profile == Py_None) return true;
    // Imported even for a `str` argument, so an import failure fails the call.
    Ref module(PyImport_ImportModule("vaskel._enums"));
    if (!module) return false;
    Ref profile_class(PyObject_GetAttrString(module.get(), "ValidationProfile"));
    if (!profile_class) return false;

    Ref text;
    if (PyUnicode_Check(profile)) {
        text = Ref(Py_NewRef(profile));
    } else {
        const int is_member = PyObject_IsInstance(profile, profile_class.get());
        if (is_member < 0) return false;
        if (is_member == 1) {
            text = Ref(PyObject_GetAttrString(profile, "value"));
            if (!text) return false;
        }
        // Both a non-member object (`text` still empty) and a member whose value is not a `str`
        // end in this same `TypeError`.
        if (!text || !PyUnicode_Check(text.get())) {
            PyErr_SetString(PyExc_TypeError, "profile must be a ValidationProfile, a string, or None");
            return false;
        }
    }
    Py_ssize_t size = 0;
    // Fails for a `str` with lone surrogates, leaving the encoding error pending.
    const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &size);
    if (utf8 == nullptr) return false;
    auto parsed = profile_from_str(std::string_view(utf8, static_cast<std::size_t>(size)));
    // An unknown name raises `UnknownProfileError` with the engine's message; if building the
    // message fails, that error stays pending instead.
    if (!parsed) {
        Ref message(unicode_from(parsed.error().message()));
        if (message) PyErr_SetObject(unknown_profile_error, message.get());
        return false;
    }
    out = *parsed;
    return true;
}

bool convert_limits(PyObject* limits, SafetyLimits& out) {
    if (limits == Py_None) return true;
    // Exact type check, so only instances made by `SafetyLimits` pass.
    if (!is_safety_limits(limits)) {
        PyErr_Format(PyExc_TypeError, "argument 'limits': expected SafetyLimits or None, not %.200s",
                     Py_TYPE(limits)->tp_name);
        return false;
    }
    // Copies the limits, so later changes to the Python object do not affect this call.
    out = safety_limits_value(limits);
    return true;
}

// Filled while the lock is held and then only read inside `without_lock`.
struct Call {
    Input input;
    ValidationOptions options;
};

enum class InputKind { Path, Bytes };

bool parse_call(InputKind kind, const char* format, PyObject* args, PyObject* kwargs, Call& call) {
    const char* path_keywords[] = {"path", "profile", "limits", nullptr};
    const char* data_keywords[] = {"data", "profile", "limits", nullptr};
    PyObject* source = nullptr;
    PyObject* profile = Py_None;
    PyObject* limits = Py_None;
    // All formats are `O|$OO`: path or data may be positional, while profile and limits are
    // keyword-only and keep the `None` defaults above when omitted.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format,
                                     const_cast<char**>(kind == InputKind::Path ? path_keywords : data_keywords),
                                     &source, &profile, &limits)) {
        return false;
    }

    // The input first (its type decides the first TypeError), then the
    // limits and the profile.
    const bool converted = kind == InputKind::Path ? convert_path(source, "path", call.input)
                                                    : copy_bytes(source, "data", call.input);
    // `&&` stops at the first failure, so exactly one error is pending: bad data together with bad
    // limits reports only the data `TypeError`.
    return converted && convert_limits(limits, call.options.limits) && convert_profile(profile, call.options.profile);
}

// Reads the file (path variants) and runs the report or compliance pipeline.
ValidationResult<ValidationReport> run_report(const Call& call) {
    // The view from `input_bytes` points into `storage` or into `call.input.bytes`, so both must
    // outlive the validation below.
    std::string storage;
    VASKEL_TRY(bytes, input_bytes(call.input, call.options.limits, storage));
    auto report = validate_bytes_with_mode(*bytes, call.options.profile, call.options, ValidationMode::Exhaustive);
    // Only a path call records a source; a bytes report keeps it empty.
    if (report && call.input.path) report->source = *call.input.path;
    return report;
}

ValidationResult<ComplianceResult> run_compliance(const Call& call) {
    std::string storage;
    VASKEL_TRY(bytes, input_bytes(call.input, call.options.limits, storage));
    return validate_bytes_lazy(*bytes, call.options.profile, call.options);
}

PyObject* report_call(InputKind kind, const char* format, PyObject* args, PyObject* kwargs) {
    Call call;
    if (!parse_call(kind, format, args, kwargs, call)) return nullptr;
    // An empty optional means `without_lock` already set a Python exception; a filled one holds
    // the engine result, which may itself be an error.
    auto result = without_lock([&] { return run_report(call); });
    if (!result) return nullptr;
    // `path_object` is null for bytes input, which `raise_error` turns into filename `None`.
    if (!*result) return raise(result->error(), call.input.path_object.get());
    return wrap_report(std::move(**result));
}

PyObject* compliance_call(InputKind kind, const char* format, PyObject* args, PyObject* kwargs) {
    Call call;
    if (!parse_call(kind, format, args, kwargs, call)) return nullptr;
    auto result = without_lock([&] { return run_compliance(call); });
    if (!result) return nullptr;
    if (!*result) return raise(result->error(), call.input.path_object.get());
    return PyBool_FromLong((*result)->is_compliant);
}

PyObject* validate_pdf(PyObject*, PyObject* args, PyObject* kwargs) {
    return report_call(InputKind::Path, "O|$OO:validate_pdf", args, kwargs);
}

PyObject* validate_pdf_bytes(PyObject*, PyObject* args, PyObject* kwargs) {
    return report_call(InputKind::Bytes, "O|$OO:validate_pdf_bytes", args, kwargs);
}

PyObject* is_pdf_compliant(PyObject*, PyObject* args, PyObject* kwargs) {
    return compliance_call(InputKind::Path, "O|$OO:is_pdf_compliant", args, kwargs);
}

PyObject* is_pdf_compliant_bytes(PyObject*, PyObject* args, PyObject* kwargs) {
    return compliance_call(InputKind::Bytes, "O|$OO:is_pdf_compliant_bytes", args, kwargs);
}

// Cast through `void(*)()` because these functions take a third kwargs parameter, which
// `METH_KEYWORDS` tells the interpreter to pass.
PyMethodDef module_functions[] = {
    {"is_pdf_compliant", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(is_pdf_compliant)),
     METH_VARARGS | METH_KEYWORDS, "is_pdf_compliant(path, *, profile=None, limits=None)\n--\n\n"},
    {"is_pdf_compliant_bytes", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(is_pdf_compliant_bytes)),
     METH_VARARGS | METH_KEYWORDS, "is_pdf_compliant_bytes(data, *, profile=None, limits=None)\n--\n\n"},
    {"validate_pdf", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(validate_pdf)),
     METH_VARARGS | METH_KEYWORDS, "validate_pdf(path, *, profile=None, limits=None)\n--\n\n"},
    {"validate_pdf_bytes", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(validate_pdf_bytes)),
     METH_VARARGS | METH_KEYWORDS, "validate_pdf_bytes(data, *, profile=None, limits=None)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The module is created without functions so that its contents are added in
// their fixed order: exceptions, classes, then functions.
PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "_vaskel", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

}  // namespace vaskel::python

// `m_size` -1 means single-phase init without per-module state, so every import shares the
// exception globals. Attributes are added as exceptions, classes, then functions; on any failure
// `Ref` drops the partial module.
PyMODINIT_FUNC PyInit__vaskel() {
    using namespace vaskel::python;
    Ref module(PyModule_Create(&module_definition));
    if (!module) return nullptr;
    if (!create_exceptions()) return nullptr;
    const std::pair<const char*, PyObject*> exceptions[] = {
        {"ValidationError", validation_error},
        {"ParseError", parse_error},
        {"SafetyLimitError", safety_limit_error},
        {"ProfileError", profile_error},
    };
    for (const auto& [name, type] : exceptions) {
        if (PyModule_AddObjectRef(module.get(), name, type) < 0) return nullptr;
    }
    if (!add_classes(module.get())) return nullptr;
    if (PyModule_AddFunctions(module.get(), module_functions) < 0) return nullptr;
    return module.release();
}

// The private extension module `vaskel._engine`: what the Python package
// (command line, batch runner, service) needs from the engine besides
// validation itself, as data: the rule table, the profile text parser and
// the profiles a document declares. Errors are the exceptions of
// `vaskel._vaskel`, raised the way its validation functions raise them.

#include "python_common.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/report.hpp"
#include "engine/rules.hpp"
#include "engine/validation.hpp"

namespace vaskel::python {

namespace {

// An attribute of `vaskel._vaskel` (its exception types and SafetyLimits).
Ref validator_attribute(const char* name) {
    Ref module(PyImport_ImportModule("vaskel._vaskel"));
    if (!module) return Ref();
    return Ref(PyObject_GetAttrString(module.get(), name));
}

struct ValidatorErrors {
    Ref parse, safety_limit, profile;

    bool load() {
        parse = validator_attribute("ParseError");
        safety_limit = parse ? validator_attribute("SafetyLimitError") : Ref();
        profile = safety_limit ? validator_attribute("ProfileError") : Ref();
        return static_cast<bool>(profile);
    }
    ErrorTypes types() const { return ErrorTypes{parse.get(), safety_limit.get(), profile.get()}; }
};

PyObject* text_of(std::string_view text) { return unicode_from(text); }

// rule_table(): one tuple per row, (id as stored, category, profiles' short
// codes, checked).
PyObject* rule_table(PyObject*, PyObject*) {
    Ref rows(PyList_New(0));
    if (!rows) return nullptr;
    for (std::span<const RuleSpec> area : vaskel::rule_table()) {
        for (const RuleSpec& rule : area) {
            std::vector<std::string_view> codes;
            for (ValidationProfile profile : all_profiles) {
                if (rule.profiles.contains(profile)) codes.push_back(short_code(profile));
            }
            Ref profiles(PyTuple_New(static_cast<Py_ssize_t>(codes.size())));
            if (!profiles) return nullptr;
            for (std::size_t i = 0; i < codes.size(); ++i) {
                PyObject* code = text_of(codes[i]);
                if (code == nullptr) return nullptr;
                PyTuple_SET_ITEM(profiles.get(), static_cast<Py_ssize_t>(i), code);
            }
            Ref row(Py_BuildValue("(NsOO)", text_of(rule.id),
                                  rule.category == FailureCategory::Metadata ? "metadata" : "conformance",
                                  profiles.get(), rule.status == RuleStatus::Checked ? Py_True : Py_False));
            if (!row || PyList_Append(rows.get(), row.get()) < 0) return nullptr;
        }
    }
    return rows.release();
}

// parse_profile(text): the short code of a profile text, None when the text
// names no profile.
PyObject* parse_profile(PyObject*, PyObject* text) {
    if (!PyUnicode_Check(text)) {
        PyErr_Format(PyExc_TypeError, "argument 'text': expected str, not %.200s", Py_TYPE(text)->tp_name);
        return nullptr;
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
    if (utf8 == nullptr) return nullptr;
    auto parsed = profile_from_str(std::string_view(utf8, static_cast<std::size_t>(size)));
    if (!parsed) Py_RETURN_NONE;
    return text_of(short_code(*parsed));
}

// The `limits` argument: None (the defaults) or a vaskel.SafetyLimits.
bool convert_limits(PyObject* limits, SafetyLimits& out) {
    if (limits == Py_None) return true;
    Ref limits_class(validator_attribute("SafetyLimits"));
    if (!limits_class) return false;
    const int is_limits = PyObject_IsInstance(limits, limits_class.get());
    if (is_limits < 0) return false;
    if (is_limits == 0) {
        PyErr_Format(PyExc_TypeError, "argument 'limits': expected SafetyLimits or None, not %.200s",
                     Py_TYPE(limits)->tp_name);
        return false;
    }
    for (const LimitField& field : limit_fields) {
        Ref value(PyObject_GetAttrString(limits, field.name));
        if (!value) return false;
        const unsigned long long converted = PyLong_AsUnsignedLongLong(value.get());
        if (converted == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
        out.*field.member = converted;
    }
    return true;
}

// The arguments of the document functions, converted while the lock is held.
struct DocumentCall {
    Input input;
    ValidationOptions options;
    ValidatorErrors errors;
};

// (source, *, limits=None), and `profile=None` when `with_profile`: `source`
// is the document's bytes or a path; `profile` None or a profile text.
bool parse_document_call(PyObject* args, PyObject* kwargs, const char* format, bool with_profile, DocumentCall& call) {
    const char* keywords[] = {"source", "limits", with_profile ? "profile" : nullptr, nullptr};
    PyObject* source = nullptr;
    PyObject* limits = Py_None;
    PyObject* profile = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char**>(keywords), &source, &limits, &profile)) {
        return false;
    }
    const bool converted = PyBytes_Check(source) ? copy_bytes(source, "source", call.input)
                                                 : convert_path(source, "source", call.input);
    if (!converted || !convert_limits(limits, call.options.limits)) return false;
    if (profile != Py_None) {
        if (!PyUnicode_Check(profile)) {
            PyErr_Format(PyExc_TypeError, "argument 'profile': expected str or None, not %.200s",
                         Py_TYPE(profile)->tp_name);
            return false;
        }
        const char* utf8 = PyUnicode_AsUTF8(profile);
        if (utf8 == nullptr) return false;
        auto parsed = profile_from_str(utf8);
        if (!parsed) {
            Ref message(unicode_from(parsed.error().message()));
            if (message) PyErr_SetObject(PyExc_ValueError, message.get());
            return false;
        }
        call.options.profile = *parsed;
    }
    return call.errors.load();
}

// Runs the examination of the call's document without the lock; nullptr
// with the exception set when it fails.
std::optional<DocumentExamination> examine(DocumentCall& call) {
    auto result = without_lock([&]() -> ValidationResult<DocumentExamination> {
        std::string storage;
        VASKEL_TRY(bytes, input_bytes(call.input, call.options.limits, storage));
        return examine_bytes(*bytes, call.options.limits);
    });
    if (!result) return std::nullopt;
    if (!*result) {
        raise_error(result->error(), call.errors.types(), call.input.path_object.get());
        return std::nullopt;
    }
    return std::move(**result);
}

// One schema's declaration: the profile's short code, or a ProfileError
// instance (not raised) saying why its values identify no profile.
PyObject* declaration_entry(const ValidationResult<ValidationProfile>& declared, PyObject* profile_error) {
    if (declared) return text_of(short_code(*declared));
    Ref message(unicode_from(declared.error().message()));
    return message ? PyObject_CallOneArg(profile_error, message.get()) : nullptr;
}

// declared_profiles(source, *, limits=None): what the document's XMP
// identification declares, PDF/A first, then PDF/UA, one entry per schema
// present. Raises what validating without a profile raises when there is no
// declaration at all, and the errors of loading.
PyObject* declared_profiles(PyObject*, PyObject* args, PyObject* kwargs) {
    DocumentCall call;
    if (!parse_document_call(args, kwargs, "O|$O:declared_profiles", false, call)) return nullptr;
    auto examination = examine(call);
    if (!examination) return nullptr;
    if (!examination->declared) {
        return raise_error(examination->declared.error(), call.errors.types(), call.input.path_object.get());
    }
    Ref entries(PyList_New(0));
    if (!entries) return nullptr;
    for (const auto* declared : {&examination->declared->pdfa, &examination->declared->pdfua}) {
        if (!*declared) continue;
        Ref entry(declaration_entry(**declared, call.errors.profile.get()));
        if (!entry || PyList_Append(entries.get(), entry.get()) < 0) return nullptr;
    }
    return entries.release();
}

// document_state(source, *, limits=None): how the document could be read,
// as a dict of flags: "xref_rebuilt", "repaired", "needs_password".
PyObject* document_state(PyObject*, PyObject* args, PyObject* kwargs) {
    DocumentCall call;
    if (!parse_document_call(args, kwargs, "O|$O:document_state", false, call)) return nullptr;
    auto examination = examine(call);
    if (!examination) return nullptr;
    return Py_BuildValue("{sOsOsO}", "xref_rebuilt", examination->xref_rebuilt ? Py_True : Py_False, "repaired",
                         examination->repaired ? Py_True : Py_False, "needs_password",
                         examination->needs_password ? Py_True : Py_False);
}

// compliance(source, *, limits=None, profile=None): the yes/no pipeline's
// answer with the profile it used: (short code, failure found, rules of the
// profile not checked).
PyObject* compliance(PyObject*, PyObject* args, PyObject* kwargs) {
    DocumentCall call;
    if (!parse_document_call(args, kwargs, "O|$OO:compliance", true, call)) return nullptr;
    auto result = without_lock([&]() -> ValidationResult<ComplianceResult> {
        std::string storage;
        VASKEL_TRY(bytes, input_bytes(call.input, call.options.limits, storage));
        return validate_bytes_lazy(*bytes, call.options.profile, call.options);
    });
    if (!result) return nullptr;
    if (!*result) return raise_error(result->error(), call.errors.types(), call.input.path_object.get());
    const ComplianceResult& answer = **result;
    return Py_BuildValue("(NOK)", text_of(short_code(answer.profile)), answer.failure_found ? Py_True : Py_False,
                         static_cast<unsigned long long>(answer.rules_not_checked));
}

PyMethodDef module_functions[] = {
    {"rule_table", rule_table, METH_NOARGS, "rule_table()\n--\n\n"},
    {"parse_profile", parse_profile, METH_O, "parse_profile(text, /)\n--\n\n"},
    {"declared_profiles", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(declared_profiles)),
     METH_VARARGS | METH_KEYWORDS, "declared_profiles(source, *, limits=None)\n--\n\n"},
    {"document_state", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(document_state)),
     METH_VARARGS | METH_KEYWORDS, "document_state(source, *, limits=None)\n--\n\n"},
    {"compliance", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(compliance)),
     METH_VARARGS | METH_KEYWORDS, "compliance(source, *, limits=None, profile=None)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "_engine", nullptr, -1, module_functions, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

}  // namespace vaskel::python

PyMODINIT_FUNC PyInit__engine() { return PyModule_Create(&vaskel::python::module_definition); }

// The seven classes of the extension module. Each wraps a copy of an engine
// record; every attribute read builds a fresh Python object. Only
// `SafetyLimits` has a constructor; none of the classes can be subclassed
// (no Py_TPFLAGS_BASETYPE), and the result classes have no tp_new, so calling
// them raises the interpreter's "cannot create instances" TypeError.

#include <cstddef>
#include <new>
#include <string>
#include <utility>

#include "engine/json.hpp"
#include "python_support.hpp"

namespace vaskel::python {

// Exposes engine records to Python as seven static extension types whose instances hold a C++
// value placed directly after the object header. `wrap` allocates through the type and constructs
// the value in place, and `dealloc` destroys it again. Every getter reads the stored value and
// returns a new Python object, so nested objects such as `report.document` or `report.failures`
// are rebuilt on each access. `SafetyLimits` is the one type with `tp_new` and setters; the
// `limit_fields` table drives its twelve attributes through closures. `add_classes` must run
// before any `wrap` call, since it readies each type and adds it to the module.
extern PyTypeObject limits_type_object;

namespace {

// Instance layout shared by all classes: the Python header followed by the
// engine value, constructed in place after allocation and destroyed in
// tp_dealloc.
template <class T>
struct Wrapper {
    // `PyObject_HEAD` must come first so that a `Wrapper<T>*` and the `PyObject*` from `tp_alloc`
    // address the same storage; `tp_basicsize` is `sizeof(Wrapper<T>)`, so `tp_alloc` reserves
    // room for value.
    PyObject_HEAD
    T value;
};

// The cast checks nothing, so callers must pass only objects of the type that was built for this
// `T`.
template <class T>
T& value_of(PyObject* self) {
    return reinterpret_cast<Wrapper<T>*>(self)->value;
}

// Returns a new reference, or nullptr with the error pending when `tp_alloc` fails. Value is taken
// by value, so a caller can move a record in (`wrap_report`) or copy one out of another object
// (the report getters).
template <class T>
PyObject* wrap(PyTypeObject* type, T value) {
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) return nullptr;
    // `tp_alloc` only zero-fills the memory; placement new runs `T`'s constructor so strings and
    // vectors inside value are valid before any getter or `dealloc` uses them.
    new (&reinterpret_cast<Wrapper<T>*>(self)->value) T(std::move(value));
    return self;
}

template <class T>
void dealloc(PyObject* self) {
    // The value's destructor must run before `tp_free` hands the memory back, or its heap-owning
    // members would never be released.
    reinterpret_cast<Wrapper<T>*>(self)->value.~T();
    Py_TYPE(self)->tp_free(self);
}

// Every count and limit goes through this, so values up to 2^64-1 arrive as Python ints without
// truncation.
PyObject* from_u64(std::uint64_t value) { return PyLong_FromUnsignedLongLong(value); }
// Lowercase words used only inside repr text, e.g. `encrypted=false`.
const char* bool_text(bool value) { return value ? "true" : "false"; }

PyObject* text_result(const std::string& text) { return unicode_from(text); }

// A plain-record class: name, layout, repr, attributes.
template <class T>
PyTypeObject make_type(const char* name, reprfunc repr, PyGetSetDef* getset, PyMethodDef* methods = nullptr,
                                 reprfunc str = nullptr) {
    // Starts from a zeroed `PyTypeObject`, so every slot not set here stays empty for
    // `PyType_Ready` to fill from the base.
    PyTypeObject type{};
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);  // as PyVarObject_HEAD_INIT(NULL, 0)
    type.tp_name = name;
    type.tp_basicsize = static_cast<Py_ssize_t>(sizeof(Wrapper<T>));
    type.tp_dealloc = dealloc<T>;
    type.tp_repr = repr;
    type.tp_str = str;
    // Without `Py_TPFLAGS_BASETYPE` no class can be subclassed, which is what lets
    // `is_safety_limits` use an exact type check.
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_getset = getset;
    type.tp_methods = methods;
    return type;
}

// ---------------------------------------------------------------------------
// PdfObjectId

PyObject* object_id_repr(PyObject* self) {
    const auto& id = value_of<PdfObjectId>(self);
    // For `object_number` 12 and `generation` 0 this yields `PdfObjectId(12, 0)`.
    return unicode_from("PdfObjectId(" + std::to_string(id.object_number) + ", " + std::to_string(id.generation) +
                        ")");
}

PyObject* object_id_number(PyObject* self, void*) { return from_u64(value_of<PdfObjectId>(self).object_number); }
PyObject* object_id_generation(PyObject* self, void*) { return from_u64(value_of<PdfObjectId>(self).generation); }

// Getters only, so assigning either attribute raises `AttributeError`; the all-null entry ends the
// table.
PyGetSetDef object_id_getset[] = {
    {"object_number", object_id_number, nullptr, nullptr, nullptr},
    {"generation", object_id_generation, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject object_id_type = make_type<PdfObjectId>("PdfObjectId", object_id_repr, object_id_getset);

PyObject* wrap_object_id(const std::optional<PdfObjectId>& id) {
    // An absent id reads as `None`; otherwise a new `PdfObjectId` holds a copy.
    if (!id) Py_RETURN_NONE;
    return wrap(&object_id_type, *id);
}

// ---------------------------------------------------------------------------
// PdfDocument: the four document facts the Python layer exposes.

struct DocumentFacts {
    std::string version;
    bool encrypted = false;
    std::uint64_t page_count = 0;
    std::uint64_t object_count = 0;
};

PyObject* document_repr(PyObject* self) {
    const auto& d = value_of<DocumentFacts>(self);
    // Version goes through `quoted_text`, so it appears in the engine's quoted form, while the
    // flag uses `bool_text` rather than Python's `True`/`False`.
    return unicode_from("PdfDocument(version=" + quoted_text(d.version) + ", encrypted=" + bool_text(d.encrypted) +
                        ", page_count=" + std::to_string(d.page_count) +
                        ", object_count=" + std::to_string(d.object_count) + ")");
}

PyObject* document_version(PyObject* self, void*) { return unicode_from(value_of<DocumentFacts>(self).version); }
// `PyBool_FromLong` returns the shared `True` or `False` object with a new reference.
PyObject* document_encrypted(PyObject* self, void*) { return PyBool_FromLong(value_of<DocumentFacts>(self).encrypted); }
PyObject* document_page_count(PyObject* self, void*) { return from_u64(value_of<DocumentFacts>(self).page_count); }
PyObject* document_object_count(PyObject* self, void*) { return from_u64(value_of<DocumentFacts>(self).object_count); }

PyGetSetDef document_getset[] = {
    {"version", document_version, nullptr, nullptr, nullptr},
    {"encrypted", document_encrypted, nullptr, nullptr, nullptr},
    {"page_count", document_page_count, nullptr, nullptr, nullptr},
    {"object_count", document_object_count, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject document_type = make_type<DocumentFacts>("PdfDocument", document_repr, document_getset);

// ---------------------------------------------------------------------------
// ValidationCounts and ValidationCheckCounts

PyObject* counts_repr(PyObject* self) {
    const auto& c = value_of<ValidationCounts>(self);
    // `not_checked` appears only when nonzero: total 10, passed 8, failed 2, `not_checked` 0 gives
    // `ValidationCounts(total=10, passed=8, failed=2)`, while the attribute still returns 0.
    return unicode_from("ValidationCounts(total=" + std::to_string(c.total) + ", passed=" + std::to_string(c.passed) +
                        ", failed=" + std::to_string(c.failed) +
                        (c.not_checked > 0 ? ", not_checked=" + std::to_string(c.not_checked) : std::string()) + ")");
}

PyObject* counts_total(PyObject* self, void*) { return from_u64(value_of<ValidationCounts>(self).total); }
PyObject* counts_passed(PyObject* self, void*) { return from_u64(value_of<ValidationCounts>(self).passed); }
PyObject* counts_failed(PyObject* self, void*) { return from_u64(value_of<ValidationCounts>(self).failed); }
PyObject* counts_not_checked(PyObject* self, void*) {
    return from_u64(value_of<ValidationCounts>(self).not_checked);
}

PyGetSetDef counts_getset[] = {
    {"total", counts_total, nullptr, nullptr, nullptr},
    {"passed", counts_passed, nullptr, nullptr, nullptr},
    {"failed", counts_failed, nullptr, nullptr, nullptr},
    {"not_checked", counts_not_checked, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject counts_type = make_type<ValidationCounts>("ValidationCounts", counts_repr, counts_getset);

PyObject* check_counts_repr(PyObject* self) {
    return unicode_from("ValidationCheckCounts(failed=" + std::to_string(value_of<ValidationCheckCounts>(self).failed) +
                        ")");
}

PyObject* check_counts_failed(PyObject* self, void*) { return from_u64(value_of<ValidationCheckCounts>(self).failed); }

PyGetSetDef check_counts_getset[] = {
    {"failed", check_counts_failed, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject check_counts_type =
    make_type<ValidationCheckCounts>("ValidationCheckCounts", check_counts_repr, check_counts_getset);

// ---------------------------------------------------------------------------
// ValidationFailure

PyObject* failure_repr(PyObject* self) {
    const auto& f = value_of<ValidationFailure>(self);
    // The category is shown with `display_text` here, whereas the `category` attribute passes its
    // `json_text` form to the `FailureCategory` class.
    return unicode_from("ValidationFailure(rule_id=" + quoted_text(f.rule_id) +
                        ", category=" + std::string(display_text(f.category)) + ", message=" + quoted_text(f.message) +
                        ")");
}

PyObject* failure_rule_id(PyObject* self, void*) { return unicode_from(value_of<ValidationFailure>(self).rule_id); }
PyObject* failure_message(PyObject* self, void*) { return unicode_from(value_of<ValidationFailure>(self).message); }
// An absent object id reads as `None`.
PyObject* failure_object_id(PyObject* self, void*) { return wrap_object_id(value_of<ValidationFailure>(self).object_id); }
PyObject* failure_category(PyObject* self, void*) {
    return enum_member("FailureCategory", json_text(value_of<ValidationFailure>(self).category));
}

PyGetSetDef failure_getset[] = {
    {"rule_id", failure_rule_id, nullptr, nullptr, nullptr},
    {"message", failure_message, nullptr, nullptr, nullptr},
    {"object_id", failure_object_id, nullptr, nullptr, nullptr},
    {"category", failure_category, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject failure_type = make_type<ValidationFailure>("ValidationFailure", failure_repr, failure_getset);

// ---------------------------------------------------------------------------
// ValidationReport

PyObject* report_repr(PyObject* self) {
    const auto& r = value_of<ValidationReport>(self);
    // Failures are shown only as their count, e.g. `failures=3`, so the repr stays one short line
    // for large reports.
    return unicode_from("ValidationReport(profile=" + quoted_text(short_code(r.profile)) +
                        ", is_compliant=" + bool_text(r.is_compliant) +
                        ", failures=" + std::to_string(r.failures.size()) + ")");
}

// `str(report)` is the engine's display text for the whole report, unlike the compact repr.
PyObject* report_str(PyObject* self) { return text_result(display_text(value_of<ValidationReport>(self))); }

// Each access wraps a fresh copy of the rules counts, so `report.rules is report.rules` evaluates
// to `False`.
PyObject* report_rules(PyObject* self, void*) { return wrap(&counts_type, value_of<ValidationReport>(self).rules); }
PyObject* report_checks(PyObject* self, void*) {
    return wrap(&check_counts_type, value_of<ValidationReport>(self).checks);
}
PyObject* report_source(PyObject* self, void*) {
    const auto& source = value_of<ValidationReport>(self).source;
    // `source` is filled only for path input (see `run_report`), so a report from bytes reads
    // `None` here.
    if (!source) Py_RETURN_NONE;
    return unicode_from(path_text(*source));
}
PyObject* report_profile(PyObject* self, void*) {
    return enum_member("ValidationProfile", short_code(value_of<ValidationReport>(self).profile));
}
PyObject* report_document(PyObject* self, void*) {
    const auto& d = value_of<ValidationReport>(self).document;
    // Copies just the four document fields into `DocumentFacts`, so the Python object holds
    // nothing else of the engine's document record.
    return wrap(&document_type, DocumentFacts{d.version, d.encrypted, d.page_count, d.object_count});
}
PyObject* report_failures(PyObject* self, void*) {
    const auto& failures = value_of<ValidationReport>(self).failures;
    // The list is created at its final length and `PyList_SET_ITEM` steals each item's reference.
    // If a `wrap` fails midway, returning drops the list through `Ref`, which releases the items
    // already stored along with the still-empty slots.
    Ref list(PyList_New(static_cast<Py_ssize_t>(failures.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < failures.size(); ++i) {
        PyObject* item = wrap(&failure_type, failures[i]);
        if (item == nullptr) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    return list.release();
}
PyObject* report_is_compliant(PyObject* self, void*) {
    return PyBool_FromLong(value_of<ValidationReport>(self).is_compliant);
}

// `METH_NOARGS` passes a null second argument, which is ignored.
PyObject* report_to_json(PyObject* self, PyObject*) { return text_result(to_json(value_of<ValidationReport>(self))); }

PyGetSetDef report_getset[] = {
    {"rules", report_rules, nullptr, nullptr, nullptr},
    {"checks", report_checks, nullptr, nullptr, nullptr},
    {"source", report_source, nullptr, nullptr, nullptr},
    {"profile", report_profile, nullptr, nullptr, nullptr},
    {"document", report_document, nullptr, nullptr, nullptr},
    {"failures", report_failures, nullptr, nullptr, nullptr},
    {"is_compliant", report_is_compliant, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef report_methods[] = {
    {"to_json", report_to_json, METH_NOARGS, "to_json($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The only class with its own `tp_str` and methods.
PyTypeObject report_type =
    make_type<ValidationReport>("ValidationReport", report_repr, report_getset, report_methods, report_str);

// ---------------------------------------------------------------------------
// SafetyLimits: the only mutable class and the only one with a constructor.

// An unsigned 64-bit value from any object with __index__. A value that is
// not an integer gives "argument '{name}': ..." (TypeError); a negative or
// too large one the interpreter's OverflowError, its text prefixed the same
// way so that the message says which limit was wrong.
bool limit_from(PyObject* value, const char* name, std::uint64_t& out) {
    // `PyNumber_Index` accepts `int` and any object with `__index__`, and gives a `TypeError` for
    // `float` or `str`.
    Ref index(PyNumber_Index(value));
    if (!index) {
        rename_type_error(name);
        return false;
    }
    const unsigned long long converted = PyLong_AsUnsignedLongLong(index.get());
    // `(unsigned long long)-1` is 2^64-1, which is also a legal limit, so only `PyErr_Occurred`
    // separates failure from that value; a negative int or one above 2^64-1 raises `OverflowError`
    // here.
    if (converted == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        name_argument(PyExc_OverflowError, name);
        return false;
    }
    out = converted;
    return true;
}

PyObject* limits_get(PyObject* self, void* closure) {
    // The closure is the address of this attribute's `limit_fields` entry, so one getter serves
    // all twelve attributes through the entry's member pointer.
    const auto& field = *static_cast<const LimitField*>(closure);
    return from_u64(value_of<SafetyLimits>(self).*field.member);
}

int limits_set(PyObject* self, PyObject* value, void* closure) {
    const auto& field = *static_cast<const LimitField*>(closure);
    // A null value means `del limits.<name>`; deletion is refused, so every field always holds a
    // number.
    if (value == nullptr) {
        PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
        return -1;
    }
    std::uint64_t converted = 0;
    // On a bad value the field keeps its old content, because the assignment below is skipped.
    if (!limit_from(value, field.name, converted)) return -1;
    value_of<SafetyLimits>(self).*field.member = converted;
    return 0;
}

// The `const_cast` is needed only because `PyGetSetDef.closure` is `void*`; both accessors cast it
// back to `const LimitField*`, so the constexpr table is only read.
void* field_closure(std::size_t index) { return const_cast<LimitField*>(&limit_fields[index]); }

// Entry i takes its Python name from `limit_fields[i]`, so attribute names and order follow that
// table.
#define VASKEL_LIMIT_ATTRIBUTE(i) {limit_fields[i].name, limits_get, limits_set, nullptr, field_closure(i)}
PyGetSetDef limits_getset[] = {
    VASKEL_LIMIT_ATTRIBUTE(0), VASKEL_LIMIT_ATTRIBUTE(1), VASKEL_LIMIT_ATTRIBUTE(2),  VASKEL_LIMIT_ATTRIBUTE(3),
    VASKEL_LIMIT_ATTRIBUTE(4), VASKEL_LIMIT_ATTRIBUTE(5), VASKEL_LIMIT_ATTRIBUTE(6),  VASKEL_LIMIT_ATTRIBUTE(7),
    VASKEL_LIMIT_ATTRIBUTE(8), VASKEL_LIMIT_ATTRIBUTE(9), VASKEL_LIMIT_ATTRIBUTE(10), VASKEL_LIMIT_ATTRIBUTE(11),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
#undef VASKEL_LIMIT_ATTRIBUTE
// The twelve macro entries above and the twelve `O` codes in `limits_new` are written out by hand;
// this assertion fails the build if `limit_fields` changes size.
static_assert(limit_count == 12);

PyObject* limits_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    // The extra slot stays null and ends the keyword list that `PyArg_ParseTupleAndKeywords`
    // expects.
    const char* keywords[limit_count + 1] = {};
    for (std::size_t i = 0; i < limit_count; ++i) keywords[i] = limit_fields[i].name;
    PyObject* values[limit_count] = {};
    // `|$` makes every limit optional and keyword-only, so `SafetyLimits(1)` raises `TypeError`;
    // the parsed objects are borrowed references, valid for this call.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|$OOOOOOOOOOOO:SafetyLimits", const_cast<char**>(keywords),
                                     &values[0], &values[1], &values[2], &values[3], &values[4], &values[5],
                                     &values[6], &values[7], &values[8], &values[9], &values[10], &values[11])) {
        return nullptr;
    }
    // Starts from a default-constructed `SafetyLimits`, so omitted keywords and `None` keep its
    // values.
    SafetyLimits limits;
    for (std::size_t i = 0; i < limit_count; ++i) {
        if (values[i] == nullptr || values[i] == Py_None) continue;
        // Converts straight into the member; the first bad value ends the call with `limit_from`'s
        // error and no object is made. `SafetyLimits(max_object_count=100)` changes only that
        // member.
        if (!limit_from(values[i], limit_fields[i].name, limits.*limit_fields[i].member)) return nullptr;
    }
    return wrap(type, limits);
}

PyObject* limits_repr(PyObject* self) {
    const auto& limits = value_of<SafetyLimits>(self);
    std::string text = "SafetyLimits(";
    // Lists all twelve fields in `limit_fields` order, defaults included.
    for (std::size_t i = 0; i < limit_count; ++i) {
        if (i > 0) text += ", ";
        text += limit_fields[i].name;
        text += '=';
        text += std::to_string(limits.*limit_fields[i].member);
    }
    text += ')';
    return unicode_from(text);
}

// With `METH_STATIC` it is called as `SafetyLimits.unlimited()` and receives no class or instance.
PyObject* limits_unlimited(PyObject*, PyObject*) { return wrap(&limits_type_object, SafetyLimits::unlimited()); }

PyMethodDef limits_methods[] = {
    {"unlimited", limits_unlimited, METH_NOARGS | METH_STATIC,
     "unlimited()\n--\n\nDisable all configurable safety limits. Use only with trusted files."},
    {nullptr, nullptr, 0, nullptr},
};

// The part before `\n--\n\n` becomes `__text_signature__` for `inspect`; its keyword names repeat
// `limit_fields` and must change with it.
constexpr const char limits_doc[] =
    "SafetyLimits(*, max_input_size=None, max_decoded_stream_size=None, max_total_decoded_content_size=None, "
    "max_form_invocations=None, max_object_count=None, max_reference_depth=None, max_xref_revisions=None, "
    "max_table_span=None, max_table_grid_rows=None, max_table_grid_columns=None, max_table_grid_cells=None, "
    "max_unicode_cmap_mappings=None)\n--\n\n";

}  // namespace

// Defined outside the anonymous namespace to match the extern declaration at the top, which lets
// `limits_unlimited` name it earlier; the lambda adds `tp_new` and `tp_doc`, which `make_type`
// leaves empty.
PyTypeObject limits_type_object = [] {
    PyTypeObject type = make_type<SafetyLimits>("SafetyLimits", limits_repr, limits_getset, limits_methods);
    type.tp_new = limits_new;
    type.tp_doc = limits_doc;
    return type;
}();

namespace {

bool ready_limits_type() {
    if (PyType_Ready(&limits_type_object) < 0) return false;
    // The DEFAULT_* class attributes, set once on the readied type.
    PyObject* dict = limits_type_object.tp_dict;
    // The `DEFAULT_*` entries can go into `tp_dict` only after `PyType_Ready` has created it; any
    // failure leaves the type readied but with part of the defaults.
    for (const auto& field : limit_fields) {
        Ref value(from_u64(field.default_value));
        if (!value || PyDict_SetItemString(dict, field.default_name, value.get()) < 0) return false;
    }
    // Needed after writing `tp_dict` directly, so the interpreter drops attribute lookups it
    // cached for the type.
    PyType_Modified(&limits_type_object);
    return true;
}

}  // namespace

// Exact match only; with no `Py_TPFLAGS_BASETYPE` there are no subclasses to accept.
bool is_safety_limits(PyObject* object) { return Py_IS_TYPE(object, &limits_type_object); }

// Precondition: `is_safety_limits(object)`; the reference is valid only while the object lives.
const SafetyLimits& safety_limits_value(PyObject* object) { return value_of<SafetyLimits>(object); }

// Moves the report into a new `ValidationReport` object; nullptr with the error pending if
// allocation fails.
PyObject* wrap_report(ValidationReport report) { return wrap(&report_type, std::move(report)); }

bool add_classes(PyObject* module) {
    // Types are readied once per process; a repeated call only re-adds them.
    if (limits_type_object.tp_dict == nullptr && !ready_limits_type()) return false;
    // Added in this order as module attributes under their `tp_name`; `PyType_Ready` on an already
    // readied type returns at once.
    PyTypeObject* types[] = {&limits_type_object, &object_id_type, &document_type, &counts_type,
                             &report_type,        &failure_type,   &check_counts_type};
    for (PyTypeObject* type : types) {
        if (PyType_Ready(type) < 0) return false;
        const char* name = type->tp_name;
        // `PyModule_AddObjectRef` takes its own reference; on failure, types added earlier stay in
        // the module.
        if (PyModule_AddObjectRef(module, name, reinterpret_cast<PyObject*>(type)) < 0) return false;
    }
    return true;
}

}  // namespace vaskel::python

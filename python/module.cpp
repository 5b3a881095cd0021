// The Python module `quorvel`: the pybind11 binding of module_core and of
// the core's Series, trace and fit. Every use of pybind11 and of Python's C
// API stays in this file.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "conversion/cell_text.h"
#include "conversion/peak_spike.h"
#include "fitting/neighbour_rates.h"
#include "conversion/series.h"
#include "fitting/exponential_fit.h"
#include "fitting/fit_summary.h"
#include "fitting/global_fit.h"
#include "fitting/global_summary.h"
#include "python/module_core.h"

namespace py = pybind11;

namespace quorvel::python {
namespace {

// A number in a result's repr: the summaries' text, nothing for one that is
// not finite.
std::string ReprNumber(double value) { return NumberCell(value, NonFinite::Empty); }

// quorvel.ExportError, made when the module is imported; the module holds it.
PyObject* exportErrorType = nullptr;

// PyUnicode_DecodeUTF8 returns a new reference, which the steal below hands to the py::str without
// raising the count a second time.
py::str Utf8(const std::string& text) {
    // The loader gives UTF-8; "replace" only guards against a broken byte.
    PyObject* object = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    // A null here means Python has already set an exception, for example MemoryError;
    // error_already_set picks it up, so the pending error and the C++ exception stay in step.
    if (object == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(object);
}

// A file name as the system has it: str, bytes or os.PathLike.
struct FileName {
    // A plain std::string, so it can be used while the GIL is released; `given` is a Python object
    // and needs the GIL even to be destroyed.
    std::string bytes;  // for opening, and the messages
    py::object given;   // as Python shows it (str), for .path and OSError
};

// Goes through os.fsencode and os.fsdecode, so that the file system's encoding and the accepted
// argument types are Python's own. Any other type raises TypeError from fsencode, before a file is
// touched. Needs the GIL; callers run it before they release it.
FileName FileNameOf(const py::object& path) {
    const py::module_ os = py::module_::import("os");
    FileName name{py::bytes(os.attr("fsencode")(path)).cast<std::string>(), os.attr("fsdecode")(path)};
    // The system's calls stop at a NUL and would open another file; open()
    // refuses such a name with the same words.
    if (name.bytes.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
    // The Python object inside makes the struct's lifetime matter: the functions that release the
    // GIL declare their FileName first, so it is destroyed after the GIL is back.
    return name;
}

// Turns a Failure into the pending Python exception and returns normally; it does not throw. The
// exception translator registered at import calls it with the GIL held, and pybind11 then returns
// to Python with the error set. A System failure becomes an OSError, every other kind an
// ExportError with its attributes.
void SetPythonError(const Failure& failure) {
    // Decoded with the file system's codec rather than as UTF-8, because a file name is raw bytes:
    // Python's error handler for names lets undecodable bytes come back unchanged when the str is
    // encoded again.
    const py::object path = py::reinterpret_steal<py::object>(
        PyUnicode_DecodeFSDefaultAndSize(failure.path.data(), static_cast<Py_ssize_t>(failure.path.size())));
    // System failures carry an errno and a reason, while the other branch has a finished message;
    // the two exceptions therefore take different arguments.
    if (failure.kind == Failure::Kind::System) {
        // OSError(errno, reason, path) becomes FileNotFoundError, PermissionError ... by errno.
        const py::tuple arguments = py::make_tuple(failure.errorNumber, Utf8(failure.reason), path);
        // With a tuple as the value, Python calls OSError with its items as separate arguments.
        // That call is what picks the subclass: errno 2 (ENOENT) gives FileNotFoundError, and the
        // third item becomes .filename.
        PyErr_SetObject(PyExc_OSError, arguments.ptr());
        // Without this return the ExportError built below would replace the OSError just set.
        return;
    }
    // The message goes through the same codec as the path, since the text printed for a file
    // starts with the file's name and may hold the same undecodable bytes.
    const py::object message = py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(
        failure.message.data(), static_cast<Py_ssize_t>(failure.message.size())));
    // The exception is instantiated here, instead of leaving that to Python, because path, line
    // and column have to be set on the instance. The type pointer is borrowed: its own reference
    // from module import must survive this call.
    py::object error = py::reinterpret_borrow<py::object>(exportErrorType)(message);
    error.attr("path") = path;
    // Both arms are wrapped in py::object because the conditional operator needs one common type;
    // an absent line or column reaches Python as None, not as 0.
    error.attr("line") = failure.line ? py::object(py::int_(*failure.line)) : py::object(py::none());
    error.attr("column") = failure.column ? py::object(py::int_(*failure.column)) : py::object(py::none());
    PyErr_SetObject(exportErrorType, error.ptr());
}

// Checks the separator as bytes: the str arrives as UTF-8, so a non-ASCII character such as the
// middle dot has two bytes and fails the length test. That test comes first, so text[0] is judged
// only when there is exactly one byte.
char SeparatorOf(const std::string& text) {
    if (text.size() != 1 || !SeparatorAllowed(text[0]))
        throw py::value_error("decimal_separator must be one ASCII punctuation character other than "
                              "'+', '-', ';' and '#', not '" + text + "'");
    return text[0];
}

// A read-only NumPy array over `data`, which `owner` keeps alive for as long
// as the array (or any view of it) lives: no copy, and no dangling pointer
// once the Python object that made it is gone.
template <typename Owner>
py::array_t<double> ArrayOver(std::shared_ptr<Owner> owner, const double* data, std::vector<py::ssize_t> shape,
                              bool writable = false) {
    // The owner is stored type-erased on the heap, since a capsule can carry just one raw pointer.
    // The shared_ptr's control block still knows the real type, so deleting the shared_ptr<const
    // void> runs the right destructor for any Owner.
    auto* keep = new std::shared_ptr<const void>(std::move(owner));
    // The deleter is passed as a plain function pointer and so may capture nothing; it casts back
    // to exactly the type allocated above. It runs when the last array or view that refers to the
    // capsule goes, and drops one share of the owner.
    const py::capsule base(keep, [](void* pointer) { delete static_cast<std::shared_ptr<const void>*>(pointer); });
    // Passing a base object makes pybind11 wrap `data` in place; without one it would copy the
    // values. The shape alone, with no strides, means C order: the last index runs fastest.
    py::array_t<double> array(std::move(shape), data, base);
    // An array with a capsule as base starts out writable although the pointer is const. Clearing
    // the flag stops Python code from changing data that other arrays and the C++ objects share;
    // views taken afterwards inherit it.
    if (!writable) array.attr("setflags")(py::arg("write") = false);
    return array;
}

// A writable array that takes over `values`.
py::array_t<double> ArrayOf(std::vector<double>&& values) {
    // The vector moves to the heap so that it outlives this call; the array's capsule then holds
    // the sole share.
    auto owner = std::make_shared<std::vector<double>>(std::move(values));
    // Pointer and size are read before `owner` is moved into the call below. Moving the shared_ptr
    // does not move the vector, so `data` stays valid, but reading it through `owner` afterwards
    // would dereference null.
    const double* data = owner->data();
    const auto size = static_cast<py::ssize_t>(owner->size());
    // Writable, because no other object sees this buffer. An empty vector gives an array of shape
    // (0,).
    return ArrayOver(std::move(owner), data, {size}, true);
}

// A read-only (rows, count) array over `count` vectors of `rows` values
// stored one after the other (vector i at data[i * rows]): each vector a
// column, without a copy.
template <typename Owner>
py::array_t<double> ColumnsOver(std::shared_ptr<Owner> owner, const double* data, std::size_t rows,
                                std::size_t count) {
    // The same keep-alive as in ArrayOver; it is written out here because this array also needs
    // explicit strides.
    auto* keep = new std::shared_ptr<const void>(std::move(owner));
    const py::capsule base(keep, [](void* pointer) { delete static_cast<std::shared_ptr<const void>*>(pointer); });
    const auto step = static_cast<py::ssize_t>(sizeof(double));
    // The strides are in bytes. With rows = 4 and count = 2 they are (8, 32), so element (r, i)
    // lies at r * 8 + i * 32 bytes, which is data[i * 4 + r]: going down a column walks through
    // one stored vector.
    py::array_t<double> array({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(count)},
                              {step, step * static_cast<py::ssize_t>(rows)}, data, base);
    // The memory belongs to a shared result, so the view is made read-only as in ArrayOver.
    array.attr("setflags")(py::arg("write") = false);
    return array;
}

// Imports xarray on demand, so the rest of the module works without it. `who` names the calling
// method in the message.
py::module_ ImportXarray(const std::string& who) {
    try {
        return py::module_::import("xarray");
    } catch (const py::error_already_set& error) {
        // Only an ImportError (ModuleNotFoundError is one) is reworded. Any other exception raised
        // while xarray loads passes on unchanged, so a broken installation is not reported as a
        // missing one.
        if (!error.matches(PyExc_ImportError)) throw;
        PyErr_SetString(PyExc_ImportError, (who + " needs xarray: install the Debian package python3-xarray "
                                                  "(or 'pip install xarray')")
                                               .c_str());
        // Constructing error_already_set fetches the error that PyErr_SetString has just set, so
        // the new text is the one that reaches Python.
        throw py::error_already_set();
    }
}

// An empty unit leaves out the "units" key altogether instead of storing an empty string, so a
// dataset does not claim a unit that the series lacks.
py::dict UnitAttrs(const std::string& unit) {
    py::dict attrs;
    if (!unit.empty()) attrs["units"] = Utf8(unit);
    return attrs;
}

// The spectral axis of columns first ... first + count - 1 (0-based): the
// wavelengths, or the 1-based column numbers when the labels give none.
py::object SpectralAxis(const Series& series, std::size_t first, std::size_t count) {
    // Used for the axis of a fitted range. Both branches give float64, so the coordinate has one
    // type whether or not there are wavelengths.
    const py::module_ numpy = py::module_::import("numpy");
    // With first = 2 and count = 3 the fallback is arange(3, 6), that is 3.0, 4.0, 5.0: the upper
    // end is exclusive, which is why it is first + count + 1.
    if (series.wavelengths.empty())
        return numpy.attr("arange")(first + 1, first + count + 1, py::arg("dtype") = "float64");
    // A copy of the slice, which ArrayOf then owns, so the resulting coordinate is writable and
    // independent of the series. The caller must keep first + count within the number of
    // wavelengths; nothing here checks it.
    std::vector<double> axis(series.wavelengths.begin() + static_cast<std::ptrdiff_t>(first),
                             series.wavelengths.begin() + static_cast<std::ptrdiff_t>(first + count));
    return ArrayOf(std::move(axis));
}

// Labels for columns first ... first + count - 1, 0-based. The second loop condition stops at the
// end of the label list, so a range that reaches past it gives a shorter list instead of an
// out-of-range read.
py::list LabelsOf(const Series& series, std::size_t first, std::size_t count) {
    py::list labels;
    for (std::size_t c = first; c < first + count && c < series.labels.size(); ++c)
        labels.append(Utf8(series.labels[c]));
    return labels;
}

// The bare class name, for TypeError messages: 'str', 'list', 'NoneType'.
std::string TypeName(const py::handle& value) {
    return py::str(py::type::of(value).attr("__name__")).cast<std::string>();
}

// A Python number as a double: TypeError for anything else, ValueError when
// it is not finite.
double FiniteNumber(const py::handle& value, const std::string& what) {
    // PyFloat_AsDouble takes floats and anything with __float__ or __index__, so NumPy scalars
    // pass while a str does not.
    const double number = PyFloat_AsDouble(value.ptr());
    // -1.0 is both the error value and a legitimate number, so the pending exception decides. It
    // is cleared before the module's own message, which names the argument, is thrown in its
    // place.
    if (number == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        throw py::type_error(what + " must be a number, not " + TypeName(value));
    }
    // Catches float('nan') and float('inf'), which convert without error but would make every
    // later comparison or range test meaningless.
    if (!std::isfinite(number))
        throw py::value_error(what + " must be a finite number, not " + py::repr(value).cast<std::string>());
    return number;
}

// An int argument (an int or anything with __index__, not a bool): TypeError
// for anything else. `value` holds it clipped to long long's range, where
// every caller's range check still refuses it, and `text` as Python shows
// it, for the message.
struct Integer {
    long long value = 0;
    std::string text;
    // Callers with an upper bound of their own may ignore this; one without an upper bound must
    // test it, as SummaryRow does, or a clipped value would pass for the real one.
    bool fits = true;  // false when value is clipped
};

// Converts through __index__, so NumPy integers are accepted and 3.0 is refused rather than
// truncated. The bool test has to come first: Python's bool is a subclass of int and would pass
// PyIndex_Check as 0 or 1.
Integer IntegerOf(const py::handle& argument, const std::string& what) {
    if (py::isinstance<py::bool_>(argument) || !PyIndex_Check(argument.ptr()))
        throw py::type_error(what + " must be an int, not " + TypeName(argument));
    const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(argument.ptr()));
    // An object may define __index__ and still raise from it; that exception is passed on as it
    // is.
    if (!index) throw py::error_already_set();
    int overflow = 0;
    long long value = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    // On overflow the call returns -1 and sets the sign in `overflow`, so the -1 must be replaced.
    // For 2**70 the value becomes 9223372036854775807, `fits` is false, and `text` still reads
    // 1180591620717411303424.
    if (overflow != 0) value = overflow > 0 ? std::numeric_limits<long long>::max() : std::numeric_limits<long long>::min();
    return {value, py::str(index).cast<std::string>(), overflow == 0};
}

// A 1-based column of an export with `valueCount` values per record:
// ValueError, in the command's words, outside 1 ... valueCount.
long long ColumnOf(const py::handle& argument, const std::string& what, long long valueCount) {
    // Type errors come from IntegerOf, range errors from here. For 5 values per record, 1 and 5
    // pass while 0 and 6 raise; a valueCount of 0 refuses every column. The message uses
    // column.text, so a clipped number is shown as the caller wrote it.
    const Integer column = IntegerOf(argument, what);
    if (column.value < 1 || column.value > valueCount)
        throw py::value_error(ColumnOutOfRangeMessage(column.text, valueCount));
    return column.value;
}

// A count of 0 or more (k, band, a summary's column): ValueError below 0.
long long CountOf(const py::handle& argument, const std::string& what) {
    // There is no upper limit here: a huge argument comes back as long long's maximum, and callers
    // that need a smaller type must bound it first, as Trace does for its band.
    const Integer count = IntegerOf(argument, what);
    if (count.value < 0) throw py::value_error(what + " must be 0 or more, not " + count.text);
    return count.value;
}

// `value` as the two items of a pair, or none for None: TypeError when it
// is not a sequence (a str is not one here), ValueError when it does not
// hold two items.
std::optional<std::pair<py::object, py::object>> PairOf(const py::object& value, const std::string& what,
                                                        const std::string& pair) {
    // None yields an empty optional, which callers read as "not given". The pair's own items are
    // not checked here and may be None too; RangeOf gives that a meaning.
    if (value.is_none()) return std::nullopt;
    // A str or bytes object satisfies the sequence protocol, so 'ab' would otherwise count as a
    // pair of two items; both are excluded by name.
    if (!py::isinstance<py::sequence>(value) || py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value))
        throw py::type_error(what + " must be None or a pair " + pair + ", not " + TypeName(value));
    const py::sequence items = value;
    if (items.size() != 2)
        throw py::value_error(what + " must be a pair " + pair + ", not " + std::to_string(items.size()) + " items");
    // The items are turned into owning py::object values, because items[i] is just an accessor
    // into the sequence and the sequence may go away on return.
    return std::make_pair(py::object(items[0]), py::object(items[1]));
}

// The part of the series an analysis works on, from time_range=(from, to)
// and columns=(first, last) (1-based, inclusive); None, or None for one
// end, is the series' own end.
MatrixRange RangeOf(const py::object& timeRange, const py::object& columns, long long valueCount) {
    // Ends that are not given stay unset in the range. Svd and GlobalFit share this function, so
    // time_range and columns are read alike in both.
    MatrixRange range;
    if (const auto times = PairOf(timeRange, "time_range", "(from, to)")) {
        if (!times->first.is_none()) range.timeFrom = FiniteNumber(times->first, "time_range's from");
        if (!times->second.is_none()) range.timeTo = FiniteNumber(times->second, "time_range's to");
        // Compared only when both ends are given. Equal ends are allowed and select the records at
        // exactly that time.
        if (range.timeFrom && range.timeTo && *range.timeFrom > *range.timeTo)
            throw py::value_error("time_range's from must not be above its to");
    }
    if (const auto pair = PairOf(columns, "columns", "(first, last)")) {
        std::optional<long long> ends[2];
        // Pointers to the two items let one loop treat both ends; they point into `pair`, which
        // lives for the whole block.
        const py::object* items[2] = {&pair->first, &pair->second};
        for (int i = 0; i < 2; ++i) {
            if (items[i]->is_none()) continue;
            // Each end is checked against 1 ... valueCount on its own, so the error names the end
            // that is out of range before the order of the two is looked at.
            const long long column =
                ColumnOf(*items[i], std::string("columns' ") + (i == 0 ? "first" : "last"), valueCount);
            ends[i] = column;
        }
        if (ends[0] && ends[1] && *ends[0] > *ends[1])
            throw py::value_error("columns' first must not be above its last");
        // The numbers go into the range still 1-based, as the caller gave them. The firstColumn of
        // a result is 0-based, so the two must not be mixed.
        if (ends[0]) range.columnFrom = static_cast<std::size_t>(*ends[0]);
        if (ends[1]) range.columnTo = static_cast<std::size_t>(*ends[1]);
    }
    return range;
}

// The SVD of a series' range; its arrays stay valid after the result is gone.
class PySvd {
public:
    // The result moves into a shared, constant object so that every array handed out can hold a
    // share of it. The series is kept too, because Times() points into it and not into the result.
    PySvd(std::shared_ptr<const Series> series, SvdResult result)
        : series_(std::move(series)), result_(std::make_shared<const SvdResult>(std::move(result))) {}

    py::array_t<double> S() const {
        // The owner passed is result_ itself, so the array keeps the whole SvdResult alive, the
        // vectors included, for as long as it is in use.
        return ArrayOver(result_, result_->singularValues.data(),
                         {static_cast<py::ssize_t>(result_->singularValues.size())});
    }
    py::array_t<double> U() const {
        // `left` holds one vector of `records` values after the other, which ColumnsOver presents
        // as the columns of an array of shape (records, vectors).
        return ColumnsOver(result_, result_->left.data(), result_->records, result_->vectors);
    }
    py::array_t<double> V() const {
        // The counterpart of U(): here a vector is `columns` values long, so the rows of the array
        // are the range's spectral columns.
        return ColumnsOver(result_, result_->right.data(), result_->columns, result_->vectors);
    }
    py::array_t<double> Times() const {
        // A view of the series' own times from the range's first record on. With firstRecord = 10
        // and records = 50 it shows elements 10 ... 59, so its rows match those of U(). The owner
        // is series_, whose memory this is.
        return ArrayOver(series_, series_->times.data() + result_->firstRecord,
                         {static_cast<py::ssize_t>(result_->records)});
    }
    py::tuple Columns() const {
        // firstColumn is 0-based, the pair shown to Python 1-based and inclusive: firstColumn = 2
        // with 3 columns gives (3, 5).
        return py::make_tuple(result_->firstColumn + 1, result_->firstColumn + result_->columns);
    }
    std::string Repr() const {
        return "<quorvel.SvdResult: " + std::to_string(result_->singularValues.size()) + " singular values, " +
               std::to_string(result_->vectors) + " vectors of " + std::to_string(result_->records) + " records x " +
               std::to_string(result_->columns) + " columns>";
    }

private:
    std::shared_ptr<const Series> series_;
    std::shared_ptr<const SvdResult> result_;
};

// The names are matched exactly, case included. Both fitting functions call this before they read
// the points or the column, so a wrong model name is the first error reported.
FitModel ModelOf(const std::string& model) {
    if (model == "exp1") return FitModel::Exp1;
    if (model == "exp2") return FitModel::Exp2;
    throw py::value_error("model must be 'exp1' or 'exp2', not '" + model + "'");
}

class PySeries {
public:
    // peakColumn_ is computed from the member series_, not from the parameter, which has been
    // moved from by then. This depends on series_ being declared before peakColumn_, since members
    // are initialised in order of declaration. The column is found once and reused by every later
    // call.
    PySeries(std::shared_ptr<const Series> series, std::string path)
        : series_(std::move(series)), path_(std::move(path)), peakColumn_(PeakColumnOf(*series_)) {}

    // Gives out the shared pointer, so a fit result can take its own share and outlive the Python
    // Series object.
    const std::shared_ptr<const Series>& Data() const { return series_; }
    // The file name as given to read(), in the system's bytes.
    const std::string& PathBytes() const { return path_; }
    // Decodes the stored bytes with the file system's codec; a name that is not valid text still
    // gives a str that opens the same file.
    py::object Path() const {
        return py::reinterpret_steal<py::object>(
            PyUnicode_DecodeFSDefaultAndSize(path_.data(), static_cast<Py_ssize_t>(path_.size())));
    }
    // Touches C++ members alone, so it may be called while the GIL is released, as Svd and
    // GlobalFit do.
    SeriesMatrix Matrix() const {
        return {series_->times, series_->values, static_cast<std::size_t>(Columns())};
    }

    py::array_t<double> Times() const {
        // Every access makes a new array object over the same memory; the values are not copied.
        return ArrayOver(series_, series_->times.data(), {static_cast<py::ssize_t>(series_->times.size())});
    }
    py::array_t<double> Values() const {
        // The values lie record after record, so a plain C-ordered shape fits without strides.
        // With 3 columns, element [1, 2] is data[1 * 3 + 2] = data[5].
        return ArrayOver(series_, series_->values.data(),
                         {static_cast<py::ssize_t>(series_->records), static_cast<py::ssize_t>(Columns())});
    }
    py::list Labels() const {
        py::list labels;
        for (const std::string& label : series_->labels) labels.append(Utf8(label));
        return labels;
    }
    py::object Wavelengths() const {
        // None rather than an empty array, so callers can tell a series without wavelengths from
        // one without columns. ToXarray relies on this to choose column numbers instead.
        if (series_->wavelengths.empty()) return py::none();
        return ArrayOver(series_, series_->wavelengths.data(),
                         {static_cast<py::ssize_t>(series_->wavelengths.size())});
    }
    long long PeakColumn() const { return peakColumn_; }
    // A negative valueCount becomes 0, so the casts to std::size_t elsewhere in this class cannot
    // wrap round to a huge number.
    long long Columns() const { return std::max(series_->valueCount, 0); }

    // None, or what the window says of a spike for the peak column and the
    // largest band it offers instead.
    py::object PeakSpike() const {
        // Declared outside the block below so that the search runs without the GIL while the dict,
        // which is made of Python objects, is built after the GIL is back.
        PeakSpikeFinding finding;
        {
            py::gil_scoped_release release;
            finding = FindPeakSpike(*series_);
        }
        if (!finding.spike) return py::none();
        // The type needs its qualified name: inside this class, plain PeakSpike finds the member
        // function.
        const quorvel::PeakSpike& spike = *finding.spike;
        py::dict result;
        result["column"] = spike.column;
        result["record"] = spike.record;
        result["channels"] = py::make_tuple(spike.firstChannel, spike.lastChannel);
        result["records"] = spike.records;
        result["height"] = spike.height;
        result["band_column"] = finding.band.column;
        result["band_record"] = finding.band.record;
        // The band's column is 1-based. After the cast, 0 fails the lower test and a negative
        // number becomes far larger than any size and fails the upper one; both give None for the
        // wavelength, as a series without wavelengths does.
        const auto band = static_cast<std::size_t>(finding.band.column);
        result["band_wavelength"] = band >= 1 && band <= series_->wavelengths.size()
                                        ? py::object(py::float_(series_->wavelengths[band - 1]))
                                        : py::object(py::none());
        result["band_offered"] = finding.bandOffered;
        result["note"] = Utf8(PeakSpikeText(*series_, finding, '.'));
        return result;
    }

    // The arguments are converted first, with the GIL held, and just the averaging itself runs
    // without it. The results are moved into two new arrays, so changing them leaves the series as
    // it was.
    py::tuple Trace(const py::object& columnArgument, const py::object& bandArgument) const {
        // A band wider than the export covers all of it, as a band of V does.
        const int band = static_cast<int>(std::min(CountOf(bandArgument, "band"), std::max(Columns(), 1LL)));
        if (series_->records == 0) {
            // Without records there may be no valid column range, so the argument is checked for
            // its type alone: a str still raises TypeError, while any int is accepted and two
            // empty arrays come back.
            if (!columnArgument.is_none()) IntegerOf(columnArgument, "column");
            return py::make_tuple(ArrayOf({}), ArrayOf({}));
        }
        const long long column =
            columnArgument.is_none() ? peakColumn_ : ColumnOf(columnArgument, "column", series_->valueCount);
        ColumnTrace trace;
        {
            // From here to the end of the block no Python object may be touched; TraceAt gets the
            // C++ series and two plain integers.
            py::gil_scoped_release release;
            trace = TraceAt(*series_, column, band);
        }
        return py::make_tuple(ArrayOf(std::move(trace.times)), ArrayOf(std::move(trace.values)));
    }

    // Arguments are checked in the order k, then the ranges, before any computation. k may exceed
    // the number of singular values; it is passed on as it is.
    PySvd Svd(const py::object& kArgument, const py::object& timeRange, const py::object& columns) const {
        const long long k = CountOf(kArgument, "k");
        const MatrixRange range = RangeOf(timeRange, columns, Columns());
        SvdResult result;
        {
            // The release covers the decomposition alone. The exception below and the PySvd are
            // made after the block, when the GIL is held again.
            py::gil_scoped_release release;
            result = SeriesSvd(Matrix(), static_cast<std::size_t>(k), range);
        }
        // A range that cannot be decomposed is reported in the result's status, which becomes the
        // ValueError's text. Unlike a fit, an SVD without a result is not returned as an object.
        if (!result.ok) throw py::value_error(result.status);
        // Passes on a share of series_, so the SvdResult stays complete when the Series it came
        // from is deleted in Python.
        return PySvd(series_, std::move(result));
    }

    py::object ToXarray() const {
        const py::module_ xarray = ImportXarray("Series.to_xarray()");
        const py::module_ numpy = py::module_::import("numpy");
        py::object spectral = Wavelengths();
        // The same fallback as SpectralAxis for the whole series: with 3 columns, arange(1, 4)
        // gives 1.0, 2.0, 3.0.
        if (spectral.is_none()) spectral = numpy.attr("arange")(1, Columns() + 1, py::arg("dtype") = "float64");
        // Copies, so that the dataset can be changed in place like any other.
        const py::object times = numpy.attr("array")(Times());
        const py::object values = numpy.attr("array")(Values());
        py::dict coords;
        // xarray reads a tuple as (dimension, data, attributes). A coordinate with the name of its
        // dimension, as here and for "spectral", becomes that dimension's index; "label" has
        // another name and just runs along "spectral".
        coords["time"] = py::make_tuple("time", times, UnitAttrs(series_->timeUnit));
        coords["spectral"] = py::make_tuple("spectral", spectral, UnitAttrs(series_->wavelengthUnit));
        coords["label"] = py::make_tuple("spectral", Labels());
        py::dict variables;
        variables["data"] = py::make_tuple(py::make_tuple("time", "spectral"), values, UnitAttrs(series_->valueUnit));
        py::dict attrs;
        attrs["peak_column"] = peakColumn_;
        return xarray.attr("Dataset")(variables, py::arg("coords") = coords, py::arg("attrs") = attrs);
    }

    void WriteMatrixTo(const py::object& path, const std::string& format) const {
        // The format is checked before the path is converted or a file opened, so a misspelt
        // format cannot disturb an existing file.
        if (format != "csv" && format != "glotaran")
            throw py::value_error("format must be 'csv' or 'glotaran', not '" + format + "'");
        const FileName name = FileNameOf(path);
        // Declared after `name`, so on return, or when an exception leaves, the GIL is taken back
        // first and the Python object inside `name` is destroyed with it held.
        py::gil_scoped_release release;
        WriteMatrix(name.bytes, *series_, format == "glotaran");
    }

    std::string Repr() const {
        return "<quorvel.Series: " + std::to_string(series_->records) + " records x " + std::to_string(Columns()) +
               " values, peak column " + std::to_string(peakColumn_) + ">";
    }

private:
    std::shared_ptr<const Series> series_;
    std::string path_;
    long long peakColumn_;
};

PySeries Read(const py::object& path, const std::string& decimalSeparator) {
    // The separator is checked before the path, and both before the GIL is released, since
    // throwing py::value_error and calling os.fsencode belong to code that holds it.
    const char separator = SeparatorOf(decimalSeparator);
    const FileName name = FileNameOf(path);
    std::shared_ptr<const Series> series;
    {
        // Other Python threads run while the file is read.
        py::gil_scoped_release release;
        // Uses name.bytes, a plain string, because name.given must not be touched here. An
        // exception thrown in this block first takes the GIL back as `release` is destroyed, and
        // then reaches the translator, which needs it.
        series = ReadExport(name.bytes, separator);
    }
    return PySeries(std::move(series), name.bytes);
}

using InputArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// `value` (an array, a sequence or a number) as float64: TypeError unless it
// holds ints or floats. A cast alone would read the strings '1', '2' as
// numbers, bools as 0 and 1 and drop a complex number's imaginary part.
InputArray NumbersOf(const py::object& value, const std::string& what) {
    // asarray returns an existing array as it is and builds one from a list or a number, so the
    // type test below sees the type the data really has, before any cast.
    const py::object array = py::module_::import("numpy").attr("asarray")(value);
    const py::object dtype = array.attr("dtype");
    const std::string kind = py::str(dtype.attr("kind")).cast<std::string>();
    // NumPy's kind codes: 'i' and 'u' are signed and unsigned integers, 'f' floats. Bools ('b'),
    // text ('U', 'S'), complex numbers ('c') and objects ('O') are refused. An empty list passes,
    // because NumPy makes it float64.
    if (kind != "i" && kind != "u" && kind != "f")
        throw py::type_error(what + " must hold ints or floats, not " + py::str(dtype.attr("name")).cast<std::string>());
    // The flags of InputArray ask for contiguous C-ordered float64. An array that already is one
    // is used in place; a slice such as t[::2] or an int array is copied, so the callers may walk
    // data() with a plain index.
    InputArray numbers = InputArray::ensure(array);
    if (!numbers) throw py::error_already_set();
    return numbers;
}

// Shared by fit() and write_table(), so both refuse the same input. Empty arrays of equal length
// pass; what to make of no points is left to the function called next.
void CheckPoints(const InputArray& t, const InputArray& y) {
    // The dimensions are tested before shape(0) is asked for, because pybind11 throws an index
    // error of its own for a zero-dimensional array, which is what a single number becomes.
    if (t.ndim() != 1 || y.ndim() != 1 || t.shape(0) != y.shape(0))
        throw py::value_error("t and y must be one-dimensional and of the same length");
    // Iterates over the arrays' addresses, so the message can tell them apart: a NaN in the fourth
    // y gives "y[3] is not a finite number", counted from 0 as in Python.
    for (const InputArray* array : {&t, &y}) {
        const double* data = array->data();
        for (py::ssize_t i = 0; i < array->shape(0); ++i) {
            if (!std::isfinite(data[i]))
                throw py::value_error(std::string(array == &t ? "t" : "y") + "[" + std::to_string(i) +
                                      "] is not a finite number");
        }
    }
}

void WriteTablePy(const py::object& path, const py::object& tArgument, const py::object& yArgument,
                  const std::string& decimalSeparator) {
    // Separator, points and path are all checked before WriteTable is called, so bad arguments
    // leave an existing file untouched.
    const char separator = SeparatorOf(decimalSeparator);
    const InputArray t = NumbersOf(tArgument, "t");
    const InputArray y = NumbersOf(yArgument, "y");
    CheckPoints(t, y);
    const FileName name = FileNameOf(path);
    // The spans borrow the arrays' memory. `t` and `y` hold the references that keep it valid and
    // must stay in scope until WriteTable returns.
    const std::span<const double> times(t.data(), static_cast<std::size_t>(t.shape(0)));
    const std::span<const double> values(y.data(), static_cast<std::size_t>(y.shape(0)));
    // Declared last on purpose: locals are destroyed in reverse order, so the GIL is held again
    // when name, t and y give up their Python references.
    py::gil_scoped_release release;
    WriteTable(name.bytes, times, values, separator);
}

// A fit's result; its numbers are None when the fit was not made.
class PyFit {
public:
    // Constant and shared, so Times() and Residuals() can hand out views that outlive this object
    // without the numbers changing underneath them. It touches no Python state, which lets Fit
    // build a PyFit while the GIL is released.
    explicit PyFit(FitResult result) : result_(std::make_shared<const FitResult>(std::move(result))) {}

    bool Ok() const { return result_->ok; }
    std::string Status() const { return result_->status; }
    std::string Model() const { return result_->model == FitModel::Exp1 ? "exp1" : "exp2"; }
    // One place for the rule that a fit not made has no numbers: callers pass whatever the result
    // holds, and it is replaced by None unless ok is set.
    py::object Number(double value) const { return result_->ok ? py::object(py::float_(value)) : py::none(); }
    // Gives one half of an estimate, chosen by `sigma`. None has two causes: the fit was not made,
    // or the estimate is not set, as for the second component when the model is exp1.
    py::object Optional(const std::optional<Estimate>& estimate, bool sigma) const {
        if (!result_->ok || !estimate) return py::none();
        return py::float_(sigma ? estimate->sigma : estimate->value);
    }
    py::object Count(long long value) const { return result_->ok ? py::object(py::int_(value)) : py::none(); }
    const FitResult& Result() const { return *result_; }
    py::array_t<double> Times() const {
        return ArrayOver(result_, result_->times.data(), {static_cast<py::ssize_t>(result_->times.size())});
    }
    py::array_t<double> Residuals() const {
        return ArrayOver(result_, result_->residuals.data(), {static_cast<py::ssize_t>(result_->residuals.size())});
    }
    // Accepts a number, a sequence or an array of any shape and returns a float or a new array of
    // the same shape. A failed fit raises instead of giving a curve from numbers that mean
    // nothing.
    py::object Evaluate(const py::object& times) const {
        if (!result_->ok) throw py::value_error("the fit was not made: " + result_->status);
        const InputArray t = NumbersOf(times, "t");
        // A single number arrives as a zero-dimensional array; it is answered with a Python float,
        // so evaluate(2.0) can be used like a number.
        if (t.ndim() == 0) return py::float_(result_->Evaluate(*t.data()));
        py::array_t<double> curve(std::vector<py::ssize_t>(t.shape(), t.shape() + t.ndim()));
        double* out = curve.mutable_data();
        // One flat index serves every shape, because the input is contiguous in C order by
        // InputArray's flags and the new array is in C order by default. A (2, 3) input is walked
        // as 6 values, and out[4] belongs to element [1, 1] of both.
        for (py::ssize_t i = 0; i < t.size(); ++i) out[i] = result_->Evaluate(t.data()[i]);
        return curve;
    }
    std::string SummaryRow(const std::string& file, const py::object& column, const std::string& label,
                           const py::object& band) const {
        // The column and band are written as given: one clipped would be a wrong number.
        const Integer number = IntegerOf(column, "column");
        // Testing the sign alone is not enough: 2**70 arrives clipped to 9223372036854775807,
        // which is positive, and `fits` is what tells that it is not the caller's number. There is
        // no upper bound by the series, since a fit does not know which one it came from.
        if (number.value < 0 || !number.fits)
            throw py::value_error("column must be 0 (none) or a column number, not " + number.text);
        const Integer halfWidth = IntegerOf(band, "band");
        if (halfWidth.value < 0 || !halfWidth.fits)
            throw py::value_error("band must be 0 or more, not " + halfWidth.text);
        // `label` goes in as the UTF-8 text Python gave; the row is produced for a fit that was
        // not made as well, since ok is not tested here.
        return FitSummaryRow(file, number.value, label, *result_, halfWidth.value);
    }
    std::string Repr() const {
        // A failed fit shows its status, because its numbers would be misleading. In the line
        // below, ReprNumber leaves a number that is not finite blank.
        if (!result_->ok) return "<quorvel.FitResult " + Model() + ": " + result_->status + ">";
        return "<quorvel.FitResult " + Model() + ": k = " + ReprNumber(result_->k.value) + " +- " +
               ReprNumber(result_->k.sigma) + ", r2 = " + ReprNumber(result_->r2) + ">";
    }

private:
    std::shared_ptr<const FitResult> result_;
};

// pybind11 turns None for start or stop into an empty optional, which is how "not given" reaches
// FitExponential. The order is: model name, conversion of the points, their check, then the fit
// without the GIL.
PyFit Fit(const py::object& tArgument, const py::object& yArgument, const std::string& model,
          std::optional<double> start, std::optional<double> stop) {
    const FitModel fitModel = ModelOf(model);
    const InputArray t = NumbersOf(tArgument, "t");
    const InputArray y = NumbersOf(yArgument, "y");
    CheckPoints(t, y);
    // Views of the arrays' memory, not copies; t and y keep it alive until the fit has returned.
    // Another Python thread that writes to the same array during the fit would change the points
    // under it.
    const std::span<const double> times(t.data(), static_cast<std::size_t>(t.shape(0)));
    const std::span<const double> values(y.data(), static_cast<std::size_t>(y.shape(0)));
    // Last among the locals, so the GIL is back before t and y drop their references. The PyFit
    // returned is built without the GIL, which works because it holds no Python object.
    py::gil_scoped_release release;
    return PyFit(FitExponential(times, values, fitModel, start, stop));
}

// Series.fit: the fit of a trace of the series as quorvel-convert --fit
// makes it, with the notes that take the whole series.
PyFit FitOfSeries(const PySeries& self, const py::object& columnArgument, const py::object& bandArgument,
                  const std::string& model, std::optional<double> start, std::optional<double> stop) {
    // The reference stays valid throughout, since `self` holds a share of the series for the
    // length of the call.
    const Series& series = *self.Data();
    const FitModel fitModel = ModelOf(model);
    // The same limit as in Trace: a band wider than the series covers all of it, and the result
    // fits the int that TraceAt takes.
    const long long band = std::min(CountOf(bandArgument, "band"), std::max<long long>(series.valueCount, 1));
    // The peak column stands in both when none was given and when there are no records; in the
    // second case the column goes unused, because the function returns before it takes a trace.
    const long long column = columnArgument.is_none() || series.records == 0
                                 ? PeakColumnOf(series)
                                 : ColumnOf(columnArgument, "column", series.valueCount);
    // Held to the end of the function, so every argument that can raise has been converted above.
    // The code below works on C++ data alone.
    py::gil_scoped_release release;
    // An empty series still goes through FitExponential with no points, so the caller gets an
    // ordinary FitResult with its window and status instead of an exception.
    if (series.records == 0) return PyFit(FitExponential({}, {}, fitModel, start, stop));
    const ColumnTrace trace = TraceAt(series, column, static_cast<int>(band));
    // Asks about the columns the trace itself reports as its first and last, not about column +-
    // band, so the note follows what was really averaged.
    const bool peakIsSpike = PeakIsSpike(series, trace.firstColumn, trace.lastColumn);
    const std::optional<NeighbourTraces> neighbours = NeighbourTracesOf(series, column, band);
    // The pointer refers to the local optional and is null when there are no neighbours to compare
    // with; it is valid for this call and must not be kept beyond it.
    return PyFit(FitTraceOfSeries(trace.times, trace.values, fitModel, start, stop, peakIsSpike,
                                  neighbours ? &*neighbours : nullptr));
}

// A global fit's result; its numbers and arrays are None when the fit was
// not made. The arrays are read-only views of the result, which they keep
// alive.
class PyGlobalFit {
public:
    // Keeps the series for ToXarray, which takes data, labels and units from it, and the file name
    // for SummaryRows. Deleting the Series in Python therefore does not affect a fit made from it.
    PyGlobalFit(std::shared_ptr<const Series> series, std::string file, GlobalFitResult result)
        : series_(std::move(series)),
          file_(std::move(file)),
          result_(std::make_shared<const GlobalFitResult>(std::move(result))) {}

    bool Ok() const { return result_->ok; }
    std::string Status() const { return result_->status; }
    std::string Model() const { return GlobalModelName(result_->model); }
    py::object Number(double value) const { return result_->ok ? py::object(py::float_(value)) : py::none(); }
    py::object Count(long long value) const { return result_->ok ? py::object(py::int_(value)) : py::none(); }
    const GlobalFitResult& Result() const { return *result_; }

    enum class Quantity { K, KSigma, Tau, TauSigma };
    // One number per decaying component, fast first, as a new array.
    py::object Rates(Quantity quantity) const {
        // A fit not made gives None here, while a fit that was made gives an array with one number
        // per decaying component, in the order of result_->components.
        if (!result_->ok) return py::none();
        std::vector<double> values;
        for (const GlobalComponent& component : result_->components) {
            // The offset does not decay and has no rate, so it is left out; the arrays are then
            // one shorter than the rows of Spectra() whenever there is an offset.
            if (component.isOffset) continue;
            switch (quantity) {
                case Quantity::K: values.push_back(component.k.value); break;
                case Quantity::KSigma: values.push_back(component.k.sigma); break;
                case Quantity::Tau: values.push_back(component.tau.value); break;
                case Quantity::TauSigma: values.push_back(component.tau.sigma); break;
            }
        }
        return ArrayOf(std::move(values));
    }
    py::object Fixed() const {
        if (!result_->ok) return py::none();
        py::list fixed;
        // Skips the offset just as Rates() does, so fixed[i] belongs to rates[i].
        for (const GlobalComponent& component : result_->components)
            if (!component.isOffset) fixed.append(py::bool_(component.fixed));
        return fixed;
    }
    // The summary's component names: "1", "2" ... fast first, "offset".
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        int number = 0;
        // The number goes up only for decaying components, since ++number is evaluated in that arm
        // alone. Two decays and an offset give "1", "2", "offset", and a name's position is the
        // row of the component in Spectra().
        for (const GlobalComponent& component : result_->components)
            names.push_back(component.isOffset ? std::string("offset") : std::to_string(++number));
        return names;
    }
    py::object Components() const { return result_->ok ? py::cast(Names()) : py::none(); }
    py::object Irf() const {
        // Needs both estimates: the four values are given together or not at all.
        if (!result_->ok || !result_->irfMu || !result_->irfSigma) return py::none();
        return py::make_tuple(result_->irfMu->value, result_->irfMu->sigma, result_->irfSigma->value,
                              result_->irfSigma->sigma);
    }
    py::object Times() const {
        if (!result_->ok) return py::none();
        // Unlike PySvd::Times(), this points into the result's own copy of the range's times, so
        // the owner is result_ and the series is not involved.
        return ArrayOver(result_, result_->times.data(), {static_cast<py::ssize_t>(result_->times.size())});
    }
    py::object Columns() const {
        if (!result_->ok) return py::none();
        // From the 0-based first column to a 1-based inclusive pair: firstColumn = 4 with 10
        // columns gives (5, 14).
        return py::make_tuple(result_->firstColumn + 1, result_->firstColumn + result_->columns);
    }
    py::object Spectra() const {
        if (!result_->ok) return py::none();
        // Stored one component after the other, each `columns` values long, so plain C order gives
        // one spectrum per row.
        return ArrayOver(result_, result_->spectra.data(),
                         {static_cast<py::ssize_t>(result_->components.size()),
                          static_cast<py::ssize_t>(result_->columns)});
    }
    // `values` must be a member of *result_, such as fitted or residuals: the array keeps result_
    // alive and nothing else, so a view of any other vector would be left pointing at freed memory
    // once that vector goes.
    py::object Matrix(const std::vector<double>& values) const {
        if (!result_->ok) return py::none();
        return ArrayOver(result_, values.data(),
                         {static_cast<py::ssize_t>(result_->records), static_cast<py::ssize_t>(result_->columns)});
    }

    py::object SummaryRows(const py::object& file) const {
        // A name passed in goes through FileNameOf, so it takes the same types and refuses a NUL
        // like a path does, although no file is opened. The rows are made for a failed fit as
        // well.
        const std::string rows = GlobalSummaryRows(file.is_none() ? file_ : FileNameOf(file).bytes, *result_);
        // The file name in the system's bytes, back as read() took it.
        return py::reinterpret_steal<py::object>(
            PyUnicode_DecodeFSDefaultAndSize(rows.data(), static_cast<Py_ssize_t>(rows.size())));
    }

    py::object ToXarray() const {
        // Checked before xarray is imported, so a failed fit is reported as such even where xarray
        // is not installed.
        if (!result_->ok) throw py::value_error("the fit was not made: " + result_->status);
        const py::module_ xarray = ImportXarray("GlobalFitResult.to_xarray()");
        const py::module_ numpy = py::module_::import("numpy");
        const GlobalFitResult& fit = *result_;
        const Series& series = *series_;
        // The views given out by Times(), Matrix() and Spectra() are read-only and share the fit's
        // memory. numpy.array copies them, so the dataset is writable and changes to it do not
        // reach the result.
        const auto copy = [&numpy](const py::object& array) { return numpy.attr("array")(array); };

        // The measured data are not kept in the result, so the fitted range is cut out of the
        // series into a new block of records x columns.
        std::vector<double> data(fit.records * fit.columns);
        const auto width = static_cast<std::size_t>(std::max(series.valueCount, 0));
        // Rows of the series are `width` values apart, rows of the block just fit.columns. With
        // width = 100, firstRecord = 10 and firstColumn = 5, row 0 starts at series value 1005 and
        // row 1 at 1105.
        for (std::size_t r = 0; r < fit.records; ++r)
            std::copy_n(series.values.data() + (fit.firstRecord + r) * width + fit.firstColumn, fit.columns,
                        data.begin() + static_cast<std::ptrdiff_t>(r * fit.columns));
        // ArrayOf makes a flat array and reshape a view of it with the two dimensions; the view
        // refers to the flat array and so keeps the vector alive.
        const py::object dataArray = ArrayOf(std::move(data)).attr("reshape")(fit.records, fit.columns);

        std::vector<std::string> rateNames = Names();
        // The "rate" dimension must be as long as the arrays from Rates(), which leave out the
        // offset. This removes the name at the end and so depends on the offset being the last
        // component.
        if (!rateNames.empty() && rateNames.back() == "offset") rateNames.pop_back();
        // Rates have the inverse of the time unit: "s" gives "1/s". Without a time unit the string
        // stays empty, and UnitAttrs then sets no unit instead of a bare "1/".
        const std::string rateUnit = series.timeUnit.empty() ? std::string() : "1/" + series.timeUnit;

        py::dict coords;
        coords["time"] = py::make_tuple("time", copy(Times()), UnitAttrs(series.timeUnit));
        coords["spectral"] = py::make_tuple("spectral", SpectralAxis(series, fit.firstColumn, fit.columns),
                                            UnitAttrs(series.wavelengthUnit));
        coords["label"] = py::make_tuple("spectral", LabelsOf(series, fit.firstColumn, fit.columns));
        // Column numbers in the whole series, 1-based, beside the wavelengths: a range starting at
        // firstColumn = 4 begins with 5, so a position in the dataset can be traced back to the
        // export.
        coords["column"] = py::make_tuple(
            "spectral", numpy.attr("arange")(fit.firstColumn + 1, fit.firstColumn + fit.columns + 1));
        // Components and rates get separate dimensions because an offset has a spectrum but no
        // rate; with an offset "component" is one longer than "rate".
        coords["component"] = py::make_tuple("component", py::cast(Names()));
        coords["rate"] = py::make_tuple("rate", py::cast(rateNames));
        py::dict variables;
        const py::tuple timeSpectral = py::make_tuple("time", "spectral");
        variables["data"] = py::make_tuple(timeSpectral, dataArray, UnitAttrs(series.valueUnit));
        variables["fitted"] = py::make_tuple(timeSpectral, copy(Matrix(fit.fitted)), UnitAttrs(series.valueUnit));
        variables["residuals"] =
            py::make_tuple(timeSpectral, copy(Matrix(fit.residuals)), UnitAttrs(series.valueUnit));
        variables["spectra"] =
            py::make_tuple(py::make_tuple("component", "spectral"), copy(Spectra()), UnitAttrs(series.valueUnit));
        variables["k"] = py::make_tuple("rate", Rates(Quantity::K), UnitAttrs(rateUnit));
        variables["k_sigma"] = py::make_tuple("rate", Rates(Quantity::KSigma), UnitAttrs(rateUnit));
        variables["tau"] = py::make_tuple("rate", Rates(Quantity::Tau), UnitAttrs(series.timeUnit));
        variables["tau_sigma"] = py::make_tuple("rate", Rates(Quantity::TauSigma), UnitAttrs(series.timeUnit));
        // Fixed() gives a Python list; the explicit dtype makes the variable boolean whatever the
        // length of the list.
        variables["fixed"] = py::make_tuple("rate", numpy.attr("array")(Fixed(), py::arg("dtype") = "bool"));
        py::dict attrs;
        attrs["model"] = Model();
        attrs["status"] = fit.status;
        attrs["chi2"] = fit.chi2;
        attrs["rmse"] = fit.rmse;
        attrs["n_points"] = fit.points;
        attrs["iterations"] = fit.iterations;
        // Time zero is described in one of two ways: by the instrument response's position and
        // width, or by t0. The attributes are written for the one in use, so a reader can tell
        // from the keys which applies.
        if (fit.irfMu && fit.irfSigma) {
            attrs["irf_mu"] = fit.irfMu->value;
            attrs["irf_mu_sigma"] = fit.irfMu->sigma;
            attrs["irf_sigma"] = fit.irfSigma->value;
            attrs["irf_sigma_sigma"] = fit.irfSigma->sigma;
        } else {
            attrs["t0"] = fit.t0;
        }
        return xarray.attr("Dataset")(variables, py::arg("coords") = coords, py::arg("attrs") = attrs);
    }

    std::string Repr() const {
        if (!result_->ok) return "<quorvel.GlobalFitResult " + Model() + ": " + result_->status + ">";
        std::string text = "<quorvel.GlobalFitResult " + Model() + ": k =";
        // Lists the rates in component order without the offset, so two decays read like "k = 5
        // 0.3".
        for (const GlobalComponent& component : result_->components)
            if (!component.isOffset) text += " " + ReprNumber(component.k.value);
        return text + ", rmse = " + ReprNumber(result_->rmse) + ">";
    }

private:
    std::shared_ptr<const Series> series_;
    std::string file_;
    std::shared_ptr<const GlobalFitResult> result_;
};

// Takes any iterable, a generator included, since the items are read once and in order. A str has
// __iter__ too and would be read character by character, so str and bytes are refused by name.
std::vector<double> FixedRatesOf(const py::object& value) {
    if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value) || !py::hasattr(value, "__iter__"))
        throw py::type_error("fixed_rates must be a sequence of rates, not " + TypeName(value));
    std::vector<double> rates;
    for (const py::handle item : py::iter(value)) {
        // The size before the push is the index of the item at hand, so an error in the third rate
        // names fixed_rates[2].
        const std::string what = "fixed_rates[" + std::to_string(rates.size()) + "]";
        const double rate = FiniteNumber(item, what);
        // Tested after FiniteNumber, so a NaN has already been refused there; the comparison alone
        // would let it through.
        if (rate <= 0) throw py::value_error(what + " must be above 0, not " + py::repr(item).cast<std::string>());
        rates.push_back(rate);
    }
    return rates;
}

// weights=[(from, to, w), ...] or exclude=[(from, to), ...]: each item a
// sequence of `count` finite numbers; their order, the weight and the
// columns they hold are the core's to check.
std::vector<std::vector<double>> RangesOf(const py::object& value, const std::string& what, std::size_t count) {
    const std::string form = count == 3 ? "(from, to, weight)" : "(from, to)";
    // None and an empty sequence both give an empty list, which GlobalFit treats as no weights or
    // no exclusions.
    if (value.is_none()) return {};
    if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value) || !py::hasattr(value, "__iter__"))
        throw py::type_error(what + " must be a sequence of " + form + ", not " + TypeName(value));
    std::vector<std::vector<double>> ranges;
    for (const py::handle item : py::iter(value)) {
        const std::string name = what + "[" + std::to_string(ranges.size()) + "]";
        // An item must be a sequence, not just an iterable, because it is asked for its length and
        // indexed below; the outer value needs iteration alone.
        if (!py::isinstance<py::sequence>(item) || py::isinstance<py::str>(item) || py::isinstance<py::bytes>(item))
            throw py::type_error(name + " must be " + form + ", not " + TypeName(item));
        const py::sequence items = py::reinterpret_borrow<py::sequence>(item);
        // Exactly `count` items, which is what lets GlobalFit read w[0] ... w[2] and e[0], e[1]
        // without a test of its own.
        if (items.size() != count)
            throw py::value_error(name + " must be " + form + ", not " + std::to_string(items.size()) + " items");
        std::vector<double> numbers;
        // The name carries both positions: a bad weight in the second range is reported as
        // weights[1][2].
        for (std::size_t i = 0; i < count; ++i) numbers.push_back(FiniteNumber(items[i], name + "[" + std::to_string(i) + "]"));
        ranges.push_back(std::move(numbers));
    }
    return ranges;
}

// Converts and checks the arguments one by one into GlobalFitOptions while the GIL is held, then
// runs the fit without it. Bad arguments raise; a fit that fails for another reason comes back as
// a result whose Ok() is false.
PyGlobalFit GlobalFit(const PySeries& series, const py::object& componentsArgument, const std::string& model, bool offset,
                      const py::object& fixedRates, const py::object& irf, bool fixIrf, const py::object& timeRange,
                      const py::object& columns, bool noiseWeights, const py::object& weights,
                      const py::object& exclude) {
    GlobalFitOptions options;
    options.noiseWeights = noiseWeights;
    const Integer components = IntegerOf(componentsArgument, "components");
    // A number clipped by IntegerOf lies outside 1 ... 6 as well, so this one test covers it, and
    // the message shows the original text.
    if (components.value < 1 || components.value > 6)
        throw py::value_error("components must be 1 ... 6, not " + components.text);
    options.components = static_cast<int>(components.value);
    // "parallel" assigns nothing and leaves options.model at its default; any name other than the
    // two raises.
    if (model == "sequential") {
        options.model = GlobalModel::Sequential;
    } else if (model != "parallel") {
        throw py::value_error("model must be 'parallel' or 'sequential', not '" + model + "'");
    }
    options.offset = offset;
    options.fixedRates = FixedRatesOf(fixedRates);
    if (const auto pair = PairOf(irf, "irf", "(mu, sigma)")) {
        // Filled in completely and checked before it is stored, so options.irf is either unset or
        // holds a finite mu and a sigma above 0.
        GlobalFitOptions::Irf start;
        start.mu = FiniteNumber(pair->first, "irf's mu");
        start.sigma = FiniteNumber(pair->second, "irf's sigma");
        if (start.sigma <= 0)
            throw py::value_error("irf's sigma must be above 0, not " + py::repr(pair->second).cast<std::string>());
        options.irf = start;
    } else if (fixIrf) {
        // Holding the response fixed makes sense only with given values, so fix_irf without irf is
        // refused instead of being ignored.
        throw py::value_error("fix_irf needs irf=(mu, sigma), the values to hold");
    }
    options.fixIrf = fixIrf;
    // The limit for the columns is the series' own count, so a column outside the export raises
    // here and does not reach the fit.
    options.range = RangeOf(timeRange, columns, series.Columns());
    for (const std::vector<double>& w : RangesOf(weights, "weights", 3)) options.rangeWeights.push_back({w[0], w[1], w[2]});
    for (const std::vector<double>& e : RangesOf(exclude, "exclude", 2)) options.exclude.push_back({e[0], e[1]});
    // The axis is filled in only when there are ranges to look up on it. Resolving them here turns
    // a bad range into a ValueError at once, before the possibly long fit starts.
    if (!options.rangeWeights.empty() || !options.exclude.empty()) {
        const auto count = static_cast<std::size_t>(series.Columns());
        // The qualification is needed: the unqualified name finds this file's own SpectralAxis,
        // which takes a Series and returns a Python array, and the lookup stops there.
        options.axis = quorvel::SpectralAxis(series.Data()->wavelengths, count);
        const SpectralColumns resolved = ResolveSpectralRanges(options, count);
        if (!resolved.status.empty()) throw py::value_error(resolved.status);
    }

    // Ctrl-C stops the fit: between iterations the fit takes the GIL back
    // for a moment to let Python see a signal.
    bool interrupted = false;
    // Called from inside FitGlobal, which runs with the GIL released, so it must acquire the GIL
    // before it calls Python. Returning false asks the fit to stop. `interrupted` is captured by
    // reference and outlives the fit, because both belong to this function.
    options.progress = [&interrupted](int, double) {
        const py::gil_scoped_acquire acquire;
        // Runs the pending signal handlers; a nonzero result means that a handler raised,
        // KeyboardInterrupt for Ctrl-C by default. Python runs handlers in its main thread alone,
        // so a fit started in another thread does not see the signal.
        if (PyErr_CheckSignals() == 0) return true;
        interrupted = true;  // the signal's exception stays set, raised below
        return false;
    };
    GlobalFitResult result;
    {
        py::gil_scoped_release release;
        // The series' matrix is taken without the GIL, which is fine because Matrix() uses no
        // Python object. The series itself stays alive through the caller's reference.
        result = FitGlobal(series.Matrix(), options);
    }
    // Comes before the result is used: an interrupted fit leaves a Python exception pending, and
    // returning a value with one set would be an error in Python's eyes. error_already_set takes
    // up that exception.
    if (interrupted) throw py::error_already_set();
    return PyGlobalFit(series.Data(), series.PathBytes(), std::move(result));
}

}  // namespace
}  // namespace quorvel::python

PYBIND11_MODULE(quorvel, module) {
    using namespace quorvel::python;
    // Each docstring starts with its own signature, in Python's terms.
    py::options options;
    // Holds for the functions registered while `options` is in scope, which is the rest of this
    // block; its destructor restores the former setting.
    options.disable_function_signatures();
    module.doc() =
        "Quorvel's export reader: read an instrument's measurement series export into NumPy arrays with\n"
        "the same loader and checks as the batch command quorvel-convert, take traces, and write tables\n"
        "as the window saves them.";

    // Derived from ValueError, so code that catches ValueError also catches a bad export.
    exportErrorType = PyErr_NewExceptionWithDoc(
        "quorvel.ExportError",
        "A bad export: the message is the one quorvel-convert prints for the file (\"FILE:LINE: MESSAGE\");\n"
        ".path is the file, .line the export's line (1-based) or None, .column the character of that\n"
        "line where the bad field starts (1-based) or None.",
        PyExc_ValueError, nullptr);
    if (exportErrorType == nullptr) throw py::error_already_set();
    // add_object takes a reference of its own, so the one from the creation stays with
    // exportErrorType and the pointer remains usable by SetPythonError.
    module.add_object("ExportError", py::handle(exportErrorType));
    // pybind11 calls this for C++ exceptions that leave a bound function. Only FailureError is
    // handled; anything else leaves the rethrow uncaught and goes on to the next translator, which
    // is how py::value_error and the others keep their usual meaning.
    py::register_exception_translator([](std::exception_ptr pointer) {
        try {
            if (pointer) std::rethrow_exception(pointer);
        } catch (const FailureError& error) {
            SetPythonError(error.failure);
        }
    });

    // No py::init is given, so Python code cannot create a Series itself; one comes from read(),
    // and every method can rely on a loaded series behind it. The same holds for the result
    // classes below.
    py::class_<PySeries>(module, "Series",
                         "A whole measurement series as read by quorvel.read(); its arrays are read-only\n"
                         "and stay valid after the Series is gone.")
        .def_property_readonly("times", &PySeries::Times,
                               "float64 array (N-1,): the time of records 1 ... N-1, as the table has them.")
        .def_property_readonly("values", &PySeries::Values,
                               "float64 array (N-1, V): values[j-1, c-1] is value c of record j.")
        .def_property_readonly("labels", &PySeries::Labels,
                               "list of V str: the text after '#' of record 1's value lines, trimmed.")
        .def_property_readonly("wavelengths", &PySeries::Wavelengths,
                               "float64 array (V,) of the labels' leading numbers ('412.5 nm' -> 412.5), or\n"
                               "None when a label has none.")
        .def_property_readonly("peak_column", &PySeries::PeakColumn,
                               "The 1-based column holding the series' largest value, the one the table\n"
                               "and quorvel-convert use; 0 when there are no records.")
        .def("trace", &PySeries::Trace, py::arg("column") = py::none(), py::arg("band") = 0,
             "trace(column=None, band=0) -> (t, y)\n\n"
             "Each record's time and its value in `column` (1-based; None: the peak column, giving\n"
             "the table's rows), or with band=K the mean of columns column-K ... column+K, as\n"
             "quorvel-convert's --column and --band (a band wider than the export takes all of it).\n"
             "Two new float64 arrays. A column outside 1 ... V or a band below 0 raises ValueError,\n"
             "one that is not an int TypeError.")
        .def("peak_spike", &PySeries::PeakSpike,
             "peak_spike() -> dict or None\n\n"
             "None, or when the peak column's largest value is a spike (one to three channels, a few\n"
             "records, far above its neighbour channels and its own trace, as the window tells it):\n"
             "'column' and 'record' of the peak, 'channels' (first, last), 'records' holding it,\n"
             "'height' above the neighbour channels, the largest band's 'band_column', 'band_record'\n"
             "and 'band_wavelength' (None without wavelengths), 'band_offered' (the band lies outside\n"
             "the spike and stands 3 noise deviations above the median: noise alone has no band), and\n"
             "the window's 'note' (empty without a band offered). The table and peak_column stay the\n"
             "peak column's.")
        .def("fit", &quorvel::python::FitOfSeries,
            py::arg("column") = py::none(), py::arg("band") = 0, py::arg("model") = "exp1",
            py::arg("start") = py::none(), py::arg("stop") = py::none(),
            "fit(column=None, band=0, model='exp1', start=None, stop=None) -> FitResult\n\n"
            "The fit of trace(column, band) as quorvel-convert --fit makes it: fit()'s, with the notes\n"
            "that take the whole series: 'peak column is a spike' first when the trace holds the\n"
            "channel of the series' spike, and 'k changes across the neighbouring columns: ...' when\n"
            "the same model over the same window a thirtieth of the spectrum to either side gives rates\n"
            "more than 4 sigma apart (an overlapping band biases k). Arguments as trace() and fit().")
        .def_property_readonly("path", &PySeries::Path, "The file name as given to read(), as a str.")
        .def("svd", &PySeries::Svd, py::arg("k") = 10, py::arg("time_range") = py::none(),
             py::arg("columns") = py::none(),
             "svd(k=10, time_range=None, columns=None) -> SvdResult\n\n"
             "The singular value decomposition values = U diag(s) V^T of the records with\n"
             "from <= time <= to (time_range=(from, to)) and the columns first ... last\n"
             "(columns=(first, last), 1-based, inclusive); None, or None for one end, is the\n"
             "series' own end. All singular values and the first k (at most their count) left\n"
             "(time) and right (spectral) vectors; each left vector's largest element is positive,\n"
             "its right vector taking the same sign. Bad\n"
             "arguments raise ValueError or TypeError, a range that cannot be decomposed\n"
             "ValueError. Other Python threads run while it computes.")
        .def("to_xarray", &PySeries::ToXarray,
             "to_xarray() -> xarray.Dataset\n\n"
             "The series as a Dataset with dims ('time', 'spectral') and the data variable 'data';\n"
             "'spectral' holds the wavelengths, or the column numbers 1 ... V when the labels give\n"
             "none, and 'label' the labels. Raises ImportError, saying what to install, without xarray.")
        .def("write_matrix", &PySeries::WriteMatrixTo, py::arg("path"), py::arg("format") = "csv",
             "write_matrix(path, format='csv') -> None\n\n"
             "Writes the whole series to `path` as quorvel-convert --matrix does: format 'csv' (\"time\"\n"
             "and each column's label, then each record's time and values) or 'glotaran' (the ASCII\n"
             "layout, \"Wavelength explicit\"), '.' decimals in the fewest digits that read back as\n"
             "the same numbers, lines ending in CR LF. quorvel.read() reads either back. The file is\n"
             "replaced only once all of it is written; a failure raises OSError and leaves it as it was.")
        .def("__repr__", &PySeries::Repr);

    module.def("read", &Read, py::arg("path"), py::arg("decimal_separator") = ".",
               "read(path, decimal_separator='.') -> Series\n\n"
               "Reads the export at `path` (any file quorvel-convert reads: UTF-8, Windows-1252, UTF-16\n"
               "behind its byte order mark, rich text) with `decimal_separator` as the decimal separator;\n"
               "'.' always reads too. A time x wavelength matrix reads as well, told by its content: a\n"
               "delimited one (comma, tab, semicolon or blanks; a first line of labels) or the ASCII\n"
               "layout of Series.write_matrix(format='glotaran'). Every field is read and checked as quorvel-convert does: a bad\n"
               "export raises quorvel.ExportError (a ValueError) with the command's message, .path,\n"
               ".line and .column; a file that cannot be read raises OSError with errno and the system's\n"
               "reason. Nothing is half-returned. Other Python threads run while the file is read.");
    using Fit = quorvel::python::PyFit;
    // The local name Fit now stands for the class and hides the function of that name, which is
    // why module.def("fit") further down spells the function out in full.
    py::class_<Fit>(module, "FitResult",
                    "The result of quorvel.fit(). When .ok is False, .status says why and every number is\n"
                    "None. exp1: y = A exp(-k (t - t0)) + c; exp2 adds A2 exp(-k2 (t - t0)), k > k2; t0 is\n"
                    "the window's first time.")
        .def_property_readonly("ok", &Fit::Ok, "True when the fit was made.")
        .def_property_readonly("status", &Fit::Status, "'ok', or why the fit was not made.")
        .def_property_readonly("model", &Fit::Model, "'exp1' or 'exp2'.")
        .def_property_readonly("start", [](const Fit& f) { return f.Result().from; },
                               "The window's first time, as used.")
        .def_property_readonly("stop", [](const Fit& f) { return f.Result().to; },
                               "The window's last time, as used.")
        .def_property_readonly("t0", [](const Fit& f) { return f.Result().t0; })
        .def_property_readonly("n", [](const Fit& f) { return f.Result().n; }, "Points in the window.")
        .def_property_readonly("k", [](const Fit& f) { return f.Number(f.Result().k.value); },
                               "The rate (exp2: the fast one), 1 / time unit.")
        .def_property_readonly("k_sigma", [](const Fit& f) { return f.Number(f.Result().k.sigma); })
        .def_property_readonly("tau", [](const Fit& f) { return f.Number(f.Result().tau.value); }, "1 / k.")
        .def_property_readonly("tau_sigma", [](const Fit& f) { return f.Number(f.Result().tau.sigma); })
        .def_property_readonly("t_half", [](const Fit& f) { return f.Number(f.Result().tHalf.value); }, "ln 2 / k.")
        .def_property_readonly("t_half_sigma", [](const Fit& f) { return f.Number(f.Result().tHalf.sigma); })
        .def_property_readonly("a", [](const Fit& f) { return f.Number(f.Result().a.value); })
        .def_property_readonly("a_sigma", [](const Fit& f) { return f.Number(f.Result().a.sigma); })
        .def_property_readonly("c", [](const Fit& f) { return f.Number(f.Result().c.value); })
        .def_property_readonly("c_sigma", [](const Fit& f) { return f.Number(f.Result().c.sigma); })
        .def_property_readonly("a2", [](const Fit& f) { return f.Optional(f.Result().a2, false); }, "exp2 only.")
        .def_property_readonly("a2_sigma", [](const Fit& f) { return f.Optional(f.Result().a2, true); })
        .def_property_readonly("k2", [](const Fit& f) { return f.Optional(f.Result().k2, false); },
                               "exp2 only: the slow rate.")
        .def_property_readonly("k2_sigma", [](const Fit& f) { return f.Optional(f.Result().k2, true); })
        .def_property_readonly("r2", [](const Fit& f) { return f.Number(f.Result().r2); })
        .def_property_readonly("reduced_chi2", [](const Fit& f) { return f.Number(f.Result().reducedChi2); })
        .def_property_readonly("iterations", [](const Fit& f) { return f.Count(f.Result().iterations); })
        .def_property_readonly("note", [](const Fit& f) { return FitNotesText(f.Result().notes); },
                               "What the fit has to say beyond its numbers, as the summary's note cell:\n"
                               "notes joined by '; ', '' when there is none.")
        .def_property_readonly(
            "window_reason",
            [](const Fit& f) -> py::object {
                // The reason exists only for a window that was chosen by default; when the
                // optional is empty the property is None, and FitWindowReason is not called.
                const auto& window = f.Result().defaultWindow;
                if (!window) return py::none();
                return py::str(FitWindowReason(*window, "", '.'));
            },
            "Why the default window starts where it does ('from: end of the baseline at 1.2');\n"
            "None when start was given.")
        .def_property_readonly("times", &Fit::Times, "float64 array: the window's times.")
        .def_property_readonly("residuals", &Fit::Residuals, "float64 array: y - model at each of .times.")
        .def("evaluate", &Fit::Evaluate, py::arg("t"), "The fitted curve at time(s) t.")
        .def("summary_row", &Fit::SummaryRow, py::arg("file") = "", py::arg("column") = 0,
             py::arg("label") = "", py::arg("band") = 0,
             "summary_row(file='', column=0, label='', band=0) -> str\n\n"
             "The CSV row quorvel-convert --summary writes for this fit (ending in a line break);\n"
             "band is the half-width K of a trace taken with band=K (0: the column alone).")
        .def("__repr__", &Fit::Repr);

    module.def("fit", &quorvel::python::Fit, py::arg("t"), py::arg("y"), py::arg("model") = "exp1",
               py::arg("start") = py::none(), py::arg("stop") = py::none(),
               "fit(t, y, model='exp1', start=None, stop=None) -> FitResult\n\n"
               "Fits model 'exp1' or 'exp2' to the points with start <= t <= stop, as the window's fit\n"
               "and quorvel-convert --fit do; by default from where the trace leaves a flat baseline, else\n"
               "from the point farthest from the last value (never an isolated spike), to the last point\n"
               "(.window_reason says which). A fit that cannot be made gives .ok False and .status saying why; bad\n"
               "arguments raise ValueError, t or y not holding ints or floats TypeError. Other Python\n"
               "threads run while it fits.");

    py::class_<PySvd>(module, "SvdResult",
                      "The result of Series.svd(): values = u @ diag(s) @ v.T over the range, the\n"
                      "vectors cut to the first k. The arrays are read-only.")
        .def_property_readonly("s", &PySvd::S, "float64 array (min(R, C),): every singular value, largest first.")
        .def_property_readonly("u", &PySvd::U,
                               "float64 array (R, k): the first k left (time) vectors, one per column.")
        .def_property_readonly("v", &PySvd::V,
                               "float64 array (C, k): the first k right (spectral) vectors, one per column.")
        .def_property_readonly("times", &PySvd::Times, "float64 array (R,): the range's times, u's rows.")
        .def_property_readonly("columns", &PySvd::Columns,
                               "(first, last): the range's columns, 1-based, inclusive; v's rows.")
        .def("__repr__", &PySvd::Repr);

    using Global = quorvel::python::PyGlobalFit;
    using Quantity = Global::Quantity;
    // The lambdas below go through Number, Count and Matrix, so the rule that a failed fit shows
    // None is applied in those methods and not repeated for each property. A new numeric property
    // should do the same.
    py::class_<Global>(module, "GlobalFitResult",
                       "The result of quorvel.global_fit(). When .ok is False, .status says why and every\n"
                       "number and array is None. Components: the decaying ones by rate, fast first, then\n"
                       "the offset when there is one. The arrays over the range are read-only.")
        .def_property_readonly("ok", &Global::Ok, "True when the fit was made.")
        .def_property_readonly("status", &Global::Status, "'ok', or why the fit was not made.")
        .def_property_readonly("model", &Global::Model, "'parallel' or 'sequential'.")
        .def_property_readonly("rates", [](const Global& g) { return g.Rates(Quantity::K); },
                               "float64 array: the rate k of each decaying component, fast first, 1 / time unit.")
        .def_property_readonly("rate_sigmas", [](const Global& g) { return g.Rates(Quantity::KSigma); },
                               "float64 array: the standard error of each rate (0 for a fixed one).")
        .def_property_readonly("taus", [](const Global& g) { return g.Rates(Quantity::Tau); }, "1 / rates.")
        .def_property_readonly("tau_sigmas", [](const Global& g) { return g.Rates(Quantity::TauSigma); })
        .def_property_readonly("fixed", &Global::Fixed, "list of bool: whether each rate was held.")
        .def_property_readonly("components", &Global::Components,
                               "list of str: the components' names as the summary has them, '1', '2' ...\n"
                               "and 'offset'; the rows of .spectra.")
        .def_property_readonly("irf", &Global::Irf,
                               "(mu, mu_sigma, sigma, sigma_sigma) of the Gaussian instrument response, or\n"
                               "None without one; the sigmas are 0 when it was held.")
        .def_property_readonly("t0", [](const Global& g) {
            // None has two causes here: the fit has an instrument response, or it was not made, in
            // which case Number gives None.
            return g.Result().irfMu ? py::object(py::none()) : g.Number(g.Result().t0); },
                               "Time zero: the range's first time; None with an IRF, whose mu takes its place.")
        .def_property_readonly("times", &Global::Times, "float64 array (R,): the range's times.")
        .def_property_readonly("columns", &Global::Columns,
                               "(first, last): the range's columns, 1-based, inclusive.")
        .def_property_readonly("spectra", &Global::Spectra,
                               "float64 array (components, C): one spectrum per component, DAS for the\n"
                               "parallel model, EAS for the sequential one; NaN in columns left out by\n"
                               "global_fit(exclude=...).")
        .def_property_readonly("fitted", [](const Global& g) { return g.Matrix(g.Result().fitted); },
                               "float64 array (R, C): the model over the range (NaN in excluded columns).")
        .def_property_readonly("residuals", [](const Global& g) { return g.Matrix(g.Result().residuals); },
                               "float64 array (R, C): data - model over the range (NaN in excluded columns).")
        .def_property_readonly("chi2", [](const Global& g) { return g.Number(g.Result().chi2); },
                               "The sum of squared residuals (weighted as the fit weighed them).")
        .def_property_readonly("rmse", [](const Global& g) { return g.Number(g.Result().rmse); },
                               "sqrt(chi2 / n_points).")
        .def_property_readonly("n_points", [](const Global& g) { return g.Count(g.Result().points); })
        .def_property_readonly("n_records", [](const Global& g) {
            // Count takes a long long, so the unsigned count is converted explicitly.
            return g.Count(static_cast<long long>(g.Result().records)); })
        .def_property_readonly("n_columns", [](const Global& g) {
            return g.Count(static_cast<long long>(g.Result().columns)); })
        .def_property_readonly("iterations", [](const Global& g) { return g.Count(g.Result().iterations); })
        .def_property_readonly("notes", [](const Global& g) {
            py::list notes;
            // A new list is built on each access, so changing it in Python does not alter the
            // result's notes.
            for (const quorvel::GlobalNote& note : g.Result().notes) notes.append(note.text);
            return notes; },
                               "list of str: what the fit has to say beside 'ok': noise that differs between\n"
                               "columns, a rate faster than the sampling or slower than the time span, a sigma\n"
                               "above its value, a spectrum within the noise, structure left in the residuals;\n"
                               "the summary's note column joins them with '; '. Empty when there is none.")
        .def("summary_rows", &Global::SummaryRows, py::arg("file") = py::none(),
             "summary_rows(file=None) -> str\n\n"
             "The rows quorvel-convert --global writes to its --summary for this fit, one per\n"
             "component (one with the status for a fit not made), each ending in a line break;\n"
             "`file` is the series' path by default.")
        .def("to_xarray", &Global::ToXarray,
             "to_xarray() -> xarray.Dataset\n\n"
             "The fit as a Dataset: 'data', 'fitted' and 'residuals' over ('time', 'spectral'),\n"
             "'spectra' over ('component', 'spectral'), 'k', 'k_sigma', 'tau', 'tau_sigma' and\n"
             "'fixed' over 'rate'; coordinates as Series.to_xarray() has them, with 'column'; chi2,\n"
             "rmse, the model, status and the IRF's numbers in attrs. Raises ValueError for a fit\n"
             "not made, ImportError, saying what to install, without xarray.")
        .def("__repr__", &Global::Repr);

    // The default of fixed_rates is an empty tuple, which FixedRatesOf turns into an empty list of
    // rates; None is not accepted there, unlike for weights and exclude. A default is created
    // once, at import, and a tuple cannot be changed by a caller.
    module.def("global_fit", &quorvel::python::GlobalFit, py::arg("series"), py::arg("components"),
               py::arg("model") = "parallel", py::arg("offset") = false, py::arg("fixed_rates") = py::tuple(),
               py::arg("irf") = py::none(), py::arg("fix_irf") = false, py::arg("time_range") = py::none(),
               py::arg("columns") = py::none(), py::arg("noise_weights") = false, py::arg("weights") = py::none(),
               py::arg("exclude") = py::none(),
               "global_fit(series, components, model='parallel', offset=False, fixed_rates=(), irf=None,\n"
               "           fix_irf=False, time_range=None, columns=None, noise_weights=False,\n"
               "           weights=None, exclude=None)\n"
               "           -> GlobalFitResult\n\n"
               "Fits `components` (1 ... 6) exponential decays with rates shared by every column, plus\n"
               "one component per rate in `fixed_rates` (held), plus a component that does not decay\n"
               "when `offset`, as quorvel-convert --global does. model 'parallel' gives decay-associated\n"
               "spectra, 'sequential' (A -> B -> C ...) evolution-associated ones. irf=(mu, sigma): a\n"
               "Gaussian instrument response with these start values, both fitted unless fix_irf;\n"
               "without it time zero is the range's first time. time_range=(from, to) and\n"
               "columns=(first, last) (1-based, inclusive) as for Series.svd(). noise_weights: weight\n"
               "each column by its inverse noise as a first fit's residuals show it, and fit again (as\n"
               "quorvel-convert --noise-weights), for series whose noise differs between columns; chi2\n"
               "is then the weighted sum. weights=[(from, to, w), ...]: the residuals of the columns\n"
               "from `from` to `to` (inclusive, in the series' wavelengths, or column numbers 1 ... V\n"
               "when it has none) count w times (w > 0; where ranges overlap their weights multiply);\n"
               "chi2 is then the weighted sum. exclude=[(from, to), ...]: those columns are left out\n"
               "of the fit (not in chi2, n_points or the degrees of freedom); .spectra, .fitted and\n"
               ".residuals hold NaN there. A range reversed, not finite, with a weight not above 0, that\n"
               "holds no column, or exclusions that leave no column raise ValueError with the fit's\n"
               "message; noise weights go on top of both.\n"
               "The standard errors: sqrt(diag((J^T J)^-1) chi2 / (N - p - q n)),\n"
               "J the Jacobian of the projected residual, p the rates and IRF parameters, q n the\n"
               "spectra's values. .notes says what the fit has to add to 'ok'. A\n"
               "fit that cannot be made gives .ok False and .status saying why; bad arguments raise\n"
               "ValueError or TypeError. Other Python threads run while it fits; Ctrl-C stops it.");

    // The default separator here is ',', while read() defaults to '.': a table written with the
    // defaults has decimal commas.
    module.def("write_table", &WriteTablePy, py::arg("path"), py::arg("t"), py::arg("y"),
               py::arg("decimal_separator") = ",",
               "write_table(path, t, y, decimal_separator=',') -> None\n\n"
               "Writes the table of times `t` and values `y` to `path` exactly as the window saves it:\n"
               "the header 'time         lambda' and one row per point, each line ending in CR LF, numbers\n"
               "with `decimal_separator`. The file is replaced only once all of it is written: on any\n"
               "failure (OSError) it is left as it was. t and y must be finite numbers of one length.");
}

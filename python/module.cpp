// The Python module `quorvel`: the pybind11 binding of module_core and of
// the core's Series, trace and fit. Every use of pybind11 and of Python's C
// API stays in this file.

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "conversion/series.h"
#include "fitting/exponential_fit.h"
#include "fitting/fit_summary.h"
#include "python/module_core.h"

namespace py = pybind11;

namespace quorvel::python {
namespace {

// quorvel.ExportError, made when the module is imported; the module holds it.
PyObject* exportErrorType = nullptr;

py::str Utf8(const std::string& text) {
    // The loader gives UTF-8; "replace" only guards against a broken byte.
    PyObject* object = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (object == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(object);
}

// A file name as the system has it: str, bytes or os.PathLike.
struct FileName {
    std::string bytes;  // for opening, and the messages
    py::object given;   // as Python shows it (str), for .path and OSError
};

FileName FileNameOf(const py::object& path) {
    const py::module_ os = py::module_::import("os");
    return {py::bytes(os.attr("fsencode")(path)).cast<std::string>(), os.attr("fsdecode")(path)};
}

void SetPythonError(const Failure& failure) {
    const py::object path = py::reinterpret_steal<py::object>(
        PyUnicode_DecodeFSDefaultAndSize(failure.path.data(), static_cast<Py_ssize_t>(failure.path.size())));
    if (failure.kind == Failure::Kind::System) {
        // OSError(errno, reason, path) becomes FileNotFoundError, PermissionError ... by errno.
        const py::tuple arguments = py::make_tuple(failure.errorNumber, Utf8(failure.reason), path);
        PyErr_SetObject(PyExc_OSError, arguments.ptr());
        return;
    }
    const py::object message = py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(
        failure.message.data(), static_cast<Py_ssize_t>(failure.message.size())));
    py::object error = py::reinterpret_borrow<py::object>(exportErrorType)(message);
    error.attr("path") = path;
    error.attr("line") = failure.line ? py::object(py::int_(*failure.line)) : py::object(py::none());
    error.attr("column") = failure.column ? py::object(py::int_(*failure.column)) : py::object(py::none());
    PyErr_SetObject(exportErrorType, error.ptr());
}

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
    auto* keep = new std::shared_ptr<const void>(std::move(owner));
    const py::capsule base(keep, [](void* pointer) { delete static_cast<std::shared_ptr<const void>*>(pointer); });
    py::array_t<double> array(std::move(shape), data, base);
    if (!writable) array.attr("setflags")(py::arg("write") = false);
    return array;
}

// A writable array that takes over `values`.
py::array_t<double> ArrayOf(std::vector<double>&& values) {
    auto owner = std::make_shared<std::vector<double>>(std::move(values));
    const double* data = owner->data();
    const auto size = static_cast<py::ssize_t>(owner->size());
    return ArrayOver(std::move(owner), data, {size}, true);
}

class PySeries {
public:
    explicit PySeries(std::shared_ptr<const Series> series)
        : series_(std::move(series)), peakColumn_(PeakColumnOf(*series_)) {}

    py::array_t<double> Times() const {
        return ArrayOver(series_, series_->times.data(), {static_cast<py::ssize_t>(series_->times.size())});
    }
    py::array_t<double> Values() const {
        return ArrayOver(series_, series_->values.data(),
                         {static_cast<py::ssize_t>(series_->records), static_cast<py::ssize_t>(Columns())});
    }
    py::list Labels() const {
        py::list labels;
        for (const std::string& label : series_->labels) labels.append(Utf8(label));
        return labels;
    }
    py::object Wavelengths() const {
        if (series_->wavelengths.empty()) return py::none();
        return ArrayOver(series_, series_->wavelengths.data(),
                         {static_cast<py::ssize_t>(series_->wavelengths.size())});
    }
    long long PeakColumn() const { return peakColumn_; }
    long long Columns() const { return std::max(series_->valueCount, 0); }

    py::tuple Trace(std::optional<long long> column, int band) const {
        if (band < 0) throw py::value_error("band must be 0 or more, not " + std::to_string(band));
        if (series_->records == 0) return py::make_tuple(ArrayOf({}), ArrayOf({}));
        if (column && (*column < 1 || *column > Columns()))
            throw py::value_error(ColumnOutOfRangeMessage(*column, series_->valueCount));
        ColumnTrace trace;
        {
            py::gil_scoped_release release;
            trace = TraceAt(*series_, column.value_or(peakColumn_), band);
        }
        return py::make_tuple(ArrayOf(std::move(trace.times)), ArrayOf(std::move(trace.values)));
    }

    py::object ToXarray() const {
        py::module_ xarray;
        try {
            xarray = py::module_::import("xarray");
        } catch (const py::error_already_set& error) {
            if (!error.matches(PyExc_ImportError)) throw;
            PyErr_SetString(PyExc_ImportError,
                            "Series.to_xarray() needs xarray: install the Debian package python3-xarray "
                            "(or 'pip install xarray')");
            throw py::error_already_set();
        }
        const py::module_ numpy = py::module_::import("numpy");
        py::object spectral = Wavelengths();
        if (spectral.is_none()) spectral = numpy.attr("arange")(1, Columns() + 1, py::arg("dtype") = "float64");
        // Copies, so that the dataset can be changed in place like any other.
        const py::object times = numpy.attr("array")(Times());
        const py::object values = numpy.attr("array")(Values());
        py::dict coords;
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
        if (format != "csv" && format != "glotaran")
            throw py::value_error("format must be 'csv' or 'glotaran', not '" + format + "'");
        const FileName name = FileNameOf(path);
        py::gil_scoped_release release;
        WriteMatrix(name.bytes, *series_, format == "glotaran");
    }

    std::string Repr() const {
        return "<quorvel.Series: " + std::to_string(series_->records) + " records x " + std::to_string(Columns()) +
               " values, peak column " + std::to_string(peakColumn_) + ">";
    }

private:
    static py::dict UnitAttrs(const std::string& unit) {
        py::dict attrs;
        if (!unit.empty()) attrs["units"] = Utf8(unit);
        return attrs;
    }

    std::shared_ptr<const Series> series_;
    long long peakColumn_;
};

PySeries Read(const py::object& path, const std::string& decimalSeparator) {
    const char separator = SeparatorOf(decimalSeparator);
    const FileName name = FileNameOf(path);
    std::shared_ptr<const Series> series;
    {
        // Other Python threads run while the file is read.
        py::gil_scoped_release release;
        series = ReadExport(name.bytes, separator);
    }
    return PySeries(std::move(series));
}

using InputArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

void CheckPoints(const InputArray& t, const InputArray& y) {
    if (t.ndim() != 1 || y.ndim() != 1 || t.shape(0) != y.shape(0))
        throw py::value_error("t and y must be one-dimensional and of the same length");
    for (const InputArray* array : {&t, &y}) {
        const double* data = array->data();
        for (py::ssize_t i = 0; i < array->shape(0); ++i) {
            if (!std::isfinite(data[i]))
                throw py::value_error(std::string(array == &t ? "t" : "y") + "[" + std::to_string(i) +
                                      "] is not a finite number");
        }
    }
}

void WriteTablePy(const py::object& path, const InputArray& t, const InputArray& y,
                  const std::string& decimalSeparator) {
    const char separator = SeparatorOf(decimalSeparator);
    CheckPoints(t, y);
    const FileName name = FileNameOf(path);
    const std::span<const double> times(t.data(), static_cast<std::size_t>(t.shape(0)));
    const std::span<const double> values(y.data(), static_cast<std::size_t>(y.shape(0)));
    py::gil_scoped_release release;
    WriteTable(name.bytes, times, values, separator);
}

// A fit's result; its numbers are None when the fit was not made.
class PyFit {
public:
    explicit PyFit(FitResult result) : result_(std::make_shared<const FitResult>(std::move(result))) {}

    bool Ok() const { return result_->ok; }
    std::string Status() const { return result_->status; }
    std::string Model() const { return result_->model == FitModel::Exp1 ? "exp1" : "exp2"; }
    py::object Number(double value) const { return result_->ok ? py::object(py::float_(value)) : py::none(); }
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
    py::object Evaluate(const py::array_t<double, py::array::c_style | py::array::forcecast>& t) const {
        if (!result_->ok) throw py::value_error("the fit was not made: " + result_->status);
        if (t.ndim() == 0) return py::float_(result_->Evaluate(*t.data()));
        py::array_t<double> curve(std::vector<py::ssize_t>(t.shape(), t.shape() + t.ndim()));
        double* out = curve.mutable_data();
        for (py::ssize_t i = 0; i < t.size(); ++i) out[i] = result_->Evaluate(t.data()[i]);
        return curve;
    }
    std::string SummaryRow(const std::string& file, long long column, const std::string& label) const {
        return FitSummaryRow(file, column, label, *result_);
    }
    std::string Repr() const {
        if (!result_->ok) return "<quorvel.FitResult " + Model() + ": " + result_->status + ">";
        return "<quorvel.FitResult " + Model() + ": k = " + ShortestNumber(result_->k.value) + " +- " +
               ShortestNumber(result_->k.sigma) + ", r2 = " + ShortestNumber(result_->r2) + ">";
    }

private:
    std::shared_ptr<const FitResult> result_;
};

PyFit Fit(const InputArray& t, const InputArray& y, const std::string& model, std::optional<double> start,
          std::optional<double> stop) {
    FitModel fitModel = FitModel::Exp1;
    if (model == "exp2") {
        fitModel = FitModel::Exp2;
    } else if (model != "exp1") {
        throw py::value_error("model must be 'exp1' or 'exp2', not '" + model + "'");
    }
    CheckPoints(t, y);
    const std::span<const double> times(t.data(), static_cast<std::size_t>(t.shape(0)));
    const std::span<const double> values(y.data(), static_cast<std::size_t>(y.shape(0)));
    py::gil_scoped_release release;
    return PyFit(FitExponential(times, values, fitModel, start, stop));
}

}  // namespace
}  // namespace quorvel::python

PYBIND11_MODULE(quorvel, module) {
    using namespace quorvel::python;
    // Each docstring starts with its own signature, in Python's terms.
    py::options options;
    options.disable_function_signatures();
    module.doc() =
        "Quorvel's export reader: read an instrument's measurement series export into NumPy arrays with\n"
        "the same loader and checks as the batch command quorvel-convert, take traces, and write tables\n"
        "as the window saves them.";

    exportErrorType = PyErr_NewExceptionWithDoc(
        "quorvel.ExportError",
        "A bad export: the message is the one quorvel-convert prints for the file (\"FILE:LINE: MESSAGE\");\n"
        ".path is the file, .line the export's line (1-based) or None, .column the character of that\n"
        "line where the bad field starts (1-based) or None.",
        PyExc_ValueError, nullptr);
    if (exportErrorType == nullptr) throw py::error_already_set();
    module.add_object("ExportError", py::handle(exportErrorType));
    py::register_exception_translator([](std::exception_ptr pointer) {
        try {
            if (pointer) std::rethrow_exception(pointer);
        } catch (const FailureError& error) {
            SetPythonError(error.failure);
        }
    });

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
             "quorvel-convert's --column and --band. Two new float64 arrays.")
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
        .def_property_readonly("times", &Fit::Times, "float64 array: the window's times.")
        .def_property_readonly("residuals", &Fit::Residuals, "float64 array: y - model at each of .times.")
        .def("evaluate", &Fit::Evaluate, py::arg("t"), "The fitted curve at time(s) t.")
        .def("summary_row", &Fit::SummaryRow, py::arg("file") = "", py::arg("column") = 0,
             py::arg("label") = "",
             "summary_row(file='', column=0, label='') -> str\n\n"
             "The CSV row quorvel-convert --summary writes for this fit (ending in a line break).")
        .def("__repr__", &Fit::Repr);

    module.def("fit", &quorvel::python::Fit, py::arg("t"), py::arg("y"), py::arg("model") = "exp1",
               py::arg("start") = py::none(), py::arg("stop") = py::none(),
               "fit(t, y, model='exp1', start=None, stop=None) -> FitResult\n\n"
               "Fits model 'exp1' or 'exp2' to the points with start <= t <= stop, as the window's fit\n"
               "and quorvel-convert --fit do; by default from the point farthest from the last value to\n"
               "the last point. A fit that cannot be made gives .ok False and .status saying why; bad\n"
               "arguments raise ValueError. Other Python threads run while it fits.");

    module.def("write_table", &WriteTablePy, py::arg("path"), py::arg("t"), py::arg("y"),
               py::arg("decimal_separator") = ",",
               "write_table(path, t, y, decimal_separator=',') -> None\n\n"
               "Writes the table of times `t` and values `y` to `path` exactly as the window saves it:\n"
               "the header 'time         lambda' and one row per point, each line ending in CR LF, numbers\n"
               "with `decimal_separator`. The file is replaced only once all of it is written: on any\n"
               "failure (OSError) it is left as it was. t and y must be finite numbers of one length.");
}

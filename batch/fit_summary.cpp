#include "batch/fit_summary.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/atomic_file.h"
#include "batch/convert_options.h"
#include "batch/messages.h"
#include "conversion/error.h"
#include "conversion/peak_spike.h"
#include "fitting/fit_summary.h"

namespace quorvel {

double ParseTimeOption(const std::string& name, const std::string& value) {
    double time = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), time);
    if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(time))
        throw UsageError("option " + name + " needs a number with '.' as its decimal point, not '" + value + "'");
    return time;
}

void ParseFitOption(const std::string& name, const std::string& value, FitOptions& options) {
    if (name == "--fit") {
        if (value == "exp1") {
            options.model = FitModel::Exp1;
        } else if (value == "exp2") {
            options.model = FitModel::Exp2;
        } else {
            throw UsageError("the fit model must be exp1 or exp2, not '" + value + "'");
        }
    } else if (name == "--fit-from") {
        options.from = ParseTimeOption(name, value);
    } else if (name == "--fit-to") {
        options.to = ParseTimeOption(name, value);
    } else {
        if (value.empty() || value == "-") throw UsageError("option --summary needs a file name");
        options.summary = value;
    }
}

void CheckFitOptions(const FitOptions& options) {
    if (options.append && options.summary.empty()) throw UsageError("--append goes with --summary FILE");
    if (options.model && options.summary.empty()) throw UsageError("--fit needs --summary FILE for its results");
    if (!options.model && !options.summary.empty()) throw UsageError("--summary needs --fit MODEL");
    if (!options.model && (options.from || options.to)) throw UsageError("--fit-from and --fit-to need --fit MODEL");
}

std::string FitExportRow(const std::string& file, long long column, const std::string& label, long long band,
                         const std::vector<double>& times, const std::vector<double>& values,
                         const FitOptions& options, bool peakIsSpike, const NeighbourTraces* neighbours,
                         std::string& failure) {
    const FitResult fit =
        FitTraceOfSeries(times, values, *options.model, options.from, options.to, peakIsSpike, neighbours);
    if (!fit.ok) failure = FailureMessage(file, Error(fit.status));
    return FitSummaryRow(file, column, label, fit, band);
}

std::string UnreadExportRow(const std::string& file, const FitOptions& options, long long band,
                            const std::string& message) {
    return FitSummaryFailureRow(file, *options.model, message.substr(0, message.find('\n')), band);
}

std::string WriteFitSummary(const std::string& path, const std::vector<std::string>& rows, bool append) {
    return append ? AppendSummaryFile(path, kFitSummaryHeader, rows) : WriteSummaryFile(path, kFitSummaryHeader, rows);
}

std::string WriteSummaryFile(const std::string& path, const char* header, const std::vector<std::string>& rows) {
    try {
        AtomicFile summary(path);
        std::string text = header;
        for (const std::string& row : rows) text += row;
        summary.Write(text);
        summary.Commit();
        return {};
    } catch (const std::exception& error) {
        std::string message = FailureMessage("quorvel-convert", error);
        return message;
    }
}

namespace {

std::string CannotAppend(const std::string& path, const std::string& reason) {
    return "quorvel-convert: Cannot append to " + path + ": " + reason + "\n";
}

std::string CannotAppend(const std::string& path, int errorNumber) {
    return CannotAppend(path, std::strerror(errorNumber));
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// What is wrong with the summary open at `fd` for rows under `header`, or
// an empty text: it must be a regular file, empty (the header is then
// written first) or starting with exactly the header's line.
std::string HeaderProblem(const std::string& path, int fd, std::string_view header, off_t& length) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return CannotAppend(path, errno);
    if (!S_ISREG(status.st_mode)) return CannotAppend(path, "it is not a regular file");
    length = status.st_size;
    if (length == 0) return {};
    std::string start(header.size(), '\0');
    std::size_t got = 0;
    while (got < start.size()) {
        const ssize_t n = ::pread(fd, start.data() + got, start.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return CannotAppend(path, errno);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got != start.size() || start != header)
        return CannotAppend(path, "its first line is not this summary's header (" +
                                      std::string(header.substr(0, header.size() - 1)) + "); nothing was written");
    // A last line without its line end (cut short, or edited by hand) would
    // run into the first row written after it.
    char last = '\0';
    ssize_t n = 0;
    while ((n = ::pread(fd, &last, 1, length - 1)) < 0 && errno == EINTR) {
    }
    if (n < 0) return CannotAppend(path, errno);
    if (last != '\n') return CannotAppend(path, "its last line does not end in a line break; nothing was written");
    return {};
}

}  // namespace

std::string CheckSummaryToAppend(const std::string& path, const char* header) {
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return errno == ENOENT ? std::string() : CannotAppend(path, errno);
    off_t length = 0;
    return HeaderProblem(path, file.get(), header, length);
}

std::string AppendSummaryFile(const std::string& path, const char* header, const std::vector<std::string>& rows,
                              const std::function<void(std::vector<std::string>& rows)>& inStep) {
    std::optional<Descriptor> file;
    for (;;) {
        file.emplace(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666));
        if (file->get() < 0) return CannotAppend(path, errno);
        // Every call of one job that appends here takes this lock, so a call
        // reads the length and writes after it with no other call between:
        // rows are neither interleaved nor written over. The lock goes with
        // the descriptor, also when the process ends.
        while (::flock(file->get(), LOCK_EX) != 0) {
            if (errno != EINTR) return CannotAppend(path, errno);
        }
        // A call without --append may have put a new file in place while
        // this one waited: the rows go to the file that is there now.
        struct stat opened {}, named {};
        if (::fstat(file->get(), &opened) != 0) return CannotAppend(path, errno);
        if (::stat(path.c_str(), &named) != 0) {
            if (errno == ENOENT) continue;  // removed meanwhile: made anew
            break;
        }
        if (opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) break;
    }
    const int fd = file->get();
    off_t length = 0;
    std::string problem = HeaderProblem(path, fd, header, length);
    if (!problem.empty()) return problem;
    // The first call to find the file empty (made just now, or left empty)
    // writes the header.
    std::string text = length == 0 ? std::string(header) : std::string();
    std::vector<std::string> changed;
    if (!inStep)
        for (const std::string& row : rows) text += row;
    RunUninterrupted([&] {
        if (inStep) {
            changed = rows;
            inStep(changed);
            for (const std::string& row : changed) text += row;
        }
        std::size_t done = 0;
        int error = 0;
        while (done < text.size()) {
            const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done,
                                       length + static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error = n < 0 ? errno : EIO;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        if (error == 0 && ::fsync(fd) != 0) error = errno;
        if (error != 0) {
            // A call's rows go in whole or not at all: the file is cut back
            // to what it was.
            if (::ftruncate(fd, length) == 0) ::fsync(fd);
            problem = CannotAppend(path, error);
        }
    });
    return problem;
}

}  // namespace quorvel

#include "batch/export_source.h"

#include <cerrno>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "conversion/error.h"
#include "conversion/line_list.h"
#include "loader/export_file.h"
#include "loader/export_loader.h"
#include "loader/export_stream.h"

namespace quorvel {
namespace {

// A LineList and the source that reads it, kept together.
class OwnedLinesSource final : public LineSource {
public:
    explicit OwnedLinesSource(LineList lines) : lines_(std::move(lines)), source_(lines_) {}
    std::optional<std::string_view> Line(long long index) override { return source_.Line(index); }
    void Rewind() override { source_.Rewind(); }

private:
    LineList lines_;
    LineListSource source_;
};

std::string ReadStandardInput() {
    ExportFileReader input{ExportFileReader::StandardInput{}};
    return ReadWholeString(input);
}

// Why `path` does not open, for a loader that did not say: the error the
// system gives when asked again, EISDIR for a folder (which opens for
// reading but is no export), 0 when it opens now.
int OpenFailureReason(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return errno;
    if (S_ISDIR(info.st_mode)) return EISDIR;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

}  // namespace

std::unique_ptr<LineSource> OpenSource(const std::string& file) {
    if (file == "-") return std::make_unique<OwnedLinesSource>(ExportBytesToLines(ReadStandardInput()));
    try {
        // Read piece by piece through one small buffer: memory does not
        // grow with the export, and nothing is read that no pass needs.
        return std::make_unique<ExportStream>(file);
    } catch (const Error& error) {
        const std::string_view message = error.what();
        if (error.errorNumber() != 0 || !message.starts_with("Cannot open file ")) throw;
        throw Error::WithSystemError(std::string(message), OpenFailureReason(file));
    }
}

}  // namespace quorvel

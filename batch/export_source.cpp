#include "batch/export_source.h"

#include <cerrno>
#include <utility>

#include <unistd.h>

#include "conversion/error.h"
#include "conversion/line_list.h"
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
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw Error::WithSystemError(ErrorKind::CannotRead, "Failed to Load Stream", errno);
        }
        if (got == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace

std::unique_ptr<LineSource> OpenSource(const std::string& file) {
    if (file == "-") return std::make_unique<OwnedLinesSource>(ExportBytesToLines(ReadStandardInput()));
    // Read piece by piece through one small buffer: memory does not grow
    // with the export, and nothing is read that no pass needs.
    return std::make_unique<ExportStream>(file);
}

}  // namespace quorvel

#include "io/export_source.h"

#include <cerrno>
#include <utility>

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

}  // namespace

std::unique_ptr<LineSource> OpenSource(const std::string& file) {
    if (file == "-") return std::make_unique<OwnedLinesSource>(ExportBytesToLines(ReadStandardInput()));
    // Read piece by piece through one small buffer: memory does not grow
    // with the export, and nothing is read that no pass needs.
    return std::make_unique<ExportStream>(file);
}

}  // namespace quorvel

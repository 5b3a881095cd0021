#include "loader/export_reading.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "conversion/big_buffer.h"
#include "loader/encoding.h"
#include "loader/export_file.h"
#include "loader/export_loader.h"

namespace quorvel {
namespace {

// The bytes read between two looks at the watch: 4 MiB took some 2 ms from
// a warm cache, so a cancel is heard at once and the reports stay few.
constexpr std::size_t kPart = std::size_t{4} << 20;

bool IsRichText(std::string_view opening)
{
    return opening.substr(0, 5) == "{\\rtf";
}

}  // namespace

LineList LoadExportLinesWatched(const std::string& path, ReadWatch& watch, const std::function<void()>& moved)
{
    ExportFileReader file(path);
    watch.size = file.size();
    // Sized from the file so that it is read into place; the spare byte lets
    // the end show without growing. Pipes and devices grow as they go.
    std::size_t capacity = file.size() > 0 ? static_cast<std::size_t>(file.size()) + 1 : std::size_t{64} << 10;
    std::shared_ptr<char[]> data = AllocateBigBuffer(capacity);
    std::size_t used = 0;
    std::size_t lineStart = 0;
    std::optional<bool> checked;  // whether lines are measured: all but rich text
    for (;;) {
        if (watch.cancel)
            throw ReadCancelled{};
        if (used == capacity) {
            std::shared_ptr<char[]> bigger = AllocateBigBuffer(capacity * 2);
            std::memcpy(bigger.get(), data.get(), used);
            data = std::move(bigger);
            capacity *= 2;
        }
        const std::size_t got = file.Read(data.get() + used, std::min(kPart, capacity - used));
        if (got == 0)
            break;
        used += got;
        if (!checked && used >= 5)
            checked = !IsRichText(std::string_view(data.get(), used));
        if (checked.value_or(true))
            detail::CheckLineLengths(data.get(), used - got, used, lineStart);
        watch.bytesRead = used;
        if (moved)
            moved();
    }
    if (watch.cancel)
        throw ReadCancelled{};
    const std::string_view bytes(data.get(), used);
    return ExportBufferToLines(std::move(data), bytes);
}

ExportReading::ExportReading(std::string path, std::function<void()> changed) : changed_(std::move(changed))
{
    thread_ = std::thread([this, path = std::move(path)] {
        try {
            LineList lines = LoadExportLinesWatched(path, watch_, changed_);
            const std::lock_guard lock(mutex_);
            lines_ = std::move(lines);
        } catch (const ReadCancelled&) {
            const std::lock_guard lock(mutex_);
            cancelled_ = true;
        } catch (...) {
            const std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
        }
        finished_ = true;
        if (changed_)
            changed_();
    });
}

ExportReading::~ExportReading()
{
    Cancel();
    if (thread_.joinable())
        thread_.join();
}

bool ExportReading::Cancelled() const
{
    const std::lock_guard lock(mutex_);
    return cancelled_;
}

LineList ExportReading::TakeLines()
{
    if (thread_.joinable())
        thread_.join();
    if (failure_)
        std::rethrow_exception(failure_);
    if (cancelled_)
        throw ReadCancelled{};
    LineList lines = lines_ ? std::move(*lines_) : LineList();
    lines_.reset();
    return lines;
}

}  // namespace quorvel

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quorvel {

class ExportFileReader;

// Where an export's bytes come from: a file, or bytes already in memory
// (for tests and fuzzing) read as a file would be.
class ByteSource {
public:
    // Throws Error("Cannot open file <path>") as ExportFileReader does.
    explicit ByteSource(const std::string& path);
    // The bytes must outlive the source.
    explicit ByteSource(std::string_view bytes);
    ~ByteSource();
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // Memory and regular files can be read at any offset, again and again;
    // pipes and devices only once, through ReadAll.
    bool rereadable() const;
    // 0 for what is not rereadable.
    std::uint64_t size() const;
    // A file no longer as it was opened (ExportFileReader::ChangedSinceOpen).
    bool changed() const;

    // Up to `size` bytes at `offset`, fewer only at the end; throws
    // Error("Failed to Load Stream") when reading fails.
    std::size_t ReadAt(std::uint64_t offset, char* into, std::size_t size);
    // Every byte, through ReadWhole.
    std::string ReadAll();

private:
    std::unique_ptr<ExportFileReader> file_;  // or, for bytes in memory:
    std::string_view memory_;
};

}  // namespace quorvel

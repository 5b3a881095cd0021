#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "conversion/line_list.h"

namespace quorvel {

// The bytes of an export file turned into the text an edit pane shows:
// UTF-8, lines ending at '\n' alone. Bytes beginning with "{\rtf" are read
// as rich text and give its plain text; rich text that cannot be read falls
// back to plain text. Plain text behind a UTF-16 byte order mark (FF FE or
// FE FF) is UTF-16; other plain text is UTF-8 when the bytes are valid UTF-8
// and Windows-1252 otherwise (DetectEncoding in loader/encoding.h). CR LF,
// LF and a lone CR all end a line.
std::string ExportBytesToText(std::string_view bytes);

// Reads the whole file and returns ExportBytesToText of its bytes.
// Throws Error("Cannot open file <path>") when it cannot be opened (missing,
// a folder, no permission) and Error("Failed to Load Stream") when reading
// fails after it was opened, each with the system's reason (errno) in
// Error::errorNumber(). <path> is `path` exactly as given.
std::string LoadExportFile(const std::string& path);

// The lines of LoadExportFile(path) and of ExportBytesToText(bytes), for
// callers that want lines rather than a text: valid UTF-8 whose line breaks
// are all LF or all CR LF (what instruments write) is split where it was
// read, without a copy; anything else goes through the text. Throws as
// LoadExportFile does.
LineList LoadExportLines(const std::string& path);
LineList ExportBytesToLines(std::string bytes);
// The same of bytes already read into memory that `keeper` holds.
LineList ExportBufferToLines(std::shared_ptr<const void> keeper, std::string_view bytes);

}  // namespace quorvel

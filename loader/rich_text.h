#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// The plain text of a rich-text document (bytes beginning with "{\rtf"), as
// a rich-edit pane shows it: UTF-8, lines ending at '\n' alone. Nothing
// when the bytes are not readable rich text (unbalanced braces, a cut
// escape); the caller then reads them as plain text.
std::optional<std::string> RichTextToText(std::string_view bytes);

}  // namespace quorvel

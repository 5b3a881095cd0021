#pragma once

#include <QString>

#include <functional>

namespace quorvel {

// Runs one command of a window and turns any exception it ends with into
// the error box's text (the core's out-of-memory message for bad_alloc),
// handed to `showError`; the window then carries on. True when the command
// ended normally.
bool RunGuarded(const std::function<void()>& command, const std::function<void(const QString& text)>& showError);

}  // namespace quorvel

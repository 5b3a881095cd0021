/*
 * Catches whatever a command throws, from the most specific type to the catch-all, and reports it
 * from a second try block. An exception out of showError is therefore swallowed too, and the
 * caller still gets false.
 */
#include "window/guarded.h"

#include <exception>
#include <new>

#include "conversion/error.h"
#include "window/error_box.h"

namespace quorvel {

bool RunGuarded(const std::function<void()>& command, const std::function<void(const QString& text)>& showError)
{
    QString message;
    try {
        command();
        return true;
    } catch (const std::bad_alloc&) {
        message = QString::fromUtf8(kOutOfMemoryMessage);
    } catch (const std::exception& error) {
        message = QString::fromUtf8(error.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    try {
        showError(ErrorBoxText(message));
    } catch (...) {
        // Nothing is left to tell the user with; the window carries on.
    }
    return false;
}

}  // namespace quorvel

/*
 * Opens one per-user settings store under fixed names, and empties it on request.
 */
#include "window/settings.h"

namespace quorvel {

Settings::Settings()
    : QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("quorvel"), QStringLiteral("quorvel"))
{
}

void ResetSettings()
{
    Settings settings;
    // Removes only the user's own entries; system-wide fallback values stay readable.
    settings.clear();
    settings.sync();
}

}  // namespace quorvel

#pragma once

#include <QSettings>
#include <QString>

namespace quorvel {

// The choices the window keeps from one run to the next: window geometry,
// splitters, the map's options, band, fit model and the last folder of each
// file dialog. Stored where the desktop keeps such files (on Linux
// $XDG_CONFIG_HOME/quorvel/quorvel.conf, else ~/.config/quorvel/quorvel.conf),
// whatever the program's name.
class Settings : public QSettings {
public:
    Settings();
};

// Forgets every stored choice: `quorvel --reset-settings`.
void ResetSettings();

}  // namespace quorvel

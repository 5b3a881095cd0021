#pragma once

#include <QFileDialog>

#include <functional>

namespace quorvel {

// A file dialog that asks its owner before it closes on acceptance: when
// CanClose returns false the dialog stays open, so that after a failed save
// the user can pick another name. The table's and the plot's save dialogs
// both work this way.
class CheckedFileDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit CheckedFileDialog(QWidget* parent) : QFileDialog(parent) {}

    std::function<bool()> CanClose;

    // The name under which the folder of the last accepted file is kept
    // (Settings, "folders/<FolderKey>"); empty keeps none.
    QString FolderKey;
    // Points the dialog at the export's folder when there is one (an
    // existing folder), else at the folder it was last accepted in, else
    // leaves it where it is. A name to suggest is selected after it.
    void StartIn(const QString& exportPath);
    // The folder kept for this dialog; empty when none is.
    QString RememberedFolder() const;

protected:
    // QFileDialog::accept() has already asked about replacing a file when
    // this runs, so the name is final here.
    void done(int result) override;
};

}  // namespace quorvel

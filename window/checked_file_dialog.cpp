#include "window/checked_file_dialog.h"

namespace quorvel {

void CheckedFileDialog::done(int result)
{
    if (result == QDialog::Accepted && CanClose && !CanClose())
        return;
    QFileDialog::done(result);
}

}  // namespace quorvel

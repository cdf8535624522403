#include "foundation/feedback/file_dialog.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>

void FitFileDialogColumns(QFileDialog& Dialog) {
    // A dialog of the desktop (not Qt's own) has no detail view to fit.
    auto* Details = Dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!Details)
        return;
    Details->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

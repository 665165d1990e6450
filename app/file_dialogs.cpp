/*
 * Asks the user for a path through Qt's modal dialogs, unless an installed answerer supplies it
 * first.
 */
#include "app/file_dialogs.h"

#include <QFileDialog>

#include "platform/drive_paths.h"

namespace app {
namespace {
// Shared by the three choosers without a lock, so it must not be replaced while another thread is
// calling one.
FileDialogAnswerer answerer;
}  // namespace

void setFileDialogAnswerer(FileDialogAnswerer a) { answerer = std::move(a); }

QString chooseFileToOpen(QWidget* parent)
{
    if (answerer) return answerer(FileDialog::OpenFile);
    // The mapped drive folder is only where the dialog starts; the user can still leave it.
    return QFileDialog::getOpenFileName(parent, QString(), platform::mapDrivePath(QStringLiteral("f:\\")));
}

QString chooseSaveName(QWidget* parent)
{
    if (answerer) return answerer(FileDialog::SaveName);
    return QFileDialog::getSaveFileName(parent);
}

QString chooseFolderToWatch(QWidget* parent)
{
    if (answerer) return answerer(FileDialog::Folder);
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("選擇要監控的資料夾"), QString(),
                                             QFileDialog::ShowDirsOnly);
}

}  // namespace app

#pragma once
// Every file dialog of the program goes through here, as every message box
// goes through message_boxes.h: tests answer them in place of a user. A
// cancelled dialog gives the empty text.

#include <QString>
#include <functional>

class QWidget;

namespace app {

enum class FileDialog {
    OpenFile,  // OpenDialog1: a file to open, from drive f:'s folder
    SaveName,  // SaveDialog1: the name to save under
    Folder,    // a folder to watch, folders only
};

QString chooseFileToOpen(QWidget* parent);
QString chooseSaveName(QWidget* parent);
QString chooseFolderToWatch(QWidget* parent);

using FileDialogAnswerer = std::function<QString(FileDialog dialog)>;
// Answers every dialog instead of showing it; an empty function removes it.
void setFileDialogAnswerer(FileDialogAnswerer answerer);

}  // namespace app

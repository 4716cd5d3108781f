// The dialog service on Qt's widgets: message boxes, file dialogs and
// QDesktopServices for folders and addresses.
#pragma once

#include "desktop/core/Dialogs.h"

namespace kestovan {

class QtDialogs final : public Dialogs
{
public:
    void Message(const QString& text) override;
    Answer Ask(const Question& question) override;
    QString ChooseFolder(const QString& title, const QString& start) override;
    QString ChooseFile(const QString& title, const QString& start, const QString& filter) override;
    QString ChooseSaveFile(const QString& title, const QString& start) override;
    bool OpenFolder(const QString& path) override;
    bool OpenAddress(const QUrl& address) override;
};

} // namespace kestovan

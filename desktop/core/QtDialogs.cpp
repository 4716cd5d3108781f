#include "desktop/core/QtDialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace kestovan {

void QtDialogs::Message(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

Answer QtDialogs::Ask(const Question& question)
{
    const QMessageBox::Icon icon = question.caution ? QMessageBox::Warning
                                   : question.note  ? QMessageBox::Information
                                                    : QMessageBox::Question;
    QMessageBox box(icon, question.title, question.message, QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setObjectName(QStringLiteral("AskUser"));
    if (!question.explanation.isEmpty())
        box.setInformativeText(question.explanation);
    QPushButton* action = box.addButton(question.action, QMessageBox::AcceptRole);
    action->setObjectName(QStringLiteral("ActionButton"));
    box.setDefaultButton(action);
    QPushButton* cancel = nullptr;
    if (!question.cancel.isEmpty()) {
        cancel = box.addButton(question.cancel, QMessageBox::RejectRole);
        cancel->setObjectName(QStringLiteral("CancelButton"));
        if (question.cancelByDefault)
            box.setDefaultButton(cancel);
    }
    QPushButton* alternative = nullptr;
    if (!question.alternative.isEmpty()) {
        alternative = box.addButton(question.alternative, QMessageBox::DestructiveRole);
        alternative->setObjectName(QStringLiteral("AlternativeButton"));
    }
    // Qt lets Escape and the close box press the cancel button, or the only
    // button when there is one. Neither may answer for the user, so both press
    // a button that is never shown.
    QPushButton* dismissed = box.addButton(QString(), QMessageBox::RejectRole);
    dismissed->hide();
    box.setEscapeButton(dismissed);
    box.exec();

    const QAbstractButton* clicked = box.clickedButton();
    if (clicked == action)
        return Answer::Action;
    if (cancel && clicked == cancel)
        return Answer::Cancel;
    if (alternative && clicked == alternative)
        return Answer::Alternative;
    return Answer::None;
}

QString QtDialogs::ChooseFolder(const QString& title, const QString& start)
{
    return QFileDialog::getExistingDirectory(QApplication::activeWindow(), title, start);
}

QString QtDialogs::ChooseFile(const QString& title, const QString& start, const QString& filter)
{
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), title, start, filter);
}

QString QtDialogs::ChooseSaveFile(const QString& title, const QString& start)
{
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), title, start);
}

bool QtDialogs::OpenFolder(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool QtDialogs::OpenAddress(const QUrl& address)
{
    return QDesktopServices::openUrl(address);
}

} // namespace kestovan

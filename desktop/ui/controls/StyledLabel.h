// The common ground of the windows' labels: plain text, styled at the opening
// by the subclass, then announced with Open so that the window's handler can
// change the look again.
#pragma once

#include <QLabel>

namespace kestovan {

class StyledLabel : public QLabel
{
    Q_OBJECT

signals:
    void Open();

protected:
    // `openPlace` names the opening in error reports ("MediumStatic.Open").
    StyledLabel(const char* openPlace, const QString& text, QWidget* parent);

    // Sets the subclass's font (and colour) at the opening.
    virtual void styleAtOpen() = 0;

    bool event(QEvent* event) override;

private:
    const char* m_openPlace;
    bool m_opened = false;
};

} // namespace kestovan

// The about box: a small white window without border or title bar showing
// the product picture, the version, an invitation to the product's web site
// (a click opens its home page) and the maker's notice. A click anywhere else
// closes it. There is at most one; the next request after it closed makes a
// new one.
#pragma once

#include <QWidget>

namespace kestovan {

class Canvas;
class MediumStatic;
class SmallStatic;

class AboutDialog final : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize Size{500, 223};

    // Shows the about box, creating it when none is open, and brings it to the front.
    static AboutDialog* showShared(QWidget* parent);
    // The open about box; nullptr when there is none.
    static AboutDialog* current();

    MediumStatic* VersionTx() const { return m_version; }
    SmallStatic* WebTx() const { return m_web; }
    SmallStatic* CopyRightTx() const { return m_copyright; }

    // "Kestovan Server 8.10.1 (<build>)".
    static QString versionText();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit AboutDialog(QWidget* parent);

    Canvas* m_splash;
    MediumStatic* m_version;
    SmallStatic* m_web;
    QWidget* m_line;
    SmallStatic* m_copyright;
};

} // namespace kestovan

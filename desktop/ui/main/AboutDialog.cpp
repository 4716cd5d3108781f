/*
 * Shows one shared about box that is created on demand and deleted when it closes. showShared and
 * current both go by a pointer that Qt clears on deletion, so a closed box reads as none. The
 * constructor lays out the child controls from a table, gives the canvas its paint handler and
 * sets an event filter on the web label. That filter underlines the label under the mouse and
 * takes its presses, while a press that reaches the box itself closes it.
 */
#include "desktop/ui/main/AboutDialog.h"

#include "desktop/core/BundleResources.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Loc.h"
#include "desktop/ui/controls/MediumStatic.h"
#include "desktop/ui/controls/SmallStatic.h"
#include "desktop/ui/main/Canvas.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>

namespace kestovan {
namespace {

QPointer<AboutDialog> shared;

constexpr auto Product = "Kestovan Server 8.10.1";
constexpr QColor LineColour{170, 170, 170};

} // namespace

QString AboutDialog::versionText()
{
    return QLatin1String(Product) + QStringLiteral(" (") + QString::number(KESTOVAN_BUILD_NUMBER) +
           QLatin1Char(')');
}

AboutDialog::AboutDialog(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), m_splash(new Canvas(this)),
      m_version(new MediumStatic(this)), m_web(new SmallStatic(this)), m_line(new QWidget(this)),
      m_copyright(new SmallStatic(this))
{
    setObjectName(QStringLiteral("AboutDialog"));
    // Deletion on closing is what empties `shared`. Without it a closed box would only be hidden,
    // and the next request would show it again at its old place.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(Size);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    struct Row
    {
        QWidget* control = nullptr;
        const char* name = nullptr;
        QRect place;
    };
    // The positions are fixed for the 500 pixel width: the picture leaves 145 on both sides (145 +
    // 210 + 145), the other controls 40 (40 + 420 + 40).
    const Row rows[] = {
        {m_splash, "splashCanvas", {145, 50, 210, 42}},
        {m_version, "VersionTx", {40, 104, 420, 21}},
        {m_web, "WebTx", {40, 145, 420, 15}},
        {m_line, "Line4", {40, 165, 420, 1}},
        {m_copyright, "CopyRightTx", {40, 177, 420, 26}},
    };
    for (const Row& row : rows) {
        row.control->setObjectName(QLatin1String(row.name));
        row.control->setGeometry(row.place);
    }

    m_splash->Paint = [this](QPainter& g) {
        guarded("AboutDialog.splashCanvas.Paint", [&] {
            const QImage picture = splash();
            // The picture is stretched to the canvas whatever its own proportions; a null picture
            // leaves the area unpainted.
            if (!picture.isNull())
                g.drawImage(QRect(QPoint(0, 0), m_splash->size()), picture);
        });
    };
    // A plain child widget paints no background of its own, so the line shows only through the
    // filled Window colour.
    m_line->setAutoFillBackground(true);
    QPalette grey = m_line->palette();
    grey.setColor(QPalette::Window, LineColour);
    m_line->setPalette(grey);

    // The casts give the braced list one element type, which the loop needs to deduce it.
    for (QLabel* label : {static_cast<QLabel*>(m_version), static_cast<QLabel*>(m_web),
                          static_cast<QLabel*>(m_copyright)}) {
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setWordWrap(true);
    }
    m_version->setText(versionText());
    m_web->setText(Loc::AboutWindowVisitWebsite());
    // The notice's two lines are separated by a carriage return.
    m_copyright->setText(Loc::AboutWindowCopyright().replace(QLatin1Char('\r'), QLatin1Char('\n')));
    m_web->setCursor(Qt::PointingHandCursor);
    m_web->installEventFilter(this);
}

AboutDialog* AboutDialog::current()
{
    return shared.data();
}

AboutDialog* AboutDialog::showShared(QWidget* parent)
{
    // `parent` and the placing count only for a new box; an open one stays where it is and is just
    // brought forward.
    if (!shared) {
        shared = new AboutDialog(parent);
        // Centred on the screen of the window that asked for it.
        const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area = screen->availableGeometry();
            // Half of 500 by 223 is 250 by 111 in whole numbers. On a 1920 by 1080 area at the
            // origin the centre is (959, 539), so the box goes to (709, 428).
            shared->move(area.center() - QPoint(Size.width() / 2, Size.height() / 2));
        }
    }
    shared->show();
    shared->raise();
    shared->activateWindow();
    return shared;
}

bool AboutDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_web) {
        QFont font = m_web->font();
        switch (event->type()) {
        case QEvent::Enter:
            font.setUnderline(true);
            m_web->setFont(font);
            break;
        case QEvent::Leave:
            font.setUnderline(false);
            m_web->setFont(font);
            break;
        case QEvent::MouseButtonPress:
            guarded("AboutDialog.WebTx.MouseDown",
                    [&] { dialogs().OpenAddress(QUrl(Loc::KestovanURL())); });
            // Ends the press here; passed on, it could travel up to the box and close it.
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AboutDialog::mousePressEvent(QMouseEvent*)
{
    close();
}

} // namespace kestovan

/*
 * Holds the state of one painted row and draws it from that state. The event handlers change flags
 * or the counter and then either ask the host for a repaint or start the fade timer; the drawing
 * happens later, when eDraw calls DrawToTarget, which moves the origin to the row and chooses the
 * header or the server layout. stateColour turns the flags into one background colour. The host is
 * kept by reference and its address also goes to the timer, so it must outlive the row.
 */
#include "desktop/ui/controls/NavButtonClass.h"

#include "common/Errors.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Keyword.h"
#include "desktop/ui/controls/ServerListHost.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace kestovan {

namespace {

constexpr auto RedKind = "red";

constexpr int CaptionSize = 13;
// Text points are baselines: y 18 is where the letters stand, not their top edge.
constexpr QPoint CaptionAt{10, 18};
constexpr int CaptionMargin = 16;
// The room a caption leaves before the pill.
constexpr int CaptionBeforePill = 4;

constexpr int HeaderFitSize = 10;
constexpr int HeaderMargin = 36;
constexpr QPoint HeaderAt{22, 15};

constexpr int PillTextSize = 9;
constexpr int PillTop = 7;
constexpr int PillHeight = 13;
// Equal to the height, so that a pill with a very narrow count is still as wide as it is high.
constexpr int PillMinWidth = 13;
constexpr int PillPadding = 10;
constexpr int PillLeftOfText = 5;
constexpr int PillTextFromRight = 24;
constexpr int PillTextBaseline = 17;

// Restores the painter also when a drawing step fails, so that the rows drawn
// after a failed one are not clipped to it.
class SavedState
{
public:
    explicit SavedState(QPainter& g) : m_g(g) { m_g.save(); }
    ~SavedState() { m_g.restore(); }
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;

private:
    QPainter& m_g;
};

} // namespace

NavButtonClass::NavButtonClass(ServerListHost& host, qint64 number, const QString& type,
                               const QString& id, const QString& caption, qint64 top, qint64 height,
                               bool parent, std::chrono::milliseconds fadePeriod)
    : m_host(host)
{
    guarded("NavButtonClass.Constructor", [&] {
        Number = number;
        Type = type;
        ID = id;
        Caption = caption;
        Parent = parent;
        // A canvas 200 pixels wide gives a Width of 199 and leaves the last column to the
        // separator.
        SetCoordinates(0, top, m_host.serverListWidth() - 1, height);
        // Comes after Number is set, because the timer is given it here. The hover handlers use
        // m_fader without a null check.
        m_fader = std::make_unique<FadeTimer>(Keyword::Navigator, Number, &m_host, fadePeriod);
    });
}

// Names other than "mailcounter" are ignored. A negative value takes the pill away at the next
// repaint.
void NavButtonClass::eSetN(const QString& name, qint64 value)
{
    guarded("NavButtonClass.eSetN", [&] {
        if (sameWord(name, QStringLiteral("mailcounter"))) {
            UserCounter = value;
            m_host.repaintServerList();
        }
    });
}

// Answers a question about the row's state: true only for the word "selected" on a selected row.
bool NavButtonClass::eAccepts(const QString& name) const
{
    return guarded("NavButtonClass.eAccepts",
                   [&] { return sameWord(name, QStringLiteral("selected")) && Selected; });
}

void NavButtonClass::eMouseMove(qint64 x, qint64)
{
    guarded("NavButtonClass.eMouseMove", [&] {
        const bool wasLit = ACTIVE;
        const bool wasNewLit = ACTIVENew;
        ACTIVENew = inNewButtonZone(x);
        // Body and zone are never lit together. Without HasNewBut the zone test is false, so any
        // move lights the body; with it and a Width of 199, the zone is where XX(x) exceeds 171.
        ACTIVE = !ACTIVENew;
        // The timer starts only when a flag changed, so moving about inside the row does not start
        // it again.
        if (ACTIVE != wasLit || ACTIVENew != wasNewLit)
            m_fader->Run();
    });
}

void NavButtonClass::eMouseDown(qint64 x, qint64)
{
    guarded("NavButtonClass.eMouseDown", [&] {
        // A press counts only on a row that a move or ACTIVATE has lit before.
        if (!ACTIVE && !ACTIVENew)
            return;
        Pressed = true;
        m_host.repaintServerList();
        // A press in the new-button zone leaves no state behind: the row goes idle until the next
        // move lights it again.
        if (inNewButtonZone(x)) {
            Pressed = false;
            ACTIVE = false;
            ACTIVENew = false;
            m_host.repaintServerList();
        }
    });
}

void NavButtonClass::eMouseUp(qint64, qint64)
{
    guarded("NavButtonClass.eMouseUp", [&] {
        Pressed = false;
        m_host.repaintServerList();
    });
}

void NavButtonClass::eMouseExit()
{
    guarded("NavButtonClass.eMouseExit", [&] {
        if (!ACTIVE)
            return;
        ACTIVE = false;
        ACTIVENew = false;
        Pressed = false;
        m_fader->Run();
    });
}

void NavButtonClass::eAction(const QString& action)
{
    guarded("NavButtonClass.eAction", [&] {
        if (sameWord(action, QStringLiteral("ACTIVATE"))) {
            ACTIVE = true;
            m_host.repaintServerList();
        } else if (sameWord(action, QStringLiteral("DEACTIVATE"))) {
            // The test keeps a row that is already idle from starting its timer.
            if (ACTIVE || ACTIVENew || Pressed || DragOver || DragInbetween) {
                ACTIVE = ACTIVENew = Pressed = DragOver = DragInbetween = false;
                m_fader->Run();
            }
        } else if (sameWord(action, QStringLiteral("usercount"))) {
            // Zero still shows a pill, reading 0; only a negative count hides it.
            UserCounter = 0;
            m_host.repaintServerList();
        } else if (sameWord(action, QStringLiteral("dragover"))) {
            if (AcceptsDrop) {
                DragOver = true;
                m_host.repaintServerList();
            }
        } else if (sameWord(action, QStringLiteral("draginbetween"))) {
            if (AcceptsDrop) {
                DragInbetween = true;
                m_host.repaintServerList();
            }
        } else if (sameWord(action, QStringLiteral("UNDRAG"))) {
            // The drag flags stay until the row is deactivated.
            m_host.repaintServerList();
        }
    });
}

void NavButtonClass::eDraw(QPainter& g)
{
    guarded("NavButtonClass.eDraw", [&] { DrawToTarget(g, false); });
}

// The order of the tests is the precedence: a selected row keeps its selection colour while
// pressed or lit, and a press shows over the hover colour.
QColor NavButtonClass::stateColour() const
{
    if (Selected)
        return SelectedColour;
    if (Pressed && !ACTIVENew)
        return PressedColour;
    if (ACTIVE)
        return LitColour;
    return IdleColour;
}

// Fills from (0, 0), so the painter's origin must already be at the row's corner, as DrawToTarget
// sets it.
void NavButtonClass::DrawBackground(QPainter& g)
{
    guarded("NavButtonClass.DrawBackground",
            [&] { g.fillRect(QRect(0, 0, int(Width), int(Height)), stateColour()); });
}

void NavButtonClass::DrawToTarget(QPainter& g, bool)
{
    guarded("NavButtonClass.DrawToTarget", [&] {
        const SavedState saved(g);
        // The move comes before the clip, because the clip rectangle is given in the row's own
        // coordinates. `saved` undoes both on return.
        g.translate(int(Left), int(Top));
        g.setClipRect(QRect(0, 0, int(Width), int(Height)));
        if (sameWord(Type, Keyword::Head))
            drawHeader(g);
        else
            drawServerRow(g);
    });
}

void NavButtonClass::drawHeader(QPainter& g)
{
    if (!Parent)
        DrawBackground(g);
    g.setFont(BuilderModule::SystemFont(CaptionSize, true));
    const QString text =
        BuilderModule::CutString(Caption, int(Width) - HeaderMargin, HeaderFitSize, false);
    // The light copy one pixel right and below shows as an engraved edge.
    g.setPen(HeaderShadow);
    // Drawn first, so that the darker title covers it except along the edge.
    g.drawText(HeaderAt + QPoint(1, 1), text);
    g.setPen(HeaderText);
    g.drawText(HeaderAt, text);
    if (DragInbetween)
        g.fillRect(QRect(2, int(Height) - 2, int(Width) - 4, 2), Qt::black);
}

void NavButtonClass::drawServerRow(QPainter& g)
{
    DrawBackground(g);
    // The caption ends before the pill, when there is one, and is fitted in
    // the size it is drawn in, so that a long name never covers the count.
    int captionRoom = int(Width) - CaptionMargin;
    if (UserCounter >= 0) {
        // Entries are numbered from 1. A row without a pill may have any number, as this check
        // runs only when a count is shown.
        if (Number <= 0)
            throw Error(ErrorKind::NilObject, QStringLiteral("no server entry %1").arg(Number));
        const QFont pillFont = BuilderModule::SystemFont(PillTextSize, false);
        const QString count = QString::number(UserCounter);
        const int w = int(std::trunc(QFontMetricsF(pillFont).horizontalAdvance(count)));
        // With Width 199 and a count 10 pixels wide, the pill starts at 199 - 10 - 24 - 5 = 160
        // and is 20 wide, and the count is drawn from 165. The caption gets min(183, 160 - 4 - 10)
        // = 146 pixels from x 10, so it ends by 156, 4 before the pill.
        const int pillLeft = int(Width) - w - PillTextFromRight - PillLeftOfText;
        captionRoom = std::min(captionRoom, pillLeft - CaptionBeforePill - CaptionAt.x());
        // Past the registry's last entry the pill keeps the row's colour.
        const std::optional<bool> running = m_host.serverRunning(Number);
        const QColor pill = running ? (*running ? RunningPill : StoppedPill) : stateColour();
        {
            // Ends with the inner block, so that the smoothing, the missing pen and the pill's
            // brush do not carry over to the texts.
            const SavedState saved(g);
            g.setRenderHint(QPainter::Antialiasing);
            g.setPen(Qt::NoPen);
            g.setBrush(pill);
            g.drawRoundedRect(
                QRectF(pillLeft, PillTop, std::max(PillMinWidth, w + PillPadding), PillHeight),
                PillHeight / 2.0, PillHeight / 2.0);
        }
        g.setPen(Qt::white);
        g.setFont(BuilderModule::SystemFont(PillTextSize, true));
        g.drawText(QPointF(static_cast<qreal>(Width - w - PillTextFromRight), PillTextBaseline),
                   count);
    }
    g.setFont(BuilderModule::SystemFont(CaptionSize, false));
    g.setPen(sameWord(Type, QString::fromLatin1(RedKind)) ? RedCaption : QColor(Qt::black));
    g.drawText(CaptionAt, BuilderModule::CutString(Caption, captionRoom, CaptionSize, false));
}

} // namespace kestovan

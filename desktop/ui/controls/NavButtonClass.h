// One row of the main window's server list: a drawn button that shows a
// server's name and a pill with its number of connected users, green while the
// server runs, lit under the pointer and dark while pressed. A header row
// (type "kHED") shows a bold title instead.
//
// Hover changes are not drawn at once: the button starts its fade timer, which
// repaints the list on each of its steps. A row can also carry a new-button
// zone at its right edge (the columns past Width - 28, lit on their own) and
// drop feedback; the server list itself configures neither.
#pragma once

#include "desktop/ui/controls/BaseRectClass.h"
#include "desktop/ui/controls/FadeTimer.h"

#include <QColor>
#include <memory>

namespace kestovan {

class ServerListHost;

class NavButtonClass : public BaseRectClass
{
public:
    static constexpr QColor SelectedColour{219, 221, 221};
    static constexpr QColor PressedColour{134, 136, 136};
    static constexpr QColor LitColour{236, 238, 238};
    // The server list's own background, so that an idle row is flat.
    static constexpr QColor IdleColour{245, 248, 248};
    static constexpr QColor RunningPill{0, 187, 0};
    static constexpr QColor StoppedPill{150, 150, 150};
    static constexpr QColor RedCaption{255, 0, 0};
    static constexpr QColor HeaderShadow{230, 231, 241};
    static constexpr QColor HeaderText{52, 108, 150};
    static constexpr int NewButtonZone = 28;

    // Width is the server list's width less its separator column, read once:
    // the list is rebuilt, not resized, when the canvas changes width.
    NavButtonClass(ServerListHost& host, qint64 number, const QString& type, const QString& id,
                   const QString& caption, qint64 top, qint64 height, bool parent,
                   std::chrono::milliseconds fadePeriod = FadeTimer::Period);

    // The row is lit: the pointer is over its body, or the window marked it.
    bool ACTIVE = false;
    // A press started on the lit row and has not been released.
    bool Pressed = false;
    // The row of the selected server, drawn in the selection colour.
    bool Selected = false;
    QString Caption;
    // A header row with Parent set draws no background of its own.
    bool Parent = false;
    bool HasNewBut = false;
    // The pointer is over the new-button zone.
    bool ACTIVENew = false;
    // Drop feedback ("dragover", "draginbetween") takes effect only when set.
    bool AcceptsDrop = false;
    bool DragOver = false;
    bool DragInbetween = false;
    // Connected users shown in the pill; negative shows no pill.
    qint64 UserCounter = 0;
    // The server identifier, by which the control channel finds the row.
    QString ID;
    // "kHED" for a header row, "red" for a red caption; compared in any case.
    QString Type;
    // The row's index in the server list and in the server registry.
    qint64 Number = 0;

    FadeTimer& Fader() { return *m_fader; }

    // Draws the row into the canvas's context, clipped to its rectangle.
    void DrawToTarget(QPainter& g, bool flag);
    // Fills the row's rectangle with the colour of its state.
    void DrawBackground(QPainter& g);

protected:
    void eSetN(const QString& name, qint64 value) override;
    void eMouseExit() override;
    void eMouseMove(qint64 x, qint64 y) override;
    void eMouseDown(qint64 x, qint64 y) override;
    void eAction(const QString& action) override;
    void eMouseUp(qint64 x, qint64 y) override;
    bool eAccepts(const QString& name) const override;
    void eDraw(QPainter& g) override;

private:
    bool inNewButtonZone(qint64 x) const { return HasNewBut && XX(x) > Width - NewButtonZone; }
    QColor stateColour() const;
    void drawHeader(QPainter& g);
    void drawServerRow(QPainter& g);

    ServerListHost& m_host;
    std::unique_ptr<FadeTimer> m_fader;
};

} // namespace kestovan

// The push button of every window: drawn by us, not the platform's, so that it
// looks the same everywhere. A rounded light grey face that darkens under the
// pointer and while pressed, a centred caption (grey while disabled), and
// Action on a click. In pop-up mode it carries rows of text, value and check
// mark, and a press does not lead to Action.
//
// The button never takes the keyboard focus; windows give their keys to fields.
#pragma once

#include <QColor>
#include <QWidget>
#include <vector>

namespace kestovan {

class Button : public QWidget
{
    Q_OBJECT

public:
    static constexpr QColor PressedFace{134, 136, 136};
    static constexpr QColor HoverFace{228, 230, 230};
    static constexpr QColor Face{240, 242, 242};
    static constexpr QColor CaptionColour{68, 68, 68};
    static constexpr QColor DisabledCaption{204, 204, 204};
    static constexpr int CaptionSize = 11;
    static constexpr int CornerArc = 6;
    static constexpr int CaptionBaseline = 15;
    static constexpr int CaptionMargin = 12;      // left and right together
    static constexpr int PopupCaptionMargin = 26; // with room for the pop-up mark
    static constexpr int PopupMarkSize = 12;
    static constexpr QPoint PopupMarkFromTopRight{14, 6};

    explicit Button(QWidget* parent = nullptr);
    explicit Button(const QString& caption, QWidget* parent = nullptr);

    bool MouseInside() const { return m_mouseInside; }
    bool MousePressed() const { return m_mousePressed; }
    bool Disabled() const { return m_disabled; }

    QString Caption() const { return m_caption; }
    void setCaption(const QString& caption);
    bool Bold() const { return m_bold; }
    void setBold(bool bold);
    bool HasPopup() const { return m_hasPopup; }
    void setHasPopup(bool hasPopup);
    // Disables the button when its window opens, before the window's eOpen handler.
    bool DefaultDisabled() const { return m_defaultDisabled; }
    void setDefaultDisabled(bool defaultDisabled) { m_defaultDisabled = defaultDisabled; }

    // Enabled buttons react to the pointer; disabled ones show a grey caption.
    void Enable(bool on);
    // Paints the whole button into a context whose origin is its top left corner.
    void Draw(QPainter& g) const;

    // Pop-up rows, numbered from 1.
    int PopupRows() const { return static_cast<int>(m_rows.size()); }
    QString PopupText(int n) const { return m_rows.at(n - 1).text; }
    QString PopupValue(int n) const { return m_rows.at(n - 1).value; }
    bool PopupCheck(int n) const { return m_rows.at(n - 1).check; }
    void AddRow(const QString& text, const QString& value);
    // Marks the rows whose value matches in any letter case. Exclusive: every
    // matching row takes `check` and every other row loses its mark; otherwise
    // only the first matching row changes.
    void CheckRow(const QString& value, bool check, bool exclusive);
    void DeleteAllRows();

signals:
    // A click: a press and a release over the enabled button, outside pop-up mode.
    void Action();
    // The end of the opening, after DefaultDisabled took effect.
    void eOpen();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct PopupRow
    {
        QString text;
        QString value;
        bool check = false;
    };

    bool MouseDown();
    void MouseUp(int x, int y);

    bool m_opened = false;
    bool m_mouseInside = false;
    bool m_mousePressed = false;
    bool m_disabled = false;
    bool m_bold = false;
    bool m_hasPopup = false;
    bool m_defaultDisabled = false;
    QString m_caption;
    std::vector<PopupRow> m_rows;
};

} // namespace kestovan

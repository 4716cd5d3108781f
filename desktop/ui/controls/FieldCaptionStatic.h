// The caption above or beside an input field: the system font in the caption
// blue, at 12 pixels or, for a Small caption, at 10.
#pragma once

#include "desktop/ui/controls/StyledLabel.h"

#include <QColor>

namespace kestovan {

class FieldCaptionStatic : public StyledLabel
{
    Q_OBJECT

public:
    static constexpr int TextSize = 12;
    static constexpr int SmallTextSize = 10;
    static constexpr QColor CaptionColour{75, 105, 151};

    explicit FieldCaptionStatic(QWidget* parent = nullptr) : FieldCaptionStatic(QString(), parent)
    {
    }
    explicit FieldCaptionStatic(const QString& text, QWidget* parent = nullptr);

    // Read once, at the opening; set it before the window is shown.
    bool Small() const { return m_small; }
    void setSmall(bool small) { m_small = small; }

protected:
    void styleAtOpen() override;

private:
    bool m_small = false;
};

} // namespace kestovan

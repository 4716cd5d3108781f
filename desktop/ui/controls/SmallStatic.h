// The small label of the windows (counts, notes): the system font at 10 pixels.
#pragma once

#include "desktop/ui/controls/StyledLabel.h"

namespace kestovan {

class SmallStatic : public StyledLabel
{
    Q_OBJECT

public:
    static constexpr int TextSize = 10;

    explicit SmallStatic(QWidget* parent = nullptr) : SmallStatic(QString(), parent) {}
    explicit SmallStatic(const QString& text, QWidget* parent = nullptr);

protected:
    void styleAtOpen() override;
};

} // namespace kestovan

// The ordinary label of the windows: the system font at 12 pixels.
#pragma once

#include "desktop/ui/controls/StyledLabel.h"

namespace kestovan {

class MediumStatic : public StyledLabel
{
    Q_OBJECT

public:
    static constexpr int TextSize = 12;

    explicit MediumStatic(QWidget* parent = nullptr) : MediumStatic(QString(), parent) {}
    explicit MediumStatic(const QString& text, QWidget* parent = nullptr);

protected:
    void styleAtOpen() override;
};

} // namespace kestovan

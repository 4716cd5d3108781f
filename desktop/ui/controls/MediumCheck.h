// The check box of the windows: its caption in the system font at 12 pixels,
// or at 10 after Smaller (the backup page's row of hour boxes).
#pragma once

#include <QCheckBox>

namespace kestovan {

class MediumCheck : public QCheckBox
{
    Q_OBJECT

public:
    static constexpr int TextSize = 12;
    static constexpr int SmallerTextSize = 10;

    explicit MediumCheck(QWidget* parent = nullptr);
    explicit MediumCheck(const QString& caption, QWidget* parent = nullptr);

    // The caption at the smaller size. The opening sets the normal size, so this
    // lasts when it is called from the Open handler or later.
    void Smaller();

signals:
    void Open();

protected:
    bool event(QEvent* event) override;

private:
    bool m_opened = false;
};

} // namespace kestovan

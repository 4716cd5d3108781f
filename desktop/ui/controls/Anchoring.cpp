/*
 * Keeps child widgets at fixed distances from chosen edges of their parent. place hands the design
 * rectangle to the one keeper that lives among the parent's children, and the keeper's event
 * filter then recomputes every bound geometry when the parent is resized. Each result is derived
 * from the design values, never from the current geometry, so clamping in a small window leaves no
 * lasting trace once it grows again.
 */
#include "desktop/ui/controls/Anchoring.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <stdexcept>
#include <vector>

namespace kestovan {

namespace {

// One per parent: remembers its design size and the controls bound to it, and
// moves them whenever the parent is resized.
class AnchorKeeper : public QObject
{
public:
    explicit AnchorKeeper(QWidget* parent) : QObject(parent), m_designSize(parent->size())
    {
        setObjectName(QStringLiteral("kestovan-anchors"));
        parent->installEventFilter(this);
    }

    static AnchorKeeper& of(QWidget* parent)
    {
        // The class has no Q_OBJECT macro, so dynamic_cast finds it where qobject_cast could not.
        for (QObject* child : parent->children()) {
            if (auto* keeper = dynamic_cast<AnchorKeeper*>(child))
                return *keeper;
        }
        // The parent owns the keeper and deletes it along with its other children.
        return *new AnchorKeeper(parent);
    }

    void add(QWidget* widget, const QRect& design, Anchors anchors)
    {
        // Placing a widget again replaces its earlier binding; entries whose widget has been
        // deleted go too.
        std::erase_if(m_bound, [&](const Bound& b) { return b.widget == widget || !b.widget; });
        m_bound.push_back({widget, design, anchors});
        // Applied at once, because the parent may already differ from its design size.
        apply(m_bound.back());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && watched == parent()) {
            for (const Bound& b : m_bound)
                apply(b);
        }
        return false;
    }

private:
    struct Bound
    {
        QPointer<QWidget> widget;
        QRect design;
        Anchors anchors;
    };

    void apply(const Bound& b) const
    {
        if (b.widget)
            b.widget->setGeometry(anchoredRect(b.design, b.anchors, m_designSize,
                                               static_cast<QWidget*>(parent())->size()));
    }

    QSize m_designSize;
    std::vector<Bound> m_bound;
};

} // namespace

QRect anchoredRect(const QRect& design, Anchors anchors, const QSize& designSize, const QSize& size)
{
    // A parent designed 340 wide and now 400 gives dW = 60: a control at left 120, width 200
    // becomes 260 wide when bound left and right, or moves to left 180 when bound right only.
    const int dW = size.width() - designSize.width();
    const int dH = size.height() - designSize.height();
    QRect r = design;
    if (anchors.testFlag(Anchor::Left) && anchors.testFlag(Anchor::Right))
        r.setWidth(std::max(0, design.width() + dW));
    else if (anchors.testFlag(Anchor::Right))
        r.moveLeft(design.left() + dW);
    if (anchors.testFlag(Anchor::Top) && anchors.testFlag(Anchor::Bottom))
        r.setHeight(std::max(0, design.height() + dH));
    else if (anchors.testFlag(Anchor::Bottom))
        r.moveTop(design.top() + dH);
    return r;
}

void place(QWidget* widget, const QRect& design, Anchors anchors)
{
    if (!widget || !widget->parentWidget())
        throw std::invalid_argument("place needs a widget with a parent");
    AnchorKeeper::of(widget->parentWidget()).add(widget, design, anchors);
}

} // namespace kestovan

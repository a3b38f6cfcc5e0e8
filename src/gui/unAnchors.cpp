/*
 * Computes each axis separately as a start and a length, then moves the widgets to the result.
 * Growth is measured from the designed sizes, not from the current geometry, so repeated Apply
 * calls do not add up.
 */
#include "unAnchors.h"

#include <QWidget>

namespace {

struct TSpan {
    int Start;
    int Length;
};

// With a growth of 40, a span at 10 of length 100 becomes 10/140 with both edges anchored, 50/100
// with only the far one, and stays 10/100 otherwise.
TSpan AnchoredSpan(TSpan designed, int growth, bool nearAnchored, bool farAnchored) noexcept {
    if (nearAnchored && farAnchored) {
        return {designed.Start, designed.Length + growth};
    }
    if (farAnchored) {
        return {designed.Start + growth, designed.Length};
    }
    return designed;
}

} // namespace

QRect AnchoredGeometry(const QRect& designed, const QSize& designedParent, const QSize& parent,
                       TAnchors anchors) noexcept {
    const TSpan x =
        AnchoredSpan({designed.x(), designed.width()}, parent.width() - designedParent.width(),
                     (anchors & akLeft) != 0, (anchors & akRight) != 0);
    const TSpan y =
        AnchoredSpan({designed.y(), designed.height()}, parent.height() - designedParent.height(),
                     (anchors & akTop) != 0, (anchors & akBottom) != 0);
    return {x.Start, y.Start, x.Length, y.Length};
}

void TAnchorLayout::Add(QWidget* control, const QRect& designed, const QSize& designedParent,
                        TAnchors anchors) {
    control->setGeometry(designed);
    FItems.push_back({control, designed, designedParent, anchors});
}

// Controls are not owned: each must have a parent and still exist here.
void TAnchorLayout::Apply() const {
    for (const TItem& item : FItems) {
        item.Control->setGeometry(AnchoredGeometry(item.Designed, item.DesignedParent,
                                                   item.Control->parentWidget()->size(),
                                                   item.Anchors));
    }
}

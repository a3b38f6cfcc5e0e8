#pragma once

#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

// The edges of its parent that a control keeps its distance to when the parent is resized.
// A control anchored to two opposite edges stretches between them.
enum TAnchor : unsigned { akLeft = 1u, akTop = 2u, akRight = 4u, akBottom = 8u };
using TAnchors = unsigned;

// The place of a control whose parent has grown from designedParent to parent by the amount
// parent - designedParent. A control with neither edge of an axis anchored keeps its place on
// that axis.
QRect AnchoredGeometry(const QRect& designed, const QSize& designedParent, const QSize& parent,
                       TAnchors anchors) noexcept;

// The anchored controls of one window, each with the place it was designed at and the client
// size its parent was designed with.
class TAnchorLayout {
public:
    // Places control at designed now and remembers it. Controls inside another anchored control
    // must be added after it, so that Apply places the parent first.
    void Add(QWidget* control, const QRect& designed, const QSize& designedParent,
             TAnchors anchors);
    // Moves every control to the place its anchors give for its parent's current size.
    void Apply() const;

private:
    struct TItem {
        QWidget* Control;
        QRect Designed;
        QSize DesignedParent;
        TAnchors Anchors;
    };
    std::vector<TItem> FItems;
};

/*
 * Draws the focus frame by two routes that share one drawing helper and one colour choice. While
 * an entry is current, the delegate paints the frame as part of that entry. With no current entry
 * no delegate call would show the focus, so the list's own paint handler adds the frame after the
 * base class has painted. Focus changes only request a repaint; the handlers draw nothing
 * themselves.
 */
#include "unInputFileList.h"

#include <QPainter>
#include <QPalette>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cmath>

namespace {

constexpr double LeastFocusContrast = 3.0;

// A colour's relative luminance: its red, green and blue made linear, weighted as the eye sees.
double Luminance(const QColor& colour) {
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

// Draws the list's focus frame just inside rect, on a row selected or not.
void DrawFocusFrame(QPainter& painter, const QRect& rect, const QPalette& palette,
                    bool selectedRow) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(FocusFrameColour(palette, selectedRow), 0));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline covers one pixel more than the rectangle's width and height: 100 wide
    // becomes 99, filling columns 0 to 99.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.restore();
}

// Draws each entry as the style does, but the focus frame as the list's own.
class TInputFileDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem plain(option);
        // Without this flag the style draws no focus mark of its own under the frame; option keeps
        // it for the test below.
        plain.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, plain, index);
        if ((option.state & QStyle::State_HasFocus) != 0) {
            DrawFocusFrame(*painter, option.rect, option.palette,
                           (option.state & QStyle::State_Selected) != 0);
        }
    }
};

} // namespace

double ContrastRatio(const QColor& first, const QColor& second) {
    const double a = Luminance(first);
    const double b = Luminance(second);
    // The lighter colour goes on top, so argument order does not matter. Black and white give 1.05
    // / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor FocusFrameColour(const QPalette& palette, bool selectedRow) {
    const QColor row = palette.color(selectedRow ? QPalette::Highlight : QPalette::Base);
    const QColor preferred =
        palette.color(selectedRow ? QPalette::HighlightedText : QPalette::Highlight);
    if (ContrastRatio(preferred, row) >= LeastFocusContrast) {
        return preferred;
    }
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    // The two ratios multiply to 21, so the larger is at least about 4.58 and passes the limit on
    // any row.
    return ContrastRatio(black, row) >= ContrastRatio(white, row) ? black : white;
}

TInputFileList::TInputFileList(QWidget* parent, int rowHeight)
    : QListWidget(parent), FRowHeight(rowHeight) {
    // The view does not own its delegate; the parent given here deletes it.
    setItemDelegate(new TInputFileDelegate(this));
}

void TInputFileList::paintEvent(QPaintEvent* event) {
    QListWidget::paintEvent(event);
    if (!hasFocus() || currentItem() != nullptr) {
        return;
    }
    QPainter painter(viewport());
    DrawFocusFrame(painter, QRect(0, 0, viewport()->width(), FRowHeight), palette(), false);
}

void TInputFileList::focusInEvent(QFocusEvent* event) {
    QListWidget::focusInEvent(event);
    // The frame of an empty list belongs to no entry, so the whole viewport is redrawn.
    viewport()->update();
}

void TInputFileList::focusOutEvent(QFocusEvent* event) {
    QListWidget::focusOutEvent(event);
    viewport()->update();
}

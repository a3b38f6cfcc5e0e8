/*
 * Paints in two steps: the style draws the bevel without a label, then the glyph and caption are
 * placed by hand as one centred block.
 */
#include "unCaptionButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace {

constexpr int GlyphGap = 4;

} // namespace

void TCaptionButton::paintEvent(QPaintEvent* /*event*/) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    const QSize glyphSize = iconSize();
    const int captionWidth = fontMetrics().horizontalAdvance(text());
    // Without a caption the gap is dropped too, so the glyph alone is centred. At width 100, a 16
    // pixel glyph and a 40 pixel caption make 60, starting at 20.
    const int contentWidth = glyphSize.width() + (text().isEmpty() ? 0 : GlyphGap + captionWidth);
    QPoint shift;
    if (isDown() || isChecked()) {
        shift = {style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                 style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this)};
    }
    const int left = (width() - contentWidth) / 2 + shift.x();
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    painter.drawPixmap(QPoint(left, (height() - glyphSize.height()) / 2 + shift.y()),
                       icon().pixmap(glyphSize, devicePixelRatio(), mode));
    // Spans the full button height so that vertical centring gives the caption the glyph's middle
    // line.
    const QRect caption(left + glyphSize.width() + GlyphGap, shift.y(), captionWidth, height());
    painter.drawItemText(caption, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), text(),
                         QPalette::ButtonText);
}

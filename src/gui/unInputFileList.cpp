#include "unInputFileList.h"

#include <QPainter>
#include <QStyleOptionFocusRect>

TInputFileList::TInputFileList(QWidget* parent, int rowHeight)
    : QListWidget(parent), FRowHeight(rowHeight) {}

void TInputFileList::paintEvent(QPaintEvent* event) {
    QListWidget::paintEvent(event);
    if (!hasFocus() || currentItem() != nullptr) {
        return;
    }
    QStyleOptionFocusRect option;
    option.initFrom(this);
    // Drawn as the style draws the focus of an entry, which it does whether or not the focus
    // came by keyboard.
    option.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    option.rect = QRect(0, 0, viewport()->width(), FRowHeight);
    option.backgroundColor = palette().color(QPalette::Base);
    QPainter painter(viewport());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void TInputFileList::focusInEvent(QFocusEvent* event) {
    QListWidget::focusInEvent(event);
    viewport()->update();
}

void TInputFileList::focusOutEvent(QFocusEvent* event) {
    QListWidget::focusOutEvent(event);
    viewport()->update();
}

#pragma once

#include <QColor>
#include <QListWidget>

class QPalette;

// The contrast ratio of two colours as the guidelines for accessible web content define it:
// from 1 (the same brightness) to 21 (black on white).
double ContrastRatio(const QColor& first, const QColor& second);

// The colour of the list's focus frame on a row: the selection's colour on an unselected row, the
// selected text's colour on a selected row, or, where the palette's colour stands out less than
// 3:1 from the row, black or white, whichever stands out more.
QColor FocusFrameColour(const QPalette& palette, bool selectedRow);

// The window's input list: a list box that shows when it has the keyboard focus, so that the
// user can tell that its keys (Insert, Delete, Ctrl+Delete) will act. It draws its own focus
// frame, one pixel wide in a colour that stands out at least 3:1 from the row, where the style's
// would be a faint tint: around the current entry, or, while there is none (an empty list,
// entries added but none chosen yet), around its first row, where the next key would act.
class TInputFileList : public QListWidget {
public:
    explicit TInputFileList(QWidget* parent, int rowHeight);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int FRowHeight;
};

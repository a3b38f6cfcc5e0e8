#pragma once

#include <QListWidget>

// The window's input list: a list box that shows when it has the keyboard focus, so that the
// user can tell that its keys (Insert, Delete, Ctrl+Delete) will act. The style draws the focus
// rectangle on the current entry; while there is none (an empty list, entries added but none
// chosen yet) the list draws it on its first row, where the next key would act.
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

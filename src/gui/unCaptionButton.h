#pragma once

#include <QPushButton>

// A push button that draws its glyph to the left of its caption, the two centred together on the
// face with 4 pixels between them, in every state of the button. The face itself is the style's.
class TCaptionButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};

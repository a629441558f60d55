#pragma once

#include <QLabel>

// The title label at the top of the window; with dragging on it moves the window.
class DraggableTitle : public QLabel {
public:
    DraggableTitle(bool draggable, QWidget* parent) : QLabel(parent), m_draggable(draggable) {}

private:
    bool m_draggable;
};

#pragma once

#include <QLabel>
#include <QPoint>

// The title label at the top of the window: it shows the hand cursors and, with dragging on, moves
// the window it belongs to.
class DraggableTitle : public QLabel {
public:
    DraggableTitle(bool draggable, QWidget* window, Qt::WindowFlags flags = Qt::WindowFlags());

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    bool m_draggable;
    QWidget* m_window; // the parent; outlives the label
    QPoint m_dragOffset{0, 0};
    bool m_dragging = false;
};

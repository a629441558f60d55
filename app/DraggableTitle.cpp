/*
 * A title label that shows hand cursors and, when draggable, drags its window. A press records the
 * offset of the grab point, each move places the window under the pointer, and the release ends
 * the drag.
 */
#include "app/DraggableTitle.h"

#include <QApplication>
#include <QMouseEvent>

DraggableTitle::DraggableTitle(bool draggable, QWidget* window, Qt::WindowFlags flags)
    : QLabel(window, flags), m_draggable(draggable), m_window(window) {
    setCursor(Qt::OpenHandCursor);
}

void DraggableTitle::mousePressEvent(QMouseEvent* event) {
    // The override cursor is pushed on every press and restored on every release, even with
    // dragging off, so each push has its matching pop.
    QApplication::setOverrideCursor(Qt::ClosedHandCursor);
    if (m_draggable) {
        // The offset is measured in global coordinates, from the window's client origin to the
        // pressed point.
        m_dragOffset = mapToGlobal(event->pos()) - m_window->mapToGlobal(QPoint(0, 0));
        m_dragging = true;
    }
    QLabel::mousePressEvent(event);
}

void DraggableTitle::mouseMoveEvent(QMouseEvent* event) {
    if (m_draggable && m_dragging) {
        // The grabbed point stays under the pointer, the window's frame included.
        m_window->move(event->globalPos() + m_window->pos() - m_window->mapToGlobal(QPoint(0, 0)) -
                       m_dragOffset);
    }
    QLabel::mouseMoveEvent(event);
}

void DraggableTitle::mouseReleaseEvent(QMouseEvent* event) {
    QApplication::restoreOverrideCursor();
    if (m_draggable && m_dragging) {
        m_dragging = false;
    }
    QLabel::mouseReleaseEvent(event);
}

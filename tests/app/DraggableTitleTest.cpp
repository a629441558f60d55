/*
 * Drives DraggableTitle with synthetic left-button mouse events, once with dragging off and once
 * with it on. The title shows an open hand at rest and sets a closed-hand override cursor while
 * pressed. A drag moves the parent window by the mouse's travel only when dragging is on, and
 * release removes the override cursor.
 */
#include "app/DraggableTitle.h"

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include "tests/app/QtTestEnvironment.h"

namespace draggable_title_test {

void sendMouse(QWidget* widget, QEvent::Type type, QPoint local) {
    // No button is held after a release, so the button state is NoButton for it and LeftButton
    // otherwise.
    QMouseEvent event(type, local, widget->mapToGlobal(local), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

TEST(DraggableTitle, PressingChangesTheCursorAndMovesNothingWithDraggingOff) {
    testsupport::QtTestEnvironment environment;
    for (const bool draggable : {false, true}) {
        SCOPED_TRACE(draggable);
        QWidget window;
        window.resize(400, 200);
        window.move(100, 100);
        // The window owns the title and deletes it when the window goes out of scope at the end of
        // each pass.
        auto* title = new DraggableTitle(draggable, &window);
        title->resize(400, 24);
        window.show();
        EXPECT_EQ(title->cursor().shape(), Qt::OpenHandCursor);
        const QPoint start = window.pos();

        sendMouse(title, QEvent::MouseButtonPress, QPoint(10, 10));
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
        // From the press at (10, 10) to (50, 40) the mouse travels (40, 30), the offset the window
        // must move by when draggable.
        QMouseEvent move(QEvent::MouseMove, QPoint(50, 40), title->mapToGlobal(QPoint(50, 40)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(title, &move);
        EXPECT_EQ(window.pos(), draggable ? start + QPoint(40, 30) : start);
        sendMouse(title, QEvent::MouseButtonRelease, QPoint(50, 40));
        // Without this, a closed-hand cursor left in force would carry into the next pass.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

} // namespace draggable_title_test

#include <QMargins>
#include <QRect>
#include <gtest/gtest.h>
#include <optional>

#include "app/ScreenArea.h"

namespace screen_area_test {

// Where a window of 1000x680 goes on a screen: the frame around its client area is what must fit
// the available area. At a ratio other than 1, Qt's rounding of the area, the frame and the window
// to device pixels costs up to a pixel, so a cut side keeps one clear at each end.
TEST(ScreenAreaPlacement, TheFrameFitsTheAvailableArea) {
    struct Row {
        const char* name;
        QRect available;
        QMargins frame;
        qreal ratio;
        QSize size;
        std::optional<QPoint> framePosition;
    };
    const QSize wanted(1000, 680);
    const Row rows[] = {
        {"room to spare", QRect(0, 0, 1920, 1050), QMargins(1, 28, 1, 1), 1.0, wanted, std::nullopt},
        {"exactly the frame's room", QRect(0, 0, 1002, 709), QMargins(1, 28, 1, 1), 1.0, wanted, std::nullopt},
        {"a pixel short", QRect(0, 0, 1002, 708), QMargins(1, 28, 1, 1), 1.0, QSize(1000, 679), QPoint(0, 0)},
        // 1920x1080 at 157 dpi: the title bar's 28 device pixels are 17 independent ones.
        {"dense screen with a title bar", QRect(0, 0, 1174, 660), QMargins(0, 17, 0, 0), 1.6354, QSize(1000, 641),
         QPoint(87, 1)},
        {"dense screen without a frame", QRect(0, 0, 1174, 660), QMargins(), 1.6354, QSize(1000, 658),
         QPoint(87, 1)},
        {"a whole ratio rounds too", QRect(0, 0, 960, 540), QMargins(0, 14, 0, 0), 2.0, QSize(958, 524),
         QPoint(1, 1)},
        {"a panel above, fitting", QRect(0, 32, 1366, 736), QMargins(4, 24, 4, 4), 1.0, wanted, std::nullopt},
        {"a panel above, too low", QRect(0, 32, 1366, 700), QMargins(4, 24, 4, 4), 1.0, QSize(1000, 672),
         QPoint(179, 32)},
        {"a second screen to the right", QRect(1920, 0, 800, 600), QMargins(2, 2, 2, 2), 1.0, QSize(796, 596),
         QPoint(1920, 0)},
        {"a frame wider than the screen", QRect(0, 0, 20, 20), QMargins(15, 15, 15, 15), 1.0, QSize(1, 1),
         QPoint(-5, -5)},
        {"no screen", QRect(), QMargins(0, 28, 0, 0), 1.0, wanted, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ScreenArea::Placement placement = ScreenArea::place(wanted, row.available, row.frame, row.ratio);
        EXPECT_EQ(placement.size, row.size);
        EXPECT_EQ(placement.framePosition, row.framePosition);
        if (placement.framePosition && row.size.width() > 1) {
            const QRect frame(*placement.framePosition, placement.size.grownBy(row.frame));
            EXPECT_TRUE(row.available.contains(frame));
        }
    }
}

} // namespace screen_area_test

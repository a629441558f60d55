/*
 * Checks the spinner's angle property, its endless rotation animation, its ring colour and the
 * ring's place within the widget. The animation is found as a child of the spinner, and it drives
 * the angle that painting reads.
 */
#include "app/SpinnerImage.h"

#include <QAbstractAnimation>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "tests/app/QtTestEnvironment.h"

namespace spinner_image_test {

class SpinnerImageTest : public ::testing::Test {
protected:
    QPropertyAnimation* animation() { return spinner.findChild<QPropertyAnimation*>(); }

    testsupport::QtTestEnvironment environment;
    SpinnerImage spinner{QSize(124, 124)};
};

TEST_F(SpinnerImageTest, TheAngleStopsAtTheLastDegreeAndRepeatsAreSilent) {
    // Counts angleChanged emissions. The clamp to 359 emits once, setting 359 again emits nothing,
    // and setting 10 through the property system emits the second.
    QSignalSpy changed(&spinner, &SpinnerImage::angleChanged);
    spinner.setAngle(400);
    EXPECT_EQ(spinner.getAngle(), 359);
    spinner.setAngle(359);
    EXPECT_EQ(changed.count(), 1);
    spinner.setProperty("angle", 10);
    EXPECT_EQ(spinner.getAngle(), 10);
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(SpinnerImageTest, ShowingTheSpinnerTwiceStartsTheAnimationOnce) {
    ASSERT_NE(animation(), nullptr);
    // A loop count of -1 repeats forever, and one turn takes 1000 ms.
    EXPECT_EQ(animation()->loopCount(), -1);
    EXPECT_EQ(animation()->duration(), 1000);
    QSignalSpy stateChanges(animation(), &QAbstractAnimation::stateChanged);
    spinner.showSpinner(true);
    spinner.showSpinner(true);
    EXPECT_EQ(animation()->state(), QAbstractAnimation::Running);
    // Only the first show changes the animation's state, from stopped to running.
    EXPECT_EQ(stateChanges.count(), 1);
    spinner.showSpinner(false);
    EXPECT_EQ(animation()->state(), QAbstractAnimation::Stopped);
}

TEST_F(SpinnerImageTest, OnlyTheTwoKnownColoursChangeTheRing) {
    struct Row {
        int color;
        const char* pen;
    };
    // Colours 1 and 2 give a white pen, while 0 and any other value, such as -1, keep the dark
    // pen.
    const Row rows[] = {{1, "#ffffff"}, {2, "#ffffff"}, {0, "#222425"}, {-1, "#222425"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.color);
        spinner.setSpinnerColor(static_cast<ImageColor>(row.color));
        EXPECT_EQ(spinner.pen().color().name().toStdString(), row.pen);
    }
}

TEST_F(SpinnerImageTest, TheRingStaysCentredThroughResizes) {
    spinner.resize(124, 124);
    spinner.show();
    EXPECT_EQ(spinner.pen().width(), 4);
    // With a 4-pixel pen the arc keeps 3 pixels on each side: 3 + 118 + 3 = 124.
    EXPECT_EQ(spinner.arcRect(), QRect(3, 3, 118, 118));
    EXPECT_EQ(spinner.pen().capStyle(), Qt::RoundCap);

    for (const int side : {60, 300, 10, 124}) {
        SCOPED_TRACE(side);
        spinner.resize(side, side);
        EXPECT_EQ(QRectF(spinner.arcRect()).center(), QRectF(spinner.rect()).center());
        EXPECT_GE(spinner.pen().width(), 1);
    }
    // Back at 124 the rect is as it was, so it depends only on the current size.
    EXPECT_EQ(spinner.arcRect(), QRect(3, 3, 118, 118));
}

TEST_F(SpinnerImageTest, TheRingIsDrawnOnlyWhileSpinning) {
    spinner.resize(124, 124);
    // The point (70, 3) lies on the ring's top edge, just right of the centre column, 124 / 2 =
    // 62.
    const auto topCentre = [this] { return spinner.grab().toImage().pixelColor(70, 3); };
    EXPECT_NE(topCentre(), QColor("#222425"));
    spinner.showSpinner(true);
    // At angle 0 the ring starts at twelve o'clock and runs clockwise to nine o'clock.
    EXPECT_EQ(topCentre(), QColor("#222425"));
}

} // namespace spinner_image_test

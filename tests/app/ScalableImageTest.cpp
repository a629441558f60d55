/*
 * Checks how ScalableImage scales a 40x20 red picture to its shown size, and when it keeps that
 * result or makes a new one. A new scaled pixmap is made when the path changes, when an update is
 * forced, or when the screen's pixel ratio changes. Comparing cacheKey values tells a kept pixmap
 * from a rescaled one. ScreenPixelRatio::set lets a case choose the ratio that the next paint
 * sees. One case reruns this program as a child process with Qt's scale factor set.
 */
#include "app/ScalableImage.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <string>

#include "app/ScreenPixelRatio.h"
#include "support/ChildProcess.h"
#include "tests/app/QtTestEnvironment.h"

namespace scalable_image_test {

constexpr QSize kShownSize(124, 124);

class ScalableImageTest : public ::testing::Test {
protected:
    ScalableImageTest() {
        QImage image(40, 20, QImage::Format_ARGB32);
        image.fill(Qt::red);
        image.save(imagePath);
    }
    // Clears the ratio override, whose lambda may refer to a finished test's local variable, so
    // later tests read the screen's own ratio.
    ~ScalableImageTest() override { ScreenPixelRatio::set(nullptr); }

    // Copies of one pixmap share a cacheKey, so an unchanged key shows that the image was not
    // scaled again.
    qint64 shownKey(const ScalableImage& image) const { return image.pixmap(Qt::ReturnByValue).cacheKey(); }

    testsupport::QtTestEnvironment environment;
    const QString imagePath = QString::fromStdString((environment.tmp() / "picture.png").string());
};

TEST_F(ScalableImageTest, LoadingTheShownPathKeepsThePixmapAndAForcedUpdateRescales) {
    ScalableImage image(kShownSize);
    image.load(imagePath);
    // The 40x20 picture is stretched to exactly 124x124; its aspect ratio is not kept.
    EXPECT_EQ(image.pixmap(Qt::ReturnByValue).size(), kShownSize);
    const qint64 first = shownKey(image);

    image.load(imagePath);
    EXPECT_EQ(shownKey(image), first);

    image.enforcePixmapUpdate();
    EXPECT_NE(shownKey(image), first);
}

TEST_F(ScalableImageTest, ARatioChangeRescalesAtTheNextPaint) {
    double ratio = 1.0;
    ScreenPixelRatio::set([&ratio] { return ratio; });
    ScalableImage image(imagePath, kShownSize);
    image.resize(kShownSize);
    ASSERT_EQ(image.pixmap(Qt::ReturnByValue).size(), kShownSize);

    ratio = 1.5;
    image.grab();
    // Showing 124 pixels at ratio 1.5 takes 124 * 1.5 = 186 device pixels a side.
    EXPECT_EQ(image.pixmap(Qt::ReturnByValue).size(), QSize(186, 186));
    EXPECT_DOUBLE_EQ(image.pixmap(Qt::ReturnByValue).devicePixelRatio(), 1.5);
}

TEST_F(ScalableImageTest, AnImageWithoutPathShowsNothing) {
    ScalableImage image(kShownSize);
    image.enforcePixmapUpdate();
    EXPECT_TRUE(image.pixmap(Qt::ReturnByValue).isNull());
}

// Run by the next case in a child with its own scale factor; alone it shows the image at ratio 1.
TEST_F(ScalableImageTest, ReportsItsScaledSize) {
    ScalableImage image(imagePath, kShownSize);
    const QSize scaled = image.pixmap(Qt::ReturnByValue).size();
    std::printf("scaled to %dx%d\n", scaled.width(), scaled.height());
    // At QT_SCALE_FACTOR 2 this is 124 * 2 = 248, and the line printed above is what the parent
    // case searches for.
    EXPECT_EQ(scaled.width(), static_cast<int>(kShownSize.width() * ScreenPixelRatio::current()));
}

TEST_F(ScalableImageTest, AScreenScaledTwiceGetsTwiceThePixels) {
    // Reruns this binary, filtered to the case above, on the offscreen platform with a scale
    // factor of 2, and collects its output in child.out.
    testsupport::ChildProcess child(
        "/proc/self/exe", {"--gtest_filter=ScalableImageTest.ReportsItsScaledSize"},
        {{"QT_SCALE_FACTOR", "2"}, {"QT_QPA_PLATFORM", "offscreen"}}, environment.tmp() / "child.out");
    EXPECT_EQ(child.wait(std::chrono::minutes(2)), 0) << child.output();
    EXPECT_NE(child.output().find("scaled to 248x248"), std::string::npos) << child.output();
}

TEST_F(ScalableImageTest, TheCircleTakesTheLabelsTextColour) {
    ScalableCircleImage circle(QSize(58, 58));
    circle.resize(58, 58);
    circle.setStyleSheet("QLabel { margin: 0; background-color: transparent; color: rgb(0, 234, 204); }");
    const QImage drawn = circle.grab().toImage();
    // The centre (29, 29) of the 58x58 label lies inside the circle, while (1, 1) lies in a corner
    // outside it.
    EXPECT_EQ(drawn.pixelColor(29, 29), QColor(0, 234, 204));
    EXPECT_NE(drawn.pixelColor(1, 1), QColor(0, 234, 204));
}

} // namespace scalable_image_test

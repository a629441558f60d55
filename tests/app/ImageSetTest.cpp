/*
 * Checks that ImageSet maps each image and colour to its resource path, and that DfuPushButton
 * keeps a text id beside its shown text while reporting itself as a plain QPushButton.
 */
#include "app/ImageSet.h"

#include <gtest/gtest.h>

#include "app/DfuPushButton.h"
#include "tests/app/QtTestEnvironment.h"

namespace image_set_test {

TEST(ImageSet, NamesTheImageInItsColour) {
    struct Row {
        ImageCollection image;
        ImageColor color;
        const char* name;
    };
    const Row rows[] = {
        {ImagePanora, ImageColorDefault, ":/Images/panora_2x.png"},
        {ImageTick, ImageColorWhite, ":/Images/tick_2x_white.png"},
        {ImageAreYouSure, ImageColorDefault, ":/Images/areYouSure_2x.png"},
        {ImageWrong, ImageColorWhite, ":/Images/wrong_2x_white.png"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ImageSet(row.color).getImageName(row.image).toStdString(), row.name);
    }
    // A set built with no colour gives the unsuffixed name, as ImageColorDefault does in the rows
    // above.
    EXPECT_EQ(ImageSet().getImageName(ImageMouse).toStdString(), ":/Images/mouse_2x.png");
}

TEST(DfuPushButton, KeepsTheTextIdBesideTheVisibleText) {
    testsupport::QtTestEnvironment environment;
    DfuPushButton button;
    // EXPECT_STREQ tells null from "", so before any setText the id must be an empty string, not
    // null.
    EXPECT_STREQ(button.getTranslateObjectName(), "");
    button.setText("WEITER", "continue-button");
    EXPECT_EQ(button.text().toStdString(), "WEITER");
    EXPECT_STREQ(button.getTranslateObjectName(), "continue-button");
    // The meta-object still names QPushButton, so code that checks the class name sees a plain
    // push button.
    EXPECT_STREQ(button.metaObject()->className(), "QPushButton");
}

} // namespace image_set_test

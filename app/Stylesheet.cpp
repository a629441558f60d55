/*
 * Returns the application's Qt style sheet texts for labels and push buttons as fixed strings.
 * Only the default button takes a caller-given colour. Each method builds a fresh QString from a
 * literal, and no state is shared, so the methods can be called in any order.
 */
#include "app/Stylesheet.h"

// The texts keep their indentation on one line; whitespace has no meaning in a Qt style sheet.

QString Stylesheet::appTitleLabelStylesheet() const {
    // The title label alone has padding and a faint bottom border, which separates it from the
    // content below.
    return QStringLiteral(
        "        QLabel {"
        "            background-color: transparent;"
        "            font-family: BrownPro;"
        "            font-size: 10px;"
        "            font-style: normal;"
        "            font-weight: 400;"
        "            line-height: 12.1px;"
        "            color: rgb(0, 0, 0);"
        "            border-bottom: 1px solid rgba(0, 0, 0, 0.1);"
        "            margin: 0px;"
        "            padding: 6px;"
        "        }");
}

// All three %1 markers take the same colour. At rest it fills the button; on hover or focus it
// becomes the text colour over the dark fill, so the two colours swap. Hover and focus drop the
// 2px border and raise the padding from 8px to 10px, so the button keeps the same outer size when
// its state changes.
QString Stylesheet::buttonDefaultStyleSheet(const std::string& color) const {
    return QStringLiteral(
        "        QPushButton {"
        "            padding: 8px;"
        "            border: 2px solid rgb(47, 49, 50);"
        "            font: 14px 'BrownPro';"
        "            color: rgb(47, 49, 50);"
        "            background-color: %1;"
        "            outline: 0px;"
        "        }"
        "        QPushButton:hover {"
        "            padding: 10px;"
        "            border: none;"
        "            color: %1;"
        "            background-color: rgb(47, 49, 50);"
        "        }"
        "        QPushButton:focus {"
        "            padding: 10px;"
        "            border: none;"
        "            color: %1;"
        "            background-color: rgb(47, 49, 50);"
        "        }"
        "        QPushButton:disabled {"
        "            padding: 10px;"
        "            border: 2px solid rgb(150, 150, 150);"
        "            color: rgb(150, 150, 150);"
        "        }")
        .arg(QString::fromStdString(color));
}

// The 10px padding with no border matches the default button's 8px padding plus its 2px border. A
// hidden button therefore takes the same room as a visible one, while its transparent fill shows
// nothing behind the text.
QString Stylesheet::buttonHiddenStyleSheet() const {
    return QStringLiteral(
        "        QPushButton {"
        "            padding: 10px;"
        "            border: none;"
        "            font: bold 14px 'BrownPro';"
        "            color: rgb(47, 49, 50);"
        "            background-color: transparent;"
        "            outline: 0px;"
        "        }");
}

// The base rule shows red text and a red border on the dark fill. Hover and focus swap to a red
// fill with dark text and no border. The pseudo-state selectors are more specific than the plain
// QPushButton rule, so their placement before it does not let the base rule override them.
QString Stylesheet::buttonErrorStyleSheet() const {
    return QStringLiteral(
        "        QPushButton:hover {"
        "            padding: 10px;"
        "            border: none;"
        "            font: bold 14px 'BrownPro';"
        "            color: rgb(47, 49, 50);"
        "            background-color: rgb(255, 41, 71);"
        "        }"
        "        QPushButton:focus {"
        "            padding: 10px;"
        "            border: none;"
        "            font: bold 14px 'BrownPro';"
        "            color: rgb(47, 49, 50);"
        "            background-color: rgb(255, 41, 71);"
        "        }"
        "        QPushButton {"
        "            border: 2px solid rgb(255, 41, 71);"
        "            font: bold 14px 'BrownPro';"
        "            color: rgb(255, 41, 71);"
        "            background-color: rgb(47, 49, 50);"
        "            outline: 0px;"
        "        }");
}

// This is the largest text in the set, at 40px with a light weight, drawn on a transparent
// background so the widget behind it shows through.
QString Stylesheet::dfuProgressLabelStylesheet() const {
    return QStringLiteral(
        "        QLabel {"
        "            background-color: transparent;"
        "            margin: 0;"
        "            font-family: BrownPro;"
        "            font-size: 40px;"
        "            font-style: normal;"
        "            font-weight: 300;"
        "            line-height: 48px;"
        "            color: rgb(0, 0, 0);"
        "        }");
}

// This is the heading style: 32px bold in the same dark grey as the buttons' text and borders.
QString Stylesheet::headerStylesheet() const {
    return QStringLiteral(
        "        QLabel {"
        "            margin: 0;"
        "            font-family: BrownPro;"
        "            font-size: 32px;"
        "            font-style: normal;"
        "            font-weight: 700;"
        "            line-height: 32px;"
        "            color: rgb(47, 49, 50);"
        "        }");
}

// This is the body text under headings: 18px regular in a slightly darker grey than the headings.
QString Stylesheet::textLabelStylesheet() const {
    return QStringLiteral(
        "        QLabel {"
        "            margin: 0;"
        "            font-family: BrownPro;"
        "            font-size: 18px;"
        "            font-style: normal;"
        "            font-weight: 400;"
        "            line-height: 23px;"
        "            color: rgb(34, 36, 37);"
        "        }");
}

// This matches the title label's 10px size and weight but has no padding or border, so it sits
// flush where it is placed.
QString Stylesheet::versionLabelStylesheet() const {
    return QStringLiteral(
        "        QLabel {"
        "            background-color: transparent;"
        "            margin: 0;"
        "            font-family: BrownPro;"
        "            font-size: 10px;"
        "            font-style: normal;"
        "            font-weight: 400;"
        "            line-height: 12px;"
        "            color: rgb(0, 0, 0);"
        "        }");
}

/*
 * Builds the Qt style sheets of the Ostra looks by filling fixed sheet texts with colours from one
 * of two palettes. Each method picks the palette by m_isDarkMode, which is set once at
 * construction. It then passes the sheet and an ordered list of colours to withColours, which
 * fills the %N markers in turn. Fonts, sizes and spacing are the same in both looks; only the
 * palette's colours differ, and the error button sheet is the base class's in either look.
 */
#include "app/StylesheetOstra.h"

namespace stylesheet_ostra_detail {

// The colours that tell the Ostra light and dark looks apart; the sheets are otherwise the same.
struct Palette {
    // Label text in the title, progress, header, text and version sheets.
    const char* text;
    // Link colour in the text label sheet, and the default button's text colour at rest, which
    // becomes its background on hover and focus.
    const char* accent;
    // Link colour under the pointer in the text label sheet.
    const char* linkHover;
    // Border of the default button at rest; hover and focus drop the border.
    const char* buttonBorder;
    // Background of the default button at rest.
    const char* buttonBackground;
    // Text of the default button on hover and focus, drawn over the accent colour.
    const char* buttonActiveText;
    // Text of the hidden button, whose background is transparent.
    const char* hiddenButtonText;
};

// The values follow the field order: text, accent, linkHover, buttonBorder, buttonBackground,
// buttonActiveText, hiddenButtonText. A new field needs a value in both tables, or aggregate
// initialisation leaves it null.
constexpr Palette kLight{"#222425", "#814EFA", "#6039B2", "#DBDBDB", "#FFFFFF", "#FFFFFF", "#FFFFFF"};
constexpr Palette kDark{"#FBFBFB", "#00EAD0", "#03BAA5", "#6C6C6C", "#191919", "#222425", "#000000"};

// Returns a reference to one of two constexpr tables that live for the whole program, so a caller
// may keep the reference.
const Palette& paletteFor(bool isDarkMode) {
    return isDarkMode ? kDark : kLight;
}

// QString::arg replaces every occurrence of the lowest-numbered marker left, so the list fills %1,
// %2, ... in order and must hold one colour per distinct marker. For the default button, {border,
// accent, background, activeText} puts accent in both %2 places and activeText in both %4 places.
QString withColours(const QString& sheet, std::initializer_list<const char*> colours) {
    QString filled = sheet;
    for (const char* colour : colours) {
        // Each pass works on the result of the last, so a colour text that held a marker such as
        // %2 would itself be filled by the next pass.
        filled = filled.arg(QLatin1String(colour));
    }
    return filled;
}

} // namespace stylesheet_ostra_detail

// The bottom border's translucent black is fixed and does not follow the palette.
QString StylesheetOstra::appTitleLabelStylesheet() const {
    return stylesheet_ostra_detail::withColours(
        QStringLiteral("            QLabel {"
                       "                background-color: transparent;"
                       "                font-family: BrownPro;"
                       "                font-size: 10px;"
                       "                font-style: normal;"
                       "                font-weight: 400;"
                       "                line-height: 12.1px;"
                       "                color: %1;"
                       "                border-bottom: 1px solid rgba(0, 0, 0, 0.1);"
                       "                margin: 0px;"
                       "                padding: 6px;"
                       "            }"),
        {stylesheet_ostra_detail::paletteFor(m_isDarkMode).text});
}

// At rest the button has a buttonBorder border and accent text on buttonBackground. Hover and
// focus fill it with accent and draw buttonActiveText without a border, so a focused button looks
// hovered. Disabled uses a fixed grey in both looks and 10px padding.
QString StylesheetOstra::buttonDefaultStyleSheet(const std::string&) const {
    const stylesheet_ostra_detail::Palette& palette = stylesheet_ostra_detail::paletteFor(m_isDarkMode);
    return stylesheet_ostra_detail::withColours(
        QStringLiteral("            QPushButton {"
                       "                padding: 8px;"
                       "                border: 2px solid %1;"
                       "                font: 14px 'BrownPro';"
                       "                color: %2;"
                       "                background-color: %3;"
                       "                outline: 0px;"
                       "            }"
                       "            QPushButton:hover {"
                       "                padding: 8px;"
                       "                border: none;"
                       "                color: %4;"
                       "                background-color: %2;"
                       "            }"
                       "            QPushButton:focus {"
                       "                padding: 8px;"
                       "                border: none;"
                       "                color: %4;"
                       "                background-color: %2;"
                       "            }"
                       "            QPushButton:disabled {"
                       "                padding: 10px;"
                       "                border: 2px solid rgb(150, 150, 150);"
                       "                color: rgb(150, 150, 150);"
                       "            }"),
        {palette.buttonBorder, palette.accent, palette.buttonBackground, palette.buttonActiveText});
}

// A transparent, borderless button whose only visible part is its bold text in hiddenButtonText.
QString StylesheetOstra::buttonHiddenStyleSheet() const {
    return stylesheet_ostra_detail::withColours(
        QStringLiteral("            QPushButton {"
                       "                padding: 10px;"
                       "                border: none;"
                       "                font: bold 14px 'BrownPro';"
                       "                color: %1;"
                       "                background-color: transparent;"
                       "                outline: 0px;"
                       "            }"),
        {stylesheet_ostra_detail::paletteFor(m_isDarkMode).hiddenButtonText});
}

// Not themed: both looks get the base class's error sheet.
QString StylesheetOstra::buttonErrorStyleSheet() const {
    return Stylesheet::buttonErrorStyleSheet();
}

// A large, light-weight label for the progress figure, in the palette's text colour.
QString StylesheetOstra::dfuProgressLabelStylesheet() const {
    return stylesheet_ostra_detail::withColours(
        QStringLiteral("            QLabel {"
                       "                background-color: transparent;"
                       "                margin: 0;"
                       "                font-family: BrownPro;"
                       "                font-size: 40px;"
                       "                font-style: normal;"
                       "                font-weight: 300;"
                       "                line-height: 48px;"
                       "                color: %1;"
                       "            }"),
        {stylesheet_ostra_detail::paletteFor(m_isDarkMode).text});
}

// Sets no background-color, unlike the title, progress and version labels.
QString StylesheetOstra::headerStylesheet() const {
    return stylesheet_ostra_detail::withColours(QStringLiteral("            QLabel {"
                                                               "                margin: 0;"
                                                               "                font-family: BrownPro;"
                                                               "                font-size: 32px;"
                                                               "                font-style: normal;"
                                                               "                font-weight: 700;"
                                                               "                line-height: 32px;"
                                                               "                color: %1;"
                                                               "            }"),
                                                {stylesheet_ostra_detail::paletteFor(m_isDarkMode).text});
}

// Three markers: %1 is the link colour, %2 the link colour on hover and %3 the label text.
QString StylesheetOstra::textLabelStylesheet() const {
    const stylesheet_ostra_detail::Palette& palette = stylesheet_ostra_detail::paletteFor(m_isDarkMode);
    return stylesheet_ostra_detail::withColours(QStringLiteral("            a {"
                                                               "                color: %1"
                                                               "            }"
                                                               "            a:hover {"
                                                               "                color: %2"
                                                               "            }"
                                                               "            QLabel {"
                                                               "                margin: 0;"
                                                               "                font-family: BrownPro;"
                                                               "                font-size: 18px;"
                                                               "                font-style: normal;"
                                                               "                font-weight: 400;"
                                                               "                line-height: 23px;"
                                                               "                color: %3;"
                                                               "            }"),
                                                {palette.accent, palette.linkHover, palette.text});
}

// The same small font as the title label, but without its border and padding.
QString StylesheetOstra::versionLabelStylesheet() const {
    return stylesheet_ostra_detail::withColours(
        QStringLiteral("            QLabel {"
                       "                background-color: transparent;"
                       "                margin: 0;"
                       "                font-family: BrownPro;"
                       "                font-size: 10px;"
                       "                font-style: normal;"
                       "                font-weight: 400;"
                       "                line-height: 12px;"
                       "                color: %1;"
                       "            }"),
        {stylesheet_ostra_detail::paletteFor(m_isDarkMode).text});
}

#include "app/StylesheetOstra.h"

QString StylesheetOstra::appTitleLabelStylesheet() const {
    if (m_isDarkMode) {
        return QStringLiteral(
            "            QLabel {"
            "                background-color: transparent;"
            "                font-family: BrownPro;"
            "                font-size: 10px;"
            "                font-style: normal;"
            "                font-weight: 400;"
            "                line-height: 12.1px;"
            "                color: #FBFBFB;"
            "                border-bottom: 1px solid rgba(0, 0, 0, 0.1);"
            "                margin: 0px;"
            "                padding: 6px;"
            "            }");
    }
    return QStringLiteral(
            "            QLabel {"
            "                background-color: transparent;"
            "                font-family: BrownPro;"
            "                font-size: 10px;"
            "                font-style: normal;"
            "                font-weight: 400;"
            "                line-height: 12.1px;"
            "                color: #222425;"
            "                border-bottom: 1px solid rgba(0, 0, 0, 0.1);"
            "                margin: 0px;"
            "                padding: 6px;"
            "            }");
}

QString StylesheetOstra::buttonDefaultStyleSheet(const std::string&) const {
    if (m_isDarkMode) {
        return QStringLiteral(
            "            QPushButton {"
            "                padding: 8px;"
            "                border: 2px solid #6C6C6C;"
            "                font: 14px 'BrownPro';"
            "                color: #00EAD0;"
            "                background-color: #191919;"
            "                outline: 0px;"
            "            }"
            "            QPushButton:hover {"
            "                padding: 8px;"
            "                border: none;"
            "                color: #222425;"
            "                background-color: #00EAD0;"
            "            }"
            "            QPushButton:focus {"
            "                padding: 8px;"
            "                border: none;"
            "                color: #222425;"
            "                background-color: #00EAD0;"
            "            }"
            "            QPushButton:disabled {"
            "                padding: 10px;"
            "                border: 2px solid rgb(150, 150, 150);"
            "                color: rgb(150, 150, 150);"
            "            }");
    }
    return QStringLiteral(
            "            QPushButton {"
            "                padding: 8px;"
            "                border: 2px solid #DBDBDB;"
            "                font: 14px 'BrownPro';"
            "                color: #814EFA;"
            "                background-color: #FFFFFF;"
            "                outline: 0px;"
            "            }"
            "            QPushButton:hover {"
            "                padding: 8px;"
            "                border: none;"
            "                color: #FFFFFF;"
            "                background-color: #814EFA;"
            "            }"
            "            QPushButton:focus {"
            "                padding: 8px;"
            "                border: none;"
            "                color: #FFFFFF;"
            "                background-color: #814EFA;"
            "            }"
            "            QPushButton:disabled {"
            "                padding: 10px;"
            "                border: 2px solid rgb(150, 150, 150);"
            "                color: rgb(150, 150, 150);"
            "            }");
}

QString StylesheetOstra::buttonHiddenStyleSheet() const {
    if (m_isDarkMode) {
        return QStringLiteral(
            "            QPushButton {"
            "                padding: 10px;"
            "                border: none;"
            "                font: bold 14px 'BrownPro';"
            "                color: #000000;"
            "                background-color: transparent;"
            "                outline: 0px;"
            "            }");
    }
    return QStringLiteral(
            "            QPushButton {"
            "                padding: 10px;"
            "                border: none;"
            "                font: bold 14px 'BrownPro';"
            "                color: #FFFFFF;"
            "                background-color: transparent;"
            "                outline: 0px;"
            "            }");
}

QString StylesheetOstra::buttonErrorStyleSheet() const {
    return QStringLiteral(
        "            QPushButton:hover {"
        "                padding: 10px;"
        "                border: none;"
        "                font: bold 14px 'BrownPro';"
        "                color: rgb(47, 49, 50);"
        "                background-color: rgb(255, 41, 71);"
        "            }"
        "            QPushButton:focus {"
        "                padding: 10px;"
        "                border: none;"
        "                font: bold 14px 'BrownPro';"
        "                color: rgb(47, 49, 50);"
        "                background-color: rgb(255, 41, 71);"
        "            }"
        "            QPushButton {"
        "                border: 2px solid rgb(255, 41, 71);"
        "                font: bold 14px 'BrownPro';"
        "                color: rgb(255, 41, 71);"
        "                background-color: rgb(47, 49, 50);"
        "                outline: 0px;"
        "            }");
}

QString StylesheetOstra::dfuProgressLabelStylesheet() const {
    if (m_isDarkMode) {
        return QStringLiteral(
            "            QLabel {"
            "                background-color: transparent;"
            "                margin: 0;"
            "                font-family: BrownPro;"
            "                font-size: 40px;"
            "                font-style: normal;"
            "                font-weight: 300;"
            "                line-height: 48px;"
            "                color: #FBFBFB;"
            "            }");
    }
    return QStringLiteral(
            "            QLabel {"
            "                background-color: transparent;"
            "                margin: 0;"
            "                font-family: BrownPro;"
            "                font-size: 40px;"
            "                font-style: normal;"
            "                font-weight: 300;"
            "                line-height: 48px;"
            "                color: #222425;"
            "            }");
}

QString StylesheetOstra::headerStylesheet() const {
    if (m_isDarkMode) {
        return QStringLiteral(
            "            QLabel {"
            "                margin: 0;"
            "                font-family: BrownPro;"
            "                font-size: 32px;"
            "                font-style: normal;"
            "                font-weight: 700;"
            "                line-height: 32px;"
            "                color: #FBFBFB;"
            "            }");
    }
    return QStringLiteral(
            "            QLabel {"
            "                margin: 0;"
            "                font-family: BrownPro;"
            "                font-size: 32px;"
            "                font-style: normal;"
            "                font-weight: 700;"
            "                line-height: 32px;"
            "                color: #222425;"
            "            }");
}

QString StylesheetOstra::textLabelStylesheet() const {
    if (m_isDarkMode) {
        return QStringLiteral(
            "            a {"
            "                color: #00EAD0"
            "            }"
            "            a:hover {"
            "                color: #03BAA5"
            "            }"
            "            QLabel {"
            "                margin: 0;"
            "                font-family: BrownPro;"
            "                font-size: 18px;"
            "                font-style: normal;"
            "                font-weight: 400;"
            "                line-height: 23px;"
            "                color: #FBFBFB;"
            "            }");
    }
    return QStringLiteral(
            "            a {"
            "                color: #814EFA"
            "            }"
            "            a:hover {"
            "                color: #6039B2"
            "            }"
            "            QLabel {"
            "                margin: 0;"
            "                font-family: BrownPro;"
            "                font-size: 18px;"
            "                font-style: normal;"
            "                font-weight: 400;"
            "                line-height: 23px;"
            "                color: #222425;"
            "            }");
}

QString StylesheetOstra::versionLabelStylesheet() const {
    if (m_isDarkMode) {
        return QStringLiteral(
            "            QLabel {"
            "                background-color: transparent;"
            "                margin: 0;"
            "                font-family: BrownPro;"
            "                font-size: 10px;"
            "                font-style: normal;"
            "                font-weight: 400;"
            "                line-height: 12px;"
            "                color: #FBFBFB;"
            "            }");
    }
    return QStringLiteral(
            "            QLabel {"
            "                background-color: transparent;"
            "                margin: 0;"
            "                font-family: BrownPro;"
            "                font-size: 10px;"
            "                font-style: normal;"
            "                font-weight: 400;"
            "                line-height: 12px;"
            "                color: #222425;"
            "            }");
}

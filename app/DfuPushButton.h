#pragma once

#include <QPushButton>
#include <string>

// A wizard button that remembers the text id of its label, so that a click can be reported under
// the label's English text. It declares no meta-object of its own, so it reports the class name
// "QPushButton", which the window's Return key looks for.
class DfuPushButton : public QPushButton {
public:
    explicit DfuPushButton(QWidget* parent = nullptr) : QPushButton(parent) {}

    // The visible text and the id it was translated from.
    void setText(const QString& text, const char* translateObjectName) {
        setTranslateObjectName(translateObjectName);
        QPushButton::setText(text);
    }
    void setTranslateObjectName(const char* name) { m_translateObjectName = name != nullptr ? name : ""; }
    const char* getTranslateObjectName() const { return m_translateObjectName.c_str(); }

private:
    std::string m_translateObjectName;
};

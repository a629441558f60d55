#pragma once

#include "app/Stylesheet.h"

// The Ostra host's style sets, light or dark, fixed at construction.
class StylesheetOstra : public Stylesheet {
public:
    explicit StylesheetOstra(bool isDarkMode) : m_isDarkMode(isDarkMode) {}

    QString appTitleLabelStylesheet() const override;
    // The Ostra buttons carry their own colours: the host's background colour is not used.
    QString buttonDefaultStyleSheet(const std::string& color) const override;
    QString buttonHiddenStyleSheet() const override;
    QString buttonErrorStyleSheet() const override;
    QString dfuProgressLabelStylesheet() const override;
    QString headerStylesheet() const override;
    QString textLabelStylesheet() const override;
    QString versionLabelStylesheet() const override;

private:
    const bool m_isDarkMode;
};

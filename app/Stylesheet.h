#pragma once

#include <QString>
#include <string>

// The default style set: the Qt style sheets that give the window's labels and buttons their fonts
// and colours. The Ostra host's sets derive from it.
class Stylesheet {
public:
    virtual ~Stylesheet() = default;

    virtual QString appTitleLabelStylesheet() const;
    // Every %1 of the text takes `color`: the button is drawn in the host's background colour and
    // inverts on hover and focus.
    virtual QString buttonDefaultStyleSheet(const std::string& color) const;
    virtual QString buttonHiddenStyleSheet() const;
    virtual QString buttonErrorStyleSheet() const;
    virtual QString dfuProgressLabelStylesheet() const;
    virtual QString headerStylesheet() const;
    virtual QString textLabelStylesheet() const;
    virtual QString versionLabelStylesheet() const;
};

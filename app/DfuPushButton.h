#pragma once

#include <QPushButton>

// A wizard button. It declares no meta-object of its own, so it reports the class name
// "QPushButton", which the window's Return key looks for.
class DfuPushButton : public QPushButton {
public:
    explicit DfuPushButton(QWidget* parent = nullptr) : QPushButton(parent) {}
};

#pragma once

#include <QSize>
#include <QWidget>

// The progress and wait ring with an image inside.
class SpinnerImage : public QWidget {
public:
    explicit SpinnerImage(const QSize& size, QWidget* parent = nullptr) : QWidget(parent) {
        setFixedSize(size);
    }

    void setSpinnerColor(int colour) { m_colour = colour; }
    int spinnerColor() const { return m_colour; }

private:
    int m_colour = 0;
};

#pragma once

#include <QSize>
#include <QWidget>

// An image scaled to the widget's size.
class ScalableImage : public QWidget {
public:
    explicit ScalableImage(const QSize& size, QWidget* parent = nullptr) : QWidget(parent) {
        setFixedSize(size);
    }
};

// The same, clipped to a circle.
class ScalableCircleImage : public ScalableImage {
public:
    using ScalableImage::ScalableImage;
};

#pragma once

#include <QPen>
#include <QRect>
#include <QSize>

#include "app/ImageSet.h"
#include "app/ScalableImage.h"

class QPropertyAnimation;

// The progress and wait ring around an image: a three-quarter arc whose gap turns clockwise once a
// second while the spinner runs.
class SpinnerImage : public ScalableImage {
    Q_OBJECT
    Q_PROPERTY(int angle READ getAngle WRITE setAngle NOTIFY angleChanged)

public:
    explicit SpinnerImage(QSize size);

    int getAngle() const { return m_angle; }
    void setAngle(unsigned int angle);
    void showSpinner(bool on);
    void showContent(bool show);
    void setSpinnerColor(ImageColor color);
    // The pen and the ring's square for a widget of this size.
    void updateSize(const QSize& size);

    // What the ring is drawn with.
    const QPen& pen() const { return m_pen; }
    const QRect& arcRect() const { return m_arcRect; }
    bool isSpinning() const { return m_spinning; }

signals:
    void angleChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int m_angle = 0;
    QRect m_arcRect;
    QPen m_pen;
    QPropertyAnimation* m_animation; // a child of this object
    bool m_spinning = false;
};

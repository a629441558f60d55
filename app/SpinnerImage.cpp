/*
 * Draws a turning three-quarter ring over a scaled image. A property animation drives the angle
 * property from 0 to 359 each second; setAngle stores it and repaints, and paintEvent draws the
 * arc at that angle. On every resize, updateSize sets the pen width and the square the arc sits
 * in.
 */
#include "app/SpinnerImage.h"

#include <QPainter>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <algorithm>

namespace spinner_image_detail {

constexpr int kLastAngle = 359;
constexpr int kTurnMs = 1000;
constexpr int kLoopForever = -1;
constexpr int kPenDivisor = 30;
constexpr int kFullCircle = 360;
constexpr int kQuarterTurn = 270; // from three o'clock to twelve o'clock, clockwise
constexpr int kArcDegrees = 270;
constexpr int kQtAngleUnits = 16; // Qt draws arcs in sixteenths of a degree, counter-clockwise
const char* const kDarkRing = "#222425";
const char* const kWhiteRing = "#FFFFFF";

} // namespace spinner_image_detail

SpinnerImage::SpinnerImage(QSize size)
    : ScalableImage(size),
      m_pen(QColor(spinner_image_detail::kDarkRing), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin),
      m_animation(new QPropertyAnimation(this, "angle", this)) {
    m_animation->setStartValue(0);
    m_animation->setEndValue(spinner_image_detail::kLastAngle);
    m_animation->setDuration(spinner_image_detail::kTurnMs);
    m_animation->setLoopCount(spinner_image_detail::kLoopForever);
}

// Values above 359 become 359. An unchanged angle emits nothing and skips the repaint.
void SpinnerImage::setAngle(unsigned int angle) {
    const int limited =
        static_cast<int>(std::min(angle, static_cast<unsigned int>(spinner_image_detail::kLastAngle)));
    if (limited == m_angle) {
        return;
    }
    m_angle = limited;
    emit angleChanged();
    update();
}

// The repaint makes the ring appear or vanish at once, without waiting for the next animation
// step.
void SpinnerImage::showSpinner(bool on) {
    if (on == m_spinning) {
        return;
    }
    m_spinning = on;
    if (on) {
        m_animation->start();
    } else {
        m_animation->stop();
    }
    update();
}

void SpinnerImage::showContent(bool show) {
    if (show) {
        enforcePixmapUpdate();
    } else {
        // An empty pixmap hides the image. The ring is drawn separately in paintEvent and can
        // still show.
        QLabel::setPixmap(QPixmap());
    }
}

// Any other colour leaves the pen as it is. A new colour shows only at the next repaint.
void SpinnerImage::setSpinnerColor(ImageColor color) {
    if (color == ImageColorWhite) {
        m_pen.setColor(QColor(spinner_image_detail::kWhiteRing));
    } else if (color == ImageColorDefault) {
        m_pen.setColor(QColor(spinner_image_detail::kDarkRing));
    }
}

void SpinnerImage::updateSize(const QSize& size) {
    const int side = std::min(size.width(), size.height());
    // For example, a 90x120 widget gives side 90, width 3 and inset 2, so the arc sits in an 86x86
    // square at (2,2). This keeps the round-capped stroke inside the widget.
    const int width = std::max(1, side / spinner_image_detail::kPenDivisor);
    const int inset = width / 2 + 1;
    m_pen.setWidth(width);
    m_arcRect = QRect(0, 0, side, side).adjusted(inset, inset, -inset, -inset);
}

void SpinnerImage::resizeEvent(QResizeEvent* event) {
    // The base class handles the resize first, then the ring follows the new size.
    ScalableImage::resizeEvent(event);
    updateSize(event->size());
}

void SpinnerImage::paintEvent(QPaintEvent* event) {
    ScalableImage::paintEvent(event);
    if (!m_spinning) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(m_pen);
    // Negative Qt angles run clockwise from three o'clock. At angle 0 the start is 270, so the arc
    // runs from twelve o'clock clockwise to nine o'clock. At angle 90 the start is 0, so the arc
    // runs from three o'clock to twelve o'clock. The gap therefore moves clockwise as the angle
    // grows.
    const int start = (m_angle + spinner_image_detail::kQuarterTurn) % spinner_image_detail::kFullCircle;
    painter.drawArc(m_arcRect, -spinner_image_detail::kQtAngleUnits * start,
                    -spinner_image_detail::kQtAngleUnits * spinner_image_detail::kArcDegrees);
}

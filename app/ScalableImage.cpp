/*
 * Keeps the unscaled source pixmap and a copy scaled to the display size times the screen's pixel
 * ratio, tagged with that ratio so the label lays it out at the display size. setPixmap rescales
 * only when the target size changes or m_update asks for it; each paint calls it, so a new pixel
 * ratio is picked up, and the circle variant paints its disc before delegating.
 */
#include "app/ScalableImage.h"

#include <QPainter>
#include <cmath>

#include "app/ScreenPixelRatio.h"

namespace scalable_image_detail {

int scaledSide(int side, double ratio) {
    // Rounded, not truncated: 33 at ratio 1.5 gives 50 from 49.5, and 124 gives 186.
    return static_cast<int>(std::lround(side * ratio));
}

} // namespace scalable_image_detail

ScalableImage::ScalableImage(QSize size) : m_size(size) {}

ScalableImage::ScalableImage(const QString& path, QSize size) : m_size(size), m_path(path), m_source(path) {
    setPixmap();
}

void ScalableImage::load(const QString& path) {
    // The same path is skipped unless a movie is shown, in which case the pixmap is set again in
    // its place.
    if (path == m_path && movie() == nullptr) {
        return;
    }
    if (path != m_path) {
        m_source = QPixmap(path);
        m_path = path;
    }
    m_update = true;
    setPixmap();
}

void ScalableImage::enforcePixmapUpdate() {
    m_update = true;
    setPixmap();
}

void ScalableImage::setSize(QSize size) {
    // Only stored: the next setPixmap, at the latest at the next paint, applies it.
    m_size = size;
}

void ScalableImage::setPixmap() {
    if (m_path.isEmpty()) {
        return;
    }
    const double ratio = ScreenPixelRatio::current();
    const QSize target(scalable_image_detail::scaledSide(m_size.width(), ratio),
                       scalable_image_detail::scaledSide(m_size.height(), ratio));
    if (target == m_scaled.size() && !m_update) {
        return;
    }
    m_source.setDevicePixelRatio(ratio);
    m_scaled = m_source.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The scaled copy carries the ratio, so the label sizes it as m_size and not by its device
    // pixels.
    m_scaled.setDevicePixelRatio(ratio);
    m_update = false;
    QLabel::setPixmap(m_scaled);
}

void ScalableImage::paintEvent(QPaintEvent* event) {
    // Follows a change of the screen's pixel ratio.
    setPixmap();
    QLabel::paintEvent(event);
}

void ScalableCircleImage::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().brush(QPalette::Current, QPalette::WindowText));
        painter.drawEllipse(frameRect());
    }
    ScalableImage::paintEvent(event);
}

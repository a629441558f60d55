#pragma once

#include <QLabel>
#include <QPixmap>
#include <QSize>
#include <QString>

// An image shown at a fixed display size, rescaled to the screen's device pixels so that it stays
// sharp on high-resolution screens.
class ScalableImage : public QLabel {
public:
    ScalableImage() = default;
    explicit ScalableImage(QSize size);
    ScalableImage(const QString& path, QSize size);

    void load(const QString& path);
    // Rescales the image now, even when its size has not changed.
    void enforcePixmapUpdate();
    // The display size the next rescale uses.
    void setSize(QSize size);
    virtual void setPixmap();
    // The resource path of the image; empty before the first load.
    const QString& path() const { return m_path; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_update = false;
    QSize m_size{-1, -1};
    QString m_path;
    QPixmap m_source;
    QPixmap m_scaled;
};

// The same image over a filled circle in the label's text colour.
class ScalableCircleImage : public ScalableImage {
public:
    using ScalableImage::ScalableImage;

protected:
    void paintEvent(QPaintEvent* event) override;
};

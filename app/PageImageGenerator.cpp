// Draws the page images, each in the default (dark) and the white colour, at twice the 124-pixel
// display size, and the program's icon, and writes the resource file that embeds them under "/Images".
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <array>
#include <cstdio>
#include <functional>

#include "app/ApplicationIdentity.h"
#include "app/ImageSet.h"

namespace {

// Every page drawing is laid out in this square around its centre at 124; writeIcon derives its
// scale from the same side.
constexpr int kSide = 248;
// The names ImageSet gives carry this prefix; main cuts its length off to get the file name
// written into the folder and listed in the qrc under its "/Images" prefix.
const QString kResourcePrefix = QStringLiteral(":/Images/");
const QColor kDark(0x22, 0x24, 0x25);
const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kIconBackground(0x1F, 0x6F, 0xB5);

using Drawing = std::function<void(QPainter&)>;

// The keys form a 3 by 7 grid on a 25-pixel pitch: the last column runs from 40 + 6 * 25 = 190 to
// 204, inside the body's right edge at 224.
void keyboard(QPainter& p) {
    p.drawRoundedRect(24, 72, 200, 104, 12, 12);
    for (int row = 0; row < 3; ++row) {
        for (int key = 0; key < 7; ++key) {
            p.drawRect(40 + key * 25, 88 + row * 22, 14, 10);
        }
    }
    p.drawLine(80, 158, 168, 158);
}

void mouse(QPainter& p) {
    p.drawRoundedRect(80, 40, 88, 168, 44, 44);
    p.drawLine(124, 40, 124, 100);
    p.drawLine(80, 100, 168, 100);
}

// A stroke 36 long and a dot 16 below its end, both relative to at, so each caller chooses where
// the mark sits.
void exclamation(QPainter& p, QPointF at) {
    p.drawLine(at, at + QPointF(0, 36));
    p.drawPoint(at + QPointF(0, 52));
}

void waves(QPainter& p) {
    // Three arcs of radius 20, 36 and 52 around (200, 40), each 70 degrees from 100; Qt takes
    // angles in sixteenths of a degree, hence the factors of 16.
    for (int r = 20; r <= 52; r += 16) {
        p.drawArc(QRectF(200 - r, 40 - r, 2 * r, 2 * r), 100 * 16, 70 * 16);
    }
}

void receiver(QPainter& p) {
    p.drawRoundedRect(92, 60, 64, 128, 10, 10);
    p.drawRect(104, 24, 40, 36);
    p.drawLine(112, 36, 112, 48);
    p.drawLine(136, 36, 136, 48);
}

void tick(QPainter& p) {
    p.drawPolyline(QPolygonF({QPointF(56, 128), QPointF(104, 176), QPointF(192, 80)}));
}

void wrong(QPainter& p) {
    p.drawLine(68, 68, 180, 180);
    p.drawLine(180, 68, 68, 180);
}

void timeout(QPainter& p) {
    p.drawEllipse(44, 44, 160, 160);
    p.drawLine(124, 124, 124, 68);
    p.drawLine(124, 124, 164, 148);
}

void one(QPainter& p) {
    p.drawPolyline(QPolygonF({QPointF(96, 80), QPointF(132, 52), QPointF(132, 196)}));
    p.drawLine(100, 196, 164, 196);
}

void settings(QPainter& p) {
    p.drawEllipse(84, 84, 80, 80);
    p.save();
    p.translate(124, 124);
    // Each rotation adds to the translated origin, giving spokes 45 degrees apart; restore drops
    // translation and rotation alike, so later drawing starts untransformed.
    for (int spoke = 0; spoke < 8; ++spoke) {
        p.drawLine(0, 44, 0, 72);
        p.rotate(45);
    }
    p.restore();
}

void searching(QPainter& p) {
    p.drawEllipse(48, 48, 104, 104);
    p.drawLine(140, 140, 200, 200);
}

void batteryLow(QPainter& p) {
    p.drawRoundedRect(36, 84, 160, 80, 8, 8);
    p.drawRect(196, 108, 16, 32);
    // Filled with the pen's colour, so the charge bar follows whichever colour writeImage set.
    p.fillRect(52, 100, 24, 48, p.pen().color());
}

void connect(QPainter& p) {
    p.drawRect(32, 100, 64, 48);
    p.drawRect(152, 100, 64, 48);
    p.drawLine(96, 112, 120, 112);
    p.drawLine(96, 136, 120, 136);
    p.drawLine(128, 124, 152, 124);
}

void turnOffAndOn(QPainter& p) {
    // A negative span runs clockwise: 240 degrees from 120 leave a gap at the top, where the
    // vertical line passes.
    p.drawArc(QRectF(56, 56, 136, 136), 120 * 16, -240 * 16);
    p.drawLine(124, 40, 124, 120);
}

void areYouSure(QPainter& p) {
    p.drawArc(QRectF(84, 40, 80, 80), 180 * 16, -240 * 16);
    p.drawLine(QPointF(124, 120), QPointF(124, 160));
    p.drawPoint(124, 196);
}

void skipped(QPainter& p) {
    p.drawLine(40, 124, 196, 124);
    p.drawPolyline(QPolygonF({QPointF(152, 80), QPointF(196, 124), QPointF(152, 168)}));
    p.drawLine(212, 72, 212, 176);
}

void panora(QPainter& p) {
    p.drawEllipse(28, 28, 192, 192);
    p.drawPolygon(QPolygonF({QPointF(124, 64), QPointF(184, 172), QPointF(64, 172)}));
}

// main indexes this by ImageCollection value, so entries must follow that enum from 0 to
// ImageWrong; an entry left out stays an empty std::function, which throws std::bad_function_call
// when called.
const std::array<Drawing, ImageWrong + 1> kDrawings{
    areYouSure,
    batteryLow,
    connect,
    [](QPainter& p) {
        keyboard(p);
        waves(p);
    },
    [](QPainter& p) {
        keyboard(p);
        exclamation(p, QPointF(124, 8));
    },
    keyboard,
    [](QPainter& p) {
        mouse(p);
        waves(p);
    },
    [](QPainter& p) {
        mouse(p);
        exclamation(p, QPointF(212, 40));
    },
    mouse,
    one,
    panora,
    receiver,
    searching,
    settings,
    skipped,
    tick,
    timeout,
    turnOffAndOn,
    wrong,
};

// Draws one page image on a transparent square with a 10-pixel round-capped pen and saves it as
// PNG; false when the file cannot be written.
bool writeImage(const QString& path, const Drawing& draw, const QColor& colour) {
    QImage image(kSide, kSide, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colour, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        draw(painter);
    }
    return image.save(path, "PNG");
}

// The program's icon: the welcome page's picture in white on a round tile of the maker's blue.
bool writeIcon(const QString& path) {
    QImage image(kApplicationIconSize, kApplicationIconSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kIconBackground);
        painter.drawRoundedRect(QRectF(8, 8, kApplicationIconSize - 16, kApplicationIconSize - 16), 48, 48);
        // The page square shrinks to 70% of the icon and moves in by 15% on each side, which
        // centres it; for a side of 512 the scale is 0.7 * 512 / 248, about 1.45, and the offset
        // 76.8. The leading 0.7 keeps the division in floating point.
        const qreal scale = 0.7 * kApplicationIconSize / kSide;
        painter.translate(kApplicationIconSize * 0.15, kApplicationIconSize * 0.15);
        painter.scale(scale, scale);
        painter.setBrush(Qt::NoBrush);
        // The pen width is scaled along with the drawing, so the line ends up 14 times the scale
        // on the icon.
        painter.setPen(QPen(kWhite, 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        panora(painter);
    }
    return image.save(path, "PNG");
}

} // namespace

int main(int argc, char** argv) {
    // Exit status 2 for wrong usage, 1 for any folder or file that cannot be made or written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // mkpath(".") creates the folder with any missing parents and succeeds when it already exists.
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    QString qrc = QStringLiteral("<RCC>\n  <qresource prefix=\"/Images\">\n");
    for (int index = 0; index <= ImageWrong; ++index) {
        const auto image = static_cast<ImageCollection>(index);
        // Each image is written once per colour; the ImageSet of that colour gives the resource
        // name the program looks up later.
        for (const auto& [color, paint] :
             {std::pair{ImageColorDefault, kDark}, std::pair{ImageColorWhite, kWhite}}) {
            const QString name = ImageSet(color).getImageName(image).mid(kResourcePrefix.size());
            // Stops at the first failed write, leaving the images written so far and no qrc file.
            if (!writeImage(folder.filePath(name), kDrawings[index], paint)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
                return 1;
            }
            qrc += QStringLiteral("    <file>%1</file>\n").arg(name);
        }
    }
    const QString icon = QString::fromLatin1(kApplicationIconFile);
    if (!writeIcon(folder.filePath(icon))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(icon));
        return 1;
    }
    qrc += QStringLiteral("    <file>%1</file>\n").arg(icon);
    qrc += QStringLiteral("  </qresource>\n</RCC>\n");
    // The resource list is written last, only after every image and the icon exist.
    QFile file(folder.filePath(QStringLiteral("images.qrc")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return 1;
    }
    // The temporary stream flushes into the file when it is destroyed at the end of this
    // statement; QFile's destructor closes the file.
    QTextStream(&file) << qrc;
    return 0;
}

// Renders the vector icon into the square PNG sizes a system asks for:
//   render_icon <icon.svg> <output folder> <size>...
// writes <output folder>/<size>.png for each size.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    // Setting the offscreen platform before QGuiApplication is built lets the tool render with no
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    // The program name, the SVG and the folder come first, so at least one size must follow.
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: render_icon <icon.svg> <output folder> <size>...\n");
        return 2;
    }
    QSvgRenderer renderer(arguments[1]);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "render_icon: %s is not a readable SVG\n", qPrintable(arguments[1]));
        return 1;
    }
    const QDir out(arguments[2]);
    // mkpath(".") creates the folder and any missing parents, and succeeds if it already exists.
    if (!out.mkpath(u"."_s)) {
        std::fprintf(stderr, "render_icon: cannot create %s\n", qPrintable(arguments[2]));
        return 1;
    }
    // Sizes are written in the given order. For example, "icon.svg out 16 32" writes out/16.png,
    // then out/32.png. A bad size stops with 2, leaving earlier files in place.
    for (qsizetype i = 3; i < arguments.size(); ++i) {
        bool number = false;
        const int size = arguments[i].toInt(&number);
        if (!number || size < 1 || size > 4096) {
            std::fprintf(stderr, "render_icon: %s is not a size from 1 to 4096\n", qPrintable(arguments[i]));
            return 2;
        }
        // A premultiplied image filled transparent keeps areas the SVG leaves unpainted
        // see-through in the PNG.
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without bounds, render() fits the SVG to the whole size-by-size image.
        renderer.render(&painter);
        // Painting ends before save reads the image.
        painter.end();
        const QString path = out.filePath(QString::number(size) + u".png"_s);
        if (!image.save(path)) {
            std::fprintf(stderr, "render_icon: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}

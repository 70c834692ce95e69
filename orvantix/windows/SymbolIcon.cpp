/*
 * Recolours the program's SVG symbols to a palette colour each time they are drawn. symbolIcon
 * wraps the resource's own QIcon in SymbolIconEngine, whose pixmap and paint both go through
 * scaledPixmap: it renders the source at device pixels, then paints the colour colorFor picks into
 * the symbol's shape. The palette is read on every call rather than stored, so a palette change
 * shows on the next repaint.
 */
#include "SymbolIcon.h"

#include "resources/Resources.h"

#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace orvantix {

namespace {

class SymbolIconEngine : public QIconEngine {
public:
    SymbolIconEngine(QIcon source, QPalette::ColorRole role)
        : m_source(std::move(source))
        , m_role(role)
    {
    }

    QIconEngine* clone() const override { return new SymbolIconEngine(m_source, m_role); }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        // Rendered in device pixels: 18×18 at scale 2 gives a 36×36 image, and the pixmap's ratio
        // of 2 set below makes it draw at 18×18 logical pixels again.
        const QSize pixels = size * scale;
        QImage image = m_source.pixmap(pixels, 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return {};
        // The symbol's shape in the colour of the mode.
        QPainter painter(&image);
        // SourceIn keeps each pixel's alpha from the symbol and takes its colour from the fill, so
        // transparent parts stay transparent.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), colorFor(mode));
        painter.end();
        QPixmap pixmap = QPixmap::fromImage(std::move(image));
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // A painter with no device draws at scale 1.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, scale));
    }

    bool isNull() override { return m_source.isNull(); }

private:
    QColor colorFor(QIcon::Mode mode) const
    {
        const QPalette palette = QGuiApplication::palette();
        switch (mode) {
        case QIcon::Disabled: return palette.color(QPalette::Disabled, m_role);
        case QIcon::Selected: return palette.color(QPalette::Active, QPalette::HighlightedText);
        default: return palette.color(QPalette::Active, m_role);
        }
    }

    QIcon m_source;
    QPalette::ColorRole m_role;
};

} // namespace

QIcon symbolIcon(const QString& name, QPalette::ColorRole role)
{
    initResources();
    const QString path = QStringLiteral(":/orvantix/images/%1.svg").arg(name);
    // A missing image gives a null icon rather than an engine around an empty source.
    if (!QFile::exists(path))
        return {};
    return QIcon(new SymbolIconEngine(QIcon(path), role));
}

QIcon themeOrSymbolIcon(const QString& themeName, const QString& name, QPalette::ColorRole role)
{
    if (QIcon::hasThemeIcon(themeName))
        return QIcon::fromTheme(themeName);
    return symbolIcon(name, role);
}

} // namespace orvantix

/*
 * Helpers shared by the settings pages: labels for the label column, combo boxes bound to a stored
 * text setting, scaled fonts, and images from the program's resources, plain or tinted.
 */
#include "SettingsWidgets.h"

#include "core/SettingsStore.h"
#include "resources/Resources.h"

#include <QComboBox>
#include <QLabel>
#include <QPainter>

namespace orvantix {

QLabel* makeRowLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setMinimumWidth(settingsLabelWidth);
    return label;
}

QComboBox* makeBoundPicker(const QString& key, const QList<PickerItem>& items, int fallback, QWidget* parent)
{
    auto* picker = new QComboBox(parent);
    for (const PickerItem& item : items)
        picker->addItem(item.title, item.rawValue);
    const std::optional<QString> stored = sharedDefaults().string(key);
    // findData matches against the items' raw values. An unset key, or a stored value that no item
    // has, gives -1 and so the fallback; for example, stored "c" with items "a" and "b".
    const int storedIndex = stored ? picker->findData(*stored) : -1;
    picker->setCurrentIndex(storedIndex >= 0 ? storedIndex : fallback);
    // `activated` comes only from the user, never from setCurrentIndex.
    QObject::connect(picker, &QComboBox::activated, picker, [picker, key](int index) {
        if (index >= 0)
            sharedDefaults().setValue(key, picker->itemData(index).toString());
    });
    return picker;
}

QFont scaledFont(const QFont& base, qreal factor, bool bold)
{
    QFont font = base;
    // A font set in pixels reports a point size of -1, so its pixel size is scaled instead: 12 px
    // × 1.1 gives 13 px after rounding.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(qRound(font.pixelSize() * factor));
    font.setBold(bold);
    return font;
}

QIcon resourceIcon(const QString& name)
{
    // initResources runs before the resource path is used.
    initResources();
    return QIcon(QStringLiteral(":/orvantix/images/%1.svg").arg(name));
}

QPixmap tintedPixmap(const QString& resourcePath, const QSize& size, const QColor& color, qreal devicePixelRatio)
{
    initResources();
    QPixmap pixmap = QIcon(resourcePath).pixmap(size, devicePixelRatio);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn keeps each pixel's alpha and replaces its colour. The rectangle is in logical
    // pixels, so a 60×60 request at ratio 2 gives a 120×120 pixmap whose whole area is filled.
    painter.fillRect(QRect(QPoint(0, 0), pixmap.size() / pixmap.devicePixelRatio()), color);
    return pixmap;
}

} // namespace orvantix

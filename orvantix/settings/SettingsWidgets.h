#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>

class QComboBox;
class QLabel;
class QWidget;

namespace orvantix {

// The width of the label column that starts each row of a settings page; a
// longer label widens the column rather than being cut.
inline constexpr int settingsLabelWidth = 100;

// A row label of a settings page: right-aligned in the label column.
QLabel* makeRowLabel(const QString& text, QWidget* parent);

// One item of a picker: the raw value stored, and the text shown.
struct PickerItem {
    QString rawValue;
    QString title;
};

// A pop-up picker bound to the text setting `key`. It shows the stored raw
// value, or item `fallback` while the key is unset or holds something else,
// and stores the raw value of an item only when the user picks one.
QComboBox* makeBoundPicker(const QString& key, const QList<PickerItem>& items, int fallback, QWidget* parent);

// `base` scaled by `factor`, bold when asked.
QFont scaledFont(const QFont& base, qreal factor, bool bold = false);

// One of the program's images by name (":/orvantix/images/<name>.svg").
QIcon resourceIcon(const QString& name);
// An image drawn in one colour, keeping its shape (its alpha channel).
QPixmap tintedPixmap(const QString& resourcePath, const QSize& size, const QColor& color, qreal devicePixelRatio);

} // namespace orvantix

#pragma once

// Whether a window shows each of its labels whole: a label is cut when it has
// less room than its text needs (the height for its width where it wraps,
// else its size hint), or when a part of it lies outside the widgets that
// hold it or outside the window.

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QStringList>
#include <QWidget>

namespace orvantix::test {

// Lays out what is pending in `window` (a page just shown, a note set).
inline void settleLayout(QWidget& window)
{
    for (int round = 0; round < 3; ++round) {
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (window.layout())
            window.layout()->activate();
        QApplication::processEvents();
    }
}

// The labels of `window` not shown whole, each described with its text, its
// geometry and the room it needs; empty when every label is whole.
inline QStringList cutLabels(QWidget& window)
{
    settleLayout(window);
    QStringList cut;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&window) || label->text().isEmpty())
            continue;
        const QRect placed(label->mapTo(&window, QPoint(0, 0)), label->size());
        QRect visible = placed & window.rect();
        for (QWidget* holder = label->parentWidget(); holder && holder != &window; holder = holder->parentWidget())
            visible &= QRect(holder->mapTo(&window, QPoint(0, 0)), holder->size());
        const QSize needed = label->wordWrap()
            ? QSize(label->minimumSizeHint().width(), label->heightForWidth(label->width()))
            : label->sizeHint();
        if (visible != placed || label->width() < needed.width() || label->height() < needed.height()) {
            cut << QStringLiteral("\"%1\" at %2,%3 %4 x %5 (visible %6 x %7) needs %8 x %9")
                       .arg(label->text().left(60))
                       .arg(placed.x())
                       .arg(placed.y())
                       .arg(placed.width())
                       .arg(placed.height())
                       .arg(visible.width())
                       .arg(visible.height())
                       .arg(needed.width())
                       .arg(needed.height());
        }
    }
    return cut;
}

} // namespace orvantix::test

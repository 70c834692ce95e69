#include "WaitingNotice.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvantix::screencapture {

QString WaitingNotice::title()
{
    return tr("Orvantix is waiting for the desktop");
}

WaitingNotice::WaitingNotice()
{
    setWindowTitle(title());
    auto* headline = new QLabel(tr("Waiting for the desktop to take the screenshot…"));
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    auto* detail = new QLabel(tr("If your desktop asks whether Orvantix may take screenshots, answer it there."));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Cancel)->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &WaitingNotice::cancelled);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->addWidget(headline);
    layout->addWidget(detail);
    layout->addSpacing(8);
    layout->addWidget(buttons);
    // A window of one size: tiling compositors (sway) float it, in the
    // middle of the screen, rather than stretch it over a whole tile.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void WaitingNotice::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        emit cancelled();
        return;
    }
    QWidget::keyPressEvent(event);
}

void WaitingNotice::closeEvent(QCloseEvent* event)
{
    // Closed by the user (the window's close button): the same as Cancel.
    // Hidden by the tool itself, it is not closed.
    event->ignore();
    emit cancelled();
}

} // namespace orvantix::screencapture

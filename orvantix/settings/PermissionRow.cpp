/*
 * Builds a rounded gray row with a title, a wrapped gray description and a hidden note on the
 * left. On the right sit an Allow button and an Allowed mark, and setState shows exactly one of
 * the two. The caller's action runs when Allow is clicked; the row never changes state on a click,
 * so the caller must call setState once it knows the outcome.
 */
#include "PermissionRow.h"

#include "SettingsWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvantix {

namespace {

// Builds a small icon-and-text mark. The pixmap is rendered at 18×18 logical pixels at the
// parent's device pixel ratio, and only the text label takes the given colour, through its
// palette.
QWidget* makeMark(const QIcon& icon, const QString& text, const QColor& color, QWidget* parent)
{
    auto* mark = new QWidget(parent);
    auto* layout = new QHBoxLayout(mark);
    auto* image = new QLabel(mark);
    image->setPixmap(icon.pixmap(QSize(18, 18), parent->devicePixelRatioF()));
    auto* label = new QLabel(text, mark);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    layout->addWidget(image);
    layout->addWidget(label);
    return mark;
}

} // namespace

PermissionRow::PermissionRow(const QString& title, const QString& description, std::function<void()> action,
                             QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("permissionRow"));
    // Gray at a fifth of full strength behind the row, with round corners.
    setStyleSheet(QStringLiteral(
        "#permissionRow { background: rgba(128, 128, 128, 51); border-radius: 10px; }"
        "#permissionRow QPushButton { color: #007aff; background: white; border: none; border-radius: 10px;"
        " padding: 6px 14px; }"
        "#permissionRow QPushButton:pressed { background: #e6e6e6; }"));

    auto* row = new QHBoxLayout(this);
    auto* texts = new QVBoxLayout;
    m_title = new QLabel(title, this);
    m_title->setFont(scaledFont(font(), 1.1, true));
    m_description = new QLabel(description, this);
    m_description->setFont(scaledFont(font(), 0.95));
    m_description->setWordWrap(true);
    QPalette gray = m_description->palette();
    gray.setColor(QPalette::WindowText, QColor(0x8e, 0x8e, 0x93));
    m_description->setPalette(gray);
    m_note = new QLabel(this);
    // The note copies the description's already scaled font and its gray palette, so the two read
    // as one block of text.
    m_note->setFont(m_description->font());
    m_note->setPalette(gray);
    m_note->setWordWrap(true);
    m_note->hide();
    texts->addWidget(m_title);
    texts->addWidget(m_description);
    texts->addWidget(m_note);
    row->addLayout(texts, 1);

    m_allow = new QPushButton(tr("Allow"), this);
    m_allow->setCursor(Qt::PointingHandCursor);
    // The action is moved into the slot. An empty std::function is never called, so a row built
    // without an action simply ignores clicks.
    connect(m_allow, &QPushButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
    m_allowed = makeMark(resourceIcon(QStringLiteral("checkmark")), tr("Allowed"), QColor(0x2f, 0xa8, 0x4f), this);
    row->addWidget(m_allow);
    row->addWidget(m_allowed);
    // Starts with Allow shown, the mark hidden and no note.
    setState(State::notAllowed);
}

void PermissionRow::setState(State state, const QString& note)
{
    m_state = state;
    // With only two states, exactly one of the button and the mark is visible at any time.
    m_allow->setVisible(state == State::notAllowed);
    m_allowed->setVisible(state == State::allowed);
    m_note->setText(note);
    // An empty note, which is the default, hides the label so that it takes no space in the
    // layout.
    m_note->setVisible(!note.isEmpty());
}

} // namespace orvantix

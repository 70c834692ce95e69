/*
 * Records one name's shortcut by taking the whole keyboard while its button is active. Starting a
 * recording pauses GlobalShortcuts and grabs the keyboard. Each key press is then converted
 * through the key table and, once it forms a valid combination, written with setShortcut. The
 * shortcutChanged signal keeps the button text up to date, whichever code made the change. A
 * process-wide pointer keeps a single recorder active. Stopping, clearing, hiding, deactivation
 * and destruction all release the keyboard and lift the pause.
 */
#include "ShortcutRecorder.h"

#include "GlobalShortcuts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace orvantix::platform {

namespace {

// Only one control records at a time.
QPointer<ShortcutRecorder>& activeRecorder()
{
    // A QPointer empties itself when its recorder is destroyed, so a deleted recorder is never
    // stopped through it.
    static QPointer<ShortcutRecorder> active;
    return active;
}

// Pressing any of these only updates the partial text and never ends the recording. Key_unknown is
// included so that a key Qt cannot name is ignored.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_unknown:
        return true;
    default:
        return false;
    }
}

} // namespace

ShortcutRecorder::ShortcutRecorder(const QString& name, QWidget* parent)
    : QWidget(parent)
    , m_name(name)
    , m_button(new QPushButton(this))
    , m_clearButton(new QToolButton(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_button, 1);
    layout->addWidget(m_clearButton);
    m_button->setMinimumWidth(140);
    m_clearButton->setIcon(QIcon::fromTheme(QStringLiteral("edit-clear"),
                                            QIcon::fromTheme(QStringLiteral("edit-clear-symbolic"))));
    m_clearButton->setText(QStringLiteral("×"));
    m_clearButton->setToolTip(tr("Clear Shortcut"));
    m_clearButton->setAutoRaise(true);
    // Recorders in a column stay aligned whether or not they show the button.
    QSizePolicy keepSpace = m_clearButton->sizePolicy();
    keepSpace.setRetainSizeWhenHidden(true);
    m_clearButton->setSizePolicy(keepSpace);
    setAccessibleName(name);
    setFocusPolicy(Qt::StrongFocus);
    // Focus given to the recorder lands on the button, which is where the key presses are shown.
    setFocusProxy(m_button);

    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_recording)
            stopRecording();
        else
            startRecording();
    });
    connect(m_clearButton, &QToolButton::clicked, this, &ShortcutRecorder::clearShortcut);
    // This refreshes the text when another recorder takes this name's combination away, since
    // setShortcut moves a taken combination to the new name.
    connect(&GlobalShortcuts::instance(), &GlobalShortcuts::shortcutChanged, this, [this](const QString& changed) {
        if (changed == m_name)
            updateText();
    });
    updateText();
}

// Destroying the recorder mid-recording would otherwise leave the keyboard grabbed and the global
// shortcuts paused.
ShortcutRecorder::~ShortcutRecorder()
{
    if (m_recording) {
        releaseKeyboard();
        GlobalShortcuts::instance().setPaused(false);
    }
}

QString ShortcutRecorder::text() const
{
    return m_button->text();
}

void ShortcutRecorder::startRecording()
{
    if (m_recording)
        return;
    // The other recorder is stopped first, because its stop lifts the pause. Done afterwards, it
    // would unpause while this one records.
    if (ShortcutRecorder* other = activeRecorder(); other && other != this)
        other->stopRecording();
    activeRecorder() = this;
    m_recording = true;
    m_partial.clear();
    GlobalShortcuts::instance().setPaused(true);
    setFocus(Qt::OtherFocusReason);
    grabKeyboard();
    updateText();
    emit recordingChanged(true);
}

void ShortcutRecorder::stopRecording()
{
    if (!m_recording)
        return;
    m_recording = false;
    releaseKeyboard();
    // Only this recorder's own registration is cleared, since a newer recorder may already hold
    // the pointer.
    if (activeRecorder() == this)
        activeRecorder() = nullptr;
    GlobalShortcuts::instance().setPaused(false);
    updateText();
    emit recordingChanged(false);
}

void ShortcutRecorder::clearShortcut()
{
    // Recording stops before the entry is removed, so the keyboard is released and the pause
    // lifted first.
    stopRecording();
    GlobalShortcuts::instance().setShortcut(m_name, std::nullopt);
}

void ShortcutRecorder::keyPressEvent(QKeyEvent* event)
{
    if (!m_recording) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Accepted so that the press does not reach a parent; an Escape, for example, could otherwise
    // close the dialog.
    event->accept();
    const int key = event->key();
    // Read from the event itself, because carbonModifiersForQt drops KeypadModifier.
    const bool keypad = event->modifiers().testFlag(Qt::KeypadModifier);
    const int modifiers = carbonModifiersForQt(event->modifiers());
    if (isModifierKey(key)) {
        // The modifiers held so far, as "Ctrl+Alt+…".
        m_partial.clear();
        if (modifiers) {
            // A placeholder key is formatted with the held modifiers and then cut off. Traced:
            // Ctrl+Alt gives the text of Ctrl+Alt+A, the A is chopped, and "…" is added.
            m_partial = QKeySequence(QKeyCombination(qtModifiersForCarbon(modifiers), Qt::Key_A))
                            .toString(QKeySequence::NativeText);
            m_partial.chop(1);
            m_partial += QStringLiteral("…");
        }
        updateText();
        return;
    }
    // Escape and Backspace cancel or clear only when pressed bare. With a modifier they are
    // recorded; Ctrl+Escape, for example, stores 0x35.
    if (modifiers == 0 && key == Qt::Key_Escape) {
        stopRecording();
        return;
    }
    if (modifiers == 0 && (key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
        clearShortcut();
        return;
    }
    const auto code = carbonCodeForQtKey(key, keypad);
    // A key with no table entry is ignored and recording goes on.
    if (!code)
        return;
    // Shift alone would take a capital letter away from every program.
    const bool hasCommandModifier = (modifiers & ~CarbonModifier::shift) != 0;
    // Traced: Shift+A gives 0x0200, which is 0 once shift is masked out, and A is not a function
    // key, so it is ignored. Shift+F5 and Ctrl+A are both accepted.
    if (!hasCommandModifier && !allowedWithoutModifiers(*code))
        return;
    stopRecording();
    GlobalShortcuts::instance().setShortcut(m_name, Shortcut{*code, modifiers});
}

bool ShortcutRecorder::event(QEvent* event)
{
    // Ends recording when the window loses activation or the control is hidden, so the keyboard
    // grab never outlives the user's attention.
    if (event->type() == QEvent::WindowDeactivate || event->type() == QEvent::Hide)
        stopRecording();
    return QWidget::event(event);
}

void ShortcutRecorder::updateText()
{
    const auto current = GlobalShortcuts::instance().shortcut(m_name);
    if (m_recording) {
        m_button->setText(m_partial.isEmpty() ? tr("Press a shortcut…") : m_partial);
    } else if (current) {
        m_button->setText(keySequenceFor(*current).toString(QKeySequence::NativeText));
    } else {
        m_button->setText(tr("Record Shortcut"));
    }
    // The button is hidden while recording or when nothing is stored, and its retained size keeps
    // the layout steady.
    m_clearButton->setVisible(current.has_value() && !m_recording);
}

} // namespace orvantix::platform

#pragma once

#include <QFrame>
#include <functional>

class QLabel;
class QPushButton;
class QWidget;

namespace orvantix {

// One permission on the onboarding page: a title and a description, and at
// the end either an "Allow" button that runs the row's action or the granted
// state. A note under the description says more where the state needs it
// (what the desktop answered).
class PermissionRow : public QFrame {
    Q_OBJECT
public:
    enum class State { notAllowed, allowed };

    PermissionRow(const QString& title, const QString& description, std::function<void()> action,
                  QWidget* parent = nullptr);

    State state() const { return m_state; }
    // `note` is shown under the description; none without one.
    void setState(State state, const QString& note = {});

    QLabel* titleLabel() const { return m_title; }
    QLabel* descriptionLabel() const { return m_description; }
    QLabel* noteLabel() const { return m_note; }
    QPushButton* allowButton() const { return m_allow; }
    // The check mark with "Allowed".
    QWidget* allowedMark() const { return m_allowed; }

private:
    State m_state = State::notAllowed;
    QLabel* m_title;
    QLabel* m_description;
    QLabel* m_note;
    QPushButton* m_allow;
    QWidget* m_allowed;
};

} // namespace orvantix

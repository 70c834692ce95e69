#pragma once

#include "KeyCodeTable.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;

namespace orvantix::platform {

// The global keyboard shortcuts, one per name. Each name's shortcut is kept in
// the settings under "shortcuts/<name>" as the JSON text
// {"carbonKeyCode": <key>, "carbonModifiers": <flags>}; no entry means no
// shortcut. Handlers run on the main thread when a shortcut's keys are
// released. The implementation decides how keys are grabbed (X11 here).
class GlobalShortcuts : public QObject {
    Q_OBJECT
public:
    // Which key presses the shortcuts reach.
    enum class Reach {
        everywhere,     // X11: every key press of the display
        throughDesktop, // the desktop portal binds them; its dialog may change the keys
        x11WindowsOnly, // a Wayland session without the portal's shortcuts, through XWayland
        nowhere,        // neither: stored and shown in the menu only
    };

    static GlobalShortcuts& instance();
    // nullptr: back to the platform's implementation.
    static void setInstance(std::unique_ptr<GlobalShortcuts> replacement);

    ~GlobalShortcuts() override;

    static QString settingsKey(const QString& name);
    // The shortcut of a stored text; none unless it is a JSON object with the
    // two integer fields.
    static std::optional<Shortcut> parseStored(const QString& text);
    static QString storedText(const Shortcut& shortcut);

    std::optional<Shortcut> shortcut(const QString& name) const;
    // Records the shortcut of `name`, or with none clears it (its entry is
    // removed). A combination another name holds moves to `name`. Takes effect
    // at once for the grabbed keys and the bound menu items.
    void setShortcut(const QString& name, const std::optional<Shortcut>& shortcut);

    // Runs `handler` each time the keys of `name` are released, until
    // `context` is destroyed. A name without a shortcut fires nothing until
    // one is recorded.
    void onKeyUp(const QString& name, QObject* context, std::function<void()> handler);

    // Keeps the key sequence of `action` equal to the shortcut of `name`.
    void bindAction(QAction* action, const QString& name);

    // While paused (a recorder is listening for a new combination) no key is
    // grabbed, so the combination reaches the recorder.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }

    virtual Reach reach() const { return Reach::everywhere; }

    // Whether the keys of `name` are grabbed right now.
    bool isGrabbed(const QString& name) const { return m_grabbed.contains(name); }

signals:
    void shortcutChanged(const QString& name);
    // The keys of `name` could not be grabbed (another program holds them, or
    // the key does not exist on this keyboard).
    void grabFailed(const QString& name);

protected:
    GlobalShortcuts() = default;

    // Grabs the keys of `shortcut` for `name`; false when they could not be.
    virtual bool grab(const QString& name, const Shortcut& shortcut) = 0;
    virtual void ungrab(const QString& name) = 0;

    // Called by the implementation when the keys of `name` were released.
    void keyUp(const QString& name);
    // Grabs every shortcut again (after the keyboard mapping changed).
    void regrabAll();

private:
    struct Handler {
        QString name;
        const QObject* context;
        std::function<void()> run;
    };

    void refresh(const QString& name);
    bool hasHandler(const QString& name) const;

    std::vector<Handler> m_handlers;
    QSet<QString> m_grabbed;
    bool m_paused = false;
};

} // namespace orvantix::platform

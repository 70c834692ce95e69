/*
 * Hands out the program's single screenshot turn, keeping only a weak pointer, so the turn frees
 * itself once every copy take() returned is gone.
 */
#include "ScreenshotTurn.h"

namespace orvantix::platform::ScreenshotTurn {

namespace {

std::weak_ptr<const QString>& current()
{
    static std::weak_ptr<const QString> turn;
    return turn;
}

} // namespace

std::shared_ptr<const QString> take(const QString& holder)
{
    // Any live copy means the turn is held, so nullptr.
    if (!current().expired())
        return nullptr;
    auto turn = std::make_shared<const QString>(holder);
    current() = turn;
    return turn;
}

QString holder()
{
    const std::shared_ptr<const QString> turn = current().lock();
    return turn ? *turn : QString();
}

} // namespace orvantix::platform::ScreenshotTurn

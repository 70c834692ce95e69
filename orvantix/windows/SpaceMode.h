#pragma once

namespace orvantix {

// Where a result window shows: on every desktop (workspace), or only on the
// one where it was opened.
enum class SpaceMode {
    all = 0,
    current = 1,
};

} // namespace orvantix

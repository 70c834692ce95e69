#pragma once

namespace orvantix {

class FloatWindow;

// The owner of result windows. Every way of closing a result window ends
// in closeFloatWindow; the owner fades the window out and drops it.
//
// Adopted by QObject classes only: a window holds its delegate weakly,
// through a QPointer to the adopting object.
class FloatDelegate {
public:
    virtual void closeFloatWindow(FloatWindow* window) = 0;

protected:
    ~FloatDelegate() = default;
};

} // namespace orvantix

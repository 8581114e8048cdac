#pragma once
// Handlers that start a command run only between exchanges. An event that
// is handled while an exchange waits for the box (a call posted to a
// button, say) would otherwise start a second exchange in the middle of the
// first; its handler waits for its turn instead, in the order it came.

#include <QObject>
#include <functional>

namespace qx740 {

// Runs action now, or once no exchange is under way; context ends it early
// when it goes first.
void RunWhenIdle(QObject* context, std::function<void()> action);

// A slot for connect() that runs handler of object through RunWhenIdle.
template <typename Object>
auto WhenIdle(Object* object, void (Object::*handler)()) {
  return [object, handler] { RunWhenIdle(object, [object, handler] { (object->*handler)(); }); };
}

}  // namespace qx740

#pragma once

// Controllers made from a storyboard scene of their own:
//
//   class MyWindowController : public WindowController {
//   public:
//       static QString storyboardName() { return QStringLiteral("MyWindow"); }
//       // optional; the storyboard's name by default
//       static QString storyboardIdentifier() { return QStringLiteral("MyWindowController"); }
//   };
//   auto controller = StoryboardInstantiatable::fromStoryboard<MyWindowController>();
//
// Null when the scene is not registered or makes a controller of another
// class.

#include "appkit/Storyboard.h"

#include <QString>

#include <memory>

namespace StoryboardInstantiatable {

namespace detail {
template <class T>
concept HasStoryboardIdentifier = requires {
    { T::storyboardIdentifier() } -> std::convertible_to<QString>;
};
}  // namespace detail

template <class T>
QString storyboardIdentifier()
{
    if constexpr (detail::HasStoryboardIdentifier<T>) return T::storyboardIdentifier();
    else return T::storyboardName();
}

template <class T>
std::shared_ptr<T> fromStoryboard()
{
    return Storyboard::named(T::storyboardName()).template instantiateController<T>(storyboardIdentifier<T>());
}

}  // namespace StoryboardInstantiatable

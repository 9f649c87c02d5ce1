#include "kits/ShortcutValueTransformer.h"

#include "kits/KitsState.h"

std::shared_ptr<const FakeShortcutTransformer> FakeShortcutTransformer::sharedInstance()
{
    return Kits::detail::state().fakeShortcutTransformer;
}

std::optional<KeyboardShortcut> FakeShortcutTransformer::transformedValue(const QVariant& storedValue) const
{
    return ShortcutCodec::decode(storedValue);
}

QVariant FakeShortcutTransformer::reverseTransformedValue(const std::optional<KeyboardShortcut>& shortcut) const
{
    if (!shortcut) return {};
    return ShortcutCodec::encode(*shortcut);
}

std::shared_ptr<const FakeShortcutWithExtraShiftTransformer> FakeShortcutWithExtraShiftTransformer::sharedInstance()
{
    return Kits::detail::state().fakeShortcutWithExtraShiftTransformer;
}

std::optional<KeyboardShortcut> FakeShortcutWithExtraShiftTransformer::transformedValue(const QVariant& storedValue) const
{
    const auto shortcut = ShortcutCodec::decode(storedValue);
    if (!shortcut) return std::nullopt;
    return shortcut->withShift();
}

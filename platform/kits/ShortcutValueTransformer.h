#pragma once

// Value transformers between a stored shortcut value (what user defaults
// hold under a shortcut key) and the shortcut a binder registers.
//
// The stored form is the one of `ShortcutCodec` (HalvikLegacy): a
// dictionary with the key equivalent and the modifier flags. Anything else
// (absent, wrong types, an invalid shortcut) transforms to nothing, so
// nothing is bound.

#include "HalvikLegacy/StartTaskShortcut.h"

#include <QVariant>

#include <memory>
#include <optional>

class ShortcutValueTransformer {
public:
    virtual ~ShortcutValueTransformer() = default;

    // The shortcut a stored value stands for, or nothing.
    virtual std::optional<KeyboardShortcut> transformedValue(const QVariant& storedValue) const = 0;

    // Whether `reverseTransformedValue` gives a stored value.
    virtual bool allowsReverseTransformation() const { return false; }
    // The stored value for a shortcut (a null QVariant for nothing, or when
    // the transformer has no reverse).
    virtual QVariant reverseTransformedValue(const std::optional<KeyboardShortcut>& shortcut) const
    {
        return {};
    }
};

// The stored dictionary read as it is: the shortcut the user recorded.
class FakeShortcutTransformer : public ShortcutValueTransformer {
public:
    static std::shared_ptr<const FakeShortcutTransformer> sharedInstance();

    std::optional<KeyboardShortcut> transformedValue(const QVariant& storedValue) const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const std::optional<KeyboardShortcut>& shortcut) const override;
};

// The stored shortcut with Shift added (a shortcut that already holds Shift
// stays as it is). One-way: there is no stored value for it.
class FakeShortcutWithExtraShiftTransformer : public ShortcutValueTransformer {
public:
    static std::shared_ptr<const FakeShortcutWithExtraShiftTransformer> sharedInstance();

    std::optional<KeyboardShortcut> transformedValue(const QVariant& storedValue) const override;
};

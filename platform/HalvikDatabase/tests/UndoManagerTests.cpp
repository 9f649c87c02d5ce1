#include "HalvikDatabase/UndoManager.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// A value with undoable setters in the usual style: each change registers
// its inverse.
struct Document {
    UndoManager undo;
    QString text;
    void set(const QString& value)
    {
        const QString old = text;
        undo.registerUndo([this, old] { set(old); });
        text = value;
    }
};

TEST(UndoManagerTest, UndoRedoAndANewChangeClearingRedo)
{
    Document d;
    d.set(QStringLiteral("a"));
    d.set(QStringLiteral("b"));
    d.undo.undo();
    EXPECT_EQ(d.text, QStringLiteral("a"));
    d.undo.redo();
    EXPECT_EQ(d.text, QStringLiteral("b"));
    d.undo.undo();
    d.set(QStringLiteral("c"));
    EXPECT_FALSE(d.undo.canRedo());
    d.undo.undo();
    d.undo.undo();
    EXPECT_EQ(d.text, QString());
    EXPECT_FALSE(d.undo.canUndo());
}

TEST(UndoManagerTest, GroupsUndoTogetherInReverseOrder)
{
    Document d;
    QStringList order;
    d.undo.beginUndoGrouping();
    d.undo.registerUndo([&] { order << QStringLiteral("first"); });
    d.undo.registerUndo([&] { order << QStringLiteral("second"); });
    d.undo.setActionName(QStringLiteral("Rename"));
    d.undo.endUndoGrouping();
    EXPECT_EQ(d.undo.undoActionName(), QStringLiteral("Rename"));
    d.undo.undo();
    EXPECT_EQ(order, QStringList({QStringLiteral("second"), QStringLiteral("first")}));
    EXPECT_FALSE(d.undo.canUndo());
}

TEST(UndoManagerTest, DisabledRegistrationRecordsNothing)
{
    Document d;
    d.undo.disableUndoRegistration();
    d.set(QStringLiteral("x"));
    d.undo.enableUndoRegistration();
    EXPECT_FALSE(d.undo.canUndo());
}

}  // namespace

#include "appkit/Pasteboard.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

TEST(PasteboardTest, StringsDataAndOurMarker)
{
    auto pasteboard = Pasteboard::makeInMemory();
    EXPECT_FALSE(pasteboard->isOurs());
    EXPECT_TRUE(pasteboard->setString(QStringLiteral("hello")));
    EXPECT_TRUE(pasteboard->setData(QByteArray("\x01\x02", 2), QStringLiteral("application/x-test")));
    EXPECT_TRUE(pasteboard->markAsOurs());
    EXPECT_EQ(pasteboard->stringForType(), QStringLiteral("hello"));
    EXPECT_EQ(pasteboard->dataForType(QStringLiteral("application/x-test")), QByteArray("\x01\x02", 2));
    EXPECT_FALSE(pasteboard->dataForType(QStringLiteral("application/x-other")).has_value());
    EXPECT_TRUE(pasteboard->isOurs());
    EXPECT_EQ(pasteboard->stringForType(HalvikPasteboardType::pasteboardSource()), QStringLiteral("info.kestrova.Halvik2"));
    EXPECT_EQ(pasteboard->availableTypeFromArray({QStringLiteral("image/png"), QStringLiteral("application/x-test")}),
              QStringLiteral("application/x-test"));
    const int before = pasteboard->changeCount();
    EXPECT_GT(pasteboard->clearContents(), before);
    EXPECT_TRUE(pasteboard->types().isEmpty());
    EXPECT_FALSE(pasteboard->isOurs());

    // A marker with another value is not ours.
    pasteboard->setString(QStringLiteral("someone.else"), HalvikPasteboardType::pasteboardSource());
    EXPECT_FALSE(pasteboard->isOurs());
}

TEST(PasteboardTest, FileURLsOnlyAndBounded)
{
    auto pasteboard = Pasteboard::makeInMemory();
    pasteboard->setData("file:///home/a/Folder%20One\r\n# a comment\r\nhttps://example.org/x\r\nnot a url\r\n"
                        "file:///home/a/b.txt\r\nfile:///home/a/c\r\n",
                        PasteboardTypes::URL);
    const QList<QUrl> files = pasteboard->readFileURLs();
    ASSERT_EQ(files.size(), 3);
    EXPECT_EQ(files[0].toLocalFile(), QStringLiteral("/home/a/Folder One"));
    EXPECT_EQ(files[1].toLocalFile(), QStringLiteral("/home/a/b.txt"));
    EXPECT_EQ(pasteboard->readFileURLs(2).size(), 2);
    EXPECT_EQ(pasteboard->readURLs().size(), 4);

    auto written = Pasteboard::makeInMemory();
    written->writeURLs({QUrl::fromLocalFile(QStringLiteral("/tmp/x y")), QUrl(QStringLiteral("https://example.org"))});
    EXPECT_EQ(written->readFileURLs(), QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/x y"))});

    // A drop's pasteboard is read-only.
    QMimeData data;
    data.setText(QStringLiteral("x"));
    auto drag = Pasteboard::forDrag(&data);
    EXPECT_EQ(drag->stringForType(), QStringLiteral("x"));
    EXPECT_FALSE(drag->setString(QStringLiteral("y")));
}

TEST(PasteboardTest, GeneralPasteboardInMemoryForTests)
{
    Pasteboard::useInMemoryGeneralForTesting(true);
    Pasteboard::general().setString(QStringLiteral("copied"));
    Pasteboard::general().markAsOurs();
    EXPECT_EQ(Pasteboard::general().stringForType(), QStringLiteral("copied"));
    QMimeData* copy = Pasteboard::general().makeMimeData();
    EXPECT_EQ(copy->text(), QStringLiteral("copied"));
    delete copy;
    Pasteboard::useInMemoryGeneralForTesting(false);
}

class RecordingDestination : public DraggingDestination {
public:
    QStringList calls;
    DragOperation answer = DragOperations::copy;
    bool performAnswer = true;
    QList<QUrl> dropped;

    DragOperation draggingEntered(const DraggingInfo& info) override
    {
        calls << QStringLiteral("entered");
        EXPECT_EQ(info.draggingLocation(), QPoint(5, 6));
        return info.draggingPasteboard().readFileURLs().isEmpty() ? DragOperations::none : answer;
    }
    DragOperation draggingUpdated(const DraggingInfo& info) override
    {
        calls << QStringLiteral("updated");
        return DraggingDestination::draggingUpdated(info);
    }
    void draggingExited() override { calls << QStringLiteral("exited"); }
    bool performDragOperation(const DraggingInfo& info) override
    {
        calls << (info.isOptionKeyDown() ? QStringLiteral("perform+option") : QStringLiteral("perform"));
        dropped = info.draggingPasteboard().readFileURLs();
        return performAnswer;
    }
};

TEST(DragDestinationTest, QtDragEventsBecomeDestinationCalls)
{
    QWidget widget;
    widget.resize(100, 100);
    RecordingDestination destination;
    registerForDraggedTypes(&widget, {PasteboardTypes::fileURL}, &destination);
    EXPECT_TRUE(widget.acceptDrops());
    EXPECT_EQ(registeredDraggedTypes(&widget), QStringList{PasteboardTypes::fileURL});

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/folder"))});
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;

    QDragEnterEvent enter(QPoint(5, 6), actions, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDragMoveEvent move(QPoint(7, 8), actions, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(QPointF(7, 8), actions, &files, Qt::LeftButton, Qt::AltModifier);
    QApplication::sendEvent(&widget, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(destination.calls, (QStringList{"entered", "updated", "perform+option"}));
    EXPECT_EQ(destination.dropped.size(), 1);

    // Another drag that leaves without dropping.
    destination.calls.clear();
    QDragEnterEvent enter2(QPoint(5, 6), actions, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &enter2);
    QDragLeaveEvent leave;
    QApplication::sendEvent(&widget, &leave);
    EXPECT_EQ(destination.calls, (QStringList{"entered", "exited"}));

    // Data of a type not registered is never offered to the destination.
    destination.calls.clear();
    QMimeData text;
    text.setText(QStringLiteral("plain"));
    QDragEnterEvent enter3(QPoint(5, 6), actions, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &enter3);
    EXPECT_FALSE(enter3.isAccepted());
    EXPECT_TRUE(destination.calls.isEmpty());

    unregisterDraggedTypes(&widget);
    EXPECT_FALSE(widget.acceptDrops());
}

TEST(DragDestinationTest, AGoneDestinationRefusesTheDrop)
{
    QWidget widget;
    auto destination = std::make_unique<RecordingDestination>();
    registerForDraggedTypes(&widget, {PasteboardTypes::fileURL}, destination.get());
    destination.reset();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/folder"))});
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &enter);
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &drop);
    EXPECT_FALSE(drop.isAccepted());
}

}  // namespace

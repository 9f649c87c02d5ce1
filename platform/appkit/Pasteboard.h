#pragma once

// Pasteboards (NSPasteboard) and drag destinations.
//
// A pasteboard holds data by type; types are MIME types ("text/plain",
// "text/uri-list", "application/x-…"). Three kinds:
//   - the general pasteboard, backed by the system clipboard (QClipboard);
//     tests may swap it for an in-memory one;
//   - in-memory pasteboards (`Pasteboard::makeInMemory()`), for drags we
//     start ourselves and for tests;
//   - the dragging pasteboard of a drop, a read-only view of the drop's
//     QMimeData, valid while the drag event is being handled.
//
// `markAsOurs()` writes "info.kestrova.Halvik2" under
// `HalvikPasteboardType::pasteboardSource()`; `isOurs()` checks for it.
//
// `registerForDraggedTypes(widget, types, destination)` turns Qt's drag
// events on the widget into the destination's draggingEntered / Updated /
// Exited and performDragOperation calls. The destination is held weakly.
//
// Main thread only.

#include "appkit/AppKitTypes.h"

#include <QByteArray>
#include <QList>
#include <QMimeData>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

class QWidget;

using PasteboardType = QString;

namespace PasteboardTypes {
inline const PasteboardType string = QStringLiteral("text/plain");
inline const PasteboardType html = QStringLiteral("text/html");
// File and other URLs, one per line (RFC 2483).
inline const PasteboardType URL = QStringLiteral("text/uri-list");
inline const PasteboardType fileURL = QStringLiteral("text/uri-list");
}  // namespace PasteboardTypes

namespace HalvikPasteboardType {
// The type under which our lists write "info.kestrova.Halvik2" next to the
// items they put on a pasteboard.
PasteboardType pasteboardSource();
// The value written under it.
QString pasteboardSourceValue();
}  // namespace HalvikPasteboardType

class Pasteboard {
public:
    enum class Kind { general, inMemory, dragging };

    // The most file URLs `readFileURLs` answers unless told otherwise.
    static constexpr int defaultURLLimit = 10000;

    // The general pasteboard (the clipboard, or the in-memory stand-in
    // installed for tests).
    static Pasteboard& general();
    // Tests: the general pasteboard becomes a fresh in-memory one (true) or
    // the clipboard again (false).
    static void useInMemoryGeneralForTesting(bool inMemory);

    // A new, empty in-memory pasteboard.
    static std::shared_ptr<Pasteboard> makeInMemory();
    // A read-only view of a drop's data (the data must outlive the view).
    static std::shared_ptr<Pasteboard> forDrag(const QMimeData* data);

    ~Pasteboard();
    Pasteboard(const Pasteboard&) = delete;
    Pasteboard& operator=(const Pasteboard&) = delete;

    Kind kind() const { return m_kind; }

    // Empties the pasteboard; answers the new change count.
    int clearContents();
    // Increases with every change made through this object (and, for the
    // general pasteboard, with every change of the clipboard).
    int changeCount() const;

    QStringList types() const;
    // The first of `types` the pasteboard holds, if any.
    std::optional<PasteboardType> availableTypeFromArray(const QStringList& types) const;
    bool hasType(const PasteboardType& type) const;

    // Add (or replace) one type's data; answer false on a read-only
    // dragging pasteboard.
    bool setData(const QByteArray& data, const PasteboardType& type);
    bool setString(const QString& string, const PasteboardType& type = PasteboardTypes::string);
    std::optional<QByteArray> dataForType(const PasteboardType& type) const;
    std::optional<QString> stringForType(const PasteboardType& type = PasteboardTypes::string) const;

    // URLs as "text/uri-list" (added to what is there for other types).
    bool writeURLs(const QList<QUrl>& urls);
    // Every URL on the pasteboard that is valid, at most `limit`.
    QList<QUrl> readURLs(int limit = defaultURLLimit) const;
    // Only the local file URLs, in pasteboard order, at most `limit`.
    QList<QUrl> readFileURLs(int limit = defaultURLLimit) const;

    // Our source marker.
    bool markAsOurs();
    bool isOurs() const;

    // A copy of the contents, for a QDrag or the clipboard.
    QMimeData* makeMimeData() const;

private:
    explicit Pasteboard(Kind kind);
    const QMimeData* readData() const;
    bool write(const std::function<void(QMimeData&)>& change);

    Kind m_kind;
    std::unique_ptr<QMimeData> m_own;       // in-memory contents
    const QMimeData* m_drag = nullptr;      // dragging contents (not owned)
    int m_changeCount = 0;
};

// Drag operations (a bit mask).
using DragOperation = unsigned;
namespace DragOperations {
inline constexpr DragOperation none = 0;
inline constexpr DragOperation copy = 1;
inline constexpr DragOperation link = 2;
inline constexpr DragOperation generic = 4;
inline constexpr DragOperation privateOperation = 8;
inline constexpr DragOperation move = 16;
inline constexpr DragOperation deleteOperation = 32;
inline constexpr DragOperation every = ~0u;
}  // namespace DragOperations

DragOperation dragOperationsFromQt(Qt::DropActions actions);
Qt::DropActions qtDropActionsFromOperations(DragOperation operations);
// The one Qt action shown for an answer (copy before move before link).
Qt::DropAction qtDropActionFromOperation(DragOperation operation);

// What a destination learns about a drag in progress.
class DraggingInfo {
public:
    DraggingInfo(const QMimeData* data, Qt::DropActions possibleActions, QPoint location,
                 Qt::KeyboardModifiers modifiers, QObject* source);

    Pasteboard& draggingPasteboard() const { return *m_pasteboard; }
    // The operations the source allows.
    DragOperation draggingSourceOperationMask() const { return m_sourceOperations; }
    // In the destination widget's coordinates.
    QPoint draggingLocation() const { return m_location; }
    Qt::KeyboardModifiers modifierFlags() const { return m_modifiers; }
    // The option key of the platform is Qt's Alt.
    bool isOptionKeyDown() const { return m_modifiers & Qt::AltModifier; }
    QObject* draggingSource() const { return m_source; }

private:
    std::shared_ptr<Pasteboard> m_pasteboard;
    DragOperation m_sourceOperations;
    QPoint m_location;
    Qt::KeyboardModifiers m_modifiers;
    QPointer<QObject> m_source;
};

class DraggingDestination {
public:
    virtual ~DraggingDestination() = default;
    virtual DragOperation draggingEntered(const DraggingInfo& info) = 0;
    // Defaults to what draggingEntered answered.
    virtual DragOperation draggingUpdated(const DraggingInfo& info);
    virtual void draggingExited() {}
    virtual bool performDragOperation(const DraggingInfo& info) = 0;

    WeakRef<DraggingDestination> weakDestination() { return WeakRef<DraggingDestination>(this, m_lifetime.watch()); }

private:
    friend class DragEventBridge;
    LifetimeToken m_lifetime;
    DragOperation m_lastEntered = DragOperations::none;
};

// Accepts drags of `types` on `widget` and hands them to `destination`
// (held weakly; its answers decide). Registering again replaces the types
// and destination.
void registerForDraggedTypes(QWidget* widget, const QStringList& types, DraggingDestination* destination);
void unregisterDraggedTypes(QWidget* widget);
QStringList registeredDraggedTypes(const QWidget* widget);

#include "appkit/Pasteboard.h"

#include "foundation/Log.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

namespace {
const Log::Logger& logger()
{
    static const Log::Logger instance(QStringLiteral("appkit"), QStringLiteral("pasteboard"));
    return instance;
}

struct GeneralState {
    std::unique_ptr<Pasteboard> clipboard;
    std::unique_ptr<Pasteboard> inMemory;
    bool useInMemory = false;
};
GeneralState& generalState()
{
    static GeneralState state;
    return state;
}

QList<QUrl> urlsOf(const QMimeData* data, int limit, bool filesOnly)
{
    QList<QUrl> result;
    if (!data || limit <= 0 || !data->hasFormat(PasteboardTypes::URL)) return result;
    // Parse the list ourselves so a huge drop is bounded before anything is
    // built for each line.
    const QByteArray raw = data->data(PasteboardTypes::URL);
    qsizetype start = 0;
    while (start < raw.size() && result.size() < limit) {
        qsizetype end = raw.indexOf('\n', start);
        if (end < 0) end = raw.size();
        QByteArray line = raw.mid(start, end - start).trimmed();
        start = end + 1;
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty()) continue;
        if (filesOnly && !url.isLocalFile()) continue;
        result.append(url);
    }
    return result;
}
}  // namespace

namespace HalvikPasteboardType {
PasteboardType pasteboardSource() { return QStringLiteral("application/x-info.kestrova.halvik2.pasteboard-source"); }
QString pasteboardSourceValue() { return QStringLiteral("info.kestrova.Halvik2"); }
}  // namespace HalvikPasteboardType

Pasteboard::Pasteboard(Kind kind) : m_kind(kind)
{
    if (kind == Kind::inMemory) m_own = std::make_unique<QMimeData>();
}

Pasteboard::~Pasteboard() = default;

Pasteboard& Pasteboard::general()
{
    auto& state = generalState();
    if (state.useInMemory || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (!state.inMemory) state.inMemory.reset(new Pasteboard(Kind::inMemory));
        return *state.inMemory;
    }
    if (!state.clipboard) state.clipboard.reset(new Pasteboard(Kind::general));
    return *state.clipboard;
}

void Pasteboard::useInMemoryGeneralForTesting(bool inMemory)
{
    auto& state = generalState();
    state.useInMemory = inMemory;
    state.inMemory.reset();
}

std::shared_ptr<Pasteboard> Pasteboard::makeInMemory()
{
    return std::shared_ptr<Pasteboard>(new Pasteboard(Kind::inMemory));
}

std::shared_ptr<Pasteboard> Pasteboard::forDrag(const QMimeData* data)
{
    std::shared_ptr<Pasteboard> pasteboard(new Pasteboard(Kind::dragging));
    pasteboard->m_drag = data;
    return pasteboard;
}

const QMimeData* Pasteboard::readData() const
{
    switch (m_kind) {
    case Kind::general:
        return QGuiApplication::clipboard()->mimeData();
    case Kind::inMemory:
        return m_own.get();
    case Kind::dragging:
        return m_drag;
    }
    return nullptr;
}

bool Pasteboard::write(const std::function<void(QMimeData&)>& change)
{
    switch (m_kind) {
    case Kind::dragging:
        logger().error(QStringLiteral("A dragging pasteboard is read-only"));
        return false;
    case Kind::inMemory:
        change(*m_own);
        ++m_changeCount;
        return true;
    case Kind::general: {
        auto* data = makeMimeData();
        change(*data);
        QGuiApplication::clipboard()->setMimeData(data);
        ++m_changeCount;
        return true;
    }
    }
    return false;
}

int Pasteboard::clearContents()
{
    if (m_kind == Kind::general) {
        QGuiApplication::clipboard()->clear();
        ++m_changeCount;
    } else if (m_kind == Kind::inMemory) {
        m_own->clear();
        ++m_changeCount;
    }
    return m_changeCount;
}

int Pasteboard::changeCount() const { return m_changeCount; }

QStringList Pasteboard::types() const
{
    const QMimeData* data = readData();
    return data ? data->formats() : QStringList();
}

std::optional<PasteboardType> Pasteboard::availableTypeFromArray(const QStringList& types) const
{
    const QMimeData* data = readData();
    if (!data) return std::nullopt;
    for (const auto& type : types)
        if (data->hasFormat(type)) return type;
    return std::nullopt;
}

bool Pasteboard::hasType(const PasteboardType& type) const
{
    const QMimeData* data = readData();
    return data && data->hasFormat(type);
}

bool Pasteboard::setData(const QByteArray& bytes, const PasteboardType& type)
{
    if (type.isEmpty()) return false;
    return write([&](QMimeData& data) { data.setData(type, bytes); });
}

bool Pasteboard::setString(const QString& string, const PasteboardType& type)
{
    if (type == PasteboardTypes::string)
        return write([&](QMimeData& data) { data.setText(string); });
    return setData(string.toUtf8(), type);
}

std::optional<QByteArray> Pasteboard::dataForType(const PasteboardType& type) const
{
    const QMimeData* data = readData();
    if (!data || !data->hasFormat(type)) return std::nullopt;
    return data->data(type);
}

std::optional<QString> Pasteboard::stringForType(const PasteboardType& type) const
{
    const QMimeData* data = readData();
    if (!data || !data->hasFormat(type)) return std::nullopt;
    if (type == PasteboardTypes::string) return data->text();
    return QString::fromUtf8(data->data(type));
}

bool Pasteboard::writeURLs(const QList<QUrl>& urls)
{
    QByteArray list;
    for (const auto& url : urls) {
        if (!url.isValid()) continue;
        list += url.toEncoded();
        list += "\r\n";
    }
    return setData(list, PasteboardTypes::URL);
}

QList<QUrl> Pasteboard::readURLs(int limit) const { return urlsOf(readData(), limit, false); }

QList<QUrl> Pasteboard::readFileURLs(int limit) const { return urlsOf(readData(), limit, true); }

bool Pasteboard::markAsOurs()
{
    return setString(HalvikPasteboardType::pasteboardSourceValue(), HalvikPasteboardType::pasteboardSource());
}

bool Pasteboard::isOurs() const
{
    return stringForType(HalvikPasteboardType::pasteboardSource()) == HalvikPasteboardType::pasteboardSourceValue();
}

QMimeData* Pasteboard::makeMimeData() const
{
    auto* copy = new QMimeData;
    if (const QMimeData* data = readData()) {
        for (const auto& format : data->formats()) copy->setData(format, data->data(format));
    }
    return copy;
}

// ---- Drags ----

DragOperation dragOperationsFromQt(Qt::DropActions actions)
{
    DragOperation result = DragOperations::none;
    if (actions & Qt::CopyAction) result |= DragOperations::copy | DragOperations::generic;
    if (actions & Qt::MoveAction) result |= DragOperations::move;
    if (actions & Qt::LinkAction) result |= DragOperations::link;
    return result;
}

Qt::DropActions qtDropActionsFromOperations(DragOperation operations)
{
    Qt::DropActions actions;
    if (operations & (DragOperations::copy | DragOperations::generic)) actions |= Qt::CopyAction;
    if (operations & DragOperations::move) actions |= Qt::MoveAction;
    if (operations & DragOperations::link) actions |= Qt::LinkAction;
    return actions;
}

Qt::DropAction qtDropActionFromOperation(DragOperation operation)
{
    if (operation & (DragOperations::copy | DragOperations::generic)) return Qt::CopyAction;
    if (operation & DragOperations::move) return Qt::MoveAction;
    if (operation & DragOperations::link) return Qt::LinkAction;
    return Qt::IgnoreAction;
}

DraggingInfo::DraggingInfo(const QMimeData* data, Qt::DropActions possibleActions, QPoint location,
                           Qt::KeyboardModifiers modifiers, QObject* source)
    : m_pasteboard(Pasteboard::forDrag(data)),
      m_sourceOperations(dragOperationsFromQt(possibleActions)),
      m_location(location),
      m_modifiers(modifiers),
      m_source(source)
{
}

DragOperation DraggingDestination::draggingUpdated(const DraggingInfo&) { return m_lastEntered; }

// Lives as a child of the registered widget and filters its drag events.
class DragEventBridge : public QObject {
public:
    DragEventBridge(QWidget* widget) : QObject(widget), m_widget(widget) { widget->installEventFilter(this); }

    QStringList types;
    WeakRef<DraggingDestination> destination;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_widget) return false;
        switch (event->type()) {
        case QEvent::DragEnter: {
            auto* drag = static_cast<QDragEnterEvent*>(event);
            m_inside = false;
            if (!accepts(drag->mimeData())) {
                drag->ignore();
                return true;
            }
            m_inside = true;
            auto* target = destination.get();
            DraggingInfo info(drag->mimeData(), drag->possibleActions(), drag->position().toPoint(),
                              drag->modifiers(), drag->source());
            DragOperation answer = target ? target->draggingEntered(info) : DragOperations::none;
            if (target) target->m_lastEntered = answer;
            apply(drag, answer);
            // Keep receiving moves even while refused, as the destination
            // may change its mind (draggingUpdated).
            drag->accept();
            if (answer == DragOperations::none) drag->setDropAction(Qt::IgnoreAction);
            return true;
        }
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!m_inside) {
                drag->ignore();
                return true;
            }
            auto* target = destination.get();
            DraggingInfo info(drag->mimeData(), drag->possibleActions(), drag->position().toPoint(),
                              drag->modifiers(), drag->source());
            DragOperation answer = target ? target->draggingUpdated(info) : DragOperations::none;
            apply(drag, answer);
            return true;
        }
        case QEvent::DragLeave: {
            if (m_inside) {
                m_inside = false;
                if (auto* target = destination.get()) target->draggingExited();
            }
            event->accept();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!m_inside) {
                drop->ignore();
                return true;
            }
            m_inside = false;
            auto* target = destination.get();
            DraggingInfo info(drop->mimeData(), drop->possibleActions(), drop->position().toPoint(),
                              drop->modifiers(), drop->source());
            const bool done = target && target->performDragOperation(info);
            if (done) {
                if (!(drop->possibleActions() & drop->dropAction()))
                    drop->setDropAction(qtDropActionFromOperation(info.draggingSourceOperationMask()));
                drop->accept();
            } else {
                drop->setDropAction(Qt::IgnoreAction);
                drop->ignore();
            }
            return true;
        }
        default:
            return false;
        }
    }

private:
    bool accepts(const QMimeData* data) const
    {
        if (!data) return false;
        for (const auto& type : types)
            if (data->hasFormat(type)) return true;
        return false;
    }

    static void apply(QDragMoveEvent* drag, DragOperation answer)
    {
        const DragOperation allowed = answer & dragOperationsFromQt(drag->possibleActions());
        if (allowed == DragOperations::none) {
            drag->setDropAction(Qt::IgnoreAction);
            drag->ignore();
            return;
        }
        drag->setDropAction(qtDropActionFromOperation(allowed));
        drag->accept();
    }

    QWidget* m_widget;
    bool m_inside = false;
};

namespace {
DragEventBridge* bridgeOf(const QWidget* widget)
{
    if (!widget) return nullptr;
    for (QObject* child : widget->children())
        if (auto* bridge = dynamic_cast<DragEventBridge*>(child)) return bridge;
    return nullptr;
}
}  // namespace

void registerForDraggedTypes(QWidget* widget, const QStringList& types, DraggingDestination* destination)
{
    if (!widget) return;
    DragEventBridge* bridge = bridgeOf(widget);
    if (!bridge) bridge = new DragEventBridge(widget);
    bridge->types = types;
    bridge->destination = destination ? destination->weakDestination() : WeakRef<DraggingDestination>();
    widget->setAcceptDrops(true);
}

void unregisterDraggedTypes(QWidget* widget)
{
    if (DragEventBridge* bridge = bridgeOf(widget)) {
        widget->removeEventFilter(bridge);
        delete bridge;
        widget->setAcceptDrops(false);
    }
}

QStringList registeredDraggedTypes(const QWidget* widget)
{
    const DragEventBridge* bridge = bridgeOf(widget);
    return bridge ? bridge->types : QStringList();
}

#include "rx/PropertyObservable.h"

#include <QMetaMethod>
#include <QMetaProperty>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace rx {
namespace {

// Receives the property's notify signal (a signal can only be connected by
// its meta-method to a slot) and forwards it.
class PropertyNotifyReceiver : public QObject {
    Q_OBJECT
public:
    explicit PropertyNotifyReceiver(std::function<void()> fire) : m_fire(std::move(fire)) {}

public slots:
    void notified()
    {
        if (m_fire) m_fire();
    }

private:
    std::function<void()> m_fire;
};

}  // namespace

Observable<QVariant> fromPropertyVariant(QObject* object, const char* propertyName)
{
    QPointer<QObject> weakObject(object);
    const QByteArray name(propertyName);
    return Observable<QVariant>::create([weakObject, name](const Observer<QVariant>& observer) -> Disposable {
        QObject* target = weakObject.data();
        if (!target) {
            observer.onCompleted();
            return Disposable();
        }
        const int index = target->metaObject()->indexOfProperty(name.constData());
        if (index < 0) {
            observer.onError(std::make_exception_ptr(
                std::invalid_argument("no property named " + name.toStdString())));
            return Disposable();
        }
        const QMetaProperty property = target->metaObject()->property(index);
        observer.onNext(property.read(target));
        if (!property.hasNotifySignal()) {
            observer.onCompleted();
            return Disposable();
        }
        auto receiver = std::make_shared<QPointer<PropertyNotifyReceiver>>();
        auto disposed = std::make_shared<std::atomic<bool>>(false);
        auto* r = new PropertyNotifyReceiver([weakObject, property, observer, disposed]() {
            if (disposed->load()) return;
            if (QObject* o = weakObject.data()) observer.onNext(property.read(o));
        });
        *receiver = r;
        const int slotIndex = r->metaObject()->indexOfSlot("notified()");
        QObject::connect(target, property.notifySignal(), r, r->metaObject()->method(slotIndex), Qt::DirectConnection);
        // The receiver lives as long as the object unless disposed first.
        QObject::connect(target, &QObject::destroyed, r, [observer, receiver, disposed]() {
            if (PropertyNotifyReceiver* alive = receiver->data()) alive->deleteLater();
            if (!disposed->exchange(true)) observer.onCompleted();
        });
        // Disposing may happen inside a notification: the receiver stops
        // forwarding at once and goes later.
        return Disposable::create([receiver, disposed]() {
            disposed->store(true);
            if (PropertyNotifyReceiver* alive = receiver->data()) {
                alive->deleteLater();
            }
        });
    });
}

}  // namespace rx

#include "PropertyObservable.moc"

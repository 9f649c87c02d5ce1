#include "HalvikUI/ViewExtensions.h"

#include <QEvent>
#include <QPointer>

bool paletteIsDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

namespace {

class AppearanceWatcher final : public QObject {
public:
    AppearanceWatcher(QWidget* view, std::function<void(bool)> changed)
        : QObject(view), m_dark(paletteIsDark(view->palette())), m_changed(std::move(changed))
    {
        view->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange ||
            event->type() == QEvent::StyleChange) {
            if (auto* widget = qobject_cast<QWidget*>(watched)) {
                const bool dark = paletteIsDark(widget->palette());
                if (dark != m_dark) {
                    m_dark = dark;
                    if (m_changed) m_changed(dark);
                }
            }
        }
        return false;
    }

private:
    bool m_dark;
    std::function<void(bool)> m_changed;
};

}  // namespace

rx::Observable<bool> isDarkModeObservable(QWidget* view)
{
    QPointer<QWidget> guarded(view);
    return rx::Observable<bool>::create([guarded](const rx::Observer<bool>& observer) {
        if (!guarded) return rx::Disposable();
        QPointer<AppearanceWatcher> watcher = new AppearanceWatcher(guarded, [observer](bool dark) { observer.onNext(dark); });
        return rx::Disposable::create([watcher]() {
            if (watcher) delete watcher.data();
        });
    });
}

QWidget* topmostParent(QWidget* widget)
{
    if (!widget) return nullptr;
    QWidget* window = widget->window();
    while (window && window->parentWidget()) window = window->parentWidget()->window();
    return window;
}

QWidget* firstAncestor(QWidget* view, const std::function<bool(QWidget*)>& where)
{
    for (QWidget* w = view; w; w = w->parentWidget())
        if (where(w)) return w;
    return nullptr;
}

#include "kits/X11KeyGrabber.h"

#include "kits/X11Keys.h"

#include "foundation/Dispatch.h"
#include "foundation/Log.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <map>
#include <vector>

namespace {

Log::Logger logger()
{
    return Log::Logger(QStringLiteral("info.kestrova.kits"), QStringLiteral("GlobalShortcuts"));
}

constexpr std::uint16_t kLockVariants[] = {0, X11Keys::lockMask, X11Keys::mod2Mask,
                                           std::uint16_t(X11Keys::lockMask | X11Keys::mod2Mask)};
constexpr std::uint16_t kMatchedModifiers =
    X11Keys::shiftMask | X11Keys::controlMask | X11Keys::mod1Mask | X11Keys::mod4Mask;

class X11KeyGrabber final : public GlobalKeyGrabber, public QAbstractNativeEventFilter {
public:
    X11KeyGrabber(xcb_connection_t* connection, xcb_window_t root) : connection_(connection), root_(root)
    {
        qApp->installNativeEventFilter(this);
    }

    ~X11KeyGrabber() override
    {
        if (!QCoreApplication::instance()) return;  // the connection went with the application
        QCoreApplication::instance()->removeNativeEventFilter(this);
        for (const auto& [id, grab] : grabs_) release(grab);
        xcb_flush(connection_);
    }

    bool isAvailable() const override { return true; }

    bool grab(int grabId, const KeyboardShortcut& shortcut) override
    {
        const auto keysym = X11Keys::keysymForKeyEquivalent(shortcut.keyEquivalent);
        if (!keysym) {
            logger().notice(QStringLiteral("no X11 key for the key equivalent of a shortcut; not grabbed"));
            return false;
        }
        const std::vector<xcb_keycode_t> keycodes = keycodesFor(*keysym);
        if (keycodes.empty()) {
            logger().notice(QStringLiteral("the keyboard has no key for keysym 0x%1; not grabbed").arg(*keysym, 0, 16));
            return false;
        }
        Grab grab{keycodes, X11Keys::modifierMask(shortcut)};
        std::vector<xcb_void_cookie_t> cookies;
        for (xcb_keycode_t keycode : keycodes) {
            for (std::uint16_t variant : kLockVariants) {
                cookies.push_back(xcb_grab_key_checked(connection_, 1, root_, std::uint16_t(grab.modifiers | variant),
                                                       keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            }
        }
        bool granted = true;
        for (const auto& cookie : cookies) {
            if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
                granted = false;
                std::free(error);
            }
        }
        if (!granted) {
            // Another client holds the combination.
            release(grab);
            xcb_flush(connection_);
            logger().notice(QStringLiteral("the X server refused a shortcut grab (taken by another client)"));
            return false;
        }
        grabs_[grabId] = std::move(grab);
        return true;
    }

    void ungrab(int grabId) override
    {
        const auto found = grabs_.find(grabId);
        if (found == grabs_.end()) return;
        release(found->second);
        grabs_.erase(found);
        xcb_flush(connection_);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override
    {
        if (eventType != "xcb_generic_event_t" || !message) return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        const std::uint8_t type = event->response_type & 0x7F;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        const std::uint16_t modifiers = key->state & kMatchedModifiers;
        for (const auto& [id, grab] : grabs_) {
            if (grab.modifiers != modifiers) continue;
            bool matches = false;
            for (xcb_keycode_t keycode : grab.keycodes) matches = matches || keycode == key->detail;
            if (!matches) continue;
            if (type == XCB_KEY_RELEASE) {
                lastRelease_[key->detail] = key->time;
                return true;
            }
            // Auto-repeat sends a release and a press with the same time.
            const auto released = lastRelease_.find(key->detail);
            if (released != lastRelease_.end() && released->second == key->time) return true;
            const int grabId = id;
            std::weak_ptr<int> alive = alive_;
            DispatchQueue::main().async([this, alive, grabId] {
                if (alive.lock()) activated(grabId);
            });
            return true;
        }
        return false;
    }

private:
    struct Grab {
        std::vector<xcb_keycode_t> keycodes;
        std::uint16_t modifiers = 0;
    };

    void release(const Grab& grab)
    {
        for (xcb_keycode_t keycode : grab.keycodes) {
            for (std::uint16_t variant : kLockVariants)
                xcb_ungrab_key(connection_, keycode, root_, std::uint16_t(grab.modifiers | variant));
        }
    }

    // Every key whose first two levels carry the keysym.
    std::vector<xcb_keycode_t> keycodesFor(std::uint32_t keysym) const
    {
        std::vector<xcb_keycode_t> result;
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        const int first = setup->min_keycode;
        const int count = int(setup->max_keycode) - first + 1;
        if (count <= 0) return result;
        xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, xcb_keycode_t(first), std::uint8_t(count)), nullptr);
        if (!reply) return result;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply);
        const int perKeycode = reply->keysyms_per_keycode;
        const int total = xcb_get_keyboard_mapping_keysyms_length(reply);
        const int levels = perKeycode < 2 ? perKeycode : 2;
        for (int index = 0; perKeycode > 0 && index < count && (index + 1) * perKeycode <= total; ++index) {
            for (int level = 0; level < levels; ++level) {
                if (keysyms[index * perKeycode + level] == keysym) {
                    result.push_back(xcb_keycode_t(first + index));
                    break;
                }
            }
        }
        std::free(reply);
        return result;
    }

    xcb_connection_t* const connection_;
    const xcb_window_t root_;
    std::map<int, Grab> grabs_;
    std::map<xcb_keycode_t, xcb_timestamp_t> lastRelease_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace

std::unique_ptr<GlobalKeyGrabber> makeX11KeyGrabber()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection)) return nullptr;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.rem || !screens.data) return nullptr;
    return std::make_unique<X11KeyGrabber>(connection, screens.data->root);
}

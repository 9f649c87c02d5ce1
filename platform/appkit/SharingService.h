#pragma once

// Sharing a text and a picture (NSSharingServicePicker, NSSharingService).
//
// The services: "E-mail" while the desktop's `xdg-email` is on PATH (looked
// up at every share), "Copy" (the text and the picture as PNG, one
// clipboard item) and, with a picture, "Save Image…" (a save panel, a .png
// written whole or not at all; a failure is shown in an alert).
//
// E-mail writes the picture into a private folder of the profile's runtime
// folder (the folder 0700, the file 0600, a fixed dated name; pictures of
// earlier shares are removed first) and starts
// `xdg-email --utf8 --body <text> --attach <file>` as an argument list (never
// through a shell). Control characters other than line breaks are dropped
// from the body. A mailer that cannot be started or ends with a non-zero
// status is reported in an alert.
//
// `SharingServicePicker` shows the services as a menu below its anchor; its
// delegate may narrow them. Menus go through a replaceable presenter, so
// tests choose an entry without showing anything.
//
// Main thread only.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QMenu;
class QWidget;

// What is shared: a text and, optionally, a picture (its device pixel ratio
// says how many pixels make a point).
struct SharingItems {
    QString text;
    std::optional<QImage> image;
};

class SharingService {
public:
    enum class Kind { email, copy, saveImage };

    explicit SharingService(Kind kind) : m_kind(kind) {}

    Kind kind() const { return m_kind; }
    // The menu entry's title (localised).
    QString title() const;
    // Whether the service can share these items.
    bool canPerform(const SharingItems& items) const;

    // Shares the items; alerts and panels attach to `window` (may be null).
    void perform(const SharingItems& items, QWidget* window) const;

    // The services for the items, in menu order (e-mail only while the
    // mailer is on PATH).
    static std::vector<SharingService> servicesForItems(const SharingItems& items);

    // The desktop's mailer, looked up on PATH now; none when missing.
    static std::optional<QString> emailToolPath();
    // The text as a mail body: control characters dropped except line
    // feeds (a carriage return before a line feed goes, a lone one becomes
    // a line feed).
    static QString mailBody(const QString& text);
    // The arguments the mailer gets.
    static QStringList mailArguments(const QString& text, const QString& attachmentPath);
    // The private folder e-mail attachments are written to.
    static QString attachmentFolder();
    // Writes the picture for e-mail (earlier pictures removed); the path, or
    // none with `error` set.
    static std::optional<QString> writeAttachment(const QImage& image, QString* error = nullptr);
    // Writes the picture as PNG to `path` whole or not at all; false with
    // `error` set when it failed.
    static bool writePNG(const QImage& image, const QString& path, QString* error = nullptr);

    friend bool operator==(const SharingService& a, const SharingService& b) { return a.m_kind == b.m_kind; }

private:
    void email(const SharingItems& items, QWidget* window) const;
    void copy(const SharingItems& items) const;
    void saveImage(const SharingItems& items, QWidget* window) const;

    Kind m_kind;
};

class SharingServicePicker;

class SharingServicePickerDelegate {
public:
    virtual ~SharingServicePickerDelegate() = default;
    // The services to offer, given the ones proposed (in menu order).
    virtual std::vector<SharingService> sharingServicesForItems(SharingServicePicker& picker, const SharingItems& items,
                                                                std::vector<SharingService> proposed) = 0;
};

class SharingServicePicker : public QObject {
    Q_OBJECT

public:
    // Shows the menu at a global position (the built-in one pops it up and
    // returns at once). Tests install their own to pick an entry.
    using MenuPresenter = std::function<void(QMenu& menu, const QPoint& globalPosition)>;

    explicit SharingServicePicker(SharingItems items);
    ~SharingServicePicker() override;

    const SharingItems& items() const { return m_items; }
    SharingServicePickerDelegate* delegate() const { return m_delegate; }
    void setDelegate(SharingServicePickerDelegate* delegate) { m_delegate = delegate; }

    // The services the menu would list now.
    std::vector<SharingService> services();

    // Opens the menu below `rect` of `view` (`edge` is the anchor edge the
    // caller prefers; the menu always opens below). The picker stays alive
    // until the menu has closed and its choice has run; a picker given to
    // `show` is owned by the menu from then on (pass one made with new).
    void showRelativeToRect(const QRect& rect, QWidget* view, int edge = 1);

    // Tests: replace how the menu is shown (empty: the built-in popup).
    static void setMenuPresenterForTesting(MenuPresenter presenter);

private:
    SharingItems m_items;
    SharingServicePickerDelegate* m_delegate = nullptr;
};

// Tests: installs a menu presenter for a scope.
class ScopedSharingMenuPresenter {
public:
    explicit ScopedSharingMenuPresenter(SharingServicePicker::MenuPresenter presenter)
    {
        SharingServicePicker::setMenuPresenterForTesting(std::move(presenter));
    }
    ~ScopedSharingMenuPresenter() { SharingServicePicker::setMenuPresenterForTesting({}); }
    ScopedSharingMenuPresenter(const ScopedSharingMenuPresenter&) = delete;
    ScopedSharingMenuPresenter& operator=(const ScopedSharingMenuPresenter&) = delete;
};

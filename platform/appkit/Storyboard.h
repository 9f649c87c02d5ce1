#pragma once

// Storyboards and nibs: a process-wide table of builders in place of
// interface files.
//
// A storyboard is a name with scenes by identifier; each scene is a builder
// that makes a controller (a WindowController with its window and content,
// or a ViewController) and sets its outlets. A nib is a name with one
// builder that makes a view for its owner (a ViewController loading its
// view, or any object) and sets the owner's outlets.
//
// Each module registers its storyboards and nibs in one function of its own
// (for example registerMainWindowStoryboard()), called by the program at
// start and by tests; registering a name again replaces its builder.
//
//   auto controller = Storyboard::named("Main").instantiateController<MainWindowController>("MainWindowController");
//
// Instantiation sends the controller `awakeFromNib()` and, for a window
// controller, `windowDidLoad()` once its window and content are in. An
// unknown storyboard or identifier answers null (and is logged).
//
// Main thread only.

#include "appkit/Responder.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QObject;
class QWidget;

class Storyboard {
public:
    using SceneBuilder = std::function<std::shared_ptr<Responder>(Storyboard& storyboard)>;

    // The storyboard of that name (made empty on first use; the reference
    // stays valid for the life of the process, until resetForTesting).
    static Storyboard& named(const QString& name);
    // Registers (or replaces) a scene.
    static void registerScene(const QString& storyboardName, const QString& identifier, SceneBuilder builder);
    // The scene made by `instantiateInitialController`.
    static void setInitialScene(const QString& storyboardName, const QString& identifier);
    // Tests: forgets every storyboard and nib.
    static void resetForTesting();

    QString name() const { return m_name; }
    bool hasScene(const QString& identifier) const;
    QStringList sceneIdentifiers() const;

    // A new controller of the scene, or null (logged) when the storyboard
    // has no such scene.
    std::shared_ptr<Responder> instantiateControllerWithIdentifier(const QString& identifier);
    std::shared_ptr<Responder> instantiateInitialController();
    // The same, cast to T (null when the scene makes something else).
    template <class T>
    std::shared_ptr<T> instantiateController(const QString& identifier)
    {
        return std::dynamic_pointer_cast<T>(instantiateControllerWithIdentifier(identifier));
    }

    explicit Storyboard(const QString& name) : m_name(name) {}

private:
    QString m_name;
};

class Nib {
public:
    // Builds the view for `owner` and sets the owner's outlets.
    using Builder = std::function<QWidget*(QObject& owner)>;

    // Registers (or replaces) a nib.
    static void registerNib(const QString& name, Builder builder);
    static bool exists(const QString& name);
    // The view built for `owner`, or null (logged) when no such nib exists.
    static QWidget* instantiate(const QString& name, QObject& owner);
};

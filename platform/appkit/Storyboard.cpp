#include "appkit/Storyboard.h"

#include "appkit/AppKitState.h"
#include "appkit/StoryboardRegistry.h"
#include "appkit/ViewController.h"
#include "appkit/WindowController.h"
#include "foundation/Log.h"

#include <QWidget>

namespace {

Log::Logger log()
{
    return Log::Logger(QStringLiteral("info.kestrova.appkit"), QStringLiteral("Storyboard"));
}

InterfaceRegistry& registry()
{
    return AppKitState::interfaceRegistry();
}

}  // namespace

Storyboard& Storyboard::named(const QString& name)
{
    auto& boards = registry().storyboards;
    auto it = boards.find(name);
    if (it == boards.end()) it = boards.insert(name, std::make_shared<Storyboard>(name));
    return *it.value();
}

void Storyboard::registerScene(const QString& storyboardName, const QString& identifier, SceneBuilder builder)
{
    auto& r = registry();
    auto& scenes = r.scenes[storyboardName];
    if (!scenes.contains(identifier)) r.sceneOrder[storyboardName].append(identifier);
    scenes.insert(identifier, std::move(builder));
    (void)named(storyboardName);
}

void Storyboard::setInitialScene(const QString& storyboardName, const QString& identifier)
{
    registry().initialScenes.insert(storyboardName, identifier);
}

void Storyboard::resetForTesting()
{
    AppKitState::resetInterfaceRegistry();
}

bool Storyboard::hasScene(const QString& identifier) const
{
    return registry().scenes.value(m_name).contains(identifier);
}

QStringList Storyboard::sceneIdentifiers() const
{
    return registry().sceneOrder.value(m_name);
}

std::shared_ptr<Responder> Storyboard::instantiateControllerWithIdentifier(const QString& identifier)
{
    // A copy: the builder may register further scenes.
    const SceneBuilder builder = registry().scenes.value(m_name).value(identifier);
    if (!builder) {
        log().error(QStringLiteral("storyboard \"%1\" has no scene \"%2\"").arg(m_name, identifier));
        return nullptr;
    }
    std::shared_ptr<Responder> controller = builder(*this);
    if (!controller) {
        log().error(QStringLiteral("scene \"%2\" of storyboard \"%1\" built nothing").arg(m_name, identifier));
        return nullptr;
    }
    if (auto* windowController = dynamic_cast<WindowController*>(controller.get())) {
        windowController->finishLoadingFromStoryboard(this);
    } else if (auto* viewController = dynamic_cast<ViewController*>(controller.get())) {
        viewController->setStoryboard(this);
        if (viewController->identifier().isEmpty()) viewController->setIdentifier(identifier);
        viewController->awakeFromNib();
    }
    return controller;
}

std::shared_ptr<Responder> Storyboard::instantiateInitialController()
{
    const QString identifier = registry().initialScenes.value(m_name);
    if (identifier.isEmpty()) {
        log().error(QStringLiteral("storyboard \"%1\" has no initial scene").arg(m_name));
        return nullptr;
    }
    return instantiateControllerWithIdentifier(identifier);
}

// ---- Nib

void Nib::registerNib(const QString& name, Builder builder)
{
    registry().nibs.insert(name, std::move(builder));
}

bool Nib::exists(const QString& name)
{
    return static_cast<bool>(registry().nibs.value(name));
}

QWidget* Nib::instantiate(const QString& name, QObject& owner)
{
    const Builder builder = registry().nibs.value(name);
    if (!builder) {
        log().error(QStringLiteral("no nib named \"%1\"").arg(name));
        return nullptr;
    }
    return builder(owner);
}

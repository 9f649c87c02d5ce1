#pragma once

// The tables behind Storyboard and Nib (held by AppKitState).

#include "appkit/Storyboard.h"

#include <QHash>
#include <QString>

#include <memory>

struct InterfaceRegistry {
    QHash<QString, std::shared_ptr<Storyboard>> storyboards;
    QHash<QString, QHash<QString, Storyboard::SceneBuilder>> scenes;
    QHash<QString, QStringList> sceneOrder;
    QHash<QString, QString> initialScenes;
    QHash<QString, Nib::Builder> nibs;
};

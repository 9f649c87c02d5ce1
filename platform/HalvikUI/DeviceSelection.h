#pragma once

// Which devices' activities the main window shows: all of them (no device
// filter, never an empty list), or the devices named by global identifier.
// Kept in the main application's preferences.
//
// DeviceSelectionButtonController manages the toolbar's device button: its
// menu lists "All Devices" and the devices that recorded activities in the
// shown range; choosing one sets the relay (and the preference).
//
// Main thread only.

#include "HalvikDatabase/Database.h"
#include "HalvikUI/TimelineHolder.h"

#include <QObject>
#pragma push_macro("forever")
#pragma push_macro("emit")
#undef forever
#undef emit
#include "rx/Rx.h"
#pragma pop_macro("emit")
#pragma pop_macro("forever")

#include <QPointer>
#include <QString>

#include <map>
#include <optional>
#include <memory>
#include <set>
#include <vector>

class Button;
class Menu;
class MenuItem;

class DeviceSelection {
public:
    // DeviceSelection.all
    static DeviceSelection all() { return DeviceSelection(); }
    static DeviceSelection devices(std::set<QString> globalIDs);

    bool isAll() const { return m_all; }
    const std::set<QString>& globalIDs() const { return m_globalIDs; }
    // The selected devices that exist (all of them for `all`).
    std::vector<Device> matchingDevices(const std::map<QString, Device>& devicesByGlobalID) const;

    // The stored selection ("MainWindowController_deviceSelection"; absent:
    // all) and storing one.
    static QString preferenceKey() { return QStringLiteral("MainWindowController_deviceSelection"); }
    static DeviceSelection stored();
    void store() const;

    // The device filter of a selection: none for all devices (never an
    // empty list), else the matching devices of the holder (an empty
    // holder while there is none).
    std::optional<std::vector<Device>> deviceFilter(const std::shared_ptr<const DevicesHolder>& holder) const;

    friend bool operator==(const DeviceSelection&, const DeviceSelection&) = default;

private:
    bool m_all = true;
    std::set<QString> m_globalIDs;
};

class DeviceSelectionButtonController : public QObject {
    Q_OBJECT

public:
    // DeviceSelectionButtonController(_:managedButton:deviceSelectionRelay:
    // prefilteredAppActivities:)
    DeviceSelectionButtonController(std::shared_ptr<PotentiallyMutableDatabase> db, Button* managedButton,
                                    rx::BehaviorRelay<DeviceSelection> deviceSelectionRelay,
                                    rx::Observable<AppActivitiesHolder> prefilteredAppActivities);
    ~DeviceSelectionButtonController() override;

    // The menu as it stands (rebuilt with every change).
    const std::shared_ptr<Menu>& menu() const { return m_menu; }
    // The button's title for a selection.
    QString titleFor(const DeviceSelection& selection) const;
    void choose(const DeviceSelection& selection);

private:
    void rebuild();

    std::shared_ptr<PotentiallyMutableDatabase> m_db;
    QPointer<Button> m_button;
    rx::BehaviorRelay<DeviceSelection> m_relay;
    std::set<qint64> m_deviceIDsInRange;
    std::shared_ptr<Menu> m_menu;
    rx::DisposeBag m_disposeBag;
};

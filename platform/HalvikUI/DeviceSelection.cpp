#include "HalvikUI/DeviceSelection.h"

#include "HalvikLegacy/MainAppPreferences.h"
#include "appkit/Button.h"
#include "appkit/Menu.h"
#include "foundation/Localization.h"

DeviceSelection DeviceSelection::devices(std::set<QString> globalIDs)
{
    DeviceSelection selection;
    selection.m_all = false;
    selection.m_globalIDs = std::move(globalIDs);
    return selection;
}

std::vector<Device> DeviceSelection::matchingDevices(const std::map<QString, Device>& devicesByGlobalID) const
{
    std::vector<Device> result;
    for (const auto& [id, device] : devicesByGlobalID)
        if (m_all || m_globalIDs.count(id)) result.push_back(device);
    return result;
}

std::optional<std::vector<Device>> DeviceSelection::deviceFilter(const std::shared_ptr<const DevicesHolder>& holder) const
{
    if (m_all) return std::nullopt;
    return matchingDevices(holder ? holder->devicesByGlobalID : std::map<QString, Device>{});
}

DeviceSelection DeviceSelection::stored()
{
    const auto ids = MainAppPreferences::sharedInstance().getStringArray(preferenceKey());
    if (!ids) return all();
    return devices(std::set<QString>(ids->begin(), ids->end()));
}

void DeviceSelection::store() const
{
    if (m_all) {
        MainAppPreferences::sharedInstance().removeObject(preferenceKey());
        return;
    }
    QStringList ids;
    for (const QString& id : m_globalIDs) ids << id;
    MainAppPreferences::sharedInstance().set(QVariant(ids), preferenceKey());
}

DeviceSelectionButtonController::DeviceSelectionButtonController(std::shared_ptr<PotentiallyMutableDatabase> db,
                                                                 Button* managedButton,
                                                                 rx::BehaviorRelay<DeviceSelection> deviceSelectionRelay,
                                                                 rx::Observable<AppActivitiesHolder> prefilteredAppActivities)
    : m_db(std::move(db)), m_button(managedButton), m_relay(std::move(deviceSelectionRelay)), m_menu(Menu::make())
{
    if (m_button) {
        QObject::connect(m_button, &QAbstractButton::clicked, this, [this] {
            if (m_button) m_menu->popUp(m_button->mapToGlobal(QPoint(0, m_button->height())));
        });
    }
    prefilteredAppActivities
        .subscribe([this](const AppActivitiesHolder& holder) {
            std::set<qint64> ids;
            for (const auto& a : holder.items())
                if (a.deviceID) ids.insert(a.deviceID->rawValue);
            if (ids == m_deviceIDsInRange) return;
            m_deviceIDsInRange = std::move(ids);
            rebuild();
        })
        .disposed(m_disposeBag);
    m_relay.asObservable().subscribe([this](const DeviceSelection&) { rebuild(); }).disposed(m_disposeBag);
    if (m_db) m_db->devicesHolder().asObservable().subscribe([this](const auto&) { rebuild(); }).disposed(m_disposeBag);
}

DeviceSelectionButtonController::~DeviceSelectionButtonController() = default;

QString DeviceSelectionButtonController::titleFor(const DeviceSelection& selection) const
{
    if (selection.isAll()) return L("All Devices", "Main Window: Title of the device button when every device is shown.");
    const auto holder = m_db ? m_db->devicesHolder().value() : nullptr;
    QStringList names;
    for (const QString& id : selection.globalIDs()) {
        if (holder) {
            auto it = holder->devicesByGlobalID.find(id);
            if (it != holder->devicesByGlobalID.end()) names << it->second.name;
        }
    }
    if (names.size() == 1) return names.front();
    return Localization::localizedFormat("%d Devices", "Main Window: Title of the device button for several devices.",
                                         int(selection.globalIDs().size()));
}

void DeviceSelectionButtonController::choose(const DeviceSelection& selection)
{
    selection.store();
    m_relay.accept(selection);
}

void DeviceSelectionButtonController::rebuild()
{
    m_menu->removeAllItems();
    const DeviceSelection current = m_relay.value();
    auto allItem = MenuItem::make(titleFor(DeviceSelection::all()));
    allItem->setState(current.isAll() ? ControlStateValue::on : ControlStateValue::off);
    allItem->setHandler([this](MenuItem&) { choose(DeviceSelection::all()); });
    m_menu->addItem(allItem);
    const auto holder = m_db ? m_db->devicesHolder().value() : nullptr;
    if (holder) {
        bool separated = false;
        for (const auto& [globalID, device] : holder->devicesByGlobalID) {
            if (!m_deviceIDsInRange.count(device.id.rawValue) && !current.globalIDs().count(globalID)) continue;
            if (!separated) {
                m_menu->addItem(MenuItem::separatorItem());
                separated = true;
            }
            auto item = MenuItem::make(device.name.isEmpty() ? globalID : device.name);
            item->setState(!current.isAll() && current.globalIDs().count(globalID) ? ControlStateValue::on
                                                                                     : ControlStateValue::off);
            const QString id = globalID;
            item->setHandler([this, id](MenuItem&) { choose(DeviceSelection::devices({id})); });
            m_menu->addItem(item);
        }
    }
    if (m_button) {
        m_button->setTitle(titleFor(current));
        m_button->setToolTip(titleFor(current));
    }
}

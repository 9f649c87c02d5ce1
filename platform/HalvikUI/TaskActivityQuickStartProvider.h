#pragma once

// Quick-start items of the status menu: the latest distinct time entries
// (title and project) of the last two weeks, each of which starts a timer
// with the same title and project.

#include "HalvikUI/ActivityStore.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class OngoingTaskActivityManager;

struct QuickStartItem {
    QString menuTitle;
    std::optional<QString> title;
    std::optional<Identifier<Project>> projectID;
};

class TaskActivityQuickStartProvider {
public:
    // Items this provider inserts carry this tag; they are inserted after
    // the item tagged `anchorTag` (the start-timer item), else at the top.
    static constexpr std::int64_t menuItemTag = 0x51534954;
    static constexpr std::int64_t anchorTag = 0x51534100;
    static constexpr int maximumItems = 5;
    static constexpr double lookBackSeconds = 14 * 86400.0;

    static TaskActivityQuickStartProvider& sharedInstance();
    static void resetSharedInstanceForTesting();

    // Without one set, the shared database wrapper's writer's manager.
    void setOngoingTaskActivityManager(std::weak_ptr<OngoingTaskActivityManager> manager);

    std::vector<QuickStartItem> quickStartItems() const;
    // Starts a timer for the item; answers whether it started.
    bool startQuickStartItem(const QuickStartItem& item) const;

    // Replaces the quick-start items of `menu` (a Menu of appkit: items(),
    // itemAtIndex, removeItemAtIndex, insertItem, indexOfItemWithTag; its
    // items: make, setTag, setHandler, setIndentationLevel).
    template <class MenuT>
    void insertQuickStartMenuItemsInto(MenuT& menu) const
    {
        using ItemPointer = decltype(menu.itemAtIndex(0));
        using Item = typename ItemPointer::element_type;
        int insertAt = -1;
        for (int i = menu.numberOfItems() - 1; i >= 0; --i) {
            if (menu.itemAtIndex(i)->tag() == menuItemTag) {
                insertAt = i;
                menu.removeItemAtIndex(i);
            }
        }
        if (insertAt < 0) {
            const int anchor = menu.indexOfItemWithTag(anchorTag);
            insertAt = anchor >= 0 ? anchor + 1 : 0;
        }
        for (const auto& quick : quickStartItems()) {
            auto item = Item::make(quick.menuTitle);
            item->setTag(menuItemTag);
            item->setIndentationLevel(1);
            item->setHandler([quick](Item&) { TaskActivityQuickStartProvider::sharedInstance().startQuickStartItem(quick); });
            menu.insertItem(item, insertAt++);
        }
    }

private:
    std::shared_ptr<OngoingTaskActivityManager> manager() const;
    std::weak_ptr<OngoingTaskActivityManager> m_manager;
};

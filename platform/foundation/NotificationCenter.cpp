#include "foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

struct NotificationCenter::State {
    struct Entry {
        QString name;
        const void* object = nullptr;
        std::optional<DispatchQueue> queue;
        Block block;
        std::atomic<bool> active{true};

        bool matches(const Notification& n) const
        {
            return (name.isEmpty() || name == n.name) && (!object || object == n.object);
        }
    };

    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Entry>> entries;

    void remove(const std::shared_ptr<Entry>& entry)
    {
        entry->active.store(false, std::memory_order_release);
        std::lock_guard lock(mutex);
        entries.erase(std::remove(entries.begin(), entries.end(), entry), entries.end());
    }

    class Token final : public NotificationObserver {
    public:
        Token(std::weak_ptr<State> state, std::shared_ptr<Entry> entry)
            : state_(std::move(state)), entry_(std::move(entry))
        {
        }
        ~Token() override { remove(); }

        void remove() override
        {
            if (!entry_->active.load(std::memory_order_acquire)) return;
            if (auto state = state_.lock())
                state->remove(entry_);
            else
                entry_->active.store(false, std::memory_order_release);
        }

        bool isActive() const override { return entry_->active.load(std::memory_order_acquire); }

    private:
        std::weak_ptr<State> state_;
        std::shared_ptr<Entry> entry_;
    };
};

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter()
{
    // Tokens outliving the centre only mark their entry inactive; pending
    // queued deliveries see that and do nothing.
    std::lock_guard lock(state_->mutex);
    for (const auto& entry : state_->entries) entry->active.store(false, std::memory_order_release);
}

namespace {

// The process-wide centres, made on first use.
struct SharedCenters {
    NotificationCenter defaultCenter;
    NotificationCenter workspaceCenter;
};

SharedCenters& sharedCenters()
{
    static SharedCenters centers;
    return centers;
}

}  // namespace

NotificationCenter& NotificationCenter::defaultCenter() { return sharedCenters().defaultCenter; }

NotificationCenter& NotificationCenter::workspaceCenter() { return sharedCenters().workspaceCenter; }

void NotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo)
{
    post(Notification{name, object, userInfo});
}

void NotificationCenter::post(const Notification& notification)
{
    std::vector<std::shared_ptr<State::Entry>> matching;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& entry : state_->entries)
            if (entry->matches(notification)) matching.push_back(entry);
    }
    for (const auto& entry : matching) {
        if (!entry->active.load(std::memory_order_acquire)) continue;
        if (entry->queue) {
            entry->queue->async([entry, notification] {
                if (entry->active.load(std::memory_order_acquire)) entry->block(notification);
            });
        } else {
            entry->block(notification);
        }
    }
}

NotificationToken NotificationCenter::addObserver(const QString& name, const void* object,
                                                  std::optional<DispatchQueue> queue, Block block)
{
    auto entry = std::make_shared<State::Entry>();
    entry->name = name;
    entry->object = object;
    entry->queue = std::move(queue);
    entry->block = std::move(block);
    {
        std::lock_guard lock(state_->mutex);
        state_->entries.push_back(entry);
    }
    return std::make_shared<State::Token>(state_, std::move(entry));
}

void NotificationCenter::removeObserver(const NotificationToken& token)
{
    if (token) token->remove();
}

int NotificationCenter::observerCount() const
{
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(state_->entries.size());
}

#include "app/gui/idle_notify_owner.h"

#include <glib.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

struct CIdleNotifyOwner::Shared {
    std::mutex mutex;
    bool open = true;
    std::set<guint> pending; // idle sources not yet destroyed
    Handler handler;
};

struct CIdleNotifyOwner::Pending {
    std::shared_ptr<Shared> shared;
    uint32_t type;
    uintptr_t record;
    guint source = 0;
    bool delivered = false;
};

int CIdleNotifyOwner::Deliver(void *data) {
    auto *notify = static_cast<Pending *>(data);
    bool open;
    {
        std::lock_guard<std::mutex> lock(notify->shared->mutex);
        open = notify->shared->open;
    }
    if (open) {
        notify->delivered = true;
        notify->shared->handler(notify->type, notify->record);
    }
    return G_SOURCE_REMOVE;
}

// Runs once per source, delivered or not: a record nobody handled is freed
// here, so neither a closed owner nor a removed source leaks it.
void CIdleNotifyOwner::Destroy(void *data) {
    auto *notify = static_cast<Pending *>(data);
    {
        std::lock_guard<std::mutex> lock(notify->shared->mutex);
        notify->shared->pending.erase(notify->source);
    }
    if (!notify->delivered)
        free(reinterpret_cast<void *>(notify->record));
    delete notify;
}

CIdleNotifyOwner::CIdleNotifyOwner(Handler handler) : shared_(std::make_shared<Shared>()) {
    shared_->handler = std::move(handler);
}

CIdleNotifyOwner::~CIdleNotifyOwner() {
    Close();
}

bool CIdleNotifyOwner::PostNotify(uint32_t id, uintptr_t wparam, uintptr_t lparam) {
    if (id != WM_DEVCOMM_NOTIFY)
        return false;
    auto *notify = new Pending{shared_, static_cast<uint32_t>(wparam), lparam};
    // Held across g_idle_add_full so that the source's destroy notify,
    // which may run on the main thread at once, finds its id recorded.
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (!shared_->open) {
        notify->record = 0; // refused: the sender keeps and frees it
        delete notify;
        return false;
    }
    notify->source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, Deliver, notify, Destroy);
    shared_->pending.insert(notify->source);
    return true;
}

void CIdleNotifyOwner::Close() {
    std::vector<guint> sources;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->open = false;
        sources.assign(shared_->pending.begin(), shared_->pending.end());
    }
    // Outside the lock: removing a source runs its destroy notify.
    for (guint source : sources) {
        if (g_main_context_find_source_by_id(nullptr, source))
            g_source_remove(source);
    }
}

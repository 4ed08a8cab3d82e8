// The dialog's owner queue on the GTK main loop: each notification the
// worker posts becomes one idle callback on the default main context, so
// the dialog handles it on the user-interface thread, in posting order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/platform.h"

class CIdleNotifyOwner : public PlatOwner {
  public:
    // Called on the main loop's thread with the notification type and the
    // record, which then belongs to the handler.
    using Handler = std::function<void(uint32_t type, uintptr_t record)>;

    explicit CIdleNotifyOwner(Handler handler);
    // Close().
    ~CIdleNotifyOwner() override;
    CIdleNotifyOwner(const CIdleNotifyOwner &) = delete;
    CIdleNotifyOwner &operator=(const CIdleNotifyOwner &) = delete;

    // Any thread. Takes only WM_DEVCOMM_NOTIFY; false once closed (the
    // record then stays the sender's).
    bool PostNotify(uint32_t id, uintptr_t wparam, uintptr_t lparam) override;

    // Main loop's thread: refuses further posts and frees, with free(), the
    // records of notifications that were queued but not yet handled.
    void Close();

  private:
    struct Shared;
    struct Pending;
    static int Deliver(void *pending);
    static void Destroy(void *pending);

    std::shared_ptr<Shared> shared_;
};

// The virtual hidraw node: a FUSE low-level file system whose root is one
// regular file mounted over dir/name.
//
// Threads: one service thread runs the FUSE loop and alone talks to the
// kernel (every reply and poll notification). Callers reach it through the
// state under `lock` and wake it through the `wake` eventfd. Reads that must
// wait for a report are answered later by the service thread.
#define FUSE_USE_VERSION 35

#include "tools/vhid/vhid.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <list>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using report = std::vector<uint8_t>;

// hidraw keeps at most 64 reports per reader and drops newer ones.
constexpr size_t READER_QUEUE = 64;
// Host reports the device side has not taken yet; beyond this a write
// fails with EAGAIN, as a device that stops taking reports would make it.
constexpr size_t OUTPUT_QUEUE = 256;

// One open of the file that may read.
struct reader {
    // Filled by vhid_push_input and drained oldest first by op_read, or by serve when a read is
    // already waiting.
    std::deque<report> reports;
    std::deque<fuse_req_t> waiting; // blocking reads without a report yet
    // Owned by this reader until op_poll replaces it, serve takes it for a notification or
    // op_release destroys it.
    fuse_pollhandle *poll = nullptr;
};

// An answer that serve collects under the lock and sends after dropping it; data counts only when
// error is 0.
struct reply {
    fuse_req_t req;
    int error;
    report data;
};

} // namespace

// The members above `lock` are filled in by vhid_start before the service thread exists, so that
// thread reads them without locking. Afterwards only release changes them, once the thread has
// been joined.
struct vhid {
    std::string path;
    bool created_file = false;
    uint16_t vendor_id = 0;
    uint16_t product_id = 0;
    report descriptor;
    fuse_session *session = nullptr;
    int wake = -1;
    std::thread service;
    std::mutex unplug_lock; // one unplug at a time

    std::mutex lock; // guards what follows
    std::condition_variable output_ready;
    std::list<reader> readers; // stable addresses: fuse_file_info::fh
    std::deque<report> output;
    bool unplugged = false;
    bool refuse_writes = false; // vhid_refuse_writes
    std::string serial;         // vhid_set_serial
};

namespace {

// The user data is the device pointer that vhid_start handed to fuse_session_new.
vhid *device_of(fuse_req_t req) {
    return static_cast<vhid *>(fuse_req_userdata(req));
}

// Null for a write-only open, for which op_open leaves fh at 0.
reader *reader_of(const fuse_file_info *fi) {
    return reinterpret_cast<reader *>(fi->fh);
}

// An eventfd adds up its writes, so several wakes before the service thread looks merge into one,
// and a wake sent while it is busy still ends its next poll at once.
void wake_service(vhid *v) {
    eventfd_write(v->wake, 1);
}

// The mounted root is the device file itself, so FUSE_ROOT_ID is the one valid inode. The 0
// timeout keeps the kernel from caching the attributes.
void op_getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info *) {
    if (ino != FUSE_ROOT_ID) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    struct stat st = {};
    st.st_ino = ino;
    st.st_mode = S_IFREG | 0666;
    st.st_nlink = 1;
    st.st_uid = getuid();
    st.st_gid = getgid();
    fuse_reply_attr(req, &st, 0);
}

void op_open(fuse_req_t req, fuse_ino_t, fuse_file_info *fi) {
    vhid *v = device_of(req);
    fi->fh = 0;
    // The access mode is a two-bit value, not separate flags: O_RDONLY and O_RDWR both get a
    // reader, and only O_WRONLY goes without.
    if ((fi->flags & O_ACCMODE) != O_WRONLY) {
        std::lock_guard<std::mutex> hold(v->lock);
        v->readers.emplace_back();
        fi->fh = reinterpret_cast<uint64_t>(&v->readers.back());
    }
    // Every read and write reaches us whole, so report boundaries hold.
    fi->direct_io = 1;
    fi->nonseekable = 1;
    fuse_reply_open(req, fi);
}

// Frees the reader together with the reports it never read. The poll handle is taken out under the
// lock and destroyed after it; an error of 0 is how FUSE reports success.
void op_release(fuse_req_t req, fuse_ino_t, fuse_file_info *fi) {
    vhid *v = device_of(req);
    fuse_pollhandle *poll = nullptr;
    if (reader *r = reader_of(fi)) {
        std::lock_guard<std::mutex> hold(v->lock);
        poll = r->poll;
        v->readers.remove_if([r](const reader &each) { return &each == r; });
    }
    if (poll)
        fuse_pollhandle_destroy(poll);
    fuse_reply_err(req, 0);
}

// Answers at once when a report is queued or the read may not wait; otherwise the request is
// parked and serve answers it later.
void op_read(fuse_req_t req, fuse_ino_t, size_t size, off_t, fuse_file_info *fi) {
    vhid *v = device_of(req);
    reader *r = reader_of(fi);
    if (!r) {
        fuse_reply_err(req, EBADF);
        return;
    }
    report next;
    {
        std::lock_guard<std::mutex> hold(v->lock);
        if (r->reports.empty()) {
            // Looked at only once the queue is empty, so reports queued before an unplug can still
            // be read before ENODEV appears.
            if (v->unplugged) {
                fuse_reply_err(req, ENODEV);
            } else if (fi->flags & O_NONBLOCK) {
                fuse_reply_err(req, EAGAIN);
            } else {
                // No reply is sent here, which keeps the caller blocked. Parking happens under the
                // same lock as the queue check, so a report pushed meanwhile is either seen above
                // or finds this request in `waiting`.
                r->waiting.push_back(req);
            }
            return;
        }
        next = std::move(r->reports.front());
        r->reports.pop_front();
    }
    // One read consumes one report: a 64-byte report read with a size of 10 yields 10 bytes, and
    // the other 54 are gone.
    fuse_reply_buf(req, reinterpret_cast<const char *>(next.data()), std::min(size, next.size()));
}

// Each write becomes one entry in `output`, whatever its length, and vhid_read_output hands the
// entries out in the same order.
void op_write(fuse_req_t req, fuse_ino_t, const char *buf, size_t size, off_t, fuse_file_info *) {
    vhid *v = device_of(req);
    {
        std::lock_guard<std::mutex> hold(v->lock);
        // With 256 reports untaken the 257th write fails, even on a blocking descriptor; nothing
        // here waits for room.
        if (v->output.size() >= OUTPUT_QUEUE || v->refuse_writes) {
            fuse_reply_err(req, EAGAIN);
            return;
        }
        v->output.emplace_back(buf, buf + size);
    }
    v->output_ready.notify_all();
    fuse_reply_write(req, size);
}

void op_ioctl(fuse_req_t req, fuse_ino_t, unsigned int cmd, void *, fuse_file_info *,
              unsigned flags, const void *, size_t, size_t out_size) {
    vhid *v = device_of(req);
    // Set when a 32-bit process calls into a 64-bit kernel.
    if (flags & FUSE_IOCTL_COMPAT) {
        fuse_reply_err(req, ENOSYS);
        return;
    }
    switch (cmd) {
    case HIDIOCGRAWINFO: {
        hidraw_devinfo info = {};
        info.bustype = BUS_USB;
        // The kernel's struct has signed 16-bit fields. An ID such as 0xC000 is stored as -16384
        // but keeps its bits, so a host casting back to uint16_t gets 0xC000.
        info.vendor = static_cast<int16_t>(v->vendor_id);
        info.product = static_cast<int16_t>(v->product_id);
        fuse_reply_ioctl(req, 0, &info, std::min(out_size, sizeof info));
        return;
    }
    case HIDIOCGRDESCSIZE: {
        const int size = static_cast<int>(v->descriptor.size());
        fuse_reply_ioctl(req, 0, &size, std::min(out_size, sizeof size));
        return;
    }
    case HIDIOCGRDESC: {
        hidraw_report_descriptor descriptor = {};
        descriptor.size = static_cast<uint32_t>(v->descriptor.size());
        // Fits because vhid_start refuses descriptors above VHID_MAX_DESCRIPTOR, 4096 bytes, which
        // is also the size of the kernel's array.
        memcpy(descriptor.value, v->descriptor.data(), v->descriptor.size());
        fuse_reply_ioctl(req, 0, &descriptor, std::min(out_size, sizeof descriptor));
        return;
    }
    default:
        break;
    }
    // HIDIOCGRAWUNIQ(len) carries the caller's buffer length in the command.
    if (_IOC_TYPE(cmd) == 'H' && _IOC_NR(cmd) == 0x08 && _IOC_DIR(cmd) == _IOC_READ) {
        std::string serial;
        {
            std::lock_guard<std::mutex> hold(v->lock);
            serial = v->serial;
        }
        // Counts the terminating zero: serial "AB12" gives 5 bytes and a result of 5, an empty
        // serial 1. A 3-byte buffer gets "AB1" with no terminator.
        const size_t size = std::min(out_size, serial.size() + 1);
        fuse_reply_ioctl(req, static_cast<int>(size), serial.c_str(), size);
        return;
    }
    fuse_reply_err(req, ENOTTY);
}

// Reports the present state and keeps the handle, if the kernel sent one, so that serve can
// announce a later change.
void op_poll(fuse_req_t req, fuse_ino_t, fuse_file_info *fi, fuse_pollhandle *ph) {
    vhid *v = device_of(req);
    reader *r = reader_of(fi);
    unsigned events = POLLOUT | POLLWRNORM;
    fuse_pollhandle *old = nullptr;
    {
        std::lock_guard<std::mutex> hold(v->lock);
        if (r) {
            if (!r->reports.empty())
                events |= POLLIN | POLLRDNORM;
            // The kernel passes a handle only when it wants a notification. Ownership moves to the
            // reader, and clearing `ph` keeps the code below from destroying the handle just
            // stored.
            if (ph) {
                old = r->poll;
                r->poll = ph;
                ph = nullptr;
            }
        }
    }
    if (old)
        fuse_pollhandle_destroy(old);
    // Still set only for a write-only open, which has no reader to keep it.
    if (ph)
        fuse_pollhandle_destroy(ph);
    fuse_reply_poll(req, events);
}

// Answers the reads that waited and were given a report, were interrupted
// or outlived the device, and tells pollers about new reports. Runs on the
// service thread; the replies go out without the lock held.
void serve(vhid *v) {
    std::vector<reply> replies;
    std::vector<fuse_pollhandle *> notify;
    {
        std::lock_guard<std::mutex> hold(v->lock);
        for (reader &r : v->readers) {
            for (auto it = r.waiting.begin(); it != r.waiting.end();) {
                // Pairs the oldest waiting read with the oldest report. With two reads waiting and
                // one report, the first is answered and the second stays parked unless it was
                // interrupted or the device is gone.
                if (!r.reports.empty()) {
                    replies.push_back({*it, 0, std::move(r.reports.front())});
                    r.reports.pop_front();
                } else if (v->unplugged || fuse_req_interrupted(*it)) {
                    replies.push_back({*it, v->unplugged ? ENODEV : EINTR, {}});
                } else {
                    ++it;
                    continue;
                }
                it = r.waiting.erase(it);
            }
            // Runs after the waiting reads took their share, so pollers hear only of reports that
            // are left. A handle serves for one notification; the next op_poll brings a new one.
            if (r.poll && (!r.reports.empty() || v->unplugged)) {
                notify.push_back(r.poll);
                r.poll = nullptr;
            }
        }
    }
    for (reply &each : replies) {
        if (each.error)
            fuse_reply_err(each.req, each.error);
        else
            fuse_reply_buf(each.req, reinterpret_cast<const char *>(each.data.data()),
                           each.data.size());
    }
    for (fuse_pollhandle *ph : notify) {
        fuse_lowlevel_notify_poll(ph);
        fuse_pollhandle_destroy(ph);
    }
}

bool unplugged(vhid *v) {
    std::lock_guard<std::mutex> hold(v->lock);
    return v->unplugged;
}

// Waits on both the FUSE descriptor and the eventfd, handles at most one kernel request per round,
// and ends on unplug, session exit or a failing descriptor.
void run_service(vhid *v) {
    fuse_buf buf = {};
    pollfd fds[2] = {{fuse_session_fd(v->session), POLLIN, 0}, {v->wake, POLLIN, 0}};
    while (!fuse_session_exited(v->session) && !unplugged(v)) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents) {
            eventfd_t count;
            // Resets the counter to 0; otherwise the eventfd would stay readable and the loop
            // would spin.
            eventfd_read(v->wake, &count);
        }
        if (fds[0].revents & POLLIN) {
            const int got = fuse_session_receive_buf(v->session, &buf);
            if (got > 0)
                fuse_session_process_buf(v->session, &buf);
            else if (got != -EINTR && got != -EAGAIN)
                break;
        } else if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            break; // unmounted from outside
        }
        // Needed after either kind of wake: the eventfd may mean new reports, and a kernel message
        // may have been the interrupt of a parked read.
        serve(v);
    }
    {
        std::lock_guard<std::mutex> hold(v->lock);
        // Also covers an end that did not come from vhid_unplug, such as an outside unmount, so
        // that vhid_read_output and vhid_push_input stop treating the device as present.
        v->unplugged = true;
    }
    v->output_ready.notify_all();
    // Last chance to answer parked reads and wake pollers: the session still exists here, because
    // vhid_unplug joins this thread before it calls release.
    serve(v);
    // libfuse allocates this buffer on the first receive and reuses it, leaving the caller to free
    // it.
    free(buf.mem);
}

// Operations not listed stay null, and libfuse answers those itself.
const fuse_lowlevel_ops operations = [] {
    fuse_lowlevel_ops ops = {};
    ops.getattr = op_getattr;
    ops.open = op_open;
    ops.release = op_release;
    ops.read = op_read;
    ops.write = op_write;
    ops.ioctl = op_ioctl;
    ops.poll = op_poll;
    return ops;
}();

// The mount point: an empty regular file at dir/name.
bool make_mount_point(vhid *v) {
    struct stat st;
    // An existing regular file is used but not marked as created, so release leaves it in place; a
    // directory or device node is refused.
    if (stat(v->path.c_str(), &st) == 0)
        return S_ISREG(st.st_mode);
    // O_EXCL makes the call fail if someone else creates the file after the stat, so created_file
    // is never set for a foreign file.
    const int fd = open(v->path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    close(fd);
    v->created_file = true;
    return true;
}

// Each resource is marked as gone once released, so a repeated call does nothing. The unlink must
// follow the unmount, because a file that is still a mount point cannot be removed.
void release(vhid *v) {
    if (v->session) {
        // Closing the session's descriptor first cuts every user off at once;
        // the unmount is lazy when a user still holds the file open.
        fuse_session_unmount(v->session);
        fuse_session_destroy(v->session);
        v->session = nullptr;
    }
    if (v->created_file) {
        unlink(v->path.c_str());
        v->created_file = false;
    }
    if (v->wake >= 0)
        close(v->wake);
    v->wake = -1;
}

} // namespace

vhid *vhid_start(const vhid_config *config) {
    if (!config || !config->dir || !config->name || !*config->name || strchr(config->name, '/') ||
        (!config->descriptor && config->descriptor_len) ||
        config->descriptor_len > VHID_MAX_DESCRIPTOR)
        return nullptr;
    vhid *v = new vhid;
    v->path = std::string(config->dir) + "/" + config->name;
    v->vendor_id = config->vendor_id;
    v->product_id = config->product_id;
    v->descriptor.assign(config->descriptor, config->descriptor + config->descriptor_len);
    // Non-blocking, so that reading the counter cannot stall the service thread.
    v->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    const char *argv[] = {"vhid", "-o", "fsname=vhid,subtype=vhid"};
    fuse_args args = FUSE_ARGS_INIT(3, const_cast<char **>(argv));
    if (v->wake >= 0 && make_mount_point(v))
        v->session = fuse_session_new(&args, &operations, sizeof operations, v);
    fuse_opt_free_args(&args); // the option parser may have copied them
    if (!v->session || fuse_session_mount(v->session, v->path.c_str()) != 0) {
        // Nothing was mounted, so the session is destroyed without an unmount and cleared; release
        // then only removes the created file and closes the eventfd.
        if (v->session)
            fuse_session_destroy(v->session);
        v->session = nullptr;
        release(v);
        delete v;
        return nullptr;
    }
    // The service thread must never block in a read between its polls.
    const int fd = fuse_session_fd(v->session);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Comes last because run_service uses the session, the eventfd and the descriptor flags set
    // above.
    v->service = std::thread(run_service, v);
    return v;
}

int vhid_read_output(vhid *v, uint8_t *out, size_t max, int timeout_ms) {
    if (!v || (!out && max))
        return -1;
    std::unique_lock<std::mutex> hold(v->lock);
    // A negative timeout counts as 0, a plain look at the queue. The predicate is checked before
    // waiting and after each wake, so a spurious wake does not end the wait early.
    v->output_ready.wait_for(hold, std::chrono::milliseconds(std::max(timeout_ms, 0)),
                             [v] { return !v->output.empty() || v->unplugged; });
    // The queue goes first: reports written before an unplug are still returned, and -1 comes only
    // once they are used up.
    if (v->output.empty())
        return v->unplugged ? -1 : 0;
    const report next = std::move(v->output.front());
    v->output.pop_front();
    const size_t n = std::min(max, next.size());
    std::copy(next.begin(), next.begin() + n, out);
    return static_cast<int>(n);
}

int vhid_push_input(vhid *v, const uint8_t *data, size_t len) {
    if (!v || (!data && len))
        return -1;
    int took = 0;
    {
        std::lock_guard<std::mutex> hold(v->lock);
        if (v->unplugged)
            return -1;
        for (reader &r : v->readers) {
            // Readers are judged one by one: with two open and one already holding 64 reports, the
            // other still gets this one and the result is 1.
            if (r.reports.size() < READER_QUEUE) {
                r.reports.emplace_back(data, data + len);
                ++took;
            }
        }
    }
    if (took)
        wake_service(v);
    return took;
}

void vhid_refuse_writes(vhid *v) {
    if (!v)
        return;
    std::lock_guard<std::mutex> hold(v->lock);
    // Nothing sets this back, so the refusal lasts for the rest of the device's life.
    v->refuse_writes = true;
}

void vhid_set_serial(vhid *v, const char *serial) {
    if (!v)
        return;
    std::lock_guard<std::mutex> hold(v->lock);
    v->serial = serial ? serial : "";
}

void vhid_unplug(vhid *v) {
    if (!v)
        return;
    // A second caller waits here until the first is through, then finds the thread joined and the
    // resources released.
    std::lock_guard<std::mutex> one_at_a_time(v->unplug_lock);
    {
        std::lock_guard<std::mutex> hold(v->lock);
        // Must be set before the wake: a service thread woken earlier would see the device still
        // plugged in and go back to a poll without timeout.
        v->unplugged = true;
    }
    v->output_ready.notify_all();
    if (v->service.joinable()) {
        wake_service(v);
        v->service.join();
    }
    // Only after the join, since the service thread uses the session and the eventfd until it
    // returns.
    release(v);
}

void vhid_stop(vhid *v) {
    if (!v)
        return;
    vhid_unplug(v);
    // The unplug above has joined the service thread; destroying a std::thread that is still
    // joinable would terminate the program.
    delete v;
}

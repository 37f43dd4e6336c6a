// The synchronous image request of applets.
#include "windowing/uiproxy/uiproxy.h"

#include "core/tasks/loopback.h"
#include "core/tasks/queue_thread.h"

#include <stdexcept>

namespace bat {
namespace applet {

bool get_image_sync(tb::queue_thread& waiting, std::shared_ptr<image_proxy>& out,
                    const std::string& path, const image_origin& origin, uiproxy& proxy) {
    // Checked before anything is requested, so a call from another thread throws with out
    // untouched.
    if (!waiting.on_worker_thread())
        throw std::logic_error("bat::applet::get_image_sync: not on the waiting thread");
    using answer = loopback<void(std::shared_ptr<image_proxy>)>;
    // The callback writes through a reference to the caller's out, so it must not run after this
    // function has returned; the nested run, tied to this request by the wait id, and the detach
    // both come first.
    auto done = std::make_shared<answer>(
        &waiting, tb::queue_thread::new_wait_id(),
        [&out](std::shared_ptr<image_proxy> image) { out = std::move(image); });
    proxy.get_image(path, origin, waiting.get_reference(), loopback_relay(done));
    bool answered = waiting.run_nested(done->wait_id);
    done->detach();
    return answered;
}

} // namespace applet
} // namespace bat

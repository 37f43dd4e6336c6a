#include "shell/controller/central_manager.h"

#include "core/log/caught.h"
#include "core/log/log.h"
#include "core/shell/product_names.h"
#include "core/xml/dom_parser.h"
#include "platform/win/window_api.h"
#include "shell/controller/central.h"
#include "windowing/app/fatal_message.h"
#include "windowing/app/ui_call_queue.h"

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace vqm {

namespace {

// Written on the UI thread, read on the controller's: atomic, so that no
// reader sees it half written.
std::atomic<central_manager*> current_manager{nullptr};

} // namespace

central_manager* current_central_manager() {
    return current_manager.load();
}

void set_current_central_manager(central_manager* manager) {
    current_manager.store(manager);
}

bc::root_layer_record main_window_root_layer() {
    const central_manager* owner = current_central_manager();
    if (!owner || !owner->central)
        return {};
    return owner->central->root_layer();
}

std::shared_ptr<jj::xml::dom> load_xml_file(const std::string& path) {
    std::ifstream input(path, std::ios::binary);
    if (!input.is_open())
        throw std::runtime_error("unable to open the file: " + path);
    jj::xml::dom_parser<std::istream, jj::xml::dom> builder(input, false, false);
    return builder.parse();
}

central_manager::central_manager(bat::uiproxy& proxy) : ui(proxy) {
    thread = tb::make_queue_thread("central_manager",
                                   [this](const std::exception& e) { return on_exception(e); });
    thread->post([this] { start_(); });
}

central_manager::~central_manager() {
    delete std::exchange(central, nullptr);
    thread.reset();
}

void central_manager::make_central_() {
    auto* next = new vqm::central([this] { close_central(); },
                                  [this](const std::string& name, const std::string& password) {
                                      on_new_user(name, password);
                                  },
                                  *thread, ui);
    delete std::exchange(central, next);
}

void central_manager::start_() {
    make_central_();
    try {
        const auto root = load_xml_file(appdata_manager::app_config_path());
        if (const auto key = root ? root->find_child("key") : nullptr) {
            appdata_manager::user_mode stored;
            stored.mode = appdata_manager::user_mode::stored_user;
            stored.user_key = key->text();
            central->start(stored);
            return;
        }
    } catch (const std::exception& e) {
        // No file, an unreadable one, or a start with its key that failed:
        // the anonymous account starts instead.
        log_caught("vqm::central_manager::start_: starting the last user", e);
    }
    log_line line(product_prefix);
    line << "vqm::central_manager::start_"
         << ": no last user";
    line.flush_error();
    appdata_manager::user_mode anonymous;
    anonymous.mode = appdata_manager::user_mode::anonymous;
    central->start(anonymous);
}

bool central_manager::on_exception(const std::exception& e) {
    show_fatal_error(product_name, e.what());
    return true;
}

void central_manager::close_central() {
    if (central)
        central->close(false, [this] { on_final(); });
}

void central_manager::request_end() {
    log_info_line("vqm::central_manager::request_end", product_prefix);
    end_requested = true;
    close_central();
}

void central_manager::on_final() {
    log_info_line("vqm::central_manager::on_final", product_prefix);
    delete std::exchange(central, nullptr);
    post_ui_call(false, [] { platform::win::post_quit_message(0); });
}

void central_manager::on_new_user(const std::string& user_name, const std::string& password) {
    log_info_line("vqm::central_manager::on_new_user", product_prefix);
    if (central)
        central->close(true, bind_new_central(user_name, password));
}

std::function<void()> central_manager::bind_new_central(const std::string& user_name,
                                                        const std::string& password) {
    return [this, user_name, password] { new_central(user_name, password); };
}

void central_manager::new_central(const std::string& user_name, const std::string& password) {
    log_info_line("vqm::central_manager::new_central", product_prefix);
    if (end_requested) {
        // The old user's end is done; the program ends instead of starting
        // the next one.
        on_final();
        return;
    }
    delete std::exchange(central, nullptr);
    make_central_();
    central->startup_delay = 0;
    appdata_manager::user_mode next;
    if (user_name.empty()) {
        next.mode = appdata_manager::user_mode::anonymous;
    } else {
        next.mode = appdata_manager::user_mode::signing_in;
        next.user_name = user_name;
        next.password = password;
    }
    central->start(next);
}

} // namespace vqm

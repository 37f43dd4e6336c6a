// A main window that shows nothing, for the tests and benchmarks that need
// the controller to have one: it keeps the layout it is given (`model`),
// and every notification and question of the controller is a no-op.
#pragma once

#include "shell/controller/central.h"
#include "shell/controller/workspace_frame.h"

#include <functional>
#include <memory>
#include <string>

namespace controller_test {

struct quiet_workspace : vqm::frame::workspace_frame {
    explicit quiet_workspace(vqm::central& c) : workspace_frame(c, c.proxy) {}
    void set_bcf(std::function<void()>, const std::string&, const bat::item_path&,
                 jj::xml::layout_pointer, std::shared_ptr<bat::storage>) override {}
    void on_closing() override {}
    void on_signed() override {}
    void on_session_expired() override {}
    void on_connection_lost() override {}
    void on_upload_error(const std::string&) override {}
    pui::world_params get_client_params() override { return {}; }
    pui::world_point map_from_relative(pui::world_point f) override { return f; }
    pui::world_point map_to_window(const std::string&, const std::string&,
                                   pui::world_point p) override {
        return p;
    }
};

} // namespace controller_test

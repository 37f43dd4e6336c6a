// The reading stage with live pages whose pager pauses run on the stage's
// held clock: for tests that turn, cut and count a book's pages.
#pragma once

#include "reading/pager/package_pager.h"
#include "reading/tests/reading_stage.h"

#include "documents/pager/page_box.h"

#include <memory>

namespace reading_test {

class pager_stage : public stage {
protected:
    void SetUp() override {
        stage::SetUp();
        // The pager's pauses run on the queues' clock, which the stage
        // holds still.
        vqm::applet::set_page_wait_scale(0);
        live = true;
        load_skin_resources();
        show();
        settle();
    }
    void TearDown() override {
        stage::TearDown();
        vqm::applet::set_page_wait_scale(1);
    }
    // The pager of the reading frame `f`.
    static vqm::frame::package_pager* pager(const std::shared_ptr<vqm::frame::publication>& f) {
        return dynamic_cast<vqm::frame::package_pager*>(f->find_child("paginator"));
    }
};

} // namespace reading_test

// The document the program uses (html_document.h): what it sets, loading a
// page or taking one prepared ahead, drawing, scrolling, and the body's
// sizes and styles.
#include "platform/html/common/element_access.h"
#include "platform/html/common/work_times.h"
#include "platform/html/document/document_impl.h"
#include "platform/html/document/page_inputs.h"
#include "platform/html/document/page_tree_passes.h"
#include "platform/html/document/prepared_pages.h"
#include "platform/html/text/bidi_lines.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

namespace platform::html {

document::document() : impl_(std::make_shared<document_impl>(this)) {}

document::~document() {
    cancel_network_load_();
    impl_->chains.clear();
    impl_->doc.reset();
    impl_->controls.clear();
    impl_->owner = nullptr;
}

void document::set_host_css(const std::string& css) {
    impl_->host_css = css;
}
void document::set_credentials(const http_credentials& c) {
    impl_->credentials = c;
}
void document::set_decode_pictures_ahead(bool on) {
    impl_->container.decode_ahead = on;
}
void document::set_fixed_layout(bool on) {
    impl_->fixed_layout_pages = on;
}

void document::load_html(const std::string& html, const std::string& base_url) {
    // A page of the network loads what it names off the UI thread.
    if (load_elsewhere_(base_url, &html, nullptr, false))
        return;
    cancel_network_load_();
    if (has_prepared_pages()) {
        const document_impl& d = *impl_;
        page_inputs inputs{html, base_url, d.host_css, d.view_width, d.view_height, d.zoom};
        inputs.fixed_layout = d.fixed_layout_pages;
        if (auto ready = take_prepared_page(inputs)) {
            adopt_(std::move(ready));
            return;
        }
    }
    impl_->location = base_url.empty() ? "about:blank" : base_url;
    impl_->load_html(html, base_url);
}

void document::adopt_(std::shared_ptr<document_impl> ready) {
    std::shared_ptr<document_impl> old = impl_;
    ready->owner = this;
    ready->credentials = old->credentials;
    ready->focused = old->focused;
    ready->generation = old->generation + 1;
    ready->container.bind();
    ready->container.decode_ahead = old->container.decode_ahead;
    ready->fixed_layout_pages = old->fixed_layout_pages;
    // Laid out on the worker: its pictures are decoded at their drawn sizes
    // now (else after its layout here).
    if (ready->doc && !ready->layout_dirty)
        ready->container.decode_pictures_ahead(ready->doc->root(), ready->shown_zoom() / 100.0);
    impl_ = std::move(ready);
    // The page shown so far goes as a reload would take it: its ranges are
    // void and its events reach nobody. When nothing else holds it, it is
    // freed on a worker (a large page takes a while to free).
    old->controls.clear();
    old->owner = nullptr;
    ++old->generation;
    if (old.use_count() == 1) {
        old->container.unbind();
        if (!free_elsewhere(old))
            old->container.bind();
    }
    if (old) {
        old->chains.clear();
        old->doc.reset();
    }
    impl_->invalidate();
    if (on_document_complete)
        on_document_complete();
}

bool document::navigate(const std::string& url) {
    return impl_->navigate(url, nullptr);
}
ready_state document::state() const {
    return impl_->state;
}
std::string document::location() const {
    return impl_->location;
}
const std::vector<fetch_record>& document::fetch_log() const {
    return impl_->fetches;
}
std::string document::base_url() const {
    return impl_->container.base_url;
}

void document::set_viewport(int width, int height) {
    impl_->view_width = std::max(0, width);
    impl_->view_height = std::max(0, height);
    impl_->clamp_scroll();
}

int document::viewport_width() const {
    return impl_->view_width;
}
int document::viewport_height() const {
    return impl_->view_height;
}

void document::set_zoom(int percent) {
    impl_->zoom = std::clamp(percent, 10, 1000);
    impl_->clamp_scroll();
}

int document::zoom() const {
    return impl_->shown_zoom();
}

void document::scroll_to(int x, int y) {
    impl_->scroll_x = x;
    impl_->scroll_y = y;
    impl_->clamp_scroll();
}

void document::scroll_by(int dx, int dy) {
    scroll_to(impl_->scroll_x + dx, impl_->scroll_y + dy);
}
int document::scroll_left() const {
    return impl_->scroll_x;
}
int document::scroll_top() const {
    return impl_->scroll_y;
}

int document::missing_glyphs() const {
    return impl_->container.missing_glyphs;
}

void document::draw(const bitmap_view& target, int content_rows) {
    if (!target.pixels || target.width <= 0 || target.height <= 0)
        return;
    const work_timer timed(work_kind::draw);
    auto& d = *impl_;
    // Each page drawn has its own budget of the picture helper's time: a
    // chapter's later pictures are not left empty by the earlier pages'.
    d.container.begin_drawing();
    d.ensure_layout();
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, target.width);
    bool direct = target.stride == stride;
    cairo_surface_t* surface =
        direct ? cairo_image_surface_create_for_data(target.pixels, CAIRO_FORMAT_ARGB32,
                                                     target.width, target.height, target.stride)
               : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, target.width, target.height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // Rectangles on whole pixels keep colours exact; no antialiasing of fills.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    if (d.doc) {
        d.container.highlights.clear();
        if (d.has_selection)
            d.ensure_text_model();
        if (d.has_selection && !(d.sel_start == d.sel_end)) {
            for (int r = d.sel_start.run; r <= d.sel_end.run && r < static_cast<int>(d.runs.size());
                 ++r) {
                const text_run& run = d.runs[static_cast<size_t>(r)];
                if (!run.key)
                    continue;
                int a = r == d.sel_start.run ? d.sel_start.offset : 0;
                int b = r == d.sel_end.run ? d.sel_end.offset : run.chars;
                if (a >= b)
                    continue;
                // offsets are characters; the highlight works on bytes of the drawn text
                const char* base = run.key;
                size_t from = static_cast<size_t>(g_utf8_offset_to_pointer(base, a) - base);
                size_t to = static_cast<size_t>(g_utf8_offset_to_pointer(base, b) - base);
                if (run.space)
                    from = 0, to = strlen(base);
                d.container.highlights[base] = {from, to};
            }
        }
        // Nothing moves while the page is drawn: each inline element's boxes
        // are worked out once for the draw.
        const inline_boxes_kept kept_boxes;
        double scale = d.shown_zoom() / 100.0;
        cairo_scale(cr, scale, scale);
        int w = static_cast<int>(target.width / scale) + 1,
            h = static_cast<int>(target.height / scale) + 1;
        litehtml::position clip(0, 0, w, h);
        d.container.viewport_width = d.layout_css_width();
        d.container.viewport_height = d.view_css_height();
        // The engine visits every element of the page on each draw; blocks far
        // outside the viewport are hidden from it for the time of the draw.
        std::vector<litehtml::element::ptr> hidden;
        int top = d.scroll_y - h, bottom = d.scroll_y + 2 * h;
        std::function<void(const litehtml::element::ptr&, int)> prune =
            [&](const litehtml::element::ptr& el, int depth) {
                size_t count = el->get_children_count();
                for (size_t i = 0; i < count; ++i) {
                    auto c = el->get_child(static_cast<int>(i));
                    if (c->skip() || is_text_element(*c) || is_inline_display_(c->get_display()) ||
                        c->is_positioned() || c->get_float() != litehtml::float_none)
                        continue;
                    litehtml::position p = c->get_placement();
                    int ctop = p.y - c->content_margins_top(),
                        cbottom = p.bottom() + c->content_margins_bottom();
                    if (cbottom < top || ctop > bottom) {
                        c->skip(true);
                        hidden.push_back(c);
                    } else if (depth < 8 && c->get_children_count() > 4) {
                        prune(c, depth + 1);
                    }
                }
            };
        prune(d.doc->root(), 0);
        const bool canvas_below = content_rows >= 0 && content_rows < target.height;
        // A page's picture shows the words of its own lines alone: the
        // lines of the pages before and after it may reach into its rows.
        d.container.own_rows = {};
        d.container.words_past_foot.clear();
        if (content_rows >= 0) {
            d.container.own_rows.set = true;
            d.container.own_rows.bottom = content_rows / scale;
        }
        if (canvas_below) {
            // The root alone first: its background is the canvas under every
            // row; then the content, clipped to the rows above.
            std::vector<litehtml::element::ptr> shown;
            const auto& root = d.doc->root();
            for (size_t i = 0; i < root->get_children_count(); ++i) {
                auto c = root->get_child(static_cast<int>(i));
                if (!c->skip()) {
                    c->skip(true);
                    shown.push_back(c);
                }
            }
            d.doc->draw(reinterpret_cast<litehtml::uint_ptr>(cr), -d.scroll_x, -d.scroll_y, &clip);
            for (auto& el : shown)
                el->skip(false);
            // The clip is set in pixels of the target, unscaled.
            cairo_matrix_t scaled;
            cairo_get_matrix(cr, &scaled);
            cairo_identity_matrix(cr);
            cairo_rectangle(cr, 0, 0, target.width, content_rows);
            cairo_clip(cr);
            cairo_set_matrix(cr, &scaled);
        }
        d.doc->draw(reinterpret_cast<litehtml::uint_ptr>(cr), -d.scroll_x, -d.scroll_y, &clip);
        if (canvas_below && !d.container.words_past_foot.empty()) {
            // The ink of the page's last lines that reaches below its last
            // row goes with them, over the canvas below the page's content.
            cairo_save(cr);
            cairo_reset_clip(cr);
            cairo_matrix_t scaled;
            cairo_get_matrix(cr, &scaled);
            cairo_identity_matrix(cr);
            cairo_rectangle(cr, 0, content_rows, target.width, target.height - content_rows);
            cairo_clip(cr);
            cairo_set_matrix(cr, &scaled);
            d.container.draw_words_past_foot(cr);
            cairo_restore(cr);
        }
        d.container.own_rows = {};
        d.container.words_past_foot.clear();
        for (auto& el : hidden)
            el->skip(false);
        // Blanks draw no text, so their part of the highlight is painted here.
        if (d.has_selection && !(d.sel_start == d.sel_end)) {
            cairo_set_source_rgb(cr, 51 / 255.0, 153 / 255.0, 1.0);
            for (int r = d.sel_start.run; r <= d.sel_end.run && r < static_cast<int>(d.runs.size());
                 ++r) {
                const text_run& run = d.runs[static_cast<size_t>(r)];
                if (!run.space || (r == d.sel_end.run && d.sel_end.offset == 0) ||
                    (r == d.sel_start.run && d.sel_start.offset >= run.chars))
                    continue;
                const litehtml::position& p = run.box;
                cairo_rectangle(cr, p.x - d.scroll_x, p.y - d.scroll_y, p.width, p.height);
            }
            cairo_fill(cr);
        }
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    if (!direct) {
        const unsigned char* src = cairo_image_surface_get_data(surface);
        for (int y = 0; y < target.height; ++y)
            memcpy(target.pixels + static_cast<size_t>(y) * target.stride,
                   src + static_cast<size_t>(y) * stride, static_cast<size_t>(target.width) * 4);
    }
    cairo_surface_destroy(surface);
}

element document::get_element_by_id(const std::string& id) const {
    auto& d = *impl_;
    if (!d.doc || id.empty())
        return {};
    std::shared_ptr<litehtml::element> found;
    std::function<bool(const litehtml::element::ptr&)> walk =
        [&](const litehtml::element::ptr& el) {
            const char* v = el->get_attr("id");
            if (v && id == v) {
                found = el;
                return true;
            }
            for (size_t i = 0; i < el->get_children_count(); ++i)
                if (walk(el->get_child(static_cast<int>(i))))
                    return true;
            return false;
        };
    walk(d.doc->root());
    return d.wrap(found);
}

element document::body() const {
    auto& d = *impl_;
    if (!d.doc)
        return {};
    return d.wrap(d.doc->root()->select_one("body"));
}

element document::document_element() const {
    return impl_->doc ? impl_->wrap(impl_->doc->root()) : element();
}

element document::element_from_point(int x, int y) const {
    auto& d = *impl_;
    d.ensure_layout();
    if (!d.doc || x < 0 || y < 0 || x >= d.view_css_width() || y >= d.view_css_height())
        return {};
    return d.wrap(d.hit_test(x + d.scroll_x, y + d.scroll_y));
}

int document::body_scroll_width() const {
    auto& d = *impl_;
    d.ensure_lines();
    auto b = body();
    if (!b)
        return 0;
    litehtml::position box = d.border_box(b.el_);
    int inner = box.width - b.el_->border_left() - b.el_->border_right();
    return std::max(inner, d.doc->width() - box.x);
}

int document::body_scroll_height() const {
    auto& d = *impl_;
    d.ensure_lines();
    auto b = body();
    if (!b)
        return 0;
    litehtml::position box = d.border_box(b.el_);
    int inner = box.height - b.el_->border_top() - b.el_->border_bottom();
    return std::max(inner, d.doc->height() - box.y);
}

int document::scroll_height() const {
    auto& d = *impl_;
    d.ensure_lines();
    return d.doc ? d.doc->height() : 0;
}

std::string document::body_margin(const std::string& side) const {
    auto& d = *impl_;
    d.ensure_lines();
    auto b = body();
    if (!b)
        return {};
    auto m = b.el_->get_margins();
    std::string s = lower_case(side);
    int v = s == "left" ? m.left : s == "top" ? m.top : s == "right" ? m.right : m.bottom;
    return std::to_string(v) + "px";
}

std::string document::body_style(const std::string& property) const {
    auto b = body();
    if (!b)
        return {};
    std::string name = lower_case(property);
    for (auto& [k, v] : parse_inline_style_(b.attribute("style").value_or("")))
        if (k == name)
            return v;
    return {};
}

void document::set_body_style(const std::string& property, const std::string& value) {
    auto b = body();
    if (!b)
        return;
    auto decls = parse_inline_style_(b.attribute("style").value_or(""));
    std::string name = lower_case(property);
    bool replaced = false;
    for (auto& kv : decls)
        if (kv.first == name) {
            kv.second = value;
            replaced = true;
        }
    if (!replaced)
        decls.emplace_back(name, value);
    b.el_->set_attr("style", inline_style_text_(decls).c_str());
    restyle_subtree_(b.el_, impl_->container.base_url);
    impl_->apply_styles_();
    impl_->layout_dirty = true;
    impl_->invalidate();
}

} // namespace platform::html

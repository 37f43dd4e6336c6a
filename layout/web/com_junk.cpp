/*
 * Ties an HTML document to a window and to the web page that owns it. A page is attached either to
 * a hidden window made here or to a given frame, in which case a page window and a key handler are
 * added. Both ways end in attach_, which hooks the document's callbacks to this object, and detach
 * undoes the hooks. Loading sets the style sheet and credentials on the document first, and
 * document events pass to the owner for as long as one is set.
 */
#include "layout/web/com_junk.h"

#include "core/net/url_text.h"
#include "layout/web/page_access.h"
#include "layout/web/page_window.h"
#include "layout/web/web_page.h"
#include "platform/html/document/html_document.h"
#include "platform/win/window_api.h"
#include "windowing/boxes/notus_layout.h"

#include <stdexcept>

namespace pui {

namespace w = platform::win;

// Hides overflow and the mouse cursor, for a page that is not active or is shown through the
// hidden view.
const char* const hidden_ui_style_sheet = "html {overflow:hidden;} * {cursor:none;}";

com_junk::com_junk() {
    // Any standard exception from creating the document reaches the caller as a runtime_error with
    // one fixed text.
    try {
        browser = std::make_unique<platform::html::document>();
    } catch (const std::exception&) {
        throw std::runtime_error("unable create CLSID_WebBrowser");
    }
}

com_junk::~com_junk() {
    // Detaching comes first, because the document's callbacks and the key handler point back to
    // this object. The page window was built on the document and so goes before it.
    detach();
    page.reset();
    browser.reset();
    window.reset();
    view.reset();
}

void com_junk::attach_hidden(web_page* new_owner) {
    view = std::make_unique<host_view>(
        notus::style_list{notus::popup, notus::no_activate, notus::tool_window});
    // The view's controller refers back to this object, which owns the view.
    view->controller->model = this;
    window = view->display;
    w::show_window(view->native_window(), w::sw_hide);
    // Hidden and disabled, the window takes no mouse or keyboard input.
    w::enable_window(view->native_window(), false);
    attach_(new_owner);
}

void com_junk::attach(web_page* new_owner, window_frame_ref frame) {
    window = std::move(frame);
    if (!window || !w::is_window(window->native_window()))
        throw std::runtime_error("unable AtlAxAttachControl");
    // The page window must exist before attach_ runs, because advise_ hooks the cursor callback
    // only when there is one.
    page = std::make_unique<page_window>(*browser, window);
    attach_(new_owner);
    // The keys of the view's window, and of the page window, which as an
    // owned pop-up is not below the view's window in the window tree.
    keys = std::make_shared<page_keys>(browser.get());
    // Escape closes the newest popup or overlay of the layout, as it does
    // in the layout's other windows.
    keys->escape = [this] {
        // Returns true only when an observer was there to be called.
        if (!layout || !layout->escape_observer)
            return false;
        layout->escape_observer();
        return true;
    };
    for (w::hwnd h : {window->native_window(), page->native()})
        if (auto* object = notus::impl::details::object_of(h))
            object->pre_translate = keys;
    // Both windows are watched, since either of them can hold the focus while the page is in use.
    keys->watch_focus(window->window_object());
    keys->watch_focus(page->object);
}

void com_junk::attach_(web_page* new_owner) {
    owner = new_owner;
    // The layout is taken from the owner once, here; it is not cleared by detach, unlike the
    // owner.
    layout = owner ? owner->primitive.layout : nullptr;
    if (!window || !w::is_window(window->native_window()))
        throw std::runtime_error("unable AtlAxAttachControl");
    advise_();
}

void com_junk::detach() {
    if (!window)
        return;
    // The keys are unhooked while the page window still exists, as its handle is needed to find
    // the window object. The window itself is kept, so a later call gets past the check above and
    // finds nothing left to undo.
    if (keys) {
        // The handler is shared and may outlive this call, so its pointer to the document and its
        // callback into this object are cut first.
        keys->page = nullptr;
        keys->escape = nullptr;
        // A handler that someone else has installed since then is left in place.
        for (w::hwnd h : {window->native_window(), page ? page->native() : nullptr})
            if (auto* object = notus::impl::details::object_of(h))
                if (object->pre_translate == keys)
                    object->pre_translate.reset();
        keys.reset();
    }
    owner = nullptr;
    if (advised)
        unadvise_();
    page.reset();
}

void com_junk::advise_() {
    // Hooking twice without unadvise_ in between is an error.
    if (advised)
        throw std::runtime_error("E_FAIL");
    advised = true;
    platform::html::document& d = *browser;
    d.on_document_complete = [this] { on_document_complete_(); };
    d.on_navigate_error = [this](int status) { on_navigate_error_(status); };
    d.on_before_navigate = [this](const std::string& url, const std::string& post) {
        return on_before_navigate_(url, post);
    };
    d.on_invalidate = [this] {
        // Counted with or without a page window, so requests to repaint are recorded for the
        // hidden view too.
        ++looks;
        if (page)
            page->paint();
    };
    if (page) {
        d.on_cursor = [this](platform::html::cursor_kind kind) {
            if (page)
                page->set_cursor(kind);
        };
    }
}

void com_junk::unadvise_() {
    platform::html::document& d = *browser;
    // Each callback captures this object, so none may stay behind in the document.
    d.on_document_complete = nullptr;
    d.on_navigate_error = nullptr;
    d.on_before_navigate = nullptr;
    d.on_invalidate = nullptr;
    d.on_cursor = nullptr;
    advised = false;
}

std::string com_junk::host_style_sheet() const {
    return host_style_sheet_for(owner ? owner->content.style : std::string());
}

// Having a view of its own is what marks the page as a snapshot; without an owner the page counts
// as not active.
std::string com_junk::host_style_sheet_for(const std::string& content_style) const {
    return style_sheet_for(layout, owner && owner->active, view != nullptr, content_style);
}

std::string com_junk::style_sheet_for(const notus_layout* layout, bool active, bool snapshot,
                                      const std::string& content_style) {
    // Between rules of equal weight the later one wins, so content style overrides layout style.
    // An active page outside a snapshot gets layout and content only. A snapshot gets the hiding
    // rules once more at the end, where content rules of equal weight cannot undo them.
    std::string css;
    if (!active)
        css += hidden_ui_style_sheet;
    if (layout)
        css += layout->style_sheet;
    css += content_style;
    if (snapshot)
        css += hidden_ui_style_sheet;
    return css;
}

bool com_junk::navigate(const std::string& url) {
    // Style sheet and credentials are set before the load starts, so that they apply to it.
    browser->set_host_css(host_style_sheet());
    browser->set_credentials(page_credentials(url));
    return browser->navigate(url);
}

void com_junk::load_html(const std::string& html, const std::string& base) {
    browser->set_host_css(host_style_sheet());
    // The text has no address of its own, so the credentials are chosen by its base.
    browser->set_credentials(page_credentials(base));
    browser->load_html(html, base);
}

void com_junk::place(int x, int y, int width, int height) {
    // With a page window the position counts. Without one x and y are ignored: the window is only
    // resized, and the document's viewport is set to the same size.
    if (page) {
        page->place(x, y, width, height);
        return;
    }
    if (window)
        w::set_window_pos(window->native_window(), nullptr, 0, 0, width, height,
                          w::swp_nomove | w::swp_nozorder | w::swp_noownerzorder);
    browser->set_viewport(width, height);
}

void com_junk::show_page(bool visible) {
    if (page)
        page->show(visible);
}

w::hwnd com_junk::host_window() const {
    // Null for a page attached to a given frame, which has no view of its own.
    return view ? view->native_window() : nullptr;
}

void com_junk::on_document_complete_() {
    // The owner is null after detach, and the event is then dropped.
    if (owner)
        owner->on_document_complete();
}

void com_junk::on_navigate_error_(int status) {
    if (owner)
        owner->on_navigate_error(status);
}

bool com_junk::on_before_navigate_(const std::string& url, const std::string& post) {
    // Without intercept the handler is not asked. With it the answer is true even when there is no
    // owner or no handler to call.
    if (!intercept)
        return false;
    // The fields come from the posted data alone; a query in the address stays in the url given to
    // the handler.
    const query_map fields = parse_query(post);
    if (owner)
        if (navigate_callback handler = owner->navigate_handler())
            handler(url, fields);
    return true;
}

} // namespace pui

// The site of a page document: it makes the document (our stand-in for the
// browser control), gives it a window, answers what the document asks of its
// host (the host style sheet) and passes the document's events to the page
// that owns it (web_page): a document complete, a navigation error, and, with
// `intercept` set, every navigation the page itself starts, which is
// cancelled and handed to the web box's navigate callback instead.
//
// In snapshot mode the site owns a hidden host window; in active mode it
// shows the document in a page_window over the active view's window and
// passes that window's keys to the document. UI thread only.
#pragma once

#include "layout/web/site_strategies.h"
#include "windowing/boxes/box_views.h"
#include "windowing/boxes/web_view.h"

#include <memory>
#include <string>
#include <tuple>

namespace platform::html {
class document;
}

namespace pui {

struct web_page;
struct page_window;
struct page_keys;

// The style sheet a host gives a page it shows as a picture: no scroll bars
// and no pointer.
extern const char* const hidden_ui_style_sheet;

struct com_junk {
    using host_view = notus::view<
        view_frame,
        std::tuple<com_syscommand_handler, no_zorder_native, draw_ahead_handler, tool_repaint>,
        com_junk*>;

    // Makes the document. Throws std::runtime_error "unable create
    // CLSID_WebBrowser" when it cannot be made.
    com_junk();
    com_junk(const com_junk&) = delete;
    com_junk& operator=(const com_junk&) = delete;
    ~com_junk();

    // Snapshot mode: a new hidden, disabled host window (styles pop-up, no
    // activation, tool window) holds the document. Throws std::runtime_error
    // "unable AtlAxAttachControl" when the document cannot be given a window,
    // and "E_FAIL" when the site is attached already.
    void attach_hidden(web_page* owner);
    // Active mode: the document is shown over `window` (the active view's)
    // and takes the keys of that window. Throws as attach_hidden.
    void attach(web_page* owner, window_frame_ref window);
    // Undoes an attach: no event of the document reaches the owner any more.
    // Nothing happens to a site that is not attached.
    void detach();

    // What the document gets as the host's style sheet: the hidden-UI sheet
    // unless the owner is in active mode, the layout's style sheet, the
    // shown content's style, and in snapshot mode the hidden-UI sheet again.
    std::string host_style_sheet() const;
    // The same for a page whose content carries `content_style`.
    std::string host_style_sheet_for(const std::string& content_style) const;
    // The same for a site of `layout` whose owner is `active` or not, with
    // its hidden host window (`snapshot`) or without.
    static std::string style_sheet_for(const notus_layout* layout, bool active, bool snapshot,
                                       const std::string& content_style);

    // Loads into the document, with the host style sheet as it is now.
    bool navigate(const std::string& url);
    void load_html(const std::string& html, const std::string& base);

    // The document's viewport becomes width x height: in snapshot mode the
    // host window takes that size where it is; in active mode the page
    // window covers the screen rectangle at (x, y).
    void place(int x, int y, int width, int height);
    // Active mode: shows or hides the page window.
    void show_page(bool visible);
    // The window that asks the layout for an update when a page completes
    // (the host window; none in active mode).
    platform::win::hwnd host_window() const;

    // Handlers of the document's events.
    void on_document_complete_();
    void on_navigate_error_(int status);
    bool on_before_navigate_(const std::string& url, const std::string& post);

    std::unique_ptr<host_view> view; // snapshot mode
    window_frame_ref window;         // the window that holds the document
    web_page* owner = nullptr;       // cleared on detach
    notus_layout* layout = nullptr;  // the owner's layout
    bool intercept = false;
    std::unique_ptr<platform::html::document> browser;
    std::unique_ptr<page_window> page; // active mode
    std::shared_ptr<page_keys> keys;   // active mode, given to both windows
    bool advised = false;              // the document's events come here
    // How often the document said it looks different (a load, a style or
    // selection change, the focus): a picture drawn at one count shows what
    // the document would draw at the same count, scroll position, view
    // size and zoom.
    int looks = 0;

private:
    void attach_(web_page* owner);
    void advise_();
    void unadvise_();
};

} // namespace pui

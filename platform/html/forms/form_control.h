#pragma once
// Form controls of hosted pages: text fields, password fields, text areas,
// check boxes, radio buttons, selects and buttons, drawn and edited by the
// page host. Internal to platform/html.
#include "platform/html/layout/page_container.h"

#include <el_image.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::html {

class form_control : public litehtml::el_image {
public:
    enum kind_t {
        text,
        password,
        textarea,
        checkbox,
        radio,
        select,
        submit,
        reset,
        button,
        hidden,
        image
    };

    form_control(const std::shared_ptr<litehtml::document>& doc, page_container* container,
                 kind_t kind, int serial);

    kind_t kind;
    std::string value; // text of a field, value of a button
    std::string label; // what a <button> element shows (its text)
    bool checked = false;
    size_t caret = 0; // byte offset of the caret in `value`
    // The other end of the selected text of a field (byte offset), or none:
    // the selection runs between it and the caret.
    static constexpr size_t no_anchor = std::string::npos;
    size_t anchor = no_anchor;
    struct option {
        std::string value, label;
        std::shared_ptr<litehtml::element> el;
    };
    std::vector<option> options;
    int selected = -1;
    bool focused = false;
    bool pressed = false;

    bool is_text_field() const { return kind == text || kind == password || kind == textarea; }
    bool is_button() const { return kind == submit || kind == reset || kind == button; }
    bool has_selection() const { return selection_start() != selection_end(); }
    size_t selection_start() const;
    size_t selection_end() const;
    std::string selected_text() const;
    // Drops the selected text, the caret taking its place; drops the anchor.
    void erase_selection();
    // Puts text in at the caret, in place of the selected text.
    void insert_text(const std::string& text);
    // Selects the whole text, the caret at its end.
    void select_all();
    std::string name() const;
    bool disabled() const;
    // Value sent with a form ("on" for a check box without a value).
    std::string submit_value() const;
    std::string shown_text() const; // what the control shows (dots for passwords)
    std::string source_url() const { return source_; }
    void collect_children(); // reads option and text children once parsed
    litehtml::size intrinsic_size();

    // A row of a text field as shown: bytes [from, to) of the value, without
    // the line break that may end it.
    struct row_span {
        size_t from, to;
    };
    // The rows of a text area as shown in its content box: each line of the
    // value wrapped after the last blank that fits, a word wider than the
    // box between two characters. A text or password field is one row.
    // After an edit only the rows about it are wrapped again, so that a key
    // costs the same however long the text.
    const std::vector<row_span>& rows();
    // The row that shows a byte offset: at a wrap, the row it starts.
    size_t row_of(size_t at);
    // The x of a byte offset of the value from the start of its row, CSS
    // pixels, before scrolling.
    int x_at(size_t at);
    // The caret's top-left inside the content box as shown, CSS pixels.
    litehtml::position caret_place();
    // The byte offset nearest a point inside the content box as shown.
    size_t caret_from_point(int x, int y);
    // Scrolls the field so that the caret shows in its content box: a text
    // field sideways, a text area by rows.
    void follow_caret();
    // The x shown at the content box's left edge (text fields), CSS pixels,
    // and the first row shown (text areas).
    int scroll_x = 0;
    size_t first_row = 0;

    // litehtml::element
    const litehtml::tchar_t* get_attr(const litehtml::tchar_t* name,
                                      const litehtml::tchar_t* def = nullptr) const override;
    bool appendChild(const litehtml::element::ptr& el) override;
    void draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) override;

private:
    page_container* container_;
    std::string source_;
    std::vector<litehtml::element::ptr> children_;
    bool collected_ = false;
    // rows() for this value, width and font.
    std::vector<row_span> rows_;
    std::string rows_value_;
    int rows_width_ = -1;
    litehtml::uint_ptr rows_font_ = 0;

    // A text or password field's value is measured and drawn in pieces, so
    // that a key measures again only the pieces it changed and the field
    // draws the pieces that show, however long the value. A piece never
    // splits what shapes together nor mixes directions: it holds characters
    // of one embedding level of the bidirectional algorithm (the value read
    // as one paragraph, its direction that of its first strong letter), and
    // it ends there, after a blank, or, in a word of more than `piece_long`
    // bytes, between two characters that neither join nor form one cluster;
    // it runs up to `piece_most` bytes where it can. The pieces stand in the
    // visual order of their levels, those of odd levels drawn right to left.
    // `x` is where the piece stands from the value's left edge, CSS pixels;
    // `reach` how many bytes from `from` its making read (the last piece's
    // reaching past the text's end).
    struct piece {
        size_t from, to;
        int width, x;
        int level;
        size_t reach;
    };
    static constexpr size_t piece_most = 128, piece_least = 64, piece_long = 1024;
    const std::vector<piece>& pieces_();
    std::vector<piece> pieces_list_;
    std::vector<size_t> pieces_shown_; // the pieces in order from the left
    int pieces_width_ = 0;
    std::string pieces_value_;
    // The embedding level of each byte of `pieces_value_`; empty when the
    // value holds nothing that reads right to left (every level 0).
    std::vector<unsigned char> levels_;
    litehtml::uint_ptr pieces_font_ = 0;
    bool pieces_made_ = false;
    int level_at_(size_t at) const { return levels_.empty() ? 0 : levels_[at]; }
    // Whether a piece may end before the character at `at` of a word: no
    // mark, joiner or selector follows, and the letters on either side do
    // not join.
    bool may_cut_before_(size_t from, size_t at) const;
    // The x of a byte offset of the value inside a piece that holds it.
    int x_in_(const piece& p, size_t at);

    int line_height_();
    std::string shown_between_(size_t from, size_t to) const; // dots for a password
    int width_of_(size_t from, size_t to);                    // of the value's bytes as shown
    size_t next_char_(size_t at) const;
    // The row of a text area that starts at `from`, and where the next one
    // starts (npos after the last).
    std::pair<row_span, size_t> make_row_(size_t from);
    // The piece of a text field that starts at `from`, and where the next
    // one starts (npos after the last).
    std::pair<piece, size_t> make_piece_(size_t from);
    // Draws the value of a text field (the selection's highlight, then the
    // text of the rows or pieces that show) with its left at `left`.
    void draw_value_(cairo_t* cr, const litehtml::position& pos, int left, page_font* font,
                     litehtml::web_color colour);
};

} // namespace platform::html

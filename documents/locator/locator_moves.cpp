// Moving positions: by book page, page by page, by chapter page, and
// bringing a position in line with the spine. Each move works on a copy, so
// a move that fails leaves the caller's position as it was.
#include "documents/locator/locator.h"

#include "core/log/log.h"
#include "documents/book/book.h"
#include "documents/locator/position.h"

namespace vqm::doc {

bool locator::set_page_number(std::int32_t n, position& p) const {
    const pagination_table* t = find_table(p.style, p.volume, p.item_id);
    if (!t)
        return false;
    std::int32_t acc = 0;
    for (const auto& id : linear_items_()) {
        const auto it = t->items.find(id);
        if (it == t->items.end())
            return false;
        const std::int32_t count = rescale_count(it->second.pagenum, t->volume, p.volume);
        if (count == -1)
            return false;
        // Pages past an item counted only partly have no known number.
        const bool partial = t->partial.count(id) > 0;
        if (acc + count < n && partial)
            return false;
        if (acc + count >= n) {
            p.page = n - acc - 1;
            if (id != p.item_id) {
                p.item_id = id;
                if (const auto title = item_title_(id))
                    p.chapter_title = *title;
            }
            return true;
        }
        acc += count;
    }
    return true; // past the end: the position stays
}

bool locator::next_page(position& p) const {
    position q = p;
    const std::int32_t count = get_item_page_count(q.style, q.volume, q.item_id);
    if (count != -1 && q.page + 1 < count) {
        ++q.page;
    } else {
        const auto& spine = doc.package.spine;
        auto it = std::find_if(spine.begin(), spine.end(), [&q](const doc::package::itemref& r) {
            return r.idref == q.item_id;
        });
        if (it == spine.end())
            return false;
        it = std::find_if(it + 1, spine.end(),
                          [this](const doc::package::itemref& r) { return is_paged_(r); });
        if (it == spine.end())
            return false;
        q.item_id = it->idref;
        q.page = 0;
    }
    if (!normalize(q))
        return false;
    p = q;
    return true;
}

bool locator::prev_page(position& p) const {
    position q = p;
    std::int32_t table_volume = 0;
    bool partial = false;
    if (q.page > 0) {
        const std::int32_t count =
            get_item_page_count(q.style, q.volume, q.item_id, &table_volume, &partial);
        if (count == -1 || table_volume != q.volume || partial)
            --q.page;
        else if (count < q.page)
            q.page = count - 1; // a page beyond the item drops to its last page
        else
            --q.page;
        p = q;
        return true;
    }
    const auto& spine = doc.package.spine;
    auto last = std::find_if(spine.rbegin(), spine.rend(),
                             [&q](const doc::package::itemref& r) { return r.idref == q.item_id; });
    if (last == spine.rend())
        return false;
    const auto before = std::find_if(
        last + 1, spine.rend(), [this](const doc::package::itemref& r) { return is_paged_(r); });
    if (before == spine.rend())
        return false;
    const std::int32_t count =
        get_item_page_count(q.style, q.volume, before->idref, &table_volume, &partial);
    if (count == -1 || table_volume != q.volume || partial)
        q.page = position::last_page_marker; // its last page, whatever its length here
    else
        q.page = count > 0 ? count - 1 : 0;
    q.item_id = before->idref;
    if (!normalize(q))
        return false;
    p = q;
    return true;
}

bool locator::go_first_page(position& p) const {
    const std::vector<std::string> ids = linear_items_();
    if (ids.empty())
        return false;
    position q = p;
    q.item_id = ids.front();
    q.page = 0;
    if (!normalize(q))
        return false;
    p = q;
    return true;
}

bool locator::set_chapter_page(position& p, std::int32_t n) const {
    std::int32_t acc = 0;
    for (const auto& id : chapter_run_(p.chapter_title).items) {
        const std::int32_t count = get_item_page_count(p.style, p.volume, id);
        if (count == -1)
            return false;
        if (acc < n && acc + count >= n) {
            position q = p;
            q.item_id = id;
            q.page = n - acc - 1;
            if (!normalize(q))
                return false;
            p = q;
            return true;
        }
        acc += count;
    }
    return false;
}

bool locator::normalize(position& p) const {
    std::int32_t linear = 0;
    const auto paged = paged_test_();
    for (const auto& entry : doc.package.spine) {
        if (paged(entry))
            ++linear;
        if (entry.idref == p.item_id) {
            // For a non-linear item: the closest linear entry before it.
            p.linear_index = linear - 1;
            if (const auto title = item_title_(p.item_id))
                p.chapter_title = *title;
            return true;
        }
    }
    // The item is gone: the linear entry of the position's index, else the
    // last one.
    const std::vector<std::string> ids = linear_items_();
    if (ids.empty()) {
        // Raised out of the page moves, this would end the application on
        // the controller's thread; the move fails instead.
        log_line line(product_prefix);
        line << "vqm::doc::locator::normalize"
             << ": the spine doesn't have linear items";
        line.flush_error();
        return false;
    }
    p.page = 0;
    if (p.linear_index < 0 || static_cast<std::size_t>(p.linear_index) >= ids.size())
        p.linear_index = static_cast<std::int32_t>(ids.size()) - 1;
    p.item_id = ids[static_cast<std::size_t>(p.linear_index)];
    if (const auto title = item_title_(p.item_id))
        p.chapter_title = *title;
    return true;
}

} // namespace vqm::doc

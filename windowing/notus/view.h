// A view: one display, one model controller and a fixed tuple of strategies.
// Events go first to the view's own subscribers, then to the strategies in
// tuple order until one returns false, which marks the message handled.
//
// A strategy is a default-constructible class with handlers named on_event:
//   bool on_event(const notus::impl::user_event&, View&);     // a display event of that kind
//   bool on_event(const notus::events::model_update&, View&); // a model update
// (View is usually a template parameter). A strategy without a handler for a
// kind is skipped for that kind. Strategies are members of the view: made
// first, in tuple order, and destroyed last, in reverse order, after the
// native window is gone.
#pragma once

#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "windowing/notus/displays.h"

namespace notus {
namespace details {

template <std::size_t I, class S> struct strategy_slot { S strategy; };

template <class Seq, class... S> struct strategy_slots;

// Bases are constructed left to right and destroyed right to left, which
// gives tuple order for construction and the reverse for destruction.
template <std::size_t... I, class... S>
struct strategy_slots<std::index_sequence<I...>, S...> : strategy_slot<I, S>... {};

template <class Tuple> class strategy_enabled;

template <class... S>
class strategy_enabled<std::tuple<S...>>
    : private strategy_slots<std::index_sequence_for<S...>, S...> {
public:
    using strategies = std::tuple<S...>;
    static constexpr std::size_t strategy_count = sizeof...(S);

    template <std::size_t I> std::tuple_element_t<I, strategies>& strategy() {
        return static_cast<strategy_slot<I, std::tuple_element_t<I, strategies>>&>(*this).strategy;
    }
};

template <class S, class P, class V, class = void> struct has_handler : std::false_type {};
template <class S, class P, class V>
struct has_handler<S, P, V,
                   std::void_t<decltype(std::declval<S&>().on_event(
                       std::declval<const P&>(), std::declval<V&>()))>> : std::true_type {};

} // namespace details

template <class Display, class Strategies, class ModelPtr> class view;

template <class Display, class... S, class ModelPtr>
class view<Display, std::tuple<S...>, ModelPtr>
    : public details::strategy_enabled<std::tuple<S...>>,
      public event_source<
          notus::event<std::variant<std::reference_wrapper<typename Display::display_event>,
                                    std::reference_wrapper<events::model_update>>,
                       view<Display, std::tuple<S...>, ModelPtr>>> {
public:
    using display_type = Display;
    using display_event = typename Display::display_event;
    using model_pointer = ModelPtr;
    using controller_type = model_controller<ModelPtr>;
    using payload = std::variant<std::reference_wrapper<display_event>,
                                 std::reference_wrapper<events::model_update>>;
    using view_event = notus::event<payload, view>;

    explicit view(const style_list& styles)
        : controller(std::make_shared<controller_type>()),
          display(std::make_shared<Display>(styles)) {
        connect_();
    }
    view(const style_list& styles, typename traits::window_ptr parent)
        : controller(std::make_shared<controller_type>()),
          display(std::make_shared<Display>(styles, std::move(parent))) {
        connect_();
    }
    view(const view&) = delete;
    view& operator=(const view&) = delete;
    virtual ~view() = default;

    void on_model_update(events::model_update& update) {
        payload p{std::ref(update)};
        view_event ve{p, *this};
        this->emit(ve);
        chain_<0>(static_cast<const events::model_update&>(update));
    }

    void on_display_event(display_event& de) {
        payload p{std::ref(de)};
        view_event ve{p, *this};
        this->emit(ve);
        bool go_on = std::visit([this](const auto& kind) { return this->template chain_<0>(kind); },
                                de.payload.kind);
        if (!go_on)
            de.payload.handled = true;
    }

    // The native window of the view (null when there is no display).
    platform::win::hwnd native_window() const {
        return display ? display->native_window() : nullptr;
    }

    std::shared_ptr<controller_type> controller;
    std::shared_ptr<Display> display;
    shared_connection model_connection;
    shared_connection display_connection;

private:
    void connect_() {
        model_connection =
            controller->connect([this](events::model_update& u) { on_model_update(u); });
        if (display)
            display_connection =
                display->connect([this](display_event& e) { on_display_event(e); });
    }

    template <std::size_t I, class P> bool chain_(const P& payload) {
        if constexpr (I == sizeof...(S)) {
            return true;
        } else {
            using strategy_t = std::tuple_element_t<I, std::tuple<S...>>;
            if constexpr (details::has_handler<strategy_t, P, view>::value) {
                if (!this->template strategy<I>().on_event(payload, *this))
                    return false;
            }
            return chain_<I + 1>(payload);
        }
    }
};

} // namespace notus

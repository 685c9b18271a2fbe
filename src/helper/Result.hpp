#pragma once

#include <cassert>
#include <utility>
#include <variant>

namespace tolva::helper {

// A value or an error, for operations whose failure is an ordinary outcome. `Err` wraps the error so that
// `Result<std::string, std::string>` stays unambiguous.
template <class E>
struct Err {
    // A constructor rather than an aggregate, so that `Err(value)` also compiles where parenthesized
    // aggregate initialisation does not (clang 14).
    explicit Err(E value) : error(std::move(value)) {}
    E error;
};
template <class E>
Err(E) -> Err<E>;

template <class T, class E>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    template <class F>
    Result(Err<F> err) : state_(std::in_place_index<1>, std::move(err.error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    const E& error() const {
        assert(!ok());
        return std::get<1>(state_);
    }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

  private:
    std::variant<T, E> state_;
};

}  // namespace tolva::helper

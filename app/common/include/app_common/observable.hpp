#pragma once
// A piece of service state that screens and effects follow.
//
// set() publishes a new value and emits changed() when it differs from the
// current one; a published value is never changed in place, so everyone who
// read it keeps a consistent copy.
//
//   connect(&zivivaz.isConnected, &ObservableBase::changed, this, [&] { ... });
//
// Thread: the event loop's thread only.

#include <QObject>

#include <utility>

namespace kx::app {

class ObservableBase : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 signals:
  void changed();
};

template <class T>
class Observable final : public ObservableBase {
 public:
  explicit Observable(T initial = T{}) : value_(std::move(initial)) {}

  const T& get() const { return value_; }
  const T& operator()() const { return value_; }

  /// Publishes `v`; nothing happens when it equals the current value.
  void set(T v) {
    if (v == value_) return;
    value_ = std::move(v);
    emit changed();
  }

 private:
  T value_;
};

}  // namespace kx::app

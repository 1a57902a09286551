#pragma once
// The registry of the control application's singleton services, keyed by
// type. The start-up registers each service before its initialisation runs,
// so an initialisation may already look up the services registered before
// it; the order of registration is kept.
//
// Thread: the event loop's thread only.

#include <QString>
#include <QStringList>

#include <QtGlobal>

#include <map>
#include <typeindex>
#include <typeinfo>

namespace kx::app {

class ServiceLocator {
 public:
  /// Registers `instance` under its type and `name`; returns it. A type
  /// registered twice is a programming error.
  template <class T>
  T& registerSingleton(T& instance, const QString& name) {
    auto [it, added] = services_.emplace(std::type_index(typeid(T)), &instance);
    if (!added) qFatal("service registered twice: %s", qPrintable(name));
    order_.push_back(name);
    return instance;
  }

  /// The registered instance of T, or null.
  template <class T>
  T* tryGet() const {
    auto it = services_.find(std::type_index(typeid(T)));
    return it == services_.end() ? nullptr : static_cast<T*>(it->second);
  }

  /// The registered instance of T; asking for one that is not registered is
  /// a programming error.
  template <class T>
  T& get() const {
    if (T* s = tryGet<T>()) return *s;
    qFatal("service not registered: %s", typeid(T).name());
  }

  /// The names of the registered services, in registration order.
  const QStringList& registrationOrder() const { return order_; }

 private:
  std::map<std::type_index, void*> services_;
  QStringList order_;
};

}  // namespace kx::app

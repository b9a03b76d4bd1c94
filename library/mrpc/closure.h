/*
 * Gives the runtime one closure interface with three implementations: a member function with no
 * argument, a member function with one bound argument, and a free function with four bound
 * arguments. The new_callback factories make closures that delete themselves after one run. The
 * new_permanent_callback factories make closures that are never deleted by run, so their owner
 * must delete them. A self-deleting closure that is never run is not freed by anything here.
 */
#pragma once

#include <utility>

namespace mrpc {

// A callable that either deletes itself after its one run or, when made
// permanent, runs any number of times and is deleted by its owner.
class closure {
public:
  virtual ~closure() = default;
  virtual void run() = 0;
};

namespace internal {

template <class Class>
class method_closure_0 : public closure {
public:
  using method_type = void (Class::*)();
  method_closure_0(Class* object, method_type method, bool self_deleting)
      : object_(object), method_(method), self_deleting_(self_deleting) {}
  void run() override {
    // The flag is copied before the call so nothing of this is read after it; a permanent closure
    // deleted by its owner inside the call is not touched again.
    const bool self_deleting = self_deleting_;
    (object_->*method_)();
    if (self_deleting)
      delete this;
  }

private:
  Class* object_;
  method_type method_;
  bool self_deleting_;
};

template <class Class, class Arg>
class method_closure_1 : public closure {
public:
  using method_type = void (Class::*)(Arg);
  method_closure_1(Class* object, method_type method, bool self_deleting, Arg arg)
      : object_(object), method_(method), self_deleting_(self_deleting), arg_(std::move(arg)) {}
  void run() override {
    const bool self_deleting = self_deleting_;
    (object_->*method_)(arg_);
    if (self_deleting)
      delete this;
  }

private:
  Class* object_;
  method_type method_;
  bool self_deleting_;
  Arg arg_;
};

// Completes asynchronous calls: a plain function with four bound values.
template <class A1, class A2, class A3, class A4>
class function_closure_4 : public closure {
public:
  using function_type = void (*)(A1, A2, A3, A4);
  function_closure_4(function_type function, bool self_deleting, A1 a1, A2 a2, A3 a3, A4 a4)
      : function_(function), self_deleting_(self_deleting), a1_(std::move(a1)), a2_(std::move(a2)),
        a3_(std::move(a3)), a4_(std::move(a4)) {}
  void run() override {
    const bool self_deleting = self_deleting_;
    // All four bound values stay in the closure and are handed to the function as its arguments.
    function_(a1_, a2_, a3_, a4_);
    if (self_deleting)
      delete this;
  }

private:
  function_type function_;
  bool self_deleting_;
  A1 a1_;
  A2 a2_;
  A3 a3_;
  A4 a4_;
};

} // namespace internal

template <class Class>
closure* new_callback(Class* object, void (Class::*method)()) {
  return new internal::method_closure_0<Class>(object, method, true);
}

template <class Class>
closure* new_permanent_callback(Class* object, void (Class::*method)()) {
  return new internal::method_closure_0<Class>(object, method, false);
}

template <class Class, class Arg>
closure* new_callback(Class* object, void (Class::*method)(Arg), Arg arg) {
  return new internal::method_closure_1<Class, Arg>(object, method, true, std::move(arg));
}

template <class Class, class Arg>
closure* new_permanent_callback(Class* object, void (Class::*method)(Arg), Arg arg) {
  return new internal::method_closure_1<Class, Arg>(object, method, false, std::move(arg));
}

template <class A1, class A2, class A3, class A4>
closure* new_callback(void (*function)(A1, A2, A3, A4), A1 a1, A2 a2, A3 a3, A4 a4) {
  return new internal::function_closure_4<A1, A2, A3, A4>(function, true, std::move(a1), std::move(a2),
                                                          std::move(a3), std::move(a4));
}

} // namespace mrpc

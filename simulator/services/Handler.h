#pragma once

// Shorthand for registering a typed handler on the instrument's registry.
#define SIM_HANDLER(Service, Method, Request, Response)                                                     \
  mRegistry.AddTyped<Request, Response>(#Service, #Method,                                                  \
                                        [=, this]([[maybe_unused]] const Request& q, [[maybe_unused]] Response& r, \
                                               [[maybe_unused]] Reply& reply)

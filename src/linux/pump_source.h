#pragma once
// Something besides the X connection that has news for the main thread: its
// descriptors join the event pump's wait, and it takes what came whenever the pump
// runs, without waiting.
#include <poll.h>

#include <vector>

namespace nivora {

class PumpSource {
  public:
    virtual ~PumpSource() = default;
    // Adds the descriptors to wait on (for reading).
    virtual void add_poll_fds(std::vector<pollfd>& fds) const = 0;
    // Takes whatever is ready; never blocks.
    virtual void dispatch() = 0;
};

}  // namespace nivora

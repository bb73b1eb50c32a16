#pragma once

namespace nivora {

// Writes or removes the "Nivora" value of the user's Run key (and always removes the
// legacy "Snowquill" value). Failures are silent: the setting is the truth.
void write_autostart(bool enabled);

}  // namespace nivora

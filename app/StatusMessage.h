#pragma once

namespace tarn {

// How long a command's report stays in the status bar.
constexpr int statusMessageMs = 5000;

} // namespace tarn
